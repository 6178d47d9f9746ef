// The casting worker beside the UI thread, with a sink in place of its
// socket; runs under ThreadSanitizer in the classroomtsan stage.
#include "board/classroom/phone/desktop_server.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "board/classroom/phone/tests/phone_test_util.h"

using namespace phone;

namespace {

const QHostAddress kPhone(QStringLiteral("127.0.0.2"));

class Sink {
 public:
  DesktopServer::Hooks hooks() {
    DesktopServer::Hooks h;
    h.sink = [this](const QByteArray& d, const QHostAddress& to, quint16 port) {
      std::unique_lock<std::mutex> lock(mutex_);
      datagrams_.push_back(d);
      targets_.push_back(qMakePair(to, port));
      changed_.notify_all();
      // Keeps the worker inside this part, mid-frame, until let go.
      if (holdAt_ == datagrams_.size()) changed_.wait(lock, [this] { return !holdAt_; });
      return qint64(d.size());
    };
    return h;
  }
  // The worker stays inside the n-th datagram (from 1) until release().
  void holdAt(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_ = n;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holdAt_ = 0;
    }
    changed_.notify_all();
  }
  bool waitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(testsupport::Scaled(ms)),
                             [&] { return datagrams_.size() >= n; });
  }
  std::vector<QByteArray> datagrams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }
  std::vector<QPair<QHostAddress, quint16>> targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<QByteArray> datagrams_;
  std::vector<QPair<QHostAddress, quint16>> targets_;
  size_t holdAt_ = 0;
};

PhoneState connected(int width, int height) {
  PhoneState s;
  s.state = ConnectionState::Connected;
  s.address = kPhone;
  s.port = 40001;
  s.width = width;
  s.height = height;
  s.boardPort = 17879;
  return s;
}

// Offers until the worker takes the frame and finishes it.
bool castOne(DesktopServer& server, const QImage& desktop) {
  const int before = server.framesDone();
  const int deadline = testsupport::Scaled(phonetest::kDeadlineMs);
  const auto step = [] { QThread::msleep(2); };
  return testsupport::PollUntil([&] { return server.offerFrame(desktop); }, deadline, step) &&
         testsupport::PollUntil([&] { return server.framesDone() != before; }, deadline, step);
}

TEST(DesktopServer, FramesFollowTheFrameSizeRuleAndReachThePhone) {
  SharedPhoneState phone;
  phone.set(connected(2160, 1080));
  Sink sink;
  DesktopServer server(phone, sink.hooks());
  ASSERT_TRUE(castOne(server, phonetest::picture(1920, 1080)));
  phonetest::FrameCollector collector;
  std::optional<QByteArray> jpeg;
  for (const QByteArray& d : sink.datagrams()) jpeg = collector.feed(d);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(decodePhonePicture(*jpeg).size(), QSize(1080, 540));
  EXPECT_EQ(collector.boardPort, 17879);
  for (const auto& t : sink.targets()) {
    EXPECT_EQ(t.first, kPhone);
    EXPECT_EQ(t.second, 40001);
  }

  // A small phone after a big one: the frame has its own size only.
  phone.set(connected(300, 200));
  ASSERT_TRUE(castOne(server, phonetest::picture(1920, 1080)));
  jpeg = collector.feed(sink.datagrams().back());
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(decodePhonePicture(*jpeg).size(), QSize(300, 200));
  server.stop();
}

TEST(DesktopServer, ALargeFrameGoesInPacedParts) {
  SharedPhoneState phone;
  phone.set(connected(1200, 900));
  Sink sink;
  DesktopServer server(phone, sink.hooks());
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(castOne(server, phonetest::noise(1200, 900)));
  const auto datagrams = sink.datagrams();
  ASSERT_GE(datagrams.size(), 3u);
  EXPECT_GE(t.elapsed(), qint64(datagrams.size() - 1) * kPartPauseMs - 5);
  phonetest::FrameCollector collector;
  std::optional<QByteArray> jpeg;
  for (const QByteArray& d : datagrams) jpeg = collector.feed(d);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(decodePhonePicture(*jpeg).size(), QSize(1200, 900));
}

