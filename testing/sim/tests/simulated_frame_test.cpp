/*
 * Tests the simulated frame through the platform HID bus. The fixture starts a frame with
 * ScopedSimFrame, and each test enumerates its collections, opens connections by a path fragment
 * and exchanges 64-byte reports. ReadWithin pairs each blocking Read with a guard thread that
 * calls Wake after a timeout, so a broken frame fails the test instead of hanging it. Later tests
 * start the frame's standalone program with posix_spawn and drive it four ways: by arguments, by
 * standard input, through a control FIFO with the frame script, and through the run script in a
 * scratch copy of the tree. Program kills and reaps its child in its destructor, so no test leaves
 * a process behind.
 */
#include "testing/sim/simulated_frame.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/hid_bus.h"
#include "testing/sim/sim_bus_fixture.h"
#include "tool/tool_names.h"

namespace simframe {
namespace {

// Default limit for Eventually, ReadWithin, WaitIdle and WaitExit; a working frame answers long
// before it.
constexpr int kLongMs = 5000;  // generous: only a broken frame waits this long

// Every byte except 0, 1, 2 and 5 stays zero, so byte 5 is the only argument a request carries,
// and whole-report comparisons see no leftover data.
Bytes64 Req(uint8_t id, uint8_t group, uint8_t sub, uint8_t b5 = 0) {
  Bytes64 b{};
  b[0] = id;
  b[1] = group;
  b[2] = sub;
  b[5] = b5;
  return b;
}

// Polls pred every 5 ms and returns true as soon as it holds, without sleeping when it already
// holds. It returns false only once the deadline has passed with pred still false; the default
// 5000 ms allows about 1000 polls.
bool Eventually(const std::function<bool()>& pred, int timeoutMs = kLongMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Reads one report, giving up (by waking the reader) after timeoutMs.
platform::HidReadResult ReadWithin(platform::HidConnection& c, Bytes64* out,
                                   int timeoutMs = kLongMs) {
  // Shared with the guard thread; done is read and written only under mu, so the guard can tell a
  // finished Read from a timeout.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> l(mu);
    // wait_for with a predicate returns false only when the time ran out with done still false;
    // only then is the reader woken.
    if (!cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return done; })) c.Wake();
  });
  // Cleared first, so bytes from an earlier report cannot pass a later check when Read returns no
  // report.
  out->fill(0);
  size_t got = 0;
  const platform::HidReadResult r = c.Read(out->data(), out->size(), &got);
  {
    // done is set under the lock before notifying, so a guard that has not started waiting yet
    // still sees it and does not wake the connection.
    std::lock_guard<std::mutex> l(mu);
    done = true;
  }
  cv.notify_all();
  // Joined before returning, because the guard holds references to mu, cv, done and c.
  guard.join();
  return r;
}

// Each test gets a fresh ScopedSimFrame; SetUp stops the test at once if the frame did not start.
class SimulatedFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.ok()); }

  // The tests expect the default bus to show exactly the frame's collections, as the enumeration
  // test checks.
  platform::HidBus& Bus() { return platform::DefaultHidBus(); }

  std::vector<platform::HidInterfaceInfo> Interfaces() { return Bus().Enumerate(); }

  // Opens the first interface whose path holds `fragment`.
  std::unique_ptr<platform::HidConnection> OpenWith(const std::string& fragment) {
    // The first match in enumeration order wins; returns null when nothing matches, and the
    // callers assert on that.
    for (const auto& i : Interfaces()) {
      if (i.path.find(fragment) != std::string::npos) return Bus().Open(i.path);
    }
    return nullptr;
  }

  // Write has a 1000 ms limit. Failures are EXPECTs, so the test continues and the caller gets a
  // zeroed reply rather than stopping here.
  Bytes64 Transact(platform::HidConnection& c, const Bytes64& req) {
    EXPECT_TRUE(c.Write(req.data(), req.size(), 1000));
    Bytes64 reply{};
    EXPECT_EQ(ReadWithin(c, &reply), platform::HidReadResult::Report);
    return reply;
  }

  SimulatedFrame& Frame() { return *sim_.frame; }

  // Owns the frame for the test's life; Frame() dereferences its frame member.
  ScopedSimFrame sim_;
};

