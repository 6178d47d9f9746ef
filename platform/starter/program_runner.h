// Runs a helper program to its end: by absolute path with an argument list
// (never a shell), standard input empty, in a process group of its own so a
// time-out ends it together with every child it started. Only the first
// bytes of what it prints are kept. Blocks the calling thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

struct RunResult {
  enum Outcome {
    NotStarted,  // missing, not executable, or the start failed
    Finished,    // ended by itself; exitCode holds its status
    Crashed,     // ended by a signal
    TimedOut,    // still running at the time-out: killed with its children
  };
  Outcome outcome = NotStarted;
  int exitCode = -1;
  QByteArray output;  // standard output and error together, at most the limit
};

struct RunRequest {
  QString program;  // absolute path
  QStringList arguments;
  QString folder;  // working folder; empty: the caller's
  int timeoutMs = 60000;
  // The child's environment; empty: this process's.
  QProcessEnvironment environment;
  int outputLimit = 64 * 1024;
};

RunResult runProgram(const RunRequest& request);

// The absolute path of an executable regular file: `name` itself when it is
// an absolute path, else the first match in `folders`, else in PATH. Empty
// when there is none.
QString findExecutable(const QString& name, const QStringList& folders = QStringList());

}  // namespace platform
