/*
 * Tests the board-wide globals and the object factory: the accepted file version, unique id
 * generation and registration, the elapsed-time clock, the global scale, the temporary and config
 * folders, the wait screen, and building, writing and reading objects by type id. Tests that
 * install a manual clock through platform::SetDefaultClockForTesting set it back to null at the
 * end, so later tests see the default clock again. TempDirTest points TMPDIR at a fresh temporary
 * folder for each test and restores the old value in TearDown, so the expected private per-user
 * root (root_) lies inside that folder and every case can plant entries beside it. Objects travel
 * through testutil::writeBytes and testutil::readBytes, which turn an object into a record and a
 * record back into an object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSplashScreen>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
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
  // Both neighbours, zero, the negated value and the value with its last digit dropped are all
  // refused: only the exact value passes.
  for (int v : {20160725, 20160727, 0, -20160726, 2016072}) EXPECT_FALSE(isFileVersion(v)) << v;
  EXPECT_TRUE(isFileVersion(20160726));
}

TEST(Globals, UniqueIdsAreNonZeroDistinctAndRegistered) {
  // Many ids within the same millisecond: the product formula repeats and
  // gives 0 there, the generator must still hand out usable ids.
  platform::ManualClock clock;
  // The manual clock is never advanced, so all 5000 ids below are asked for at one clock reading,
  // the case the comment above describes.
  platform::SetDefaultClockForTesting(&clock);
  // After startClock() the elapsed time counts from the clock's current reading, as the midnight
  // test shows by reading 0 right after it.
  startClock();
  QSet<int> seen;
  for (int i = 0; i < 5000; ++i) {
    const int id = newUniqueId();
    ASSERT_NE(id, 0);
    ASSERT_FALSE(seen.contains(id)) << "repeated id " << id;
    // Each id handed out is registered at once, so idExists reports it with no separate registerId
    // call.
    EXPECT_TRUE(idExists(id));
    seen.insert(id);
  }
  // Putting null back restores the default clock for the tests that follow.
  platform::SetDefaultClockForTesting(nullptr);
}

TEST(Globals, RegisteredIdsAreAvoided) {
  const int id = 987654321;
  EXPECT_FALSE(idExists(id));
  // Registering the same id twice is accepted and leaves it registered.
  registerId(id);
  registerId(id);
  EXPECT_TRUE(idExists(id));
}

TEST(Globals, ClockIsMonotonicAcrossMidnight) {
  // The program clock counts elapsed time, not time of day: nothing turns
  // negative when the wall clock passes midnight.
  platform::ManualClock clock(86'000'000);
  // The manual clock starts at 86,000,000 ms, 400,000 short of a day's 86,400,000 ms, so the step
  // of 1,000,000 below crosses that mark.
  platform::SetDefaultClockForTesting(&clock);
  startClock();
  EXPECT_EQ(elapsedMsecs(), 0);
  clock.Advance(1'000'000);
  // Elapsed time is the reading minus the reading at startClock: 87,000,000 - 86,000,000 =
  // 1,000,000, with no wrap at the end of the day.
  EXPECT_EQ(elapsedMsecs(), 1'000'000);
  platform::SetDefaultClockForTesting(nullptr);
}

TEST(Globals, GlobalScaleMultipliesAndIgnoresUnusableFactors) {
  // The scale is process-wide and other tests may have changed it, so every check is made relative
  // to the value read here.
  const double before = globalScale();
  multiplyGlobalScale(2.0);
  EXPECT_DOUBLE_EQ(globalScale(), before * 2);
  // Zero, a negative, NaN and an infinite factor each leave the scale as it was.
  for (double f : {0.0, -1.0, std::nan(""), HUGE_VAL}) multiplyGlobalScale(f);
  EXPECT_DOUBLE_EQ(globalScale(), before * 2);
  // Halving brings the scale back to its starting value, so the test leaves the global as it found
  // it.
  multiplyGlobalScale(0.5);
  EXPECT_DOUBLE_EQ(globalScale(), before);
}

TEST(Globals, TempDirIsCreatedButNotItsParents) {
  QTemporaryDir root;
  // The trailing slash given here is kept in what tempDir() returns.
  setTempDir(root.path() + "/whiteboard/");
  EXPECT_TRUE(QDir(root.path() + "/whiteboard").exists());
  EXPECT_EQ(tempDir(), root.path() + "/whiteboard/");
  // Only the last level may be created: with a missing, neither a nor b is made, and the setting
  // falls back.
  setTempDir(root.path() + "/a/b/");
  EXPECT_FALSE(QDir(root.path() + "/a").exists());
  // A folder that cannot be made is not used; the private root stands in.
  EXPECT_EQ(tempDir(), privateTempRoot() + "/");
  setTempDir(QString());
  // The config path is stored and returned as given; the test never creates /x.
  setConfigPath("/x/config.ini");
  EXPECT_EQ(configPath(), "/x/config.ini");
}

// The system temporary folder is shared: any local user may have put a link
// or an open folder where the board's folder goes. None of them is used.
class TempDirTest : public ::testing::Test {
 protected:
  // Each test runs with TMPDIR set to its own temporary folder, so the private root and anything
  // planted live there and not in the real system folder.
  void SetUp() override {
    ASSERT_TRUE(sys_.isValid());
    oldTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(sys_.path()));
    outside_ = sys_.path() + "/outside";
    // outside_ is a separate folder that planted links point at; tests check that nothing is
    // written into it.
    ASSERT_TRUE(QDir().mkdir(outside_));
    // Expected path of the private root: the folder named from the effective user id under TMPDIR,
    // so uid 1000 gives <tmp>/zev-1000.
    root_ = sys_.path() + "/zev-" + QString::number(::geteuid());
  }
  void TearDown() override {
    // Sends the globals back to the default folder before TMPDIR is put back.
    setTempDir(QString());
    // A null QByteArray means TMPDIR was unset before the test, so it is removed rather than set
    // to empty.
    if (oldTmp_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp_);
  }
  static mode_t modeOf(const QString& path) {
    struct stat st;
    // lstat describes a link itself, not its target; a missing path gives 0, so both the S_ISDIR
    // check and the mode checks fail for it.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
  }
  QTemporaryDir sys_;
  QByteArray oldTmp_;
  QString outside_, root_;
};

TEST_F(TempDirTest, DefaultIsThePrivatePerUserFolder) {
  setTempDir(QString());
  // With no folder given, the private per-user root is created and returned with a trailing slash.
  EXPECT_EQ(tempDir(), root_ + "/");
  EXPECT_TRUE(S_ISDIR(modeOf(root_)));
  // Only the owner may read, write or enter the private root.
  EXPECT_EQ(modeOf(root_) & 0777, 0700u);
}

TEST_F(TempDirTest, PlantedFoldersAndLinksAreNotUsed) {
  const QString shared = sys_.path() + "/whiteboard";
  // Each case plants something at the shared path, then asks for that path in three spellings;
  // used says whether the shared path or the private root must come back.
  struct Case {
    const char* name;
    std::function<bool()> plant;
    bool used;  // made private and used, or passed over for the private root
  } cases[] = {
      {"link to another folder", [&] { return QFile::link(outside_, shared); }, false},
      {"regular file", [&] { QFile f(shared); return f.open(QIODevice::WriteOnly); }, false},
      {"folder open to all, ours", [&] {
         // A folder this user made but left open to all: it is used, after its mode is narrowed to
         // 0700, which is checked below.
         return QDir().mkdir(shared) && ::chmod(QFile::encodeName(shared).constData(), 0777) == 0;
       }, true},
      {"nothing there", [] { return true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.plant());
    // No slash, one slash and a doubled slash must reach the same decision and come back in the
    // one-slash form.
    for (const QString& given : {shared + "/", shared, shared + "//"}) {
      setTempDir(given);
      EXPECT_EQ(tempDir(), c.used ? shared + "/" : root_ + "/") << given.toStdString();
    }
    // A folder that is used has had its mode narrowed although it was planted as 0777.
    if (c.used) EXPECT_EQ(modeOf(shared) & 0777, 0700u);
    // Nothing was written into outside_ through the link.
    EXPECT_TRUE(QDir(outside_).isEmpty());
    // Back to the default, then whatever was planted is removed: unlink takes the link or file,
    // rmdir the folder, and each call just fails on the other kinds.
    setTempDir(QString());
    ::unlink(QFile::encodeName(shared).constData());
    ::rmdir(QFile::encodeName(shared).constData());
  }
}

TEST_F(TempDirTest, FolderOfAnotherUserIsNotUsed) {
  // Handing a folder to another user with chown needs root, so the test is skipped for any other
  // user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  const QString shared = sys_.path() + "/whiteboard";
  ASSERT_TRUE(QDir().mkdir(shared));
  // The shared folder now belongs to a different user id, so it is passed over for the private
  // root.
  ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
  setTempDir(shared + "/");
  EXPECT_EQ(tempDir(), root_ + "/");
  // The same where the private root goes: no private folder can be had.
  setTempDir(QString());
  ::rmdir(QFile::encodeName(root_).constData());
  ASSERT_TRUE(QDir().mkdir(root_));
  // A private root owned by another user is refused as well: with no private folder to be had,
  // tempDir() is a null string.
  ASSERT_EQ(::chown(QFile::encodeName(root_).constData(), 65534, 65534), 0);
  EXPECT_EQ(tempDir(), QString());
}

TEST_F(TempDirTest, LinkWhereThePrivateRootGoesIsNotFollowed) {
  // outside_ gets a known mode, so a chmod made through the link would show as a change.
  ASSERT_EQ(::chmod(QFile::encodeName(outside_).constData(), 0755), 0);
  // A link now sits where the private root goes.
  ASSERT_TRUE(QFile::link(outside_, root_));
  setTempDir(QString());
  // The link is neither followed nor replaced: tempDir() comes back as a null string.
  EXPECT_EQ(tempDir(), QString());
  EXPECT_EQ(modeOf(outside_) & 0777, 0755u);  // not made "private" through the link
  EXPECT_TRUE(QDir(outside_).isEmpty());
}

// Nothing was waited for: no wait screen is made or shown.
TEST(Globals, HideWaitBeforeShowWaitDoesNothing) {
  // Collects the top-level splash screens, which is where a wait screen would appear.
  const auto waitScreens = [] {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QSplashScreen*>(w)) found << w;
    return found;
  };
  const QList<QWidget*> before = waitScreens();
  hideWait();
  // Processing events lets any widget creation or show queued by hideWait take effect before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_EQ(waitScreens(), before);
  for (QWidget* w : waitScreens()) EXPECT_FALSE(w->isVisible());
}

TEST(Factory, BuildsEveryClassOfThisLayerByTypeId) {
  struct Case {
    int id;
    int reported;
    const char* className;
  };
  // id is the type id asked for, reported is the objectType() the built object gives back: 9 is
  // built as a CurveObject reporting 2, and every other id reports itself.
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
    // A fresh object carries the current file version as its record version.
    EXPECT_EQ(o->recordVersion(), fileVersion());
  }
  // Ids with no class in this layer, including the gaps between known ids such as 10 and 18, give
  // a null pointer.
  for (int id : {0, 1, 10, 18, 20, 21, 22, 23, 24, 25, 26, 33, -1, 100}) {
    EXPECT_EQ(createObject(id), nullptr) << id;
  }
}

TEST(Factory, CurveTypes) {
  for (int t = -1; t < 40; ++t) {
    // Curve ids are 2 to 9 and 32: 9 counts as a curve although its objects report 2.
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
  // The first 32-bit value of a record is its type id: an object built from 9 writes 2, so it
  // reads back as a plain pen curve.
  EXPECT_EQ(type, 2);
  auto back = testutil::readBytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objectType(), 2);
}

TEST(Factory, UnknownTypeIdIsRefusedAndStopsTheStream) {
  bool ok = true;
  // Type id 18 followed by the file version: 18 has no class, so reading stops and the stream is
  // marked failed.
  auto o = testutil::readBytes(testutil::Bytes().i32(18).i32(20160726).bytes(), &ok);
  EXPECT_FALSE(o);
  EXPECT_FALSE(ok);
  // An empty record fails the same way: no object, ok set to false.
  auto empty = testutil::readBytes(QByteArray(), &ok);
  EXPECT_FALSE(empty);
  EXPECT_FALSE(ok);
}

TEST(Factory, RenewIdsGivesFreshRegisteredIds) {
  std::unique_ptr<BaseObject> a(createObject(2));
  // A copy that was written and read back keeps the original's id, so two objects share it until
  // renewIds runs.
  auto copy = testutil::readBytes(testutil::writeBytes(a.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->objectId(), a->objectId());
  renewIds(copy.get());
  EXPECT_NE(copy->objectId(), a->objectId());
  EXPECT_NE(copy->objectId(), 0);
  EXPECT_TRUE(idExists(copy->objectId()));
  // A null object is passed without crashing.
  renewIds(nullptr);
}

}  // namespace
