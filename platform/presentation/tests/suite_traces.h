// What a real office suite leaves behind, read from /proc and beside the
// document: the presentation tests and the overlay's screen tests check
// that nothing of it outlives a show. Also whether python3 has the suite's
// UNO module, which the suite's presence does not vouch for.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include "platform/starter/program_runner.h"
#include "testing/support/timing.h"

namespace suite_traces {

// How long the suite may take to start or to end on a crowded machine before
// a test gives up on it (widened by the timing scale).
constexpr int kEndMs = 60000;

// Whether `python3 -c 'import uno'` works: without it no show can be driven.
inline bool pythonHasUno() {
  platform::RunRequest r;
  r.program = platform::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
  r.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("import uno")};
  r.timeoutMs = testsupport::Scaled(60000);
  const platform::RunResult done = platform::runProgram(r);
  return done.outcome == platform::RunResult::Finished && done.exitCode == 0;
}

// The suite's lock file beside a document it has open.
inline QString lockFileOf(const QString& document) {
  const QFileInfo info(document);
  return info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
}

// There and not a zombie.
inline bool running(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray s = stat.readAll();
  return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
}

// The ids of the processes whose group is `group`, or whose command line
// names `text`.
inline QList<qint64> processesOf(qint64 group, const QByteArray& text) {
  QList<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray s = stat.readAll();
    // After the command name in parentheses: state, parent, group.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // A killed process whose parent is gone waits for the system to reap it.
    if (!fields.isEmpty() && fields[0] == "Z") continue;
    const bool inGroup = group > 0 && fields.size() > 2 && fields[2].toLongLong() == group;
    const bool named = !text.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text);
    if (inGroup || named) found << pid;
  }
  return found;
}

// Nothing of the group left, once a kill or a quit has landed.
inline bool noneLeft(qint64 group, const QByteArray& text = QByteArray()) {
  return testsupport::PollUntil([&] { return processesOf(group, text).isEmpty(); }, testsupport::Scaled(kEndMs),
                                [] { QThread::msleep(100); });
}

// The process ended (or is a zombie), once it has.
inline bool ends(qint64 pid) {
  return testsupport::PollUntil([pid] { return !running(pid); }, testsupport::Scaled(kEndMs),
                                [] { QThread::msleep(100); });
}

}  // namespace suite_traces
