// The board-data sender: a worker that carries queued pages and objects to
// the classroom as ClassroomPacket datagrams, cut into parts and paced.
//
// Ownership and threads:
//  - Queueing (sendPage, updatePage, sendObject, updateObject, queuePayload),
//    setAddress and setPort run on the UI thread. A page or object is
//    serialised there, when it is queued; the item keeps its id and bytes,
//    never a pointer, so the worker touches no page or object.
//  - One worker (a std::thread) per SendThread, started by the first queued
//    item and then kept: it waits on a condition while the queue is empty, so
//    an item queued at any moment is sent without waiting for a later one. Queue,
//    address, port and the stop flag share one std::mutex (ThreadSanitizer
//    sees hand-overs through it; Debian's Qt is not instrumented).
//  - The worker makes its own socket in its own thread (unless a sink is
//    given) and frees it before it ends.
//  - stop() (also run by the destructor and when the application is about to
//    quit) drops the queue, lets the datagram under way finish and joins the
//    worker.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "board/classroom/classroom/classroom_protocol.h"
#include "platform/exit_stops.h"

class BaseObject;
class PageScene;

namespace classroom {

// One queued transmission: what, which id, and its bytes as written when queued.
class SendCmdData : public QObject {
 public:
  SendCmdData(PacketAction action, PacketKind kind, int id, QByteArray payload)
      : action(action), kind(kind), id(id), payload(std::move(payload)) {}
  PacketAction action;
  PacketKind kind;
  int id;
  QByteArray payload;

  bool isPageUpdate() const { return kind == PacketKind::Page && action == PacketAction::Update; }
};

// A QObject (not a QThread) for its parent and the quit connection: the
// finish of a QThread wakes its waiters through Qt's own locks, which
// ThreadSanitizer cannot see; a joined std::thread it sees.
class SendThread : public QObject {
 public:
  // Where datagrams go: returns what writeDatagram would (bytes taken, -1 on failure).
  using DatagramSink = std::function<qint64(const QByteArray& datagram, const QHostAddress& target, quint16 port)>;
  // A pause in milliseconds. The default one ends early when the sender stops.
  using Sleeper = std::function<void(int ms)>;

  // Pause between datagrams of one payload and between items; pause between
  // the writes of a refused datagram; writes of one datagram at most.
  static constexpr int kPauseMs = 80;
  static constexpr int kWriteTries = 3;

  struct Hooks {
    DatagramSink sink;  // none: a UDP socket made in the worker, TTL 100
    Sleeper sleep;      // none: a wait the stop request cuts short
  };

  explicit SendThread(QObject* parent = nullptr, Hooks hooks = {});
  ~SendThread() override;

  void setAddress(const QString& address);
  void setPort(int port);
  QString address() const;
  quint16 port() const;
  // The address datagrams leave from (the board's classroom address, which
  // peers check); empty: whatever the system picks.
  void setLocalAddress(const QString& address);
  QString localAddress() const;

  // Each serialises now and queues; false (said on the debug channel) when
  // nothing is given, the sender has stopped or the payload is over kMaxPayload.
  bool sendPage(PageScene* page);
  bool updatePage(PageScene* page);
  bool sendObject(BaseObject* object);
  bool updateObject(BaseObject* object);
  bool queuePayload(PacketAction action, PacketKind kind, int id, const QByteArray& payload);

  // Builds and sends the datagrams of one item, on the worker.
  void sendData(const SendCmdData& item);
  // Writes one datagram, again after kPauseMs while it is not taken whole,
  // kWriteTries writes at most; the last result.
  qint64 sendClassroomDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port);

  // Holds the worker before its next item (queued items wait), and lets it go.
  void hold();
  void release();
  // Items queued and not yet taken by the worker.
  int queued() const;
  // Blocks until the queue is empty and the worker is between items, or the
  // time runs out; true when idle.
  bool waitIdle(int timeoutMs);

  // Drops the queue, finishes the datagram under way and joins the worker
  // (run on the worker itself, it only asks it to end). Nothing is queued
  // afterwards.
  void stop();

  // The worker has started and not yet ended; it has started and ended.
  bool isRunning() const;
  bool isFinished() const;

 protected:
  // The worker's body.
  void run();

 private:
  void pause(int ms);
  // With the lock held: drops page updates that a newer update of the same
  // page follows, then takes the head; null when the queue is empty.
  std::unique_ptr<SendCmdData> takeNext();
  bool stopping() const;

  Hooks hooks_;
  QByteArray packet_;  // worker only: the datagram being built
  std::unique_ptr<class QUdpSocket> socket_;  // worker only
  QString socketLocal_;                       // worker only: what socket_ is bound to

  mutable std::mutex mutex_;
  std::condition_variable wake_;   // worker waits: items, release, stop
  std::condition_variable idle_;   // waitIdle waits
  QList<SendCmdData*> queue_;
  QString address_;
  QString local_;
  quint16 port_ = 0;
  bool started_ = false;
  bool stop_ = false;
  bool held_ = false;
  bool busy_ = false;
  bool exited_ = false;  // run() has returned its resources
  std::thread::id workerId_;  // the running worker's; none once joined

  std::mutex joinMutex_;  // one joiner at a time
  std::thread worker_;    // made under mutex_ while stop_ is unset, joined under joinMutex_
  // Kept while the worker may run: an exit() (the display gone) stops it
  // before the socket code it uses is torn down.
  platform::ExitStop exitStop_;
};

}  // namespace classroom
