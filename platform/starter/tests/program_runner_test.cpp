/*
 * Tests runProgram and findExecutable against small shell scripts written into a temporary folder
 * per test. The fixture's script writes an executable (or non-executable) script, and run runs it
 * with that folder as working folder and a 20-second default time-out. The tests cover the exit
 * code, arguments passed unchanged, refusals, crashes, group kill on time-out, the output cap and
 * lookup.
 */
#include "platform/starter/program_runner.h"
#include "testing/support/timing.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using platform::RunRequest;
using platform::RunResult;

class Runner : public ::testing::Test {
 protected:
  // An executable shell script in the test's folder.
  QString script(const QString& name, const QByteArray& body, bool executable = true) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The shebang makes the kernel run the file with /bin/sh; the body follows it unchanged.
    f.write("#!/bin/sh\n" + body);
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) p |= QFile::ExeOwner;
    f.setPermissions(p);
    return path;
  }
  RunResult run(const QString& program, const QStringList& arguments = {}, int timeoutMs = 20000) {
    RunRequest r;
    r.program = program;
    r.arguments = arguments;
    r.folder = dir.path();
    r.timeoutMs = timeoutMs;
    return platform::runProgram(r);
  }
  QTemporaryDir dir;
};

TEST_F(Runner, ExitStatusOutputAndArgumentsAsGiven) {
  // Prints each argument in brackets, then the working folder, then whatever standard input holds,
  // which runProgram sets to the null device, so cat adds nothing.
  const QString echo = script("echo args", "printf '[%s]' \"$@\"; pwd; cat; exit 3\n");
  // Spaces, a leading "-" and shell syntax reach the program unchanged.
  const RunResult r = run(echo, {"-x", "a b", "$(id)", "*"});
  EXPECT_EQ(r.outcome, RunResult::Finished);
  EXPECT_EQ(r.exitCode, 3);
  // The expected folder is the canonical path, since the script prints the resolved folder the
  // child was started in.
  EXPECT_EQ(QString::fromUtf8(r.output), "[-x][a b][$(id)][*]" + QDir(dir.path()).canonicalPath() + "\n");
}

TEST_F(Runner, NothingStartsThatCannotBeRun) {
  const QString plain = script("plain", "exit 0\n", false);
  // Refused in turn: not executable, missing, a relative name, a directory, and an empty path;
  // none of these passes the absolute executable file check.
  for (const QString& program : {plain, dir.filePath("missing"), QString("sh"), dir.path(), QString()}) {
    EXPECT_EQ(run(program).outcome, RunResult::NotStarted) << program.toStdString();
  }
}

TEST_F(Runner, CrashIsNotAnExit) {
  // The shell sends itself SIGSEGV, so it ends by a signal and exitCode is not filled.
  const RunResult r = run(script("crash", "kill -SEGV $$\n"));
  EXPECT_EQ(r.outcome, RunResult::Crashed);
}

TEST_F(Runner, TimeOutKillsTheWholeGroup) {
  const QString pidFile = dir.filePath("child.pid");
  // The script backgrounds a minute-long sleep, writes that child's pid to the file named by its
  // first argument, and waits, so only the group kill can end the sleep early.
  const QString slow = script("slow", "sleep 60 &\necho $! > \"$1\"\nwait\n");
  QElapsedTimer clock;
  clock.start();
  // Long enough for the script to note its child on a crowded machine,
  // short beside the child's minute.
  const RunResult r = run(slow, {pidFile}, 3000);
  EXPECT_EQ(r.outcome, RunResult::TimedOut);
  // The run ends at its 3-second time-out, far short of the 60-second sleep.
  EXPECT_LT(clock.elapsed(), 15000);
  QFile f(pidFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const pid_t child = pid_t(f.readAll().trimmed().toInt());
  ASSERT_GT(child, 1);
  // The grandchild went with it (once its new parent has reaped it).
  EXPECT_TRUE(testsupport::PollUntil(
      [child] {
        // Gone when signal 0 fails, the /proc entry is absent, or its cmdline is empty, as for a
        // zombie not yet reaped.
        return ::kill(child, 0) != 0 || !QFile::exists(QString("/proc/%1/cmdline").arg(child)) ||
               QFile(QString("/proc/%1/cmdline").arg(child)).size() == 0;
      },
      testsupport::Scaled(60000), [] { QThread::msleep(50); }));
}

TEST_F(Runner, OutputIsCutAtTheLimit) {
  RunRequest r;
  // 2000 lines of 41 bytes give 82000 bytes, far over the 1000-byte limit; the script still
  // finishes with code 0 because the pipe keeps being read.
  r.program = script("loud", "i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; i=$((i+1)); done\n");
  r.outputLimit = 1000;
  const RunResult result = platform::runProgram(r);
  EXPECT_EQ(result.outcome, RunResult::Finished);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output.size(), 1000);
}

TEST_F(Runner, FindsExecutablesByPathOrFolder) {
  const QString tool = script("tool", "exit 0\n");
  script("plain", "exit 0\n", false);
  EXPECT_EQ(platform::findExecutable(tool), tool);
  EXPECT_EQ(platform::findExecutable("tool", {"/nonexistent", dir.path()}), tool);
  EXPECT_TRUE(platform::findExecutable("plain", {dir.path()}).isEmpty());
  // A relative name with a slash is refused even when it would resolve to an executable.
  EXPECT_TRUE(platform::findExecutable("../tool", {dir.path()}).isEmpty());
  EXPECT_EQ(platform::findExecutable("sh"), QFileInfo(platform::findExecutable("sh")).absoluteFilePath());
  EXPECT_FALSE(platform::findExecutable("sh").isEmpty());
}

}  // namespace
