// Stroke points: the distance and time throttle per pen mode, on a clock
// that moves only when the test says so.
#include <gtest/gtest.h>

#include <QUndoStack>

#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

class StrokeInput : public ::testing::Test {
 public:
  void SetUp() override {
    // The manual clock becomes the default before the page is built, so time inside the page moves
    // only through clock.Advance.
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    page = std::make_unique<PageScene>(&view);
  }
  void TearDown() override {
    // The page is destroyed while the manual clock is still the default, and only then is the
    // default cleared.
    page.reset();
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }
  // Opens a stroke in the given mode with one point and pends its add. EXPECT_TRUE is used here
  // rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions that return void.
  CurveObject* begin(int mode, QPointF first) {
    page->setMode(mode);
    BaseObject* s = nullptr;
    page->createCurve(&s);
    EXPECT_TRUE(s);
    page->addStrokePoint(s, first, false);
    page->pendAddObject(s);
    return static_cast<CurveObject*>(s);
  }

  platform::ManualClock clock;
  FakeView view;
  std::unique_ptr<PageScene> page;
};

// Offers one point at distance to the right of the first, after waitMs of manual clock, and says
// whether addStrokePoint should take it.
struct ThrottleCase {
  int mode;
  double distance;
  int waitMs;
  bool appended;
};

TEST_F(StrokeInput, DistanceAndTimeThrottlePerMode) {
  const ThrottleCase cases[] = {
      {5, 3.5, 14, true},  {7, 3.5, 14, true},  {2, 3.5, 14, false}, {2, 25, 10, false},
      {2, 25, 14, true},   {5, 2.5, 100, false}, {6, 35, 1, true},    {3, 4.5, 20, true},
  };
  // Each case opens a fresh stroke at (100, 100), lets waitMs pass and offers the next point. In
  // mode 2, {25, 10} is refused while {25, 14} is taken, so at equal distance the wait alone
  // decides; {3.5, 14} is refused on distance. A single AddPointCommand means only the first point
  // is pending. The commit clears the pending list before the next case.
  for (const ThrottleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " d " << c.distance << " t " << c.waitMs);
    CurveObject* s = begin(c.mode, QPointF(100, 100));
    clock.Advance(c.waitMs);
    EXPECT_EQ(page->addStrokePoint(s, QPointF(100 + c.distance, 100), false), c.appended);
    int points = 0;
    for (Command* cmd : page->pendingStrokeCommands()) points += cmd->name() == "AddPointCommand";
    if (c.appended)
      EXPECT_GE(points, 2);
    else
      EXPECT_EQ(points, 1);
    page->commitPendingCommands();
  }
}

TEST_F(StrokeInput, ClickGivesTwoEqualPointsAndATapOne) {
  CurveObject* click = begin(2, QPointF(50, 50));
  // A true last argument at the same spot still gives the click two points.
  page->addStrokePoint(click, QPointF(50, 50), true);
  ASSERT_EQ(click->pointCount(), 2);
  // The stroke keeps a click's second point a hair apart so it has a length.
  EXPECT_LT(QLineF(click->points().at(0), click->points().at(1)).length(), 0.5);
  page->commitPendingCommands();

  CurveObject* tap = begin(2, QPointF(70, 70));
  // A tap is finished with its single point and is still on the page after the commit.
  tap->finishStroke();
  page->commitPendingCommands();
  EXPECT_EQ(tap->pointCount(), 1);
  EXPECT_TRUE(page->objectList().contains(tap));
}

TEST_F(StrokeInput, AFastMoveAppendsASecondPoint) {
  CurveObject* s = begin(2, QPointF(0, 0));
  clock.Advance(20);
  ASSERT_TRUE(page->addStrokePoint(s, QPointF(100, 0), false));
  // The smoothed point lags the raw one by more than 10: a second point follows.
  EXPECT_EQ(s->pointCount(), 3);
  EXPECT_EQ(page->pendingStrokeCommands().size(), 4);
}

// Two strokes are open at once and fed in turns. Each becomes its own undo step, and the commit
// leaves nothing pending.
TEST_F(StrokeInput, TwoFingersGiveTwoUndoSteps) {
  CurveObject* one = begin(2, QPointF(0, 0));
  BaseObject* two = nullptr;
  page->createCurve(&two);
  page->addStrokePoint(two, QPointF(300, 300), false);
  page->pendAddObject(two);
  clock.Advance(20);
  page->addStrokePoint(one, QPointF(0, 40), false);
  page->addStrokePoint(two, QPointF(300, 340), false);
  one->finishStroke();
  static_cast<CurveObject*>(two)->finishStroke();
  page->commitPendingCommands();
  EXPECT_EQ(page->undoStack()->count(), 2);
  EXPECT_TRUE(page->pendingStrokeCommands().isEmpty());
}

}  // namespace
