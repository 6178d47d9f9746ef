// The calibration views of the built tool on a full-HD X server (Xvfb under
// openbox), with a busy loop on the tool's core as on a technician's busy
// laptop: standing still, a view redraws its animated target and little
// else, which the tool's processor time tells; and a still hold on a
// target, made with the X pointer as a hand makes it, reaches the frame as
// a correction, which the frame's own record tells.
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
#include <X11/extensions/damagewire.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "tool/tests/x11_hand.h"

namespace {

using testsupport::PollUntil;
using testsupport::Scaled;

// A window's first exposure, a program's start, on a crowded machine.
constexpr int kStartMs = 60000;
// The still hold: 40 steps of 20 ms.
constexpr int kHoldMs = 800;
// Ring-timer ticks taken while the view stands still (150 or 200 ms each).
constexpr int kStillTicks = 20;
// What one tick may repaint, in % of the screen: the two-point view's two
// target areas are 9 % of a full-HD screen, the nine-point view's squares
// 0.4 %; a view that repaints the whole window at each tick shows 100 %,
// and the tool's processor time then grows with the screen.
constexpr double kTickAreaPercentBound = 25.0;

constexpr QRgb kDot = 0xFF1986C7;   // (25, 134, 199)
constexpr QRgb kPage = 0xFFF1F8FC;  // (241, 248, 252)

void Sleep(int ms) { usleep(useconds_t(ms) * 1000); }

// A process's processor time so far (user and system, all threads), in ms.
std::optional<double> ProcessCpuMs(qint64 pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return std::nullopt;
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // The command name may hold spaces: fields count from its closing ')'.
  const char* rest = read ? std::strrchr(line, ')') : nullptr;
  unsigned long utime = 0, stime = 0;
  if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return std::nullopt;
  return 1000.0 * double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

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

// What the X server is asked to draw into a window: the rectangles of its
// DAMAGE extension, every one as it comes (raw rectangles), on a
// connection of our own. A repaint the program sends shows here whatever
// the load on the machine.
class Repaints {
 public:
  Repaints() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Repaints() { xcb_disconnect(c_); }
  Repaints(const Repaints&) = delete;
  Repaints& operator=(const Repaints&) = delete;

  // Starts taking the window's rectangles; false without the extension.
  bool Watch(uint32_t window) {
    if (xcb_connection_has_error(c_)) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &extension_);
    if (!ext || !ext->present) return false;
    firstEvent_ = ext->first_event;
    struct {
      uint8_t major, minor;
      uint16_t length;
      uint32_t clientMajor, clientMinor;
    } version{0, X_DamageQueryVersion, 0, DAMAGE_MAJOR, DAMAGE_MINOR};
    const unsigned sequence = Send(X_DamageQueryVersion, &version, sizeof version, false);
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(c_, sequence, &error);
    std::free(reply);
    if (!reply || error) {
      std::free(error);
      return false;
    }
    struct {
      uint8_t major, minor;
      uint16_t length;
      uint32_t damage, drawable;
      uint8_t level, pad[3];
    } create{0, X_DamageCreate, 0, xcb_generate_id(c_), window, XDamageReportRawRectangles, {}};
    Send(X_DamageCreate, &create, sizeof create, true);
    // The server reports the whole window once as the watch begins: that
    // is no repaint, so what came before a round trip is dropped.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
    return !xcb_connection_has_error(c_);
  }

  // Takes what has come: each rectangle's area, and `tick` for each one
  // that holds `probe` (every repaint of the animated target does).
  void Take(QPoint probe, const std::function<void(int64_t area, bool tick)>& each) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7F) == firstEvent_ + XDamageNotify) {
        struct Notify {
          uint8_t type, level;
          uint16_t sequence;
          uint32_t drawable, damage, timestamp;
          xcb_rectangle_t area, geometry;
        };
        const auto* n = reinterpret_cast<const Notify*>(e);
        const QRect r(n->area.x, n->area.y, n->area.width, n->area.height);
        each(int64_t(r.width()) * r.height(), r.contains(probe));
      }
      std::free(e);
    }
  }

 private:
  unsigned Send(uint8_t opcode, void* request, size_t size, bool isVoid) {
    xcb_protocol_request_t r{2, &extension_, opcode, uint8_t(isVoid ? 1 : 0)};
    iovec parts[4];
    parts[2].iov_base = request;
    parts[2].iov_len = size;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -size & 3;
    return xcb_send_request(c_, isVoid ? 0 : XCB_REQUEST_CHECKED, parts + 2, &r);
  }

  xcb_connection_t* c_;
  xcb_extension_t extension_{DAMAGE_NAME, 0};
  uint8_t firstEvent_ = 0;
};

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

