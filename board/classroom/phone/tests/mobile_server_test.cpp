// The server on real sockets, each test in a private network namespace of its
// own (only lo): the board binds 127.0.0.1, the phone is a socket on 127.0.0.2.
#include "board/classroom/phone/mobile_server.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkDatagram>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>
#include <vector>

#include "board/classroom/phone/qr_code_dlg.h"
#include "board/classroom/phone/tests/phone_test_util.h"
#include "board/objects/common/language.h"
#include "platform/pointer/pointer_input.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/screen/screen_grab.h"
#include "testing/support/installed.h"
#include "testing/support/private_network.h"

using namespace phone;
using namespace phonetest;

namespace {

// Holds ports 17878 and up on 127.0.0.1.
std::vector<std::unique_ptr<QUdpSocket>> holdPorts(int count, QAbstractSocket::BindMode mode) {
  // The caller owns the sockets, so each port stays bound until the returned vector is destroyed.
  // A failed bind is recorded as a failure naming the port, and that socket is kept as well.
  std::vector<std::unique_ptr<QUdpSocket>> held;
  for (int i = 0; i < count; ++i) {
    auto s = std::make_unique<QUdpSocket>();
    EXPECT_TRUE(s->bind(kBoard, quint16(kFirstPort + i), mode)) << kFirstPort + i;
    held.push_back(std::move(s));
  }
  return held;
}

// Holding only the first port, in either bind mode, must push the server to the next port and into
// its "address,port" connect text.
TEST(MobileServerPorts, TheFirstPortHeldAloneIsTaken) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  const struct {
    const char* what;
    QAbstractSocket::BindMode mode;
  } cases[] = {{"held exclusively", QAbstractSocket::DontShareAddress},
               {"held with address sharing", QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint}};
  for (const auto& c : cases) {
    // held and server are both declared inside the loop body, so each case starts from newly
    // created sockets and a new server.
    auto held = holdPorts(1, c.mode);
    MobileServer server(loopbackOptions());
    EXPECT_TRUE(server.isListening()) << c.what;
    EXPECT_EQ(server.port(), 17879) << c.what;
    EXPECT_EQ(server.connectText(), "127.0.0.1,17879") << c.what;
    // And nobody shares it afterwards.
    QUdpSocket intruder;
    // This bind asks to share the port, and it must fail: the server's socket on 17879 does not
    // allow sharing.
    EXPECT_FALSE(intruder.bind(kBoard, 17879, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        << c.what;
  }
}

// The options are set before the singleton is fetched. With all kPortCount ports held exclusively,
// the server has nowhere to listen.
TEST(MobileServerPorts, AllHundredPortsHeldLeaveTheServerOffAndTheDialogSaysSo) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  auto held = holdPorts(kPortCount, QAbstractSocket::DontShareAddress);
  MobileServer::setInstanceOptions(loopbackOptions());
  MobileServer* server = MobileServer::instance();
  EXPECT_FALSE(server->isListening());
  EXPECT_TRUE(server->connectText().isEmpty());
  FakePrompts prompts;
  QRCodeDlg dialog;
  // Either no pixmap or a null pixmap counts as "no code shown".
  EXPECT_TRUE(dialog.codeLabel()->pixmap() == nullptr || dialog.codeLabel()->pixmap()->isNull());
  EXPECT_EQ(dialog.codeLabel()->text(), QRCodeDlg::serverOffText());
  // The loopback options supply a LAN address, so the missing-address prompt must not appear; the
  // only failure here is that every port is taken.
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0) << "the LAN address was there";
}

