/*
 * Tests PhoneSession without sockets. The fixture routes every sink into lists and counters, and a
 * manual clock that the tests move forward controls the pairing window. pairingOpened and
 * pairingClosed mark the dialog. A connect pairs only while the dialog is open or within a minute
 * after it closes, and from then on only the paired address is heard. Further cases check that
 * touches are mapped and clamped, that the button is released whenever the phone cannot release
 * it, that pictures are reassembled and filtered, and that IPv4-mapped addresses are reduced to
 * plain IPv4.
 */
#include "board/classroom/phone/phone_session.h"

#include <gtest/gtest.h>

#include "board/classroom/phone/tests/phone_test_util.h"

using namespace phone;
using classroom::PacketPart;

namespace {

// Two loopback addresses stand in for two different phones.
const QHostAddress kPhone(QStringLiteral("127.0.0.2"));
const QHostAddress kOther(QStringLiteral("127.0.0.3"));

// One recorded pointer call: a position on the desktop from 0 to 65535 on each axis, and the
// change to the button.
struct PointerCall {
  int ax, ay;
  PointerButton button;
};

class PhoneSessionTest : public ::testing::Test {
 public:
  // The board port set here, 17878, later appears in the shared snapshot of the phone's state.
  PhoneSessionTest() {
    PhoneSession::Sinks sinks;
    sinks.photo = [this](QImage& image) { photos << image; };
    sinks.video = [this](QImage& image) { videos << image; };
    sinks.nextPage = [this] { ++next; };
    sinks.previousPage = [this] { ++previous; };
    sinks.connected = [this] { ++connects; };
    sinks.pointer = [this](int ax, int ay, PointerButton b) { pointer << PointerCall{ax, ay, b}; };
    session = std::make_unique<PhoneSession>(sinks, clock.fn());
    session->setBoardPort(17878);
  }

  // Passes on handleDatagram's result, which is true when the session took the datagram.
  bool send(const QByteArray& datagram, const QHostAddress& from = kPhone) {
    return session->handleDatagram(datagram, from);
  }
  // By default this is a portrait 1080 x 2160 phone sending its frames to port 40000.
  bool connectPhone(const QHostAddress& from = kPhone, int width = 1080, int height = 2160) {
    return send(writeConnect(40000, width, height), from);
  }
  // An ASSERT in a void helper only returns from the helper, so the calling test keeps running
  // after a failed pairing.
  void pairPhone() {
    session->pairingOpened();
    ASSERT_TRUE(connectPhone());
  }
  // Replays the recorded calls in order, so the button counts as down if a LeftDown came after the
  // last LeftUp.
  bool buttonDown() const {
    bool down = false;
    for (const PointerCall& c : pointer) {
      if (c.button == PointerButton::LeftDown) down = true;
      if (c.button == PointerButton::LeftUp) down = false;
    }
    return down;
  }
  // Nothing reached the board beyond what a pairing did.
  void expectNothingHappened() {
    EXPECT_TRUE(photos.isEmpty());
    EXPECT_TRUE(videos.isEmpty());
    EXPECT_EQ(next, 0);
    EXPECT_EQ(previous, 0);
  }

