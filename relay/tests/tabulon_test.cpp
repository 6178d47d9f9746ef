#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <vector>

#include <QtCore/QElapsedTimer>

#include "platform/hid/sim_device.h"
#include "platform/msgbus/msgbus.h"
#include "relay/tabulon_dlg.h"
#include "testing/support/timing.h"
#include "testing/support/scoped_env.h"

namespace relay {
namespace {

// A minute, widened by the timing scale: reached only when what is awaited
// never happens.
int deadline() { return testsupport::Scaled(60000); }

// Whether process `pid` holds a lock on a file of `folder`, as /proc/locks
// lists it ("1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> ...").
bool locksFileIn(qint64 pid, const QString& folder) {
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return false;
  QSet<QByteArray> held;
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() > 5 && f[4].toLongLong() == pid) held << f[5].mid(f[5].lastIndexOf(':') + 1);
  }
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
    struct stat st;
    if (::stat(QFile::encodeName(file.filePath()).constData(), &st) == 0 && held.contains(QByteArray::number(qulonglong(st.st_ino))))
      return true;
  }
  return false;
}


using platform::msgbus::FakeBus;
using platform::msgbus::Message;

TEST(TabulonDlgTest, ReportsBecomeBoardCodesOrTheKeyboard) {
  FakeBus bus;
  std::vector<int64_t> codes;
  auto board = bus.Register(platform::msgbus::kWhiteBoardTitle, [&](const Message& m) {
    codes.push_back(m.wParam);
    return 0;
  }, nullptr);
  platform::ManualClock clock;
  int starts = 0;
  bool alive = false;
  OnScreenKeyboard keyboard(
      [&](const QString& path, qint64* pid) {
        EXPECT_EQ(path, "/usr/bin/onboard");
        ++starts;
        alive = true;
        *pid = 4242;
        return true;
      },
      [&](qint64 pid) { return pid == 4242 && alive; });
  CTabulonDlg dlg(bus, clock, keyboard);

  dlg.OnReport({0xA1, 0xFF, 0xFF, 0, 0, 30, 0x23});  // key 30 -> 7
  clock.Advance(100);
  dlg.OnReport({2, 0x80, 0, 0, 2, 0x22, 0x08, 0, 0, 0, 1});  // 123
  clock.Advance(100);
  dlg.OnReport({1, 2, 3});  // ignored, and no send attempt
  dlg.OnReport({0xA1, 0xFF, 0xFF, 0, 0, 22, 0x23});  // keyboard: not debounced
  dlg.OnReport({0xA1, 0xFF, 0xFF, 0, 0, 44, 0x23});  // still running: not again
  EXPECT_EQ(starts, 1);
  alive = false;
  dlg.OnReport({0xA1, 0xFF, 0xFF, 0, 0, 22, 0x23});
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(codes, (std::vector<int64_t>{7, 123}));
}

// The frame's reports, read by the dialog's reader threads and handled on
// the dialog's thread.
TEST(TabulonDlgTest, ReadsTheFramesKeyReportsFromTheHidBus) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  auto hid = platform::MakeSimulatedHidBus(folder);
  ASSERT_TRUE(hid);
  platform::SimDeviceIdentity id;
  id.usages = {{0x0D, 0x04}, {0x01, 0x02}};
  auto frame = platform::CreateSimulatedHidDevice(folder, "frame", id);
  ASSERT_TRUE(frame);

  FakeBus bus;
  std::vector<std::pair<int64_t, QThread*>> codes;
  auto board = bus.Register(platform::msgbus::kWhiteBoardTitle, [&](const Message& m) {
    codes.emplace_back(m.wParam, QThread::currentThread());
    return 0;
  }, nullptr);
  platform::ManualClock clock;
  OnScreenKeyboard keyboard([](const QString&, qint64*) { return false; }, [](qint64) { return false; });
  {
    CTabulonDlg dlg(bus, clock, keyboard, hid.get());
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.OpenInterfaces(), 2u);  // vendor and touch, not the mouse
    const uint8_t key[11] = {2, 0x80, 0, 0, 0, 0x1E, 5, 0, 0, 0, 0};  // code 1
    frame->SendToAll(key, sizeof key);
    QElapsedTimer t;
    t.start();
    while (codes.empty() && t.elapsed() < deadline()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].first, 1);
    EXPECT_EQ(codes[0].second, QCoreApplication::instance()->thread());
    // On the touch collection, the numbered form; the clock has moved on.
    clock.Advance(150);
    const uint8_t numbered[7] = {0xA1, 0xFF, 0xFF, 0, 0, 31, 0x23};  // code 10
    frame->SendToCollection(1, numbered, sizeof numbered);
    t.restart();
    while (codes.size() < 2 && t.elapsed() < deadline()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[1].first, 10);
  }
  // The dialog joined its readers: the frame has no open connection left.
  QElapsedTimer t;
  t.start();
  while (frame->OpenConnections() != 0 && t.elapsed() < deadline()) QThread::msleep(5);
  EXPECT_EQ(frame->OpenConnections(), 0);
}

