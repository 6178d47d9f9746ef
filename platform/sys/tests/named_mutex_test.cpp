#include "platform/sys/named_mutex.h"
#include "platform/sys/process_list.h"

#include "testing/support/child_process.h"
#include "testing/support/fake_process.h"
#include "testing/support/scoped_env.h"
#include "testing/support/timing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using testsupport::ChildProcess;
constexpr int kLong = 30000;  // ms; what must happen gets this long

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// Each test gets its own lock folder through the environment override, which
// the helper processes inherit.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/norvash-mutex-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    lockDir_.emplace("NORVASH_LOCK_DIR", dir_.c_str());
  }
  void TearDown() override {
    lockDir_.reset();
    RemoveTree(dir_);
  }

  // Starts the helper and returns it once it has reported `expect`.
  std::unique_ptr<ChildProcess> Helper(const std::vector<std::string>& args, const std::string& expect) {
    auto child = std::make_unique<ChildProcess>();
    std::vector<std::string> argv{SYS_LOCK_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child->Start(argv)) << child->error();
    if (!expect.empty()) {
      EXPECT_EQ(child->ReadLine(kLong), expect);
    }
    return child;
  }

  // What another process gets when it tries the mutex once.
  std::string TryFromOtherProcess(const std::string& name) {
    auto child = Helper({"mutex", name, "0"}, "");
    std::string answer = child->ReadLine(kLong);
    child->CloseInput();
    child->Wait();
    return answer;
  }

  std::string dir_;
  std::optional<testsupport::ScopedEnv> lockDir_;
};

TEST_F(NamedMutexTest, HolderInAnotherProcessBlocksUntilItReleases) {
  auto m = OpenNamedMutex("DEVICESEVICE");
  auto holder = Helper({"mutex", "DEVICESEVICE"}, "locked");

  EXPECT_FALSE(m->Lock(0));
  EXPECT_EQ(m->Error(), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m->Lock(200));  // the timed wait expires
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(m->Error(), "");

  holder->WriteLine("");
  EXPECT_EQ(holder->ReadLine(kLong), "released");
  EXPECT_EQ(holder->Wait(), 0);
  ASSERT_TRUE(m->Lock(kLong));
  EXPECT_EQ(TryFromOtherProcess("DEVICESEVICE"), "timeout");
  m->Unlock();
  EXPECT_EQ(TryFromOtherProcess("DEVICESEVICE"), "locked");
}

