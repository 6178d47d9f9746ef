/*
 * Serves a local file as a network reply. The constructor checks the operation and address, opens
 * the file through RegularFile and schedules readSlice. Each readSlice appends up to 1 MiB to
 * m_content per event-loop turn until end of file, the limit, the charge or a read error stops it.
 * Success sets m_complete and emits the reply signals at once; failure goes through fail, which
 * drops the content and signals on a later turn. readData hands out m_content only after
 * completion, with m_delivered as its cursor.
 */
#include "board/objects/media/local_file_reply.h"

#include "board/objects/common/regular_file.h"

#include <QDateTime>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace {

// Read per turn of the event loop: the window answers between slices.
constexpr qint64 kSlice = 1024 * 1024;

// EACCES and EPERM map to access denied; any other code, such as ENOENT, maps to not found.
QNetworkReply::NetworkError errorOf(int code) {
  return code == EACCES || code == EPERM ? QNetworkReply::ContentAccessDenied : QNetworkReply::ContentNotFoundError;
}

QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

}  // namespace

LocalFileReply::LocalFileReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                               qint64 limit, QObject* parent, Charge charge)
    : QNetworkReply(parent), m_limit(qBound<qint64>(0, limit, 1024 * 1024 * 1024)), m_charge(std::move(charge)) {
  setRequest(request);
  setUrl(request.url());
  setOperation(operation);
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);

  const QUrl url = request.url();
  if (operation != QNetworkAccessManager::GetOperation) {
    fail(ProtocolInvalidOperationError, QStringLiteral("a local file is only read"));
    return;
  }
  // An address that names a host is refused, even though it is a file: address.
  if (!url.isLocalFile() || !url.host().isEmpty()) {
    fail(ContentNotFoundError, QStringLiteral("not a file of this machine"));
    return;
  }
  RegularFile file(url.toLocalFile(), m_limit);
  switch (file.verdict()) {
    case RegularFile::Verdict::Open: break;
    case RegularFile::Verdict::Failed:
      fail(errorOf(file.error()), systemReason(file.error()));
      return;
    case RegularFile::Verdict::NotRegular:
      fail(ContentOperationNotPermittedError, QStringLiteral("not a regular file of at most %1 bytes").arg(m_limit));
      return;
    case RegularFile::Verdict::Changed:
      fail(ContentOperationNotPermittedError, QStringLiteral("the file changed while it was opened"));
      return;
  }
  setHeader(QNetworkRequest::LastModifiedHeader, QDateTime::fromSecsSinceEpoch(file.opened().st_mtime));
  // The reply now owns the descriptor; closeFile releases it.
  m_fd = file.release();
  // Queued, so reading starts only after the requester has connected to the reply.
  QMetaObject::invokeMethod(this, [this] { readSlice(); }, Qt::QueuedConnection);
}

LocalFileReply::LocalFileReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                               NetworkError error, QObject* parent, Refusal)
    : QNetworkReply(parent) {
  setRequest(request);
  setUrl(request.url());
  setOperation(operation);
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  fail(error, QStringLiteral("refused"));
}

LocalFileReply::~LocalFileReply() { closeFile(); }

QNetworkReply* LocalFileReply::refused(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                                       NetworkError error, QObject* parent) {
  return new LocalFileReply(request, operation, error, parent, Refusal{});
}

void LocalFileReply::closeFile() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void LocalFileReply::readSlice() {
  if (m_done) return;
  // Whole slices, as some files of the proc file system want them; a file
  // that gives more than the limit is refused at the slice that passes it.
  const int old = m_content.size();
  // The buffer grows by a full slice before the read and shrinks to the bytes actually read.
  m_content.resize(old + int(kSlice));
  ssize_t n;
  // A read interrupted by a signal is retried.
  do n = ::read(m_fd, m_content.data() + old, size_t(kSlice));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int code = errno;
    fail(ContentAccessDenied, systemReason(code));
    return;
  }
  m_content.resize(old + int(n));
  // With a 1.5 MiB limit, the second slice brings the content to 2 MiB and fails the reply, so at
  // most the limit plus one slice is ever held.
  if (m_content.size() > m_limit) {
    fail(ContentOperationNotPermittedError, QStringLiteral("longer than %1 bytes").arg(m_limit));
    return;
  }
  // Only slices that passed the limit check are charged, and an empty read at end of file is never
  // charged.
  if (n > 0 && m_charge && !m_charge(qint64(n))) {
    fail(ContentOperationNotPermittedError, QStringLiteral("the page has read all the local files it may"));
    return;
  }
  // n == 0 means end of file; any other count schedules another slice.
  if (n > 0) {
    QMetaObject::invokeMethod(this, [this] { readSlice(); }, Qt::QueuedConnection);
    return;
  }
  closeFile();
  m_content.squeeze();
  m_complete = true;
  m_done = true;
  setHeader(QNetworkRequest::ContentLengthHeader, qint64(m_content.size()));
  setFinished(true);
  emit metaDataChanged();
  emit downloadProgress(m_content.size(), m_content.size());
  // readyRead is emitted only when there are bytes to read.
  if (!m_content.isEmpty()) emit readyRead();
  emit readChannelFinished();
  emit finished();
}

void LocalFileReply::fail(NetworkError error, const QString& why) {
  closeFile();
  m_content.clear();
  m_done = true;
  // The error text reads "address: reason".
  setError(error, QStringLiteral("%1: %2").arg(url().toString(), why));
  setFinished(true);
  // Told on the next turn: whoever made the request connects first.
  QMetaObject::invokeMethod(
      this,
      [this, error] {
        emit errorOccurred(error);
        emit finished();
      },
      Qt::QueuedConnection);
}

void LocalFileReply::abort() {
  if (m_done) return;
  closeFile();
  m_content.clear();
  m_done = true;
  setError(OperationCanceledError, QStringLiteral("aborted"));
  setFinished(true);
  // Unlike fail, abort signals synchronously, and it does nothing once the reply is done.
  emit errorOccurred(OperationCanceledError);
  emit finished();
}

qint64 LocalFileReply::bytesAvailable() const {
  // For example, with 3000 bytes read and 1000 delivered, 2000 bytes are available; before
  // completion only the base class's count is reported.
  return (m_complete ? m_content.size() - m_delivered : 0) + QNetworkReply::bytesAvailable();
}

qint64 LocalFileReply::readData(char* data, qint64 maxSize) {
  // Returns 0 while reading is still under way and -1 after a failure or abort.
  if (!m_complete) return m_done ? -1 : 0;
  const qint64 n = qMin(maxSize, qint64(m_content.size()) - m_delivered);
  // -1 tells the reader that every byte has been delivered.
  if (n <= 0) return -1;
  std::memcpy(data, m_content.constData() + m_delivered, size_t(n));
  m_delivered += n;
  return n;
}
