#include "platform/sys/process_list.h"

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
