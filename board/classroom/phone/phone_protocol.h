// The phone remote's wire, beside the classroom codec: every datagram a phone
// and the board exchange, the screen-frame layout and the frame-size rule.
// decodePhoneDatagram checks one datagram from bytes and where it came from,
// no socket, so the server, the tests and the fuzz target read alike.
//
// A datagram is one board stream (Qt_5_3, big-endian): a signed 32-bit
// PhoneCommand, then its fields. It is taken only when read to its last byte.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>

#include "board/classroom/classroom/classroom_protocol.h"

namespace phone {

// The board listens on the first port of this range it can hold alone.
constexpr quint16 kFirstPort = 17878;
constexpr int kPortCount = 100;
// A phone screen is 1 to 8192 pixels each way.
constexpr int kMaxPhoneSide = 8192;
// A photo or video frame reassembles to at most this many bytes.
constexpr int kMaxPicture = 32 * 1024 * 1024;
// What one datagram's byte field may carry (a UDP datagram holds less).
constexpr int kMaxDatagramBytes = 65536;
// Screen frames: the classroom cut (one datagram up to 49152 bytes, else
// parts of 49112), 60 ms after every part but the last, JPEG quality 70.
constexpr int kWholeLimit = classroom::kWholeLimit;
constexpr int kPartSize = classroom::kPartSize;
constexpr int kPartPauseMs = 60;
constexpr int kJpegQuality = 70;
// Sends not taken whole are written again after 40 ms, three writes at most.
constexpr int kWriteTries = 3;
constexpr int kWritePauseMs = 40;

enum class PhoneCommand : qint32 {
  Connect = 1,
  Stop = 2,  // board to phone it means disconnect
  Touch = 3,
  VideoFrame = 4,
  Photo = 5,
  ScreenFrame = 6,
  NextPage = 7,
  PreviousPage = 8,
};

enum class TouchKind : qint32 { Down = 1, Up = 2 };  // any other value moves

struct PhoneDatagram {
  bool valid = false;
  QString error;  // why it was refused, for the debug channel
  PhoneCommand command = PhoneCommand::Stop;
  QHostAddress source;
  // Connect: the phone's port and screen size, as sent (checked by the server).
  qint32 port = 0;
  qint32 width = 0;
  qint32 height = 0;
  // Touch.
  qint32 kind = 0;
  qint32 x = 0;
  qint32 y = 0;
  // Video frame, photo and screen frame.
  classroom::PacketPart part = classroom::PacketPart::Whole;
  qint32 value = 0;
  qint32 boardPort = 0;
  QByteArray bytes;
};

// Checks one datagram: a command of the table with exactly its fields, parts
// 1 to 4, at most kMaxDatagramBytes carried, a middle or last part never
// empty. Field values are the server's to judge.
PhoneDatagram decodePhoneDatagram(const QByteArray& bytes, const QHostAddress& source);

// --- Writers (the board's own datagrams, and the phone's for tests) ------------

QByteArray writeCommand(PhoneCommand command);  // stop, disconnect, next, previous
QByteArray writeConnect(int port, int width, int height);
QByteArray writeTouch(int kind, int x, int y);
QByteArray writeImagePart(PhoneCommand command, classroom::PacketPart part, qint32 value, const QByteArray& bytes);
// Clears `out` and writes one screen-frame datagram into it.
void writeScreenFrame(QByteArray& out, classroom::PacketPart part, qint32 value, qint32 boardPort, const char* bytes,
                      int length);

// The datagrams of one encoded screen frame: one whole (part 1, value 0) up
// to kWholeLimit bytes, else a first part, middle parts and a last part.
QList<QByteArray> screenFrameDatagrams(const QByteArray& jpeg, qint32 boardPort);

// The frame-size rule: the phone's size, halved (integer division) when it
// is over 1600 wide, and the desktop's size instead when still wider than it.
QSize castFrameSize(const QSize& phone, const QSize& desktop);

// A JPEG or PNG picture from the phone, its declared size checked against
// the board's picture limits before anything is decoded; null for any other
// format, an oversized or a damaged picture.
QImage decodePhonePicture(const QByteArray& bytes);

}  // namespace phone
