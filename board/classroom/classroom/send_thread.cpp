/*
 * Runs the board-data sender. UI-thread calls queue serialised payloads under one mutex and wake a
 * worker std::thread, which the first queued item starts. The worker takes items one at a time,
 * cuts each into a whole datagram or first, middle and last parts, and paces them with pauses. The
 * same mutex guards address, port, local address and the flags that hold, release, waitIdle and
 * stop read. Two condition variables carry wake-ups, one to the worker and one to idle waiters.
 * stop clears the queue, wakes both, and joins the worker unless it is called on the worker
 * itself.
 */
#include "board/classroom/classroom/send_thread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtNetwork/QUdpSocket>

#include <chrono>

namespace classroom {

SendThread::SendThread(QObject* parent, Hooks hooks) : QObject(parent), hooks_(std::move(hooks)) {
  // Quitting stops the worker before the application object goes, even when
  // the owner would only be freed later.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { stop(); }, Qt::DirectConnection);
}

// The worker runs code of this object, so it is joined here before any member is destroyed.
SendThread::~SendThread() { stop(); }

void SendThread::setAddress(const QString& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  address_ = address;
}

void SendThread::setPort(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The cast keeps the low 16 bits: 70000 becomes 4464.
  port_ = quint16(port);
}

QString SendThread::address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

quint16 SendThread::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

void SendThread::setLocalAddress(const QString& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_ = address;
}

QString SendThread::localAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_;
}

bool SendThread::queuePayload(PacketAction action, PacketKind kind, int id, const QByteArray& payload) {
  // The size is checked before the lock, so an oversized payload is refused whether or not the
  // sender has stopped.
  if (payload.size() > kMaxPayload) {
    qDebug() << "classroom: not sending" << (kind == PacketKind::Page ? "page" : "object") << id << "of"
             << payload.size() << "bytes, more than" << kMaxPayload;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a stop nothing more enters the queue. The queue owns its raw pointers until takeNext
    // or stop deletes them.
    if (stop_) return false;
    queue_.append(new SendCmdData(action, kind, id, payload));
    // Started under the lock, so a stop either comes first (nothing starts)
    // or finds the worker to join.
    if (!started_) {
      started_ = true;
      exitStop_.Keep([this] { stop(); });
      worker_ = std::thread([this] { run(); });
      workerId_ = worker_.get_id();
    }
  }
  // The notify comes after the lock is released, so the woken worker does not block on it at once.
  wake_.notify_all();
  return true;
}

void SendThread::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void SendThread::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  wake_.notify_all();
}

int SendThread::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool SendThread::waitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A held worker with items waiting counts as idle, and so does a stopped sender, so waiters then
  // return true at once instead of waiting out the time.
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return stop_ || (!busy_ && (queue_.isEmpty() || held_)); });
}

void SendThread::stop() {
  bool self = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    qDeleteAll(queue_);
    queue_.clear();
    // A stop called on the worker itself cannot join its own thread; it only sets the flag that
    // ends the loop.
    self = workerId_ == std::this_thread::get_id();
  }
  wake_.notify_all();
  idle_.notify_all();
  if (self) return;
  // Concurrent stops, from the destructor and from aboutToQuit, join one at a time; a later one
  // finds the thread no longer joinable and returns.
  std::lock_guard<std::mutex> join(joinMutex_);
  if (!worker_.joinable()) return;
  worker_.join();
  exitStop_.Clear();
  // A joined thread's id may come back with another thread.
  std::lock_guard<std::mutex> lock(mutex_);
  workerId_ = std::thread::id();
}

bool SendThread::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && !exited_;
}

bool SendThread::isFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exited_;
}