TEST(DesktopServer, NothingGoesOutUnlessAPhoneIsConnected) {
  SharedPhoneState phone;
  Sink sink;
  DesktopServer server(phone, sink.hooks());
  for (ConnectionState s : {ConnectionState::None, ConnectionState::Stopped}) {
    PhoneState state = connected(800, 600);
    state.state = s;
    phone.set(state);
    ASSERT_TRUE(castOne(server, phonetest::picture(640, 480)));
  }
  EXPECT_TRUE(sink.datagrams().empty());
  EXPECT_TRUE(server.wantsFrame());
}

// Parts a frame of `desktop` makes for a phone of `phone` size.
int partsOf(const QImage& desktop, const QSize& phone) {
  const QByteArray jpeg = DesktopServer::encodeFrame(desktop, castFrameSize(phone, desktop.size()));
  return screenFrameDatagrams(jpeg, 17879).size();
}

TEST(DesktopServer, AStopMidFrameEndsItAndJoins) {
  SharedPhoneState phone;
  phone.set(connected(1600, 1200));
  const QImage desktop = phonetest::noise(1600, 1200);
  ASSERT_GE(partsOf(desktop, QSize(1600, 1200)), 3);
  Sink sink;
  DesktopServer::Hooks hooks = sink.hooks();
  DesktopServer* self = nullptr;
  // The stop is taken while the first part is under way (the worker's own
  // stop() sets the flag and returns without joining itself); the worker
  // then stays inside that part until let go.
  hooks.sink = [&, record = hooks.sink](const QByteArray& d, const QHostAddress& to, quint16 port) {
    if (sink.datagrams().empty()) self->stop();
    return record(d, to, port);
  };
  sink.holdAt(1);
  DesktopServer server(phone, hooks);
  self = &server;
  ASSERT_TRUE(server.offerFrame(desktop));
  ASSERT_TRUE(sink.waitFor(1, phonetest::kDeadlineMs));

  // stop() from the UI side must wait for the held worker and join it.
  std::mutex mutex;
  std::condition_variable changed;
  bool called = false, returned = false, finishedOnReturn = false;
  int framesOnReturn = -1;
  std::thread ui([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      called = true;
    }
    changed.notify_all();
    server.stop();
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
    finishedOnReturn = server.isFinished();
    framesOnReturn = server.framesDone();
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return called; });
  }
  sink.release();
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::milliseconds(testsupport::Scaled(phonetest::kDeadlineMs)),
                          [&] { return returned; })) {
      ADD_FAILURE() << "stop() did not return";
      std::abort();  // the worker cannot be left behind
    }
  }
  ui.join();
  EXPECT_TRUE(finishedOnReturn);
  EXPECT_EQ(framesOnReturn, 1);  // the held frame ended before stop() returned
  EXPECT_EQ(sink.datagrams().size(), 1u);  // nothing of the frame after the part under way

  // Started again by the next picture.
  ASSERT_TRUE(castOne(server, phonetest::picture(320, 240)));
  EXPECT_GT(sink.datagrams().size(), 1u);
}

TEST(DesktopServer, AStoppedPhoneGetsNoMoreParts) {
  SharedPhoneState phone;
  phone.set(connected(1600, 1200));
  const QImage desktop = phonetest::noise(1600, 1200);
  ASSERT_GE(partsOf(desktop, QSize(1600, 1200)), 3);
  Sink sink;
  sink.holdAt(1);
  DesktopServer server(phone, sink.hooks());
  ASSERT_TRUE(server.offerFrame(desktop));
  ASSERT_TRUE(sink.waitFor(1, phonetest::kDeadlineMs));
  // The phone stops while the first part is under way.
  PhoneState stopped = connected(1600, 1200);
  stopped.state = ConnectionState::Stopped;
  phone.set(stopped);
  sink.release();
  ASSERT_TRUE(testsupport::PollUntil([&] { return server.framesDone() == 1; },
                                     testsupport::Scaled(phonetest::kDeadlineMs)));
  EXPECT_EQ(sink.datagrams().size(), 1u);
}

TEST(DesktopServer, ARefusedDatagramIsWrittenThreeTimes) {
  SharedPhoneState phone;
  int writes = 0;
  DesktopServer::Hooks hooks;
  hooks.sink = [&writes](const QByteArray&, const QHostAddress&, quint16) {
    ++writes;
    return qint64(-1);
  };
  DesktopServer server(phone, hooks);
  EXPECT_EQ(server.sendDatagram("abc", kPhone, 1), -1);
  EXPECT_EQ(writes, 3);
}

}  // namespace
