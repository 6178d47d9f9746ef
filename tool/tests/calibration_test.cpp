// The calibration page and its full-screen views against the simulated
// frame. The frame's calibration model says where it puts the pointer for
// a touch; the tests feed mouse events there, as the frame in mouse mode
// moves the pointer, and step the views' 20 ms timer by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "device/device_commands.h"
#include "device/firmware/calibration_file.h"
#include "device/report_layout.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/bitmaps.h"
#include "tool/calibration_leave.h"
#include "tool/calibration_page.h"
#include "tool/language.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using simframe::FrameModel;
using simframe::RequestKey;
using simframe::ScreenPoint;
using tool_test::Sim;
using tool_test::WaitUntil;
namespace cal = device::layout::cal;

// Key of the calibration write request. NineWrites and TwoWrites keep logged requests with this
// key and tell the 9-point and 2-point records apart by the select byte at offset 3; the fault
// tests set faults on it.
constexpr uint32_t kWriteKey = RequestKey(0xFD, 0xA1, 0x01);

// One rotation and reverse setting of the frame. kMountings lists rotations 0..3 not reversed,
// then 0..3 reversed, which matches the column index (reverse ? 4 : 0) + rotation used with
// kPairOf.
struct Mounting {
  int rotation;
  int reverse;
};
constexpr Mounting kMountings[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};

// Label for SCOPED_TRACE, e.g. {2, 1} gives "rotation 2 reversed" and {0, 0} gives "rotation 0".
std::string Name(const Mounting& m) {
  return "rotation " + std::to_string(m.rotation) + (m.reverse ? " reversed" : "");
}

// A record as the frame holds it, x1 y1 x2 y2 in raw units.
simframe::CalData2Wire Offset(const simframe::CalData2Wire& r, int a, int b, int c, int d) {
  // Each sum is cast to uint16_t, so a negative delta below zero wraps modulo 65536 rather than
  // going negative. For example, x1 = 100 with a = -9 gives 91.
  return simframe::CalData2Wire::FromPoints(uint16_t(r.x1() + a), uint16_t(r.y1() + b), uint16_t(r.x2() + c),
                                            uint16_t(r.y2() + d));
}

// Puts the frame back on the bus and waits until the link reaches it again.
void Replug() {
  // Puts the frame back even if it is already plugged. The wait then polls until a rotation read
  // through the DeviceCommands instance returns 0. The instance pointer is checked for null first.
  tool_test::PlugBackIn(*Sim().frame);
  WaitUntil([] {
    int rotation = 0;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    return commands && commands->GetRotation(rotation) == 0;
  });
}

// Fixture shared by every test. Member declaration order puts desktop_ before page_, so the page
// is destroyed before the fake desktop it uses. SetUp runs once per test, not once per loop round,
// so tests that loop over mountings reset questions_ and call RefreshCalibrationMode themselves.
class CalibrationTest : public ::testing::Test {
 protected:
  // Runs fn on the simulated frame's model through WithModel and hands back whatever fn returns.
  // The trailing return type lets the same helper take lambdas that return void, a value or a
  // record.
  template <class F>
  static auto Model(F&& fn) -> decltype(fn(std::declval<FrameModel&>())) {
    return Sim().frame->WithModel(std::forward<F>(fn));
  }
  // Faults are cleared before Replug so that its rotation read can get a reply. The model is then
  // set to 2-point mode, rotation 0, not reversed, touch mode 3 and the default records, and the
  // log is cleared.
  void SetUp() override {
    Sim().frame->ClearFaults();
    Replug();
    Model([](FrameModel& m) {
      m.SetCalibrationMode(1);
      m.SetRotation(0);
      m.SetReverse(0);
      m.SetTouchMode(3);
      m.SetCalData2(m.DefaultCalData2());
      m.SetCalData9(FrameModel::DefaultCalData9());
      m.ClearLog();
    });
    // The 826 x 584 size is applied to the parent after the page is created inside it.
    page_.Create(&parent_);
    parent_.resize(826, 584);
    // Only CSaveCaldataDlg questions are answered here, each with answer_, and each is counted in
    // questions_. Other dialogs get no click from the hook.
    ui::Dialog::SetModalHook([this](ui::Dialog& d) {
      if (auto* q = dynamic_cast<CSaveCaldataDlg*>(&d)) {
        ++questions_;
        q->ClickControl(answer_);
      }
    });
  }
  // Some tests unplug the frame, switch to English or change bitmaps. All of this is undone here
  // so the next test starts from the state SetUp expects.
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    Sim().frame->ClearFaults();
    tool_test::PlugBackIn(*Sim().frame);
    SetLanguage(Language::Chinese);
    ResetBitmaps();
  }


  // Screen size comes from the fake desktop. A test that assigns desktop_.screen.size changes W(),
  // H() and Reported() for every later call.
  int W() const { return desktop_.screen.size.width(); }
  int H() const { return desktop_.screen.size.height(); }
  // Asks the model where it would place the pointer for a touch at `touch` on a W() x H() screen.
  // The answer is computed fresh each time, so it moves as the view writes new corrections.
  ScreenPoint Reported(ScreenPoint touch) {
    return Model([&](FrameModel& m) { return m.ReportedPoint(W(), H(), touch); });
  }

  // The event carries the global point and the same point mapped into v. sendEvent delivers it
  // synchronously, so v's state already reflects it when Mouse returns.
  static void Mouse(QWidget& v, QEvent::Type type, ScreenPoint s, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint g(s.x, s.y);
    QMouseEvent e(type, v.mapFromGlobal(g), g, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&v, &e);
  }

  // Touches `touch` and holds still until the view lets go of the touch:
  // the pointer follows the frame's reports, one 20 ms step at a time.
  void Hold(CalibrationViewBase& v, ScreenPoint touch, int maxSteps = 400) {
    // The first position is where the frame reports the touch under the current records, not the
    // touch itself.
    ScreenPoint p = Reported(touch);
    Mouse(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    // The loop stops when the view drops the press (pressed goes false), hides itself, or after
    // maxSteps timer steps. With the default 400 steps this is 8 s of simulated 20 ms ticks.
    for (int i = 0; i < maxSteps && v.pressed && v.isVisible(); ++i) {
      v.OnTimer(1);
      const ScreenPoint q = Reported(touch);
      // A move is sent only when the reported point changed after a step, as a frame in mouse mode
      // moves the pointer only on a new report.
      if (!(q == p)) {
        p = q;
        Mouse(v, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
      }
    }
    // A release is sent only if the view is still shown; a view that closed on the last target
    // gets none.
    if (v.isVisible()) Mouse(v, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // Holds the pointer at one point whatever the frame reports.
  void HoldFixed(CalibrationViewBase& v, ScreenPoint p, int steps) {
    // No move and no release is sent. The view sees one fixed point for up to `steps` ticks, which
    // lets a test hold the pointer off target on purpose.
    Mouse(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < steps && v.pressed && v.isVisible(); ++i) v.OnTimer(1);
  }

  // The 9-point records written since the log was cleared.
  std::vector<std::array<int, 18>> NineWrites() {
    return Model([](FrameModel& m) {
      std::vector<std::array<int, 18>> out;
      for (const simframe::LoggedRequest& r : m.log()) {
        if (RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]) != kWriteKey || r.bytes[3] != cal::kSelect9Point) continue;
        std::array<int, 18> v{};
        for (int i = 0; i < 18; ++i) v[size_t(i)] = cal::Value9(i).Get(r.bytes.data());
        out.push_back(v);
      }
      return out;
    });
  }
  // Same filter for 2-point writes; the eight corner words of each are read with cal::Corner2Word.
  std::vector<simframe::CalData2Wire> TwoWrites() {
    return Model([](FrameModel& m) {
      std::vector<simframe::CalData2Wire> out;
      for (const simframe::LoggedRequest& r : m.log()) {
        if (RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]) != kWriteKey || r.bytes[3] != cal::kSelect2Point) continue;
        simframe::CalData2Wire w;
        for (int i = 0; i < 8; ++i) w.corners[size_t(i)] = cal::Corner2Word(i).Get(r.bytes.data());
        out.push_back(w);
      }
      return out;
    });
  }
  // Keys of the requests logged since the log was cleared, in order.
  std::vector<uint32_t> Keys() {
    // Returns every logged request key, including reads and mode requests, so tests can check
    // exact sequences or that nothing was sent.
    return Model([](FrameModel& m) {
      std::vector<uint32_t> out;
      for (const simframe::LoggedRequest& r : m.log()) out.push_back(RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]));
      return out;
    });
  }

  // Touch mode must be back at 3, the value SetUp gave the frame, whatever mode the view used
  // while running.
  void ExpectFrameLeftCalibration() {
    Model([](FrameModel& m) {
      EXPECT_FALSE(m.inCalibration());
      EXPECT_EQ(m.touchMode(), 3);  // the operator's multi-touch
      EXPECT_EQ(m.calibrationStateFlag(), 1);
    });
  }

  ui::FakeDesktop desktop_;
  QWidget parent_;
  CCalibrationDlg page_;
  // Answer the hook gives to the next save question. Tests change it before the action that asks.
  int answer_ = kSaveYes;
  int questions_ = 0;
};