TEST_F(NamedMutexTest, HolderKilledWhileLocalThreadWaits) {
  auto m = OpenNamedMutex("DEVICESEVICE");
  auto holder = Helper({"mutex", "DEVICESEVICE"}, "locked");
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = m->Lock(kLong) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  holder->Kill(SIGKILL);
  waiter.join();
  EXPECT_EQ(result.load(), 1);  // abandoned counts as acquired
  int status = holder->Wait();
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(NamedMutexTest, HolderKilledWhileAnotherProcessWaits) {
  auto holder = Helper({"mutex", "M"}, "locked");
  auto waiter = Helper({"mutex", "M", std::to_string(kLong)}, "");
  EXPECT_EQ(waiter->ReadLine(100), "");  // still waiting
  holder->Kill(SIGKILL);
  EXPECT_EQ(waiter->ReadLine(kLong), "locked");
  waiter->CloseInput();
  EXPECT_EQ(waiter->ReadLine(kLong), "released");
}

TEST_F(NamedMutexTest, ThreadsOfOneProcessAreSerialised) {
  // Half the threads share one handle, half open their own: both must exclude.
  auto shared = OpenNamedMutex("M");
  constexpr int kThreads = 8, kRounds = 300;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  int counter = 0;  // plain: a race here is what TSan would report
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<NamedMutex> own = t % 2 ? OpenNamedMutex("M") : nullptr;
      NamedMutex& m = own ? *own : *shared;
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(m.Lock(kLong));
        if (inside.exchange(true)) ++overlaps;
        ++counter;
        inside = false;
        m.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST_F(NamedMutexTest, OwnershipNestsAndBelongsToTheLockingThread) {
  auto m = OpenNamedMutex("M");
  ASSERT_TRUE(m->Lock(0));
  ASSERT_TRUE(m->Lock(0));
  m->Unlock();
  EXPECT_EQ(TryFromOtherProcess("M"), "timeout");
  std::thread([&] {
    m->Unlock();  // not the owner: ignored
    EXPECT_FALSE(m->Lock(50));
  }).join();
  EXPECT_EQ(TryFromOtherProcess("M"), "timeout");
  m->Unlock();
  EXPECT_EQ(TryFromOtherProcess("M"), "locked");
}

TEST_F(NamedMutexTest, ThreadThatEndsHoldingReleasesIt) {
  auto m = OpenNamedMutex("M");
  std::thread([&] { ASSERT_TRUE(m->Lock(0)); }).join();
  EXPECT_TRUE(m->Lock(kLong));
  m->Unlock();
  EXPECT_EQ(TryFromOtherProcess("M"), "locked");
}

TEST_F(NamedMutexTest, HandleIsReusable) {
  auto m = OpenNamedMutex("DEVICESEVICE");
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(m->Lock(kLong)) << i;
    if (i % 10 == 0) {
      EXPECT_EQ(TryFromOtherProcess("DEVICESEVICE"), "timeout") << i;
    }
    m->Unlock();
    if (i % 10 == 5) {
      EXPECT_EQ(TryFromOtherProcess("DEVICESEVICE"), "locked") << i;
    }
  }
}

TEST_F(NamedMutexTest, NamesAreDistinctSafeFilesInTheFolder) {
  const std::vector<std::string> names{"a/b", "a_b", "../x", "", "DEVICESEVICE", std::string(300, 'n'),
                                       std::string(300, 'n') + "2"};
  std::vector<std::unique_ptr<NamedMutex>> held;
  for (const auto& n : names) {
    held.push_back(OpenNamedMutex(n));
    EXPECT_TRUE(held.back()->Lock(0)) << "'" << n << "' collides with an earlier name";
  }
  auto files = FilesIn(dir_);
  EXPECT_EQ(files.size(), names.size());
  auto safe = [](const std::string& f) {
    const std::string prefix = "norvash-", suffix = ".lock";
    if (f.size() > 100 || f.compare(0, prefix.size(), prefix) != 0 ||
        f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return false;
    }
    return f.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
           std::string::npos;
  };
  for (const auto& f : files) {
    EXPECT_TRUE(safe(f)) << f;
    struct stat st;
    ASSERT_EQ(::lstat((dir_ + "/" + f).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(LockFileNameForTesting("DEVICESEVICE", ".lock"), "norvash-DEVICESEVICE.lock");
  for (auto& m : held) m->Unlock();
}

TEST_F(NamedMutexTest, RemovedLockFileDoesNotSplitTheLock) {
  // A long-lived handle keeps its file open; a cleaner removes the file and a
  // newcomer creates a fresh one. The old handle must not lock the orphan.
  auto m = OpenNamedMutex("M");
  ASSERT_TRUE(m->Lock(0));
  m->Unlock();
  ASSERT_EQ(::unlink((dir_ + "/" + LockFileNameForTesting("M", ".lock")).c_str()), 0);
  auto holder = Helper({"mutex", "M"}, "locked");
  // A lock within a millisecond of the last linkage check skips the check;
  // starting the helper takes longer, but the test should not rely on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(m->Lock(0));
  holder->CloseInput();
  EXPECT_EQ(holder->ReadLine(kLong), "released");
  EXPECT_TRUE(m->Lock(kLong));
  EXPECT_EQ(TryFromOtherProcess("M"), "timeout");
  m->Unlock();
}

TEST_F(NamedMutexTest, SingleInstanceRefusesASecondHolderUntilTheFirstEnds) {
  {
    SingleInstance first("Pellary_QX");
    ASSERT_TRUE(first.Acquired()) << first.Error();
    SingleInstance second("Pellary_QX");
    EXPECT_FALSE(second.Acquired());
    EXPECT_EQ(second.Error(), "");
    SingleInstance other("Zev");
    EXPECT_TRUE(other.Acquired());
    // A mutex of the same name is a different thing.
    auto m = OpenNamedMutex("Pellary_QX");
    EXPECT_TRUE(m->Lock(0));
    m->Unlock();
    auto helper = Helper({"instance", "Pellary_QX"}, "refused");
    EXPECT_EQ(helper->Wait() >> 8, 1);
  }
  SingleInstance again("Pellary_QX");
  EXPECT_TRUE(again.Acquired());
}

TEST_F(NamedMutexTest, SingleInstanceOfACrashedHolderIsFree) {
  auto holder = Helper({"instance", "Zev"}, "acquired");
  EXPECT_FALSE(SingleInstance("Zev").Acquired());
  holder->Kill(SIGKILL);
  holder->Wait();
  SingleInstance mine("Zev");
  EXPECT_TRUE(mine.Acquired());
  auto late = Helper({"instance", "Zev"}, "refused");
}

// Where the lock files go without the override.
class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/norvash-folder-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    tmp_ = templ;
    noOverride_.emplace("NORVASH_LOCK_DIR", nullptr);
    SetUserFolderBaseForTesting(tmp_);
    private_ = tmp_ + "/norvash-" + std::to_string(::geteuid());
  }
  void TearDown() override {
    SetUserFolderBaseForTesting("");
    noOverride_.reset();
    RemoveTree(tmp_);
  }

  std::string tmp_, private_;
  std::optional<testsupport::ScopedEnv> noOverride_;
};

TEST_F(LockFolderTest, CreatesAPrivateFolderUnderTemp) {
  auto m = OpenNamedMutex("M");
  ASSERT_TRUE(m->Lock(0)) << m->Error();
  m->Unlock();
  struct stat st;
  ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(FilesIn(private_), std::vector<std::string>{"norvash-M.lock"});
}

TEST_F(LockFolderTest, RefusesAFolderThatIsNotPrivatelyOurs) {
  const std::string elsewhere = tmp_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool needsRoot;
  };
  const std::vector<Case> cases{
      {"open to others", [&] { ::mkdir(private_.c_str(), 0700); ::chmod(private_.c_str(), 0777); }, false},
      {"readable by group", [&] { ::mkdir(private_.c_str(), 0700); ::chmod(private_.c_str(), 0750); }, false},
      {"a link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), private_.c_str()), 0); }, false},
      {"a file", [&] { ::close(::creat(private_.c_str(), 0600)); }, false},
      {"someone else's", [&] { ::mkdir(private_.c_str(), 0700); ASSERT_EQ(::chown(private_.c_str(), 65534, 65534), 0); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(private_);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a folder away
    c.plant();
    auto m = OpenNamedMutex("M");
    EXPECT_FALSE(m->Lock(0));
    EXPECT_NE(m->Error().find("refused"), std::string::npos) << m->Error();
    SingleInstance instance("I");
    EXPECT_FALSE(instance.Acquired());
    EXPECT_NE(instance.Error(), "");
    // In parts too, for a message in the program's own language.
    EXPECT_EQ(instance.Problem().kind, LockProblem::Kind::FolderNotPrivate);
    EXPECT_EQ(instance.Problem().path, private_);
    EXPECT_EQ(instance.Error(), DescribeLockProblem(instance.Problem()));
    // The runtime folder says the same: what a program checks at its start.
    std::string path;
    LockProblem problem;
    EXPECT_EQ(OpenRuntimeFolder(&path, &problem), -1);
    EXPECT_EQ(problem.kind, LockProblem::Kind::FolderNotPrivate);
    EXPECT_EQ(problem.path, private_);
    EXPECT_NE(DescribeLockProblemInChinese(problem).find(private_ + " 不是本用户的私有文件夹"), std::string::npos);
    EXPECT_TRUE(FilesIn(elsewhere).empty());
  }
  RemoveTree(private_);
}

// The folder depends on the user alone: neither the runtime folder nor the
// temp folder of the environment moves it.
TEST_F(LockFolderTest, TheRuntimeAndTempFoldersDoNotMoveIt) {
  const std::string runtime = tmp_ + "/runtime", temp = tmp_ + "/temp";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
  const char* had = std::getenv("XDG_RUNTIME_DIR");
  const std::string oldRuntime = had ? had : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("TMPDIR", temp.c_str(), 1);
  {
    auto m = OpenNamedMutex("M");
    ASSERT_TRUE(m->Lock(0)) << m->Error();
    m->Unlock();
    SingleInstance instance("I");
    EXPECT_TRUE(instance.Acquired()) << instance.Error();
    std::string path, error;
    const int fd = OpenRuntimeFolder(&path, &error);
    EXPECT_GE(fd, 0) << error;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(path, private_);
  }
  EXPECT_TRUE(FilesIn(runtime).empty());
  EXPECT_TRUE(FilesIn(temp).empty());
  auto files = FilesIn(private_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"norvash-I.instance", "norvash-M.lock"}));
  if (had) ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
}

// Two processes of one user whose environments name different runtime and
// temp folders still take turns on the device mutex (the real folder under
// /tmp; a name of this test's own).
TEST(LockFolderProcessTest, ProcessesWithDifferentRuntimeAndTempFoldersExcludeEachOther) {
  char templ[] = "/tmp/norvash-env-test-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string tmp = templ;
  for (const char* sub : {"/run1", "/run2", "/tmp1", "/tmp2"}) ASSERT_EQ(::mkdir((tmp + sub).c_str(), 0700), 0);
  const std::string name = "DEVICESEVICE-env-" + std::to_string(::getpid());
  const std::string real = "/tmp/norvash-" + std::to_string(::geteuid());
  struct stat st;
  const bool hadReal = ::lstat(real.c_str(), &st) == 0;
  auto start = [&](const char* run, const char* temp, const char* timeout) {
    auto child = std::make_unique<ChildProcess>();
    EXPECT_TRUE(child->Start({"/usr/bin/env", "-u", "NORVASH_LOCK_DIR", "XDG_RUNTIME_DIR=" + tmp + run,
                              "TMPDIR=" + tmp + temp, SYS_LOCK_HELPER, "mutex", name, timeout}))
        << child->error();
    return child;
  };
  auto holder = start("/run1", "/tmp1", "-1");
  EXPECT_EQ(holder->ReadLine(kLong), "locked");
  {
    auto other = start("/run2", "/tmp2", "0");
    EXPECT_EQ(other->ReadLine(kLong), "timeout");
    other->CloseInput();
    other->Wait();
  }
  // A third without either variable.
  {
    auto child = std::make_unique<ChildProcess>();
    ASSERT_TRUE(child->Start({"/usr/bin/env", "-u", "NORVASH_LOCK_DIR", "-u", "XDG_RUNTIME_DIR", "-u", "TMPDIR",
                              SYS_LOCK_HELPER, "mutex", name, "0"}));
    EXPECT_EQ(child->ReadLine(kLong), "timeout");
    child->CloseInput();
    child->Wait();
  }
  holder->WriteLine("");
  EXPECT_EQ(holder->ReadLine(kLong), "released");
  holder->Wait();
  {
    auto other = start("/run2", "/tmp2", "0");
    EXPECT_EQ(other->ReadLine(kLong), "locked");
    other->CloseInput();
    EXPECT_EQ(other->ReadLine(kLong), "released");
    other->Wait();
  }
  for (const char* sub : {"/run1", "/run2", "/tmp1", "/tmp2"}) EXPECT_TRUE(FilesIn(tmp + sub).empty()) << sub;
  ::unlink((real + "/" + LockFileNameForTesting(name, ".lock")).c_str());
  if (!hadReal) ::rmdir(real.c_str());
  RemoveTree(tmp);
}

TEST_F(LockFolderTest, OverrideFolderMustNotBeWritableByOthers) {
  const std::string shared = tmp_ + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
  const testsupport::ScopedEnv override("NORVASH_LOCK_DIR", shared.c_str());
  auto m = OpenNamedMutex("M");
  EXPECT_FALSE(m->Lock(0));
  EXPECT_NE(m->Error(), "");
  EXPECT_TRUE(FilesIn(shared).empty());
}

// Every test program runs with a lock folder of its own, made before main
// and removed at exit (testing/support), so that no run meets the user's
// programs or leaves lock files in the user's folder.
TEST(TestProgramLockFolder, IsAPrivateFolderOfItsOwn) {
  const char* dir = std::getenv("NORVASH_LOCK_DIR");
  ASSERT_TRUE(dir && *dir);
  EXPECT_NE(std::string(dir), "/tmp/norvash-" + std::to_string(::geteuid()));
  struct stat st;
  ASSERT_EQ(::lstat(dir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  auto m = OpenNamedMutex("DEVICESEVICE");
  ASSERT_TRUE(m->Lock(0)) << m->Error();
  m->Unlock();
  // The machine's processes stay out too: an empty process tree of its own,
  // in the folder when the program made the folder.
  const char* procs = std::getenv("NORVASH_PROC_ROOT");
  ASSERT_TRUE(procs && *procs);
  EXPECT_TRUE(FilesIn(procs).empty()) << procs;
  std::vector<std::string> want{"norvash-DEVICESEVICE.lock"};
  if (std::string(procs) == std::string(dir) + "/processes") want.push_back("processes");
  std::vector<std::string> got = FilesIn(dir);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // Told so, says which folder it was (for the tests below).
  if (const char* report = std::getenv("NORVASH_TEST_LOCK_DIR_REPORT")) {
    if (FILE* f = std::fopen(report, "w")) {
      std::fputs(dir, f);
      std::fclose(f);
    }
  }
  // Told so, says it on its output and runs on until its input ends, for
  // the tests below to end it.
  if (std::getenv("NORVASH_TEST_LOCK_DIR_HOLD")) {
    std::printf("lock folder: %s\n", dir);
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
  }
}

// This program again with no folder named, run on until its input ends
// (the test above): its folder, read from its output.
class HeldLockFolder {
 public:
  // `base`, when given, is where it makes its folder and sweeps.
  explicit HeldLockFolder(const std::string& base = "") {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    // A run in the background may ignore INT: the child takes it.
    if (!child.Start({"/usr/bin/env", "--default-signal=INT,TERM", "-u", "NORVASH_LOCK_DIR",
                      "NORVASH_TEST_LOCK_DIR_HOLD=1", "NORVASH_TEST_LOCK_BASE=" + base, self,
                      "--gtest_filter=TestProgramLockFolder.IsAPrivateFolderOfItsOwn"}))
      return;
    const std::string tag = "lock folder: ";
    testsupport::PollUntil(
        [&] {
          const std::string line = child.ReadLine(100);
          if (line.compare(0, tag.size(), tag) == 0) dir = line.substr(tag.size());
          return !dir.empty();
        },
        testsupport::Scaled(kLong));
  }
  ChildProcess child;
  std::string dir;  // empty when it never said
};

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(TestProgramLockFolder, GoesWithTheProgram) {
  char templ[] = "/tmp/norvash-report-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string report = std::string(templ) + "/dir";
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // This program again, with no folder named: it makes one, and the test
  // above leaves a lock file in it.
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/usr/bin/env", "-u", "NORVASH_LOCK_DIR", "NORVASH_TEST_LOCK_DIR_REPORT=" + report, self,
                           "--gtest_filter=TestProgramLockFolder.IsAPrivateFolderOfItsOwn"}))
      << child.error();
  EXPECT_EQ(child.Wait(), 0);
  std::string dir;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    char buf[4096] = {};
    dir = std::fgets(buf, sizeof buf, f) ? buf : "";
    std::fclose(f);
  }
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir, std::getenv("NORVASH_LOCK_DIR"));
  struct stat st;
  EXPECT_NE(::lstat(dir.c_str(), &st), 0) << dir << " is left behind";
  RemoveTree(templ);
}

