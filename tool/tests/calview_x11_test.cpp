// The calibration views of the built tool on a full-HD X server (Xvfb under
// openbox), with a busy loop on the tool's core as on a technician's busy
// laptop: a still hold on a target, made with the X pointer as a hand makes
// it, must reach the frame as a correction once its 800 ms are up. The
// frame's own record tells when the correction arrived.
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"
#include "tool/tests/x11_main.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using testsupport::PollUntil;
using testsupport::Scaled;

// A window's first exposure, a program's start, on a crowded machine.
constexpr int kStartMs = 60000;
// The still hold: 40 steps of 20 ms.
constexpr int kHoldMs = 800;
// What a loaded machine may add to the hold before the correction is sent.
constexpr int kMarginMs = 1200;

constexpr QRgb kDot = 0xFF1986C7;   // (25, 134, 199)
constexpr QRgb kPage = 0xFFF1F8FC;  // (241, 248, 252)

void Sleep(int ms) { usleep(useconds_t(ms) * 1000); }

QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void Keep(const QImage& shot, const std::string& name) {
  const QString dir = qEnvironmentVariable("TOOL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  shot.save(QDir(dir).filePath(QString::fromStdString(name) + ".png"));
}

// The highest core this test may run on: the tool and the busy loop share it.
int SharedCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int c = CPU_SETSIZE - 1; c >= 0; --c)
    if (CPU_ISSET(c, &set)) return c;
  return 0;
}

// A shell that only spins, pinned to one core, until this goes.
class BusyLoop {
 public:
  explicit BusyLoop(int core) {
    process_.start(QStringLiteral("taskset"),
                   {"-c", QString::number(core), "sh", "-c", "while :; do :; done"});
  }
  ~BusyLoop() {
    process_.kill();
    process_.waitForFinished();
  }
  bool ok() { return process_.waitForStarted(Scaled(kStartMs)); }

 private:
  QProcess process_;
};

// The pointer and its left button, through XTest on a connection of our own.
class Pointer {
 public:
  Pointer() : display_(XOpenDisplay(nullptr)) {}
  ~Pointer() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void MoveTo(QPoint p) {
    XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
    XSync(display_, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // A click as a hand makes it: the button stays down for a moment; a press
  // and release of the same instant did not click the tool's buttons.
  void Click(QPoint p) {
    MoveTo(p);
    Button(true);
    Sleep(60);
    Button(false);
  }

 private:
  Display* display_;
};

// The tool's own window: the visible one of its process.
std::optional<QRect> ToolWindow(qint64 pid) {
  QProcess search;
  search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", QString::number(pid)});
  if (!search.waitForFinished(Scaled(kStartMs)) || search.exitCode() != 0) return std::nullopt;
  const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const QString& id : ids) {
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id});
    if (!geometry.waitForFinished(Scaled(kStartMs))) continue;
    QRect r;
    for (const QString& line : QString::fromUtf8(geometry.readAllStandardOutput()).split('\n')) {
      if (line.startsWith("X=")) r.moveLeft(line.mid(2).toInt());
      if (line.startsWith("Y=")) r.moveTop(line.mid(2).toInt());
      if (line.startsWith("WIDTH=")) r.setWidth(line.mid(6).toInt());
      if (line.startsWith("HEIGHT=")) r.setHeight(line.mid(7).toInt());
    }
    if (r.width() > 900 && r.height() > 600) return r;  // the main window, not a tool tip
  }
  return std::nullopt;
}

struct HoldCase {
  const char* name;
  QPoint modeButton;  // 2 Points or 9 Points, in the main window
  QPoint target;      // where the view draws the first target
  QPoint hold;        // a few pixels off it: the frame is to be corrected
  uint8_t selector;   // FD A1 01 <selector>: the record written
  QRect ringProbe;    // where an animated ring around the target comes and goes
};

// Main window places (client pixels): the Advanced tab, the calibration
// page's button on it, and the page's Calibrate button.
constexpr QPoint kAdvancedTab(423, 105);
constexpr QPoint kCalibrationPage(94, 235);
constexpr QPoint kCalibrate(486, 643);