// --- 2 points ----------------------------------------------------------------

TEST_F(CalibrationTest, TwoPointConvergesForEveryMountingAndYesCommits) {
  // A single SetUp serves all eight rounds, so each round sets its own mounting and skewed record
  // on top of what the previous round left.
  for (const Mounting& mt : kMountings) {
    SCOPED_TRACE(Name(mt));
    simframe::CalData2Wire ideal;
    Model([&](FrameModel& m) {
      m.SetRotation(mt.rotation);
      m.SetReverse(mt.reverse);
      // The ideal record is taken after rotation and reverse are set, so it belongs to this
      // mounting. The start record is that ideal skewed by 17, -12, -9 and 23.
      ideal = m.CalibratedRecord2(W(), H());
      m.SetCalData2(Offset(ideal, 17, -12, -9, 23));
    });
    questions_ = 0;
    // The page is refreshed so it reads the mode and record set just above before Calibrate is
    // clicked.
    page_.RefreshCalibrationMode();
    page_.ClickControl(kCalCalibrate);
    CCalViewDlg& v = page_.twoPointView;
    ASSERT_TRUE(v.isVisible());
    // During the 2-point run the frame's touch mode is 1, unlike the 9-point view, which leaves it
    // at 3.
    EXPECT_EQ(Model([](FrameModel& m) { return m.touchMode(); }), 1);
    EXPECT_TRUE(Model([](FrameModel& m) { return m.inCalibration(); }));

    // currentTarget starts at 1 (see the touch-outside test) and drops to 0 once the first target,
    // 150 px in from the top-left, has converged.
    Hold(v, {150, 150});
    EXPECT_EQ(v.currentTarget, 0);
    // The second target is 150 px in from the bottom-right; on a 1920 x 1080 screen that is (1770,
    // 930).
    Hold(v, {W() - 150, H() - 150});
    EXPECT_FALSE(v.isVisible());
    // Exactly one question per run; with the default yes, both the live and the saved record must
    // equal the ideal.
    EXPECT_EQ(questions_, 1);
    Model([&](FrameModel& m) {
      EXPECT_EQ(m.calData2().corners, ideal.corners);
      EXPECT_EQ(m.savedCalData2().corners, ideal.corners);
    });
    ExpectFrameLeftCalibration();
    // The page read the frame again when the view closed.
    EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText),
              CCalibrationDlg::DataText(ideal.x1(), ideal.y1(), ideal.x2(), ideal.y2()));
  }
}