TEST_P(CalibrationViewHold, StandingStillCostsLittleAndAStillHoldIsCorrected) {
  const HoldCase& c = GetParam();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  ASSERT_EQ(screen, QSize(1920, 1080)) << "the stall shows on a full-HD screen";
  tooltest::XHand pointer(Sleep);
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
  // An empty process list of the tool's own: a calibration program that
  // another suite on the machine runs would have its link refuse the frame.
  QTemporaryDir procs;
  ASSERT_TRUE(procs.isValid());
  env.insert("NORVASH_PROC_ROOT", procs.path());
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

  // Standing still, the view only animates its target: each tick of its
  // ring timer repaints the target's area, not the screen. The X server
  // tells what the tool draws; the tool's processor time over the same
  // ticks is printed beside it.
  testsupport::XServer x;
  unsigned long view = 0;
  for (unsigned long w : x.windowsOfProcess(long(tool.processId()))) {
    const testsupport::XRect r = x.geometry(w);
    if (x.viewable(w) && QSize(r.width, r.height) == screen) view = w;
  }
  ASSERT_NE(view, 0u) << "the view's window is not found";
  Repaints repaints;
  ASSERT_TRUE(repaints.Watch(uint32_t(view))) << "no DAMAGE extension on the display";
  int ticks = 0;
  int64_t area = 0;
  const std::optional<double> cpuBefore = ProcessCpuMs(tool.processId());
  const auto spanStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(PollUntil(
      [&] {
        repaints.Take(c.target, [&](int64_t a, bool tick) {
          area += a;
          ticks += tick ? 1 : 0;
        });
        return ticks >= kStillTicks;
      },
      Scaled(kStartMs), [] { Sleep(20); }))
      << "the target was repainted " << ticks << " times";
  const double spanMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - spanStart).count();
  const std::optional<double> cpuAfter = ProcessCpuMs(tool.processId());
  const double screenArea = double(screen.width()) * screen.height();
  const double perTick = 100.0 * double(area) / double(ticks) / screenArea;
  std::printf("%s: %d ticks in %.1f s, each repainting %.1f %% of the screen; the tool took %.1f %% of a core\n",
              c.name, ticks, spanMs / 1000, perTick,
              cpuBefore && cpuAfter ? 100.0 * (*cpuAfter - *cpuBefore) / spanMs : -1.0);
  EXPECT_LE(perTick, kTickAreaPercentBound) << "a tick of a view standing still repaints far more than its target";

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
  PollUntil([&] { return (corrected = firstWriteAfter(pressed)).has_value(); }, Scaled(30000), [] { Sleep(20); });
  pointer.Button(false);
  ASSERT_TRUE(corrected.has_value()) << "no correction within 30 s of a still hold";
  const int64_t after = *corrected - pressed;
  std::printf("%s: correction %lld ms after the press (the hold itself takes %d ms)\n", c.name,
              static_cast<long long>(after), kHoldMs);
}

INSTANTIATE_TEST_SUITE_P(Views, CalibrationViewHold, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return tooltest::RunOnX(argc, argv); }
