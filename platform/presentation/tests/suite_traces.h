// What a real office suite leaves behind, read from /proc and beside the
// document: the presentation tests and the overlay's screen tests check
// that nothing of it outlives a show.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QThread>

namespace suite_traces {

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

// Nothing of the group left, allowing a moment for a kill to land.
inline bool noneLeft(qint64 group, const QByteArray& text = QByteArray()) {
  for (int i = 0; i < 30; ++i) {
    if (processesOf(group, text).isEmpty()) return true;
    QThread::msleep(100);
  }
  return false;
}

}  // namespace suite_traces
