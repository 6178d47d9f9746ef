// Reassembly of board data from datagrams: what completes, what is dropped,
// and that after every abuse the next valid payload still completes.
#include <gtest/gtest.h>

#include <functional>

#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/classroom/tests/wire_test_util.h"

using namespace classroom;

namespace {

// Two distinct sources, to show that partial payloads are kept apart per source.
const QString kA = QStringLiteral("127.0.0.2");
const QString kB = QStringLiteral("127.0.0.3");

// Three parts: first, middle at 49112, last at 98224.
const QByteArray& threeParts() {
  // Built once and shared, so every comparison is against identical bytes; with 49112-byte parts,
  // 100000 bytes leave 1776 for the last part.
  static const QByteArray p = wiretest::patternBytes(100000, 3);
  return p;
}
const QVector<ClassroomPacket>& threePartPackets() {
  // Cut with id 9; later checks expect exactly three packets, kind Page and action Update.
  static const QVector<ClassroomPacket> packets = wiretest::cut(threeParts(), 9);
  return packets;
}

struct Outcome {
  int completed = 0;
  QVector<ReceivedPayload> payloads;
};

// feed returns a payload only when one completes; every completion is counted and kept in order.
Outcome feedAll(Reassembler& r, const QVector<QPair<QString, ClassroomPacket>>& sequence) {
  Outcome o;
  for (const auto& step : sequence) {
    auto done = r.feed(step.first, step.second);
    if (done) {
      ++o.completed;
      o.payloads.append(*done);
    }
  }
  return o;
}

QVector<QPair<QString, ClassroomPacket>> from(const QString& source, const QVector<ClassroomPacket>& packets) {
  QVector<QPair<QString, ClassroomPacket>> out;
  for (const ClassroomPacket& p : packets) out.append({source, p});
  return out;
}

// After any abuse, the same source's next valid payload completes whole.
void expectNextValidPayloadCompletes(Reassembler& r, const QString& source = kA) {
  const Outcome o = feedAll(r, from(source, threePartPackets()));
  ASSERT_EQ(o.completed, 1);
  EXPECT_TRUE(o.payloads[0].bytes == threeParts());
  EXPECT_EQ(o.payloads[0].id, 9);
  EXPECT_EQ(r.partialCount(), 0);
}

// The packet is taken by value, so the shared packets stay unchanged for later cases.
ClassroomPacket with(ClassroomPacket p, const std::function<void(ClassroomPacket&)>& change) {
  change(p);
  return p;
}

TEST(Reassembly, PartsAndAbusesHaveTheirOutcomes) {
  const QVector<ClassroomPacket>& P = threePartPackets();
  ASSERT_EQ(P.size(), 3);
  const ClassroomPacket first = P[0], middle = P[1], last = P[2];
  ClassroomPacket whole;
  whole.part = PacketPart::Whole;
  whole.kind = PacketKind::Page;
  whole.action = PacketAction::Update;
  whole.id = 11;
  whole.bytes = "whole";
  // A copy of the first part whose announced total, carried in value, is replaced.
  auto firstWithTotal = [&](qint32 total) { return with(first, [=](ClassroomPacket& p) { p.value = total; }); };

  struct Case {
    const char* what;
    QVector<QPair<QString, ClassroomPacket>> sequence;
    int completed;
    QByteArray expected;  // of the last payload completed
  };
  // Worked numbers behind the cases: a total of 49152 is refused because it would fit in one whole
  // datagram; with 99999 the 1776-byte last part, starting at 98224, ends one byte past the total;
  // a middle at 49113 does not meet the 49112 bytes held; and a whole datagram completes at once
  // while the partial it interrupts is lost.
  const Case cases[] = {
      {"in order", from(kA, P), 1, threeParts()},
      {"a repeated middle part is dropped", from(kA, {first, middle, middle, last}), 1, threeParts()},
      {"out of order", from(kA, {first, last, middle}), 0, {}},
      {"a lost middle part", from(kA, {first, last}), 0, {}},
      {"a first part then a whole datagram", from(kA, {first, whole, middle, last}), 1, "whole"},
      {"two sources interleaved",
       {{kA, first}, {kB, first}, {kB, middle}, {kA, middle}, {kA, last}, {kB, last}}, 2, threeParts()},
      {"the kind changes mid-payload",
       from(kA, {first, with(middle, [](ClassroomPacket& p) { p.kind = PacketKind::Object; }), last}), 0, {}},
      {"the action changes mid-payload",
       from(kA, {first, with(middle, [](ClassroomPacket& p) { p.action = PacketAction::Send; }), last}), 0, {}},
      {"the id changes mid-payload", from(kA, {first, with(middle, [](ClassroomPacket& p) { p.id = 10; }), last}),
       0, {}},
      {"the id changes in the last part",
       from(kA, {first, middle, with(last, [](ClassroomPacket& p) { p.id = 10; })}), 0, {}},
      {"a total of 49152", from(kA, {firstWithTotal(49152), middle, last}), 0, {}},
      {"a total of 0", from(kA, {firstWithTotal(0), middle, last}), 0, {}},
      {"a negative total", from(kA, {firstWithTotal(-100000), middle, last}), 0, {}},
      {"a total above the cap", from(kA, {firstWithTotal(kMaxPayload + 1), middle, last}), 0, {}},
      {"a total that the last part overshoots", from(kA, {firstWithTotal(99999), middle, last}), 0, {}},
      {"a total that the last part falls short of", from(kA, {firstWithTotal(100001), middle, last}), 0, {}},
      {"an offset beyond the bytes held",
       from(kA, {first, with(middle, [](ClassroomPacket& p) { p.value += 1; }), last}), 0, {}},
      {"a negative offset",
       from(kA, {first, with(middle, [](ClassroomPacket& p) { p.value = -1; }), last}), 0, {}},
      {"a last part from another source", {{kA, first}, {kA, middle}, {kB, last}}, 0, {}},
      {"parts without a first part", from(kA, {middle, last}), 0, {}},
      {"a new first part restarts", from(kA, {first, middle, first, middle, last}), 1, threeParts()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh reassembler per case, so no case sees another's partial state.
    Reassembler r;
    const Outcome o = feedAll(r, c.sequence);
    EXPECT_EQ(o.completed, c.completed);
    if (c.completed > 0) {
      EXPECT_TRUE(o.payloads.last().bytes == c.expected);
    }
    // Only the three-part payload carries id 9, kind Page and action Update; "whole" was given id
    // 11.
    if (c.completed > 0 && c.expected == threeParts()) {
      EXPECT_EQ(o.payloads.last().kind, PacketKind::Page);
      EXPECT_EQ(o.payloads.last().action, PacketAction::Update);
      EXPECT_EQ(o.payloads.last().id, 9);
    }
    // Both sources must still complete afterwards, even kB, which most cases never touch.
    expectNextValidPayloadCompletes(r);
    expectNextValidPayloadCompletes(r, kB);
  }
}

// Trace with a 1 MiB cap: the first part holds 49112 bytes; 20 middles reach 21 × 49112 = 1031352,
// which leaves room for a last part; the 21st would reach 1080464, past the total, so it is
// refused and the partial dropped.
TEST(Reassembly, AnEndlessRunOfMiddlePartsStaysUnderTheAnnouncedTotal) {
  Reassembler::Limits limits;
  limits.maxTotal = 1024 * 1024;
  Reassembler r(limits);
  ClassroomPacket first = threePartPackets()[0];
  // The first part announces the full cap, so only the room left for the last part stops the run.
  first.value = limits.maxTotal;
  r.feed(kA, first);
  ClassroomPacket middle = threePartPackets()[1];
  qint64 held = first.bytes.size();
  int accepted = 0;
  for (int i = 0; i < 1000; ++i) {
    middle.value = qint32(held);
    r.feed(kA, middle);
    EXPECT_LT(r.bytesHeld(), limits.maxTotal);
    // A refused middle drops the whole partial, which ends the loop.
    if (r.partialCount() == 0) break;
    held = r.bytesHeld();
    ++accepted;
  }
  // Middle parts go on only while they leave room for a last part.
  EXPECT_EQ(accepted, int(limits.maxTotal / kPartSize) - 1);
  EXPECT_EQ(r.partialCount(), 0);
  expectNextValidPayloadCompletes(r);

  // With the default cap, an announced 64 MiB reserves nothing.
  Reassembler big;
  first.value = kMaxPayload;
  big.feed(kA, first);
  EXPECT_EQ(big.bytesHeld(), first.bytes.size());
}

TEST(Reassembly, APartialPayloadExpiresFiveSecondsAfterItsLastPart) {
  qint64 now = 1000;
  // The clock is injected as a lambda over now, in milliseconds, so expiry is tested without
  // waiting.
  Reassembler r(Reassembler::Limits{}, [&] { return now; });
  const QVector<ClassroomPacket>& P = threePartPackets();
  r.feed(kA, P[0]);
  now += 4999;
  r.feed(kA, P[1]);
  now += 4999;  // 9998 ms after the first part, 4999 after the last one
  EXPECT_TRUE(r.feed(kA, P[2]).has_value());

  r.feed(kA, P[0]);
  r.feed(kA, P[1]);
  // Exactly 5000 ms after the last part is already too old: the last part then finds nothing, and
  // the stale partial is gone.
  now += 5000;
  EXPECT_FALSE(r.feed(kA, P[2]).has_value());
  EXPECT_EQ(r.partialCount(), 0);

  r.feed(kA, P[0]);
  now += 5000;
  // expire() drops stale partials even when no packet arrives to trigger it.
  r.expire();
  EXPECT_EQ(r.partialCount(), 0);
  expectNextValidPayloadCompletes(r);
}

TEST(Reassembly, ManySourcesHoldAtMostTheCapOfPartialPayloads) {
  qint64 now = 0;
  Reassembler r(Reassembler::Limits{}, [&] { return now; });
  // Each source starts a partial at its own time, one millisecond apart, so staleness gives a
  // strict order for eviction.
  for (int i = 0; i < 40; ++i) {
    ++now;
    r.feed(QStringLiteral("10.1.0.%1").arg(i), threePartPackets()[0]);
    EXPECT_LE(r.partialCount(), r.limits().maxPartial);
  }
  // The stalest went first: the newest source still completes.
  ++now;
  EXPECT_TRUE(r.feed(QStringLiteral("10.1.0.39"), threePartPackets()[1]) == std::nullopt);
  EXPECT_TRUE(r.feed(QStringLiteral("10.1.0.39"), threePartPackets()[2]).has_value());
  // The oldest source's partial is expected gone, so its middle part completes nothing.
  EXPECT_FALSE(r.feed(QStringLiteral("10.1.0.0"), threePartPackets()[1]).has_value());
}

TEST(Reassembly, AnObjectAndAPageFromOneSourceDoNotMix) {
  Reassembler r;
  // 60000 bytes cut as an object give two parts, 49112 and 10888 bytes.
  const QByteArray object = wiretest::patternBytes(60000, 5);
  const auto objectPackets = wiretest::cut(object, 21, PacketKind::Object, PacketAction::Send);
  const QVector<ClassroomPacket>& page = threePartPackets();
  ASSERT_EQ(objectPackets.size(), 2);
  // A page and an object from one source can be in progress together, and each completes with its
  // own bytes.
  EXPECT_FALSE(r.feed(kA, page[0]));
  EXPECT_FALSE(r.feed(kA, objectPackets[0]));
  EXPECT_FALSE(r.feed(kA, page[1]));
  auto o = r.feed(kA, objectPackets[1]);
  auto p = r.feed(kA, page[2]);
  ASSERT_TRUE(o && p);
  EXPECT_TRUE(o->bytes == object);
  EXPECT_TRUE(p->bytes == threeParts());
}

}  // namespace
