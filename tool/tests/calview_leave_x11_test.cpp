// A running calibration view and the ways out of it that do not pass its
// Exit: a second Calibrate from the main window, the main window's close
// button, the window manager's close, TERM, INT or HUP to the tool (a
// log-out, Ctrl+C, a script's clean-up), and the X server going away under
// the tool (a log-out can take it down before any signal comes), also while
// the view's save question is open. The built tools (Pellary_QX with its
// two- and nine-point views, NorvashTest with its nine-point view) run on a
// full-HD X server under openbox, driven by the mouse and keys through the X
// server; the simulated frame tells its report mode and calibration state
// afterwards, and its record the requests it was sent.
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "testing/sim/frame_model.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_relay.h"
#include "testing/support/x_server.h"
#include "tool/tests/x11_main.h"

// Last: Xlib's macros clash with the names above.
#include <X11/keysym.h>

#include "tool/tests/x11_hand.h"

namespace {

using simframe::FrameModel;
using simframe::RequestKey;

int Deadline() { return testsupport::Scaled(60000); }

// Polls with the event loop running between polls.
bool WaitUntil(const std::function<bool()>& done, int ms = Deadline()) {
  return testsupport::PollUntil(done, ms, [] { QTest::qWait(40); });
}

constexpr QRgb kDot = 0xFF1986C7;   // (25, 134, 199): the views' targets
constexpr QRgb kPage = 0xFFF1F8FC;  // (241, 248, 252): the views' background

constexpr uint32_t kSetReportMode = RequestKey(0xFD, 0xA4, 0x00);
constexpr uint32_t kGetReportMode = RequestKey(0xFD, 0xA4, 0x04);
constexpr uint32_t kEnter = RequestKey(0xFD, 0x04, 0x00);
constexpr uint32_t kLeave = RequestKey(0xFD, 0x04, 0x01);
constexpr uint32_t kStateFlag = RequestKey(0xFD, 0xA2, 0x12);
constexpr uint32_t kWriteRecord = RequestKey(0xFD, 0xA1, 0x01);
constexpr uint32_t kCommitRecord = RequestKey(0xFD, 0xA1, 0x02);

void Keep(const QImage& shot, const std::string& name) {
  const QString dir = qEnvironmentVariable("TOOL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  shot.save(QDir(dir).filePath(QString::fromStdString(name) + ".png"));
}

// The main window's places (client pixels): the Advanced tab, the
// calibration page's button on it, the page's Calibrate button, the close
// button.
constexpr QPoint kAdvancedTab(423, 105);
constexpr QPoint kCalibrationPage(94, 235);
constexpr QPoint kCalibrate(486, 643);
constexpr QPoint kCloseButton(1006 - 21, 13);

struct Tool {
  const char* name;
  const char* program;
  QPoint modeButton;  // 2 Points or 9 Points on the calibration page
  QPoint target;      // a target the view draws (screen pixels)
  int touchMode;      // the frame's report mode before Calibrate
  bool mouseMode;     // the view puts the frame in mouse mode
  QPoint reset;       // the view's Reset button (screen pixels)
};

const Tool kPellary{"Pellary_QX", TOOL_PROGRAM, QPoint(344, 182), QPoint(150, 150), 3, true, QPoint(1080, 540)};
// Pellary_QX's nine-point view leaves the report mode alone.
const Tool kPellaryNine{"Pellary_QX", TOOL_PROGRAM, QPoint(512, 182), QPoint(960, 540), 3, false, QPoint(1079, 720)};
const Tool kNorvashTest{"NorvashTest", EARLIER_PROGRAM, QPoint(512, 182), QPoint(960, 540), 2, true, QPoint(1079, 720)};

// Running: the end comes while the view runs. SaveQuestion: a correction
// is written, Escape opens the view's save question, and the end comes
// while it is open.
enum class Route { SecondCalibrate, CloseButton, WindowManagerClose, Running, SaveQuestion };

struct LeaveCase {
  const char* name;
  const Tool* tool;
  Route route;
  // The end of Running and SaveQuestion: the signal; or, where the display
  // goes, the tool's X server (one of the test's own) is ended, and the
  // signal, if any, comes while the tool leaves, as a log-out sends it.
  int signal = 0;
  bool displayGoes = false;
  // The tool reaches its X server through a relay, and the display goes as
  // it goes for a program that writes first: with the pointer resting on the
  // view's Reset button, whose hover poll asks the server for the pointer
  // every 50 ms, the tool's writes fail before it can read any end.
  bool writesFail = false;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

const LeaveCase kCases[] = {
    {"Pellary_QX_SecondCalibrate", &kPellary, Route::SecondCalibrate},
    {"Pellary_QX_CloseButton", &kPellary, Route::CloseButton},
    {"Pellary_QX_WindowManagerClose", &kPellary, Route::WindowManagerClose},
    {"NorvashTest_SecondCalibrate", &kNorvashTest, Route::SecondCalibrate},
    {"NorvashTest_CloseButton", &kNorvashTest, Route::CloseButton},
    {"NorvashTest_WindowManagerClose", &kNorvashTest, Route::WindowManagerClose},
    {"Pellary_QX_Term", &kPellary, Route::Running, SIGTERM},
    {"Pellary_QX_Int", &kPellary, Route::Running, SIGINT},
    {"Pellary_QX_Hup", &kPellary, Route::Running, SIGHUP},
    {"Pellary_QX_NinePoints_Term", &kPellaryNine, Route::Running, SIGTERM},
    {"NorvashTest_Term", &kNorvashTest, Route::Running, SIGTERM},
    {"NorvashTest_Int", &kNorvashTest, Route::Running, SIGINT},
    {"NorvashTest_Hup", &kNorvashTest, Route::Running, SIGHUP},
    {"Pellary_QX_SaveQuestion_Term", &kPellary, Route::SaveQuestion, SIGTERM},
    {"NorvashTest_SaveQuestion_Hup", &kNorvashTest, Route::SaveQuestion, SIGHUP},
    {"Pellary_QX_DisplayGone", &kPellary, Route::Running, 0, true},
    {"NorvashTest_DisplayGone", &kNorvashTest, Route::Running, 0, true},
    {"Pellary_QX_DisplayGone_TermWhileLeaving", &kPellary, Route::Running, SIGTERM, true},
    {"NorvashTest_SaveQuestion_DisplayGone", &kNorvashTest, Route::SaveQuestion, 0, true},
    {"Pellary_QX_DisplayGone_OnAHoveredButton", &kPellary, Route::Running, 0, true, true},
    {"NorvashTest_DisplayGone_OnAHoveredButton", &kNorvashTest, Route::Running, 0, true, true},
};

class CalibrationViewLeave : public ::testing::TestWithParam<LeaveCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080)) << "the view positions are full HD's";
    // The test's display stays: the tool's own goes away under it.
    if (GetParam().displayGoes) {
      ASSERT_TRUE(own_.start("1920x1080x24")) << "no X server of the test's own";
    }
    if (GetParam().writesFail) {
      relay_ = std::make_unique<testsupport::XRelay>(own_.name());
      ASSERT_TRUE(relay_->start()) << "no relay in front of the test's X server";
    }
    hand_ = std::make_unique<tooltest::XHand>([](int ms) { QTest::qWait(ms); }, DisplayName());
    x_ = std::make_unique<testsupport::XServer>(own_.name());
    ASSERT_TRUE(hand_->ok()) << "no XTest on the display";
    ASSERT_TRUE(x_->connected());
    ASSERT_TRUE(sim_.ok());
    ASSERT_TRUE(procs_.isValid());
    ASSERT_TRUE(manager_.start(own_.name())) << "openbox did not take the screen";
  }
  void TearDown() override {
    if (tool_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(tool_.processId()), SIGKILL);
      tool_.waitForFinished(Deadline());
    }
  }
  template <class F>
  auto Model(F&& fn) {
    return sim_.frame->WithModel(std::forward<F>(fn));
  }

  // The test's display of the tool: the test's own X server, or null for $DISPLAY.
  const char* DisplayName() const { return own_.name().empty() ? nullptr : own_.name().c_str(); }
  // The display the tool is given: the relay's, when there is one.
  std::string ToolDisplay() const { return relay_ ? relay_->name() : own_.name(); }

  // The tool's screen.
  QImage Screen() {
    if (own_.name().empty()) return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const std::vector<uint32_t> pixels = x_->pixels({0, 0, 1920, 1080});
    if (pixels.size() != size_t(1920) * 1080) return QImage();
    QImage shot(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y)
      std::copy_n(pixels.data() + size_t(y) * 1920, 1920, reinterpret_cast<QRgb*>(shot.scanLine(y)));
    return shot;
  }

  // Ends the tool's X server under it; `signal`, if any, comes once the tool
  // has sent its first leave request, while it waits for the frame's answer.
  void EndTheDisplay(int signal) {
    if (relay_) {
      // Resting on the button, the tool asks for the pointer again and
      // again; its first ask after this fails.
      const QPoint reset = GetParam().tool->reset;
      const QRect face(reset - QPoint(40, 12), QSize(80, 24));
      const QImage plain = Screen().copy(face);
      hand_->MoveTo(reset);
      QImage hovered;
      ASSERT_TRUE(WaitUntil([&] { return (hovered = Screen()).copy(face) != plain; }))
          << "the Reset button did not show the pointer on it";
      Keep(hovered, std::string("calview_leave_") + GetParam().name + "_hovered");
      relay_->refuseWrites();
      // A program killed by the failed write ends here; one that ignores
      // it is ended by the toolkit.
      ASSERT_TRUE(WaitUntil([&] { return tool_.state() == QProcess::NotRunning; }))
          << "the tool did not end when its writes failed";
      relay_->end();
    }
    if (signal) {
      // Handled but unanswered: each leave request takes the tool its time-out twice.
      Model([](FrameModel& m) {
        simframe::FaultKnobs silent;
        silent.dropReply = true;
        for (uint32_t key : {kSetReportMode, kLeave, kStateFlag}) m.SetFault(key, silent);
      });
    }
    // Xlib ends a process whose display went away: the test's connections go first.
    hand_.reset();
    x_.reset();
    own_.end();
    if (!signal) return;
    ASSERT_TRUE(WaitUntil([&] { return Model([](FrameModel& m) { return m.CountRequests(kSetReportMode); }) > 0; }))
        << "the tool sent no leave request after its display went away";
    ::kill(static_cast<pid_t>(tool_.processId()), signal);
  }


  // Alt+Tab as a person does it on a slow machine: Alt held while Tab goes
  // down and up, and let go only once the window manager's switcher shows.
  // By then the window manager has taken the keyboard, so the release of
  // Alt reaches it and ends the switch; a quick chord could let Alt go to
  // the view before that, and leave the switch open.
  void AltTab() {
    const std::vector<Window> before = hand_->ShownPopups();
    hand_->Key(XK_Alt_L, true);
    hand_->Key(XK_Tab, true);
    QTest::qWait(40);
    hand_->Key(XK_Tab, false);
    const bool shown = WaitUntil([&] {
      for (Window w : hand_->ShownPopups())
        if (std::find(before.begin(), before.end(), w) == before.end()) return true;
      return false;
    });
    hand_->Key(XK_Alt_L, false);
    ASSERT_TRUE(shown) << "Alt+Tab showed no switcher";
  }

  // The tool's visible top-level window of the given size, or 0.
  unsigned long WindowOfSize(QSize size) {
    for (unsigned long w : x_->windowsOfProcess(long(tool_.processId()))) {
      const testsupport::XRect r = x_->geometry(w);
      if (x_->viewable(w) && QSize(r.width, r.height) == size) return w;
    }
    return 0;
  }

  // The frame's report mode, calibration state and state flag, as text.
  std::string FrameState() {
    return Model([](FrameModel& m) {
      return "report mode " + std::to_string(m.touchMode()) + (m.inCalibration() ? ", in" : ", out of") +
             " calibration, state flag " + std::to_string(m.calibrationStateFlag());
    });
  }

  // Whether the record since the view came up holds the three leave
  // requests, the report mode being `mode`.
  bool LeaveRequestsLogged(int mode) {
    return Model([&](FrameModel& m) {
      bool modeSent = false, left = false, flagSent = false;
      for (const simframe::LoggedRequest& r : m.log()) {
        const uint32_t key = RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]);
        if (key == kSetReportMode && r.bytes[5] == mode) modeSent = true;
        if (key == kLeave) left = true;
        if (key == kStateFlag && r.bytes[5] == 1) flagSent = true;
      }
      return modeSent && left && flagSent;
    });
  }

  // Declared first: it ends after every connection to it.
  testsupport::OwnXServer own_;
  std::unique_ptr<testsupport::XRelay> relay_;
  std::unique_ptr<tooltest::XHand> hand_;
  std::unique_ptr<testsupport::XServer> x_;
  simframe::ScopedSimFrame sim_{simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set};
  testsupport::Openbox manager_;
  QTemporaryDir procs_;
  QProcess tool_;
};

