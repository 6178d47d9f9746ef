// The sender: how payloads are cut and paced, how a refused write is
// repeated, which queued items go, and its worker's life.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/classroom/send_thread.h"
#include "board/classroom/classroom/tests/wire_test_util.h"

using namespace classroom;
using wiretest::Event;

namespace {

TEST(SendThreadCutting, PayloadsGoWholeOrInPartsPacedAndReassembleEqual) {
  struct Case {
    int size;
    QVector<PacketPart> parts;  // empty: computed below for the large case
  };
  const PacketPart W = PacketPart::Whole, F = PacketPart::First, M = PacketPart::Middle, L = PacketPart::Last;
  // The boundaries: 49152 still goes whole; 49153 needs two parts; 98224 is exactly two 49112-byte
  // parts; 98225 needs a third.
  const Case cases[] = {
      {1, {W}},
      {49152, {W}},
      {49153, {F, L}},
      {98224, {F, L}},
      {98225, {F, M, L}},
      {100000, {F, M, L}},
      {5 * 1000 * 1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const QByteArray payload = wiretest::patternBytes(c.size, unsigned(c.size));
    wiretest::Recorder rec;
    {
      // Scoped so the sender is gone before its records are read.
      SendThread sender(nullptr, rec.hooks());
      sender.setAddress(QStringLiteral("238.0.0.1"));
      sender.setPort(kStudentPort);
      ASSERT_TRUE(sender.queuePayload(PacketAction::Send, PacketKind::Object, 4242, payload));
      ASSERT_TRUE(sender.waitIdle(60000));
    }
    QVector<PacketPart> expected = c.parts;
    if (expected.isEmpty()) {
      // Ceiling division: 5000000 bytes give 102 parts, a first, 100 middles and a last of 39688
      // bytes.
      const int count = (c.size + kPartSize - 1) / kPartSize;
      expected.append(F);
      for (int i = 1; i < count - 1; ++i) expected.append(M);
      expected.append(L);
    }
    const std::vector<Event> events = rec.events();
    const QVector<ClassroomPacket> packets = rec.packets();
    ASSERT_EQ(packets.size(), expected.size());

    // Every datagram but the last is followed by a pause of 80 ms, and the
    // item by one more: write, sleep, write, sleep, ..., write, sleep.
    ASSERT_EQ(events.size(), size_t(2 * expected.size()));
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, i % 2 ? Event::Sleep : Event::Write) << i;
      if (events[i].kind == Event::Sleep) {
        EXPECT_EQ(events[i].ms, 80);
      }
    }

    Reassembler reassembler;
    std::optional<ReceivedPayload> done;
    qint64 offset = 0;
    for (int i = 0; i < packets.size(); ++i) {
      const ClassroomPacket& p = packets[i];
      EXPECT_EQ(p.part, expected[i]) << i;
      EXPECT_EQ(p.kind, PacketKind::Object);
      EXPECT_EQ(p.action, PacketAction::Send);
      EXPECT_EQ(p.id, 4242);
      // A whole part carries 0 in value, a first part the total size, and middle and last parts
      // their offset in the payload.
      if (p.part == W) {
        EXPECT_EQ(p.value, 0);
      }
      if (p.part == F) {
        EXPECT_EQ(p.value, c.size);
      }
      if (p.part == M || p.part == L) {
        EXPECT_EQ(p.value, offset);
      }
      if (p.part == F || p.part == M) {
        EXPECT_EQ(p.bytes.size(), kPartSize);
      }
      if (p.part == L) {
        EXPECT_EQ(p.bytes.size(), c.size - offset);
      }
      // Header and length prefix add 28 bytes; no datagram is over 49180.
      EXPECT_LE(events[2 * i].datagram.size(), 28 + kWholeLimit);
      EXPECT_EQ(events[2 * i].datagram.size(), 28 + p.bytes.size());
      offset += p.bytes.size();
      // Feeding the sender's own packets to a reassembler shows the two agree on the format;
      // completion must come only with the final packet.
      done = reassembler.feed(QStringLiteral("127.0.0.1"), p);
      EXPECT_EQ(done.has_value(), i == packets.size() - 1);
    }
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->bytes == payload);
  }
}

TEST(SendThreadCutting, ARefusedWriteIsMadeThreeTimesInAll80MsApart) {
  struct Case {
    int refusals;
    int writes;
  };
  // The recorder refuses the first N writes: no refusal means one write, one or two mean two or
  // three writes, and from three refusals on the sender stops after three writes.
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}, Case{10, 3}}) {
    SCOPED_TRACE(c.refusals);
    wiretest::Recorder rec(c.refusals);
    SendThread sender(nullptr, rec.hooks());
    sender.queuePayload(PacketAction::Send, PacketKind::Object, 1, QByteArray("abc"));
    ASSERT_TRUE(sender.waitIdle(10000));
    const std::vector<Event> events = rec.events();
    // write (sleep write)... then the pause after the item.
    ASSERT_EQ(events.size(), size_t(2 * c.writes));
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, i % 2 ? Event::Sleep : Event::Write);
      if (i % 2) {
        EXPECT_EQ(events[i].ms, 80);
      }
      if (i % 2 == 0) {
        // Each repeat sends the same datagram again; nothing in it is rebuilt.
        EXPECT_EQ(events[i].datagram, events[0].datagram);
      }
    }
  }
}

