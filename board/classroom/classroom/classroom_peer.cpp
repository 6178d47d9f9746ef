/*
 * Holds the helpers both classroom ends share: joining the group on the right interface, reading
 * datagrams within a size bound, wrapping board data in a stream that carries its source, and
 * limiting discovery answers. withBoardData and boardDataOf pair up through a dynamic property on
 * the stream's QBuffer.
 */
#include "board/classroom/classroom/classroom_peer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QUdpSocket>

#include "board/objects/common/file_helpers.h"

namespace classroom {

const char* const kSourceProperty = "classroomSource";

LocalAddress systemLocalAddress() {
  return [] { return localIPv4Address(); };
}

void sendControl(const PeerOptions& options, QUdpSocket* socket, const QByteArray& datagram, const QString& address,
                 quint16 port) {
  const QHostAddress target(address);
  if (target.isNull()) return;
  if (options.controlSink) {
    options.controlSink(datagram, target, port);
    return;
  }
  if (socket) socket->writeDatagram(datagram, target, port);
}

bool joinGroupOn(QUdpSocket& socket, const QHostAddress& group, const QString& local) {
  const QHostAddress address(local);
  if (!address.isNull()) {
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces()) {
      if (!(itf.flags() & QNetworkInterface::IsUp)) continue;
      for (const QNetworkAddressEntry& entry : itf.addressEntries()) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
        // Picking the interface whose own address or subnet covers local ties the join to the
        // classroom's network; the default join is used when none matches.
        if (entry.ip() == address || address.isInSubnet(entry.ip(), entry.prefixLength()))
          return socket.joinMulticastGroup(group, itf);
      }
    }
  }
  return socket.joinMulticastGroup(group);
}

void withBoardData(const QByteArray& datagram, const QString& source, const std::function<void(QDataStream&)>& emitSignal) {
  QBuffer buffer;
  buffer.setData(datagram);
  buffer.open(QIODevice::ReadOnly);
  buffer.setProperty(kSourceProperty, source);
  // Qt_5_3 matches the wire format, and reading the code leaves the stream at the part field. The
  // buffer is local, so the stream is valid only during emitSignal.
  QDataStream stream(&buffer);
  stream.setVersion(QDataStream::Qt_5_3);
  qint32 code = 0;
  stream >> code;
  emitSignal(stream);
}

bool boardDataOf(QDataStream& stream, QByteArray* datagram, QString* source) {
  auto* buffer = qobject_cast<QBuffer*>(stream.device());
  if (!buffer) return false;
  const QVariant from = buffer->property(kSourceProperty);
  if (!from.isValid()) return false;
  *datagram = buffer->data();
  *source = from.toString();
  return true;
}

void readDatagrams(QUdpSocket& socket, const std::function<void(const QByteArray&, const QHostAddress&)>& take) {
  // A datagram larger than the biggest part, its header and some room is no classroom datagram.
  constexpr qint64 kLargest = kMaxDatagramBytes + 1024;
  while (socket.hasPendingDatagrams()) {
    const qint64 size = socket.pendingDatagramSize();
    QHostAddress from;
    if (size < 0 || size > kLargest) {
      socket.readDatagram(nullptr, 0, &from);
      continue;
    }
    QByteArray bytes(int(size), Qt::Uninitialized);
    const qint64 got = socket.readDatagram(bytes.data(), size, &from);
    if (got < 0) break;
    bytes.truncate(int(got));
    take(bytes, from);
  }
}

bool AnswerLimiter::allow(const QString& source, qint64 nowMs) {
  auto it = last_.find(source);
  if (it != last_.end()) {
    // With a 1000 ms interval, a source answered at 500 is refused at 1200 (700 ms later) and
    // allowed at 1600, which becomes its new stamp.
    if (nowMs - it.value() < interval_) return false;
    it.value() = nowMs;
    return true;
  }
  if (last_.size() >= max_) {
    // When full, entries at least one interval old are pruned before a new source is admitted. If
    // none are old enough, the new source is refused and no entry is evicted.
    for (auto i = last_.begin(); i != last_.end();) {
      if (nowMs - i.value() >= interval_)
        i = last_.erase(i);
      else
        ++i;
    }
    if (last_.size() >= max_) return false;
  }
  last_.insert(source, nowMs);
  return true;
}

}  // namespace classroom
