// Files that someone hands the board (a paste, a drop, the resource library,
// an Insert command, a web page's "file:" address) are judged here, one way
// for all: opened without blocking, taken only when what was opened is a
// regular file of at most a limit, and never read past that limit. A named
// pipe, a device or a folder, or a name swapped for one between the look at
// it and the open, can neither stop the thread nor fill the memory.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <functional>
#include <optional>
#include <sys/stat.h>

#include "board/objects/common/safe_stream.h"

class RegularFile {
 public:
  enum class Verdict {
    Open,        // a regular file of at most the limit, open for reading
    Failed,      // the look or the open failed: error() holds errno
    NotRegular,  // a pipe, a device, a folder, or over the limit
    Changed,     // what was opened is not what the name showed
  };

  RegularFile(const QString& path, qint64 limit);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool isOpen() const { return m_verdict == Verdict::Open; }
  Verdict verdict() const { return m_verdict; }
  int error() const { return m_error; }
  // Descriptor of the open file (non-blocking), -1 unless isOpen().
  int fd() const { return m_fd; }
  // What fstat said of the open file.
  const struct stat& opened() const { return m_opened; }
  // The descriptor is the caller's from now on.
  int release();
  // Everything left to read, no more than the size fstat gave at the open;
  // nullopt when reading fails or the file gives more than that (it grew
  // since, or is a proc file saying 0).
  std::optional<QByteArray> readAll();

  // Tests: called with the encoded path after the look at the name and
  // before the open, so that a test can swap what the name holds. Empty
  // puts the plain open back.
  static void setBeforeOpenForTest(std::function<void(const QByteArray&)> hook);

 private:
  int m_fd = -1;
  qint64 m_limit = 0;
  Verdict m_verdict = Verdict::Failed;
  int m_error = 0;
  struct stat m_opened {};
};

// Caps for files handed to the board by kind.
namespace FileCaps {
// A picture file: the largest a page takes as one picture.
constexpr qint64 kPicture = StreamLimits::kMaxPngBytes;
// A linked or media file: the largest a record embeds.
constexpr qint64 kEmbedded = StreamLimits::kMaxByteArray;
}  // namespace FileCaps

// The whole of a regular file of at most `limit` bytes; nullopt for
// anything else.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit);
// Whether `path` names a regular file of at most `limit` bytes now (opened
// and looked at, nothing read): asked before a path goes to a player that
// opens it by name later.
bool isRegularFile(const QString& path, qint64 limit);
// The picture in a regular file of at most FileCaps::kPicture bytes, decoded
// by its content only after its declared size passes the board's picture
// limits; null for anything else.
QImage loadPictureFile(const QString& path);
