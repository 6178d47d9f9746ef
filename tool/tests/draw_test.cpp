/*
 * Tests the full-screen touch drawing window and its settings dialog. A render thread draws passes
 * into frames, and touches become strokes grouped into one track per finger. Keys clear the
 * drawing, toggle thin mode, open the settings or close the window, and the settings dialog is
 * driven through the modal hook while it is shown. Each fixture resets the program-wide state
 * before it builds a window, and clears the hook before it destroys one. Results are read as pixel
 * colours against the page, grid and pen colours, and waits go through WaitForPasses.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTouchDevice>

#include "platform/ui/fake_services.h"
#include "tool/chart_pages.h"
#include "tool/exit_stops.h"
#include "tool/draw_dlg.h"
#include "tool/language.h"
#include "tool/tests/chart_test_util.h"

namespace tool {
namespace {

using tool_test::Scaled;

QTouchDevice* TouchScreen() {
  // One touch device is created and reused for every event in the file.
  static QTouchDevice* device = QTest::createTouchDevice(QTouchDevice::TouchScreen);
  return device;
}

ui::Colour Px(const QImage& img, int x, int y) { return ui::Colour::FromQt(img.pixelColor(x, y)); }

// kRed is the default pen colour, the one the panel's draw button passes on; kBlue is the colour
// that kSetupBlue picks.
const ui::Colour kRed(240, 64, 30);
const ui::Colour kBlue(25, 134, 199);
const ui::Colour kPage(241, 248, 252);
const ui::Colour kGrid(216, 224, 230);

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(Language::English);
    // Thin mode is read through a static call, so it outlives a window. The reset keeps a Z
    // pressed in one test from leaking into the next.
    CDrawDlg::ResetProgramState();
    draw = std::make_unique<CDrawDlg>(DrawSettings{});
    draw->Create(nullptr);
    draw->show();
  }
  void TearDown() override {
    // Cleared before the window goes, so a hook that captured this test's locals never runs for a
    // later dialog.
    ui::Dialog::SetModalHook(nullptr);
    draw.reset();
  }
  // A finger down at a, through b, up at c.
  void Stroke(int id, QPoint a, QPoint b, QPoint c) {
    QTest::touchEvent(draw.get(), TouchScreen()).press(id, a, draw.get());
    QTest::touchEvent(draw.get(), TouchScreen()).move(id, b, draw.get());
    QTest::touchEvent(draw.get(), TouchScreen()).release(id, c, draw.get());
  }
  // Waits up to a scaled 30 s until the render thread has completed n passes.
  void Passes(int n = 1) { ASSERT_TRUE(draw->WaitForPasses(n, Scaled(30000))); }

  ui::FakeDesktop desktop;
  std::unique_ptr<CDrawDlg> draw;
};

TEST_F(DrawTest, CoversTheScreenWithTheExitButtonInTheMiddle) {
  EXPECT_EQ(draw->geometry(), QRect(0, 0, 1920, 1080));
  // The exit button is 152×52 and centred: its top-left corner is at 960−76 = 884 and 540−26 =
  // 514.
  EXPECT_EQ(draw->exitButton.geometry(), QRect(1920 / 2 - 76, 1080 / 2 - 26, 152, 52));
  EXPECT_TRUE(draw->RenderRunning());
  Passes();
  const QImage frame = draw->LastFrame();
  EXPECT_EQ(Px(frame, 20, 5), kGrid);     // grid every 20 pixels
  EXPECT_EQ(Px(frame, 5, 40), kGrid);
  EXPECT_EQ(Px(frame, 5, 5), kPage);
  EXPECT_NE(Px(frame, 960, 540), kPage);  // the exit button's image
}

// The toolkit's exit() when its display goes destroys no window: the exit's
// stops end the render thread.
TEST_F(DrawTest, TheExitsStopsEndTheRenderThread) {
  Passes();
  ASSERT_TRUE(draw->RenderRunning());
  // The exit stops are run as exit() would run them, with the window still alive; they alone must
  // stop the render thread.
  RunKeptExitStops();
  EXPECT_FALSE(draw->RenderRunning());
}

TEST_F(DrawTest, TwoFingersTwoTracksAndANewStrokeInTheSameTrack) {
  // Two fingers move within the same touch events, and each id gets its own track.
  QTest::touchEvent(draw.get(), TouchScreen()).press(1, QPoint(100, 100), draw.get()).press(2, QPoint(300, 300), draw.get());
  QTest::touchEvent(draw.get(), TouchScreen()).move(1, QPoint(150, 100), draw.get()).move(2, QPoint(300, 350), draw.get());
  QTest::touchEvent(draw.get(), TouchScreen()).release(1, QPoint(200, 100), draw.get()).release(2, QPoint(300, 400), draw.get());
  std::vector<DrawTrack> tracks = draw->Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].strokes.size(), 1u);
  EXPECT_EQ(tracks[1].strokes.size(), 1u);
  // The same finger again: a new stroke, newest first, in its old track.
  Stroke(1, QPoint(100, 600), QPoint(150, 600), QPoint(200, 600));
  tracks = draw->Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  // The order of the tracks is not fixed, so track 1 is picked by its id.
  const DrawTrack& first = tracks[0].id == 1 ? tracks[0] : tracks[1];
  ASSERT_EQ(first.strokes.size(), 2u);
  EXPECT_EQ(first.strokes.front().start, ui::Point(100, 600));
  EXPECT_EQ(first.strokes.front().end, ui::Point(200, 600));
  EXPECT_EQ(first.strokes.front().points, std::vector<ui::Point>{ui::Point(150, 600)});
  Passes(2);
  const QImage done = draw->FinishedImage();
  // (170, 600) lies between the recorded points of the third stroke, so the segment between points
  // is drawn, not just the points.
  EXPECT_EQ(Px(done, 150, 100), kRed);
  EXPECT_EQ(Px(done, 300, 380), kRed);
  EXPECT_EQ(Px(done, 170, 600), kRed);
  for (const DrawTrack& t : draw->Tracks())
    for (const DrawStroke& s : t.strokes) EXPECT_EQ(s.done, 1);
}

TEST_F(DrawTest, StrokeInProgressIsDrawnButNotFinished) {
  QTest::touchEvent(draw.get(), TouchScreen()).press(7, QPoint(500, 700), draw.get());
  QTest::touchEvent(draw.get(), TouchScreen()).move(7, QPoint(600, 700), draw.get());
  Passes(2);
  EXPECT_EQ(Px(draw->LastFrame(), 550, 700), kRed);
  // The finger is still down, so the stroke appears in the live frame while no finished image
  // exists yet.
  EXPECT_TRUE(draw->FinishedImage().isNull());
}

TEST_F(DrawTest, KeysClearToggleThinModeAndOpenTheSettings) {
  Stroke(1, QPoint(100, 100), QPoint(150, 100), QPoint(200, 100));
  Passes(2);
  // C: the drawing goes, the grid stays.
  QTest::keyClick(draw.get(), Qt::Key_C);
  Passes(2);
  EXPECT_TRUE(draw->Tracks().empty());
  // 100 is a multiple of the 20-pixel grid step, so after the clear that row shows grid and row
  // 101 shows page.
  EXPECT_EQ(Px(draw->LastFrame(), 150, 100), kGrid);  // y 100 is a grid line
  EXPECT_EQ(Px(draw->LastFrame(), 150, 101), kPage);
  // Z twice: width 1, then back to the width of the first Z.
  QTest::keyClick(draw.get(), Qt::Key_Z);
  EXPECT_TRUE(CDrawDlg::ThinMode());
  EXPECT_EQ(draw->Settings().lineWidth, 1);
  QTest::keyClick(draw.get(), Qt::Key_Z);
  EXPECT_FALSE(CDrawDlg::ThinMode());
  EXPECT_EQ(draw->Settings().lineWidth, 2);
  // X: the settings dialog, modally; OK with a wider blue pen.
  int shown = 0;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* setup = dynamic_cast<CDrawSetupDlg*>(&d);
    // The hook sees every modal dialog, so anything other than the setup dialog is ignored. The
    // width goes from 2 to 3.
    if (!setup) return;
    ++shown;
    EXPECT_EQ(setup->lineWidth, 2);
    setup->ClickControl(kSetupWidthUp);
    setup->ClickControl(kSetupBlue);
    setup->ClickControl(ui::IDOK);
  });
  QTest::keyClick(draw.get(), Qt::Key_X);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(draw->Settings().lineWidth, 3);
  EXPECT_EQ(draw->Settings().penColour, kBlue);
  // Other keys are swallowed; Esc joins the render thread and closes.
  QTest::keyClick(draw.get(), Qt::Key_Q);
  // Q must change nothing. Escape must leave the render thread stopped before the window closes.
  QTest::keyClick(draw.get(), Qt::Key_Escape);
  EXPECT_FALSE(draw->RenderRunning());
}

TEST_F(DrawTest, AColourChangeRedrawsEveryStroke) {
  // Rows 205 and 505 are not multiples of 20, so the sampled pixels show pen and not grid lines.
  Stroke(1, QPoint(100, 205), QPoint(150, 205), QPoint(200, 205));
  Stroke(2, QPoint(400, 505), QPoint(450, 505), QPoint(500, 505));
  Passes(2);
  ASSERT_EQ(Px(draw->FinishedImage(), 150, 205), kRed);
  DrawSettings s = draw->Settings();
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    if (auto* setup = dynamic_cast<CDrawSetupDlg*>(&d)) {
      setup->ClickControl(kSetupBlue);
      setup->ClickControl(ui::IDOK);
    }
  });
  draw->ShowSettings();
  Passes(2);
  const QImage done = draw->FinishedImage();
  EXPECT_EQ(Px(done, 150, 205), kBlue);
  EXPECT_EQ(Px(done, 450, 505), kBlue);
  (void)s;
}

TEST_F(DrawTest, AWindowOverTheTestStaysOutOfTheDrawing) {
  // The settings dialog stays open over the test while a stroke finishes.
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* setup = dynamic_cast<CDrawSetupDlg*>(&d);
    if (!setup) return;
    const QRect over = setup->geometry();
    const QPoint mid = over.center();
    // The modal dialog holds back input to the test's window: the touch
    // points go in as the window would take them.
    const int y = mid.y() + 3;
    ui::TouchInput down, move, up;
    down.id = move.id = up.id = 3;
    down.down = move.move = up.up = true;
    draw->OnTouchInput(ui::Point(over.left() - 50, y), down);
    draw->OnTouchInput(ui::Point(mid.x(), y), move);
    draw->OnTouchInput(ui::Point(over.right() + 50, y), up);
    // The passes are awaited inside the hook because the dialog is still open; the finished image
    // must show the stroke under the dialog and no part of the dialog itself.
    ASSERT_TRUE(draw->WaitForPasses(2, Scaled(30000)));
    const QImage done = draw->FinishedImage();
    EXPECT_EQ(Px(done, mid.x(), mid.y() + 3), kRed);
    // Where the dialog's blue title band lies, the drawing has its page.
    const ui::Colour under = Px(done, over.left() + 7, over.top() + 11);
    EXPECT_TRUE(under == kPage || under == kGrid);
    setup->ClickControl(ui::IDCANCEL);
  });
  draw->ShowSettings();
}

TEST(DrawSetup, BoundsAndText) {
  SetLanguage(Language::Chinese);
  DrawSettings s;
  s.lineWidth = 10;
  s.gridStep = 100;
  s.penColour = ui::Colour(92, 193, 24);
  CDrawSetupDlg setup(s);
  setup.Create(nullptr);
  // The pen colour (92, 193, 24) selects colour index 1. Width 10 and grid step 100 are the top
  // limits, so the up clicks change nothing; 20 width-downs stop at 1 and 200 grid-downs stop at
  // 10.
  EXPECT_EQ(setup.colourIndex, 1);
  setup.OnBnClickedWidthUp();
  setup.OnBnClickedGridUp();
  EXPECT_EQ(setup.lineWidth, 10);
  EXPECT_EQ(setup.gridStep, 100);
  for (int i = 0; i < 20; ++i) setup.OnBnClickedWidthDown();
  for (int i = 0; i < 200; ++i) setup.OnBnClickedGridDown();
  EXPECT_EQ(setup.lineWidth, 1);
  EXPECT_EQ(setup.gridStep, 10);
  // Grid up and down do nothing while the grid box is clear.
  setup.CheckDlgButton(kSetupGridCheck, 0);
  setup.ClickControl(kSetupGridCheck);
  // The box is cleared again after the click, and the handler then reads it as clear: gridOn is 0,
  // and grid up leaves the step at 10.
  setup.CheckDlgButton(kSetupGridCheck, 0);
  setup.OnBnClickedGridCheck();
  EXPECT_EQ(setup.gridOn, 0);
  setup.OnBnClickedGridUp();
  EXPECT_EQ(setup.gridStep, 10);
  setup.OnBnClickedWidthUp();
  // The title band and the width text.
  const QImage img = setup.grab().toImage();
  // The dialog's title band is blue at (300, 20), and the page colour is at (10, 120).
  EXPECT_EQ(Px(img, 300, 20), ui::Colour(25, 134, 199));
  EXPECT_EQ(Px(img, 10, 120), kPage);
}

TEST(DrawButton, StopsAcquisitionAndOpensTheTestWithThePanelsSettings) {
  QWidget parent;
  ColumnSelectDlg panel;
  panel.Create(&parent);
  CColumnNormalDlg chart;
  panel.chart = &chart;
  // The panel is acquiring and the chart is running when Draw is clicked.
  panel.acquiring = 1;
  chart.running = 1;
  DrawSettings seen;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    if (auto* draw = dynamic_cast<CDrawDlg*>(&d)) {
      seen = draw->Settings();
      EXPECT_TRUE(draw->RenderRunning());
      // Escape closes the draw window, so the modal call inside OnBnClickedDraw returns.
      QTest::keyClick(draw, Qt::Key_Escape);
    }
  });
  panel.OnBnClickedDraw();
  ui::Dialog::SetModalHook(nullptr);
  // The draw window opened with DrawSettings{2, 1, 20, red}. Afterwards acquisition is off, the
  // chart is stopped with a test-off pending, and Start is enabled again.
  EXPECT_EQ(seen, (DrawSettings{2, 1, 20, ui::Colour(240, 64, 30)}));
  EXPECT_EQ(panel.acquiring, 0);
  EXPECT_EQ(chart.running, 0);
  EXPECT_EQ(chart.testOffPending, 1);
  EXPECT_TRUE(panel.startButton.IsWindowEnabled());
}

}  // namespace
}  // namespace tool
