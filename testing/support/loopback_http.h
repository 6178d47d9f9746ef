// An http server on loopback for tests of pages that fetch: each request is
// read up to its blank line (a request over 64 KiB is never answered) and
// handed to answer() with its path.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

namespace testsupport {

class LoopbackHttp : public QTcpServer {
 public:
  LoopbackHttp();
  QString address(const QString& path) const;
  // Sends `body` as an html page and closes; `headers` end in "\r\n".
  static void reply(QTcpSocket* socket, const QByteArray& body, const QByteArray& headers = QByteArray());

 protected:
  virtual void answer(QTcpSocket* socket, const QString& path) = 0;
  void incomingConnection(qintptr handle) override;
};

}  // namespace testsupport
