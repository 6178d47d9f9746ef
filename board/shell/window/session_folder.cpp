#include "board/shell/window/session_folder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kLockName[] = "lock";
const QString kPrefix = QStringLiteral("whiteboard-");
const QString kPendingPrefix = QStringLiteral(".whiteboard-new-");

int openLock(const QString& folder, int flags) {
  const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kLockName));
  return ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool removeTree(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink()) return QFile::remove(path);  // never follow a planted link
  return QDir(path).removeRecursively();
}

// Removes `folder` when its lock is free. A folder without a lock file is
// not one of ours (or is being made): left alone.
bool removeIfUnlocked(const QString& folder) {
  if (QFileInfo(folder).isSymLink()) return false;
  const int fd = openLock(folder, O_RDWR);
  if (fd < 0) return false;
  bool removed = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removed = removeTree(folder);
  ::close(fd);
  return removed;
}

}  // namespace

std::unique_ptr<SessionFolder> SessionFolder::create(const QString& root) {
  if (root.isEmpty() || !QFileInfo(root).isDir()) return nullptr;
  // Made under a pending name, locked, then renamed into place: a sweeper
  // never sees one of our names without its lock held.
  QByteArray pending = QFile::encodeName(root + QLatin1Char('/') + kPendingPrefix + QStringLiteral("XXXXXX"));
  if (!::mkdtemp(pending.data())) return nullptr;
  const QString pendingPath = QFile::decodeName(pending);
  const int fd = openLock(pendingPath, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    removeTree(pendingPath);
    return nullptr;
  }
  const QString base = root + QLatin1Char('/') + kPrefix + QString::number(QCoreApplication::applicationPid());
  QString target = base;
  for (int n = 1; n < 100; ++n) {
    // A folder of our number left by an earlier process is stale unless
    // someone holds its lock (another process namespace may share numbers).
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) removeIfUnlocked(target);
    if (::rename(pending.constData(), QFile::encodeName(target).constData()) == 0) {
      auto folder = std::unique_ptr<SessionFolder>(new SessionFolder(target, fd));
      sweep(root);
      return folder;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) break;
    target = base + QLatin1Char('-') + QString::number(n);
  }
  ::close(fd);
  removeTree(pendingPath);
  return nullptr;
}

SessionFolder::~SessionFolder() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SessionFolder::remove() {
  const bool removed = removeTree(path_);
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  return removed;
}

int SessionFolder::sweep(const QString& root) {
  int removed = 0;
  const QDir dir(root);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QFileInfo& e : entries) {
    const QString name = e.fileName();
    if (name.startsWith(kPrefix)) {
      if (removeIfUnlocked(e.absoluteFilePath())) ++removed;
    } else if (name.startsWith(kPendingPrefix) && e.lastModified().toUTC().secsTo(now) > 600) {
      // A start that died between making and renaming its folder.
      if (removeIfUnlocked(e.absoluteFilePath()) || removeTree(e.absoluteFilePath())) ++removed;
    }
  }
  return removed;
}
