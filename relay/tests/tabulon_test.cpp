#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <memory>
#include <vector>

#include "relay/tabulon_dlg.h"

namespace relay {
namespace {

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

TEST(TabulonProgramTest, ASecondStartEndsAtOnce) {
  QTemporaryDir lockDir;
  ASSERT_TRUE(lockDir.isValid());
  qputenv("NORVASH_LOCK_DIR", lockDir.path().toLocal8Bit());
  {
    QProcess first;
    first.start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first keeps running (a probe of the name here could itself make
    // the first one give up, so only time is waited).
    EXPECT_FALSE(first.waitForFinished(2000));
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
    second.kill();
    second.waitForFinished(5000);
  }
  qunsetenv("NORVASH_LOCK_DIR");
}

}  // namespace
}  // namespace relay

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
