// LocalFileReply: a web page's request for a "file:" address, answered only
// from a regular, readable file of at most a given size. Nothing it does can
// block the thread it lives on: the file is opened and judged as every file
// handed to the board is (RegularFile: a pipe, a device, a folder or a file
// swapped for one between the look and the open is refused), and it is read a slice
// per turn of the event loop, never more than the limit whatever size the
// file claims (a file of the proc file system says 0 and yields hundreds of
// megabytes). The page gets the bytes only once all of them were read.
//
// A page may name one large file many times: each slice read is charged to
// the page (`charge`, when given), and the reply fails once the page has
// read all it may.
#pragma once

#include <functional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

class LocalFileReply : public QNetworkReply {
 public:
  // Whether `bytes` more may be read; refused bytes are not counted.
  using Charge = std::function<bool(qint64 bytes)>;

  LocalFileReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, qint64 limit,
                 QObject* parent = nullptr, Charge charge = {});
  ~LocalFileReply() override;

  // A reply that fails at once with `error`: what a request that may not be
  // made is answered with.
  static QNetworkReply* refused(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                                NetworkError error, QObject* parent = nullptr);

  void abort() override;
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;

 private:
  struct Refusal {};
  LocalFileReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, NetworkError error,
                 QObject* parent, Refusal);
  void readSlice();
  void fail(NetworkError error, const QString& why);
  void closeFile();

  int m_fd = -1;
  qint64 m_limit = 0;
  Charge m_charge;
  QByteArray m_content;
  qint64 m_delivered = 0;  // bytes of m_content the page has read
  bool m_complete = false;
  bool m_done = false;
};