// Cancel keeps the view open on the same target pass; a later No through Exit resets the frame to
// its default record.
TEST_F(CalibrationTest, TwoPointAnswersNoResetsAndCancelStaysOnTheFirstTarget) {
  simframe::CalData2Wire ideal;
  Model([&](FrameModel& m) {
    ideal = m.CalibratedRecord2(W(), H());
    m.SetCalData2(Offset(ideal, 6, 6, -4, -4));
  });
  CCalViewDlg& v = page_.twoPointView;

  // The question only comes after the second target, so Cancel must be set before either hold.
  answer_ = kSaveCancel;
  page_.ClickControl(kCalCalibrate);
  Hold(v, {150, 150});
  Hold(v, {W() - 150, H() - 150});
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(v.isVisible());
  // After Cancel, currentTarget is back at 1, the value it has on opening.
  EXPECT_EQ(v.currentTarget, 1);
  EXPECT_TRUE(Model([](FrameModel& m) { return m.inCalibration(); }));

  answer_ = kSaveNo;
  // Exit after corrections asks again; this second question gets No.
  v.ClickControl(kCalViewExit);
  EXPECT_EQ(questions_, 2);
  EXPECT_FALSE(v.isVisible());
  Model([&](FrameModel& m) {
    EXPECT_EQ(m.calData2().corners, m.DefaultCalData2().corners);
    EXPECT_FALSE(m.cal2Pending());
  });
  const simframe::CalData2Wire d = Model([](FrameModel& m) { return m.DefaultCalData2(); });
  // The view's own calData must match the default record, so it read the frame again after the
  // reset.
  EXPECT_EQ(v.calData.x2, d.x2());  // read again after the reset
  ExpectFrameLeftCalibration();
}

// The first target is held, then the screen shrinks to 1880 x 1040 and the view restarts mid-run.
TEST_F(CalibrationTest, TwoPointRestartAfterAScreenSizeChangeKeepsTheOperatorsModeAndTheCorrections) {
  Model([&](FrameModel& m) { m.SetCalData2(Offset(m.CalibratedRecord2(W(), H()), 9, 9, 9, 9)); });
  CCalViewDlg& v = page_.twoPointView;
  page_.ClickControl(kCalCalibrate);
  Hold(v, {150, 150});
  // adjusted is 1 once the first target led to a correction.
  ASSERT_EQ(v.adjusted, 1);
  desktop_.screen.size = QSize(1880, 1040);
  v.OnScreenSizeChanged();
  // starts counts how often the view started; the restart makes it 2.
  EXPECT_EQ(v.starts, 2);
  // The restart must keep the touch mode saved at the first start (3), not the 1 the view itself
  // set.
  EXPECT_EQ(v.savedTouchMode, 3);  // not the mouse mode of the first start
  EXPECT_EQ(v.adjusted, 1);
  EXPECT_EQ(v.currentTarget, 1);
  // The second target follows the new size: 1880 - 150 = 1730 and 1040 - 150 = 890.
  EXPECT_EQ(v.SecondTarget(), ui::Point(1730, 890));
  Hold(v, {150, 150});
  Hold(v, {1730, 890});
  EXPECT_FALSE(v.isVisible());
  // The saved record must fit the new 1880 x 1040 screen, not the one the run began on.
  Model([&](FrameModel& m) { EXPECT_EQ(m.savedCalData2().corners, m.CalibratedRecord2(1880, 1040).corners); });
  ExpectFrameLeftCalibration();
}

// x1 starts at 0 and the pointer stays 5 px left of the 150 px target, so every correction asks
// for a smaller x1. No write may wrap it below zero to a large value.
TEST_F(CalibrationTest, TwoPointValueAtZeroDrivenFurtherDownStaysZero) {
  Model([&](FrameModel& m) {
    const simframe::CalData2Wire ideal = m.CalibratedRecord2(W(), H());
    m.SetCalData2(simframe::CalData2Wire::FromPoints(0, ideal.y1(), ideal.x2(), ideal.y2()));
  });
  CCalViewDlg& v = page_.twoPointView;
  page_.ClickControl(kCalCalibrate);
  // Clearing here means only the writes made while holding are counted.
  Model([](FrameModel& m) { m.ClearLog(); });
  // A pointer that stays left of the target asks for ever smaller x1.
  HoldFixed(v, {145, 150}, 60);
  const std::vector<simframe::CalData2Wire> writes = TwoWrites();
  // At least 10 writes in 60 steps shows the view kept trying rather than giving up at once.
  ASSERT_GE(writes.size(), 10u);
  for (const simframe::CalData2Wire& w : writes) EXPECT_EQ(w.x1(), 0);
  answer_ = kSaveNo;
  // Exit after corrections asks; No keeps the test's frame state from being committed.
  v.ClickControl(kCalViewExit);
}

// The point (W/2, H/3) lies in neither target's area. No request is sent, holdCounter stays 0, and
// the view stays on its first target with nothing adjusted.
TEST_F(CalibrationTest, TwoPointTouchOutsideBothAreasDoesNothing) {
  CCalViewDlg& v = page_.twoPointView;
  page_.ClickControl(kCalCalibrate);
  Model([](FrameModel& m) { m.ClearLog(); });
  HoldFixed(v, {W() / 2, H() / 3}, 80);
  EXPECT_TRUE(Keys().empty());
  EXPECT_EQ(v.holdCounter, 0);
  EXPECT_EQ(v.currentTarget, 1);
  EXPECT_EQ(v.adjusted, 0);
  // Leaving without a correction asks nothing.
  v.ClickControl(kCalViewExit);
  EXPECT_EQ(questions_, 0);
  EXPECT_FALSE(v.isVisible());
  ExpectFrameLeftCalibration();
}

