// The relay program on a real X server under openbox: it runs hidden from
// its first moment, so the window the teacher works in keeps the focus (an
// open menu there would close, and the next Escape would go elsewhere).
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "platform/hid/sim_device.h"
#include "platform/msgbus/msgbus.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_relay.h"
#include "testing/support/x_server.h"

namespace {

int deadline() { return testsupport::Scaled(60000); }

// Polls with the event loop running between polls.
bool waitUntil(const std::function<bool()>& done, int ms = deadline()) {
  return testsupport::PollUntil(done, ms, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

std::string hex(unsigned long w) {
  std::ostringstream s;
  s << "0x" << std::hex << w;
  return s.str();
}

// What the X server showed of the relay while it was watched.
struct Seen {
  std::set<unsigned long> relayWindows;
  std::set<unsigned long> viewable;  // relay windows seen mapped
  std::set<unsigned long> framed;    // relay windows the window manager took to show
  std::set<unsigned long> active;    // windows named active other than the board's
  std::set<unsigned long> focused;   // windows holding the keyboard focus other than the board's
};

TEST(TabulonX11Test, NeverShowsItsWindowAndTheBoardKeepsTheFocus) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("openbox"), {QStringLiteral("--version")}) == 0, "openbox");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  testsupport::XServer x;
  ASSERT_TRUE(x.connected());

  // A stand-in for the board: the window the teacher works in, active.
  QWidget board;
  board.setWindowTitle(QStringLiteral("board"));
  board.resize(640, 480);
  board.show();
  board.activateWindow();
  const unsigned long own = board.winId();
  ASSERT_TRUE(waitUntil([&] { return x.activeWindow() == own && x.focusWindow() == own; }))
      << "the stand-in never became active";

  // A simulated frame and a board on the bus: a key the relay passes on
  // shows its loop runs, so whatever it shows at its start has been shown.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  platform::SimDeviceIdentity id;
  id.usages = {{0x0D, 0x04}, {0x01, 0x02}};
  auto frame = platform::CreateSimulatedHidDevice(folder, "frame", id);
  ASSERT_TRUE(frame);
  auto bus = platform::msgbus::OpenSocketBus();
  ASSERT_TRUE(bus);
  std::atomic<int> codes{0};
  std::string error;
  auto target = bus->Register(platform::msgbus::kWhiteBoardTitle, [&](const platform::msgbus::Message& m) {
    if (m.wParam == 1) ++codes;
    return 0;
  }, &error);
  ASSERT_TRUE(target) << error;

  QProcess relay;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NORVASH_SIM_HID"), dir.path());
  relay.setProcessEnvironment(env);
  relay.setProcessChannelMode(QProcess::ForwardedChannels);
  relay.start(QStringLiteral(TABULON_PROGRAM), QStringList());
  ASSERT_TRUE(relay.waitForStarted(deadline()));
  const long pid = long(relay.processId());

