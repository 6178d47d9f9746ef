#include "platform/hard_end.h"

#include <sys/syscall.h>
#include <time.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <mutex>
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

// From here on nothing allocates or takes a lock: the other threads are
// held wherever they were, a lock of the allocator's perhaps among what
// they hold. Only system calls, on buffers of the stack.

struct Dirent64 {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// The decimal number `text` names, or -1.
long numberOf(const char* text) {
  if (!*text) return -1;
  long n = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9' || n > 100000000) return -1;
    n = n * 10 + (*text - '0');
  }
  return n;
}

// "/proc/<pid>/<leaf>" into `out`.
void procPath(char* out, size_t size, long pid, const char* leaf) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 20);
  size_t at = 0;
  for (const char* p = "/proc/"; *p && at + 1 < size; ++p) out[at++] = *p;
  while (n > 0 && at + 1 < size) out[at++] = digits[--n];
  if (at + 1 < size) out[at++] = '/';
  for (const char* p = leaf; *p && at + 1 < size; ++p) out[at++] = *p;
  out[at] = '\0';
}

// The state, parent and group of `pid` from /proc/<pid>/stat; false when it
// is gone.
bool readStat(long pid, char* state, long* parent, long* group) {
  char path[64];
  procPath(path, sizeof path, pid, "stat");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command may hold anything, ")" too: the last one ends it.
  const char* p = nullptr;
  for (const char* c = buf; *c; ++c)
    if (*c == ')') p = c;
  if (!p || !p[1] || !p[2]) return false;
  *state = p[2];
  long fields[2] = {0, 0};
  p += 3;
  for (long& f : fields) {
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) f = f * 10 + (*p - '0');
    if (negative) f = -f;
  }
  *parent = fields[0];
  *group = fields[1];
  return true;
}

// Calls `each` with every number named in the folder `path` (processes,
// threads).
template <class F>
void forEachNumber(const char* path, F each) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buf + at);
      at += d->reclen;
      const long number = numberOf(d->name);
      if (number > 0) each(number);
    }
  }
  ::close(fd);
}

// Kills every child but the spared, with the group of each that leads one
// (a suite's worker is its grandchild), and waits (briefly) until all of
// them are gone: none writes a file after its removal.
void killChildren(const pid_t* spared, int sparedCount) {
  const long self = ::getpid();
  constexpr int kMost = 512;
  long killed[kMost];
  long groups[kMost];
  int killedCount = 0, groupCount = 0;
  const auto isSpared = [&](long pid) {
    for (int i = 0; i < sparedCount; ++i)
      if (spared[i] == pid) return true;
    return false;
  };
  forEachNumber("/proc", [&](long pid) {
    char state = 0;
    long parent = 0, group = 0;
    if (!readStat(pid, &state, &parent, &group) || parent != self || isSpared(pid)) return;
    if (group == pid) {
      ::kill(-pid_t(group), SIGKILL);
      if (groupCount < kMost) groups[groupCount++] = group;
    }
    ::kill(pid_t(pid), SIGKILL);
    if (killedCount < kMost) killed[killedCount++] = pid;
  });
  timespec start = {}, now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool left = false;
    forEachNumber("/proc", [&](long pid) {
      char state = 0;
      long parent = 0, group = 0;
      if (left || !readStat(pid, &state, &parent, &group) || state == 'Z' || state == 'X') return;
      for (int i = 0; i < killedCount && !left; ++i) left = killed[i] == pid;
      for (int i = 0; i < groupCount && !left; ++i) left = groups[i] == group;
    });
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (!left || now.tv_sec - start.tv_sec >= 2) return;
    const timespec pause = {0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Removes `name` in the folder `parent`, a folder with all it holds; links
// are removed, never followed.
void removeTree(int parent, const char* name, int depth) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT || depth > 64) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Again from the start while something is left: entries removed under a
  // reading may hide others from it.
  for (int pass = 0; pass < 3; ++pass) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* d = reinterpret_cast<const Dirent64*>(buf + at);
        at += d->reclen;
        if (d->name[0] == '.' && (!d->name[1] || (d->name[1] == '.' && !d->name[2]))) continue;
        removeTree(fd, d->name, depth + 1);
      }
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) break;
    ::lseek(fd, 0, SEEK_SET);
  }
  ::close(fd);
}

// The other threads, each held in this handler for good.
std::atomic<int> g_held{0};
void holdHere(int) {
  g_held.fetch_add(1);
  for (;;) ::pause();
}

// Holds every thread of the process but this one, waiting (briefly) for
// each to stop.
void holdOtherThreads() {
  const int sig = SIGRTMIN + 4;
  struct sigaction hold = {};
  hold.sa_handler = holdHere;
  sigfillset(&hold.sa_mask);
  ::sigaction(sig, &hold, nullptr);
  const long self = ::syscall(SYS_gettid);
  const long process = ::getpid();
  int sent = 0;
  forEachNumber("/proc/self/task", [&](long tid) {
    if (tid != self && ::syscall(SYS_tgkill, process, tid, sig) == 0) ++sent;
  });
  for (int i = 0; i < 200 && g_held.load() < sent; ++i) {
    const timespec pause = {0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// The processor time the UI thread (the process's first) has used, in ms,
// and its state; -1 when it cannot be read.
long uiThreadCpuMs(char* state) {
  char path[64];
  procPath(path, sizeof path, ::getpid(), "task/");
  size_t at = 0;
  while (path[at]) ++at;
  char tail[64];
  procPath(tail, sizeof tail, ::getpid(), "stat");
  // "/proc/<pid>/task/<pid>/stat".
  const char* own = tail + 6;  // "<pid>/stat"
  for (const char* c = own; *c && at + 1 < sizeof path; ++c) path[at++] = *c;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* p = nullptr;
  for (const char* c = buf; *c; ++c)
    if (*c == ')') p = c;
  if (!p || !p[1] || !p[2]) return -1;
  if (state) *state = p[2];
  // After the state: fields 4 to 13, then utime and stime.
  p += 3;
  long values[12] = {};
  for (long& v : values) {
    while (*p == ' ') ++p;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') return -1;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  }
  const long ticks = values[10] + values[11];
  return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

[[noreturn]] void endNow(int sig) {
  // Copied while every thread still runs.
  std::vector<std::string> paths;
  pid_t spared[64];
  int sparedCount = 0;
  {
    std::lock_guard<std::mutex> lock(kept().mutex);
    for (const auto& p : kept().paths) paths.push_back(p.second);
    for (const auto& s : kept().spared)
      if (sparedCount < 64) spared[sparedCount++] = s.second;
  }
  // Should any step below hang after all, the alarm's default action ends
  // the program.
  ::alarm(5);
  // The UI thread must not start a child or write a file under the removal.
  holdOtherThreads();
  killChildren(spared, sparedCount);
  for (const std::string& path : paths) removeTree(AT_FDCWD, path.c_str(), 0);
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
      // Held up: the UI thread has worked half the grace on something else,
      // or waited the grace through. One the machine merely starves (it
      // runs when it can, and takes the signal then) is given more time, up
      // to five graces.
      const auto start = std::chrono::steady_clock::now();
      const long cpuAtSignal = uiThreadCpuMs(nullptr);
      for (;;) {
        changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return taken || stopping; });
        if (stopping || taken) break;
        const long waited = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
        char state = 0;
        const long worked = uiThreadCpuMs(&state) - cpuAtSignal;
        if (2 * worked >= graceMs || (waited >= graceMs && state != 'R') || waited >= 5 * graceMs) break;
      }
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
