/*
 * Drives a Capturer over an 800×600 desktop with a gradient screenshot, and checks which image and
 * rectangle it emits through insertImage and when it emits closedWithoutImage instead. Input goes
 * through the shared drag and mouse helpers, and toolbar actions are fired by id through
 * findAction. Spies are attached in the fixture right after the Capturer is built, so they count
 * every emission during a test. The screenshot is set before the Capturer exists because the first
 * test expects its one grab to have happened at construction.
 */
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <gtest/gtest.h>

#include "board/classroom/capture/capturer.h"
#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/screen/screen_grab.h"

using namespace capture_test;

namespace {

// Order matters here. grab.picture is filled before the Capturer is built, since the capturer
// grabs once on creation, and the spies attach right after. Members are destroyed in reverse, so
// the spies and the Capturer go before grab and size.
class CapturerTest : public ::testing::Test {
 protected:
  CapturerTest() : size(800, 600) {
    grab.picture = gradientScreen(800, 600);
    capturer.reset(new Capturer);
    capturer->resize(800, 600);
    inserted = std::make_unique<QSignalSpy>(capturer.get(), &Capturer::insertImage);
    closedEmpty = std::make_unique<QSignalSpy>(capturer.get(), &Capturer::closedWithoutImage);
  }
  // Reads the pixmap from the first insertImage emission. Callers must assert a count of at least
  // one first, or at(0) is out of range.
  QImage insertedImage() const { return inserted->at(0).at(0).value<QPixmap>().toImage(); }
  QRectF insertedRect() const { return inserted->at(0).at(1).toRectF(); }

  DesktopSizeOverride size;
  FakeScreenGrab grab;
  std::unique_ptr<Capturer> capturer;
  std::unique_ptr<QSignalSpy> inserted;
  std::unique_ptr<QSignalSpy> closedEmpty;
};

TEST_F(CapturerTest, RectangleDragCapturesTheFrozenPixels) {
  EXPECT_EQ(grab.grabs(), 1);
  const QPoint tb = capturer->toolbar()->pos();
  // The toolbar starts centred horizontally and one third of the way down the screen.
  EXPECT_EQ(tb, QPoint((800 - capturer->toolbar()->width()) / 2, (600 - capturer->toolbar()->height()) / 3));
  // Dragging up and left from (300,200) to (100,50) still yields the normalised rectangle x=100,
  // y=50, w=200, h=150.
  drag(capturer.get(), QPoint(300, 200), {QPoint(250, 150), QPoint(100, 50)});
  ASSERT_EQ(inserted->count(), 1);
  EXPECT_EQ(insertedRect(), QRectF(100, 50, 200, 150));
  // Both sides are converted to RGB32, so a difference in format or alpha alone does not fail the
  // comparison.
  const QImage got = insertedImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(got, grab.picture.toImage().copy(100, 50, 200, 150).convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(closedEmpty->count(), 0);
}

TEST_F(CapturerTest, FreeFormLoopIsTransparentOutside) {
  QAction* freeForm = capturer->toolbar()->findAction(3);
  ASSERT_NE(freeForm, nullptr);
  freeForm->trigger();
  EXPECT_EQ(capturer->captureMode(), 2);
  // An open triangle: the fill closes it.
  drag(capturer.get(), QPoint(100, 100), {QPoint(300, 100), QPoint(100, 300)});
  ASSERT_EQ(inserted->count(), 1);
  EXPECT_EQ(insertedRect(), QRectF(100, 100, 200, 200));
  const QImage got = insertedImage().convertToFormat(QImage::Format_ARGB32);
  const QImage screen = grab.picture.toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(got.size(), QSize(200, 200));
  // In local coordinates the long side of the triangle is x+y=200. The point (190,190) sums to 380
  // and lies outside, while the probes below sum to 20, 130 and 160 and lie inside. Each probe is
  // offset by (100,100) to reach its screen pixel.
  EXPECT_EQ(qAlpha(got.pixel(190, 190)), 0);  // outside the loop
  for (QPoint in : {QPoint(10, 10), QPoint(50, 80), QPoint(120, 40)}) {
    EXPECT_EQ(got.pixel(in), screen.pixel(in + QPoint(100, 100))) << in.x() << "," << in.y();
  }
}

TEST_F(CapturerTest, PressOnTheToolbarDragsIt) {
  const QPoint tb = capturer->toolbar()->pos();
  const QPoint grip = tb + QPoint(2, 2);
  // Confirms that the press point lands on the toolbar, so the drag below moves the toolbar
  // instead of starting a selection.
  ASSERT_EQ(capturer->childAt(grip), capturer->toolbar());
  mouse(capturer.get(), QEvent::MouseButtonPress, grip);
  mouse(capturer.get(), QEvent::MouseMove, grip + QPoint(40, 30));
  mouse(capturer.get(), QEvent::MouseButtonRelease, grip + QPoint(40, 30));
  EXPECT_EQ(capturer->toolbar()->pos(), tb + QPoint(40, 30));
  EXPECT_EQ(inserted->count(), 0);
  EXPECT_TRUE(capturer->selectionPath().isEmpty());
  EXPECT_EQ(closedEmpty->count(), 0);
}

TEST_F(CapturerTest, FullScreenHandsOnTheWholeScreenshot) {
  capturer->toolbar()->findAction(2)->trigger();
  ASSERT_EQ(inserted->count(), 1);
  EXPECT_EQ(insertedRect(), QRectF(0, 0, 800, 600));
  // No conversion is done: the full-screen result must match the grab in both pixels and format.
  EXPECT_EQ(insertedImage(), grab.picture.toImage());
  EXPECT_EQ(closedEmpty->count(), 0);
}

TEST_F(CapturerTest, LeavingWithoutAPictureTellsTheBoard) {
  // Escape, a window-manager close, and a release that selected nothing.
  const std::vector<std::function<void(Capturer*)>> ways = {
      [](Capturer* c) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(c, &key);
      },
      [](Capturer* c) {
        // The window manager's close reaches the window, not the widget.
        QCloseEvent close;
        QCoreApplication::sendEvent(c->windowHandle(), &close);
      },
      [](Capturer* c) { drag(c, QPoint(300, 200), {}); },
      [](Capturer* c) { drag(c, QPoint(300, 200), {QPoint(300, 260)}); },
  };
  // Each way gets its own shown Capturer and its own spies, and the index tags failures. The last
  // way drags straight down, keeping x at 300, so the selection has zero width and counts as
  // nothing selected.
  for (size_t i = 0; i < ways.size(); ++i) {
    Capturer c;
    c.show();
    QSignalSpy in(&c, &Capturer::insertImage);
    QSignalSpy empty(&c, &Capturer::closedWithoutImage);
    ways[i](&c);
    EXPECT_EQ(in.count(), 0) << i;
    EXPECT_EQ(empty.count(), 1) << i;
    EXPECT_FALSE(c.isVisible()) << i;
  }
}

}  // namespace
