#include "platform/sys/process_list.h"

#include "platform/sys/proc_process_list.h"

#include "testing/support/fake_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using testsupport::FakeProcess;

// These tests look at the machine's own processes, not the empty process
// tree every test program is given: its variable goes before the list is
// first made.
class MachineProcesses : public ::testing::Environment {
 public:
  void SetUp() override { ::unsetenv("NORVASH_PROC_ROOT"); }
};
const auto* const kMachineProcesses = ::testing::AddGlobalTestEnvironment(new MachineProcesses);

bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A 15-character name of this run, shaped like "Calibration.exe", so that
// other test runs on the machine cannot disturb the answers.
std::string UniqueFifteen() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Cal%08d.exe", static_cast<int>(::getpid() % 100000000));
  return buf;
}

std::string Comm(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(f, s);
  return s;
}

TEST(ProcessListTest, MatchesTheWholeNameWithCase) {
  const std::string name = UniqueFifteen();
  ASSERT_EQ(name.size(), 15u);
  std::string lower = name;
  lower[0] = 'c';
  struct Case {
    std::string file;
    bool matches;
  };
  const std::vector<Case> cases{
      {name, true},
      {lower, false},
      {name + "X", false},  // "comm" shows exactly `name` for this one
      {"X" + name, false},
      {name.substr(0, 11) + ".EXE", false},
      {name.substr(0, 11), false},
  };
  auto fresh = NewProcProcessList();
  for (ProcessList* list : {&DefaultProcessList(), fresh.get()}) {
    ASSERT_FALSE(list->IsRunning(name));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.file);
      FakeProcess p(c.file);
      ASSERT_TRUE(p.Start()) << p.error();
      if (c.file.size() > 15) {
        // The kernel names the task a moment after the spawn returns.
        EXPECT_TRUE(Eventually([&] { return Comm(p.pid()) == c.file.substr(0, 15); }));
      }
      std::vector<std::string> names;
      ASSERT_TRUE(list->Snapshot(names));
      EXPECT_TRUE(Contains(names, c.file));
      bool ok = false;
      EXPECT_EQ(list->IsRunning(name, &ok), c.matches);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(list->IsRunning(c.file));
      p.Stop();
      EXPECT_FALSE(list->IsRunning(c.file));
    }
  }
}

TEST(ProcessListTest, NearMissesTogetherDoNotMatchAndTheExactNameDoes) {
  const std::string name = UniqueFifteen();
  std::string lower = name;
  lower[0] = 'c';
  FakeProcess a(lower), b(name + "X"), c("X" + name), exact(name);
  ProcessList& list = DefaultProcessList();
  for (FakeProcess* p : {&a, &b, &c}) {
    ASSERT_TRUE(p->Start()) << p->error();
    // A new process may take a pass or two to be seen when many start at once.
    std::string file = p->path().substr(p->path().rfind('/') + 1);
    EXPECT_TRUE(Eventually([&] { return list.IsRunning(file); })) << file;
  }
  EXPECT_FALSE(list.IsRunning(name));
  ASSERT_TRUE(exact.Start()) << exact.error();
  EXPECT_TRUE(Eventually([&] { return list.IsRunning(name); }));
  exact.Stop();  // a hit is confirmed on every ask, so its end shows at once
  EXPECT_FALSE(list.IsRunning(name));
}

TEST(ProcessListTest, UsesTheExecutableNotArgv0WhenBothAreThere) {
  const std::string name = UniqueFifteen();
  FakeProcess p(name);
  ASSERT_TRUE(p.Start("/usr/bin/something-else")) << p.error();
  EXPECT_TRUE(Eventually([&] { return DefaultProcessList().IsRunning(name); }));
  EXPECT_FALSE(DefaultProcessList().IsRunning("something-else"));
}

TEST(ProcessListTest, SeesAProcessThatExecsUnderAKnownPid) {
  // A launcher forks, runs a while under its own name, then execs: the pid
  // stays the same, so a cache keyed only by pid would never notice.
  const std::string name = UniqueFifteen();
  auto list = NewProcProcessList();
  FakeProcess p(name);
  ASSERT_FALSE(list->IsRunning(name));
  ASSERT_TRUE(p.StartByExec(1000)) << p.error();
  list->IsRunning(name);  // caches the pid under the shell's name
  EXPECT_TRUE(Eventually([&] { return list->IsRunning(name); }));
}