TEST(SendThreadCutting, AShortWriteIsWrittenAgain) {
  // The datagram sink gives what writeDatagram gives: a short write counts as refused.
  wiretest::Recorder rec;
  auto hooks = rec.hooks();
  std::atomic<int> calls{0};
  auto inner = hooks.sink;
  // The first call reports one byte fewer than the datagram's size, which the sender must treat as
  // refused and write again, making two calls.
  hooks.sink = [&](const QByteArray& d, const QHostAddress& a, quint16 p) {
    const qint64 r = inner(d, a, p);
    return ++calls == 1 ? r - 1 : r;
  };
  SendThread sender(nullptr, hooks);
  sender.queuePayload(PacketAction::Send, PacketKind::Object, 1, QByteArray("abc"));
  ASSERT_TRUE(sender.waitIdle(10000));
  EXPECT_EQ(calls.load(), 2);
}

TEST(SendThreadCutting, APayloadOverTheCapIsNotQueued) {
  wiretest::Recorder rec;
  SendThread sender(nullptr, rec.hooks());
  // hold keeps the worker from sending, so queued() reflects exactly what was accepted; the stop
  // then drops the item unsent.
  sender.hold();
  EXPECT_FALSE(sender.queuePayload(PacketAction::Send, PacketKind::Page, 1, QByteArray(kMaxPayload + 1, 'x')));
  EXPECT_EQ(sender.queued(), 0);
  EXPECT_TRUE(sender.queuePayload(PacketAction::Send, PacketKind::Page, 2, QByteArray(kMaxPayload, 'x')));
  EXPECT_EQ(sender.queued(), 1);
  sender.stop();
  EXPECT_TRUE(rec.events().empty());
}

struct Item {
  PacketAction action;
  PacketKind kind;
  int id;
  QByteArray payload;
};
// Each helper fills its payload with a fixed text, so the tests can tell which queued item went
// out.
Item pageUpdate(int id, const char* state = "p") { return {PacketAction::Update, PacketKind::Page, id, state}; }
Item newPage(int id) { return {PacketAction::Send, PacketKind::Page, id, "new page"}; }
Item newObject(int id) { return {PacketAction::Send, PacketKind::Object, id, "new object"}; }
Item objectUpdate(int id) { return {PacketAction::Update, PacketKind::Object, id, "object update"}; }

