// Helpers of the phone tests: pictures in the formats a phone may send (or
// must not), a clock the test moves, and a phone-side reassembly of the
// board's screen frames.
#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "testing/support/timing.h"
#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/phone/mobile_server.h"
#include "board/classroom/phone/phone_protocol.h"

namespace phonetest {

inline QImage picture(int w, int h, QColor color = QColor(40, 120, 200)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h / 2, Qt::yellow);
  return image;
}

// Noise that JPEG cannot squeeze: a frame of several datagrams.
inline QImage noise(int w, int h, quint32 seed = 7) {
  QImage image(w, h, QImage::Format_RGB32);
  quint32 x = seed;
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int i = 0; i < w; ++i) {
      x = x * 1664525u + 1013904223u;
      line[i] = 0xff000000u | (x >> 8);
    }
  }
  return image;
}

inline QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The first bytes of a PNG whose header declares w x h (nothing after it).
inline QByteArray pngHeader(quint32 w, quint32 h) {
  QByteArray png = encoded(picture(4, 4), "PNG");
  auto put = [&png](int at, quint32 v) {
    png[at] = char(v >> 24);
    png[at + 1] = char(v >> 16);
    png[at + 2] = char(v >> 8);
    png[at + 3] = char(v);
  };
  put(16, w);  // IHDR data starts at 16: width, then height
  put(20, h);
  return png;
}

struct ManualClock {
  qint64 ms = 1000000;
  std::function<qint64()> fn() {
    return [this] { return ms; };
  }
};

// The phone's side of the screen frames: decode and reassemble.
class FrameCollector {
 public:
  // A complete JPEG when this datagram ends one.
  std::optional<QByteArray> feed(const QByteArray& datagram) {
    const phone::PhoneDatagram d = phone::decodePhoneDatagram(datagram, QHostAddress::LocalHost);
    if (!d.valid || d.command != phone::PhoneCommand::ScreenFrame) {
      ++bad;
      return std::nullopt;
    }
    boardPort = d.boardPort;
    auto done = reassembler_.feed(QStringLiteral("board"), d.part, classroom::PacketKind::Page,
                                  classroom::PacketAction::Send, d.value, 0, d.bytes);
    if (!done) return std::nullopt;
    return done->bytes;
  }
  int bad = 0;
  qint32 boardPort = 0;

 private:
  classroom::Reassembler reassembler_;
};

// Sockets (inside a private network): the board on 127.0.0.1, the phone on 127.0.0.2.
inline const QHostAddress kBoard(QStringLiteral("127.0.0.1"));
inline const QHostAddress kPhone(QStringLiteral("127.0.0.2"));

inline MobileServer::Options loopbackOptions() {
  MobileServer::Options o;
  o.lanAddress = [] { return QStringLiteral("127.0.0.1"); };
  o.bindAddress = [] { return QHostAddress(QStringLiteral("127.0.0.1")); };
  o.grabIntervalMs = 20;
  return o;
}

// A minute: what anything awaited may take on a crowded machine.
constexpr int kDeadlineMs = 60000;

// Runs the event loop until `done` or `ms` (widened by NORVASH_TIMING_SCALE)
// have passed; whether `done` held.
inline bool pumpUntil(const std::function<bool()>& done, int ms = kDeadlineMs) {
  return testsupport::PollUntil(done, testsupport::Scaled(ms), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  });
}

// Runs the event loop for `ms` (widened by the timing scale), `each` between
// turns: for what must not happen within a while.
inline void pumpFor(int ms, const std::function<void()>& each = {}) {
  pumpUntil([&] {
    if (each) each();
    return false;
  }, ms);
}

// The phone's end: a socket on 127.0.0.2 that collects screen frames.
class PhoneSimulator {
 public:
  PhoneSimulator() { EXPECT_TRUE(socket.bind(kPhone, 0)); }
  quint16 port() const { return socket.localPort(); }
  void send(const QByteArray& d, quint16 boardPort) { socket.writeDatagram(d, kBoard, boardPort); }
  // Reads what came: frames completed, and whether a disconnect arrived.
  void read() {
    while (socket.hasPendingDatagrams()) {
      const QNetworkDatagram d = socket.receiveDatagram();
      ++datagrams;
      EXPECT_EQ(d.senderAddress(), kBoard);
      if (d.data() == phone::writeCommand(phone::PhoneCommand::Stop)) {
        ++disconnects;
        continue;
      }
      if (auto jpeg = collector.feed(d.data())) frames << phone::decodePhonePicture(*jpeg);
    }
  }
  QUdpSocket socket;
  phonetest::FrameCollector collector;
  QList<QImage> frames;
  int datagrams = 0;
  int disconnects = 0;
};

}  // namespace phonetest