TEST(TabulonProgramTest, ASecondStartEndsAtOnce) {
  QTemporaryDir lockDir;
  ASSERT_TRUE(lockDir.isValid());
  const testsupport::ScopedEnv locks("NORVASH_LOCK_DIR", lockDir.path().toLocal8Bit().constData());
  {
    QProcess first;
    first.start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(first.waitForStarted(deadline()));
    // The first holds its instance lock (read from /proc: a probe of the
    // name here could itself make the first one give up), and keeps running.
    EXPECT_TRUE(testsupport::PollUntil([&] { return locksFileIn(first.processId(), lockDir.path()); }, deadline()));
    EXPECT_FALSE(first.waitForFinished(2000));
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForStarted(deadline()));
    EXPECT_TRUE(second.waitForFinished(deadline()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(deadline());
    second.kill();
    second.waitForFinished(deadline());
  }
}

// Two simulated sessions in a row, as scripts/run makes them: each has its
// own bus folder with a frame, and its relay reads that frame. The first
// relay ends when its session removes the bus, so the second session's
// relay runs and a key of the second frame reaches the second board.
TEST(TabulonProgramTest, EachSimulatedSessionsKeysReachItsBoard) {
  QTemporaryDir lockDir;
  ASSERT_TRUE(lockDir.isValid());
  const testsupport::ScopedEnv locks("NORVASH_LOCK_DIR", lockDir.path().toLocal8Bit().constData());
  auto messages = platform::msgbus::OpenSocketBus();
  ASSERT_TRUE(messages);
  const uint8_t key[11] = {2, 0x80, 0, 0, 0, 0x1E, 5, 0, 0, 0, 0};  // code 1
  std::vector<std::unique_ptr<QProcess>> relays;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session == 0 ? "first session" : "second session");
    auto dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir->isValid());
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string folder = QFile::encodeName(dir->path()).toStdString();
    platform::SimDeviceIdentity id;
    id.usages = {{0x0D, 0x04}, {0x01, 0x02}};
    auto frame = platform::CreateSimulatedHidDevice(folder, "frame", id);
    ASSERT_TRUE(frame);
    std::atomic<int> codes{0};
    std::string error;
    auto board = messages->Register(platform::msgbus::kWhiteBoardTitle, [&](const Message& m) {
      if (m.wParam == 1) ++codes;
      return 0;
    }, &error);
    ASSERT_TRUE(board) << error;

    auto relay = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NORVASH_SIM_HID", dir->path());
    relay->setProcessEnvironment(env);
    relay->start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(relay->waitForStarted(deadline()));
    QElapsedTimer t;
    t.start();
    while (frame->OpenConnections() == 0 && relay->state() == QProcess::Running && t.elapsed() < deadline())
      QThread::msleep(20);
    ASSERT_GT(frame->OpenConnections(), 0) << "the session's relay does not read its frame";
    t.restart();
    while (codes == 0 && t.elapsed() < deadline()) {
      frame->SendToAll(key, sizeof key);
      QThread::msleep(200);  // beyond the relay's 100 ms debounce
    }
    EXPECT_GT(codes.load(), 0);

    // The session ends: its frame and its bus folder go; so does its relay.
    board.reset();
    frame.reset();
    dir.reset();
    EXPECT_TRUE(relay->waitForFinished(deadline()));
    EXPECT_EQ(relay->exitStatus(), QProcess::NormalExit);
    relays.push_back(std::move(relay));
  }
  for (auto& relay : relays) {
    if (relay->state() != QProcess::NotRunning) {
      relay->kill();
      relay->waitForFinished(deadline());
    }
  }
}

}  // namespace
}  // namespace relay

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