// A small /proc of our own making.
class FakeProcTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/norvash-proc-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  // `exe` null: no link (a kernel thread); empty: a link that cannot be read.
  void Add(const std::string& pid, const char* exe, const std::string* cmdline = nullptr) {
    std::string dir = root_ + "/" + pid;
    ::mkdir(dir.c_str(), 0755);
    if (exe && !*exe) {
      std::ofstream(dir + "/exe") << "";
    } else if (exe) {
      SetExe(pid, exe);
    }
    if (cmdline) std::ofstream(dir + "/cmdline", std::ios::binary) << *cmdline;
  }
  void SetExe(const std::string& pid, const char* exe) {
    std::string link = root_ + "/" + pid + "/exe";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(exe, link.c_str()), 0);
  }
  void Remove(const std::string& pid) { std::system(("rm -rf '" + root_ + "/" + pid + "'").c_str()); }

  std::vector<std::string> Names(ProcessList& list) {
    std::vector<std::string> names;
    EXPECT_TRUE(list.Snapshot(names));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  // A step a case plays between two passes.
  std::function<void()> later_;
};

TEST_F(FakeProcTree, NameComesFromTheLinkElseFromArgv0) {
  using namespace std::string_literals;
  const std::string withArgs = "/usr/lib/app/Calibration.exe\0--flag\0"s;
  const std::string bare = "Tabulon"s;
  const std::string empty;
  const std::string real = "Calibration.exe\0"s;
  Add("123", "/opt/app/Calibration.exe");
  Add("124", "/opt/app/Pellary_QX (deleted)");
  Add("125", "", &withArgs);        // link unreadable: argv[0]
  Add("126", "", &bare);            // no terminating NUL
  Add("127", nullptr, &real);       // kernel thread or zombie: no name
  Add("131", "", &empty);           // nothing to go by
  Add("128", "/bin/real", &real);   // the link wins
  Add("129", "/x/calibration.exe");
  Add("0130", "/x/leading-zero");   // not a process folder
  Add("self", "/x/self");
  Add("net", "/x/net");
  auto list = NewProcProcessList(root_);
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"Calibration.exe", "Calibration.exe", "Pellary_QX",
                                                     "Tabulon", "calibration.exe", "real"}));
  EXPECT_TRUE(list->IsRunning("Pellary_QX"));
  EXPECT_FALSE(list->IsRunning("Pellary_QX (deleted)"));
  EXPECT_FALSE(list->IsRunning(""));
}

TEST_F(FakeProcTree, FollowsExecAndExitOfKnownProcesses) {
  Add("200", "/bin/a");
  auto list = NewProcProcessList(root_);
  EXPECT_FALSE(list->IsRunning("target"));

  // A new process that execs after it was first seen.
  Add("300", "/bin/launcher");
  EXPECT_FALSE(list->IsRunning("target"));
  SetExe("300", "/opt/target");
  EXPECT_TRUE(Eventually([&] { return list->IsRunning("target"); }));
  Remove("300");
  EXPECT_FALSE(list->IsRunning("target"));

  // A known match that execs into something else is dropped at once.
  Add("400", "/opt/target");
  EXPECT_TRUE(list->IsRunning("target"));
  SetExe("400", "/opt/other");
  EXPECT_FALSE(list->IsRunning("target"));
  EXPECT_TRUE(Eventually([&] { return Names(*list) == std::vector<std::string>{"a", "other"}; }));
}

TEST_F(FakeProcTree, UnreadableListIsReported) {
  auto list = NewProcProcessList(root_ + "/missing");
  std::vector<std::string> names;
  EXPECT_FALSE(list->Snapshot(names));
  bool ok = true;
  EXPECT_FALSE(list->IsRunning("a", &ok));
  EXPECT_FALSE(ok);
}

// A fake tree with the kernel's counter of handed-out ids and a clock of our
// own, so the shortcuts that skip the folder can be walked pass by pass.
class CountedProcTree : public FakeProcTree {
 protected:
  static constexpr int kPeriodMs = 5;