// Each fragment "&col01" to "&col03" must match exactly one of the three interfaces, and all three
// share the same vendor, product and version.
TEST_F(SimulatedFrameTest, EnumeratesThreeCollectionsWithIdentity) {
  const auto list = Interfaces();
  ASSERT_EQ(list.size(), 3u);
  for (int c = 1; c <= 3; ++c) {
    const std::string frag = "&col0" + std::to_string(c);
    int found = 0;
    for (const auto& i : list) {
      if (i.path.find(frag) == std::string::npos) continue;
      ++found;
      EXPECT_EQ(i.vendorId, 0x1101);
      EXPECT_EQ(i.productId, 0x0001);
      EXPECT_EQ(i.versionNumber, 0x0216);
    }
    EXPECT_EQ(found, 1) << frag;
  }
}

// A reply to one connection's request must also reach a second connection open on the same
// collection.
TEST_F(SimulatedFrameTest, RequestGetsItsReplyOnEveryConnection) {
  auto a = OpenWith("&col03");
  auto b = OpenWith("&col03");
  ASSERT_TRUE(a && b);
  // Waits until the frame counts both connections; otherwise b could open after the reply was sent
  // and never see it.
  ASSERT_TRUE(Eventually([&] { return Frame().OpenConnections() >= 2; }));

  const Bytes64 r = Transact(*a, Req(0xFD, 0xA3, 0x00));
  EXPECT_EQ(r[0], 0xFD);
  EXPECT_EQ(r[1], 0xA3);
  // The expected replies here and below carry the request's third byte with 0x80 added: 0x00 gives
  // 0x80, 0x01 gives 0x81, 0x02 gives 0x82 and 0x03 gives 0x83.
  EXPECT_EQ(r[2], 0x80);
  EXPECT_EQ(r[11], 10);
  Bytes64 seen{};
  ASSERT_EQ(ReadWithin(*b, &seen), platform::HidReadResult::Report);
  EXPECT_EQ(seen, r);

  // State set over the bus is the model's state.
  Transact(*a, Req(0xFD, 0xA4, 0x00, 2));
  // WithModel runs the lambda against the frame's model and returns what the lambda returns.
  EXPECT_EQ(Frame().WithModel([](FrameModel& m) { return m.touchMode(); }), 2);
}

// A delayed reply must not block the next one: the second request is answered while the first
// waits 400 ms.
TEST_F(SimulatedFrameTest, DelayedReplyDoesNotHoldUpOthers) {
  auto c = OpenWith("&col03");
  ASSERT_TRUE(c);
  FaultKnobs slow;
  slow.delayMs = 400;
  // The key includes the third byte, so only the 0x00 request is delayed and the 0x01 request is
  // not.
  Frame().SetFault(RequestKey(0xFD, 0xA3, 0x00), slow);

  ASSERT_TRUE(c->Write(Req(0xFD, 0xA3, 0x00).data(), kReportSize, 1000));
  ASSERT_TRUE(c->Write(Req(0xFD, 0xA3, 0x01).data(), kReportSize, 1000));
  Bytes64 first{}, second{};
  ASSERT_EQ(ReadWithin(*c, &first), platform::HidReadResult::Report);
  ASSERT_EQ(ReadWithin(*c, &second), platform::HidReadResult::Report);
  // The 0x01 reply arrives first even though it was written second.
  EXPECT_EQ(first[2], 0x81);  // the model text came first
  EXPECT_EQ(second[2], 0x80);
}

