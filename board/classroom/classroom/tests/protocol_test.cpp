// The classroom wire: golden bytes of every datagram, the classroom group,
// and the decoder's refusals.
#include <gtest/gtest.h>

#include <QtCore/QtEndian>

#include "board/classroom/classroom/classroom_protocol.h"

using namespace classroom;

namespace {

// Big-endian fields, built independently of QDataStream.
class Bytes {
 public:
  // Appends the value as four bytes, most significant first, whatever the host's byte order; every
  // other builder here goes through this, so a wrong order would shift every golden comparison at
  // once.
  Bytes& i32(qint32 v) {
    const qint32 be = qToBigEndian(v);
    data_.append(reinterpret_cast<const char*>(&be), 4);
    return *this;
  }
  // Unsigned values reuse the four-byte signed encoding bit for bit, so 0xFFFFFFFF goes out as FF
  // FF FF FF, the length the cases below use for a null string or byte array.
  Bytes& u32(quint32 v) { return i32(qint32(v)); }
  // Follows the QDataStream layout of a QString: a byte count of two per UTF-16 unit, then each
  // unit high byte first; "3B" gives 00 00 00 04 00 33 00 42, and a character such as 林 counts as
  // one unit.
  Bytes& string(const QString& s) {
    u32(quint32(s.size() * 2));
    for (QChar c : s) {
      data_.append(char(c.unicode() >> 8));
      data_.append(char(c.unicode() & 0xff));
    }
    return *this;
  }
  // A four-byte length, then the bytes themselves, as QDataStream writes a QByteArray.
  Bytes& bytes(const QByteArray& b) {
    u32(quint32(b.size()));
    data_.append(b);
    return *this;
  }
  // No length prefix, so cases can add stray trailing bytes or splice a hand-made header.
  Bytes& raw(const QByteArray& b) {
    data_.append(b);
    return *this;
  }
  operator QByteArray() const { return data_; }

 private:
  QByteArray data_;
};

// Passed to every decode so the tests can check that the datagram's source is the address it
// arrived from.
const QHostAddress kPeer(QStringLiteral("127.0.0.2"));

// Each writer's output must equal bytes built by hand, then decode back to its code; code 5 is
// absent here and refused in the decoder test.
TEST(ClassroomWire, ControlDatagramsHaveTheirGoldenBytesAndDecodeBack) {
  struct Case {
    const char* what;
    QByteArray written;
    QByteArray golden;
    ClassroomCode code;
  };
  const Case cases[] = {
      {"discover", writeDiscover(), Bytes().i32(0), ClassroomCode::Discover},
      {"join", writeJoin(QStringLiteral("Lin 林")), Bytes().i32(1).string(QStringLiteral("Lin 林")),
       ClassroomCode::Join},
      {"leave", writeLeave(), Bytes().i32(2), ClassroomCode::Leave},
      {"may speak", writeMaySpeak(), Bytes().i32(3), ClassroomCode::MaySpeak},
      {"may not speak", writeMayNotSpeak(), Bytes().i32(4), ClassroomCode::MayNotSpeak},
      {"announcement", writeAnnouncement(QStringLiteral("3B"), QStringLiteral("238.168.1.20")),
       Bytes().i32(6).string(QStringLiteral("3B")).string(QStringLiteral("238.168.1.20")),
       ClassroomCode::Announcement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.written.toHex(), c.golden.toHex());
    const ClassroomDatagram d = decodeDatagram(c.written, kPeer);
    ASSERT_TRUE(d.valid) << qPrintable(d.error);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.source, kPeer);
  }
  const ClassroomDatagram join = decodeDatagram(writeJoin(QStringLiteral("Lin 林")), kPeer);
  EXPECT_EQ(join.name, QStringLiteral("Lin 林"));
  // Index 5 is the announcement entry, so reordering the cases table changes what this reads.
  const ClassroomDatagram room = decodeDatagram(cases[5].written, kPeer);
  EXPECT_EQ(room.name, QStringLiteral("3B"));
  EXPECT_EQ(room.group, QStringLiteral("238.168.1.20"));
}

// Board data is code 7, then part, kind, action, value and id as 32-bit big-endian fields, then
// the length-prefixed bytes; the golden bytes show Middle as 3, Page as 2 and Update as 2.
TEST(ClassroomWire, BoardDataHasItsGoldenBytesAndDecodesBack) {
  ClassroomPacket p;
  p.part = PacketPart::Middle;
  p.kind = PacketKind::Page;
  p.action = PacketAction::Update;
  p.value = 49112;
  p.id = -123456;
  p.bytes = QByteArray("\x01\x02\x03", 3);
  const QByteArray bytes = writePacket(p);
  // Six four-byte fields make 24 bytes, and the length prefix makes 28, so three payload bytes
  // give 31.
  EXPECT_EQ(bytes.toHex(), QByteArray(Bytes().i32(7).i32(3).i32(2).i32(2).i32(49112).i32(-123456).bytes(p.bytes)).toHex());
  // Header and length prefix: 28 bytes.
  EXPECT_EQ(bytes.size(), 28 + 3);
  const ClassroomDatagram d = decodeDatagram(bytes, kPeer);
  ASSERT_TRUE(d.valid) << qPrintable(d.error);
  EXPECT_EQ(d.code, ClassroomCode::BoardData);
  EXPECT_EQ(d.packet.part, p.part);
  EXPECT_EQ(d.packet.kind, p.kind);
  EXPECT_EQ(d.packet.action, p.action);
  EXPECT_EQ(d.packet.value, p.value);
  EXPECT_EQ(d.packet.id, p.id);
  EXPECT_EQ(d.packet.bytes, p.bytes);

  // The largest whole datagram still decodes.
  p.part = PacketPart::Whole;
  p.value = 0;
  // kWholeLimit bytes in a Whole part is the boundary; the decoder test refuses one byte more.
  p.bytes = QByteArray(kWholeLimit, 'x');
  EXPECT_TRUE(decodeDatagram(writePacket(p), kPeer).valid);
}

