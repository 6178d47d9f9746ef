// Helpers for the wire tests: a sink and a sleep that record what the sender
// asks for, and a run of the real sender that hands back its datagrams.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <condition_variable>
#include <mutex>
#include <random>
#include <vector>

#include "board/classroom/classroom/classroom_protocol.h"
#include "board/classroom/classroom/send_thread.h"

namespace wiretest {

// What the worker did, in order: a datagram written or a pause asked for.
struct Event {
  enum Kind { Write, Sleep } kind;
  QByteArray datagram;  // Write
  int ms = 0;           // Sleep
};

class Recorder {
 public:
  // `refuse` writes are answered -1 before the datagram is taken.
  explicit Recorder(int refuse = 0) : refuse_(refuse) {}

  classroom::SendThread::Hooks hooks() {
    classroom::SendThread::Hooks h;
    h.sink = [this](const QByteArray& d, const QHostAddress&, quint16) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({Event::Write, d, 0});
      ++writes_;
      changed_.notify_all();
      if (refuse_ > 0) {
        --refuse_;
        return qint64(-1);
      }
      return qint64(d.size());
    };
    h.sleep = [this](int ms) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({Event::Sleep, {}, ms});
    };
    return h;
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The datagrams written, decoded (each must decode).
  QVector<classroom::ClassroomPacket> packets() const;
  bool waitForWrites(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return writes_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  int writes_ = 0;
  int refuse_;
};

inline QVector<classroom::ClassroomPacket> Recorder::packets() const {
  QVector<classroom::ClassroomPacket> out;
  for (const Event& e : events()) {
    if (e.kind != Event::Write) continue;
    const auto d = classroom::decodeDatagram(e.datagram, QHostAddress::LocalHost);
    out.append(d.valid ? d.packet : classroom::ClassroomPacket{});
  }
  return out;
}

// Bytes that differ from position to position, so a misplaced part shows.
inline QByteArray patternBytes(int size, unsigned seed = 1) {
  QByteArray b(size, Qt::Uninitialized);
  std::mt19937 gen(seed);
  for (int i = 0; i < size; ++i) b[i] = char(gen());
  return b;
}

// The datagrams the real sender makes of one payload.
inline QVector<classroom::ClassroomPacket> cut(const QByteArray& payload, int id = 7,
                                               classroom::PacketKind kind = classroom::PacketKind::Page,
                                               classroom::PacketAction action = classroom::PacketAction::Update) {
  Recorder rec;
  classroom::SendThread sender(nullptr, rec.hooks());
  sender.queuePayload(action, kind, id, payload);
  sender.waitIdle(60000);
  sender.stop();
  return rec.packets();
}

}  // namespace wiretest