// Reports the frame sends on its own (hotkey, calibration point, pen slots, raw injection) must
// reach an open connection.
TEST_F(SimulatedFrameTest, UnsolicitedReportsReachTheHost) {
  auto c = OpenWith("&col03");
  ASSERT_TRUE(c);
  ASSERT_TRUE(Eventually([&] { return Frame().OpenConnections() >= 1; }));

  // The first argument comes back in byte 6 of the report.
  Frame().PressHotkey(5, 1, 0x100, 0x200);
  Bytes64 r{};
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[1], 0xAB);
  EXPECT_EQ(r[6], 5);

  // Refused before the host sends the request with byte 5 set to 1, and accepted afterwards.
  EXPECT_FALSE(Frame().SendCalibrationPoint(3, 1, 1));
  Transact(*c, Req(0xFD, 0xAB, 0x04, 1));
  EXPECT_TRUE(Frame().SendCalibrationPoint(3, 0x40, 0x60));
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 3);

  // The six slot values appear in bytes 5 to 10, so the last slot is byte 10.
  Frame().SetPenSlots({1, 0, 0, 0, 0, 1});
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[1], 0xAC);
  EXPECT_EQ(r[10], 1);

  // Only three bytes are injected; the host still reads a full report, with the rest zero (byte 4
  // reads 0).
  const uint8_t odd[3] = {0xFD, 0xAB, 0x02};
  Frame().Inject(odd, sizeof odd);
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[2], 0x02);
  EXPECT_EQ(r[4], 0);
}

// An unplug fault closes the connection at once, empties the bus, and a later Plug brings the same
// request back to normal.
TEST_F(SimulatedFrameTest, UnplugOnReceiptHangsUpAndPlugReturns) {
  auto c = OpenWith("&col03");
  ASSERT_TRUE(c);
  FaultKnobs k;
  k.unplugOnReceipt = true;
  k.times = 1;
  // times = 1 makes the fault fire once, so the same request after Plug gets an ordinary reply.
  Frame().SetFault(RequestKey(0xFD, 0xA7, 0x02), k);
  ASSERT_TRUE(c->Write(Req(0xFD, 0xA7, 0x02).data(), kReportSize, 1000));
  Bytes64 r{};
  EXPECT_EQ(ReadWithin(*c, &r), platform::HidReadResult::HungUp);
  // Waits for the frame to finish handling the unplug before its state is checked.
  EXPECT_TRUE(Frame().WaitIdle(kLongMs));
  EXPECT_FALSE(Frame().Plugged());
  EXPECT_TRUE(Interfaces().empty());

  Frame().Plug();
  // Re-enumeration is not immediate, so the test polls until all three collections are back.
  ASSERT_TRUE(Eventually([&] { return Interfaces().size() == 3; }));
  auto again = OpenWith("&col03");
  ASSERT_TRUE(again);
  EXPECT_EQ(Transact(*again, Req(0xFD, 0xA7, 0x02))[2], 0x82);
}

// While writes are refused, Write fails and the request never reaches the model, which counts 0
// requests for that key.
TEST_F(SimulatedFrameTest, RefusedWritesFail) {
  auto c = OpenWith("&col03");
  ASSERT_TRUE(c);
  Frame().SetRefuseWrites(true);
  EXPECT_FALSE(c->Write(Req(0xFD, 0xA4, 0x00, 1).data(), kReportSize, 500));
  Frame().SetRefuseWrites(false);
  // The same connection still works once refusal is lifted.
  EXPECT_EQ(Transact(*c, Req(0xFD, 0xA4, 0x04))[5], 3);
  EXPECT_EQ(Frame().WithModel([](FrameModel& m) { return m.CountRequests(RequestKey(0xFD, 0xA4, 0x00)); }), 0);
}

