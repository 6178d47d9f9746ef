/*
 * Tests the phone datagram format with no sockets involved. The phonetest writers build each kind
 * of datagram, and decodePhoneDatagram must read the fields back or refuse the bytes.
 * screenFrameDatagrams cuts a JPEG frame into a single datagram or into parts, and FrameCollector
 * puts the parts back together on the phone side. castFrameSize picks the size of the cast picture
 * from the phone size and the desktop size. decodePhonePicture returns an image only for JPEG or
 * PNG input within its limits.
 */
#include "board/classroom/phone/phone_protocol.h"

#include <gtest/gtest.h>

#include "board/classroom/phone/tests/phone_test_util.h"
#include "board/objects/common/safe_stream.h"

using namespace phone;
using classroom::PacketPart;

namespace {

// The sender address passed with every datagram; the decoder copies it into d.source.
const QHostAddress kPhone(QStringLiteral("127.0.0.2"));

// Packs each value as a qint32 through BoardDataStream, four bytes apiece, so malformed headers
// can be built by hand field by field.
QByteArray ints(std::initializer_list<qint32> values) {
  QByteArray out;
  BoardDataStream s(&out, QIODevice::WriteOnly);
  for (qint32 v : values) s << v;
  return out;
}

// Each writer's output must decode to the same command and the same fields: port and size for a
// connect, kind and position for a touch, part, value and bytes for an image part.
TEST(PhoneProtocol, WritersRoundTripThroughTheDecoder) {
  PhoneDatagram d = decodePhoneDatagram(writeConnect(40000, 1080, 2160), kPhone);
  ASSERT_TRUE(d.valid) << qPrintable(d.error);
  EXPECT_EQ(d.command, PhoneCommand::Connect);
  EXPECT_EQ(d.source, kPhone);
  EXPECT_EQ(d.port, 40000);
  EXPECT_EQ(d.width, 1080);
  EXPECT_EQ(d.height, 2160);

  // A negative y passes the decoder, so range checks on touches are left to the session, which
  // clamps them.
  d = decodePhoneDatagram(writeTouch(3, 12, -4), kPhone);
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.command, PhoneCommand::Touch);
  EXPECT_EQ(d.kind, 3);
  EXPECT_EQ(d.x, 12);
  EXPECT_EQ(d.y, -4);

  d = decodePhoneDatagram(writeImagePart(PhoneCommand::Photo, PacketPart::Middle, 500, "abc"), kPhone);
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.part, PacketPart::Middle);
  EXPECT_EQ(d.value, 500);
  EXPECT_EQ(d.bytes, QByteArray("abc"));

  for (PhoneCommand c : {PhoneCommand::Stop, PhoneCommand::NextPage, PhoneCommand::PreviousPage}) {
    d = decodePhoneDatagram(writeCommand(c), kPhone);
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.command, c);
  }
  // The stop datagram is the bare big-endian command.
  EXPECT_EQ(writeCommand(PhoneCommand::Stop), QByteArray::fromHex("00000002"));
}

// Each case breaks a datagram in a single way. The trailing-byte and stop-with-a-field cases show
// that the decoder wants the exact length for a command, not just a minimum. The last case
// announces 100 bytes but carries only 3.
TEST(PhoneProtocol, RefusesWhatTheTableDoesNotHold) {
  // One byte over the cap on a datagram's size.
  const QByteArray tooBig(kMaxDatagramBytes + 1, 'x');
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"half a command", QByteArray::fromHex("0000")},
      {"unknown command", ints({9})},
      {"negative command", ints({-1})},
      {"short connect", ints({1, 40000, 1080})},
      {"connect with a trailing byte", ints({1, 40000, 1080, 2160}) + 'x'},
      {"stop with a field", ints({2, 0})},
      {"short touch", ints({3, 1, 5})},
      {"part 0", writeImagePart(PhoneCommand::Photo, PacketPart(0), 0, "abc")},
      {"part 5", writeImagePart(PhoneCommand::VideoFrame, PacketPart(5), 0, "abc")},
      {"empty middle part", writeImagePart(PhoneCommand::Photo, PacketPart::Middle, 10, QByteArray())},
      {"empty last part", writeImagePart(PhoneCommand::Photo, PacketPart::Last, 10, QByteArray())},
      {"byte field over the cap", writeImagePart(PhoneCommand::Photo, PacketPart::Whole, 0, tooBig)},
      {"byte length beyond the datagram", ints({5, 1, 0, 100}) + "abc"},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodePhoneDatagram(c.bytes, kPhone).valid) << c.what;
}

