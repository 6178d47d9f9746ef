// The built tool (English build) on a real X server with a window manager
// (openbox), driven through XTest with the mouse and judged on the screen's
// pixels, against a simulated frame on a private bus of this test. Runs under
// Xvfb (xvfb_test.sh); skipped without a display.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/firmware/tests/image_builder.h"
#include "testing/sim/frame_model.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"
#include "tool/tests/x11_main.h"

// Last: Xlib's macros clash with the names above.
#include "tool/tests/x11_hand.h"

namespace {

using device::testing::ImageSpec;
using device::testing::MakeImage;
using device::testing::PayloadOf;
using device::testing::WriteFile;
using simframe::FrameModel;
using simframe::RequestKey;

constexpr uint32_t kBlock = RequestKey(0xFB, 0xA0, 0x02);

int Deadline() { return testsupport::Scaled(60000); }

// Polls with the event loop running between polls.
bool WaitUntil(const std::function<bool()>& done, int ms = Deadline()) {
  return testsupport::PollUntil(done, ms, [] { QTest::qWait(40); });
}

// xdotool with `args`: its exit code; its output in `out`.
int Xdotool(const QStringList& args, QString* out = nullptr) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(Deadline())) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  return p.exitCode();
}

// The visible windows of a process.
QStringList WindowsOf(qint64 pid) {
  QString out;
  Xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}, &out);
  return out.isEmpty() ? QStringList() : out.split('\n');
}

// A connection of its own, as a window manager or pager has.
class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Whether the window is mapped and viewable: on the screen.
  bool Viewable(unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a)) return false;
    return a.map_state == IsViewable;
  }
  // The window's size and its place on the screen.
  QRect Place(unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
  }
  void AskToClose(unsigned long window) { tooltest::AskWindowManagerToClose(display_, window); }

 private:
  Display* display_;
};

// The screen now, or a part of it.
QImage Screen(const QRect& r = QRect()) {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!r.isValid()) return s->grabWindow(0).toImage();
  return s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Kept under TOOL_SCREENSHOT_DIR as <name>.png for a person to look at.