// A jump request is answered, then the connection hangs up and the frame comes back as one
// interface with product 0xFFFF. That interface's version is the model's bootloader version and
// its path has no collection part. Finishing an image returns the frame to the application's three
// collections.
TEST_F(SimulatedFrameTest, JumpReenumeratesAsBootloaderAndBack) {
  // Set before the jump so the bootloader interface reports this version.
  Frame().WithModel([](FrameModel& m) { m.info().bootloaderVersion = 0x1507; });
  {
    auto c = OpenWith("&col03");
    ASSERT_TRUE(c);
    EXPECT_EQ(Transact(*c, Req(0xFD, 0xA8, 0x00, 1))[2], 0x80);
    Bytes64 r{};
    // The reply arrives before the hang-up, so this read sees the hang-up itself.
    EXPECT_EQ(ReadWithin(*c, &r), platform::HidReadResult::HungUp);
  }
  ASSERT_TRUE(Eventually([&] {
    const auto l = Interfaces();
    return l.size() == 1 && l[0].productId == 0xFFFF;
  }));
  const auto boot = Interfaces()[0];
  EXPECT_EQ(boot.vendorId, 0x1101);
  EXPECT_EQ(boot.versionNumber, 0x1507);
  EXPECT_EQ(boot.path.find("&col"), std::string::npos);

  auto b = Bus().Open(boot.path);
  ASSERT_TRUE(b);
  EXPECT_EQ(Transact(*b, Req(0xFB, 0xA0, 0x00))[2], 0x80);
  Bytes64 announce = Req(0xFB, 0xA0, 0x01);
  // Byte 5 is also the key for bytes 6 and 7, which carry the checksum's low and high byte XORed
  // with it: 0xD0 ^ 0x11 = 0xC1 and 0xFF ^ 0x11 = 0xEE.
  announce[5] = 0x11;
  // Checksum of the one block below: sum 3 * 0x10 = 0x30, checksum 0xFFD0.
  announce[6] = 0xD0 ^ 0x11;
  announce[7] = 0xFF ^ 0x11;
  EXPECT_EQ(Transact(*b, announce)[5], 1);
  Bytes64 block = Req(0xFB, 0xA0, 0x02);
  block[6] = 56;
  // These three bytes are the block data whose sum, 0x30, the announced checksum covers.
  block[8] = block[9] = block[10] = 0x10;
  EXPECT_EQ(Transact(*b, block)[2], 0x82);
  EXPECT_EQ(Transact(*b, Req(0xFB, 0xA0, 0x03))[2], 0x83);
  // The model must hold a complete image whose checksum matches, made of exactly the one block
  // sent.
  EXPECT_TRUE(Frame().WithModel([](FrameModel& m) {
    return m.imageComplete() && m.payloadChecksumMatches() && m.firmwareBlockNumbers().size() == 1;
  }));

  // After the last step the frame goes back to the application's three collections without any
  // further request.
  ASSERT_TRUE(Eventually([&] {
    const auto l = Interfaces();
    return l.size() == 3 && l[0].productId == 0x0001;
  }));
  auto app = OpenWith("&col03");
  ASSERT_TRUE(app);
  EXPECT_EQ(Transact(*app, Req(0xFD, 0xA3, 0x00))[2], 0x80);
}

// Start refuses a folder that others can write to and a folder that does not exist, but accepts
// the private bus folder with a second frame name in it.
TEST(SimulatedFrameStart, RefusesAnUnsafeFolder) {
  ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  const std::string open = bus.dir() + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  // The mode given to mkdir is masked by the umask, so chmod sets 0777 explicitly.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  EXPECT_EQ(SimulatedFrame::Start(open), nullptr);
  EXPECT_EQ(SimulatedFrame::Start(bus.dir() + "/missing"), nullptr);
  EXPECT_NE(SimulatedFrame::Start(bus.dir(), "second"), nullptr);
}