  std::unique_ptr<ProcessList> NewList(bool loadavg = false) {
    loadavg_ = loadavg;
    ::mkdir((root_ + "/sys").c_str(), 0755);
    ::mkdir((root_ + "/sys/kernel").c_str(), 0755);
    SetCounter(lastId_);
    ProcListOptions o;
    o.counterInAnyTree = true;
    o.clockMs = [this] { return now_; };
    return NewProcProcessList(root_, o);
  }
  // The kernel hands out ids in order; a new process takes the next one.
  void SetCounter(int last) {
    lastId_ = last;
    if (loadavg_) {
      std::ofstream(root_ + "/loadavg") << "0.00 0.01 0.05 1/" << 100 + last % 50 << " " << last << "\n";
    } else {
      std::ofstream(root_ + "/sys/kernel/ns_last_pid") << last << "\n";
    }
  }
  int NewId() {
    SetCounter(lastId_ + 1);
    return lastId_;
  }
  // Runs passes every 5 ms until `until`; the time of the first pass that
  // saw `name`, or -1.
  int64_t FirstSeen(ProcessList& list, const std::string& name, int64_t until) {
    for (; now_ <= until; now_ += kPeriodMs) {
      bool ok = false;
      if (list.IsRunning(name, &ok)) return now_;
      EXPECT_TRUE(ok);
    }
    return -1;
  }

  int64_t now_ = 100000;
  int lastId_ = 1000;
  bool loadavg_ = false;
  ProcListStats Stats(ProcessList& list) {
    ProcListStats s;
    EXPECT_TRUE(ReadProcListStats(list, &s));
    return s;
  }
};

TEST_F(CountedProcTree, EveryWayAProgramStartsIsSeenInTime) {
  // Each case starts "target" at `startAt` ms after the list's first pass;
  // it must be seen no earlier, and at most `withinMs` later.
  struct Case {
    const char* what;
    int startAt;
    int withinMs;
    std::function<void()> start;  // at startAt
  };
  const std::vector<Case> cases{
      {"a new process of the name", 52, kPeriodMs,
       [this] { Add(std::to_string(NewId()), "/opt/target"); }},
      {"a new id whose folder comes a pass later", 52, 2 * kPeriodMs,
       [this] {
         const int id = NewId();
         later_ = [this, id] { Add(std::to_string(id), "/opt/target"); };
       }},
      {"a fork that execs right away", 52, 2 * kPeriodMs,
       [this] {
         const int id = NewId();
         Add(std::to_string(id), "/bin/launcher");
         later_ = [this, id] { SetExe(std::to_string(id), "/opt/target"); };
       }},
      {"a fork that execs 40 ms later", 40, 120,
       [this] { SetExe(std::to_string(lastId_), "/opt/target"); }},
      {"a fork that execs 400 ms later", 400, 2200,
       [this] { SetExe(std::to_string(lastId_), "/opt/target"); }},
      {"a long-lived process that execs", 3000, 2100,
       [this] { SetExe("200", "/opt/target"); }},
      {"more new ids at once than are looked up one by one", 52, 25,
       [this] {
         for (int i = 0; i < 40; ++i) Add(std::to_string(NewId()), i == 17 ? "/opt/target" : "/bin/cc");
       }},
      {"ids that wrapped round", 52, 25,
       [this] {
         SetCounter(300);
         Add("300", "/opt/target");
       }},
      {"a new process among thread ids", 52, kPeriodMs,
       [this] {
         NewId();  // threads: no folder of their own
         NewId();
         Add(std::to_string(NewId()), "/opt/target");
         NewId();
       }},
  };
  for (bool loadavg : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (loadavg ? " (loadavg)" : ""));
      TearDown();
      SetUp();
      now_ = 100000;
      lastId_ = 1000;
      Add("200", "/bin/a");
      Add("201", nullptr);  // a kernel thread
      auto list = NewList(loadavg);
      ASSERT_FALSE(list->IsRunning("target"));
      const int64_t t0 = now_;
      // A launcher forked just after the first pass, for the later execs.
      Add(std::to_string(NewId()), "/bin/launcher");
      for (now_ = t0 + kPeriodMs; now_ < t0 + c.startAt; now_ += kPeriodMs) {
        ASSERT_FALSE(list->IsRunning("target"));
      }
      const int64_t startedAt = now_;
      later_ = nullptr;
      c.start();
      // What happens a moment after the start (an exec, a folder appearing)
      // comes between this pass and the next.
      bool ok = false;
      bool seen = list->IsRunning("target", &ok);
      EXPECT_TRUE(ok);
      if (later_) {
        later_();
        later_ = nullptr;
      }
      now_ += kPeriodMs;
      const int64_t at = seen ? startedAt : FirstSeen(*list, "target", startedAt + c.withinMs + 10000);
      ASSERT_NE(at, -1);
      EXPECT_LE(at - startedAt, c.withinMs);
    }
  }
}

