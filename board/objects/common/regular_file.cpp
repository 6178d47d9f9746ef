#include "board/objects/common/regular_file.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "board/objects/common/scaled_png.h"

namespace {

std::function<void(const QByteArray&)>& beforeOpenHook() {
  static std::function<void(const QByteArray&)> hook;
  return hook;
}

}  // namespace

void RegularFile::setBeforeOpenForTest(std::function<void(const QByteArray&)> hook) {
  beforeOpenHook() = std::move(hook);
}

RegularFile::RegularFile(const QString& path, qint64 limit) : m_limit(qMax<qint64>(0, limit)) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) {
    m_error = ENOENT;
    return;
  }
  // A look at the name first, so that nothing but a regular file is even
  // opened: opening a device may do something of its own.
  struct stat named {};
  if (::stat(name.constData(), &named) != 0) {
    m_error = errno;
    return;
  }
  if (!S_ISREG(named.st_mode) || named.st_size > m_limit) {
    m_verdict = Verdict::NotRegular;
    return;
  }
  if (beforeOpenHook()) beforeOpenHook()(name);
  // Without blocking: the name may have become a pipe since the look.
  m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (m_fd < 0) {
    m_error = errno;
    return;
  }
  // Judged by what was opened, whatever the name holds now.
  if (::fstat(m_fd, &m_opened) != 0 || !S_ISREG(m_opened.st_mode) || m_opened.st_dev != named.st_dev ||
      m_opened.st_ino != named.st_ino || m_opened.st_size > m_limit) {
    ::close(m_fd);
    m_fd = -1;
    m_verdict = Verdict::Changed;
    return;
  }
  m_verdict = Verdict::Open;
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) ::close(m_fd);
}

int RegularFile::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

std::optional<QByteArray> RegularFile::readAll() {
  if (m_fd < 0) return std::nullopt;
  // No more than the size fstat gave at the open (itself within the limit),
  // plus one byte to see a file that grew since: a file that a writer keeps
  // appending to is refused as one over the limit, not read on and on.
  const qint64 size = qMin<qint64>(qMax<qint64>(m_opened.st_size, 0), m_limit);
  QByteArray bytes;
  bytes.resize(int(size + 1));
  qint64 have = 0;
  for (;;) {
    ssize_t n;
    do n = ::read(m_fd, bytes.data() + have, size_t(bytes.size() - have));
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += n;
    if (have > size) return std::nullopt;
  }
  bytes.resize(int(have));
  return bytes;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit) {
  RegularFile file(path, limit);
  return file.readAll();
}

bool isRegularFile(const QString& path, qint64 limit) { return RegularFile(path, limit).isOpen(); }

QImage loadPictureFile(const QString& path) {
  const std::optional<QByteArray> bytes = readRegularFile(path, FileCaps::kPicture);
  if (!bytes) return QImage();
  // A PNG as the board reads the pictures it holds, so that what is
  // inserted is what its icon showed and what an export of it draws.
  if (isPng(*bytes)) return decodePng(*bytes);
  QBuffer buffer;
  buffer.setData(*bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return QImage();
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // The limits a saved picture is read back with: a picture taken here can
  // be saved and opened again.
  if (!pictureWithinLimits(reader.size())) return QImage();
  const QImage image = reader.read();
  return pictureWithinLimits(image.size()) ? image : QImage();
}