bool SendThread::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void SendThread::pause(int ms) {
  if (hooks_.sleep) {
    hooks_.sleep(ms);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate lets only a stop end the wait early; wake-ups from new items or release re-check
  // it and keep waiting.
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

std::unique_ptr<SendCmdData> SendThread::takeNext() {
  // A page update goes unsent only when a newer update of the same page waits
  // behind it; nothing else is dropped and the order stays.
  while (!queue_.isEmpty()) {
    SendCmdData* head = queue_.first();
    bool superseded = false;
    // The scan runs from the tail down to index 1, so the head never matches itself. For a queue
    // of [update page 3, send object 5, update page 3], the head is deleted, the object goes next,
    // and the later update stays.
    if (head->isPageUpdate()) {
      for (int i = queue_.size() - 1; i > 0 && !superseded; --i)
        superseded = queue_.at(i)->isPageUpdate() && queue_.at(i)->id == head->id;
    }
    queue_.removeFirst();
    if (!superseded) return std::unique_ptr<SendCmdData>(head);
    delete head;
  }
  return nullptr;
}

void SendThread::run() {
  for (;;) {
    std::unique_ptr<SendCmdData> item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Clearing busy_ and notifying idle_ before each wait lets waitIdle return as soon as the
      // item just sent is finished.
      busy_ = false;
      idle_.notify_all();
      // held_ keeps the worker waiting even with items queued; a stop overrides it.
      wake_.wait(lock, [this] { return stop_ || (!held_ && !queue_.isEmpty()); });
      if (stop_) break;
      item = takeNext();
      busy_ = true;
    }
    if (item) {
      sendData(*item);
      item.reset();
      // The pause after each item also spaces consecutive items apart.
      pause(kPauseMs);
    }
  }
  // The socket is freed on the worker thread that made it.
  socket_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  exited_ = true;
  idle_.notify_all();
}

qint64 SendThread::sendClassroomDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port) {
  if (!hooks_.sink) {
    const QString local = localAddress();
    // A changed local address drops the old socket, so the next datagram leaves from a socket
    // bound to the new address.
    if (socket_ && socketLocal_ != local) socket_.reset();
    if (!socket_) {
      socket_ = std::make_unique<QUdpSocket>();
      socketLocal_ = local;
      // Bound to the classroom's own address, so peers that check the source find it.
      if (!local.isEmpty() && !socket_->bind(QHostAddress(local), 0))
        qDebug() << "classroom: cannot send from" << local << socket_->errorString();
      socket_->setSocketOption(QAbstractSocket::MulticastTtlOption, kBoardDataTtl);
    }
  }
  qint64 written = -1;
  // With kWriteTries 3, a datagram gets up to three writes with a kPauseMs pause between them; if
  // all three fall short, the last result (-1 or a short count) is returned.
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    if (attempt > 0) pause(kPauseMs);
    written = hooks_.sink ? hooks_.sink(datagram, target, port) : socket_->writeDatagram(datagram, target, port);
    if (written == datagram.size()) break;
  }
  return written;
}

void SendThread::sendData(const SendCmdData& item) {
  QHostAddress target;
  quint16 port = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = QHostAddress(address_);
    port = port_;
  }
  const QByteArray& payload = item.payload;
  const int size = payload.size();
  const char* data = payload.constData();
  // A payload of at most kWholeLimit bytes goes as one whole datagram with value 0.
  if (size <= kWholeLimit) {
    writePacket(packet_, PacketPart::Whole, item.kind, item.action, 0, item.id, data, size);
    sendClassroomDatagram(packet_, target, port);
    return;
  }
  // The first part carries the total size in value; later parts carry their offset. For a size of
  // 2.5 × kPartSize: the first part covers 0 to kPartSize, the middle part starts at kPartSize,
  // and the last part starts at 2 × kPartSize with half a part.
  writePacket(packet_, PacketPart::First, item.kind, item.action, size, item.id, data, kPartSize);
  sendClassroomDatagram(packet_, target, port);
  pause(kPauseMs);
  int offset = kPartSize;
  // A stop lets the datagram under way finish; the rest of the payload stays unsent.
  while (offset + kPartSize < size) {
    // Checked before each part, so a stop leaves the rest of the payload unsent.
    if (stopping()) return;
    writePacket(packet_, PacketPart::Middle, item.kind, item.action, offset, item.id, data + offset, kPartSize);
    sendClassroomDatagram(packet_, target, port);
    pause(kPauseMs);
    offset += kPartSize;
  }
  if (stopping()) return;
  writePacket(packet_, PacketPart::Last, item.kind, item.action, offset, item.id, data + offset, size - offset);
  sendClassroomDatagram(packet_, target, port);
}

}  // namespace classroom
