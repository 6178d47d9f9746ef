// What the teacher panel and the student dialog share: the address the
// classroom uses, its sockets, the limits on what peers may make them keep,
// and the hand-over of a received board-data datagram to the board view.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <functional>
#include <memory>

#include "board/classroom/classroom/classroom_protocol.h"
#include "board/classroom/classroom/send_thread.h"

class QDataStream;
class QUdpSocket;

namespace classroom {

// Students listed by a teacher and classrooms listed by a student, at most.
constexpr int kMaxStudents = 256;
constexpr int kMaxClassrooms = 64;
// One answer to discovery per source in this many milliseconds.
constexpr qint64 kDiscoveryAnswerMs = 1000;
// Sources whose last answer is remembered; beyond, discovery goes unanswered
// until the oldest are a second old.
constexpr int kMaxDiscoverySources = 1024;

// The IPv4 address this board's classroom uses: the first non-loopback
// address of an interface that is up (tests give a 127.0.0.x); empty: none.
using LocalAddress = std::function<QString()>;
LocalAddress systemLocalAddress();

// A control datagram out (discovery, announcement, join, leave, speak control).
using ControlSink = std::function<qint64(const QByteArray& datagram, const QHostAddress& target, quint16 port)>;

struct PeerOptions {
  LocalAddress localAddress;  // none: systemLocalAddress()
  bool openSockets = true;    // false: only the handlers run (tests, fuzzing)
  ControlSink controlSink;    // none: the peer's control socket
  SendThread::Hooks sendHooks;
  std::function<qint64()> clock;  // milliseconds, monotonic; none: a steady clock
};

// Sends a control datagram through the options' sink, else through `socket`;
// an address that does not parse sends nothing.
void sendControl(const PeerOptions& options, QUdpSocket* socket, const QByteArray& datagram, const QString& address,
                 quint16 port);

// Joins `group` on the interface that holds `local` (any interface when none does).
bool joinGroupOn(QUdpSocket& socket, const QHostAddress& group, const QString& local);

// The source of a board-data datagram rides on the stream's device, so the
// board view's slot keeps the signature peers connect to by name.
extern const char* const kSourceProperty;  // "classroomSource"
// Calls `emitSignal` with a stream over `datagram`, positioned behind its code.
void withBoardData(const QByteArray& datagram, const QString& source, const std::function<void(QDataStream&)>& emitSignal);
// The datagram and source a board-data stream was made from; false for any other stream.
bool boardDataOf(QDataStream& stream, QByteArray* datagram, QString* source);

// Reads every whole pending datagram of `socket` and hands it on; a
// datagram larger than any the classroom sends is dropped unread.
void readDatagrams(QUdpSocket& socket, const std::function<void(const QByteArray&, const QHostAddress&)>& take);

// At most one answer per source and interval, with a bounded memory of sources.
class AnswerLimiter {
 public:
  AnswerLimiter(qint64 intervalMs, int maxSources) : interval_(intervalMs), max_(maxSources) {}
  bool allow(const QString& source, qint64 nowMs);
  int remembered() const { return int(last_.size()); }

 private:
  qint64 interval_;
  int max_;
  QHash<QString, qint64> last_;
};

}  // namespace classroom