  // Watched through its first seconds: from its start until it has passed a
  // key on, and a while beyond, as a shown window lasted up to a second.
  // The window manager's frame extents stay on a window it once took to
  // show, so a map shorter than one poll is seen too.
  Seen seen;
  const uint8_t key[11] = {2, 0x80, 0, 0, 0, 0x1E, 5, 0, 0, 0, 0};  // code 1
  QElapsedTimer sinceStart, sinceKey;
  sinceStart.start();
  const int watch = testsupport::Scaled(3000);
  const bool watched = testsupport::PollUntil(
      [&] {
        for (unsigned long w : x.windowsOfProcess(pid)) {
          seen.relayWindows.insert(w);
          if (x.viewable(w)) seen.viewable.insert(w);
          if (!x.cardinals(w, "_NET_FRAME_EXTENTS").empty()) seen.framed.insert(w);
        }
        const unsigned long active = x.activeWindow();
        if (active != own) seen.active.insert(active);
        const unsigned long focus = x.focusWindow();
        if (focus != own) seen.focused.insert(focus);
        return codes > 0 && sinceStart.elapsed() >= watch && relay.state() == QProcess::Running;
      },
      deadline(),
      [&] {
        // Beyond the relay's 100 ms debounce.
        if (codes == 0 && frame->OpenConnections() > 0 && (!sinceKey.isValid() || sinceKey.elapsed() >= 200)) {
          frame->SendToAll(key, sizeof key);
          sinceKey.start();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      });
  EXPECT_TRUE(watched) << "the relay never passed a key on (codes " << codes.load() << ", running "
                       << (relay.state() == QProcess::Running) << ")";
  // The screen as the relay runs, for a person to look at.
  const QString shots = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (!shots.isEmpty() && QDir().mkpath(shots))
    QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/relay_running.png"));

  auto list = [](const std::set<unsigned long>& ws) {
    std::string s;
    for (unsigned long w : ws) s += hex(w) + " ";
    return s;
  };
  EXPECT_TRUE(seen.viewable.empty()) << "relay windows mapped: " << list(seen.viewable);
  EXPECT_TRUE(seen.framed.empty()) << "relay windows the window manager showed: " << list(seen.framed);
  EXPECT_TRUE(seen.active.empty()) << "the board " << hex(own) << " lost the active window to " << list(seen.active)
                                   << "(relay windows " << list(seen.relayWindows) << ")";
  EXPECT_TRUE(seen.focused.empty()) << "the board " << hex(own) << " lost the keyboard focus to "
                                    << list(seen.focused);
  EXPECT_TRUE(board.isActiveWindow());

  // The session ends: its bus folder goes, and the relay with it.
  target.reset();
  frame.reset();
  dir.remove();
  if (!relay.waitForFinished(deadline())) {
    relay.kill();
    relay.waitForFinished(deadline());
  }
}

// The display goes as it goes for a program that writes before it reads
// the end: the relay's write fails, and it ends through the toolkit's
// exit(1), not killed by SIGPIPE before its exit handlers. Its X server is
// one of the test's own, reached through a relay the test breaks; a change
// of the keyboard makes the program ask the server again.
TEST(TabulonX11Test, AWriteThatFailsEndsItThroughItsExit) {
  testsupport::OwnXServer own;
  ASSERT_TRUE(own.start("1920x1080x24")) << "no X server of the test's own";
  testsupport::XRelay display(own.name());
  ASSERT_TRUE(display.start()) << "no relay in front of the test's X server";
  auto x = std::make_unique<testsupport::XServer>(own.name());
  ASSERT_TRUE(x->connected());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  platform::SimDeviceIdentity id;
  id.usages = {{0x0D, 0x04}, {0x01, 0x02}};
  auto frame = platform::CreateSimulatedHidDevice(QFile::encodeName(dir.path()).toStdString(), "frame", id);
  ASSERT_TRUE(frame);

  QProcess relay;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("NORVASH_SIM_HID"), dir.path());
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
  relay.setProcessEnvironment(env);
  relay.setProcessChannelMode(QProcess::ForwardedChannels);
  relay.start(QStringLiteral(TABULON_PROGRAM), QStringList());
  ASSERT_TRUE(relay.waitForStarted(deadline()));
  // Its loop runs once it has opened the frame.
  ASSERT_TRUE(waitUntil([&] { return frame->OpenConnections() > 0 || relay.state() != QProcess::Running; }));
  ASSERT_EQ(relay.state(), QProcess::Running);

  display.refuseWrites();
  const bool ended = waitUntil([&] {
    x->changeKeyboardMapping();
    return relay.state() == QProcess::NotRunning;
  });
  display.end();
  x.reset();
  own.end();
  if (!ended) {
    relay.kill();
    relay.waitForFinished(deadline());
  }
  ASSERT_TRUE(ended) << "the relay did not end when its writes failed";
  EXPECT_EQ(relay.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(relay.exitCode(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
