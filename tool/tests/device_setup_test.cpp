// The device settings page against the simulated frame: every control sends
// its request at once and springs back when the frame does not take it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <optional>

#include "device/device_commands.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/bitmaps.h"
#include "tool/device_setup_page.h"
#include "tool/language.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using simframe::FrameModel;
using simframe::RequestKey;
using tool_test::Sim;
using tool_test::WaitUntil;

// Plugs the frame back in and waits until a commands object exists and a rotation read returns 0,
// so that each test starts with a frame that answers. The result of WaitUntil is not checked here.
void Replug() {
  tool_test::PlugBackIn(*Sim().frame);
  WaitUntil([] {
    int rotation = 0;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    return commands && commands->GetRotation(rotation) == 0;
  });
}

class DeviceSetUpTest : public ::testing::Test {
 protected:
  // Faults are cleared before the replug, so a dropped reply left by an earlier test cannot stall
  // the rotation read that Replug waits on. The model is then set to rotation 0, reverse off,
  // touch mode 3 and output mode 1. Its log is cleared so that LastValue sees only this test's
  // requests.
  void SetUp() override {
    Sim().frame->ClearFaults();
    Replug();
    Sim().frame->WithModel([](FrameModel& m) {
      m.SetRotation(0);
      m.SetReverse(0);
      m.SetTouchMode(3);
      m.SetOutputMode(1);
      m.ClearLog();
    });
  }
  // Leaves the frame plugged in and free of faults, with the language and bitmaps reset, whatever
  // the test changed.
  void TearDown() override {
    Sim().frame->ClearFaults();
    tool_test::PlugBackIn(*Sim().frame);
    SetLanguage(Language::Chinese);
    ResetBitmaps();
  }
  // Byte 5 of the latest request with this key, if any.
  static std::optional<int> LastValue(uint32_t key) {
    // Walks the log from newest to oldest, so a key sent twice reports its latest value. It gives
    // nullopt when no request matched, and an EXPECT_EQ against an int then fails.
    return Sim().frame->WithModel([&](FrameModel& m) -> std::optional<int> {
      for (auto it = m.log().rbegin(); it != m.log().rend(); ++it) {
        if (RequestKey(it->bytes[0], it->bytes[1], it->bytes[2]) == key) return it->bytes[5];
      }
      return std::nullopt;
    });
  }
  // Gives the id of the only checked button in the group, 0 when none is checked and -2 when more
  // than one is. For example, with only 180 checked, kRotations gives kSetRotation180.
  static int Checked(CDeviceSetUpDlg& page, std::initializer_list<int> ids) {
    int n = 0, which = -1;
    for (int id : ids) {
      if (page.IsDlgButtonChecked(id)) {
        ++n;
        which = id;
      }
    }
    return n == 1 ? which : (n == 0 ? 0 : -2);
  }
  QWidget parent_;
  ui::FakeDesktop desktop_;
};

constexpr std::initializer_list<int> kRotations = {kSetRotation0, kSetRotation90, kSetRotation180, kSetRotation270};
constexpr std::initializer_list<int> kTouchModes = {kSetMouse, kSetTouch, kSetMultiTouch};
constexpr std::initializer_list<int> kOutputs = {kSetOutputOff, kSetOutputGeneral, kSetOutputGeneralW,
                                                 kSetOutputFct,  kSetOutputKm,      kSetOutputCw};

// The model's values map to the controls as in the table of the next test: rotation 2 is 180,
// touch mode 2 is kSetTouch and output mode 3 is FCT. The page must read them exactly once when it
// is created.
TEST_F(DeviceSetUpTest, ShowingThePageReadsTheFramesSettings) {
  Sim().frame->WithModel([](FrameModel& m) {
    m.SetRotation(2);
    m.SetReverse(1);
    m.SetTouchMode(2);
    m.SetOutputMode(3);
  });
  CDeviceSetUpDlg page;
  page.Create(&parent_);
  EXPECT_EQ(Checked(page, kRotations), kSetRotation180);
  EXPECT_EQ(page.IsDlgButtonChecked(kSetReverse), 1);
  EXPECT_EQ(Checked(page, kTouchModes), kSetTouch);
  EXPECT_EQ(Checked(page, kOutputs), kSetOutputFct);  // "FCT" is output mode 3
  EXPECT_EQ(page.reads, 1);
}

