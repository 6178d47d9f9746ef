/*
 * Builds and checks classroom datagrams as one board stream each, so writers and the decoder share
 * one field order. Writers put the signed code first, then that code's fields. decodeDatagram
 * reads the code and exactly the fields that code has, each bounded. It refuses anything else
 * through refuse, which keeps the reason. classroomGroup maps a local IPv4 address to the
 * classroom's multicast group.
 */
#include "board/classroom/classroom/classroom_protocol.h"

#include <QtCore/QDataStream>
#include <QtCore/QStringList>
#include <QtNetwork/QUdpSocket>

#include "board/objects/common/safe_stream.h"

namespace classroom {

const char* const kDiscoveryGroup = "238.255.255.255";

QString classroomGroup(const QString& localIPv4) {
  QHostAddress address;
  if (!address.setAddress(localIPv4) || address.protocol() != QAbstractSocket::IPv4Protocol) return QString();
  const QString text = address.toString();
  return QStringLiteral("238") + text.mid(text.indexOf(QLatin1Char('.')));
}

namespace {

QByteArray codeOnly(ClassroomCode code) {
  QByteArray out;
  // Each code-only datagram is just the signed 32-bit code, four bytes long.
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(code);
  return out;
}

// Part codes run from 1 to 4 without gaps, so a range check covers them; 0 and 5 are refused.
bool isPart(qint32 v) { return v >= qint32(PacketPart::Whole) && v <= qint32(PacketPart::Last); }
bool isKind(qint32 v) { return v == qint32(PacketKind::Object) || v == qint32(PacketKind::Page); }
bool isAction(qint32 v) { return v == qint32(PacketAction::Send) || v == qint32(PacketAction::Update); }

bool isMulticastIPv4(const QString& text) {
  QHostAddress address;
  return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol && address.isMulticast();
}

// Keeps whatever fields were already read, together with the reason.
ClassroomDatagram refuse(ClassroomDatagram d, const QString& why) {
  d.valid = false;
  d.error = why;
  return d;
}

}  // namespace

QByteArray writeDiscover() { return codeOnly(ClassroomCode::Discover); }
QByteArray writeLeave() { return codeOnly(ClassroomCode::Leave); }
QByteArray writeMaySpeak() { return codeOnly(ClassroomCode::MaySpeak); }
QByteArray writeMayNotSpeak() { return codeOnly(ClassroomCode::MayNotSpeak); }

QByteArray writeJoin(const QString& studentName) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(ClassroomCode::Join) << studentName;
  return out;
}

QByteArray writeAnnouncement(const QString& classroomName, const QString& group) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(ClassroomCode::Announcement) << classroomName << group;
  return out;
}

void writePacket(QByteArray& out, PacketPart part, PacketKind kind, PacketAction action, qint32 value, qint32 id,
                 const char* bytes, int length) {
  out.clear();
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(ClassroomCode::BoardData) << qint32(part) << qint32(kind) << qint32(action) << value << id;
  // The QByteArray form: a 32-bit length, then the bytes.
  s.writeBytes(bytes, uint(length));
}

QByteArray writePacket(const ClassroomPacket& p) {
  QByteArray out;
  writePacket(out, p.part, p.kind, p.action, p.value, p.id, p.bytes.constData(), p.bytes.size());
  return out;
}

ClassroomDatagram decodeDatagram(const QByteArray& bytes, const QHostAddress& source) {
  ClassroomDatagram d;
  d.source = source;
  BoardDataStream in(bytes);
  qint32 code = -1;
  // Fewer than four bytes refuse the datagram before any code is set.
  if (!readValue(in, code)) return refuse(d, QStringLiteral("no code"));
  d.code = ClassroomCode(code);
  switch (d.code) {
    case ClassroomCode::Discover:
    case ClassroomCode::Leave:
    case ClassroomCode::MaySpeak:
    case ClassroomCode::MayNotSpeak:
      break;
    case ClassroomCode::Join:
      if (!readString(in, d.name, kMaxNameChars)) return refuse(d, QStringLiteral("bad student name"));
      break;
    case ClassroomCode::Announcement:
      if (!readString(in, d.name, kMaxNameChars) || !readString(in, d.group, kMaxGroupChars))
        return refuse(d, QStringLiteral("bad announcement"));
      if (!isMulticastIPv4(d.group)) return refuse(d, QStringLiteral("classroom group is no multicast address"));
      break;
    case ClassroomCode::BoardData: {
      qint32 part = 0, kind = 0, action = 0, value = 0, id = 0;
      // All five integers and the length-prefixed bytes must be present, and the byte field may
      // not exceed 49152.
      if (!readValue(in, part) || !readValue(in, kind) || !readValue(in, action) || !readValue(in, value) ||
          !readValue(in, id) || !readBytes(in, d.packet.bytes, kMaxDatagramBytes))
        return refuse(d, QStringLiteral("short or oversized board data"));
      if (!isPart(part) || !isKind(kind) || !isAction(action))
        return refuse(d, QStringLiteral("unknown part, kind or action"));
      d.packet.part = PacketPart(part);
      d.packet.kind = PacketKind(kind);
      d.packet.action = PacketAction(action);
      d.packet.value = value;
      d.packet.id = id;
      // A whole or first part may carry no bytes; a middle or last one may not.
      if ((d.packet.part == PacketPart::Middle || d.packet.part == PacketPart::Last) && d.packet.bytes.isEmpty())
        return refuse(d, QStringLiteral("empty part"));
      break;
    }
    default:
      // Code 5, negative codes and any code beyond 7 land here.
      return refuse(d, QStringLiteral("unknown code %1").arg(code));
  }
  // This check runs after every case: a four-byte Leave passes, and the same datagram with one
  // more byte appended is refused.
  if (!ok(in) || !in.atEnd()) return refuse(d, QStringLiteral("bytes after the datagram's fields"));
  d.valid = true;
  return d;
}

void prepareBoardDataSocket(QUdpSocket& socket) {
  // This only requests the size; the result is not checked.
  socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kBoardDataReceiveBuffer);
}

}  // namespace classroom
