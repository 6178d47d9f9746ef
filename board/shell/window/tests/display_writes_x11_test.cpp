// The board when its display goes as it goes for a program that writes
// before it reads the end (a log-out while a repaint or a keyboard change is
// on its way): its write fails, and the board ends through the toolkit's
// exit(1) and its exit handlers, not killed by SIGPIPE before any of them.
// The built board runs under openbox on an X server of the test's own,
// reached through a relay the test breaks.
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "board/shell/window/tests/x_drive.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_relay.h"
#include "testing/support/x_server.h"

namespace {

int deadline() { return testsupport::Scaled(60000); }

bool waitUntil(const std::function<bool()>& done, int ms = deadline()) {
  return testsupport::PollUntil(done, ms, [] { QTest::qWait(50); });
}

TEST(BoardDisplayWrites, AWriteThatFailsEndsTheBoardThroughItsExit) {
  testsupport::OwnXServer own;
  ASSERT_TRUE(own.start("1920x1080x24")) << "no X server of the test's own";
  testsupport::XRelay relay(own.name());
  ASSERT_TRUE(relay.start()) << "no relay in front of the test's X server";
  auto x = std::make_unique<testsupport::XServer>(own.name());
  ASSERT_TRUE(x->connected());
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start(own.name())) << "openbox did not take the screen";

  QTemporaryDir install, temp, home;
  ASSERT_TRUE(install.isValid() && temp.isValid() && home.isValid());
  ASSERT_TRUE(xdrive::installBoard(install.path()));
  QProcess board;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("TMPDIR", temp.path());
  env.insert("HOME", home.path());
  env.insert("DISPLAY", QString::fromStdString(relay.name()));
  board.setProcessEnvironment(env);
  board.setWorkingDirectory(install.path());
  board.setProcessChannelMode(QProcess::ForwardedChannels);
  board.start(QDir(install.path()).filePath("Zev"), {});
  ASSERT_TRUE(board.waitForStarted(deadline()));
  auto killBoard = qScopeGuard([&] {
    if (board.state() == QProcess::NotRunning) return;
    board.kill();
    board.waitForFinished(deadline());
  });
  ASSERT_TRUE(waitUntil([&] {
    for (unsigned long w : x->windowsOfProcess(long(board.processId())))
      if (x->viewable(w)) return true;
    return false;
  })) << "the board's window did not come";

  // The board's writes fail from here on; a change of the keyboard makes
  // it ask the server for the keyboard again.
  relay.refuseWrites();
  const bool ended = waitUntil([&] {
    x->changeKeyboardMapping();
    return board.state() == QProcess::NotRunning;
  });
  relay.end();
  x.reset();
  own.end();
  ASSERT_TRUE(ended) << "the board did not end when its writes failed";
  EXPECT_EQ(board.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(board.exitCode(), 1);
}

}  // namespace