// The view is moved so that its origin is not the screen's. Mouse sends global points mapped into
// the view, so convergence shows that targets are matched in screen coordinates.
TEST_F(CalibrationTest, ViewAwayFromTheScreenOriginStillConvergesOnTheScreenTargets) {
  simframe::CalData2Wire ideal;
  Model([&](FrameModel& m) {
    ideal = m.CalibratedRecord2(W(), H());
    m.SetCalData2(Offset(ideal, -8, 11, 5, -7));
  });
  CCalViewDlg& v = page_.twoPointView;
  page_.ClickControl(kCalCalibrate);
  v.move(20, 30);  // as below a panel
  ASSERT_EQ(v.mapToGlobal(QPoint(0, 0)), QPoint(20, 30));
  Hold(v, {150, 150});
  Hold(v, {W() - 150, H() - 150});
  EXPECT_FALSE(v.isVisible());
  Model([&](FrameModel& m) { EXPECT_EQ(m.savedCalData2().corners, ideal.corners); });
}

// Faults skip one write and then drop the reply to the next two write requests. The second
// target's write and its repeat go unanswered, and the view must give up without asking.
TEST_F(CalibrationTest, UnansweredWriteTakesTheFrameOutOfCalibrationAndThePageReadsAgain) {
  Model([&](FrameModel& m) { m.SetCalData2(Offset(m.CalibratedRecord2(W(), H()), 4, 4, 4, 4)); });
  CCalViewDlg& v = page_.twoPointView;
  page_.ClickControl(kCalCalibrate);
  simframe::FaultKnobs fault;
  fault.after = 1;  // the first target's write goes through
  fault.dropReply = true;
  fault.times = 2;  // the write and its repeat
  Sim().frame->SetFault(kWriteKey, fault);
  Hold(v, {150, 150});
  // The log is cleared after the first target, so Keys() holds only the second target's traffic
  // and what follows it.
  Model([](FrameModel& m) { m.ClearLog(); });
  Hold(v, {W() - 150, H() - 150});
  EXPECT_FALSE(v.isVisible());
  EXPECT_EQ(questions_, 0);
  const std::vector<uint32_t> keys = Keys();
  // The first three keys are the same sequence the program-end test expects from a leave. The
  // fourth is the read that the page-texts test drops to make reading fail.
  const std::vector<uint32_t> tail = {RequestKey(0xFD, 0xA4, 0x00), RequestKey(0xFD, 0x04, 0x01),
                                      RequestKey(0xFD, 0xA2, 0x12), RequestKey(0xFD, 0xA1, 0x03)};
  // std::search finds where this four-key run first starts; if it is missing, `at` is keys.end().
  auto at = std::search(keys.begin(), keys.end(), tail.begin(), tail.end());
  EXPECT_NE(at, keys.end()) << "leave requests, then the page's read";
  // Exactly two writes lie before the run: the unanswered write and its one repeat.
  EXPECT_EQ(std::count(keys.begin(), at, kWriteKey), 2);  // the write and its repeat before them
  ExpectFrameLeftCalibration();
}

// --- 9 points ----------------------------------------------------------------

// The pair each state corrects, by not reversed rotation 0..3 and reversed
// rotation 0..3.
constexpr int kPairOf[9][8] = {
    {0, 3, 2, 1, 1, 2, 3, 0}, {6, 5, 8, 7, 6, 7, 8, 5}, {1, 0, 3, 2, 0, 1, 2, 3},
    {7, 6, 5, 8, 5, 6, 7, 8}, {2, 1, 0, 3, 3, 0, 1, 2}, {8, 7, 6, 5, 8, 5, 6, 7},
    {3, 2, 1, 0, 2, 3, 0, 1}, {5, 8, 7, 6, 7, 8, 5, 6}, {4, 4, 4, 4, 4, 4, 4, 4},
};

// The view must visit the target states in this order; each step asserts targetState before
// holding that target.
TEST_F(CalibrationTest, NinePointVisitsTheTargetsInOrderAndCorrectsOnePairEach) {
  const int order[9] = {8, 1, 5, 7, 3, 0, 2, 4, 6};
  for (const Mounting& mt : kMountings) {
    SCOPED_TRACE(Name(mt));
    std::array<uint16_t, 18> ideal{};
    std::array<int, 18> start{};
    Model([&](FrameModel& m) {
      m.SetCalibrationMode(2);
      m.SetRotation(mt.rotation);
      m.SetReverse(mt.reverse);
      ideal = m.CalibratedRecord9(W(), H());
      std::array<uint16_t, 18> rec = ideal;
      // Even values are raised by 4 + i and odd values lowered by 3 + i. For example, value 0 gets
      // +4, value 1 gets -4 and value 17 gets -20, so no two values start equally far from the
      // ideal.
      for (int i = 0; i < 18; ++i) rec[size_t(i)] = uint16_t(rec[size_t(i)] + (i % 2 ? -(3 + i) : 4 + i));
      for (int i = 0; i < 18; ++i) start[size_t(i)] = rec[size_t(i)];
      m.SetCalData9(rec);
    });
    questions_ = 0;
    page_.RefreshCalibrationMode();
    page_.ClickControl(kCalCalibrate);
    CCal9ViewDlg& v = page_.ninePointView;
    ASSERT_TRUE(v.isVisible());
    // The 9-point view leaves the touch mode at 3, whereas the 2-point view switches it to 1.
    EXPECT_EQ(Model([](FrameModel& m) { return m.touchMode(); }), 3);  // unchanged by this view
    std::array<int, 18> previous = start;
    for (int s : order) {
      SCOPED_TRACE("state " + std::to_string(s));
      ASSERT_EQ(v.targetState, s);
      Model([](FrameModel& m) { m.ClearLog(); });
      const ui::Point t = v.Target(s);
      Hold(v, {t.x, t.y});
      const std::vector<std::array<int, 18>> writes = NineWrites();
      ASSERT_FALSE(writes.empty());
      // Column index from the mounting. For example, rotation 2 reversed is column 6, and state 0
      // there corrects pair 3, i.e. values 6 and 7.
      const int pair = kPairOf[s][(mt.reverse ? 4 : 0) + mt.rotation];
      for (const std::array<int, 18>& w : writes) {
        for (int i = 0; i < 18; ++i) {
          // i / 2 is the pair a value belongs to: values 2k and 2k + 1 form pair k. Every value
          // outside the corrected pair must equal the previous write's value.
          if (i / 2 != pair) EXPECT_EQ(w[size_t(i)], previous[size_t(i)]) << "value " << i;
        }
        // Each write is compared with the one before it, so a write that touches another pair is
        // caught even if a later write undoes it.
        previous = w;
      }
      // The pair reached its calibrated place: the target is reported where
      // it is touched.
      EXPECT_EQ(previous[size_t(2 * pair)], ideal[size_t(2 * pair)]);
      EXPECT_EQ(previous[size_t(2 * pair + 1)], ideal[size_t(2 * pair + 1)]);
    }
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(questions_, 1);
    // After all nine states, one question is answered yes, and the saved record must equal the
    // ideal of this mounting.
    Model([&](FrameModel& m) { EXPECT_EQ(m.savedCalData9(), ideal); });
    ExpectFrameLeftCalibration();
  }
}

