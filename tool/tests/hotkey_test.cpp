// Hotkey zones against the simulated frame: the frame sends the corners and
// the key presses, so the callbacks arrive on the device reader thread as
// they do with a real frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <set>
#include <vector>

#include "device/device_commands.h"
#include "device/report_layout.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/bitmaps.h"
#include "tool/hotkey_pages.h"
#include "tool/language.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using simframe::FrameModel;
using simframe::HotkeyZone;
using simframe::RequestKey;
using tool_test::Sim;
using tool_test::WaitUntil;

constexpr uint32_t kZoneWrite = RequestKey(0xFD, 0xAB, 0x00);

// Plugs the simulated frame back in and waits until a GetRotation command returns 0, so that
// nothing runs before the device commands can reach the frame again.
void Replug() {
  tool_test::PlugBackIn(*Sim().frame);
  WaitUntil([] {
    int rotation = 0;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    return commands && commands->GetRotation(rotation) == 0;
  });
}

// Builds the zone record the tool is expected to write for a zone given in channels. It is
// enabled, and each coordinate is channels times 32, so channel 10 becomes 320 units.
HotkeyZone Zone(int x1, int y1, int x2, int y2) {
  HotkeyZone z;
  z.enabled = 1;
  z.x1 = uint16_t(x1 * 32);
  z.y1 = uint16_t(y1 * 32);
  z.x2 = uint16_t(x2 * 32);
  z.y2 = uint16_t(y2 * 32);
  return z;
}

class HotKeyTest : public ::testing::Test {
 protected:
  // Each test starts in Chinese with no faults, a freshly replugged frame, all 64 zone slots set
  // to the default record and an empty request log. Any zone contents or request counts seen later
  // therefore come from the test alone.
  void SetUp() override {
    SetLanguage(Language::Chinese);  // as the Chinese build starts
    Sim().frame->ClearFaults();
    Replug();
    Sim().frame->WithModel([](FrameModel& m) {
      for (int i = 0; i < 64; ++i) m.SetZone(i, HotkeyZone());
      m.ClearLog();
    });
    page_.Create(&parent_);
    parent_.resize(826, 584);
  }
  // Undoes whatever a test may have changed (faults, an unplugged frame, the language, the
  // bitmaps) so that it does not carry over into the next test.
  void TearDown() override {
    Sim().frame->ClearFaults();
    tool_test::PlugBackIn(*Sim().frame);
    SetLanguage(Language::Chinese);
    ResetBitmaps();
  }
  template <class F>
  static auto Model(F&& fn) {
    return Sim().frame->WithModel(std::forward<F>(fn));
  }
  static int Count(uint32_t key) {
    return Model([&](FrameModel& m) { return m.CountRequests(key); });
  }
  // Zone-write requests since the log was cleared: {index, active}.
  static std::vector<std::pair<int, int>> ZoneWrites() {
    return Model([](FrameModel& m) {
      std::vector<std::pair<int, int>> out;
      for (const auto& r : m.log())
        if (RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]) == kZoneWrite) out.push_back({r.bytes[6], r.bytes[7]});
      return out;
    });
  }
  // The page validates the counts only when Confirm is pressed, so SetCounts always ends with that
  // click.
  void SetCounts(int left, int right) {
    page_.SetDlgItemText(kZoneLeftCount, std::to_string(left));
    page_.SetDlgItemText(kZoneRightCount, std::to_string(right));
    page_.ClickControl(kZoneConfirm);
  }
  // The frame reports a corner at channel (x, y) (in its units, channels x
  // 32 counted from 1); waits until the view has it.
  void Corner(int state, int x, int y) {
    // The wait ends when the view moves to the next step (a confirmed report) or when the current
    // corner's point shows the sent channel. The position is sent as (x - 1) * 32, so x = 12 is
    // sent as 352 units, and the view should report 12.
    const int stepBefore = view().Step();
    ASSERT_TRUE(Sim().frame->SendCalibrationPoint(uint8_t(state), uint16_t((x - 1) * 32), uint16_t((y - 1) * 32)));
    ASSERT_TRUE(WaitUntil([&] {
      // The point index is the corner being taken before the report: stepBefore minus kLeftTop.
      const auto p = view().Point(stepBefore - CHotKeyCalDlg::kLeftTop);
      return view().Step() != stepBefore || (p.x == x && p.y == y);
    }));
  }
  void TakeCorners(const int (&c)[4][2]) {
    // State 3 is the confirmed report, so each corner moves the view one step and the fourth ends
    // the positioning.
    for (const auto& xy : c) Corner(3, xy[0], xy[1]);
  }
  CHotKeyCalDlg& view() { return page_.positioningView; }
  QImage PaintPage() {
    // Paints straight into an image through OnPaint, so the page does not have to be shown on
    // screen.
    QImage img(829, 584, QImage::Format_RGB32);
    ui::Dc dc(&img);
    page_.OnPaint(dc);
    return img;
  }

  ui::FakeDesktop desktop_;
  QWidget parent_;
  CHotKeySetUpDlg page_;
};