const HoldCase kCases[] = {
    // The outermost of the five rings (radius 80) and the blinking circle
    // (radius 15), right of the target on its guide line.
    {"TwoPoints", QPoint(344, 182), QPoint(150, 150), QPoint(155, 153), 0x01, QRect(225, 150, 10, 1)},
    {"NinePoints", QPoint(512, 182), QPoint(960, 540), QPoint(964, 543), 0x02, QRect(970, 540, 10, 1)},
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class CalibrationViewHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(CalibrationViewHold, AStillHoldIsCorrectedOnceItsStepsAreTaken) {
  const HoldCase& c = GetParam();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  ASSERT_EQ(screen, QSize(1920, 1080)) << "the stall shows on a full-HD screen";
  Pointer pointer;
  ASSERT_TRUE(pointer.ok()) << "no XTest on the display";
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";

  simframe::ScopedSimFrame sim(simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set);
  ASSERT_TRUE(sim.ok());
  const int core = SharedCore();
  BusyLoop busy(core);
  ASSERT_TRUE(busy.ok());

  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.start(QStringLiteral("taskset"), {"-c", QString::number(core), QStringLiteral(TOOL_PROGRAM)});
  ASSERT_TRUE(tool.waitForStarted(Scaled(kStartMs)));
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();
      p.waitForFinished();
    }
  } stop{tool};

  std::optional<QRect> main;
  ASSERT_TRUE(PollUntil([&] { return (main = ToolWindow(tool.processId())).has_value(); }, Scaled(kStartMs),
                        [] { Sleep(100); }))
      << "the tool's window did not come";
  // Drawn once its tab row shows.
  const QPoint tabAt = main->topLeft() + kAdvancedTab;
  ASSERT_TRUE(PollUntil([&] { return Screen().pixel(tabAt) != 0xFF000000; }, Scaled(kStartMs), [] { Sleep(100); }));

  // Advanced, Calibration, the mode, Calibrate: the tool takes them in order.
  pointer.Click(tabAt);
  pointer.Click(main->topLeft() + kCalibrationPage);
  pointer.Click(main->topLeft() + c.modeButton);
  pointer.Click(main->topLeft() + kCalibrate);

  // The view is up when its targets and their background show.
  QImage shot;
  const bool up = PollUntil(
      [&] {
        shot = Screen();
        return shot.pixel(c.target) == kDot && shot.pixel(c.target + QPoint(100, 100)) == kPage &&
               shot.pixel(QPoint(1000, 200)) == kPage;
      },
      Scaled(kStartMs), [] { Sleep(50); });
  Keep(shot, std::string("calview_") + c.name);
  ASSERT_TRUE(up) << "the calibration view did not cover the screen";

  // Its timer redraws the target: the ring shows and goes again.
  auto ringShown = [&](const QImage& image) {
    for (int x = c.ringProbe.left(); x <= c.ringProbe.right(); ++x)
      if (image.pixel(x, c.ringProbe.top()) == kDot) return true;
    return false;
  };
  bool seenOn = false, seenOff = false;
  EXPECT_TRUE(PollUntil(
      [&] {
        (ringShown(Screen()) ? seenOn : seenOff) = true;
        return seenOn && seenOff;
      },
      Scaled(kStartMs), [] { Sleep(20); }))
      << "ring seen " << seenOn << ", gone " << seenOff;

  const uint32_t write = simframe::RequestKey(0xFD, 0xA1, 0x01);
  auto firstWriteAfter = [&](int64_t since) -> std::optional<int64_t> {
    return sim.frame->WithModel([&](const simframe::FrameModel& m) -> std::optional<int64_t> {
      for (const simframe::LoggedRequest& r : m.log()) {
        if (r.timeMs >= since && r.length >= 4 && simframe::RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]) == write &&
            r.bytes[3] == c.selector)
          return r.timeMs;
      }
      return std::nullopt;
    });
  };

  pointer.MoveTo(c.hold);
  const int64_t pressed = platform::DefaultClock().NowMs();
  pointer.Button(true);
  std::optional<int64_t> corrected;
  // Waits long past the bound, so a failure says how late it came.
  PollUntil([&] { return (corrected = firstWriteAfter(pressed)).has_value(); }, Scaled(30000), [] { Sleep(20); });
  pointer.Button(false);
  ASSERT_TRUE(corrected.has_value()) << "no correction within 30 s of a still hold";
  const int64_t after = *corrected - pressed;
  std::printf("%s: correction %lld ms after the press\n", c.name, static_cast<long long>(after));
  EXPECT_LE(after, kHoldMs + Scaled(kMarginMs)) << "the hold was taken late";
}

INSTANTIATE_TEST_SUITE_P(Views, CalibrationViewHold, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return tooltest::RunOnX(argc, argv); }
