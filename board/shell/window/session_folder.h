// The board's temporary folder, one per process: "whiteboard-<pid>" inside the
// private per-user root. The process holds a lock (flock) on a file inside it
// for as long as it runs; a folder whose lock is free belongs to a board that
// crashed or was killed, and the next start removes it. Process ids are
// reused, so a folder is judged by its lock, never by its number.
#pragma once

#include <QtCore/QString>

#include <memory>

class SessionFolder {
 public:
  // Creates and locks this process's folder under `root` (which must be a
  // private folder), then removes the unlocked folders of other processes.
  // Null when no folder could be made.
  static std::unique_ptr<SessionFolder> create(const QString& root);
  ~SessionFolder();  // releases the lock; the folder stays
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  QString path() const { return path_; }
  // Deletes the folder with all its content and releases the lock.
  bool remove();

  // Removes the folders under `root` whose lock is free; returns how many.
  static int sweep(const QString& root);

 private:
  SessionFolder(QString path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  QString path_;
  int lockFd_;
};