// The pointer stays 1 px right of the centre target for 52 steps, whatever the frame reports, so
// the view never sees a hit.
TEST_F(CalibrationTest, NinePointTwelfthNearMissMovesOnWithoutAWrite) {
  Model([&](FrameModel& m) { m.SetCalibrationMode(2); });
  page_.RefreshCalibrationMode();
  page_.ClickControl(kCalCalibrate);
  CCal9ViewDlg& v = page_.ninePointView;
  const ui::Point centre = v.Target(8);
  Model([](FrameModel& m) { m.ClearLog(); });
  // One pixel off, whatever the corrections: the frame does not follow.
  HoldFixed(v, {centre.x + 1, centre.y}, 40 + 12);
  const std::vector<std::array<int, 18>> writes = NineWrites();
  // Eleven near misses each write once; on the twelfth the view moves on without writing.
  ASSERT_EQ(writes.size(), 11u);
  const std::array<uint16_t, 18> d = FrameModel::DefaultCalData9();
  for (size_t k = 0; k < writes.size(); ++k) {
    // Each write raises value 8 by one over the previous: k = 0 gives d[8] + 1, k = 10 gives d[8]
    // + 11.
    EXPECT_EQ(writes[k][8], d[8] + int(k) + 1);  // P4 x, one unit per step
    EXPECT_EQ(writes[k][9], d[9]);
  }
  // The next state after 8 in the visiting order is 1, and the press has been dropped.
  EXPECT_EQ(v.targetState, 1);
  EXPECT_EQ(v.pressed, 0);
  answer_ = kSaveNo;
  v.ClickControl(kCalViewExit);
  EXPECT_FALSE(v.isVisible());
}

// After the centre target, Cancel moves the view to state 0. The run then ends after states 0, 2,
// 4 and 6, the last four of the normal order.
TEST_F(CalibrationTest, NinePointCancelContinuesAtTheTopLeftCorner) {
  Model([&](FrameModel& m) { m.SetCalibrationMode(2); });
  page_.RefreshCalibrationMode();
  page_.ClickControl(kCalCalibrate);
  CCal9ViewDlg& v = page_.ninePointView;
  Hold(v, {v.Target(8).x, v.Target(8).y});
  answer_ = kSaveCancel;
  v.ClickControl(kCalViewExit);  // Esc and Exit alike
  EXPECT_TRUE(v.isVisible());
  EXPECT_EQ(v.targetState, 0);
  answer_ = kSaveYes;
  for (int s : {0, 2, 4, 6}) {
    ASSERT_EQ(v.targetState, s);
    Hold(v, {v.Target(s).x, v.Target(s).y});
  }
  EXPECT_FALSE(v.isVisible());
  // Two questions: the cancelled one and the final yes.
  EXPECT_EQ(questions_, 2);
}

// Touch events go to the view directly, with no mouse events sent by the test.
TEST_F(CalibrationTest, NinePointTakesTouchesAndDropsThem) {
  Model([&](FrameModel& m) { m.SetCalibrationMode(2); });
  page_.RefreshCalibrationMode();
  page_.ClickControl(kCalCalibrate);
  CCal9ViewDlg& v = page_.ninePointView;
  // The touch point is the centre target mapped into the view's coordinates, since QTest touch
  // points are local to the widget.
  const QPoint centre = v.mapFromGlobal(QPoint(v.Target(8).x, v.Target(8).y));
  // Kept static so one touch device serves every call in the process.
  static QTouchDevice* device = QTest::createTouchDevice();
  QTest::touchEvent(&v, device).press(0, centre, static_cast<QWidget*>(&v));
  // pressed stays 0 after the touch press: no mouse press was made from it.
  EXPECT_EQ(v.pressed, 0);  // no mouse press made of the touch
  for (int i = 0; i < 60; ++i) v.OnTimer(1);
  QTest::touchEvent(&v, device).release(0, centre, static_cast<QWidget*>(&v));
  EXPECT_EQ(v.pressed, 0);
  // Sixty timer steps with the touch held change nothing; the view is still on its first state, 8.
  EXPECT_EQ(v.targetState, 8);
  v.ClickControl(kCalViewExit);
  // No correction was made, so Exit asks no question.
  EXPECT_EQ(questions_, 0);
  EXPECT_FALSE(v.isVisible());
}

// --- page --------------------------------------------------------------------

// --- the program's end -------------------------------------------------------

