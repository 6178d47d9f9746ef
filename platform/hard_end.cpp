#include "platform/hard_end.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/exit_stops.h"

namespace platform {

namespace {

// What a hard end takes care of; never destroyed, so still there in an exit.
struct Kept {
  std::mutex mutex;
  unsigned long lastId = 0;
  std::map<unsigned long, std::string> paths;
  std::map<unsigned long, pid_t> spared;
};
Kept& kept() {
  static Kept* const k = new Kept;
  return *k;
}

// The write end the signal handler wakes the backstop through; -1 without one.
std::atomic<int> g_wake{-1};

// Fields 4 and 5 of /proc/<pid>/stat (parent, process group) and the state;
// false when it is gone.
bool readStat(pid_t pid, char* state, pid_t* parent, pid_t* group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command may hold anything, ")" too: the last one ends it.
  const char* close = nullptr;
  for (const char* p = buf; *p; ++p)
    if (*p == ')') close = p;
  int parentId = 0, groupId = 0;
  if (!close || std::sscanf(close + 1, " %c %d %d", state, &parentId, &groupId) != 3) return false;
  *parent = pid_t(parentId);
  *group = pid_t(groupId);
  return true;
}

// The processes in /proc, each with its state, parent and group.
struct Proc {
  pid_t pid;
  char state;
  pid_t parent;
  pid_t group;
};
std::vector<Proc> processes() {
  std::vector<Proc> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      Proc p = {pid_t(pid), 0, 0, 0};
      if (readStat(p.pid, &p.state, &p.parent, &p.group)) all.push_back(p);
    }
    ::closedir(proc);
  }
  return all;
}

// Kills every child but the spared, with the group of each that leads one
// (a suite's worker is its grandchild), and waits (briefly) until all of
// them are gone: none writes a file after its removal.
void killChildren(const std::set<pid_t>& spared) {
  const pid_t self = ::getpid();
  std::set<pid_t> killed, groups;
  for (const Proc& p : processes()) {
    if (p.parent != self || spared.count(p.pid)) continue;
    if (p.group == p.pid) {
      ::kill(-p.group, SIGKILL);
      groups.insert(p.group);
    }
    ::kill(p.pid, SIGKILL);
    killed.insert(p.pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  for (;;) {
    bool left = false;
    for (const Proc& p : processes())
      if ((killed.count(p.pid) || groups.count(p.group)) && p.state != 'Z' && p.state != 'X') left = true;
    if (!left || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

[[noreturn]] void endNow(int sig) {
  std::vector<std::string> paths;
  std::set<pid_t> spared;
  {
    std::lock_guard<std::mutex> lock(kept().mutex);
    for (const auto& p : kept().paths) paths.push_back(p.second);
    for (const auto& s : kept().spared) spared.insert(s.second);
  }
  killChildren(spared);
  for (const std::string& path : paths) {
    // Again when something still wrote into a folder while it went.
    std::error_code failed;
    for (int attempt = 0; attempt < 3; ++attempt) {
      failed.clear();
      std::filesystem::remove_all(path, failed);
      if (!failed) break;
    }
  }
  ::_exit(128 + sig);
}

}  // namespace

struct HardEndBackstop::Impl {
  int graceMs;
  int wake[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable changed;
  bool taken = false;
  bool stopping = false;
  std::thread thread;
  ExitStop exitStop;

  void run() {
    for (;;) {
      pollfd p = {wake[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      unsigned char sig = 0;
      if (::read(wake[0], &sig, 1) != 1) continue;
      std::unique_lock<std::mutex> lock(mutex);
      if (stopping) return;
      if (taken) continue;
      changed.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return taken || stopping; });
      if (stopping) return;
      if (taken) continue;
      lock.unlock();
      endNow(sig);
    }
  }
};

namespace {
HardEndBackstop::Impl* g_impl = nullptr;
}

HardEndBackstop::HardEndBackstop(int graceMs) : impl_(new Impl) {
  impl_->graceMs = graceMs;
  if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The thread blocks in poll: its end of the pipe may block.
  ::fcntl(impl_->wake[0], F_SETFL, 0);
  g_impl = impl_;
  impl_->thread = std::thread([this] { impl_->run(); });
  impl_->exitStop.Keep([this] { stop(); });
  g_wake.store(impl_->wake[1]);
}

HardEndBackstop::~HardEndBackstop() {
  stop();
  impl_->exitStop.Clear();
  delete impl_;
}

void HardEndBackstop::stop() {
  if (!impl_->thread.joinable()) return;
  g_wake.store(-1);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  const unsigned char wakeUp = 0;
  (void)!::write(impl_->wake[1], &wakeUp, 1);
  impl_->thread.join();
  g_impl = nullptr;
  // The pipe stays open: a handler that read its number just before may
  // still write to it, and must not reach a file opened since.
}

void HardEndBackstop::Signalled(int sig) {
  const int fd = g_wake.load();
  if (fd < 0) return;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!::write(fd, &byte, 1);
}

void HardEndBackstop::Taken() {
  Impl* impl = g_impl;
  if (!impl) return;
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->taken = true;
  }
  impl->changed.notify_all();
}

void LeftOnHardEnd::Keep(const std::string& path) {
  std::lock_guard<std::mutex> lock(kept().mutex);
  if (id_ == 0) id_ = ++kept().lastId;
  kept().paths[id_] = path;
}

void LeftOnHardEnd::Clear() {
  if (id_ == 0) return;
  std::lock_guard<std::mutex> lock(kept().mutex);
  kept().paths.erase(id_);
  id_ = 0;
}

void SparedOnHardEnd::Keep(pid_t child) {
  std::lock_guard<std::mutex> lock(kept().mutex);
  if (id_ == 0) id_ = ++kept().lastId;
  kept().spared[id_] = child;
}

void SparedOnHardEnd::Clear() {
  if (id_ == 0) return;
  std::lock_guard<std::mutex> lock(kept().mutex);
  kept().spared.erase(id_);
  id_ = 0;
}

}  // namespace platform