// A time limit's TERM, or Ctrl+C: the folder goes, and the program still
// ends by that signal for whoever waits on it.
TEST(TestProgramLockFolder, GoesWhenTheProgramIsEndedByTermOrInt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    HeldLockFolder held;
    ASSERT_FALSE(held.dir.empty()) << held.child.error();
    EXPECT_EQ(FilesIn(held.dir), std::vector<std::string>{"norvash-DEVICESEVICE.lock"});
    held.child.Kill(sig);
    const int status = held.child.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_FALSE(Exists(held.dir)) << held.dir << " is left behind";
  }
}

// KILL leaves the folder; the next program to make its own removes it, and
// keeps those whose programs still run. The three make theirs in a base of
// their own: any test program starting meanwhile sweeps /tmp.
TEST(TestProgramLockFolder, AFolderLeftByAKilledProgramGoesWithTheNextProgram) {
  char base[] = "/tmp/norvash-base-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  HeldLockFolder running(base), killed(base);
  ASSERT_FALSE(running.dir.empty()) << running.child.error();
  ASSERT_FALSE(killed.dir.empty()) << killed.child.error();
  killed.child.Kill(SIGKILL);
  const int status = killed.child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(Exists(killed.dir));

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  ChildProcess next;
  ASSERT_TRUE(next.Start({"/usr/bin/env", "-u", "NORVASH_LOCK_DIR", std::string("NORVASH_TEST_LOCK_BASE=") + base,
                          self, "--gtest_filter=TestProgramLockFolder.IsAPrivateFolderOfItsOwn"}))
      << next.error();
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_FALSE(Exists(killed.dir)) << killed.dir << " is left behind";
  EXPECT_EQ(killed.dir.compare(0, sizeof base - 1, base), 0) << killed.dir << " is not in " << base;
  EXPECT_EQ(FilesIn(running.dir), std::vector<std::string>{"norvash-DEVICESEVICE.lock"});
  // This program's own folder stays too.
  EXPECT_TRUE(Exists(std::getenv("NORVASH_LOCK_DIR")));

  running.child.CloseInput();
  EXPECT_EQ(running.child.Wait(), 0);
  EXPECT_FALSE(Exists(running.dir)) << running.dir << " is left behind";
  EXPECT_EQ(::rmdir(base), 0) << base << " still holds " << FilesIn(base).size();
}

