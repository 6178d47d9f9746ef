// Recorder replay over a page's history, and object animations as recorded edits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/scene/animate_manager.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"
#include "testing/support/timing.h"

namespace {

// Each test gets a fresh page on a FakeView, a rectangle figure at (100, 100) sized 80 by 40, and
// a finished two-point stroke. Neither object is in the page's object list until a test adds it,
// either through edit() or through addObject.
class History : public ::testing::Test {
 public:
  void SetUp() override {
    page = std::make_unique<PageScene>(&view);
    fig = new FigureObject;
    fig->buildFigure(FigureRectangle, QRectF(100, 100, 80, 40));
    line = new CurveObject;
    line->addPoint(QPointF(0, 0));
    line->addPoint(QPointF(30, 30));
    line->finishStroke();
    // Tests that leave one off the page still hand it to the page to free.
    page->adoptObject(fig);
    page->adoptObject(line);
  }
  // A short history: two adds, a colour, a drag and a vertex move.
  void edit() {
    // Both objects are added first, so the colour, drag and vertex steps that follow act on
    // objects already on the page.
    page->pushAddObject(fig, false);
    page->pushAddObject(line, false);
    page->pushColor({fig}, Qt::red);
    page->moveObjects({fig, line}, 10, 5, false);
    page->moveObjects({fig, line}, 10, 5, true);
    // This moves angle point 1 of the rectangle to (200, 90). The snapshot's list of angle points
    // then shows whether a replay restored the vertex.
    page->moveAnglePoint(fig, 1, QPointF(200, 90), true);
  }
  FakeView view;
  std::unique_ptr<PageScene> page;
  FigureObject* fig = nullptr;
  CurveObject* line = nullptr;
};

// No edit() runs here, so nothing has been recorded yet. Starting then must emit no playState
// signal and leave the recorder Stopped.
TEST_F(History, StartWithoutRecordingDoesNothing) {
  QSignalSpy states(page->recorder(), &Recorder::playState);
  page->recorder()->start();
  EXPECT_EQ(states.count(), 0);
  EXPECT_EQ(page->recorder()->state(), Recorder::Stopped);
}

// After start, the page is back before its first edit, so the object list is empty. stop followed
// by a single timeout applies every remaining step at once. The result must match the snapshot
// taken after edit(), and the command count must not grow.
TEST_F(History, ReplayUndoesEverythingThenStopCompletesThePage) {
  edit();
  const QString done = scenetest::snapshot(page.get());
  page->recorder()->start();
  EXPECT_TRUE(page->recorder()->isPlaying());
  EXPECT_TRUE(page->objectList().isEmpty());
  // Edits while playing apply but are not recorded.
  const int recorded = page->recorder()->commands().size();
  page->recorder()->stop();
  page->recorder()->timeout();
  EXPECT_EQ(scenetest::snapshot(page.get()), done);
  EXPECT_EQ(page->recorder()->commands().size(), recorded);
}

// Polling waits up to a scaled 60 seconds and calls qWait(20) between checks, so the event loop
// can fire the tick that finishes the stopped replay.
TEST_F(History, LeavingThePageStopsAReplayAndTheNextTickCompletesIt) {
  edit();
  const QString done = scenetest::snapshot(page.get());
  page->startPlayback();
  EXPECT_TRUE(page->isPlaybackRunning());
  page->pausePlayback();
  EXPECT_TRUE(page->isPlaybackPaused());
  page->deactivate();
  EXPECT_TRUE(page->isPlaybackStopped());
  ASSERT_TRUE(testsupport::PollUntil([&] { return scenetest::snapshot(page.get()) == done; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
}

// The state and the final snapshot are awaited separately. The last playProgress value is the
// zero-based index of the final command: with 6 recorded commands it is 5.
TEST_F(History, ReplayRunsToTheEndOnItsTimer) {
  edit();
  const QString done = scenetest::snapshot(page.get());
  QSignalSpy progress(page->recorder(), &Recorder::playProgress);
  page->recorder()->start();
  ASSERT_TRUE(testsupport::PollUntil([&] { return page->recorder()->state() == int(Recorder::Stopped); }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  ASSERT_TRUE(testsupport::PollUntil([&] { return scenetest::snapshot(page.get()) == done; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().at(0).toInt(), page->recorder()->commands().size() - 1);
}

TEST_F(History, RecordingSurvivesAStreamIntoANewPage) {
  edit();
  QByteArray bytes;
  {
    // The writing stream lives in its own block, so it is gone before a second stream reads the
    // same bytes.
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    page->recorder()->write(out);
  }
  BoardDataStream in(bytes);
  Recorder copy(page.get());
  EXPECT_TRUE(copy.read(in));
  EXPECT_EQ(copy.commands().size(), page->recorder()->commands().size());
  // Commands are compared by name and position, so the order must survive the round trip as well
  // as the count.
  for (int i = 0; i < copy.commands().size(); ++i)
    EXPECT_EQ(copy.commands()[i]->name(), page->recorder()->commands()[i]->name());
}

// Ticks are driven by calling timeout directly instead of waiting for the timer. The guard stops
// after 100 ticks, so a node that never stops running cannot hang the test.
void runToEnd(AnimateNode* node) {
  for (int guard = 0; node->isRunning() && guard < 100; ++guard) node->timeout();
}

TEST_F(History, RotateAnimationTurnsOnceAroundAsOneUndoStep) {
  page->addObject(fig);
  fig->setSelected(true);
  const QTransform before = fig->sceneTransform();
  AnimateManager* manager = page->animateManager();
  // Two calls must return the same manager, so the spy and the added animation both attach to that
  // one object.
  EXPECT_EQ(manager, page->animateManager());
  QSignalSpy state(manager, &AnimateManager::animateStateChange);
  manager->addAnimate("turn", AnimateNode::Rotate, 360, 10);
  manager->playNext();
  // The test expects isFinished to be true right after playNext, before any tick has run.
  EXPECT_TRUE(manager->isFinished());
  runToEnd(manager->animations().first());
  // However many ticks the turn takes, it must leave exactly one undo entry. After a full 360
  // degrees the transform must match the starting one within 1e-6.
  EXPECT_EQ(page->undoStack()->count(), 1);
  const QTransform after = fig->sceneTransform();
  EXPECT_NEAR(after.m11(), before.m11(), 1e-6);
  EXPECT_NEAR(after.m12(), before.m12(), 1e-6);
  EXPECT_NEAR(after.dx(), before.dx(), 1e-6);
  EXPECT_NEAR(after.dy(), before.dy(), 1e-6);
  ASSERT_EQ(state.count(), 2);
  EXPECT_EQ(state.at(0).at(0).toInt(), 1);
  EXPECT_EQ(state.at(1).at(0).toInt(), 0);
}

TEST_F(History, HideAnimationPushesItsTransparencySteps) {
  page->addObject(fig);
  fig->setSelected(true);
  page->animateManager()->addAnimate("hide", AnimateNode::Hide, 0, 0);
  page->animateManager()->playNext();
  runToEnd(page->animateManager()->animations().first());
  // A hide leaves 33 undo entries and ends fully transparent, at 0.0.
  EXPECT_EQ(page->undoStack()->count(), 33);
  EXPECT_EQ(fig->transparence(), 0.0);
}

TEST_F(History, EnterAnimationEndsWhereItBegan) {
  page->addObject(fig);
  fig->setSelected(true);
  const QPointF start = fig->scenePos();
  page->animateManager()->addAnimate("enter", AnimateNode::Enter, 0, 0);
  // Adding an enter animation hides the object before it plays. After the run it is visible again,
  // and its y position is back at the start within 1e-3.
  EXPECT_FALSE(fig->isVisible());
  page->animateManager()->playNext();
  runToEnd(page->animateManager()->animations().first());
  EXPECT_TRUE(fig->isVisible());
  EXPECT_NEAR(fig->scenePos().y(), start.y(), 1e-3);
}

TEST_F(History, PageDestroyedWhileAnAnimationRuns) {
  page->addObject(fig);
  fig->setSelected(true);
  page->animateManager()->addAnimate("zoom", AnimateNode::ZoomIn, 2, 0.1f);
  page->animateManager()->playNext();
  page->animateManager()->animations().first()->timeout();
  // The page is destroyed after one tick, mid-animation. The qWait(30) lets pending timers and
  // events run afterwards, and the test passes if nothing crashes.
  page.reset();
  QTest::qWait(30);
}

}  // namespace