// The sizes sit on each side of the limits: 1 byte, exactly kWholeLimit, one byte over, and exact
// and one-over multiples of kPartSize. A single collector serves every size, so it must start
// afresh after each finished frame, and bad stays 0 only if no datagram was refused.
TEST(PhoneProtocol, ScreenFramesAreCutLikeClassroomPayloads) {
  phonetest::FrameCollector phoneSide;
  for (int size : {1, kWholeLimit, kWholeLimit + 1, 2 * kPartSize, 2 * kPartSize + 1, 5 * kPartSize + 7}) {
    QByteArray jpeg(size, Qt::Uninitialized);
    // The byte pattern depends on both the index and the size, so a shifted or swapped part cannot
    // pass for the right one.
    for (int i = 0; i < size; ++i) jpeg[i] = char(i * 31 + size);
    const QList<QByteArray> datagrams = screenFrameDatagrams(jpeg, 17879);
    // Above the limit the count is a rounded-up division; for example, 2 * kPartSize + 1 bytes
    // gives 3 datagrams.
    const int expected = size <= kWholeLimit ? 1 : (size + kPartSize - 1) / kPartSize;
    ASSERT_EQ(datagrams.size(), expected) << size;
    std::optional<QByteArray> whole;
    for (const QByteArray& d : datagrams) {
      // The frame may only be complete after its final datagram; no earlier datagram may finish
      // it.
      EXPECT_FALSE(whole.has_value()) << "complete before its last part, size " << size;
      whole = phoneSide.feed(d);
    }
    ASSERT_TRUE(whole.has_value()) << size;
    EXPECT_EQ(*whole, jpeg) << size;
    EXPECT_EQ(phoneSide.boardPort, 17879);
  }
  EXPECT_EQ(phoneSide.bad, 0);
}

// A whole frame has value 0, and it carries the board's port in its header.
TEST(PhoneProtocol, AFrameOfExactly49152BytesIsOneWholeDatagram) {
  const QList<QByteArray> datagrams = screenFrameDatagrams(QByteArray(49152, 'j'), 17878);
  ASSERT_EQ(datagrams.size(), 1);
  const PhoneDatagram d = decodePhoneDatagram(datagrams[0], kPhone);
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.command, PhoneCommand::ScreenFrame);
  EXPECT_EQ(d.part, PacketPart::Whole);
  EXPECT_EQ(d.value, 0);
  EXPECT_EQ(d.boardPort, 17878);
  EXPECT_EQ(d.bytes.size(), 49152);
}

// The cases cover halving both sides, taking the desktop size, keeping the phone size, tiny and
// huge phones, and the boundary where 1600 wide is not treated as over 1600.
TEST(PhoneProtocol, FrameSizeRule) {
  const struct {
    QSize phone, desktop, frame;
  } cases[] = {
      {{2160, 1080}, {1920, 1080}, {1080, 540}},
      {{1920, 1080}, {1366, 768}, {960, 540}},
      {{1500, 800}, {1280, 1024}, {1280, 1024}},
      {{1600, 900}, {1920, 1080}, {1600, 900}},  // 1600 is not over 1600
      {{1, 1}, {1920, 1080}, {1, 1}},
      {{8192, 8192}, {1920, 1080}, {1920, 1080}},
      {{8192, 8192}, {4096, 2160}, {4096, 4096}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(castFrameSize(c.phone, c.desktop), c.frame) << c.phone.width() << "x" << c.phone.height();
}

// PNG is lossless, so the decoded image must equal the source; JPEG is lossy, so only its size is
// checked.
TEST(PhoneProtocol, PicturesAreJpegOrPngWithinTheLimits) {
  const QImage source = phonetest::picture(64, 48);
  const QImage jpeg = decodePhonePicture(phonetest::encoded(source, "JPG"));
  EXPECT_EQ(jpeg.size(), QSize(64, 48));
  const QImage png = decodePhonePicture(phonetest::encoded(source, "PNG"));
  EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), source);

  QByteArray damaged = phonetest::encoded(source, "JPG");
  // Cut to 12 bytes, the data keeps a JPEG start but holds no picture.
  damaged.truncate(12);
  const QByteArray svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
  const struct {
    const char* what;
    QByteArray bytes;
  } refused[] = {
      {"GIF", QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         43)},
      {"SVG", svg},
      {"BMP", phonetest::encoded(source, "BMP")},
      {"PNG of 100000 x 100000", phonetest::pngHeader(100000, 100000)},
      {"PNG of 32768 x 1", phonetest::pngHeader(32768, 1)},
      {"damaged JPEG", damaged},
      {"JPEG signature only", QByteArray::fromHex("ffd8ff")},
      {"nothing", QByteArray()},
  };
  // Every refused input must give a null image. The 32768 x 1 header fails even though its area is
  // small.
  for (const auto& c : refused) EXPECT_TRUE(decodePhonePicture(c.bytes).isNull()) << c.what;
}

}  // namespace