// A calibration program running on the machine is not in a test program's
// process list, so it cannot make the program's device link busy.
TEST(TestProgramLockFolder, KeepsTheMachinesCalibrationProgramOutOfTheProcessList) {
  testsupport::FakeProcess calibration("Calibration.exe");
  ASSERT_TRUE(calibration.Start()) << calibration.error();
  const std::unique_ptr<ProcessList> machine = NewProcProcessList("/proc");
  ASSERT_TRUE(testsupport::PollUntil([&] { return machine->IsRunning("Calibration.exe"); }, testsupport::Scaled(kLong)))
      << "the machine's list never showed the stand-in";
  const char* procs = std::getenv("NORVASH_PROC_ROOT");
  EXPECT_FALSE(DefaultProcessList().IsRunning("Calibration.exe"))
      << "the program reads the machine's processes (NORVASH_PROC_ROOT=" << (procs ? procs : "unset") << ")";
}

// A run that names its lock folder but no process tree (a wrapper, or a
// shell that kept the variable) keeps the machine's processes out all the
// same, and leaves nothing in the folder it was given.
TEST(TestProgramLockFolder, ARunNamingOnlyItsLockFolderKeepsTheMachinesProcessesOut) {
  char named[] = "/tmp/norvash-named-XXXXXX";
  ASSERT_NE(::mkdtemp(named), nullptr);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // Its report goes to our error output.
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/usr/bin/env", "-u", "NORVASH_PROC_ROOT", std::string("NORVASH_LOCK_DIR=") + named,
                           "/bin/sh", "-c", "exec \"$@\" >&2", "sh", self,
                           "--gtest_filter=TestProgramLockFolder.KeepsTheMachinesCalibrationProgramOutOfTheProcessList"}))
      << child.error();
  EXPECT_EQ(child.Wait(), 0) << "the run saw the machine's calibration program";
  EXPECT_TRUE(FilesIn(named).empty());
  RemoveTree(named);
}

}  // namespace
}  // namespace platform