TEST_P(CalibrationViewLeave, TheFrameIsLeftInTheModeAndStateItHadBeforeCalibrate) {
  const LeaveCase& c = GetParam();
  const Tool& t = *c.tool;
  Model([&](FrameModel& m) { m.SetTouchMode(t.touchMode); });
  const std::string before = FrameState();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  if (!own_.name().empty()) env.insert("DISPLAY", QString::fromStdString(ToolDisplay()));
  // An empty process list of the tool's own: a calibration program that
  // another suite on the machine runs would have its link refuse the frame.
  env.insert("NORVASH_PROC_ROOT", procs_.path());
  tool_.setProcessEnvironment(env);
  tool_.setProcessChannelMode(QProcess::ForwardedChannels);
  tool_.start(QString::fromUtf8(t.program), QStringList());
  ASSERT_TRUE(tool_.waitForStarted(Deadline()));

  unsigned long main = 0;
  ASSERT_TRUE(WaitUntil([&] { return (main = WindowOfSize(QSize(1006, 713))) != 0; }))
      << "the tool's window did not come";
  const testsupport::XRect placed = x_->geometry(main);
  const QPoint origin(placed.x, placed.y);
  // Drawn once its tab row shows.
  ASSERT_TRUE(WaitUntil([&] { return Screen().pixel(origin + kAdvancedTab) != 0xFF000000; }));

  unsigned long view = 0;
  QImage shot;
  const auto covering = [&] {
    view = WindowOfSize(QSize(1920, 1080));
    shot = Screen();
    return view != 0 && shot.pixel(t.target) == kDot && shot.pixel(QPoint(1000, 200)) == kPage;
  };
  // Advanced, Calibration, the mode, Calibrate: the tool takes them in order.
  // On a crowded machine the first clicks on a window just shown were seen
  // lost (the tool stayed on its home page): while no view has come, the
  // same clicks again, which change nothing a second time.
  bool covered = false;
  for (int round = 0; round < 3 && !covered; ++round) {
    if (WindowOfSize(QSize(1920, 1080)) == 0) {
      hand_->Click(origin + kAdvancedTab);
      hand_->Click(origin + kCalibrationPage);
      hand_->Click(origin + t.modeButton);
      hand_->Click(origin + kCalibrate);
    }
    covered = WaitUntil(covering, round < 2 ? testsupport::Scaled(15000) : Deadline());
  }
  Keep(shot, std::string("calview_leave_") + c.name + (covered ? "_up" : "_not_covered"));
  ASSERT_TRUE(covered) << "the calibration view did not cover the screen";
  // The view shows once its start requests are sent: the frame is in the
  // view's mouse mode and in calibration.
  ASSERT_TRUE(WaitUntil([&] {
    return Model([&](FrameModel& m) { return m.touchMode() == (t.mouseMode ? 1 : t.touchMode) && m.inCalibration(); });
  })) << FrameState();
  Model([](FrameModel& m) { m.ClearLog(); });

  switch (c.route) {
    case Route::SecondCalibrate: {
      // Alt+Tab to the main window, then Calibrate again.
      ASSERT_NO_FATAL_FAILURE(AltTab());
      ASSERT_TRUE(WaitUntil([&] { return x_->activeWindow() == main && x_->stackedAbove(main, view); }))
          << "Alt+Tab did not bring the main window over the view";
      hand_->Click(origin + kCalibrate);
      // The running view comes back in front, with the keyboard.
      ASSERT_TRUE(WaitUntil([&] {
        shot = Screen();
        return x_->activeWindow() == view && x_->stackedAbove(view, main) && shot.pixel(t.target) == kDot;
      })) << "the second Calibrate did not bring the view back";
      Keep(shot, std::string("calview_leave_") + c.name + "_back");
      hand_->Keys({XK_Escape});
      ASSERT_TRUE(WaitUntil([&] { return !x_->viewable(view); })) << "Escape did not leave the view";
      EXPECT_TRUE(x_->viewable(main));
      EXPECT_EQ(Model([](FrameModel& m) { return m.CountRequests(kEnter) + m.CountRequests(kGetReportMode); }), 0)
          << "the second Calibrate started the view again";
      break;
    }
    case Route::CloseButton:
      ASSERT_NO_FATAL_FAILURE(AltTab());
      ASSERT_TRUE(WaitUntil([&] { return x_->activeWindow() == main && x_->stackedAbove(main, view); }))
          << "Alt+Tab did not bring the main window over the view";
      hand_->Click(origin + kCloseButton);
      break;
    case Route::WindowManagerClose:
      // A task bar's close reaches the main window behind the view.
      hand_->AskToClose(main);
      break;
    case Route::Running:
      if (c.displayGoes) ASSERT_NO_FATAL_FAILURE(EndTheDisplay(c.signal));
      else ::kill(static_cast<pid_t>(tool_.processId()), c.signal);
      break;
    case Route::SaveQuestion: {
      // A still hold a few pixels off the target: the view writes a
      // correction to the frame's record.
      hand_->MoveTo(t.target + QPoint(5, 4));
      hand_->Button(true);
      const bool written = WaitUntil([&] { return Model([](FrameModel& m) { return m.CountRequests(kWriteRecord); }) > 0; });
      hand_->Button(false);
      ASSERT_TRUE(written) << "the view wrote no correction for a still hold";
      hand_->Keys({XK_Escape});
      unsigned long question = 0;
      ASSERT_TRUE(WaitUntil([&] {
        question = WindowOfSize(QSize(373, 175));
        return question != 0 && x_->stackedAbove(question, view);
      })) << "Escape after a correction did not ask whether to save";
      Keep(Screen(), std::string("calview_leave_") + c.name + "_question");
      if (c.displayGoes) ASSERT_NO_FATAL_FAILURE(EndTheDisplay(c.signal));
      else ::kill(static_cast<pid_t>(tool_.processId()), c.signal);
      break;
    }
  }
  if (c.route != Route::SecondCalibrate) {
    ASSERT_TRUE(WaitUntil([&] { return tool_.state() == QProcess::NotRunning; })) << "the tool did not end";
    // Without its display the toolkit ends the tool by exit(1): an end, not
    // a crash in it.
    EXPECT_EQ(tool_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool_.exitCode(), c.displayGoes ? 1 : 0);
  }

  // The frame is as it was before Calibrate, by the view's own leave.
  EXPECT_TRUE(WaitUntil([&] { return FrameState() == before; }, testsupport::Scaled(10000)))
      << "before Calibrate: " << before << "; after: " << FrameState();
  EXPECT_TRUE(LeaveRequestsLogged(t.touchMode)) << "the leave requests were not sent";
  // An end leaves without the save question's answer: nothing is saved.
  EXPECT_EQ(Model([](FrameModel& m) { return m.CountRequests(kCommitRecord); }), 0) << "the record was saved";
  std::printf("%s: frame %s\n", c.name, FrameState().c_str());
}

INSTANTIATE_TEST_SUITE_P(Routes, CalibrationViewLeave, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return tooltest::RunOnX(argc, argv); }
