#include "platform/starter/program_runner.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

// The child leads a new session and process group: the group is what a
// time-out kills, since office suites start their real worker as a grandchild.
class GroupProcess final : public QProcess {
 protected:
  void setupChildProcess() override { ::setsid(); }
};

void keep(QByteArray& kept, const QByteArray& more, int limit) {
  const int room = limit - kept.size();
  if (room > 0) kept.append(more.left(room));
}

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isAbsolute() && info.isFile() && info.isExecutable();
}

}  // namespace

RunResult runProgram(const RunRequest& request) {
  RunResult result;
  if (!isExecutableFile(request.program)) return result;
  GroupProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!request.folder.isEmpty()) process.setWorkingDirectory(request.folder);
  if (!request.environment.isEmpty()) process.setProcessEnvironment(request.environment);
  process.start(request.program, request.arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(10000)) {
    if (process.state() != QProcess::NotRunning) {
      ::kill(-pid_t(process.processId()), SIGKILL);
      process.waitForFinished(5000);
    }
    return result;
  }
  const pid_t group = pid_t(process.processId());
  QElapsedTimer clock;
  clock.start();
  // Read as it comes so the pipe never fills and nothing piles up in memory.
  while (process.state() != QProcess::NotRunning) {
    const qint64 left = request.timeoutMs - clock.elapsed();
    if (left <= 0) {
      ::kill(-group, SIGKILL);
      process.waitForFinished(10000);
      keep(result.output, process.readAll(), request.outputLimit);
      result.outcome = RunResult::TimedOut;
      return result;
    }
    process.waitForReadyRead(int(qMin<qint64>(left, 200)));
    keep(result.output, process.readAll(), request.outputLimit);
  }
  keep(result.output, process.readAll(), request.outputLimit);
  // Whatever it left behind in its group must not outlive the run (its files
  // may be deleted next); the group id stays ours while any member lives.
  ::kill(-group, SIGKILL);
  if (process.exitStatus() == QProcess::CrashExit) {
    result.outcome = RunResult::Crashed;
  } else {
    result.outcome = RunResult::Finished;
    result.exitCode = process.exitCode();
  }
  return result;
}

QString findExecutable(const QString& name, const QStringList& folders) {
  if (name.isEmpty()) return QString();
  if (QFileInfo(name).isAbsolute()) return isExecutableFile(name) ? QDir::cleanPath(name) : QString();
  if (name.contains(QLatin1Char('/'))) return QString();
  for (const QString& folder : folders) {
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (isExecutableFile(path)) return path;
  }
  const QString found = QStandardPaths::findExecutable(name);
  return isExecutableFile(found) ? QDir::cleanPath(QFileInfo(found).absoluteFilePath()) : QString();
}

}  // namespace platform
