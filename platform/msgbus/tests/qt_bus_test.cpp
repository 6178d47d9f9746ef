#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/msgbus/qt_bus.h"
#include "testing/support/timing.h"
#include "testing/support/scoped_env.h"

namespace platform::msgbus {
namespace {

namespace fs = std::filesystem;

// Spins this thread's event loop until `done` or a minute (widened by the
// timing scale) has passed.
template <typename F>
bool SpinUntil(F done) {
  return testsupport::PollUntil(done, testsupport::Scaled(60000),
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

class QtBusTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "qt_bus_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    char tmpl[] = "/tmp/qtbus-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    lockDir_.emplace("NORVASH_LOCK_DIR", dir_.c_str());
    if (GetParam()) {
      inner_ = OpenSocketBus();
    } else {
      inner_ = std::make_unique<FakeBus>();
    }
    bus_ = std::make_unique<QtBus>(*inner_);
  }
  void TearDown() override {
    bus_.reset();
    inner_.reset();
    lockDir_.reset();
    fs::remove_all(dir_);
  }
  std::string dir_;
  std::optional<testsupport::ScopedEnv> lockDir_;
  std::unique_ptr<Bus> inner_;
  std::unique_ptr<QtBus> bus_;
};

TEST_P(QtBusTest, HandlerRunsOnTheRegisteringThreadWhateverThreadSends) {
  QThread* seenOn = nullptr;
  auto ep = bus_->Register(kWhiteBoardTitle, [&](const Message& m) {
    seenOn = QThread::currentThread();
    return m.wParam + 1;
  }, nullptr);
  ASSERT_TRUE(ep);
  const int64_t id = bus_->FindWindow(kWhiteBoardTitle);
  ASSERT_EQ(id, ep->Id());

  auto sent = std::async(std::launch::async, [&] {
    return bus_->SendMessage(id, 3127, 41, 0, "", 3000);
  });
  ASSERT_TRUE(SpinUntil([&] {
    return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  SendResult r = sent.get();
  ASSERT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(r.result, 42);
  EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST_P(QtBusTest, SendToOwnEndpointCallsTheHandlerDirectly) {
  int calls = 0;
  auto ep = bus_->Register(kWhiteBoardTitle, [&](const Message& m) {
    ++calls;
    return m.wParam * 10;
  }, nullptr);
  ASSERT_TRUE(ep);
  // No event loop runs here: a hop through the loop would time out.
  SendResult r = bus_->SendMessage(ep->Id(), 3127, 7, 0, "", 500);
  ASSERT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(r.result, 70);
  EXPECT_EQ(calls, 1);

  // Another wrapper over the same inner bus, e.g. the relay in the board's process.
  QtBus other(*inner_);
  r = other.SendMessage(ep->Id(), 3127, 8, 0, "", 500);
  ASSERT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(r.result, 80);
  EXPECT_EQ(calls, 2);

  EXPECT_EQ(bus_->SendMessage(ep->Id(), 1, 0, 0, std::string(kMaxBytes + 1, 'x'), 500).status,
            SendStatus::Refused);
  EXPECT_EQ(calls, 2);
}

TEST_P(QtBusTest, ClosingWhileASendWaitsAnswersWithoutRunningTheHandler) {
  std::atomic<int> calls{0};
  auto ep = bus_->Register("Busy", [&](const Message&) {
    ++calls;
    return 5;
  }, nullptr);
  ASSERT_TRUE(ep);
  const int64_t id = ep->Id();
  auto sent = std::async(std::launch::async, [&] {
    return bus_->SendMessage(id, 1, 0, 0, "", 3000);
  });
  // The event loop does not run, so the message waits; give it time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ep.reset();
  SendResult r = sent.get();
  EXPECT_EQ(r.result, 0);
  // Queued calls for the closed endpoint do nothing.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(bus_->FindWindow("Busy"), 0);
}

// The fake bus has no time-out of its own: the socket bus alone.
class QtSocketBusTest : public QtBusTest {};

TEST_P(QtSocketBusTest, BusyOwnerThreadTimesTheSenderOut) {
  int calls = 0;
  auto ep = bus_->Register("Slow", [&](const Message&) { return ++calls; }, nullptr);
  ASSERT_TRUE(ep);
  const int64_t id = ep->Id();
  auto sent = std::async(std::launch::async, [&] {
    return bus_->SendMessage(id, 1, 0, 0, "", 100);
  });
  EXPECT_EQ(sent.get().status, SendStatus::TimedOut);
  // The late message still runs once the loop turns; the endpoint keeps serving.
  ASSERT_TRUE(SpinUntil([&] { return calls == 1; }));
  auto again = std::async(std::launch::async, [&] {
    return bus_->SendMessage(id, 1, 0, 0, "", 3000);
  });
  ASSERT_TRUE(SpinUntil([&] {
    return again.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  SendResult r = again.get();
  EXPECT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(r.result, 2);
}

INSTANTIATE_TEST_SUITE_P(Buses, QtBusTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Socket" : "Fake"; });
INSTANTIATE_TEST_SUITE_P(Buses, QtSocketBusTest, ::testing::Values(true),
                         [](const auto&) { return "Socket"; });

}  // namespace
}  // namespace platform::msgbus
