#include "platform/hard_end.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A stand-in program in a child process: the backstop and a handler that
// only tells it, a child of its own (a sleeping process leading its group,
// as the suite's does, and one in the program's group), a kept file and a
// kept folder. Its main thread is held up in a loop that reads no signal,
// or takes the signal as an event loop does (and then ends plainly, slowly).
struct Program {
  pid_t pid = -1;
  pid_t groupLeader = -1;
  pid_t sameGroup = -1;
  pid_t spared = -1;
};

std::atomic<bool> g_signalled{false};
void onSignal(int sig) {
  g_signalled = true;
  platform::HardEndBackstop::Signalled(sig);
}

pid_t sleeper(bool ownGroup) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ownGroup) ::setsid();
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool alive(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const std::string s(buf, n);
  const size_t close = s.rfind(')');
  return close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}

template <class F>
bool waitUntil(F done, int ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HardEnd : public ::testing::Test {
 protected:
  void SetUp() override { prepare(); }
  void TearDown() override { cleanUp(); }

  void prepare() {
    char folder[] = "/tmp/hard-end-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    file_ = dir_ + "/kept.part";
    keptFolder_ = dir_ + "/session";
    ASSERT_EQ(::mkdir(keptFolder_.c_str(), 0700), 0);
    const int fd = ::open((keptFolder_ + "/inside").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const int kept = ::open(file_.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(kept, 0);
    ::close(kept);
  }
  void cleanUp() {
    for (pid_t p : {program_.groupLeader, program_.sameGroup, program_.spared})
      if (p > 0) ::kill(p, SIGKILL);
    if (program_.pid > 0) {
      ::kill(program_.pid, SIGKILL);
      ::waitpid(program_.pid, nullptr, 0);
    }
    program_ = Program();
    if (!dir_.empty()) (void)!std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }

  // The program, its ids reported through a pipe once all is in place.
  // `takes`: its main thread takes the signal (as a loop that runs does)
  // and ends plainly after `plainEndMs`; else it is held up for good.
  void start(bool takes, int plainEndMs = 0) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    program_.pid = ::fork();
    if (program_.pid == 0) {
      ::close(report[0]);
      platform::HardEndBackstop backstop(300);
      struct sigaction action = {};
      action.sa_handler = onSignal;
      sigemptyset(&action.sa_mask);
      for (int sig : {SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
      platform::LeftOnHardEnd file, folder;
      file.Keep(file_);
      folder.Keep(keptFolder_);
      platform::SparedOnHardEnd sparing;
      const pid_t ids[3] = {sleeper(true), sleeper(false), sleeper(true)};
      sparing.Keep(ids[2]);
      (void)!::write(report[1], ids, sizeof ids);
      ::close(report[1]);
      if (takes) {
        while (!g_signalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        platform::HardEndBackstop::Taken();
        std::this_thread::sleep_for(std::chrono::milliseconds(plainEndMs));
        for (pid_t p : ids) ::kill(p, SIGKILL);
        std::exit(0);
      }
      // Work that reads no signal, as a long layout is. It takes a lock as
      // such work does, which is also where the thread sanitizer, when it
      // runs, hands the thread its signals.
      std::mutex work;
      volatile unsigned long spin = 0;
      for (;;) {
        std::lock_guard<std::mutex> held(work);
        ++spin;
      }
    }
    ::close(report[1]);
    pid_t ids[3] = {-1, -1, -1};
    ASSERT_EQ(::read(report[0], ids, sizeof ids), ssize_t(sizeof ids));
    ::close(report[0]);
    program_.groupLeader = ids[0];
    program_.sameGroup = ids[1];
    program_.spared = ids[2];
  }

  // The program's end: its status once it ended, and how long it took.
  int endOf(int sig, long* ms) {
    const auto sent = std::chrono::steady_clock::now();
    ::kill(program_.pid, sig);
    int status = 0;
    ::waitpid(program_.pid, &status, 0);
    *ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
    program_.pid = -1;
    return status;
  }

  bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::string dir_, file_, keptFolder_;
  Program program_;
};

// Held up: the signal ends the program once its main thread has worked half
// the grace without taking it, with 128 + the signal; its children (a group leader's group and a member of its own
// group) are gone, the spared one runs on, and the kept file and folder are
// removed.
TEST_F(HardEnd, AHeldUpProgramEndsAfterTheGraceWithNothingLeft) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    cleanUp();
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_NO_FATAL_FAILURE(start(false));
    long ms = 0;
    const int status = endOf(sig, &ms);
    std::printf("ended %ld ms after the signal\n", ms);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    // Half the grace of its own work at least.
    EXPECT_GE(ms, 150);
    EXPECT_TRUE(waitUntil([&] { return !alive(program_.groupLeader) && !alive(program_.sameGroup); }));
    EXPECT_TRUE(alive(program_.spared));
    EXPECT_FALSE(exists(file_));
    EXPECT_FALSE(exists(keptFolder_));
  }
}

// Taken by the loop within the grace: the program ends its own way, however
// long that takes, and nothing is removed under it.
TEST_F(HardEnd, ASignalTheLoopTookLeavesTheEndToTheProgram) {
  ASSERT_NO_FATAL_FAILURE(start(true, 1000));
  long ms = 0;
  const int status = endOf(SIGTERM, &ms);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(ms, 1000);
  EXPECT_TRUE(exists(file_));
  EXPECT_TRUE(exists(keptFolder_ + "/inside"));
}

}  // namespace
