#include "board/objects/common/whole_file.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Output is gathered into pieces of this size before it goes to the file:
// the document and the PDF arrive in writes of a few bytes.
constexpr int kPiece = 256 * 1024;

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString notRegular() { return QStringLiteral("Not a regular file"); }

}  // namespace

// The temporary file beside the name, written unbuffered by the toolkit
// and gathered here: a write the system takes only in part is offered the
// rest again, and the refusal that follows carries the system's reason
// (the toolkit's own buffer reports a short write as an unknown error, and
// its direct writes not at all).
class WholeFile::Device final : public QSaveFile {
 public:
  explicit Device(const QString& name) : QSaveFile(name) {}

  QString failure;
  qint64 failAfter = -1;

  bool writeOut() {
    qint64 done = 0;
    while (failure.isEmpty() && done < pending_.size()) {
      const qint64 n = QSaveFile::writeData(pending_.constData() + done, pending_.size() - done);
      if (n > 0) {
        done += n;
      } else {
        const QString said = errorString();
        failure = said.isEmpty() ? QStringLiteral("write failed") : said;
      }
    }
    pending_.clear();
    return failure.isEmpty();
  }

  bool seek(qint64 pos) override { return writeOut() && QSaveFile::seek(pos); }

 protected:
  qint64 writeData(const char* data, qint64 len) override {
    if (!failure.isEmpty()) return -1;
    if (failAfter >= 0) {
      if (len > failAfter) {
        failure = QStringLiteral("injected write failure");
        return -1;
      }
      failAfter -= len;
    }
    pending_.append(data, int(len));
    if (pending_.size() >= kPiece && !writeOut()) return -1;
    return len;
  }

 private:
  QByteArray pending_;
};

WholeFile::WholeFile(const QString& name) : name_(name) {}

WholeFile::~WholeFile() = default;

bool WholeFile::open() {
  why_ = refusedWriteTarget(name_);
  if (!why_.isEmpty()) return false;
  device_ = std::make_unique<Device>(name_);
  device_->failAfter = failAfter_;
  if (!device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    why_ = device_->errorString();
    device_.reset();
    return false;
  }
  return true;
}

QIODevice* WholeFile::device() { return device_.get(); }

bool WholeFile::commit() {
  if (!device_ || !device_->isOpen()) {
    if (why_.isEmpty()) why_ = QStringLiteral("nothing was written");
    device_.reset();
    return false;
  }
  bool whole = device_->writeOut() && device_->error() == QFileDevice::NoError;
  if (whole && ::fsync(device_->handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    device_->failure = systemReason(errno);
    whole = false;
  }
  if (!whole) {
    why_ = device_->failure.isEmpty() ? device_->errorString() : device_->failure;
    device_.reset();  // the temporary file goes with it
    return false;
  }
  if (!device_->commit()) {
    why_ = device_->errorString();
    device_.reset();
    return false;
  }
  device_.reset();
  return true;
}

void WholeFile::cancel() {
  if (device_ && device_->isOpen() && why_.isEmpty()) why_ = QStringLiteral("cancelled");
  device_.reset();
}

QString WholeFile::why() const {
  if (!why_.isEmpty()) return why_;
  return device_ ? device_->failure : QString();
}

void WholeFile::failWritesAfterForTesting(qint64 bytes) { failAfter_ = bytes; }

QString refusedWriteTarget(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("no file name");
  struct stat st {};
  if (::stat(QFile::encodeName(name).constData(), &st) != 0)
    return errno == ENOENT ? QString() : systemReason(errno);
  if (S_ISDIR(st.st_mode)) return systemReason(EISDIR);
  if (!S_ISREG(st.st_mode)) return notRegular();
  // In the system's words (a read-only file system, a file of another user).
  if (::access(QFile::encodeName(name).constData(), W_OK) != 0) return systemReason(errno);
  return QString();
}

bool overwriteInPlace(const QString& name, const QByteArray& bytes, QString* why) {
  auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QByteArray path = QFile::encodeName(name);
  struct stat named {};
  if (::stat(path.constData(), &named) != 0) return fail(systemReason(errno));
  if (!S_ISREG(named.st_mode)) return fail(S_ISDIR(named.st_mode) ? systemReason(EISDIR) : notRegular());
  // Without blocking: a pipe put in its place since the look gives ENXIO
  // here or shows in the look at what was opened.
  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(systemReason(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(systemReason(errno));
  if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return fail(notRegular());

  // The room first; on a refusal the file keeps its length (the reservation
  // may have lengthened it) and every byte it had.
  if (!bytes.isEmpty()) {
    const int err = ::posix_fallocate(fd, 0, bytes.size());
    if (err != 0) {
      struct stat now {};
      if (::fstat(fd, &now) == 0 && now.st_size != opened.st_size) (void)!::ftruncate(fd, opened.st_size);
      return fail(systemReason(err));
    }
  }
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? systemReason(errno) : QStringLiteral("write failed"));
    done += n;
  }
  if (::ftruncate(fd, off_t(bytes.size())) != 0) return fail(systemReason(errno));
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return fail(systemReason(errno));
  closer.fd = -1;
  if (::close(fd) != 0) return fail(systemReason(errno));
  return true;
}
