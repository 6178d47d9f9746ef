/*
 * Runs one worker thread that turns desktop pictures into JPEG screen frames and sends them to the
 * connected phone as datagrams. offerFrame parks at most one picture under mutex_ and starts the
 * worker on the first offer, or on the first offer after a stop. run() waits on wake_ for a
 * picture or a stop and hands each picture to castFrame, which takes a phone snapshot, scales and
 * encodes the picture, then sends its parts with pauses. stop() can cut those pauses short. stop()
 * raises stop_, drops any waiting picture and joins the worker, except when the worker itself
 * calls it. joinMutex_ keeps starting and joining one at a time.
 */
#include "board/classroom/phone/desktop_server.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageWriter>
#include <QtNetwork/QUdpSocket>

#include <chrono>

namespace phone {

using classroom::PacketPart;

DesktopServer::DesktopServer(const SharedPhoneState& phone, Hooks hooks) : phone_(phone), hooks_(std::move(hooks)) {}

DesktopServer::~DesktopServer() { stop(); }

bool DesktopServer::offerFrame(const QImage& desktop) {
  if (desktop.isNull()) return false;
  bool startWorker = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pictures are not queued: while one is being cast or one is already waiting, the offer is
    // refused and this picture is dropped.
    if (busy_ || hasPending_) return false;
    pending_ = desktop;
    hasPending_ = true;
    // running_ is set here rather than in run(), so a second offer made before the thread begins
    // does not start a second worker; stop_ is cleared so the new worker does not exit at once.
    if (!running_) {
      running_ = true;
      stop_ = false;
      startWorker = true;
    }
  }
  if (startWorker) {
    std::lock_guard<std::mutex> join(joinMutex_);
    // A worker stopped before has returned by now (or is about to).
    joinWorker();
    exitStop_.Keep([this] { stop(); });
    // Made under the lock, which the worker takes first: its id is known
    // before it can call stop().
    std::lock_guard<std::mutex> lock(mutex_);
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
    started_ = true;
  }
  wake_.notify_all();
  return true;
}

bool DesktopServer::wantsFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !busy_ && !hasPending_;
}

int DesktopServer::framesDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesDone_;
}

void DesktopServer::stop() {
  bool self = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    hasPending_ = false;
    pending_ = QImage();
    // A worker that calls stop() on itself must not join, because a thread joining itself throws
    // std::system_error.
    self = workerId_ == std::this_thread::get_id();
  }
  wake_.notify_all();
  if (self) return;
  std::lock_guard<std::mutex> join(joinMutex_);
  joinWorker();
}

void DesktopServer::joinWorker() {
  if (!worker_.joinable()) return;
  worker_.join();
  exitStop_.Clear();
  // A joined thread's id may come back with another thread.
  std::lock_guard<std::mutex> lock(mutex_);
  workerId_ = std::thread::id();
}

bool DesktopServer::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool DesktopServer::isFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && !running_;
}

bool DesktopServer::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

bool DesktopServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups; pause(40) returns true after a full 40 ms, or
  // false as soon as stop_ is raised.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void DesktopServer::run() {
  bool rearmed = false;
  for (;;) {
    QImage desktop;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // busy_ is cleared before waiting, so wantsFrame() reports ready while the worker is idle.
      busy_ = false;
      wake_.wait(lock, [this] { return stop_ || hasPending_; });
      if (stop_) break;
      desktop = std::move(pending_);
      pending_ = QImage();
      hasPending_ = false;
      busy_ = true;
    }
    castFrame(desktop);
    // After what the first frame made (the picture plug-ins, the socket):
    // the exit's stop comes before their teardown.
    if (!rearmed) platform::ExitStop::Rearm();
    rearmed = true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts every picture taken, including frames castFrame dropped (phone not connected, empty
    // size, failed encode, ended early).
    ++framesDone_;
  }
  // The socket is freed on the thread that made it, before running_ falls, so isFinished() turns
  // true only afterwards.
  socket_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = false;
  running_ = false;
}

QByteArray DesktopServer::encodeFrame(const QImage& desktop, const QSize& size) {
  // Both axes are scaled on their own: 1920 x 1080 to 1080 x 540 shrinks width by 0.5625 and
  // height by 0.5.
  const QImage scaled = desktop.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::ReadWrite);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(scaled)) return QByteArray();
  return jpeg;
}

void DesktopServer::castFrame(const QImage& desktop) {
  const PhoneState phone = phone_.snapshot();
  if (phone.state != ConnectionState::Connected) return;
  const QSize size = castFrameSize(QSize(phone.width, phone.height), desktop.size());
  if (size.isEmpty()) return;
  const QByteArray jpeg = encodeFrame(desktop, size);
  if (jpeg.isEmpty()) return;
  const QList<QByteArray> datagrams = screenFrameDatagrams(jpeg, phone.boardPort);
  for (int i = 0; i < datagrams.size(); ++i) {
    // A stop or another phone ends the frame: nothing more goes to the old one.
    const PhoneState now = phone_.snapshot();
    // The frame ends if the phone is no longer connected, or if its address or port differs from
    // the snapshot taken at the frame's start.
    if (now.state != ConnectionState::Connected || now.address != phone.address || now.port != phone.port) return;
    sendDatagram(datagrams[i], phone.address, phone.port);
    // The pause comes only between parts, not after the last one.
    if (i + 1 < datagrams.size() && !pause(kPartPauseMs)) return;
  }
}

qint64 DesktopServer::sendDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port) {
  // The socket is made on first use, so it lives on the worker thread; with a sink, no socket is
  // ever made.
  if (!hooks_.sink && !socket_) {
    socket_ = std::make_unique<QUdpSocket>();
    if (!hooks_.bindAddress.isNull()) socket_->bind(hooks_.bindAddress, 0);
  }
  qint64 written = -1;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    if (attempt > 0 && !pause(kWritePauseMs)) break;
    written = hooks_.sink ? hooks_.sink(datagram, target, port) : socket_->writeDatagram(datagram, target, port);
    // Only a write that takes the whole datagram ends the tries; a short write or -1 is tried
    // again.
    if (written == datagram.size()) break;
  }
  return written;
}

}  // namespace phone
