// The classroom wire: every datagram teacher and students exchange, in one
// place. Writers build the datagrams; decodeDatagram checks one from the
// network (bytes and where it came from, no socket), so the panels, the
// board view, the tests and the fuzz target all read the same way.
//
// Every datagram is one board stream (Qt_5_3, big-endian): a signed 32-bit
// ClassroomCode, then the fields of that code. A datagram is taken only when
// it is read to its last byte; anything else is refused whole.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class QUdpSocket;

namespace classroom {

// The teacher receives discovery, join, leave and students' board data here.
constexpr quint16 kTeacherPort = 45455;
// A student receives announcements, speak control and the class's board data here.
constexpr quint16 kStudentPort = 24363;
// Students ask for classrooms on this group; the teacher's receiver joins it.
extern const char* const kDiscoveryGroup;  // "238.255.255.255"

// A board-data payload of at most this many bytes goes in one datagram.
constexpr int kWholeLimit = 49152;
// Larger payloads go in parts of this many bytes (the last one shorter).
constexpr int kPartSize = 49112;
// The largest payload a sender queues and a receiver reassembles.
constexpr int kMaxPayload = 64 * 1024 * 1024;
// What a received datagram may carry in its byte field, and a name and a group.
constexpr int kMaxDatagramBytes = kWholeLimit;
constexpr int kMaxNameChars = 64;
constexpr int kMaxGroupChars = 15;
// Receive buffer asked for on board-data sockets (the kernel may give less).
constexpr int kBoardDataReceiveBuffer = 1024 * 1024;
// The multicast time-to-live of board data.
constexpr int kBoardDataTtl = 100;

enum class ClassroomCode : qint32 {
  Discover = 0,
  Join = 1,
  Leave = 2,  // student to teacher; teacher to student it means class over
  MaySpeak = 3,
  MayNotSpeak = 4,
  Announcement = 6,
  BoardData = 7,
};

enum class PacketPart : qint32 { Whole = 1, First = 2, Middle = 3, Last = 4 };
enum class PacketKind : qint32 { Object = 1, Page = 2 };
enum class PacketAction : qint32 { Send = 1, Update = 2 };

// The board-data datagram after its code. `value` is 0 in a whole datagram,
// the payload's total size in a first part and the offset of `bytes` within
// the payload in a middle or last part.
struct ClassroomPacket {
  PacketPart part = PacketPart::Whole;
  PacketKind kind = PacketKind::Object;
  PacketAction action = PacketAction::Send;
  qint32 value = 0;
  qint32 id = 0;
  QByteArray bytes;
};

// The classroom group of a teacher: "238" and the local IPv4 address from its
// first "." on (192.168.1.20 gives 238.168.1.20). Empty for a text that is
// not an IPv4 address.
QString classroomGroup(const QString& localIPv4);

// --- Writers -------------------------------------------------------------------

QByteArray writeDiscover();
QByteArray writeJoin(const QString& studentName);
QByteArray writeLeave();  // also the teacher's class over
QByteArray writeMaySpeak();
QByteArray writeMayNotSpeak();
QByteArray writeAnnouncement(const QString& classroomName, const QString& group);
// Appends the datagram to `out` after clearing it, so one buffer serves every part.
void writePacket(QByteArray& out, PacketPart part, PacketKind kind, PacketAction action, qint32 value,
                 qint32 id, const char* bytes, int length);
QByteArray writePacket(const ClassroomPacket& packet);

// --- Decoder ---------------------------------------------------------------------

struct ClassroomDatagram {
  bool valid = false;
  QString error;  // why it was refused, for the debug channel
  ClassroomCode code = ClassroomCode::Discover;
  QHostAddress source;
  QString name;   // join: the student; announcement: the classroom
  QString group;  // announcement: the classroom group
  ClassroomPacket packet;  // board data
};

// Checks one datagram: a known code, its fields bounded (a name of at most
// 64 characters, a group of at most 15 that is an IPv4 multicast address,
// board-data parts, kinds and actions from their lists, at most 49152 bytes
// carried, a middle or last part never empty) and nothing after them.
ClassroomDatagram decodeDatagram(const QByteArray& bytes, const QHostAddress& source);

// Asks for the board-data receive buffer on a socket (the kernel may cap it).
void prepareBoardDataSocket(QUdpSocket& socket);

}  // namespace classroom
