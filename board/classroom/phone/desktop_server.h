// The screen-casting worker: scales the desktop pictures the UI thread hands
// it to the phone's frame size, encodes them as JPEG and sends them to the
// phone as screen-frame datagrams.
//
// Threads: the desktop is grabbed on the UI thread (the toolkit allows no
// other) and offered here one picture at a time; the worker takes the phone
// state as one snapshot per frame and again before each part, so a stop or
// a new phone ends a frame under way. Picture, stop flag and busy flag hand
// over through one std::mutex (ThreadSanitizer sees it; Debian's Qt is not
// instrumented). The worker makes its socket in its own thread and frees it
// before it ends; stop() joins it and runs on every close path.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "board/classroom/phone/phone_session.h"

class QUdpSocket;

namespace phone {

class DesktopServer : public QThread {
 public:
  // Where datagrams go: returns what writeDatagram would (bytes taken, -1 on failure).
  using DatagramSink = std::function<qint64(const QByteArray& datagram, const QHostAddress& target, quint16 port)>;

  struct Hooks {
    DatagramSink sink;  // none: a UDP socket made in the worker
    QHostAddress bindAddress;  // the worker's socket sends from here (any when null)
  };

  DesktopServer(const SharedPhoneState& phone, Hooks hooks = {});
  ~DesktopServer() override;

  // Hands a desktop picture to the worker; false while it still works on the
  // last one (the caller grabs again later).
  bool offerFrame(const QImage& desktop);
  // The worker would take a picture now.
  bool wantsFrame() const;
  // Frames the worker finished (sent or dropped); for tests and the debug channel.
  int framesDone() const;

  // Writes one datagram, again after 40 ms while it is not taken whole,
  // three writes at most; the last result.
  qint64 sendDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port);

  // Scales a desktop picture to `size` (aspect ratio ignored, fast) and
  // encodes it as JPEG at quality 70.
  static QByteArray encodeFrame(const QImage& desktop, const QSize& size);

  // Ends the frame under way after its current datagram and joins the
  // worker. The server can be started again afterwards.
  void stop();

 protected:
  void run() override;

 private:
  void castFrame(const QImage& desktop);
  // Waits `ms` unless stopped; false when stopped.
  bool pause(int ms);
  bool stopping() const;

  const SharedPhoneState& phone_;
  Hooks hooks_;
  std::unique_ptr<QUdpSocket> socket_;  // worker only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  QImage pending_;
  bool hasPending_ = false;
  bool busy_ = false;
  bool stop_ = false;
  bool running_ = false;  // from start() until run() returned its resources
  int framesDone_ = 0;
};

}  // namespace phone
