/*
 * Reads and writes the phone remote's datagrams. decodePhoneDatagram reads the command, then
 * exactly the fields that command carries, and returns a PhoneDatagram that is valid only when
 * every field was read and no byte remains; each refusal keeps its reason for the debug log. The
 * writers build the same stream layout, screenFrameDatagrams cuts one encoded frame into those
 * datagrams, and decodePhonePicture turns reassembled phone bytes into an image only after its
 * declared size passes the board's limits.
 */
#include "board/classroom/phone/phone_protocol.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include "board/objects/common/safe_stream.h"

namespace phone {

using classroom::PacketPart;

namespace {

// Marks the datagram invalid with its reason; fields read before the failure stay set.
PhoneDatagram refuse(PhoneDatagram d, const QString& why) {
  d.valid = false;
  d.error = why;
  return d;
}

bool isPart(qint32 v) { return v >= qint32(PacketPart::Whole) && v <= qint32(PacketPart::Last); }

// Reads part, value, [board port,] bytes of an image part.
bool readImagePart(BoardDataStream& in, PhoneDatagram& d, bool withBoardPort) {
  qint32 part = 0;
  if (!readValue(in, part) || !readValue(in, d.value)) return false;
  if (withBoardPort && !readValue(in, d.boardPort)) return false;
  if (!readBytes(in, d.bytes, kMaxDatagramBytes)) return false;
  // The part is checked only after every field was read; marking the stream corrupt also makes the
  // caller's later ok(in) check fail.
  if (!isPart(part)) {
    markCorrupt(in);
    return false;
  }
  d.part = PacketPart(part);
  return true;
}

}  // namespace

PhoneDatagram decodePhoneDatagram(const QByteArray& bytes, const QHostAddress& source) {
  PhoneDatagram d;
  d.source = source;
  BoardDataStream in(bytes);
  qint32 command = 0;
  if (!readValue(in, command)) return refuse(d, QStringLiteral("no command"));
  // Any number is cast here; a value outside the table reaches the default branch and is refused.
  d.command = PhoneCommand(command);
  switch (d.command) {
    case PhoneCommand::Connect:
      if (!readValue(in, d.port) || !readValue(in, d.width) || !readValue(in, d.height))
        return refuse(d, QStringLiteral("short connect"));
      break;
    case PhoneCommand::Stop:
    case PhoneCommand::NextPage:
    case PhoneCommand::PreviousPage:
      break;
    case PhoneCommand::Touch:
      if (!readValue(in, d.kind) || !readValue(in, d.x) || !readValue(in, d.y))
        return refuse(d, QStringLiteral("short touch"));
      break;
    case PhoneCommand::VideoFrame:
    case PhoneCommand::Photo:
    case PhoneCommand::ScreenFrame:
      // Only a screen frame carries the board port between the value and the bytes.
      if (!readImagePart(in, d, d.command == PhoneCommand::ScreenFrame))
        return refuse(d, QStringLiteral("short, oversized or unknown image part"));
      // A whole or first part may be empty, a middle or last part may not.
      if ((d.part == PacketPart::Middle || d.part == PacketPart::Last) && d.bytes.isEmpty())
        return refuse(d, QStringLiteral("empty image part"));
      break;
    default:
      return refuse(d, QStringLiteral("unknown command %1").arg(command));
  }
  // Trailing bytes refuse a datagram even when every field read well, so each command has exactly
  // one accepted layout.
  if (!ok(in) || !in.atEnd()) return refuse(d, QStringLiteral("bytes after the datagram's fields"));
  d.valid = true;
  return d;
}

QByteArray writeCommand(PhoneCommand command) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(command);
  return out;
}

QByteArray writeConnect(int port, int width, int height) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(PhoneCommand::Connect) << qint32(port) << qint32(width) << qint32(height);
  return out;
}

QByteArray writeTouch(int kind, int x, int y) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(PhoneCommand::Touch) << qint32(kind) << qint32(x) << qint32(y);
  return out;
}

QByteArray writeImagePart(PhoneCommand command, PacketPart part, qint32 value, const QByteArray& bytes) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(command) << qint32(part) << value << bytes;
  return out;
}

void writeScreenFrame(QByteArray& out, PacketPart part, qint32 value, qint32 boardPort, const char* bytes,
                      int length) {
  out.clear();
  BoardDataStream s(&out, QIODevice::WriteOnly);
  s << qint32(PhoneCommand::ScreenFrame) << qint32(part) << value << boardPort;
  s.writeBytes(bytes, uint(length));
}

// Example with the classroom sizes 49152 and 49112: a 100000-byte JPEG is over the whole limit, so
// the first part carries bytes 0 to 49111 with value 100000, the total; the loop adds one middle
// part at offset 49112, since 49112 + 49112 < 100000; the last part starts at 98224 with 1776
// bytes. Middle and last parts carry their offset as value. As the total exceeds kWholeLimit,
// which is above kPartSize, the last part is never empty.
QList<QByteArray> screenFrameDatagrams(const QByteArray& jpeg, qint32 boardPort) {
  QList<QByteArray> out;
  QByteArray d;
  const int total = jpeg.size();
  if (total <= kWholeLimit) {
    writeScreenFrame(d, PacketPart::Whole, 0, boardPort, jpeg.constData(), total);
    out << d;
    return out;
  }
  writeScreenFrame(d, PacketPart::First, total, boardPort, jpeg.constData(), kPartSize);
  out << d;
  int offset = kPartSize;
  while (offset + kPartSize < total) {
    writeScreenFrame(d, PacketPart::Middle, offset, boardPort, jpeg.constData() + offset, kPartSize);
    out << d;
    offset += kPartSize;
  }
  writeScreenFrame(d, PacketPart::Last, offset, boardPort, jpeg.constData() + offset, total - offset);
  out << d;
  return out;
}

// Example: a 2160 by 1080 phone and a 1920 by 1080 desktop give 1080 by 540. Halving happens once,
// and a result still wider than the desktop takes the desktop's whole size: 3840 by 2160 against
// 1280 by 720 gives 1280 by 720.
QSize castFrameSize(const QSize& phone, const QSize& desktop) {
  QSize size = phone;
  if (size.width() > 1600) size = QSize(size.width() / 2, size.height() / 2);
  if (size.width() > desktop.width()) size = desktop;
  return size;
}

QImage decodePhonePicture(const QByteArray& bytes) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  const char* format = nullptr;
  // Only the leading signature picks the format; content detection is then turned off so neither
  // reader tries another format.
  if (bytes.startsWith(QByteArray::fromRawData("\xff\xd8\xff", 3))) format = "jpeg";
  else if (bytes.startsWith(QByteArray::fromRawData(kPng, 8))) format = "png";
  if (!format) return QImage();
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  // size() reads only the header, so an oversized picture is refused before its pixels are
  // decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > StreamLimits::kMaxImageSide || size.height() > StreamLimits::kMaxImageSide ||
      qint64(size.width()) * size.height() > StreamLimits::kMaxImagePixels)
    return QImage();
  // The header was read to learn the size: start again for the picture.
  buffer.seek(0);
  QImageReader picture(&buffer, format);
  picture.setDecideFormatFromContent(false);
  QImage image;
  if (!picture.read(&image)) return QImage();
  return image;
}

}  // namespace phone
