// The watcher against the machine's real process list: programs with names
// close to "Calibration.exe" are started from copies of a harmless binary.
// These tests see every process of the machine, so they run alone, and the
// runs of one machine take turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "device/hid_device.h"
#include "device/tests/child_process.h"
#include "device/tests/test_rig.h"
#include "platform/sys/process_list.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/scoped_env.h"
#include "testing/support/timing.h"

namespace device {
namespace testing {
namespace {

using simframe::RequestKey;

// These tests look at the machine's own processes, not the empty process
// tree every test program is given: its variable goes before the list is
// first made.
class MachineProcesses : public ::testing::Environment {
 public:
  void SetUp() override { ::unsetenv("NORVASH_PROC_ROOT"); }
};
const auto* const kMachineProcesses = ::testing::AddGlobalTestEnvironment(new MachineProcesses);

constexpr uint32_t kIdentity = RequestKey(0xFD, 0xA3, 0x00);

// The machine's list, counting the watcher's passes.
class CountingProcessList : public platform::ProcessList {
 public:
  bool Snapshot(std::vector<std::string>& names) override {
    return platform::DefaultProcessList().Snapshot(names);
  }
  bool IsRunning(const std::string& name, bool* ok) override {
    const bool running = platform::DefaultProcessList().IsRunning(name, ok);
    ++passes_;
    return running;
  }
  int Passes() const { return passes_.load(); }
  // Waits for n more full passes.
  bool WaitPasses(int n) {
    const int target = passes_.load() + n;
    return WaitUntil([&] { return passes_.load() >= target; });
  }

 private:
  std::atomic<int> passes_{0};
};

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0700) == 0;
}

// One test of these at a time on the machine, whichever run it is part of:
// the "Calibration.exe" that one starts would make another's link busy.
// (RUN_SERIAL orders the tests of one ctest run only.)
class MachineTurn {
 public:
  MachineTurn() {
    const std::string path = "/tmp/norvash-watcher-tests-" + std::to_string(::geteuid()) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    held_ = fd_ >= 0 && testsupport::PollUntil([&] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; },
                                               testsupport::Scaled(300000));
  }
  ~MachineTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  MachineTurn(const MachineTurn&) = delete;
  MachineTurn& operator=(const MachineTurn&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    turn_.emplace();
    ASSERT_TRUE(turn_->held()) << "another run's watcher tests never ended";
    char tmpl[] = "/tmp/norvash-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    lockEnv_.emplace("NORVASH_LOCK_DIR", dir_.c_str());
    sim_ = std::make_unique<simframe::ScopedSimFrame>(simframe::FrameInfo(),
                                                      simframe::ScopedSimBus::Env::Set);
    ASSERT_TRUE(sim_->ok());
    HidDevice::Options o;
    o.bus = &sim_->bus.bus();
    o.processes = &processes_;
    o.mutexName = UniqueMutexName();
    o.selfName = "device_watcher_tests";
    device_ = std::make_unique<HidDevice>(o);
  }
  void TearDown() override {
    device_.reset();
    sim_.reset();
    lockEnv_.reset();
    (void)system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Starts a copy of `binary` named `name` (in its own folder) with `args`
  // and waits until it runs under that name.
  std::unique_ptr<ChildProcess> StartAs(const std::string& binary, const std::string& name,
                                        std::vector<std::string> args) {
    const std::string folder = dir_ + "/" + std::to_string(++copies_);
    mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/" + name;
    if (!CopyFile(binary, path)) return nullptr;
    args.insert(args.begin(), path);
    auto child = std::make_unique<ChildProcess>(args);
    if (!child->Started()) return nullptr;
    const pid_t pid = child->Pid();
    if (!WaitUntil([&] { return ExecutableOf(pid) == name; })) return nullptr;
    return child;
  }
  std::unique_ptr<ChildProcess> Sleeper(const std::string& name) {
    return StartAs("/bin/sleep", name, {"120"});
  }

  int Transact(int timeoutMs = 5000) {
    Report reply{};
    return device_->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, timeoutMs);
  }
  int Requests() {
    return sim_->frame->WithModel([](simframe::FrameModel& m) { return m.CountRequests(kIdentity); });
  }

  // Taken first and let go last (members go in reverse order).
  std::optional<MachineTurn> turn_;
  std::string dir_;
  std::optional<testsupport::ScopedEnv> lockEnv_;
  int copies_ = 0;
  CountingProcessList processes_;
  std::unique_ptr<simframe::ScopedSimFrame> sim_;
  std::unique_ptr<HidDevice> device_;
};

TEST_F(Watcher, ExactNameTable) {
  struct Case {
    const char* name;
    bool busy;
  };
  for (const Case& c : {Case{"Calibration.exe", true}, Case{"calibration.exe", false},
                        Case{"Calibration.exeX", false}, Case{"XCalibration.exe", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Transact(), kOk);
    auto program = Sleeper(c.name);
    ASSERT_NE(program, nullptr);
    const int before = Requests();
    if (c.busy) {
      ASSERT_TRUE(WaitUntil([&] { return device_->Busy(); }));
      EXPECT_EQ(Transact(60000), ERR_DEVICE_BUSY);  // at once, whatever the time-out
      EXPECT_EQ(Requests(), before);
      program->Kill();
      ASSERT_TRUE(WaitUntil([&] { return !device_->Busy(); }));
    } else {
      // Prove the watcher is looking: a true match started later is seen.
      auto probe = Sleeper("Calibration.exe");
      ASSERT_NE(probe, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return device_->Busy(); }));
      probe->Kill();
      ASSERT_TRUE(WaitUntil([&] { return !device_->Busy(); }));
      // Past the list's longest re-check of a process seen before its exec.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      ASSERT_TRUE(processes_.WaitPasses(3));
      EXPECT_FALSE(device_->Busy());
    }
    EXPECT_EQ(Transact(), kOk);
    EXPECT_EQ(Requests(), before + 1);
  }
}

TEST_F(Watcher, ProgramNamedCalibrationNeverSetsBusy) {
  auto other = Sleeper("Calibration.exe");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return device_->Busy(); }));
  // The link in a program that is itself "Calibration.exe" goes on working.
  auto self = StartAs(LINK_CHILD, "Calibration.exe", {"transact", "A3", "00", "10000", "300"});
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Wait(60000), kOk);
  EXPECT_EQ(Requests(), 1);
}

}  // namespace
}  // namespace testing
}  // namespace device