  phonetest::ManualClock clock;
  std::unique_ptr<PhoneSession> session;
  QList<QImage> photos, videos;
  QList<PointerCall> pointer;
  int next = 0, previous = 0, connects = 0;
};

// The checks at 61 and 59 seconds sit on each side of the one-minute grace after pairingClosed. A
// refused connect leaves the state at None.
TEST_F(PhoneSessionTest, AConnectPairsOnlyWhileTheDialogIsOpenOrWithinAMinuteAfter) {
  EXPECT_FALSE(connectPhone()) << "no dialog was ever opened";
  EXPECT_FALSE(send(writeCommand(PhoneCommand::NextPage))) << "page commands need a pairing";
  EXPECT_EQ(next, 0);

  session->pairingOpened();
  session->pairingClosed();
  clock.ms += 61 * 1000;
  EXPECT_FALSE(connectPhone()) << "61 s after the dialog closed";
  EXPECT_EQ(session->state().state, ConnectionState::None);

  session->pairingOpened();
  session->pairingClosed();
  clock.ms += 59 * 1000;
  EXPECT_TRUE(connectPhone()) << "59 s after the dialog closed";
  EXPECT_EQ(session->pairedWith(), kPhone);
  EXPECT_EQ(connects, 1);

  // The snapshot holds the connect's address, port and size, along with the board port from the
  // fixture.
  const PhoneState state = session->shared().snapshot();
  EXPECT_EQ(state.state, ConnectionState::Connected);
  EXPECT_EQ(state.address, kPhone);
  EXPECT_EQ(state.port, 40000);
  EXPECT_EQ(state.width, 1080);
  EXPECT_EQ(state.height, 2160);
  EXPECT_EQ(state.boardPort, 17878);
}

TEST_F(PhoneSessionTest, APairedPhoneIsTheOnlyOneHeard) {
  pairPhone();
  // The dialog is open from pairPhone, yet a second address is refused because a pairing already
  // exists.
  EXPECT_FALSE(connectPhone(kOther)) << "a second address while paired, even with the dialog open";
  EXPECT_EQ(session->state().address, kPhone);

  const QByteArray photo = phonetest::encoded(phonetest::picture(8, 8), "PNG");
  // Every kind of datagram from the other address returns false and reaches no sink.
  for (const QByteArray& d : {writeCommand(PhoneCommand::Stop), writeTouch(1, 10, 10),
                              writeImagePart(PhoneCommand::VideoFrame, PacketPart::Whole, 0, photo),
                              writeImagePart(PhoneCommand::Photo, PacketPart::Whole, 0, photo),
                              writeCommand(PhoneCommand::NextPage), writeCommand(PhoneCommand::PreviousPage)})
    EXPECT_FALSE(send(d, kOther));
  EXPECT_TRUE(pointer.isEmpty());
  EXPECT_EQ(session->state().state, ConnectionState::Connected);
  expectNothingHappened();

  // The same phone stops and resumes; its page commands count in any state.
  EXPECT_TRUE(send(writeCommand(PhoneCommand::Stop)));
  EXPECT_EQ(session->shared().snapshot().state, ConnectionState::Stopped);
  EXPECT_TRUE(send(writeCommand(PhoneCommand::NextPage)));
  EXPECT_TRUE(send(writeCommand(PhoneCommand::PreviousPage)));
  EXPECT_EQ(next, 1);
  EXPECT_EQ(previous, 1);
  // One hour is far past the grace period, yet a resume needs no pairing window.
  clock.ms += 3600 * 1000;
  EXPECT_TRUE(connectPhone()) << "a paired phone resumes long after the dialog";
  EXPECT_EQ(session->state().state, ConnectionState::Connected);

  // Opening the dialog again ends the pairing; another phone may come.
  session->pairingOpened();
  // The new pairing clears the state, and page commands from the old phone are refused from then
  // on.
  EXPECT_EQ(session->shared().snapshot().state, ConnectionState::None);
  EXPECT_FALSE(send(writeCommand(PhoneCommand::NextPage)));
  EXPECT_TRUE(connectPhone(kOther));
  EXPECT_EQ(session->pairedWith(), kOther);
}

// Width and height must be 1 to 8192 and the port 1 to 65535; the values just outside each range
// are refused. After each refusal the session is still unpaired, and the connected sink never
// fires.
TEST_F(PhoneSessionTest, ConnectFieldsOutOfRangeAreRefused) {
  session->pairingOpened();
  const struct {
    int port, width, height;
  } refused[] = {{40000, 0, 2160}, {40000, -1, 2160}, {40000, 8193, 2160}, {40000, 1080, 0},
                 {40000, 1080, 8193}, {0, 1080, 2160}, {70000, 1080, 2160}, {-5, 1080, 2160}};
  for (const auto& c : refused) {
    EXPECT_FALSE(send(writeConnect(c.port, c.width, c.height))) << c.port << " " << c.width << "x" << c.height;
    EXPECT_FALSE(session->paired());
  }
  EXPECT_EQ(connects, 0);
  // A second connect from the same paired address is a reconnect, so both sizes at the limits are
  // accepted in turn.
  for (const auto& ok : {QSize(1, 1), QSize(8192, 8192)}) {
    EXPECT_TRUE(send(writeConnect(65535, ok.width(), ok.height())));
    EXPECT_EQ(session->state().width, ok.width());
  }
}

// The mapping is x * 65536 / width, clamped to 0 to 65535. For example, 540 of 1080 gives 32768,
// 1079 gives 65475, and 5000 clamps to 65535. Kind 1 presses, kind 2 releases, kind 5 moves
// without a change, and kind 3 drags.
TEST_F(PhoneSessionTest, TouchesMapOntoTheDesktopAndAreClamped) {
  pairPhone();  // 1080 x 2160
  send(writeTouch(1, 540, 1080));
  send(writeTouch(5, 1079, 0));
  send(writeTouch(2, 0, 2159));
  send(writeTouch(3, 5000, -20));  // a move without a down starts a drag, clamped
  send(writeTouch(3, -7, 99999));
  ASSERT_EQ(pointer.size(), 5);
  EXPECT_EQ(pointer[0].ax, 32768);
  EXPECT_EQ(pointer[0].ay, 32768);
  EXPECT_EQ(pointer[0].button, PointerButton::LeftDown);
  EXPECT_EQ(pointer[1].ax, 1079 * 65536 / 1080);
  EXPECT_EQ(pointer[1].button, PointerButton::NoChange);
  // 2159 * 65536 / 2160 is 65505.6, which becomes 65505 once truncated to an int.
  EXPECT_EQ(pointer[2].ay, int(2159.0 * 65536 / 2160));
  EXPECT_EQ(pointer[2].button, PointerButton::LeftUp);
  EXPECT_EQ(pointer[3].ax, 65535);
  EXPECT_EQ(pointer[3].ay, 0);
  EXPECT_EQ(pointer[3].button, PointerButton::LeftDown);
  EXPECT_EQ(pointer[4].ax, 0);
  EXPECT_EQ(pointer[4].ay, 65535);
  EXPECT_EQ(pointer[4].button, PointerButton::NoChange);
  // The last call was a drag with no release, so the session still reports the button pressed.
  EXPECT_TRUE(session->buttonPressed());
}

// Each case first unpairs and pairs again, so it starts from a clean session. pointer[1] is the
// drag to (110, 210), and each way of ending must release the button at that position.
TEST_F(PhoneSessionTest, TheButtonGoesUpWheneverThePhoneCannotLetItUp) {
  const struct {
    const char* what;
    std::function<void(PhoneSessionTest&)> end;
  } cases[] = {
      {"stop", [](PhoneSessionTest& t) { t.send(writeCommand(PhoneCommand::Stop)); }},
      {"connect again", [](PhoneSessionTest& t) { t.connectPhone(); }},
      {"new pairing", [](PhoneSessionTest& t) { t.session->pairingOpened(); }},
      {"board closes", [](PhoneSessionTest& t) { t.session->unpair(); }},
  };
  for (const auto& c : cases) {
    pointer.clear();
    session->unpair();
    pairPhone();
    send(writeTouch(1, 100, 200));
    send(writeTouch(3, 110, 210));
    ASSERT_TRUE(buttonDown()) << c.what;
    c.end(*this);
    EXPECT_FALSE(buttonDown()) << c.what;
    EXPECT_FALSE(session->buttonPressed()) << c.what;
    EXPECT_EQ(pointer.last().ax, pointer[1].ax) << c.what << ": released where the drag was";
  }
  // After a stop touches are ignored.
  pointer.clear();
  send(writeCommand(PhoneCommand::Stop));
  EXPECT_FALSE(send(writeTouch(1, 1, 1)));
  EXPECT_TRUE(pointer.isEmpty());
}

// A First part carries the total size, and Middle and Last parts carry their offsets, here 100 and
// 200. The repeated Middle at the same offset does not produce a second photo.
TEST_F(PhoneSessionTest, APhotoInPartsWithARepeatedMiddleArrivesOnce) {
  pairPhone();
  const QByteArray png = phonetest::encoded(phonetest::noise(40, 40), "PNG");
  // Over 300 bytes makes the Last part from 200 onward non-empty, and the decoder refuses an empty
  // last part.
  ASSERT_GT(png.size(), 300);
  const int a = 100, b = 200;
  send(writeImagePart(PhoneCommand::Photo, PacketPart::First, png.size(), png.left(a)));
  send(writeImagePart(PhoneCommand::Photo, PacketPart::Middle, a, png.mid(a, b - a)));
  send(writeImagePart(PhoneCommand::Photo, PacketPart::Middle, a, png.mid(a, b - a)));
  EXPECT_TRUE(photos.isEmpty());
  send(writeImagePart(PhoneCommand::Photo, PacketPart::Last, b, png.mid(b)));
  ASSERT_EQ(photos.size(), 1);
  EXPECT_EQ(photos[0].size(), QSize(40, 40));
  EXPECT_TRUE(videos.isEmpty());
}

// The two kinds of picture are rebuilt in separate buffers. After both finish, image() reports the
// photo's 50 x 10 size.
TEST_F(PhoneSessionTest, VideoFramesAndPhotosInterleavedStayApart) {
  pairPhone();
  const QByteArray frame = phonetest::encoded(phonetest::noise(30, 20, 1), "PNG");
  const QByteArray photo = phonetest::encoded(phonetest::noise(50, 10, 2), "PNG");
  send(writeImagePart(PhoneCommand::VideoFrame, PacketPart::First, frame.size(), frame.left(64)));
  send(writeImagePart(PhoneCommand::Photo, PacketPart::First, photo.size(), photo.left(80)));
  send(writeImagePart(PhoneCommand::VideoFrame, PacketPart::Last, 64, frame.mid(64)));
  send(writeImagePart(PhoneCommand::Photo, PacketPart::Last, 80, photo.mid(80)));
  ASSERT_EQ(videos.size(), 1);
  ASSERT_EQ(photos.size(), 1);
  EXPECT_EQ(videos[0].size(), QSize(30, 20));
  EXPECT_EQ(photos[0].size(), QSize(50, 10));
  EXPECT_EQ(session->image().size(), QSize(50, 10));
}

// Each bad input is sent both as a whole photo and as a whole video frame, and none of them may
// reach a sink.
TEST_F(PhoneSessionTest, PicturesThatAreNotSafeJpegOrPngAreDroppedWithoutASignal) {
  pairPhone();
  QByteArray damaged = phonetest::encoded(phonetest::picture(20, 20), "JPG");
  damaged.truncate(15);
  const QByteArray pictures[] = {
      phonetest::encoded(phonetest::picture(20, 20), "BMP"),
      QByteArray("GIF89a") + QByteArray(30, '\0'),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"5\"/>",
      phonetest::pngHeader(100000, 100000),
      damaged,
  };
  for (const QByteArray& bytes : pictures) {
    send(writeImagePart(PhoneCommand::Photo, PacketPart::Whole, 0, bytes));
    send(writeImagePart(PhoneCommand::VideoFrame, PacketPart::Whole, 0, bytes));
  }
  // A lost middle part or a wrong end drops the picture too.
  const QByteArray png = phonetest::encoded(phonetest::noise(30, 30), "PNG");
  send(writeImagePart(PhoneCommand::Photo, PacketPart::First, png.size(), png.left(50)));
  // The Last part starts at 100 after a First part of only 50 bytes, so bytes 50 to 99 are
  // missing.
  send(writeImagePart(PhoneCommand::Photo, PacketPart::Last, 100, png.mid(100)));
  send(writeImagePart(PhoneCommand::VideoFrame, PacketPart::First, png.size(), png.left(50)));
  // The extra byte makes the parts run one byte past the announced total.
  send(writeImagePart(PhoneCommand::VideoFrame, PacketPart::Last, 50, png.mid(50) + "x"));
  // Announced totals over 32 MiB are not taken.
  send(writeImagePart(PhoneCommand::Photo, PacketPart::First, kMaxPicture + 1, png.left(50)));
  // No part-built picture is left behind by any of the rejected inputs.
  EXPECT_EQ(session->reassembler().partialCount(), 0);
  expectNothingHappened();
  EXPECT_TRUE(session->image().isNull());
}

// A photo is taken only in the Connected state: not before pairing and not after a stop. A connect
// from the paired phone puts it back into that state.
TEST_F(PhoneSessionTest, PicturesOnlyWhileConnected) {
  const QByteArray png = phonetest::encoded(phonetest::picture(6, 6), "PNG");
  const QByteArray photo = writeImagePart(PhoneCommand::Photo, PacketPart::Whole, 0, png);
  EXPECT_FALSE(send(photo));
  pairPhone();
  send(writeCommand(PhoneCommand::Stop));
  EXPECT_FALSE(send(photo));
  EXPECT_TRUE(photos.isEmpty());
  connectPhone();
  EXPECT_TRUE(send(photo));
  EXPECT_EQ(photos.size(), 1);
}

// An IPv4-mapped IPv6 sender reduces to its plain IPv4 address, so it matches the paired address.
// A true IPv6 address is left unchanged.
TEST(PhoneAddress, MappedIPv4IsThePlainAddress) {
  EXPECT_EQ(plainAddress(QHostAddress(QStringLiteral("::ffff:127.0.0.2"))), QHostAddress(QStringLiteral("127.0.0.2")));
  EXPECT_EQ(plainAddress(QHostAddress(QStringLiteral("::1"))), QHostAddress(QStringLiteral("::1")));
}

}  // namespace
