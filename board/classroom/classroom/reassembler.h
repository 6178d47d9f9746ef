// Puts board-data payloads back together from their datagrams.
//
// State is kept per source address and kind, so two speaking students (or a
// page and an object) never mix. A payload is answered only when its parts
// arrive in order, each one exactly where the bytes held end, with the kind,
// action and id of its first part, and the last one ends exactly at the
// announced total. Nothing is reserved from the announced total, a partial
// payload goes 5 s after its last part, and the number of partial payloads
// is capped, so a peer costs at most what it has really sent.
//
// Outcomes: a whole datagram answers at once; a repeated middle part is
// dropped and the payload goes on; a whole datagram or a new first part
// from the same source and kind restarts; any other misfit drops the partial
// payload, since it can no longer complete.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include "board/classroom/classroom/classroom_protocol.h"

namespace classroom {

struct ReceivedPayload {
  PacketKind kind = PacketKind::Object;
  PacketAction action = PacketAction::Send;
  qint32 id = 0;
  QByteArray bytes;
};

struct ReassemblyLimits {
  // A first part announces more than `minTotal` and at most `maxTotal` bytes.
  qint64 minTotal = kWholeLimit;
  qint64 maxTotal = kMaxPayload;
  // A partial payload is dropped this long after its last part.
  qint64 expiryMs = 5000;
  // Partial payloads held at once; a new one beyond drops the stalest.
  int maxPartial = 16;
};

class Reassembler {
 public:
  using Limits = ReassemblyLimits;
  using Clock = std::function<qint64()>;  // milliseconds, monotonic

  Reassembler() : Reassembler(Limits()) {}
  explicit Reassembler(Limits limits, Clock clock = {});

  // A complete payload, or nothing.
  std::optional<ReceivedPayload> feed(const QString& source, const ClassroomPacket& packet);
  std::optional<ReceivedPayload> feed(const QString& source, PacketPart part, PacketKind kind, PacketAction action,
                                      qint32 value, qint32 id, const QByteArray& bytes);

  // Drops partial payloads whose last part is older than the expiry.
  void expire();
  int partialCount() const { return int(partial_.size()); }
  qint64 bytesHeld() const;
  const Limits& limits() const { return limits_; }

 private:
  struct Partial {
    PacketAction action;
    qint32 id;
    qint64 total;
    qint64 lastMs;
    QByteArray bytes;
  };
  using Key = QPair<QString, qint32>;

  qint64 now() const;
  void makeRoom();

  Limits limits_;
  Clock clock_;
  QHash<Key, Partial> partial_;
};

}  // namespace classroom