// A view that goes with its window while it runs (the toolkit's quit ends
// every loop; its exit() ends the program without unwinding): what the
// program's end sends takes the frame out as the view's Exit does, and
// only once. After a view's own leave the end sends nothing.
TEST_F(CalibrationTest, TheProgramsEndLeavesACalibrationItsViewDidNotLeaveAndOnlyOnce) {
  // For each mode, a page and its parent are built in an inner scope and destroyed while the view
  // runs. This stands in for the window going away without the view leaving.
  for (int modeButton : {kCalTwoPoint, kCalNinePoint}) {
    SCOPED_TRACE(modeButton == kCalTwoPoint ? "two points" : "nine points");
    {
      QWidget parent;
      CCalibrationDlg page;
      page.Create(&parent);
      page.ClickControl(modeButton);
      page.ClickControl(kCalCalibrate);
      // Calibrate started one of the two views.
      ASSERT_TRUE(page.twoPointView.Running() || page.ninePointView.Running());
      // A leave is kept while a view runs.
      EXPECT_TRUE(CalibrationLeaveKept());
    }
    // Destroying the page did not take the frame out of calibration; only the kept leave below
    // does.
    EXPECT_TRUE(Model([](FrameModel& m) { return m.inCalibration(); }));
    Model([](FrameModel& m) { m.ClearLog(); });
    SendKeptCalibrationLeave();
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{RequestKey(0xFD, 0xA4, 0x00), RequestKey(0xFD, 0x04, 0x01),
                                             RequestKey(0xFD, 0xA2, 0x12)}));
    ExpectFrameLeftCalibration();
    // Sending the kept leave clears it, so the second send that follows must log nothing.
    EXPECT_FALSE(CalibrationLeaveKept());
    Model([](FrameModel& m) { m.ClearLog(); });
    SendKeptCalibrationLeave();
    EXPECT_TRUE(Keys().empty()) << "the leave was sent twice";
  }
  // Second half: each view is left through its own Exit; the program's end must then send nothing
  // more.
  for (CalibrationViewBase* v : {static_cast<CalibrationViewBase*>(&page_.twoPointView),
                                 static_cast<CalibrationViewBase*>(&page_.ninePointView)}) {
    // The mode button is chosen to match the view under test before Calibrate is clicked.
    page_.ClickControl(v == &page_.twoPointView ? kCalTwoPoint : kCalNinePoint);
    page_.ClickControl(kCalCalibrate);
    ASSERT_TRUE(v->Running());
    v->ClickControl(kCalViewExit);  // no correction: no question
    ASSERT_FALSE(v->Running());
    ExpectFrameLeftCalibration();
    Model([](FrameModel& m) { m.ClearLog(); });
    SendKeptCalibrationLeave();
    EXPECT_TRUE(Keys().empty()) << "the view's leave was sent again";
  }
}