TEST_F(HotKeyTest, CornersFromTheFrameGiveOneZoneRecordPerZone) {
  // Four left zones and two right zones. The left corners span y 300 to 100, giving four zones 50
  // high. The right corners span the same range, giving two zones 100 high.
  SetCounts(4, 2);
  page_.ClickControl(kZoneLocate);
  ASSERT_TRUE(view().isVisible());
  EXPECT_EQ(view().Step(), CHotKeyCalDlg::kLeftTop);
  EXPECT_TRUE(Model([](FrameModel& m) { return m.positioning(); }));

  // Reports that are not confirmed move the corner's label only.
  Corner(1, 12, 290);
  EXPECT_EQ(view().Step(), CHotKeyCalDlg::kLeftTop);
  EXPECT_EQ(view().Point(0).x, 12);
  EXPECT_EQ(view().Point(0).y, 290);
  // State 2 does not advance the step either.
  Corner(2, 11, 295);
  EXPECT_EQ(view().Step(), CHotKeyCalDlg::kLeftTop);

  // The log is cleared here, so the counts below see only what the confirmed corners caused.
  Model([](FrameModel& m) { m.ClearLog(); });
  TakeCorners({{10, 300}, {10, 100}, {200, 300}, {200, 100}});
  // The fourth corner ends the positioning; the zones go out at the next
  // tick of timer 1 and close the view.
  ASSERT_TRUE(WaitUntil([&] { return !view().isVisible(); }));
  const auto writes = ZoneWrites();
  ASSERT_EQ(writes.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(writes[size_t(i)], std::make_pair(i, 1));
  // The right-edge zones run out to the frame's channel count, which is read back from the device
  // info.
  device::DeviceInfo info{};
  ASSERT_EQ(device::DeviceCommands::Instance()->GetDeviceInfo(info), 0);
  const std::vector<HotkeyZone> expected = {
      Zone(0, 300, 10, 250), Zone(0, 250, 10, 200), Zone(0, 200, 10, 150), Zone(0, 150, 10, 100),
      Zone(200, 300, info.xCount, 200), Zone(200, 200, info.xCount, 100)};
  Model([&](FrameModel& m) {
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(m.zone(int(i)), expected[i]) << "zone " << i;
    EXPECT_TRUE(m.hotkeysOn());
    EXPECT_FALSE(m.positioning());
    EXPECT_FALSE(m.testMode());
  });
  EXPECT_EQ(view().Step(), CHotKeyCalDlg::kIdle);
}

TEST_F(HotKeyTest, AFailingZoneWriteLeavesZonesOffAndTheViewOpen) {
  SetCounts(4, 2);
  page_.ClickControl(kZoneLocate);
  simframe::FaultKnobs fault;
  // The first three zone writes are answered and the fourth gets no reply.
  fault.after = 3;
  fault.dropReply = true;
  Sim().frame->SetFault(kZoneWrite, fault);
  Model([](FrameModel& m) { m.ClearLog(); });
  TakeCorners({{10, 300}, {10, 100}, {200, 300}, {200, 100}});
  // The fourth record is not answered (the link may send it again): the
  // writing stops there.
  ASSERT_TRUE(WaitUntil([&] { return !ZoneWrites().empty() && view().Step() == CHotKeyCalDlg::kIdle; }));
  // The writes run on the UI thread and end before the view is idle again.
  std::set<int> indexes;
  // A set is used because the unanswered fourth record may appear in the log more than once.
  for (const auto& w : ZoneWrites()) indexes.insert(w.first);
  EXPECT_EQ(indexes, (std::set<int>{0, 1, 2, 3}));
  // After the failure the view stays open and hot keys stay off. Only Exit closes the view.
  EXPECT_TRUE(view().isVisible());
  EXPECT_FALSE(Model([](FrameModel& m) { return m.hotkeysOn(); }));
  view().ClickControl(kZoneExit);
  EXPECT_FALSE(view().isVisible());
}

TEST_F(HotKeyTest, LocateWithAnEdgeWithoutZonesSendsNothing) {
  // In every case at least one edge has no zones. Locate then opens no view and sends no request
  // at all.
  for (auto counts : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(0, 0)}) {
    SetCounts(counts.first, counts.second);
    Model([](FrameModel& m) { m.ClearLog(); });
    page_.ClickControl(kZoneLocate);
    EXPECT_FALSE(view().isVisible());
    EXPECT_EQ(Model([](FrameModel& m) { return m.log().size(); }), 0u);
  }
}