TEST(SimulatedFrameStart, StopsWithEventsPending) {
  ScopedSimFrame sim;
  ASSERT_TRUE(sim.ok());
  // The 60000 ms argument leaves an event still pending when the frame is destroyed.
  sim.frame->Inject(Req(0xFD, 0xAB, 0x02).data(), kReportSize, 60000);
  sim.frame->Unplug();
  sim.frame.reset();  // joins the scheduler without waiting a minute
  SUCCEED();
}

// norvash_simframe as a child process, reaped whatever the test does.
class Program {
 public:
  // stdinFd: the child's standard input (-1: /dev/null).
  Program(std::vector<std::string> args, int stdinFd = -1) {
    args.insert(args.begin(), NORVASH_SIMFRAME_PROGRAM);
    std::vector<char*> argv;
    // The pointers into args need to stay valid only during posix_spawn, which builds the child's
    // argument list before returning.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Without a given descriptor the child reads /dev/null, so it never reads the test runner's
    // own input.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // On failure pid_ stays 0, so started() is false and the destructor does nothing.
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    // pid_ is 0 after a successful WaitExit, so a child already reaped is neither signalled nor
    // waited for again.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  bool Signal(int sig) { return ::kill(pid_, sig) == 0; }
  // The exit status once the program has ended, -1 when it runs on.
  int WaitExit(int timeoutMs = kLongMs) {
    int status = 0;
    // Polls with WNOHANG so a child that never exits costs only the timeout.
    if (!Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs)) {
      return -1;
    }
    // Cleared once reaped, so the destructor cannot signal a pid the system has reused.
    pid_ = 0;
    // Follows the shell convention for a signal death: a child killed by SIGTERM (15) gives 143.
    // The tests expect 0, which requires the program to catch SIGTERM and exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = 0;
};

// The program's bus, once the program has created the folder.
std::unique_ptr<platform::HidBus> WaitForProgramFrame(const std::string& dir, uint16_t pid) {
  // Made lazily and retried on each poll, because the program creates the folder some time after
  // it starts.
  std::unique_ptr<platform::HidBus> bus;
  const bool up = Eventually([&] {
    if (!bus) bus = platform::MakeSimulatedHidBus(dir);
    if (!bus) return false;
    const auto l = bus->Enumerate();
    // Checking the first interface's product tells the application collections apart from a
    // bootloader.
    return l.size() == 3 && l[0].productId == pid;
  });
  return up ? std::move(bus) : nullptr;
}

TEST(SimulatedFrameProgram, RunsUntilTerminated) {
  ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  // The folder does not exist yet; the program must create it.
  const std::string dir = bus.dir() + "/prog";  // the program creates it
  Program prog({"--pid", "0a02", "--version", "1234", "--name", "board", dir});
  ASSERT_TRUE(prog.started());
  auto progBus = WaitForProgramFrame(dir, 0x0A02);
  ASSERT_TRUE(progBus);
  for (const auto& i : progBus->Enumerate()) {
    EXPECT_NE(i.path.find("board"), std::string::npos);
    EXPECT_EQ(i.versionNumber, 0x1234);
  }
  ASSERT_TRUE(prog.Signal(SIGTERM));
  EXPECT_EQ(prog.WaitExit(), 0);
  // Once the program has exited, its bus enumerates nothing.
  EXPECT_TRUE(progBus->Enumerate().empty());
}

TEST(SimulatedFrameProgram, TakesCommandsOnStandardInput) {
  ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The read end is passed as the child's stdin and then closed here, so the child holds the only
  // copy.
  Program prog({bus.dir()}, fds[0]);
  ::close(fds[0]);
  auto send = [&](const std::string& line) {
    return ::write(fds[1], line.data(), line.size()) == ssize_t(line.size());
  };
  ASSERT_TRUE(prog.started());
  auto progBus = WaitForProgramFrame(bus.dir(), 0x0001);
  ASSERT_TRUE(progBus);
  std::unique_ptr<platform::HidConnection> c;
  for (const auto& i : progBus->Enumerate()) {
    if (i.path.find("&col03") != std::string::npos) c = progBus->Open(i.path);
  }
  ASSERT_TRUE(c);
  // A request answered means the frame has taken the connection.
  ASSERT_TRUE(c->Write(Req(0xFD, 0xA3, 0x00).data(), kReportSize, 1000));
  Bytes64 r{};
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);