void Keep(const QImage& shot, const QString& name) {
  const QString dir = qEnvironmentVariable("TOOL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  shot.save(dir + "/" + name + ".png");
}

void Click(QPoint at) {
  Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

class ToolProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    if (Xdotool({"version"}) != 0 || QProcess::execute("sh", {"-c", "openbox --version >/dev/null"}) != 0) {
      if (qEnvironmentVariable("CI") == "true") FAIL() << "xdotool and openbox are needed";
      GTEST_SKIP() << "needs xdotool and openbox";
    }
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(sim_.ok());
    ASSERT_TRUE(manager_.start()) << "openbox did not take the screen";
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

  // Starts the tool and returns its main window once it is on the screen.
  unsigned long StartTool() {
    tool_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    tool_.setProcessEnvironment(env);
    tool_.start(QStringLiteral(TOOL_PROGRAM), QStringList());
    if (!tool_.waitForStarted(Deadline())) return 0;
    unsigned long window = 0;
    WaitUntil([&] {
      for (const QString& w : WindowsOf(tool_.processId())) {
        const unsigned long id = w.toULong();
        if (x_.Viewable(id) && x_.Place(id).size() == QSize(1006, 713)) window = id;
      }
      return window != 0 || tool_.state() == QProcess::NotRunning;
    });
    return window;
  }

  // Types `path` into the open file dialog `dialog` and confirms, again
  // while the dialog stays: a completion list may take a Return, and a
  // crowded machine may lose a key (a box about a file not found is
  // answered first). `others` are the tool's windows besides the dialog.
  bool TypePath(const QString& dialog, const QString& path, const QStringList& others) {
    return testsupport::PollUntil(
        [&] {
          for (const QString& w : WindowsOf(tool_.processId()))
            if (w != dialog && !others.contains(w)) Xdotool({"windowfocus", "--sync", w, "key", "Return"});
          Xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+a", "type", "--delay", "10", path});
          Xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
          return WaitUntil([&] { return !WindowsOf(tool_.processId()).contains(dialog); }, testsupport::Scaled(5000));
        },
        Deadline());
  }

  XClient x_;
  simframe::ScopedSimFrame sim_{simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set};
  testsupport::Openbox manager_;
  QProcess tool_;
};

// Places in the main window (the firmware page sits at (180, 127)).
const QPoint kCloseButton(1006 - 21, 13);
const QPoint kAdvancedTab(363 + 60, 83 + 22);
const QPoint kBrowse(180 + 670 + 64, 127 + 30 + 17);
const QPoint kStart(180 + 670 + 64, 127 + 120 + 17);
const QRect kProgressRow(180 + 28, 127 + 251, 580, 1);
const QColor kBar(25, 134, 199);

// The progress bar's width on the screen.
int BarWidth(const QImage& row) {
  int n = 0;
  while (n < row.width() && QColor(row.pixel(n, 0)) == kBar) ++n;
  return n;
}

// Closing the tool while an image is being sent to the frame's (slowed)
// bootloader: the window stays on the screen with its progress moving
// until the whole image is in, and the frame is back in its application;
// then the tool ends. By the close button and by the window manager.
TEST_F(ToolProgram, ACloseDuringAFirmwareSendWaitsInSightUntilTheWholeImageIsIn) {
  // A folder whose name xdotool types without Shift.
  const std::string folder = "/tmp/norvash-fw-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  auto removeFolder = qScopeGuard([&] { std::filesystem::remove_all(folder); });
  ImageSpec spec;
  spec.fileSize = 0x20000;
  spec.payloadLength = 150 * 56 + 9;
  spec.threeByteLength = true;
  const std::vector<uint8_t> image = MakeImage(spec);
  const std::string path = folder + "/frame.bin";
  WriteFile(path, image);
  struct Case {
    const char* name;
    bool byWindowManager;
  };
  const Case cases[] = {{"close button", false}, {"window manager", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A slowed bootloader: each block is answered late, well within the
    // tool's wait for it.
    simframe::FaultKnobs slow;
    slow.delayMs = 60;
    sim_.frame->SetFault(kBlock, slow);
    const int updatesBefore = Model([](FrameModel& m) { return m.completedUpdates(); });
    Model([](FrameModel& m) { m.ClearLog(); });

    const unsigned long window = StartTool();
    ASSERT_NE(window, 0u) << "the tool's window did not come";
    const QRect placed = x_.Place(window);
    const QPoint origin = placed.topLeft();

    // Advanced, then Browse: the file dialog takes the path.
    Click(origin + kAdvancedTab);
    const QStringList before = WindowsOf(tool_.processId());
    Click(origin + kBrowse);
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] {
      for (const QString& w : WindowsOf(tool_.processId()))
        if (!before.contains(w)) dialog = w;
      return !dialog.isEmpty();
    })) << "the file dialog did not open";
    ASSERT_TRUE(TypePath(dialog, QString::fromStdString(path), before)) << "the file dialog did not take the path";

    Click(origin + kStart);
    const auto blocks = [&] { return Model([](FrameModel& m) { return m.CountRequests(kBlock); }); };
    ASSERT_TRUE(WaitUntil([&] {
      return blocks() >= 3 && BarWidth(Screen(kProgressRow.translated(origin))) > 0;
    })) << "no send seen on the screen";
    Keep(Screen(), QString("firmware_send_before_close_%1").arg(c.byWindowManager ? "wm" : "button"));

    if (c.byWindowManager) x_.AskToClose(window);
    else Click(origin + kCloseButton);

    // Until the frame has the whole image, the window is on the screen and
    // its bar grows.
    const auto whole = [&] {
      return Model([&](FrameModel& m) { return m.completedUpdates() > updatesBefore; });
    };
    bool goneEarly = false;
    bool kept = false;
    std::set<int> widths;
    const bool ended = WaitUntil([&] {
      const bool complete = whole();
      const bool shown = x_.Viewable(window);
      if (!complete && !shown) goneEarly = true;
      if (!complete && shown) {
        // The bar's row only: the X server shares the test's core.
        widths.insert(BarWidth(Screen(kProgressRow.translated(origin))));
        if (!kept && widths.size() >= 6) {
          Keep(Screen(), QString("firmware_send_after_close_%1").arg(c.byWindowManager ? "wm" : "button"));
          kept = true;
        }
      }
      return tool_.state() == QProcess::NotRunning;
    }, 3 * Deadline());
    ASSERT_TRUE(ended) << "the tool did not end after the send";
    EXPECT_FALSE(goneEarly) << "the window left the screen before the image was whole";
    EXPECT_GE(widths.size(), 3u) << "the progress did not move while the close waited";
    EXPECT_EQ(tool_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool_.exitCode(), 0);

    // The whole image in the frame, and the frame back in its application.
    ASSERT_TRUE(sim_.frame->WaitFor(
        [&](const FrameModel& m) { return m.completedUpdates() == updatesBefore + 1; }, Deadline()));
    Model([&](FrameModel& m) {
      const std::vector<uint8_t>& got = m.firmwarePayload();
      ASSERT_GE(got.size(), spec.payloadLength);
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(spec.payloadLength)),
                PayloadOf(image, spec.payloadLength));
    });
    EXPECT_TRUE(WaitUntil([&] {
      return sim_.frame->Plugged() && Model([](FrameModel& m) { return m.mode(); }) == FrameModel::Mode::Application;
    })) << "the frame is not back in its application";
    sim_.frame->ClearFaults();
  }
}

}  // namespace

int main(int argc, char** argv) { return tooltest::RunOnX(argc, argv); }