// Saves the image as a PNG in a temporary directory and returns zbarimg's raw, trimmed output.
// Each failure returns a text in parentheses, which can never equal an expected connect text, so a
// failed comparison shows the reason. The wait is at most 20 seconds.
QString zbarRead(const QImage& image) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/code.png";
  if (!image.save(file)) return "(not saved)";
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  if (!zbar.waitForFinished(20000)) return "(zbarimg did not finish)";
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(QRCodeDialog, TheCodeReadsTheConnectTextWithAWhiteMargin) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  // findExecutable looks for zbarimg on the PATH.
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(), "zbarimg");
  // With the first port held, the code must hold port 17879.
  auto held = holdPorts(1, QAbstractSocket::DontShareAddress);
  MobileServer::setInstanceOptions(loopbackOptions());
  QRCodeDlg dialog;
  ASSERT_NE(dialog.codeLabel()->pixmap(), nullptr);
  // Converting to RGB32 makes pixel() comparable with the opaque qRgb values, whatever format the
  // pixmap had.
  const QImage code = dialog.codeLabel()->pixmap()->toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(zbarRead(code), "127.0.0.1,17879");

  // Four white modules of 8 pixels round the code, then the finder pattern's black corner.
  const int margin = MobileServer::kQuietModules * 8;
  // The code is checked as a square whose width is a whole number of 8-pixel modules.
  ASSERT_EQ(code.width(), code.height());
  ASSERT_EQ(code.width() % 8, 0);
  // Each pass checks the m-th row from the top and from the bottom and the m-th column from the
  // left and from the right, along their whole length. ASSERT stops at the first wrong pixel
  // instead of reporting thousands.
  for (int i = 0; i < code.width(); ++i)
    for (int m = 0; m < margin; ++m) {
      ASSERT_EQ(code.pixel(i, m), qRgb(255, 255, 255)) << i << "," << m;
      ASSERT_EQ(code.pixel(m, i), qRgb(255, 255, 255));
      ASSERT_EQ(code.pixel(i, code.height() - 1 - m), qRgb(255, 255, 255));
      ASSERT_EQ(code.pixel(code.width() - 1 - m, i), qRgb(255, 255, 255));
    }
  EXPECT_EQ(code.pixel(margin, margin), qRgb(0, 0, 0));
  // width - margin - 1 is the last column before the right margin, the top-right corner of the
  // second finder pattern.
  EXPECT_EQ(code.pixel(code.width() - margin - 1, margin), qRgb(0, 0, 0));
  // The dialog grew to hold the code.
  dialog.adjustSize();
  // The dialog is at least as wide as the image it shows.
  EXPECT_GE(dialog.width(), code.width());
}

// The .dll files written here carry only a title description and no instruction text. Resetting
// the table at the start keeps earlier language state out of this test, and resetting it at the
// end must still leave the English text.
TEST(QRCodeDialog, TheInstructionFollowsTheLanguage) {
  QTemporaryDir dir;
  const QString chinese = ZEV_CHINESE_LANGUAGE;
  auto write = [&dir](const QString& name, const QString& text) {
    QFile f(dir.path() + "/" + name);
    // ASSERT inside a void lambda only returns from the lambda, so a failed open does not stop the
    // test by itself.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  };
  write("English.dll", "[Title]\nDescription=English\n");
  write(chinese + ".dll", "[Title]\nDescription=" + chinese + "\n");
  resetLanguageTable();
  loadLanguage(dir.path());
  EXPECT_EQ(QRCodeDlg::instructionText(), QStringLiteral("Open Plimvoe And Scan QR Cord"));
  setLanguage(chinese);
  EXPECT_EQ(QRCodeDlg::instructionText(), QStringLiteral("打开Plimvoe,扫描二维码连接白板"));
  setLanguage(QStringLiteral("English"));
  EXPECT_EQ(QRCodeDlg::instructionText(), QStringLiteral("Open Plimvoe And Scan QR Cord"));
  resetLanguageTable();
  EXPECT_EQ(QRCodeDlg::instructionText(), QStringLiteral("Open Plimvoe And Scan QR Cord"));
}

TEST(QRCodeDialog, WithoutALanAddressTheBoxSaysSoAndNoCodeShows) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  MobileServer::Options o = loopbackOptions();
  // An empty address stands for "no LAN address found".
  o.lanAddress = [] { return QString(); };
  MobileServer::setInstanceOptions(o);
  FakePrompts prompts;
  QRCodeDlg dialog;
  // Opening the dialog raises exactly one information prompt, with this title and detail, and no
  // code is shown.
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, "ZEVBoard");
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail, QStringLiteral("获取局域网ip失败，请检查局域网配置是否正确"));
  EXPECT_TRUE(dialog.codeLabel()->pixmap() == nullptr || dialog.codeLabel()->pixmap()->isNull());
}

