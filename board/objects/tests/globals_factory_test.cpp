#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/objects/tests/object_test_util.h"
#include "platform/clock.h"

namespace {

TEST(Globals, FileVersionIsTheOnlyAcceptedVersion) {
  EXPECT_EQ(fileVersion(), 20160726);
  for (int v : {20160725, 20160727, 0, -20160726, 2016072}) EXPECT_FALSE(isFileVersion(v)) << v;
  EXPECT_TRUE(isFileVersion(20160726));
}

TEST(Globals, UniqueIdsAreNonZeroDistinctAndRegistered) {
  // Many ids within the same millisecond: the product formula repeats and
  // gives 0 there, the generator must still hand out usable ids.
  platform::ManualClock clock;
  platform::SetDefaultClockForTesting(&clock);
  startClock();
  QSet<int> seen;
  for (int i = 0; i < 5000; ++i) {
    const int id = newUniqueId();
    ASSERT_NE(id, 0);
    ASSERT_FALSE(seen.contains(id)) << "repeated id " << id;
    EXPECT_TRUE(idExists(id));
    seen.insert(id);
  }
  platform::SetDefaultClockForTesting(nullptr);
}

TEST(Globals, RegisteredIdsAreAvoided) {
  const int id = 987654321;
  EXPECT_FALSE(idExists(id));
  registerId(id);
  registerId(id);
  EXPECT_TRUE(idExists(id));
}

TEST(Globals, ClockIsMonotonicAcrossMidnight) {
  // The program clock counts elapsed time, not time of day: nothing turns
  // negative when the wall clock passes midnight.
  platform::ManualClock clock(86'000'000);
  platform::SetDefaultClockForTesting(&clock);
  startClock();
  EXPECT_EQ(elapsedMsecs(), 0);
  clock.Advance(1'000'000);
  EXPECT_EQ(elapsedMsecs(), 1'000'000);
  platform::SetDefaultClockForTesting(nullptr);
}

TEST(Globals, GlobalScaleMultipliesAndIgnoresUnusableFactors) {
  const double before = globalScale();
  multiplyGlobalScale(2.0);
  EXPECT_DOUBLE_EQ(globalScale(), before * 2);
  for (double f : {0.0, -1.0, std::nan(""), HUGE_VAL}) multiplyGlobalScale(f);
  EXPECT_DOUBLE_EQ(globalScale(), before * 2);
  multiplyGlobalScale(0.5);
  EXPECT_DOUBLE_EQ(globalScale(), before);
}

TEST(Globals, TempDirIsCreatedButNotItsParents) {
  QTemporaryDir root;
  setTempDir(root.path() + "/whiteboard/");
  EXPECT_TRUE(QDir(root.path() + "/whiteboard").exists());
  setTempDir(root.path() + "/a/b/");
  EXPECT_FALSE(QDir(root.path() + "/a").exists());
  EXPECT_EQ(tempDir(), root.path() + "/a/b/");
  setConfigPath("/x/config.ini");
  EXPECT_EQ(configPath(), "/x/config.ini");
}

TEST(Globals, HideWaitBeforeShowWaitDoesNothing) { hideWait(); }

TEST(Factory, BuildsEveryClassOfThisLayerByTypeId) {
  struct Case {
    int id;
    int reported;
    const char* className;
  };
  const Case cases[] = {
      {2, 2, "CurveObject"},       {9, 2, "CurveObject"},       {3, 3, "TextureCurve"},
      {4, 4, "BorderCurve"},       {5, 5, "SoftCurve"},         {6, 6, "TransparentCurve"},
      {7, 7, "ObjectCurve"},       {8, 8, "IntelligenceCurve"}, {32, 32, "MaobiCurve"},
      {11, 11, "FigureObject"},    {12, 12, "LineObject"},
      {17, 17, "TableObject"},     {19, 19, "CombineObject"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BaseObject> o(createObject(c.id));
    ASSERT_TRUE(o) << c.id;
    EXPECT_EQ(o->objectType(), c.reported) << c.id;
    EXPECT_STREQ(o->metaObject()->className(), c.className);
    EXPECT_EQ(o->recordVersion(), fileVersion());
  }
  for (int id : {0, 1, 10, 18, 20, 21, 22, 23, 24, 25, 26, 33, -1, 100}) {
    EXPECT_EQ(createObject(id), nullptr) << id;
  }
}

TEST(Factory, CurveTypes) {
  for (int t = -1; t < 40; ++t) {
    const bool expected = (t >= 2 && t <= 9) || t == 32;
    EXPECT_EQ(isCurveType(t), expected) << t;
  }
}

TEST(Factory, TwoPenStrokeIsSavedAsPencil) {
  std::unique_ptr<BaseObject> o(createObject(9));
  const QByteArray bytes = testutil::writeBytes(o.get());
  BoardDataStream in(bytes);
  qint32 type = 0;
  in >> type;
  EXPECT_EQ(type, 2);
  auto back = testutil::readBytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objectType(), 2);
}

TEST(Factory, UnknownTypeIdIsRefusedAndStopsTheStream) {
  bool ok = true;
  auto o = testutil::readBytes(testutil::Bytes().i32(18).i32(20160726).bytes(), &ok);
  EXPECT_FALSE(o);
  EXPECT_FALSE(ok);
  auto empty = testutil::readBytes(QByteArray(), &ok);
  EXPECT_FALSE(empty);
  EXPECT_FALSE(ok);
}

TEST(Factory, RenewIdsGivesFreshRegisteredIds) {
  std::unique_ptr<BaseObject> a(createObject(2));
  auto copy = testutil::readBytes(testutil::writeBytes(a.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->objectId(), a->objectId());
  renewIds(copy.get());
  EXPECT_NE(copy->objectId(), a->objectId());
  EXPECT_NE(copy->objectId(), 0);
  EXPECT_TRUE(idExists(copy->objectId()));
  renewIds(nullptr);
}

}  // namespace