TEST_F(HotKeyTest, ZoneCoordinatesAreClampedToSixteenBits) {
  struct Case {
    long long channels;
    uint16_t units;
  };
  // 10 channels give 320 units and 2047 give 65504. From 2048 channels upward the value clamps to
  // 0xFFFF, and negative values give 0.
  const Case cases[] = {{0, 0}, {10, 320}, {2047, 65504}, {2048, 0xFFFF}, {5000, 0xFFFF}, {-3, 0}};
  for (const Case& c : cases) EXPECT_EQ(CHotKeyCalDlg::ZoneUnits(c.channels), c.units) << c.channels;

  SetCounts(1, 1);
  page_.ClickControl(kZoneLocate);
  // The left corners sit at channel 2048, so the left zone's x2 must clamp to 0xFFFF when written.
  TakeCorners({{2048, 300}, {2048, 100}, {200, 300}, {200, 100}});
  ASSERT_TRUE(WaitUntil([&] { return !view().isVisible(); }));
  EXPECT_EQ(Model([](FrameModel& m) { return m.zone(0).x2; }), 0xFFFF);
}

TEST_F(HotKeyTest, ResetSendsOneInactiveRecordPerZoneAndStartsAgain) {
  // With no counts set, the page's default of 17 zones per edge applies, giving 34 zones in all.
  page_.ClickControl(kZoneLocate);  // 17 + 17
  Corner(3, 10, 300);
  ASSERT_EQ(view().Step(), CHotKeyCalDlg::kLeftBottom);
  Model([](FrameModel& m) {
    // A non-empty zone is planted so that the reset's effect on the model can be seen.
    m.SetZone(5, HotkeyZone{1, 1, 2, 3, 4});
    m.ClearLog();
  });
  view().ClickControl(kZoneReset);
  const auto writes = ZoneWrites();
  ASSERT_EQ(writes.size(), 34u);
  // Reset writes all 34 records in index order, each inactive, then starts again at the first
  // corner with its point cleared. Positioning stays on.
  for (int i = 0; i < 34; ++i) EXPECT_EQ(writes[size_t(i)], std::make_pair(i, 0));
  EXPECT_EQ(view().Step(), CHotKeyCalDlg::kLeftTop);
  EXPECT_EQ(view().Point(0).x, 0);
  Model([](FrameModel& m) {
    EXPECT_EQ(m.zone(5), HotkeyZone());
    EXPECT_TRUE(m.positioning());
  });
  // Escape leaves the positioning without writing zones.
  EXPECT_TRUE(view().PreTranslateKeyDown(ui::VK_ESCAPE));
  EXPECT_FALSE(view().isVisible());
  EXPECT_FALSE(Model([](FrameModel& m) { return m.positioning(); }));
}