  // The first three lines produce no report: the first report read is the one from the last pen
  // line, whose slot given as 2 shows as 1 in byte 10.
  ASSERT_TRUE(send("bogus 1 2\nhotkey 999\npen 0 1\npen 2 1 1 1 1 2\n"));
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[1], 0xAC);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ(r[10], 1);
  ASSERT_TRUE(send("hotkey 0x11 1\n"));
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[1], 0xAB);
  EXPECT_EQ(r[6], 0x11);

  // quit ends the program with status 0, and the open connection then sees a hang-up.
  ASSERT_TRUE(send("quit\n"));
  EXPECT_EQ(prog.WaitExit(), 0);
  ::close(fds[1]);
  EXPECT_EQ(ReadWithin(*c, &r), platform::HidReadResult::HungUp);
}

// The text of the file at PATH, which is removed; empty when there was none.
std::string Slurp(const std::string& path) {
  // Reads in 4 KB chunks. The file is removed even when it could not be opened, so a later call
  // never sees stale text.
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  return text;
}

// Runs scripts/frame with ARGS under the environment settings ENV; its
// output is kept beside the folder SCRATCH meanwhile. Returns its exit status.
int RunFrameScript(const std::string& env, const std::string& args, const std::string& scratch, std::string* said,
                   std::string* complained) {
  // The output files sit beside SCRATCH (its path plus a suffix), not inside it.
  const std::string out = scratch + "-frame-out", err = scratch + "-frame-err";
  // ARGS is not quoted, so the shell splits it into words. The script path and the output paths
  // are single-quoted.
  const std::string cmd = env + " '" NORVASH_FRAME_SCRIPT "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  *said = Slurp(out);
  *complained = Slurp(err);
  // Returns -1 when the shell died from a signal or system itself failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// scripts/frame against the program's control FIFO: it prints the frame's
// answer and says by its exit status whether the frame took the command.
TEST(SimulatedFrameProgram, TheFrameScriptPrintsTheAnswerAndFailsOnARefusedCommand) {
  ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  // The control FIFO's path is beside the bus folder, not inside it.
  const std::string fifo = bus.dir() + "-control";
  Program prog({"--control", fifo, bus.dir()});
  ASSERT_TRUE(prog.started());
  auto progBus = WaitForProgramFrame(bus.dir(), 0x0001);
  ASSERT_TRUE(progBus);
  // Waits until the FIFO exists, so the first script run does not race the program's setup.
  ASSERT_TRUE(Eventually([&] {
    struct stat st;
    return ::stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }));
  std::unique_ptr<platform::HidConnection> c;
  for (const auto& i : progBus->Enumerate()) {
    if (i.path.find("&col03") != std::string::npos) c = progBus->Open(i.path);
  }
  ASSERT_TRUE(c);
  // As in the previous test, one answered request shows the frame has taken the connection before
  // commands arrive.
  ASSERT_TRUE(c->Write(Req(0xFD, 0xA3, 0x00).data(), kReportSize, 1000));
  Bytes64 r{};
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);

  auto run = [&](const std::string& args, std::string* said, std::string* complained) {
    return RunFrameScript("NORVASH_SIM_CONTROL='" + fifo + "'", args, bus.dir(), said, complained);
  };
  struct Case {
    const char* args;
    int status;
    const char* said;        // found in standard output
    const char* complained;  // found in standard error
  };
  // An empty expected string always matches, because find("") returns 0. Refused commands exit
  // with 1 and write the error to standard error.
  const Case cases[] = {
      {"bogus 1 2", 1, "", "error: unknown command"},
      {"pen 0 1", 1, "", "error: unknown command"},
      {"hotkey x", 1, "", "error: not a number: x"},
      {"status", 0, "application 1101:0001", ""},
      {"pen 2 1 1 1 1 2", 0, "ok", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    std::string said, complained;
    EXPECT_EQ(run(k.args, &said, &complained), k.status);
    EXPECT_NE(said.find(k.said), std::string::npos) << said;
    EXPECT_NE(complained.find(k.complained), std::string::npos) << complained;
  }
  // The last one sent the slots as the tool shows them: 2 is reported as 1.
  ASSERT_EQ(ReadWithin(*c, &r), platform::HidReadResult::Report);
  EXPECT_EQ(r[1], 0xAC);
  // Bytes 5 to 10 carry the six slots.
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 5, r.begin() + 11), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
  ASSERT_TRUE(prog.Signal(SIGTERM));
  EXPECT_EQ(prog.WaitExit(), 0);
}

