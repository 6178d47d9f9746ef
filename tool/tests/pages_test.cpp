/*
 * Tests the home, advanced and pen pages of the main dialog against the simulated frame. Each
 * fixture test starts with the frame plugged in. Teardown restores Chinese and rebuilds the
 * bitmaps, because some tests switch language. Painted pages are checked by counting pixels that
 * differ from kPageColour inside fixed rectangles. Device traffic is checked through counts of
 * requests the frame model received under a request key. Pen slots are driven with SetPenSlots and
 * observed through the static CPenTestDlg::Slots store and the page's slotBitmaps.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "device/device_commands.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/bitmaps.h"
#include "tool/home_dlg.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using tool_test::Sim;
using tool_test::WaitUntil;

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with the frame attached through PlugBackIn, whatever an earlier test left.
    tool_test::PlugBackIn(*Sim().frame);
  }
  // Language and bitmaps are process-wide, so resetting them here keeps a test that switched to
  // English from changing the pictures of later tests.
  void TearDown() override { SetLanguage(Language::Chinese); ResetBitmaps(); }
  ui::FakeDesktop desktop_;
};

// Counts pixels of the page that differ from the page colour.
int InkIn(const QImage& img, const QRect& r) {
  // Both edges are counted, because QRect's bottom() and right() are its last row and column; a
  // 120 by 14 rect covers 1680 pixels.
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += QColor(img.pixel(x, y)) != kPageColour.ToQt();
  return n;
}

TEST_F(PagesTest, HomePageShowsTheSimulatedFramesIdentityInBothLanguages) {
  QImage painted[2];
  int i = 0;
  // The same checks run once per language, and each painted page is kept so the row labels can be
  // compared after the loop.
  for (Language lang : {Language::Chinese, Language::English}) {
    SetLanguage(lang);
    ResetBitmaps();
    QWidget parent;
    CHomeDlg home;
    int reported = -1;
    // Captures the connection state the page hands to its owner; once Create has found the frame
    // it is expected to be 1.
    home.connectionCallBack = [&](int c) { reported = c; };
    home.Create(&parent);
    home.show();
    parent.resize(1004, 584);
    ASSERT_EQ(home.connected, 1);
    EXPECT_EQ(reported, 1);
    const device::DeviceInfo& d = home.info;
    EXPECT_EQ(d.model, "NV-86T");
    EXPECT_EQ(d.version, "0216");
    EXPECT_EQ(d.subVersion, "0003");
    EXPECT_EQ(d.checksum, "0CAB");
    EXPECT_EQ(d.checksumDetail, " | 1234");
    EXPECT_EQ(d.maxPoints, "10");
    EXPECT_EQ(home.FormatBoards(), "[X:64+64+64+48\xC2\xB7Y:64+64+32]");
    EXPECT_EQ(d.buildTime, "2026-04-07 10:20:30");
    EXPECT_EQ(d.vidPid, "1101&0001");
    painted[i] = home.grab().toImage();
    // Labels and values are drawn on every row, and nothing below the table.
    for (int y : {280, 310, 340, 370, 400, 430, 460}) {
      EXPECT_GT(InkIn(painted[i], QRect(370, y, 120, 14)), 0) << "label at " << y;
      EXPECT_GT(InkIn(painted[i], QRect(515, y, 120, 14)), 0) << "value at " << y;
    }
    // The area from y 490 to 569 under the table must stay blank.
    EXPECT_EQ(InkIn(painted[i], QRect(300, 490, 450, 80)), 0);
    ++i;
  }
  // The builds label the rows differently.
  EXPECT_NE(painted[0].copy(370, 280, 120, 200), painted[1].copy(370, 280, 120, 200));
}

TEST_F(PagesTest, HomePageWithoutAFrameShowsNoTable) {
  // The frame is unplugged before Create, so the page finds no device and connected stays 0.
  Sim().frame->Unplug();
  QWidget parent;
  CHomeDlg home;
  home.Create(&parent);
  home.show();
  EXPECT_EQ(home.connected, 0);
  const QImage img = home.grab().toImage();
  // Rows 243 to 492 cover the whole area where the table would be drawn.
  EXPECT_EQ(InkIn(img, QRect(300, 243, 450, 250)), 0);
  // Plugging back in leaves the frame attached for whatever runs next.
  Sim().frame->Plug();
}

TEST(FormatBoards, LayoutTexts) {
  struct Case {
    std::vector<int32_t> x, y;
    const char* text;
  };
  // An empty list still prints its label, so with no boards the result is just the X and Y labels
  // with nothing after them.
  const Case cases[] = {
      {{64, 32, 48}, {64, 64}, "[X:64+32+48\xC2\xB7Y:64+64]"},
      {{48}, {32}, "[X:48\xC2\xB7Y:32]"},
      {{}, {64}, "[X:\xC2\xB7Y:64]"},
      {{}, {}, "[X:\xC2\xB7Y:]"},
  };
  for (const Case& c : cases) {
    device::DeviceInfo d;
    d.xBoards = c.x;
    d.yBoards = c.y;
    EXPECT_EQ(CHomeDlg::FormatBoards(d), c.text);
  }
}

TEST_F(PagesTest, AdvancedPageSwitchesChildrenAndReadsSettingsOnEveryShow) {
  CNorvashTestDlg dlg;
  dlg.Create(nullptr);
  dlg.show();
  // Page 4 of the main dialog is the advanced page.
  dlg.ShowPage(4);
  CAdvancecdDlg& adv = dlg.advancedPage;
  // First opening: firmware page with its button pressed.
  EXPECT_EQ(adv.CurrentPage(), 0);
  EXPECT_TRUE(adv.firmwarePage.isVisible());
  EXPECT_EQ(adv.firmwareButton.locked, 1);
  EXPECT_EQ(adv.firmwareButton.lockedState, 2);

  // Only the counts under these keys before and after are compared, so the key bytes need no
  // meaning here.
  const uint32_t readRotation = simframe::RequestKey(0xFD, 0xA7, 0x02);
  const uint32_t readOutput = simframe::RequestKey(0xFD, 0xA4, 0x17);
  auto count = [&](uint32_t key) { return Sim().frame->WithModel([&](simframe::FrameModel& m) { return m.CountRequests(key); }); };
  const uint32_t readCalMode = simframe::RequestKey(0xFD, 0xA1, 0x05);
  const int modeReadsBefore = count(readCalMode);
  const int rotationsBefore = count(readRotation);
  const int outputsBefore = count(readOutput);
  const int readsBefore = adv.deviceSetupPage.reads;  // one when the page was created

  struct Step {
    int button;
    int page;
  };
  // Each step clicks a button and names the child page expected: 1033 settings (2), 1020
  // calibration (1), 1038 hotkeys (4), 1010 firmware (0). Settings is visited twice.
  const Step steps[] = {{1033, 2}, {1020, 1}, {1038, 4}, {1033, 2}, {1010, 0}};
  for (const Step& s : steps) {
    adv.ClickControl(s.button);
    EXPECT_EQ(adv.CurrentPage(), s.page) << s.button;
    // Index 3 has no child page and is skipped.
    ui::Dialog* pages[5] = {&adv.firmwarePage, &adv.calibrationPage, &adv.deviceSetupPage, nullptr, &adv.hotKeySetupPage};
    for (int i = 0; i < 5; ++i) {
      if (!pages[i]) continue;
      EXPECT_EQ(pages[i]->isVisible(), i == s.page) << "after " << s.button << " page " << i;
      // Only the button of the shown page stays locked.
      EXPECT_EQ(adv.ButtonOfPage(i).locked, i == s.page ? 1 : 0);
      EXPECT_EQ(adv.ButtonOfPage(i).passMouseMove, 1);
    }
  }
  // Two visits to settings give two page reads, two rotation reads and two output reads.
  EXPECT_EQ(adv.deviceSetupPage.reads, readsBefore + 2);
  EXPECT_EQ(count(readRotation), rotationsBefore + 2);
  EXPECT_EQ(count(readOutput), outputsBefore + 2);
  // The single visit to the calibration page reads the calibration mode once.
  EXPECT_EQ(count(readCalMode), modeReadsBefore + 1);

  // Unplugged, choosing the settings still switches once the reads failed.
  Sim().frame->Unplug();
  adv.ClickControl(1033);
  EXPECT_EQ(adv.CurrentPage(), 2);
  // With the reads failed, rotation and output mode are left at 0.
  EXPECT_EQ(adv.deviceSetupPage.rotation, 0);
  EXPECT_EQ(adv.deviceSetupPage.outputMode, 0);
  Sim().frame->Plug();
}

// Opens the main dialog on page 3, the pen page, for each test; dlg_ is held in a unique_ptr so a
// test can destroy the page early.
class PenBoxTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    dlg_ = std::make_unique<CNorvashTestDlg>();
    dlg_->Create(nullptr);
    dlg_->show();
    dlg_->ShowPage(3);
  }
  std::unique_ptr<CNorvashTestDlg> dlg_;
};

TEST_F(PenBoxTest, SlotsFollowTheFramesReports) {
  CPenTestDlg& pen = dlg_->penTestPage;
  // Before any report, every slot shows bitmap 576.
  EXPECT_EQ(pen.slotBitmaps, (std::array<int, 6>{{576, 576, 576, 576, 576, 576}}));
  // Slot values are the frame's bytes plus one: 2, 1, 1, 1, 1, 2.
  Sim().frame->SetPenSlots({1, 0, 0, 0, 0, 1});
  // Reports arrive asynchronously, so the test waits for slot 1 to change before checking all six:
  // byte 1 becomes 2 and shows 576, byte 0 becomes 1 and shows 575.
  ASSERT_TRUE(WaitUntil([&] { return pen.slotBitmaps[1] == 575; }));
  EXPECT_EQ(pen.slotBitmaps, (std::array<int, 6>{{576, 575, 575, 575, 575, 576}}));
  // The pictures on the page follow: slot 1 light, slot 2 dark.
  const QImage img = pen.grab().toImage();
  // Samples every second pixel of a 200 by 200 box and returns the lowest grey level; above 150
  // counts as light, below 80 as dark.
  auto darkest = [&](int x0, int y0) {
    int best = 255;
    for (int y = y0; y < y0 + 200; y += 2)
      for (int x = x0; x < x0 + 200; x += 2) best = std::min(best, qGray(img.pixel(x, y)));
    return best;
  };
  EXPECT_GT(darkest(50, 50), 150);
  EXPECT_LT(darkest(285, 50), 80);
}

TEST_F(PenBoxTest, TwoReportsInOneTimerPeriodGiveOneRedrawWithTheLaterValues) {
  CPenTestDlg& pen = dlg_->penTestPage;
  // The page's timer takes what arrived before.
  ASSERT_TRUE(WaitUntil([&] { bool changed = true; CPenTestDlg::Slots(&changed); return !changed; }));
  pen.KillTimer(1);
  const int redraws = pen.redraws;
  // The stored slots outlive a page and may already hold the later values;
  // reports arrive in order, so waiting for the earlier ones first makes
  // seeing the later ones proof that both have arrived.
  const std::array<int, 6> earlier{{1, 1, 1, 1, 1, 1}};
  const std::array<int, 6> later{{2, 2, 1, 1, 2, 2}};
  Sim().frame->SetPenSlots({0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(WaitUntil([&] { return CPenTestDlg::Slots() == earlier; }));
  Sim().frame->SetPenSlots({1, 1, 0, 0, 1, 1});
  ASSERT_TRUE(WaitUntil([&] { return CPenTestDlg::Slots() == later; }));
  pen.OnTimer(1);
  // The second call has nothing new, so redraws grows by exactly one and the bitmaps show the
  // later values: 2 gives 576, 1 gives 575.
  pen.OnTimer(1);
  EXPECT_EQ(pen.redraws, redraws + 1);
  EXPECT_EQ(pen.slotBitmaps, (std::array<int, 6>{{576, 576, 575, 575, 576, 576}}));
}

TEST_F(PenBoxTest, ReportsAfterThePageIsGoneReachNobody) {
  // Destroying the main dialog removes the pen page before the report is sent.
  dlg_.reset();
  bool changed = false;
  CPenTestDlg::Slots(&changed);
  const auto before = CPenTestDlg::Slots();
  Sim().frame->SetPenSlots({1, 1, 1, 1, 1, 1});
  ASSERT_TRUE(Sim().frame->WaitIdle(tool_test::Scaled(30000)));
  // A request's reply comes after the report: once it is back, the link's
  // reader has handled the report.
  device::DeviceInfo info;
  ASSERT_EQ(device::DeviceCommands::Instance()->GetDeviceInfo(info), device::kOk);
  // The stored slots are unchanged, so the report was not taken into the store once no page
  // existed.
  EXPECT_EQ(CPenTestDlg::Slots(), before);
}

}  // namespace
}  // namespace tool