TEST_F(CountedProcTree, QuietPassReadsOnlyTheCounter) {
  for (int i = 0; i < 30; ++i) Add(std::to_string(200 + i), "/bin/a");
  // Kernel threads, as root sees them and as another user does (the link
  // cannot be read, the command line is empty): rarely looked at again.
  const std::string empty;
  for (int i = 0; i < 5; ++i) {
    Add(std::to_string(300 + i), nullptr);
    Add(std::to_string(310 + i), "", &empty);
  }
  auto list = NewList();
  ASSERT_FALSE(list->IsRunning("target"));
  now_ += 100;
  const ProcListStats before = Stats(*list);
  for (int i = 0; i < 100; ++i, now_ += kPeriodMs) ASSERT_FALSE(list->IsRunning("target"));
  ProcListStats after = Stats(*list);
  EXPECT_EQ(after.passes - before.passes, 100u);
  EXPECT_EQ(after.counterReads - before.counterReads, 100u);
  // 500 ms: no batch yet, and nothing else was looked at.
  EXPECT_EQ(after.leaderChecks, before.leaderChecks);
  EXPECT_EQ(after.probes, before.probes);
  EXPECT_EQ(after.youngChecks, before.youngChecks);
  EXPECT_EQ(after.oldChecks, before.oldChecks);
  EXPECT_EQ(after.listings, before.listings);
  // Over two batches every long-lived process is looked at once more, the
  // kernel threads not at all.
  for (int i = 0; i < 400; ++i, now_ += kPeriodMs) ASSERT_FALSE(list->IsRunning("target"));
  after = Stats(*list);
  EXPECT_EQ(after.oldChecks - before.oldChecks, 30u);
}

TEST_F(CountedProcTree, EndedAndThreadIdsAreSettledWithoutLookUps) {
  Add("200", "/bin/a");
  auto list = NewList();
  ASSERT_FALSE(list->IsRunning("target"));
  // Three thread ids and a process that ends before the next pass.
  for (int i = 0; i < 3; ++i) NewId();
  const int ended = NewId();
  Add(std::to_string(ended), "/bin/short");
  now_ += kPeriodMs;
  ASSERT_FALSE(list->IsRunning("target"));
  Remove(std::to_string(ended));
  const ProcListStats before = Stats(*list);
  for (int i = 0; i < 100; ++i, now_ += kPeriodMs) ASSERT_FALSE(list->IsRunning("target"));
  const ProcListStats after = Stats(*list);
  // The threads' one retry and the ended process's re-check: cheap tests only.
  EXPECT_EQ(after.probes, before.probes);
  EXPECT_EQ(after.youngChecks, before.youngChecks);
  EXPECT_EQ(after.leaderChecks - before.leaderChecks, 4u);
  std::vector<std::string> names;
  ASSERT_TRUE(list->Snapshot(names));
  EXPECT_EQ(names, std::vector<std::string>{"a"});
}

class ListedNames : public ProcessList {
 public:
  bool Snapshot(std::vector<std::string>& names) override {
    names = names_;
    return readable_;
  }
  std::vector<std::string> names_;
  bool readable_ = true;
};

TEST(ProcessListTest, DefaultCanBeReplacedForTests) {
  ListedNames fake;
  fake.names_ = {"Calibration.exe", "Zev"};
  SetDefaultProcessListForTesting(&fake);
  EXPECT_TRUE(DefaultProcessList().IsRunning("Calibration.exe"));
  EXPECT_FALSE(DefaultProcessList().IsRunning("calibration.exe"));
  EXPECT_FALSE(DefaultProcessList().IsRunning(""));
  fake.readable_ = false;
  bool ok = true;
  EXPECT_FALSE(DefaultProcessList().IsRunning("Zev", &ok));
  EXPECT_FALSE(ok);
  SetDefaultProcessListForTesting(nullptr);
  EXPECT_NE(&DefaultProcessList(), &fake);
  EXPECT_TRUE(DefaultProcessList().IsRunning("sys_process_list_tests"));
}

TEST(ProcessListTest, OwnFileNameAndFolder) {
  EXPECT_EQ(SelfExecutableName(), "sys_process_list_tests");
  const std::string dir = SelfExecutableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], '/');
  struct stat st;
  EXPECT_EQ(::stat((dir + "/" + SelfExecutableName()).c_str(), &st), 0);
}

}  // namespace
}  // namespace platform