// The README sends users to "scripts/frame help" before any frame runs.
TEST(SimulatedFrameProgram, TheFrameScriptListsItsCommandsWithoutAFrame) {
  ScopedSimBus home;  // an empty private folder: no session pointer in it
  ASSERT_TRUE(home.ok());
  // Unsets the control variable and points HOME and XDG_RUNTIME_DIR at the empty folder, so the
  // script can find no running frame.
  const std::string env = "env -u NORVASH_SIM_CONTROL HOME='" + home.dir() + "' XDG_RUNTIME_DIR='" + home.dir() +
                          "' NORVASH_SIMFRAME_PROGRAM='" NORVASH_SIMFRAME_PROGRAM "'";
  std::string said, complained;
  EXPECT_EQ(RunFrameScript(env, "help", home.dir(), &said, &complained), 0) << complained;
  EXPECT_NE(said.find("hotkey"), std::string::npos) << said;
  EXPECT_NE(said.find("unplug | plug | status | help | quit"), std::string::npos) << said;
  // Without a frame, status fails with exit status 1.
  EXPECT_EQ(RunFrameScript(env, "status", home.dir(), &said, &complained), 1);
  EXPECT_NE(complained.find("No simulated frame is running"), std::string::npos) << complained;
}

// scripts/run starts the simulated frame with the bootloader asked for; the
// earlier tool's session with one that tool knows. Run in a copy of the tree
// whose install and build do nothing and whose programs are stand-ins; the
// frame's program records how it was started.
TEST(RunScript, StartsTheSimulatedFrameWithTheBootloaderAskedFor) {
  ScopedSimBus root;  // a private folder
  ASSERT_TRUE(root.ok());
  const std::string r = root.dir();
  // Writes the file and makes it executable (0700). Only the chmod result is returned.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(r + "/" + name) << text;
    return ::chmod((r + "/" + name).c_str(), 0700) == 0;
  };
  // The scratch tree holds only scripts/run and tool_names.h from the source tree, plus empty
  // build and path folders.
  ASSERT_EQ(std::system(("mkdir -p '" + r + "'/scripts '" + r + "'/tool '" + r + "'/build/bin '" + r + "'/path && cp '" +
                         NORVASH_SOURCE_DIR "/scripts/run' '" + r + "/scripts/' && cp '" NORVASH_SOURCE_DIR
                         "/tool/tool_names.h' '" + r + "/tool/'")
                            .c_str()),
            0);
  // install and cmake exit successfully, so the run script's setup steps complete at once.
  ASSERT_TRUE(write("scripts/install", "exit 0\n"));
  ASSERT_TRUE(write("path/cmake", "#!/bin/sh\nexit 0\n"));
  // Records the arguments in frame-args and then execs the real frame program with them.
  ASSERT_TRUE(write("build/bin/norvash_simframe", "#!/bin/sh\necho \"$*\" >'" + r + "/frame-args'\nexec '" +
                                                      NORVASH_SIMFRAME_PROGRAM "' \"$@\"\n"));
  // Each program started by the script writes its $0 to the file ran, which tells which one ran.
  const std::string stand_in = "#!/bin/sh\necho \"$0\" >'" + r + "/ran'\n";
  for (const char* name : {"Zev", "NorvashTest", NORVASH_TOOL_PROGRAM_CH, NORVASH_TOOL_PROGRAM_EN}) {
    ASSERT_TRUE(write(std::string("build/bin/") + name, stand_in));
  }
  // The fake cmake comes first on PATH. Temporary and runtime folders are inside the scratch tree,
  // and the display, sysfs and dev roots name nothing.
  const std::string env = "cd '" + r + "' && env -u NORVASH_SIM_HID PATH='" + r + "/path':\"$PATH\" TMPDIR='" + r +
                          "' XDG_RUNTIME_DIR='" + r + "' DISPLAY=:none NORVASH_SYSFS_ROOT='" + r +
                          "/none' NORVASH_DEV_ROOT='" + r + "/none' bash scripts/run ";
  struct Case {
    const char* args;
    const char* program;     // the program started
    const char* bootloader;  // the option the frame was given, "" for none (its own 1606)
  };
  const Case cases[] = {
      {"earlier", "NorvashTest", "--bootloader-version 1507 "},
      {"--bootloader 1606 earlier", "NorvashTest", "--bootloader-version 1606 "},
      {"--bootloader 0x1410 tool en", NORVASH_TOOL_PROGRAM_EN, "--bootloader-version 1410 "},
      {"tool", NORVASH_TOOL_PROGRAM_CH, ""},
      {"", "Zev", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    const int status = std::system((env + k.args + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Slurp also removes both files, so each case starts without them.
    const std::string args = Slurp(r + "/frame-args"), ran = Slurp(r + "/ran");
    EXPECT_NE(ran.find(k.program), std::string::npos) << ran;
    // An empty bootloader means no version option may appear, and the frame must get --shared-node
    // instead.
    if (*k.bootloader) {
      EXPECT_NE(args.find(k.bootloader), std::string::npos) << args;
    } else {
      EXPECT_EQ(args.find("--bootloader-version"), std::string::npos) << args;
      EXPECT_NE(args.find("--shared-node"), std::string::npos) << args;
    }
  }
  // A version that is no 16-bit hexadecimal number starts nothing.
  const int status = std::system((env + "--bootloader 1x07 earlier >/dev/null 2>&1").c_str());
  // Exit status 2, and no program was started.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(Slurp(r + "/ran"), "");
}

// scripts/run gives the frame the bootloader the tool in use knows.
TEST(SimulatedFrameProgram, ItsBootloaderHasTheVersionGiven) {
  ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  const std::string dir = bus.dir() + "/prog";
  Program prog({"--bootloader-version", "1507", dir});
  ASSERT_TRUE(prog.started());
  auto progBus = WaitForProgramFrame(dir, 0x0001);
  ASSERT_TRUE(progBus);
  std::unique_ptr<platform::HidConnection> c;
  for (const auto& i : progBus->Enumerate()) {
    if (i.path.find("&col03") != std::string::npos) c = progBus->Open(i.path);
  }
  ASSERT_TRUE(c);
  // A jump request; the connection is closed without reading the reply.
  ASSERT_TRUE(c->Write(Req(0xFD, 0xA8, 0x00, 1).data(), kReportSize, 1000));
  c.reset();
  ASSERT_TRUE(Eventually([&] {
    const auto l = progBus->Enumerate();
    return l.size() == 1 && l[0].productId == 0xFFFF;
  }));
  // The bootloader reports the version given by --bootloader-version.
  EXPECT_EQ(progBus->Enumerate()[0].versionNumber, 0x1507);
  ASSERT_TRUE(prog.Signal(SIGTERM));
  EXPECT_EQ(prog.WaitExit(), 0);
}

}  // namespace
}  // namespace simframe