// The group keeps the last three octets of an IPv4 address behind 238; anything that is not dotted
// IPv4 gives an empty string.
TEST(ClassroomWire, TheClassroomGroupIs238AndTheAddressFromItsFirstDot) {
  EXPECT_EQ(classroomGroup(QStringLiteral("192.168.1.20")), QStringLiteral("238.168.1.20"));
  EXPECT_EQ(classroomGroup(QStringLiteral("10.0.0.7")), QStringLiteral("238.0.0.7"));
  EXPECT_EQ(classroomGroup(QStringLiteral("127.0.0.1")), QStringLiteral("238.0.0.1"));
  EXPECT_EQ(classroomGroup(QStringLiteral("teacher")), QString());
  EXPECT_EQ(classroomGroup(QStringLiteral("::1")), QString());
  EXPECT_STREQ(kDiscoveryGroup, "238.255.255.255");
  EXPECT_EQ(kTeacherPort, 45455);
  EXPECT_EQ(kStudentPort, 24363);
}

TEST(ClassroomWire, TheDecoderRefusesWhatIsNotExactlyADatagram) {
  // 64 copies of one UTF-16 unit, the longest name the cases accept; 65 units are refused.
  const QString name64(64, QChar(u'名'));
  // A board-data header up to the id: code 7, part 1, kind 1, action 1, value 0, id 5, 24 bytes in
  // all; left(18) cuts it inside the value field.
  const QByteArray header = Bytes().i32(7).i32(1).i32(1).i32(1).i32(0).i32(5);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool valid;
  };
  // The cases pin the limits down: no bytes after the last field, parts 1 to 4 only, kind 3 and
  // action 0 out of range, a group that must be a multicast IPv4 address, and an empty middle or
  // last part refused.
  const Case cases[] = {
      {"empty", QByteArray(), false},
      {"half a code", QByteArray("\0\0", 2), false},
      {"code 5 is not used", Bytes().i32(5), false},
      {"unknown code", Bytes().i32(99), false},
      {"negative code", Bytes().i32(-1), false},
      {"discover with a byte more", Bytes().i32(0).raw("x"), false},
      {"leave with a string after it", Bytes().i32(2).string("x"), false},
      {"join without a name", Bytes().i32(1), false},
      {"join with a null name", Bytes().i32(1).u32(0xFFFFFFFFu), true},
      {"join with 64 characters", Bytes().i32(1).string(name64), true},
      {"join with 65 characters", Bytes().i32(1).string(name64 + "x"), false},
      {"join with a name longer than the datagram", Bytes().i32(1).u32(40).string("ab"), false},
      {"join with an odd byte count", Bytes().i32(1).u32(3).raw("abc"), false},
      {"join with trailing bytes", Bytes().i32(1).string("a").i32(0), false},
      {"announcement of 15 characters", Bytes().i32(6).string("c").string("239.255.255.255"), true},
      {"announcement of 16 characters", Bytes().i32(6).string("c").string("239.255.255.2550"), false},
      {"announcement of a unicast group", Bytes().i32(6).string("c").string("192.168.1.20"), false},
      {"announcement of a host name", Bytes().i32(6).string("c").string("example.org"), false},
      {"announcement without a group", Bytes().i32(6).string("c"), false},
      {"announcement with a 65-character name", Bytes().i32(6).string(name64 + "x").string("238.0.0.1"), false},
      {"board data", Bytes().raw(header).bytes("abc"), true},
      {"board data with a null byte array", Bytes().raw(header).u32(0xFFFFFFFFu), true},
      {"board data cut in its header", header.left(18), false},
      {"board data without its bytes", header, false},
      {"board data with fewer bytes than announced", Bytes().raw(header).u32(10).raw("abc"), false},
      {"board data with a byte more", Bytes().raw(header).bytes("abc").raw("z"), false},
      {"board data over 49152 bytes", Bytes().raw(header).bytes(QByteArray(kWholeLimit + 1, 'x')), false},
      {"part 0", Bytes().i32(7).i32(0).i32(1).i32(1).i32(0).i32(5).bytes("a"), false},
      {"part 5", Bytes().i32(7).i32(5).i32(1).i32(1).i32(0).i32(5).bytes("a"), false},
      {"kind 3", Bytes().i32(7).i32(1).i32(3).i32(1).i32(0).i32(5).bytes("a"), false},
      {"action 0", Bytes().i32(7).i32(1).i32(1).i32(0).i32(0).i32(5).bytes("a"), false},
      {"an empty middle part", Bytes().i32(7).i32(3).i32(2).i32(1).i32(49112).i32(5).bytes(""), false},
      {"an empty last part", Bytes().i32(7).i32(4).i32(2).i32(1).i32(49112).i32(5).bytes(""), false},
  };
  for (const Case& c : cases) {
    const ClassroomDatagram d = decodeDatagram(c.bytes, kPeer);
    EXPECT_EQ(d.valid, c.valid) << c.what << ": " << qPrintable(d.error);
    if (!d.valid) {
      // A refusal must always say why, so a caller logging d.error never logs nothing.
      EXPECT_FALSE(d.error.isEmpty()) << c.what;
    }
  }
}

}  // namespace