class TempDir {
 public:
  // mkdtemp fills in the X's of tmpl in place, which is why tmpl is a writable array and path_
  // copies it afterwards.
  TempDir() {
    char tmpl[] = "/tmp/norvash_cal_XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The stream is a temporary, closed at the end of this statement, so the file is complete before
// the test browses or reads it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// Buffer of exactly kCalFileSize bytes, filled by EncodeCalDataFile.
std::vector<uint8_t> Encoded(const device::CalData2& r) {
  std::vector<uint8_t> b(device::kCalFileSize);
  device::EncodeCalDataFile(r, b.data());
  return b;
}
device::CalData2 Record(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  device::CalData2 r{};
  r.x1 = x1;
  r.y1 = y1;
  r.x2 = x2;
  r.y2 = y2;
  // Device id 240, 160; the page shows it as "240-160".
  device::SetDeviceId(r.deviceId, 240, 160);
  return r;
}

// Each situation runs on a new page and a freshly replugged frame with no faults. Every message is
// checked in both Chinese and English.
TEST_F(CalibrationTest, PageTextsOfEverySituationInBothBuilds) {
  TempDir dir;
  const std::string good = dir.File("good.cdat"), bad = dir.File("bad.cdat");
  WriteBytes(good, Encoded(Record(10, 20, 30, 40)));
  std::vector<uint8_t> flipped = Encoded(Record(11, 21, 31, 41));
  // One byte of a well-encoded record is flipped, so the file no longer decodes as good and is
  // reported as a format error.
  flipped[9] ^= 0x40;
  WriteBytes(bad, flipped);
  const std::string wide = dir.File("wide.cdat");
  // The checksum is good, but the values do not fit 16 bits: 0x12345, -1, 70000 and 0x10000.
  WriteBytes(wide, Encoded(Record(0x12345, -1, 70000, 0x10000)));
  // Drops every reply to `key`; the other knobs keep their defaults.
  auto drop = [](uint32_t key) {
    simframe::FaultKnobs f;
    f.dropReply = true;
    Sim().frame->SetFault(key, f);
  };
  struct Situation {
    const char* name;
    std::function<void(CCalibrationDlg&, ui::FakeDesktop&)> act;
    const char* chinese;
    const char* english;
  };
  const std::vector<Situation> situations = {
      {"reading failed",
       [&](CCalibrationDlg& p, ui::FakeDesktop&) {
         drop(RequestKey(0xFD, 0xA1, 0x03));
         p.ClickControl(kCalGetData);
       },
       "获取校准数据失败", "Get Device calibration data failed"},
      {"export without data",
       [](CCalibrationDlg& p, ui::FakeDesktop&) {
         // An empty record leaves the page with no data to export.
         p.deviceCalData = device::CalData2{};
         p.ClickControl(kCalExport);
       },
       "请先获取校准数据", "Please obtain equipment calibration data"},
      {"export failed",
       [&](CCalibrationDlg& p, ui::FakeDesktop& d) {
         // The folder does not exist, so writing the chosen file fails.
         d.files.answers.push_back(dir.File("missing/folder/x.cdat"));
         p.ClickControl(kCalExport);
       },
       "导出校准数据失败", "Export calibration data failed"},
      {"format error",
       [&](CCalibrationDlg& p, ui::FakeDesktop& d) {
         d.files.answers.push_back(bad);
         p.ClickControl(kCalBrowse);
       },
       "数据文件格式错误", "Calibration data file format error"},
      {"values beyond 16 bits",
       [&](CCalibrationDlg& p, ui::FakeDesktop& d) {
         d.files.answers.push_back(wide);
         p.ClickControl(kCalBrowse);
       },
       "数据文件格式错误", "Calibration data file format error"},
      {"open failed",
       [&](CCalibrationDlg& p, ui::FakeDesktop& d) {
         // This file was never written, so opening it fails.
         d.files.answers.push_back(dir.File("none.cdat"));
         p.ClickControl(kCalBrowse);
       },
       "打开校准数据文件失败", "Calibration data file open failed"},
      {"import without a file",
       [](CCalibrationDlg& p, ui::FakeDesktop&) { p.ClickControl(kCalImport); },
       "请选择校准数据文件", "Please select the calibration file"},
      {"import failed",
       [&](CCalibrationDlg& p, ui::FakeDesktop& d) {
         d.files.answers.push_back(good);
         p.ClickControl(kCalBrowse);
         // The fault is set after Browse, so only the import's request goes unanswered.
         drop(RequestKey(0xFD, 0xA1, 0x02));
         p.ClickControl(kCalImport);
       },
       "校准数据导入失败", "Calibration data import failed"},
      {"no answer",
       [](CCalibrationDlg& p, ui::FakeDesktop&) {
         Sim().frame->Unplug();
         // The unplug is scheduled: wait for it, or the next situation's
         // replug can run before it and find the frame gone.
         WaitUntil([] { return !Sim().frame->Plugged(); });
         // The refresh finds no frame and shows the connect message.
         p.RefreshCalibrationMode();
       },
       "请连接设备", "Please connect the device"},
      {"reset failed",
       [&](CCalibrationDlg& p, ui::FakeDesktop&) {
         drop(RequestKey(0xFD, 0xA1, 0x04));
         p.ClickControl(kCalReset);
       },
       "校准数据重置失败", "Calibration data reset failed"},
  };
  for (Language lang : {Language::Chinese, Language::English}) {
    SetLanguage(lang);
    for (const Situation& s : situations) {
      SCOPED_TRACE(std::string(s.name) + (lang == Language::English ? " (English)" : ""));
      Sim().frame->ClearFaults();
      // The previous situation may have unplugged the frame or left faults, so both are reset
      // first.
      Replug();
      QWidget parent;
      CCalibrationDlg page;
      page.Create(&parent);
      // Each page must start in 2-point mode, since export, import and browse do nothing in
      // 9-point mode.
      ASSERT_EQ(page.calibrationMode, 1);
      s.act(page, desktop_);
      EXPECT_EQ(page.GetDlgItemText(kCalErrorText), lang == Language::English ? s.english : s.chinese);
      Sim().frame->ClearFaults();
    }
  }
}

// Clicking the 9-point button sets the mode on both page and frame, locks that button and unlocks
// the other.
TEST_F(CalibrationTest, ModeButtonsLatchAndNinePointShowsItsOwnValues) {
  page_.ClickControl(kCalNinePoint);
  EXPECT_EQ(page_.calibrationMode, 2);
  EXPECT_EQ(Model([](FrameModel& m) { return m.calibrationMode(); }), 2);
  EXPECT_EQ(page_.ninePointButton.locked, 1);
  EXPECT_EQ(page_.ninePointButton.lockedState, 2);
  EXPECT_EQ(page_.twoPointButton.locked, 0);
  const std::array<uint16_t, 18> d = FrameModel::DefaultCalData9();
  // In 9-point mode the device text is built from values 0, 1, 4 and 5 of the 9-point record.
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), CCalibrationDlg::DataText(d[0], d[1], d[4], d[5]));
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceIdText), "240-160");
  // Export, import and browse do nothing here.
  page_.SetDlgItemText(kCalErrorText, "x");
  // A file answer is queued so that any file dialog would be served; the empty requests list then
  // shows none was asked for.
  desktop_.files.answers.push_back(std::string("/tmp/never.cdat"));
  for (int id : {kCalExport, kCalImport, kCalBrowse}) page_.ClickControl(id);
  EXPECT_TRUE(desktop_.files.requests.empty());
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "x");

  page_.ClickControl(kCalTwoPoint);
  EXPECT_EQ(page_.twoPointButton.locked, 1);
  EXPECT_EQ(page_.ninePointButton.locked, 0);
  // The factory record of the frame's 1920 x 1080 screen: 1150, 1150, 2770, 1930.
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), "47E-47E-AD2-78A");
}

// With the frame unplugged, Calibrate shows the connect message, clears the device data text and
// opens neither view.
TEST_F(CalibrationTest, CalibrateWithoutTheFrameOpensNoView) {
  Sim().frame->Unplug();
  page_.ClickControl(kCalCalibrate);
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "请连接设备");
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), "");
  EXPECT_FALSE(page_.twoPointView.isVisible());
  EXPECT_FALSE(page_.ninePointView.isVisible());
}

