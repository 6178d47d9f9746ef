// The screen-casting worker: scales the desktop pictures the UI thread hands
// it to the phone's frame size, encodes them as JPEG and sends them to the
// phone as screen-frame datagrams.
//
// Threads: the desktop is grabbed on the UI thread (the toolkit allows no
// other) and offered here one picture at a time; the worker takes the phone
// state as one snapshot per frame and again before each part, so a stop or
// a new phone ends a frame under way. Picture, stop flag and busy flag hand
// over through one std::mutex (ThreadSanitizer sees it; Debian's Qt is not
// instrumented). The worker is a std::thread, not a QThread, whose finish
// would wake its waiters through Qt's own locks. It makes its socket in its
// own thread and frees it before it ends; stop() joins it and runs on every
// close path.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "board/classroom/phone/phone_session.h"
#include "platform/exit_stops.h"

class QUdpSocket;

namespace phone {

class DesktopServer {
 public:
  // Where datagrams go: returns what writeDatagram would (bytes taken, -1 on failure).
  using DatagramSink = std::function<qint64(const QByteArray& datagram, const QHostAddress& target, quint16 port)>;

  struct Hooks {
    DatagramSink sink;  // none: a UDP socket made in the worker
    QHostAddress bindAddress;  // the worker's socket sends from here (any when null)
  };

  DesktopServer(const SharedPhoneState& phone, Hooks hooks = {});
  ~DesktopServer();
  DesktopServer(const DesktopServer&) = delete;
  DesktopServer& operator=(const DesktopServer&) = delete;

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
  // worker (run on the worker itself, it only asks it to end). The server
  // can be started again afterwards.
  void stop();

  // A worker has started and not yet ended; one has started and ended.
  bool isRunning() const;
  bool isFinished() const;

 protected:
  // The worker's body.
  void run();

 private:
  void castFrame(const QImage& desktop);
  // Waits `ms` unless stopped; false when stopped.
  bool pause(int ms);
  bool stopping() const;
  // With joinMutex_ held: joins a worker that was started.
  void joinWorker();

  const SharedPhoneState& phone_;
  Hooks hooks_;
  std::unique_ptr<QUdpSocket> socket_;  // worker only

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  QImage pending_;
  bool hasPending_ = false;
  bool busy_ = false;
  bool stop_ = false;
  bool running_ = false;  // from the start in offerFrame until run() returned its resources
  bool started_ = false;  // a worker was started once
  int framesDone_ = 0;
  std::thread::id workerId_;  // the worker's until it is joined

  std::mutex joinMutex_;  // one starter or joiner at a time; guards worker_
  std::thread worker_;
  // Kept while a worker may run: an exit() (the display gone) stops it
  // before the picture and socket code it uses are torn down.
  platform::ExitStop exitStop_;
};

}  // namespace phone
