/*
 * Keeps partial board-data payloads in a hash keyed by source and kind. Every feed first expires
 * stale entries, then acts on the packet part. A whole part answers at once. A first part opens a
 * partial after checking the announced total, evicting the stalest entry when the cap is reached.
 * Middle and last parts must start exactly at the held length. A last part that reaches the total
 * hands back the joined bytes and drops the entry.
 */
#include "board/classroom/classroom/reassembler.h"

#include <chrono>

namespace classroom {

Reassembler::Reassembler(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

qint64 Reassembler::now() const {
  // An injected clock replaces steady_clock milliseconds, so expiry and staleness can be driven
  // step by step.
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

qint64 Reassembler::bytesHeld() const {
  qint64 n = 0;
  for (const Partial& p : partial_) n += p.bytes.size();
  return n;
}

void Reassembler::expire() {
  const qint64 t = now();
  for (auto it = partial_.begin(); it != partial_.end();) {
    // The >= means a partial exactly expiryMs old is dropped: with expiryMs 5000, a part taken at
    // 1000 is gone at a feed at 6000.
    if (t - it->lastMs >= limits_.expiryMs)
      it = partial_.erase(it);
    else
      ++it;
  }
}

void Reassembler::makeRoom() {
  // Runs before an insert, so at most maxPartial entries remain afterwards; the isEmpty test ends
  // the loop when maxPartial is zero or below.
  while (partial_.size() >= limits_.maxPartial && !partial_.isEmpty()) {
    auto stalest = partial_.begin();
    for (auto it = partial_.begin(); it != partial_.end(); ++it)
      if (it->lastMs < stalest->lastMs) stalest = it;
    partial_.erase(stalest);
  }
}

std::optional<ReceivedPayload> Reassembler::feed(const QString& source, PacketPart part, PacketKind kind,
                                                 PacketAction action, qint32 value, qint32 id,
                                                 const QByteArray& bytes) {
  // Expiry comes before the lookup, so a part arriving after the gap finds no partial and is
  // dropped.
  expire();
  const Key key(source, qint32(kind));
  switch (part) {
    case PacketPart::Whole:
      // A whole datagram ends any partial of the same source and kind.
      partial_.remove(key);
      return ReceivedPayload{kind, action, id, bytes};

    case PacketPart::First: {
      partial_.remove(key);
      const qint64 total = value;
      // For a first part, value is the announced total; for later parts, value is the offset. The
      // first part must leave bytes for later parts: a total of 1000 with 1000 bytes in the first
      // part is refused.
      if (total <= limits_.minTotal || total > limits_.maxTotal || bytes.isEmpty() || bytes.size() >= total)
        return std::nullopt;
      makeRoom();
      partial_.insert(key, Partial{action, id, total, now(), bytes});
      return std::nullopt;
    }

    case PacketPart::Middle:
    case PacketPart::Last: {
      auto it = partial_.find(key);
      if (it == partial_.end()) return std::nullopt;
      Partial& p = *it;
      const qint64 held = p.bytes.size();
      // A matching middle part whose offset lies inside the held bytes is a repeat: with 300 bytes
      // held, a middle part at 0 or 200 is ignored and the partial survives.
      if (p.action == action && p.id == id && value >= 0 && value < held && part == PacketPart::Middle)
        return std::nullopt;  // a repeated middle part: the payload goes on
      const qint64 end = held + bytes.size();
      // A middle part must stay short of the total, and a last part must reach it exactly: with
      // 600 held of 1000, a last part of 400 at 600 completes, while 300 there drops the partial.
      const bool fits = p.action == action && p.id == id && value == held && !bytes.isEmpty() &&
                        (part == PacketPart::Middle ? end < p.total : end == p.total);
      if (!fits) {
        partial_.erase(it);
        return std::nullopt;
      }
      p.bytes.append(bytes);
      p.lastMs = now();
      if (part == PacketPart::Middle) return std::nullopt;
      // The bytes are moved out before the entry is erased, so the payload is not copied.
      ReceivedPayload done{kind, p.action, p.id, std::move(p.bytes)};
      partial_.erase(it);
      return done;
    }
  }
  return std::nullopt;
}

std::optional<ReceivedPayload> Reassembler::feed(const QString& source, const ClassroomPacket& packet) {
  return feed(source, packet.part, packet.kind, packet.action, packet.value, packet.id, packet.bytes);
}

}  // namespace classroom
