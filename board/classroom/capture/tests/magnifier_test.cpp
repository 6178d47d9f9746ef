/*
 * Checks the Magnifier's geometry on a 1920×1080 desktop with a gradient screenshot. It covers the
 * lens, the frame 15 px around it, the toolbar hung under the frame's right edge, and the source
 * and target rectangles that map the frozen screen into the lens at each zoom. Zoom changes only
 * through toolbar actions 1 and 2. The lens is moved or resized with the shared drag helper, after
 * hitTest reports which part of it a point hits.
 */
#include <QtWidgets/QAction>
#include <gtest/gtest.h>

#include "board/classroom/capture/magnifier.h"
#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/screen/screen_grab.h"

using namespace capture_test;

namespace {

class MagnifierTest : public ::testing::Test {
 protected:
  // The desktop size and the screenshot are set before the Magnifier is created, so it starts from
  // them.
  MagnifierTest() : size(1920, 1080) {
    grab.picture = gradientScreen(1920, 1080);
    magnifier.reset(new Magnifier);
  }
  DesktopSizeOverride size;
  FakeScreenGrab grab;
  std::unique_ptr<Magnifier> magnifier;
};

TEST_F(MagnifierTest, StartsCentredWithTheToolbarBelowTheFrame) {
  EXPECT_EQ(magnifier->size(), QSize(1920, 1080));
  // Centring a 300 px lens gives (1920-300)/2=810 and (1080-300)/2=390. The frame adds 15 on each
  // side, giving 795, 375 and 330×330.
  EXPECT_EQ(magnifier->lens(), QRectF(810, 390, 300, 300));
  EXPECT_EQ(magnifier->frame(), QRectF(795, 375, 330, 330));
  const QRect tb = magnifier->toolbar()->geometry();
  // QRect::right() is left+width-1, hence the +1 to reach the frame's right edge at 1125. The
  // toolbar's top meets the frame's bottom at 705.
  EXPECT_EQ(tb.right() + 1, 795 + 330);
  EXPECT_EQ(tb.top(), 375 + 330);
  // At 1.0 the lens shows the frozen screen where it is.
  EXPECT_EQ(magnifier->sourceRect(), magnifier->lens());
}

TEST_F(MagnifierTest, ZoomStopsAtItsLimits) {
  QAction* in = magnifier->toolbar()->findAction(2);
  QAction* out = magnifier->toolbar()->findAction(1);
  // Action 2 lowers zoom by 0.25 per press and stops at 0.25, so the fourth press leaves it
  // unchanged. Action 1 raises it, and after twelve presses the test expects the upper limit of
  // 3.0.
  for (double expected : {0.75, 0.5, 0.25, 0.25}) {
    in->trigger();
    EXPECT_DOUBLE_EQ(magnifier->zoom(), expected);
  }
  for (int i = 0; i < 12; ++i) out->trigger();
  EXPECT_DOUBLE_EQ(magnifier->zoom(), 3.0);
}

TEST_F(MagnifierTest, EdgeDragsStopAtFiftyAndEighty) {
  struct Case {
    QPoint press;
    QPoint to;
    int mode;
  };
  const Case cases[] = {
      {{800, 500}, {1900, 500}, 1},  // left edge far right
      {{1115, 500}, {10, 500}, 3},   // right edge far left
      {{900, 380}, {900, 1070}, 2},  // top edge far down
      {{900, 700}, {900, 5}, 4},     // bottom edge far up
  };
  for (const Case& c : cases) {
    // A fresh Magnifier per case, so every drag starts from the centred 300 px lens.
    Magnifier m;
    EXPECT_EQ(m.hitTest(c.press), c.mode);
    drag(&m, c.press, {c.to});
    if (c.mode == 1 || c.mode == 3) {
      // A drag far past the opposite edge stops the lens at 50 px and the frame at 50+2*15=80.
      EXPECT_EQ(m.lens().width(), 50) << c.mode;
      EXPECT_EQ(m.frame().width(), 80) << c.mode;
    } else {
      EXPECT_EQ(m.lens().height(), 50) << c.mode;
      EXPECT_EQ(m.frame().height(), 80) << c.mode;
    }
    // The border stays 15 px on every side.
    EXPECT_EQ(m.lens().left() - m.frame().left(), 15) << c.mode;
    EXPECT_EQ(m.frame().right() - m.lens().right(), 15) << c.mode;
    EXPECT_EQ(m.lens().top() - m.frame().top(), 15) << c.mode;
    EXPECT_EQ(m.frame().bottom() - m.lens().bottom(), 15) << c.mode;
    EXPECT_EQ(m.toolbar()->geometry().right() + 1, int(m.frame().right()));
  }
}

TEST_F(MagnifierTest, LensOffScreenDrawsOnlyInsideTheScreenshot) {
  // Inside the lens and outside the frame both move.
  EXPECT_EQ(magnifier->hitTest(QPointF(960, 540)), 5);
  EXPECT_EQ(magnifier->hitTest(QPointF(10, 10)), 5);
  drag(magnifier.get(), QPoint(960, 540), {QPoint(30, 60)});
  // The drag moves by (30-960, 60-540) = (-930,-480), shifting the lens from (810,390) to
  // (-120,-90), mostly off the top-left corner.
  EXPECT_EQ(magnifier->lens(), QRectF(-120, -90, 300, 300));
  for (double zoom : {1.0, 3.0, 0.25}) {
    while (magnifier->zoom() < zoom) magnifier->toolbar()->findAction(1)->trigger();
    while (magnifier->zoom() > zoom) magnifier->toolbar()->findAction(2)->trigger();
    const QRectF t = magnifier->targetRect();
    const QRectF s = magnifier->sourceRect();
    // The lens spans x from -120 to 180 and y from -90 to 210, so clipped to the screen it is
    // (0,0,180,210) at every zoom. The source rectangle must stay inside the screenshot.
    EXPECT_EQ(t, QRectF(0, 0, 180, 210)) << zoom;
    EXPECT_GE(s.left(), 0) << zoom;
    EXPECT_GE(s.top(), 0) << zoom;
    EXPECT_LE(s.right(), 1920) << zoom;
    EXPECT_LE(s.bottom(), 1080) << zoom;
  }
  // Painting draws the lens at the screen's corner and nothing outside the frame.
  QImage shot(1920, 1080, QImage::Format_ARGB32);
  shot.fill(Qt::transparent);
  magnifier->toolbar()->hide();
  magnifier->render(&shot);
  // Outside the frame the test expects alpha 1, not fully clear. The frame now spans x from -135
  // to 195 and the lens ends at 180, so x=187 falls in the border band.
  EXPECT_EQ(qAlpha(shot.pixel(1000, 700)), 1);
  EXPECT_EQ(shot.pixel(187, 100) & 0xffffff, 0x00ff00u);  // the border
}

}  // namespace
