// A phone simulator against the real backends on an X server (Xvfb): the
// desktop grabbed through QScreen, touches injected through XTest and read
// back with XQueryPointer, and a screenshot of the QR dialog. Sockets stay in
// a private network namespace (only lo); the X server is reached through its
// socket file.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QLabel>

#include "board/classroom/phone/qr_code_dlg.h"
#include "board/classroom/phone/tests/phone_test_util.h"
#include "testing/support/private_network.h"

// Last: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

using namespace phone;
using namespace phonetest;

namespace {

struct PointerAt {
  int x = -1, y = -1;
  bool button1 = false;
};

PointerAt queryPointer() {
  PointerAt at;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return at;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    at.x = rx;
    at.y = ry;
    at.button1 = (mask & Button1Mask) != 0;
  }
  XCloseDisplay(display);
  return at;
}

TEST(PhoneOnX11, APhoneCastsTouchesAndTurnsPages) {
  NORVASH_IN_PRIVATE_NETWORK(120000);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  const QSize desktop = QGuiApplication::primaryScreen()->size();
  MobileServer::setInstanceOptions(loopbackOptions());
  MobileServer* server = MobileServer::instance();
  ASSERT_TRUE(server->isListening());
  const quint16 boardPort = quint16(server->port());
  int next = 0, last = 0, photos = 0;
  QObject::connect(server, &MobileServer::nextPage, [&] { ++next; });
  QObject::connect(server, &MobileServer::lastPage, [&] { ++last; });
  QObject::connect(server, &MobileServer::receivedImage, [&](QImage&) { ++photos; });

  PhoneSimulator phone;
  {
    QRCodeDlg dialog;
    dialog.show();
    ASSERT_TRUE(pumpUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    const QString shots = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
      QDir().mkpath(shots);
      dialog.grab().save(shots + "/qr_code_dialog.png");
    }
    phone.send(writeConnect(phone.port(), 2160, 1080), boardPort);
    ASSERT_TRUE(pumpUntil([&] { phone.read(); return phone.frames.size() >= 2; }));
  }
  EXPECT_EQ(phone.frames[0].size(), castFrameSize(QSize(2160, 1080), desktop));

  // The phone's (540, 270) is a quarter across and down its 2160 x 1080 screen.
  const int x = int(qint64(16384) * desktop.width() / 65536), y = int(qint64(16384) * desktop.height() / 65536);
  phone.send(writeTouch(1, 540, 270), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return queryPointer().button1; }));
  PointerAt at = queryPointer();
  EXPECT_EQ(at.x, x);
  EXPECT_EQ(at.y, y);
  phone.send(writeTouch(3, 1080, 540), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return queryPointer().x == desktop.width() / 2; }));
  EXPECT_TRUE(queryPointer().button1);
  phone.send(writeTouch(2, 1080, 540), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return !queryPointer().button1; }));

  // A drag the phone never ends: its stop lets the button up, and casting pauses.
  phone.send(writeTouch(1, 100, 100), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return queryPointer().button1; }));
  phone.send(writeCommand(PhoneCommand::Stop), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return !queryPointer().button1; }));
  // The worker looks at the phone's state before each part of a frame: one
  // part it had looked before the stop may still come, nothing after it.
  phone.read();
  const int atStop = phone.datagrams;
  pumpFor(1000, [&] { phone.read(); });
  EXPECT_LE(phone.datagrams - atStop, 1) << "frames came after the stop";

  phone.send(writeCommand(PhoneCommand::NextPage), boardPort);
  phone.send(writeCommand(PhoneCommand::PreviousPage), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return next == 1 && last == 1; }));

  phone.send(writeConnect(phone.port(), 2160, 1080), boardPort);
  const QByteArray jpeg = encoded(noise(120, 90), "JPG");
  const int a = jpeg.size() / 3, b = 2 * jpeg.size() / 3;
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::First, jpeg.size(), jpeg.left(a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Middle, a, jpeg.mid(a, b - a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Middle, a, jpeg.mid(a, b - a)), boardPort);
  phone.send(writeImagePart(PhoneCommand::Photo, classroom::PacketPart::Last, b, jpeg.mid(b)), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return photos == 1; }));
  // Datagrams are handled in order: once a later page request was, so was
  // every part of the photo.
  phone.send(writeCommand(PhoneCommand::NextPage), boardPort);
  ASSERT_TRUE(pumpUntil([&] { return next == 2; }));
  EXPECT_EQ(photos, 1);

  server->shutdown();
  ASSERT_TRUE(pumpUntil([&] { phone.read(); return phone.disconnects == 1; }));
}

}  // namespace
