/*
 * Exercises the socket bus against a bus folder under a fresh temporary directory: round trips,
 * lookup by title, endpoints left by dead processes, time-outs, refusals and folder checks. Each
 * test registers endpoints on the fixture's bus and sends to them through the same bus. Endpoints
 * run in this process, except one that comes from a helper process which exits without clean-up.
 * The fake bus and the frame reader get smaller tests of their own.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/msgbus/frame.h"
#include "platform/msgbus/msgbus.h"
#include "platform/msgbus/socket_bus_testing.h"
#include "testing/support/scoped_env.h"

namespace platform::msgbus {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, and the tests expect the bus folder at dir_/msgbus.
class SocketBusTest : public ::testing::Test {
 protected:
  // The environment is set before OpenSocketBus because the bus resolves and checks its folder in
  // its constructor.
  void SetUp() override {
    char tmpl[] = "/tmp/msgbus-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    lockDir_.emplace("NORVASH_LOCK_DIR", dir_.c_str());
    bus_ = OpenSocketBus();
  }
  // The bus is dropped first, and the uid override is reset so a failing uid test cannot leak into
  // later tests.
  void TearDown() override {
    bus_.reset();
    SetExpectedPeerUidForTesting(-1);
    lockDir_.reset();
    fs::remove_all(dir_);
  }
  std::optional<testsupport::ScopedEnv> lockDir_;
  // Returns the first file whose name starts with "ep-<id>", or an empty string when none does.
  std::string SocketOf(int64_t id) {
    for (const auto& e : fs::directory_iterator(dir_ + "/msgbus")) {
      const std::string name = e.path().filename();
      if (name.rfind("ep-" + std::to_string(id), 0) == 0) return e.path();
    }
    return {};
  }
  std::string dir_;
  std::unique_ptr<Bus> bus_;
};

TEST_F(SocketBusTest, SendRunsTheHandlerAndReturnsItsResult) {
  std::string error;
  Message seen;
  auto ep = bus_->Register(kWhiteBoardTitle, [&](const Message& m) {
    seen = m;
    return m.wParam * 2;
  }, &error);
  ASSERT_TRUE(ep) << error;
  EXPECT_GT(ep->Id(), 0);
  EXPECT_EQ(bus_->FindWindow(kWhiteBoardTitle), ep->Id());
  EXPECT_EQ(bus_->FindWindow("Other"), 0);

  // The payload has a NUL in the middle, which checks that the bytes keep their full length.
  // wParam -21 times 2 gives the expected -42.
  SendResult r = bus_->SendMessage(ep->Id(), 3127, -21, 7, std::string("a\0b", 3), 1000);
  ASSERT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(r.result, -42);
  EXPECT_EQ(seen.msg, 3127u);
  EXPECT_EQ(seen.wParam, -21);
  EXPECT_EQ(seen.lParam, 7);
  EXPECT_EQ(seen.bytes, std::string("a\0b", 3));

  // The largest payload allowed goes through; one byte more is refused by the sender.
  std::string big(kMaxBytes, 'x');
  r = bus_->SendMessage(ep->Id(), 1, 0, 0, big, 5000);
  EXPECT_TRUE(r.ok()) << SendStatusText(r.status);
  EXPECT_EQ(seen.bytes.size(), kMaxBytes);
  big.push_back('y');
  // kMaxBytes+1 bytes fail the sender's own size check before any connection is made.
  EXPECT_EQ(bus_->SendMessage(ep->Id(), 1, 0, 0, big, 1000).status, SendStatus::Refused);

  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/msgbus").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const int64_t id = ep->Id();
  // Closing the endpoint unlinks its file, so the id drops out of the folder listing and the send
  // reports NoSuchEndpoint.
  ep.reset();
  EXPECT_EQ(bus_->FindWindow(kWhiteBoardTitle), 0);
  EXPECT_EQ(bus_->SendMessage(id, 1, 0, 0, {}, 1000).status, SendStatus::NoSuchEndpoint);
}

TEST_F(SocketBusTest, TwoEndpointsOfOneTitle) {
  auto a = bus_->Register("Twin", [](const Message&) { return 1; }, nullptr);
  auto b = bus_->Register("Twin", [](const Message&) { return 2; }, nullptr);
  ASSERT_TRUE(a && b);
  const int64_t found = bus_->FindWindow("Twin");
  // FindWindow may pick either endpoint, so the test closes whichever one it got and expects the
  // other next.
  ASSERT_TRUE(found == a->Id() || found == b->Id());
  const int64_t other = found == a->Id() ? b->Id() : a->Id();
  (found == a->Id() ? a : b).reset();
  EXPECT_EQ(bus_->FindWindow("Twin"), other);
  EXPECT_TRUE(bus_->SendMessage(other, 5, 0, 0, {}, 1000).ok());
}

// The helper exits with _exit, leaving its socket file with no listener, which is the state a
// crashed process leaves behind.
TEST_F(SocketBusTest, EndpointOfADeadProcessIsAbsentAndRemoved) {
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // dup2 copies do not carry O_CLOEXEC, so stdin and stdout survive the exec while the original
  // pipe ends close.
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(toParent[1], 1);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    ::execl(MSGBUS_ENDPOINT_HELPER, MSGBUS_ENDPOINT_HELPER, "Dying", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  char line[32] = {};
  ssize_t n = 0, r;
  while (n < 31 && (r = ::read(toParent[0], line + n, 1)) == 1 && line[n] != '\n') ++n;
  const int64_t id = std::atoll(line);
  ASSERT_GT(id, 0);
  EXPECT_EQ(bus_->FindWindow("Dying"), id);
  ::close(toChild[1]);  // the helper ends without removing its socket
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(toParent[0]);

  ASSERT_FALSE(SocketOf(id).empty());
  // The send connects, gets refused, unlinks the file and reports NoSuchEndpoint. That is why the
  // file exists before this line and is gone afterwards.
  EXPECT_EQ(bus_->SendMessage(id, 1, 0, 0, {}, 500).status, SendStatus::NoSuchEndpoint);
  EXPECT_EQ(bus_->FindWindow("Dying"), 0);
  EXPECT_TRUE(SocketOf(id).empty());
}

// The serving thread stays inside the handler, so no reply comes. ReadAll runs out its 200ms, and
// with no time left the status stays TimedOut.
TEST_F(SocketBusTest, AHandlerThatNeverReturnsFailsTheSendAtItsTimeOut) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  auto ep = bus_->Register("Hung", [&](const Message&) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return release; });
    return 0;
  }, nullptr);
  ASSERT_TRUE(ep);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bus_->SendMessage(ep->Id(), 1, 0, 0, {}, 200).status, SendStatus::TimedOut);
  // 190ms instead of 200 leaves room for clock rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  // After release, the thread finishes the old call, fails to write its reply to the closed
  // socket, and accepts this connection, which was waiting in the backlog.
  EXPECT_TRUE(bus_->SendMessage(ep->Id(), 1, 0, 0, {}, 2000).ok());
}

TEST_F(SocketBusTest, AnOversizedFrameIsRefusedAndTheReceiverKeepsServing) {
  int handled = 0;
  auto ep = bus_->Register("Big", [&](const Message&) { return ++handled; }, nullptr);
  ASSERT_TRUE(ep);
  const std::string path = SocketOf(ep->Id());
  ASSERT_FALSE(path.empty());

  // A blocking socket, so the recv with MSG_WAITALL below waits for the whole reply.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string frame = EncodeFrame(Message{1, 0, 0, {}});
  frame[24] = 0x01;  // size 0x7f000001: far beyond the cap
  frame[27] = 0x7f;
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  uint8_t reply[kReplySize];
  ASSERT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
  ReplyStatus status;
  int64_t result;
  ASSERT_TRUE(DecodeReply(reply, sizeof reply, &status, &result));
  EXPECT_EQ(status, ReplyStatus::Refused);
  ::close(fd);

  // The handler never ran for the refused frame, so the first real send returns 1.
  EXPECT_EQ(handled, 0);
  SendResult r = bus_->SendMessage(ep->Id(), 1, 0, 0, {}, 1000);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.result, 1);
}

TEST_F(SocketBusTest, ASenderOfAnotherUidIsRefused) {
  int handled = 0;
  auto ep = bus_->Register("Guarded", [&](const Message&) { return ++handled; }, nullptr);
  ASSERT_TRUE(ep);
  // Any uid other than our own makes the serving thread refuse the sender before it reads the
  // frame.
  SetExpectedPeerUidForTesting(static_cast<long>(::geteuid()) + 1);
  EXPECT_EQ(bus_->SendMessage(ep->Id(), 1, 0, 0, {}, 1000).status, SendStatus::Refused);
  EXPECT_EQ(handled, 0);
  SetExpectedPeerUidForTesting(-1);
  EXPECT_TRUE(bus_->SendMessage(ep->Id(), 1, 0, 0, {}, 1000).ok());
}

TEST_F(SocketBusTest, ABusFolderOpenToOthersIsRefused) {
  bus_.reset();
  // Mode 0777 fails the folder check in the new bus's OpenFolder, so registering fails and
  // FindWindow returns 0.
  ASSERT_EQ(::chmod((dir_ + "/msgbus").c_str(), 0777), 0);
  auto bus = OpenSocketBus();
  std::string error;
  EXPECT_FALSE(bus->Register("X", nullptr, &error));
  EXPECT_NE(error.find("not a private folder"), std::string::npos) << error;
  EXPECT_EQ(bus->FindWindow("X"), 0);
}

TEST(FakeBusTest, BehavesLikeTheBus) {
  FakeBus bus;
  int64_t got = 0;
  auto ep = bus.Register(kWhiteBoardTitle, [&](const Message& m) { return got = m.wParam; }, nullptr);
  ASSERT_EQ(bus.FindWindow(kWhiteBoardTitle), ep->Id());
  EXPECT_TRUE(bus.SendMessage(ep->Id(), 3127, 9, 0, {}, 1000).ok());
  EXPECT_EQ(got, 9);
  // Once hung, the endpoint times out without running its handler, so got stays 9. The final count
  // covers the three sends made here.
  bus.SetHung(ep->Id(), true);
  EXPECT_EQ(bus.SendMessage(ep->Id(), 3127, 10, 0, {}, 1000).status, SendStatus::TimedOut);
  EXPECT_EQ(got, 9);
  const int64_t id = ep->Id();
  ep.reset();
  EXPECT_EQ(bus.FindWindow(kWhiteBoardTitle), 0);
  EXPECT_EQ(bus.SendMessage(id, 3127, 10, 0, {}, 1000).status, SendStatus::NoSuchEndpoint);
  EXPECT_EQ(bus.SendCount(), 3);
}

TEST(FrameTest, ReaderTable) {
  const std::string good = EncodeFrame(Message{3127, -5, 1, "xyz"});
  struct Case {
    const char* name;
    std::string bytes;
    FrameError want;
  } cases[] = {
      {"whole", good, FrameError::None},
      {"empty", "", FrameError::Truncated},
      {"header cut", good.substr(0, kHeaderSize - 1), FrameError::Truncated},
      {"body cut", good.substr(0, good.size() - 1), FrameError::Truncated},
      {"bad magic", "X" + good.substr(1), FrameError::BadMagic},
  };
  // The reader callback fails whenever fewer than n bytes remain, the way a stream closed early
  // would. Cut input gives Truncated, and a changed first byte gives BadMagic.
  for (const auto& c : cases) {
    size_t pos = 0;
    Message m;
    FrameError e = ReadFrame([&](void* buf, size_t n) {
      if (c.bytes.size() - pos < n) return false;
      std::memcpy(buf, c.bytes.data() + pos, n);
      pos += n;
      return true;
    }, &m);
    EXPECT_EQ(e, c.want) << c.name;
    if (c.want == FrameError::None) {
      EXPECT_EQ(m.msg, 3127u);
      EXPECT_EQ(m.wParam, -5);
      EXPECT_EQ(m.bytes, "xyz");
    }
  }
}

}  // namespace
}  // namespace platform::msgbus
