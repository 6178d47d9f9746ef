// The casting worker beside the UI thread, with a sink in place of its
// socket; runs under ThreadSanitizer in the classroomtsan stage.
#include "board/classroom/phone/desktop_server.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <condition_variable>
#include <mutex>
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
      std::lock_guard<std::mutex> lock(mutex_);
      datagrams_.push_back(d);
      targets_.push_back(qMakePair(to, port));
      changed_.notify_all();
      return qint64(d.size());
    };
    return h;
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

TEST(DesktopServer, AStopMidFrameEndsItAndJoins) {
  SharedPhoneState phone;
  phone.set(connected(1600, 1200));
  Sink sink;
  DesktopServer server(phone, sink.hooks());
  ASSERT_TRUE(server.offerFrame(phonetest::noise(1600, 1200)));
  ASSERT_TRUE(sink.waitFor(1, phonetest::kDeadlineMs));
  QElapsedTimer t;
  t.start();
  server.stop();  // within the 60 ms pause after the first part
  EXPECT_LT(t.elapsed(), 1000);
  const size_t sent = sink.datagrams().size();
  EXPECT_LT(sent, 4u);
  // Started again by the next picture.
  ASSERT_TRUE(castOne(server, phonetest::picture(320, 240)));
  EXPECT_GT(sink.datagrams().size(), sent);
}

TEST(DesktopServer, AStoppedPhoneGetsNoMoreParts) {
  SharedPhoneState phone;
  phone.set(connected(1600, 1200));
  Sink sink;
  DesktopServer server(phone, sink.hooks());
  ASSERT_TRUE(server.offerFrame(phonetest::noise(1600, 1200)));
  ASSERT_TRUE(sink.waitFor(1, phonetest::kDeadlineMs));
  PhoneState stopped = connected(1600, 1200);
  stopped.state = ConnectionState::Stopped;
  phone.set(stopped);
  const size_t atStop = sink.datagrams().size();
  QThread::msleep(300);
  EXPECT_LE(sink.datagrams().size(), atStop + 1);  // at most the part under way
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