TEST_F(DeviceSetUpTest, EachControlSendsItsRequestAndValue) {
  struct Case {
    int control;
    uint8_t group, sub;
    int value;
  };
  // The order matters. The rotations end at 0, and reverse is switched on and then off. Touch ends
  // at multi-touch (3) and output at Cw (5), which gives the final state (0, 3, 5) checked after
  // the loop.
  const Case cases[] = {
      {kSetRotation90, 0xA7, 0x00, 1},     {kSetRotation180, 0xA7, 0x00, 2}, {kSetRotation270, 0xA7, 0x00, 3},
      {kSetRotation0, 0xA7, 0x00, 0},      {kSetReverse, 0xA7, 0x05, 1},     {kSetReverse, 0xA7, 0x05, 0},
      {kSetMouse, 0xA4, 0x00, 1},          {kSetTouch, 0xA4, 0x00, 2},       {kSetMultiTouch, 0xA4, 0x00, 3},
      {kSetOutputOff, 0xA4, 0x16, 0},      {kSetOutputGeneral, 0xA4, 0x16, 1}, {kSetOutputGeneralW, 0xA4, 0x16, 2},
      {kSetOutputFct, 0xA4, 0x16, 3},      {kSetOutputKm, 0xA4, 0x16, 4},    {kSetOutputCw, 0xA4, 0x16, 5},
  };
  CDeviceSetUpDlg page;
  page.Create(&parent_);
  for (const Case& c : cases) {
    // Cleared on each case so that LastValue cannot find the previous case's request under the
    // same key.
    Sim().frame->WithModel([](FrameModel& m) { m.ClearLog(); });
    page.ClickControl(c.control);
    const uint32_t key = RequestKey(0xFD, c.group, c.sub);
    EXPECT_EQ(LastValue(key), c.value) << c.control;
    // The reverse box toggles on each click: the first click sends 1 and the second sends 0. The
    // box and the model's reverse must both hold the value just sent.
    if (c.control == kSetReverse) {
      EXPECT_EQ(page.IsDlgButtonChecked(kSetReverse), c.value) << "box stays";
      EXPECT_EQ(Sim().frame->WithModel([](FrameModel& m) { return m.reverse(); }), c.value);
    } else {
      EXPECT_TRUE(page.IsDlgButtonChecked(c.control)) << c.control;
    }
  }
  const auto state = Sim().frame->WithModel([](FrameModel& m) {
    return std::make_tuple(m.rotation(), m.touchMode(), m.outputMode());
  });
  EXPECT_EQ(state, std::make_tuple(0, 3, 5));
  EXPECT_EQ(std::make_tuple(page.rotation, page.touchMode, page.outputMode), std::make_tuple(0, 3, 5));
}

TEST_F(DeviceSetUpTest, AnUnansweredChangeLeavesTheLastAcceptedChoice) {
  CDeviceSetUpDlg page;
  page.Create(&parent_);
  page.ClickControl(kSetRotation90);
  EXPECT_EQ(Checked(page, kRotations), kSetRotation90);
  simframe::FaultKnobs drop;
  drop.dropReply = true;
  // The rotation request now gets no reply, so the click on 180 is unanswered. The page keeps 90
  // checked, and both rotation and rotationIndex stay at 1.
  Sim().frame->SetFault(RequestKey(0xFD, 0xA7, 0x00), drop);
  page.ClickControl(kSetRotation180);
  EXPECT_EQ(Checked(page, kRotations), kSetRotation90);
  EXPECT_EQ(page.rotation, 1);
  EXPECT_EQ(page.rotationIndex, 1);
}

TEST_F(DeviceSetUpTest, WithoutAFrameEveryClickSpringsBack) {
  CDeviceSetUpDlg page;
  page.Create(&parent_);  // rotation 0, box clear, multi-touch, "General"
  Sim().frame->Unplug();
  // The frame is gone, so every click fails and each group must show its earlier choice again.
  for (int id : {kSetRotation270, kSetMouse, kSetOutputCw, kSetReverse}) page.ClickControl(id);
  EXPECT_EQ(Checked(page, kRotations), kSetRotation0);
  EXPECT_EQ(Checked(page, kTouchModes), kSetMultiTouch);
  EXPECT_EQ(Checked(page, kOutputs), kSetOutputGeneral);
  EXPECT_EQ(page.IsDlgButtonChecked(kSetReverse), 0);
}

TEST_F(DeviceSetUpTest, ShownWithoutAFrameChecksZeroAndOffOnly) {
  Sim().frame->WithModel([](FrameModel& m) {
    m.SetRotation(3);
    m.SetReverse(1);
  });
  // The model holds rotation 3 and reverse on, but unplugged the page cannot read them. It falls
  // back to rotation 0 and output Off, and leaves no touch mode checked.
  Sim().frame->Unplug();
  CDeviceSetUpDlg page;
  page.Create(&parent_);
  EXPECT_EQ(Checked(page, kRotations), kSetRotation0);
  EXPECT_EQ(Checked(page, kOutputs), kSetOutputOff);
  EXPECT_EQ(Checked(page, kTouchModes), 0);
  EXPECT_EQ(page.IsDlgButtonChecked(kSetReverse), 0);
}

TEST_F(DeviceSetUpTest, PaintsHeadingsAndRulesInBothLanguages) {
  for (Language lang : {Language::Chinese, Language::English}) {
    SetLanguage(lang);
    CDeviceSetUpDlg page;
    page.Create(&parent_);
    // The page is painted into an 829×584 image. Rule pixels are checked against the line colour,
    // and the heading counts as present when more than 20 pixels in an 80×22 box differ from the
    // page colour.
    QImage img(829, 584, QImage::Format_RGB32);
    {
      ui::Dc dc(&img);
      page.OnPaint(dc);
    }
    const QColor line(193, 213, 232);
    EXPECT_EQ(QColor(img.pixel(200, 90)), line);
    for (int y : {130, 220, 310, 440}) EXPECT_EQ(QColor(img.pixel(600, y)), line) << y;
    int ink = 0;
    for (int y = 20; y < 42; ++y)
      for (int x = 20; x < 100; ++x) ink += QColor(img.pixel(x, y)) != kPageColour.ToQt();
    EXPECT_GT(ink, 20) << "heading";
  }
}

}  // namespace
}  // namespace tool
