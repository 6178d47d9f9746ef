#include "board/shell/window/session_folder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Another board's folder: its lock file, held through a descriptor of its own
// (flock conflicts between descriptions, as between processes), or left free.
struct OtherBoard {
  QString path;
  int fd = -1;
  OtherBoard(const QString& root, const QString& name, bool running) : path(root + "/" + name) {
    QDir().mkpath(path);
    QFile media(path + "/restore-1");
    media.open(QIODevice::WriteOnly);
    media.write("media");
    media.close();
    fd = ::open(QFile::encodeName(path + "/lock").constData(), O_RDWR | O_CREAT, 0600);
    if (running) ::flock(fd, LOCK_EX | LOCK_NB);
    else {
      ::close(fd);
      fd = -1;
    }
  }
  ~OtherBoard() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(SessionFolder, OwnFolderLockedAndOthersJudgedByTheirLock) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  OtherBoard running(root.path(), "whiteboard-1", true);
  OtherBoard crashed(root.path(), "whiteboard-2", false);
  // Our own number left by a crashed board long ago.
  OtherBoard reused(root.path(), "whiteboard-" + QString::number(QCoreApplication::applicationPid()), false);
  QDir().mkpath(root.path() + "/whiteboard-3");  // no lock file: not ours to judge
  QDir().mkpath(root.path() + "/unrelated");

  auto folder = SessionFolder::create(root.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(QFileInfo(folder->path()).fileName(), "whiteboard-" + QString::number(QCoreApplication::applicationPid()));
  EXPECT_FALSE(QFileInfo::exists(folder->path() + "/restore-1"));  // the stale one went, ours is fresh
  EXPECT_TRUE(QFileInfo::exists(running.path + "/restore-1"));
  EXPECT_FALSE(QFileInfo::exists(crashed.path));
  EXPECT_TRUE(QFileInfo::exists(root.path() + "/whiteboard-3"));
  EXPECT_TRUE(QFileInfo::exists(root.path() + "/unrelated"));

  // Our folder is locked against another start's sweep.
  EXPECT_EQ(SessionFolder::sweep(root.path()), 0);
  EXPECT_TRUE(QFileInfo::exists(folder->path()));

  QFile f(folder->path() + "/media.wav");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_TRUE(folder->remove());
  EXPECT_FALSE(QFileInfo::exists(folder->path()));
  EXPECT_TRUE(QFileInfo::exists(running.path + "/restore-1"));
}

TEST(SessionFolder, FolderLeftBehindIsSweptOnceItsLockIsFree) {
  QTemporaryDir root;
  QString left;
  {
    auto folder = SessionFolder::create(root.path());
    ASSERT_TRUE(folder);
    left = folder->path();
  }  // the process "ends" without removing it
  ASSERT_TRUE(QFileInfo::exists(left));
  EXPECT_EQ(SessionFolder::sweep(root.path()), 1);
  EXPECT_FALSE(QFileInfo::exists(left));
}

TEST(SessionFolder, SweepNeverFollowsALink) {
  QTemporaryDir root, elsewhere;
  QFile keep(elsewhere.path() + "/keep");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QFile lock(elsewhere.path() + "/lock");
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.close();
  ASSERT_TRUE(QFile::link(elsewhere.path(), root.path() + "/whiteboard-9"));
  SessionFolder::sweep(root.path());
  EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/keep"));
}

TEST(SessionFolder, NoRootNoFolder) {
  EXPECT_FALSE(SessionFolder::create(QString()));
  EXPECT_FALSE(SessionFolder::create(QStringLiteral("/nonexistent/root")));
}

}  // namespace