// Hex text for the record: 0x1F4 shows as "1F4".
TEST_F(CalibrationTest, ExportWritesTheRecordReadAndImportKeepsTheLastGoodFile) {
  TempDir dir;
  Model([](FrameModel& m) { m.SetCalData2(simframe::CalData2Wire::FromPoints(0x1F4, 0x2A0, 0x3E80, 0x2EE0)); });
  page_.ClickControl(kCalGetData);
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), "1F4-2A0-3E80-2EE0");
  // Longer than the 260 characters a fixed buffer would hold.
  const std::string folder = dir.File(std::string(120, 'd'));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string exported = folder + "/" + std::string(200, 'x') + ".cdat";
  ASSERT_GT(exported.size(), 260u);
  desktop_.files.answers.push_back(exported);
  page_.ClickControl(kCalExport);
  ASSERT_EQ(desktop_.files.requests.size(), 1u);
  // The dialog is a save dialog with a default name built from the device id, the .cdat pattern
  // and the export title.
  const ui::FileDialogRequest& req = desktop_.files.requests[0];
  EXPECT_TRUE(req.save);
  EXPECT_EQ(req.fileName, "Norvash_240-160.cdat");
  EXPECT_EQ(req.pattern, "*.cdat");
  EXPECT_EQ(req.title, "导出校准数据");
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "");
  // The exported bytes must equal the encoding of the record the page read.
  EXPECT_EQ(ReadBytes(exported), Encoded(page_.deviceCalData));

  // A good file, then one with a flipped byte: its values show with the
  // error, and import takes the good one.
  const std::string good = dir.File("good.cdat"), bad = dir.File("bad.cdat");
  const device::CalData2 goodRecord = Record(100, 200, 3000, 4000);
  WriteBytes(good, Encoded(goodRecord));
  std::vector<uint8_t> flipped = Encoded(Record(111, 222, 3333, 4444));
  flipped[8] ^= 0x01;  // first scrambled byte of x1
  WriteBytes(bad, flipped);
  desktop_.files.answers.push_back(good);
  page_.ClickControl(kCalBrowse);
  // 100, 200, 3000 and 4000 show in hex as 64, C8, BB8 and FA0.
  EXPECT_EQ(page_.GetDlgItemText(kCalFileDataText), "64-C8-BB8-FA0");
  desktop_.files.answers.push_back(bad);
  page_.ClickControl(kCalBrowse);
  EXPECT_EQ(page_.GetDlgItemText(kCalFilePathText), bad);
  // The bad file's values still show, with x1 altered by the flipped bit: 111 ^ 0x01 = 110.
  EXPECT_EQ(page_.GetDlgItemText(kCalFileDataText), CCalibrationDlg::DataText(111 ^ 0x01, 222, 3333, 4444));
  EXPECT_EQ(page_.GetDlgItemText(kCalFileIdText), "240-160");
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "数据文件格式错误");
  // Import writes the good file chosen before the bad one, not the bad one.
  page_.ClickControl(kCalImport);
  Model([](FrameModel& m) {
    EXPECT_EQ(m.savedCalData2().corners, simframe::CalData2Wire::FromPoints(100, 200, 3000, 4000).corners);
  });
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), "64-C8-BB8-FA0");

  // A version-2 file: zeros and the format error.
  std::vector<uint8_t> v2 = Encoded(goodRecord);
  v2[0] = 2;
  const std::string newer = dir.File("v2.cdat");
  WriteBytes(newer, v2);
  desktop_.files.answers.push_back(newer);
  page_.ClickControl(kCalBrowse);
  // A version-2 file shows zeros and no device id.
  EXPECT_EQ(page_.GetDlgItemText(kCalFileDataText), "0-0-0-0");
  EXPECT_EQ(page_.GetDlgItemText(kCalFileIdText), "");
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "数据文件格式错误");
}

// A file with a good checksum whose values lie beyond the 16 bits the frame
// holds is a bad file: its values show with the format error, nothing
// reaches the frame, and import takes the last good file.
TEST_F(CalibrationTest, FileWithValuesTheFrameCannotHoldIsNeitherWrittenNorKept) {
  // One file with values beyond 16 bits and one good file, encoded as in the page-texts test.
  TempDir dir;
  const std::string wide = dir.File("wide.cdat"), good = dir.File("good.cdat");
  WriteBytes(wide, Encoded(Record(0x12345, -1, 70000, 0x10000)));
  WriteBytes(good, Encoded(Record(100, 200, 3000, 4000)));
  const simframe::CalData2Wire before = Model([](FrameModel& m) { return m.calData2(); });
  const simframe::CalData2Wire savedBefore = Model([](FrameModel& m) { return m.savedCalData2(); });
  constexpr uint32_t kCommitKey = RequestKey(0xFD, 0xA1, 0x02);
  // Counts logged writes and commits; the commit key is the one the page-texts test drops to make
  // import fail.
  auto writesAndCommits = [this] {
    int n = 0;
    for (uint32_t k : Keys()) n += (k == kWriteKey || k == kCommitKey) ? 1 : 0;
    return n;
  };

  desktop_.files.answers.push_back(wide);
  page_.ClickControl(kCalBrowse);
  EXPECT_EQ(page_.GetDlgItemText(kCalFilePathText), wide);
  // Values show in hex as read from the file: -1 as FFFFFFFF and 70000 as 11170.
  EXPECT_EQ(page_.GetDlgItemText(kCalFileDataText), "12345-FFFFFFFF-11170-10000");
  EXPECT_EQ(page_.GetDlgItemText(kCalFileIdText), "240-160");
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "数据文件格式错误");
  Model([](FrameModel& m) { m.ClearLog(); });
  page_.ClickControl(kCalImport);
  // With only the bad file browsed, import behaves as if no file were chosen and sends neither a
  // write nor a commit.
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "请选择校准数据文件");
  EXPECT_EQ(writesAndCommits(), 0);
  Model([&](FrameModel& m) {
    EXPECT_EQ(m.calData2().corners, before.corners);
    EXPECT_EQ(m.savedCalData2().corners, savedBefore.corners);
  });

  // After a good file, the bad one leaves the good one to import.
  desktop_.files.answers.push_back(good);
  page_.ClickControl(kCalBrowse);
  desktop_.files.answers.push_back(wide);
  page_.ClickControl(kCalBrowse);
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "数据文件格式错误");
  Model([](FrameModel& m) { m.ClearLog(); });
  page_.ClickControl(kCalImport);
  const std::vector<simframe::CalData2Wire> writes = TwoWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].corners, simframe::CalData2Wire::FromPoints(100, 200, 3000, 4000).corners);
  // The good import sends exactly two of these requests: one write and one commit.
  EXPECT_EQ(writesAndCommits(), 2);
  Model([](FrameModel& m) {
    EXPECT_EQ(m.savedCalData2().corners, simframe::CalData2Wire::FromPoints(100, 200, 3000, 4000).corners);
  });
  EXPECT_EQ(page_.GetDlgItemText(kCalDeviceDataText), "64-C8-BB8-FA0");
  EXPECT_EQ(page_.GetDlgItemText(kCalErrorText), "");
}

}  // namespace
}  // namespace tool