TEST_F(HotKeyTest, AReportedKeyLightsItsPreviewZone) {
  constexpr ui::Colour kLit(25, 134, 199);
  struct Case {
    int left, right;
    int edge, index;
  };
  // With 17 zones on the left, key 3 is left zone 3. With only 2 on the left (keys 0 and 1), key 3
  // is right zone 3 - 2 = 1.
  const Case cases[] = {{17, 17, 0, 3}, {2, 4, 1, 1}};
  for (const Case& c : cases) {
    SetCounts(c.left, c.right);
    // pressedKey is preset to 50 so that the wait below notices the change to the reported key, 3.
    page_.pressedKey = 50;
    Sim().frame->PressHotkey(3, 1, 100, 100);
    ASSERT_TRUE(WaitUntil([&] { return page_.pressedKey == 3; }));
    const QImage img = PaintPage();
    const ui::Rect lit = page_.PreviewZoneRect(c.edge, c.index);
    // The centre pixel of the lit zone must be the lit colour, and the centre of a neighbouring
    // zone on the same edge must not be.
    EXPECT_EQ(QColor(img.pixel((lit.left + lit.right) / 2, (lit.top + lit.bottom) / 2)), kLit.ToQt());
    const ui::Rect other = page_.PreviewZoneRect(c.edge, c.index == 0 ? 1 : 0);
    EXPECT_NE(QColor(img.pixel((other.left + other.right) / 2, (other.top + other.bottom) / 2)), kLit.ToQt());
  }
}

TEST_F(HotKeyTest, ConfirmSetsThePreviewPitchAndRefusesCountsOverFifty) {
  // The pitch is 19 before any counts are confirmed. Confirming 10 and 4 gives 359 / 10 = 35 on
  // the left and 389 / 4 = 97 on the right.
  EXPECT_EQ(page_.leftPreviewPitch, 19);
  SetCounts(10, 4);
  EXPECT_EQ(page_.leftPreviewPitch, (409 - 50) / 10);
  EXPECT_EQ(page_.rightPreviewPitch, (409 - 20) / 4);
  const size_t messages = desktop_.messages.texts.size();
  SetCounts(3, 51);
  // A count of 51 shows exactly one message and leaves the counts and pitches from the last valid
  // confirm untouched.
  ASSERT_EQ(desktop_.messages.texts.size(), messages + 1);
  EXPECT_EQ(page_.leftCount, 10);
  EXPECT_EQ(page_.rightCount, 4);
  EXPECT_EQ(page_.leftPreviewPitch, (409 - 50) / 10);
  // The framework's range message, in the build's language and titled with
  // the program's name.
  EXPECT_EQ(desktop_.messages.texts.back(), "请输入一个介于 0 和 50 之间的整数。");
  EXPECT_EQ(desktop_.messages.captions.back(), "Pellary_QX");
  SetLanguage(Language::English);
  SetCounts(3, 51);
  EXPECT_EQ(desktop_.messages.texts.back(), "Please enter an integer between 0 and 50.");
  EXPECT_EQ(desktop_.messages.captions.back(), "Pellary_QX");
  // Text that is not an integer gets the plain integer message instead of the range message.
  page_.SetDlgItemText(kZoneLeftCount, "x");
  page_.ClickControl(kZoneConfirm);
  EXPECT_EQ(desktop_.messages.texts.back(), "Please enter an integer.");
  SetLanguage(Language::Chinese);
  page_.ClickControl(kZoneConfirm);
  EXPECT_EQ(desktop_.messages.texts.back(), "请输入一个整数。");
  EXPECT_EQ(desktop_.messages.captions.back(), "Pellary_QX");
}

}  // namespace
}  // namespace tool
