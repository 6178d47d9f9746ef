/*
 * Takes each loopback connection as a QTcpSocket owned by the server and gathers its bytes until
 * the request head ends. It then passes the request path to the subclass's answer(), which can
 * respond through reply(). reply() writes one complete 200 response with its Content-Length and
 * disconnects, and the socket deletes itself once disconnected.
 */
#include "testing/support/loopback_http.h"

#include <QtNetwork/QTcpSocket>

#include <memory>

namespace testsupport {

LoopbackHttp::LoopbackHttp() { listen(QHostAddress::LocalHost); }

QString LoopbackHttp::address(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void LoopbackHttp::reply(QTcpSocket* socket, const QByteArray& body, const QByteArray& headers) {
  socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + headers +
                "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
  socket->disconnectFromHost();
}

void LoopbackHttp::incomingConnection(qintptr handle) {
  auto* socket = new QTcpSocket(this);
  socket->setSocketDescriptor(handle);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Shared by the lambda across readyRead calls, so a request that arrives over several reads is
  // joined before it is parsed.
  auto request = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
    *request += socket->readAll();
    if (!request->contains("\r\n\r\n") || request->size() > 65536) return;
    // The path is the second space-separated word of the request line, e.g. "GET /a.html HTTP/1.1"
    // gives "/a.html"; when that word is absent the path is empty.
    const QString path = QString::fromLatin1(request->split(' ').value(1));
    request->clear();
    answer(socket, path);
  });
}

}  // namespace testsupport