TEST(SendThreadQueue, APageUpdateIsDroppedOnlyForANewerUpdateOfTheSamePage) {
  struct Case {
    const char* what;
    std::vector<Item> queue;
    std::vector<int> sent;  // indices into queue, in the order they must leave
  };
  // In the five-item case the updates "a" and "b" of page 1 give way to "c", while the object and
  // page 2 keep their order; the last case shows that the new page still goes before the update
  // that survives.
  const Case cases[] = {
      {"updates of two pages both go", {pageUpdate(1), pageUpdate(2)}, {0, 1}},
      {"an object between updates of two pages", {pageUpdate(1), newObject(50), pageUpdate(2)}, {0, 1, 2}},
      {"an update then an object", {pageUpdate(1), newObject(50)}, {0, 1}},
      {"an object then two updates of one page", {newObject(50), pageUpdate(1, "a"), pageUpdate(1, "b")}, {0, 2}},
      {"a new page then its update", {newPage(1), pageUpdate(1)}, {0, 1}},
      {"three updates of one page around an object and another page",
       {pageUpdate(1, "a"), pageUpdate(1, "b"), newObject(50), pageUpdate(2), pageUpdate(1, "c")},
       {2, 3, 4}},
      {"object updates are never collapsed", {objectUpdate(50), objectUpdate(50)}, {0, 1}},
      {"a new page stays behind a later update of it", {pageUpdate(1, "a"), newPage(1), pageUpdate(1, "b")}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wiretest::Recorder rec;
    SendThread sender(nullptr, rec.hooks());
    // Holding until all items are queued makes collapsing deterministic; otherwise the worker
    // might send an update before a newer one arrives.
    sender.hold();
    for (const Item& i : c.queue) ASSERT_TRUE(sender.queuePayload(i.action, i.kind, i.id, i.payload));
    sender.release();
    ASSERT_TRUE(sender.waitIdle(10000));
    const QVector<ClassroomPacket> packets = rec.packets();
    ASSERT_EQ(size_t(packets.size()), c.sent.size());
    for (size_t k = 0; k < c.sent.size(); ++k) {
      const Item& want = c.queue[size_t(c.sent[k])];
      EXPECT_EQ(packets[int(k)].action, want.action) << k;
      EXPECT_EQ(packets[int(k)].kind, want.kind) << k;
      EXPECT_EQ(packets[int(k)].id, want.id) << k;
      EXPECT_EQ(packets[int(k)].bytes, want.payload) << k;
    }
  }
}

TEST(SendThreadQueue, ObjectsQueuedAtRandomMomentsWhileTheWorkerRunsAllArriveInOrder) {
  constexpr int kCount = 2000;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> ids;
  SendThread::Hooks hooks;
  hooks.sink = [&](const QByteArray& d, const QHostAddress&, quint16) {
    const auto decoded = decodeDatagram(d, QHostAddress::LocalHost);
    std::lock_guard<std::mutex> lock(mutex);
    ids.push_back(decoded.valid ? decoded.packet.id : -1);
    arrived.notify_all();
    return qint64(d.size());
  };
  // A no-op sleep removes pacing, so 2000 items go through quickly.
  hooks.sleep = [](int) {};
  SendThread sender(nullptr, hooks);
  // A fixed seed makes the mix of waits, short pauses and back-to-back queuing the same on every
  // run.
  std::mt19937 gen(37);
  for (int i = 0; i < kCount; ++i) {
    // The target changes on this thread while the worker reads it.
    if (i % 97 == 0) {
      sender.setAddress(QStringLiteral("127.0.0.%1").arg(1 + i % 4));
      sender.setPort(kTeacherPort + i % 2);
    }
    ASSERT_TRUE(sender.queuePayload(PacketAction::Send, PacketKind::Object, i, QByteArray::number(i)));
    const unsigned r = gen() % 100;
    if (r < 10) {
      // Nothing else is queued now: this item must still leave.
      std::unique_lock<std::mutex> lock(mutex);
      // Waiting here with nothing queued behind the item shows that an item leaves on its own and
      // is not held back for a later one.
      ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return int(ids.size()) == i + 1; }))
          << "item " << i << " waits for a later one";
    } else if (r < 40) {
      std::this_thread::sleep_for(std::chrono::microseconds(gen() % 300));
    }
  }
  ASSERT_TRUE(sender.waitIdle(30000));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(int(ids.size()), kCount);
  // Every id from 0 to 1999 must arrive exactly once and in queue order, despite the target
  // changing as the worker runs.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(ids[size_t(i)], i);
}

TEST(SendThreadLife, StopDropsTheQueueFinishesTheDatagramUnderWayAndJoins) {
  // Real 80 ms pauses, which the stop cuts short.
  wiretest::Recorder rec;
  SendThread::Hooks hooks = rec.hooks();
  // A null sleep hook means real 80 ms pauses, which the stop must cut short.
  hooks.sleep = nullptr;
  auto sender = std::make_unique<SendThread>(nullptr, hooks);
  // A 5 MB page needs 102 parts, far more than can go out before the stop.
  sender->queuePayload(PacketAction::Send, PacketKind::Page, 1, wiretest::patternBytes(5 * 1000 * 1000));
  for (int i = 0; i < 20; ++i) sender->queuePayload(PacketAction::Send, PacketKind::Object, 100 + i, "x");
  ASSERT_TRUE(rec.waitForWrites(2, 10000));
  QElapsedTimer timer;
  timer.start();
  sender->stop();
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_TRUE(sender->isFinished());
  EXPECT_EQ(sender->queued(), 0);
  // Once stopped, the sender refuses new items.
  EXPECT_FALSE(sender->queuePayload(PacketAction::Send, PacketKind::Object, 1, "late"));
  const QVector<ClassroomPacket> packets = rec.packets();
  // Only full parts of page 1 may have gone: the twenty queued objects were dropped.
  EXPECT_LT(packets.size(), 5);
  for (const ClassroomPacket& p : packets) {
    EXPECT_EQ(p.id, 1);  // no queued object went out after the stop
    EXPECT_EQ(p.bytes.size(), kPartSize);
  }
  sender.reset();
}

TEST(SendThreadLife, AStopBeforeAnythingIsQueuedStartsNoWorker) {
  // A default-constructed sender is stopped before any item, so no worker starts, and a later
  // queue attempt is refused without starting one.
  SendThread sender;
  sender.stop();
  EXPECT_FALSE(sender.isRunning());
  EXPECT_FALSE(sender.queuePayload(PacketAction::Send, PacketKind::Object, 1, "x"));
  EXPECT_FALSE(sender.isRunning());
}

TEST(SendThreadLife, AddressAndPortAreKeptAsSet) {
  SendThread sender;
  sender.setAddress(QStringLiteral("238.0.0.7"));
  sender.setPort(kStudentPort);
  EXPECT_EQ(sender.address(), QStringLiteral("238.0.0.7"));
  EXPECT_EQ(sender.port(), kStudentPort);
}

}  // namespace