TEST(MobileServerLoopback, APhoneConnectsCastsTouchesTurnsPagesAndSendsAPhoto) {
  NORVASH_IN_PRIVATE_NETWORK(120000);
  // The fake grab serves a 1920 x 1080 desktop, and the fake pointer records each injected call.
  FakeScreenGrab grab;
  grab.picture = QPixmap::fromImage(phonetest::picture(1920, 1080));
  FakePointerInput pointer;
  MobileServer::setInstanceOptions(loopbackOptions());
  MobileServer* server = MobileServer::instance();
  ASSERT_TRUE(server->isListening());
  const quint16 boardPort = quint16(server->port());
  int next = 0, last = 0;
  QList<QImage> photos, videos;
  QObject::connect(server, &MobileServer::nextPage, [&] { ++next; });
  QObject::connect(server, &MobileServer::lastPage, [&] { ++last; });
  QObject::connect(server, &MobileServer::receivedImage, [&](QImage& i) { photos << i; });
  QObject::connect(server, &MobileServer::receivedVideo, [&](QImage& i) { videos << i; });

  PhoneSimulator phone;
  // No dialog: nothing happens.
  phone.send(writeConnect(phone.port(), 2160, 1080), boardPort);
  phone.send(writeCommand(PhoneCommand::NextPage), boardPort);
  pumpFor(200);
  phone.read();
  // No dialog has been opened, so the connect does not pair; no frame is sent, and the page
  // command is ignored.
  EXPECT_EQ(phone.datagrams, 0);
  EXPECT_EQ(next, 0);

  {
    // The dialog stays open only for this block. Closing it leaves the pairing in place, and
    // casting continues past the first frame.
    QRCodeDlg dialog;
    phone.send(writeConnect(phone.port(), 2160, 1080), boardPort);
    ASSERT_TRUE(pumpUntil([&] { phone.read(); return phone.frames.size() >= 2; }));
  }
  // A 2160 x 1080 phone and a 1920 x 1080 desktop give a 1080 x 540 frame, as the frame size
  // rule's first case shows.
  EXPECT_EQ(phone.frames[0].size(), QSize(1080, 540));
  EXPECT_EQ(phone.collector.boardPort, boardPort);

  // Touch positions are scaled by the phone size from the connect, not by the frame size: 540 *
  // 65536 / 2160 and 270 * 65536 / 1080 both give 16384.
  phone.send(writeTouch(1, 540, 270), boardPort);
  phone.send(writeTouch(3, 1080, 540), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return pointer.calls.size() >= 2; }));
  EXPECT_EQ(pointer.calls[0].ax, 16384);
  EXPECT_EQ(pointer.calls[0].ay, 16384);
  // Kind 1 pressed the button and kind 3 dragged, so the button is still down.
  EXPECT_TRUE(pointer.buttonDown());

  phone.send(writeCommand(PhoneCommand::Stop), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return !pointer.buttonDown(); })) << "the stop lets the button up";
  // The worker looks at the phone's state before each part of a frame: one
  // part it had looked before the stop may still come, nothing after it.
  phone.read();
  // The datagram count is taken at the moment the stop takes effect.
  const int framesAtStop = phone.datagrams;
  pumpFor(1000, [&] { phone.read(); });
  EXPECT_LE(phone.datagrams - framesAtStop, 1) << "frames after the stop";

  phone.send(writeCommand(PhoneCommand::NextPage), boardPort);
  phone.send(writeCommand(PhoneCommand::PreviousPage), boardPort);
  // Page commands are still heard after the stop; PreviousPage shows up through the lastPage
  // signal.
  ASSERT_TRUE(pumpUntil([&] { return next == 1 && last == 1; }));

  // Resumes, then a photo in parts 2, 3, 3 (same offset), 4.
  phone.send(writeConnect(phone.port(), 2160, 1080), boardPort);
  // The JPEG is cut at one third and two thirds. The First part carries the total size, and the
  // Middle and Last parts carry their byte offsets, a and b.
  const QByteArray jpeg = phonetest::encoded(phonetest::noise(200, 150), "JPG");
  const int a = jpeg.size() / 3, b = 2 * jpeg.size() / 3;
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::First, jpeg.size(), jpeg.left(a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Middle, a, jpeg.mid(a, b - a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Middle, a, jpeg.mid(a, b - a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Last, b, jpeg.mid(b)), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return !photos.isEmpty(); }));
  // Datagrams are handled in order: once a later page request was, so was
  // every part of the photo.
  phone.send(writeCommand(PhoneCommand::NextPage), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return next == 2; }));
  // There is exactly one photo even though a Middle part was repeated, and it came in on the photo
  // signal, not the video one.
  EXPECT_EQ(photos.size(), 1);
  EXPECT_EQ(photos[0].size(), QSize(200, 150));
  EXPECT_TRUE(videos.isEmpty());

  // The board closes while casting: the phone hears it, the worker is joined.
  server->shutdown();
  // After shutdown the phone sees exactly one disconnect, the casting worker is no longer running,
  // and the button has been released.
  ASSERT_TRUE(pumpUntil([&] { phone.read(); return phone.disconnects == 1; }));
  EXPECT_FALSE(server->desktopServer()->isRunning());
  EXPECT_FALSE(pointer.buttonDown());
}

// With the environment variable set, the default constructor takes its LAN address from it and
// binds 127.0.0.1.
TEST(MobileServerLoopback, TheDefaultAddressComesFromTheEnvironment) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  qputenv(MobileServer::kAddressVariable, "127.0.0.1");
  MobileServer server;
  EXPECT_EQ(server.lanAddress(), "127.0.0.1");
  EXPECT_EQ(server.boundAddress(), kBoard);
  EXPECT_TRUE(server.isListening());
}

// A namespace that has only lo gives no LAN address. With the variable unset there is nothing else
// to fall back on, so the server does not listen.
TEST(MobileServerLoopback, LanAddressRuleFindsNothingOnLoopbackOnly) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  EXPECT_TRUE(MobileServer::localLanAddress().isEmpty());
  qunsetenv(MobileServer::kAddressVariable);
  MobileServer server;
  EXPECT_FALSE(server.isListening()) << "only loopback: nothing to listen on";
}

}  // namespace
