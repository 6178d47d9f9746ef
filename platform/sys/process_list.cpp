#include "platform/sys/process_list.h"

#include "platform/sys/proc_process_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

bool ProcessList::IsRunning(const std::string& name, bool* ok) {
  std::vector<std::string> names;
  bool read = Snapshot(names);
  if (ok) *ok = read;
  return read && !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

constexpr long kProcSuperMagic = 0x9fa0;
constexpr const char kDeleted[] = " (deleted)";

// A known process is re-resolved on a back-off that starts at kMinRecheckMs
// and grows with the time we have known it (kRecheckGrowth times that age),
// up to about two seconds: a process
// keeps its id and start time across exec, and a fork that has not exec'd yet
// still carries its parent's name. The cap is spread over the ids so the
// checks of long-lived processes do not all fall on one pass.
constexpr int64_t kMinRecheckMs = 2;
constexpr int64_t kRecheckGrowth = 4;
constexpr int64_t kMaxRecheckMs = 1500;
constexpr int64_t kRecheckSpreadMs = 1000;
// Entries without a program (kernel threads, zombies) are re-checked this
// many times less often.
constexpr int64_t kGoneRecheckFactor = 10;
// The folder is listed at least this often: it drops the ids that are gone
// and bounds what any miss of the shortcuts below can cost.
constexpr int64_t kMaxListGapMs = 1000;
// New ids up to this many since the last pass are looked up one by one
// instead of listing the folder (a listing costs as much as ~30 lookups).
constexpr long kMaxProbedIds = 24;
// A listing forced by many new ids follows the previous one at most this
// often, so that a machine starting processes all the time (builds) does not
// have the folder listed on every pass.
constexpr int64_t kMinListGapMs = 20;
// An id that the counter announced but that has no folder yet (the kernel
// counts it a moment before the process appears) is tried on this many
// further passes. Mostly such an id has already ended.
constexpr int kProbeRetries = 1;
// Processes found by the first listing are taken as long-lived.
constexpr int64_t kAssumedAgeMs = 60000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string BaseName(std::string path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Executable path of a process from its "exe" link; empty when unreadable,
// with *gone set when the process has no program (kernel thread, zombie) or
// no longer exists.
std::string ExePath(const char* linkPath, bool* gone = nullptr) {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink(linkPath, buf, sizeof buf);
  if (gone) *gone = n < 0 && errno == ENOENT;
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
  std::string path(buf, static_cast<size_t>(n));
  constexpr size_t kDeletedLen = sizeof kDeleted - 1;
  if (path.size() > kDeletedLen && path.compare(path.size() - kDeletedLen, kDeletedLen, kDeleted) == 0) {
    path.resize(path.size() - kDeletedLen);
  }
  return path;
}

// argv[0] from a "cmdline" file (bounded read); empty when there is none.
std::string Argv0(const char* cmdlinePath) {
  int fd = ::open(cmdlinePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[4096];
  size_t len = 0;
  while (len < sizeof buf) {
    ssize_t n = ::read(fd, buf + len, sizeof buf - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (std::memchr(buf + len, '\0', static_cast<size_t>(n))) {
      len += static_cast<size_t>(n);
      break;
    }
    len += static_cast<size_t>(n);
  }
  ::close(fd);
  const char* end = static_cast<const char*>(std::memchr(buf, '\0', len));
  return std::string(buf, end ? static_cast<size_t>(end - buf) : len);
}

// Keeps what it learnt between passes so that a pass touches little: the
// watcher asks every 5 ms, and after 5 ms of sleep every cache line it reads
// is a miss and every system call is dear. Per pass: one read of the
// kernel's task counter, a look-up of each id created since the last pass,
// the due re-checks from a heap and one look-up of the name. The folder is
// listed about once a second, or when too many tasks came at once.
class ProcProcessList : public ProcessList {
 public:
  ProcProcessList(std::string root, ProcListOptions options)
      : root_(std::move(root)), options_(options) {}

  ~ProcProcessList() override {
    if (dir_) ::closedir(dir_);
    if (counterFd_ >= 0) ::close(counterFd_);
  }

  bool Snapshot(std::vector<std::string>& names) override {
    std::lock_guard<std::mutex> l(m_);
    if (!Refresh(NowMs(), true)) return false;
    names.clear();
    names.reserve(entries_.size());
    for (const auto& kv : entries_) {
      if (!kv.second.name.empty()) names.push_back(kv.second.name);
    }
    return true;
  }

  bool IsRunning(const std::string& name, bool* ok) override {
    std::lock_guard<std::mutex> l(m_);
    const int64_t now = NowMs();
    const bool read = Refresh(now, false);
    if (ok) *ok = read;
    if (!read || name.empty()) return false;
    auto hits = byName_.find(name);
    if (hits == byName_.end()) return false;
    // Confirm a hit now: it may have exited (a zombie keeps its folder) or
    // exec'd. Copy: a re-check edits the index.
    const std::vector<int> pids = hits->second;
    for (int pid : pids) {
      auto it = entries_.find(pid);
      if (it == entries_.end()) continue;
      if (Recheck(pid, it->second, now) && it->second.name == name) return true;
    }
    return false;
  }

 private:
  struct Entry {
    std::string name;
    int64_t firstSeen = 0;
    int64_t nextCheck = 0;
    uint32_t generation = 0;
  };
  using Due = std::pair<int64_t, int>;  // (nextCheck, pid)
  // From "loadavg": the number of tasks and the last id handed out, both
  // counting threads too. Unchanged numbers mean no task came or went.
  struct Counter {
    long tasks = -1;
    long lastPid = -1;
    bool operator==(const Counter& o) const { return tasks == o.tasks && lastPid == o.lastPid; }
  };
  struct Pending {
    int pid;
    int triesLeft;
  };

  // `exact`: list now whatever the counter says.
  bool Refresh(int64_t now, bool exact) {
    Counter c;
    const bool haveCounter = options_.skipUnchangedListing && ReadCounter(&c);
    bool list = !haveCounter || !listed_ || exact || now - lastListing_ >= kMaxListGapMs;
    if (!list && !(c == last_)) {
      const long created = c.lastPid - last_.lastPid;  // negative when ids wrapped
      if (created >= 0 && created <= kMaxProbedIds) {
        for (long pid = last_.lastPid + 1; pid <= c.lastPid; ++pid) Probe(static_cast<int>(pid), now);
        last_ = c;
      } else if (now - lastListing_ >= kMinListGapMs) {
        list = true;
      }
      // else: too soon to list again; last_ stays, so the change stays seen.
    }
    RetryPending(now);
    if (list) {
      // The counter was read before the listing: a task that comes during
      // the listing changes it, and the next pass looks again.
      if (!List(now)) return false;
      if (haveCounter) {
        // Ids handed out but not yet in the folder are tried again later.
        if (listed_ && c.lastPid - last_.lastPid > 0 && c.lastPid - last_.lastPid <= kMaxProbedIds) {
          for (long pid = last_.lastPid + 1; pid <= c.lastPid; ++pid) {
            if (!entries_.count(static_cast<int>(pid))) pending_.push_back({static_cast<int>(pid), kProbeRetries});
          }
        }
        last_ = c;
      }
      lastListing_ = now;
      listed_ = true;
    }
    while (!due_.empty() && due_.top().first <= now) {
      const Due d = due_.top();
      due_.pop();
      auto it = entries_.find(d.second);
      // Stale heap items (re-checked earlier, or gone) are skipped.
      if (it != entries_.end() && it->second.nextCheck == d.first) Recheck(d.second, it->second, now);
    }
    return true;
  }

  // Looks at one new id. A thread's id leads to its process's program as
  // well; such entries are dropped by the next listing, which shows
  // processes only.
  void Probe(int pid, int64_t now) {
    if (entries_.count(pid)) return;
    bool gone = false;
    std::string name = Resolve(pid, &gone);
    if (gone) {
      // Ended already, a kernel thread, or not in the folder yet.
      pending_.push_back({pid, kProbeRetries});
      return;
    }
    Add(pid, std::move(name), now, now);
  }

  void RetryPending(int64_t now) {
    size_t keep = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
      Pending p = pending_[i];
      if (entries_.count(p.pid)) continue;
      bool gone = false;
      std::string name = Resolve(p.pid, &gone);
      if (!gone) {
        Add(p.pid, std::move(name), now, now);
      } else if (--p.triesLeft > 0) {
        pending_[keep++] = p;
      }
    }
    pending_.resize(keep);
  }

  void Add(int pid, std::string name, int64_t firstSeen, int64_t now) {
    Entry& e = entries_[pid];
    e.firstSeen = firstSeen;
    e.generation = generation_;
    SetName(pid, e, std::move(name));
    Schedule(pid, e, now, false);
  }

  bool List(int64_t now) {
    if (!dir_) {
      dir_ = ::opendir(root_.c_str());
      if (!dir_) return false;
    } else {
      ::rewinddir(dir_);
    }
    const int64_t firstSeen = listed_ ? now : now - kAssumedAgeMs;
    ++generation_;
    for (;;) {
      errno = 0;  // resolving below sets errno too
      dirent* d = ::readdir(dir_);
      if (!d) {
        if (errno != 0) return false;
        break;
      }
      int pid = 0;
      const char* p = d->d_name;
      if (*p < '1' || *p > '9') continue;
      for (; *p >= '0' && *p <= '9' && pid < INT_MAX / 10; ++p) pid = pid * 10 + (*p - '0');
      if (*p) continue;
      auto found = entries_.find(pid);
      if (found != entries_.end()) {
        found->second.generation = generation_;
      } else {
        Entry& e = entries_[pid];
        e.firstSeen = firstSeen;
        e.generation = generation_;
        Recheck(pid, e, now);
      }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.generation == generation_) {
        ++it;
        continue;
      }
      Unindex(it->first, it->second.name);
      it = entries_.erase(it);
    }
    // Drop heap items of vanished ids once they dominate.
    if (due_.size() > 4 * entries_.size() + 64) {
      std::vector<Due> live;
      live.reserve(entries_.size());
      for (const auto& kv : entries_) live.emplace_back(kv.second.nextCheck, kv.first);
      due_ = decltype(due_)(std::greater<Due>(), std::move(live));
    }
    return true;
  }

  // False when the entry was dropped: a process that had a program and has
  // none now has ended (or is a zombie). Its id comes back, if ever, as a
  // new id of the counter, so it is not looked at again.
  bool Recheck(int pid, Entry& e, int64_t now) {
    bool gone = false;
    std::string name = Resolve(pid, &gone);
    if (gone && !e.name.empty()) {
      Unindex(pid, e.name);
      entries_.erase(pid);
      return false;
    }
    SetName(pid, e, std::move(name));
    Schedule(pid, e, now, gone);
    return true;
  }

  void Schedule(int pid, Entry& e, int64_t now, bool gone) {
    int64_t cap = kMaxRecheckMs + (static_cast<int64_t>(pid) * 37) % kRecheckSpreadMs;
    // Kernel threads and zombies have no program to exec; the listing drops
    // them once their id is gone.
    if (gone) cap *= kGoneRecheckFactor;
    e.nextCheck = now + std::clamp((now - e.firstSeen) * kRecheckGrowth, kMinRecheckMs, cap);
    due_.emplace(e.nextCheck, pid);
  }

  void SetName(int pid, Entry& e, std::string name) {
    if (name == e.name) return;
    Unindex(pid, e.name);
    e.name = std::move(name);
    if (!e.name.empty()) byName_[e.name].push_back(pid);
  }

  void Unindex(int pid, const std::string& name) {
    if (name.empty()) return;
    auto it = byName_.find(name);
    if (it == byName_.end()) return;
    auto& pids = it->second;
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    if (pids.empty()) byName_.erase(it);
  }

  // Executable base name; argv[0]'s base name when the link may not be read
  // (other users' processes); empty for kernel threads and zombies.
  std::string Resolve(int pid, bool* gone) {
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/%d/exe", root_.c_str(), pid);
    if (n <= 0 || n >= static_cast<int>(sizeof path)) return {};
    std::string exe = ExePath(path, gone);
    if (*gone) return {};
    if (!exe.empty()) {
      std::string base = BaseName(std::move(exe));
      if (!base.empty()) return base;
    }
    std::snprintf(path, sizeof path, "%s/%d/cmdline", root_.c_str(), pid);
    return BaseName(Argv0(path));
  }

  // Reads "loadavg", kept open and read again in place. Used only from a
  // real procfs (a virtualised file may not follow task creation) that
  // belongs to our own pid namespace (its last id is counted in ours).
  bool ReadCounter(Counter* out) {
    if (counterFd_ == -1) {
      counterFd_ = -2;  // unless all is well below: do not try again
      char self[32];
      ssize_t n = ::readlink((root_ + "/self").c_str(), self, sizeof self - 1);
      if (n > 0) self[n] = '\0';
      int fd = n > 0 && std::atol(self) == static_cast<long>(::getpid())
                   ? ::open((root_ + "/loadavg").c_str(), O_RDONLY | O_CLOEXEC)
                   : -1;
      struct statfs fs;
      if (fd >= 0 && ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic) {
        counterFd_ = fd;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    if (counterFd_ < 0) return false;
    char buf[128];
    ssize_t n = ::pread(counterFd_, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    buf[n] = '\0';
    // "0.00 0.01 0.05 1/130 12345": running/tasks and the last id.
    const char* slash = std::strchr(buf, '/');
    if (!slash) return false;
    char* end = nullptr;
    out->tasks = std::strtol(slash + 1, &end, 10);
    if (end == slash + 1 || *end != ' ') return false;
    const char* last = end + 1;
    out->lastPid = std::strtol(last, &end, 10);
    return end != last && out->tasks >= 0 && out->lastPid >= 0;
  }

  const std::string root_;
  const ProcListOptions options_;
  std::mutex m_;
  DIR* dir_ = nullptr;
  int counterFd_ = -1;
  bool listed_ = false;
  Counter last_;
  int64_t lastListing_ = 0;
  uint32_t generation_ = 0;
  std::unordered_map<int, Entry> entries_;
  std::unordered_map<std::string, std::vector<int>> byName_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  std::vector<Pending> pending_;
};

std::atomic<ProcessList*> gOverride{nullptr};

std::string SelfExePath() {
  static const std::string path = ExePath("/proc/self/exe");
  return path;
}

}  // namespace

std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot,
                                                const ProcListOptions& options) {
  return std::make_unique<ProcProcessList>(procRoot, options);
}

std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot) {
  return NewProcProcessList(procRoot, ProcListOptions());
}

namespace {
// Not destroyed at exit (watcher threads may still ask then); a library
// frees it at unload through ReleaseDefaultProcessList.
std::mutex gDefaultMutex;
std::atomic<ProcessList*> gDefault{nullptr};
}  // namespace

ProcessList& DefaultProcessList() {
  if (ProcessList* p = gOverride.load(std::memory_order_acquire)) return *p;
  if (ProcessList* p = gDefault.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> l(gDefaultMutex);
  if (ProcessList* p = gDefault.load()) return *p;
  // $NORVASH_PROC_ROOT (tests) names a /proc-like tree to read instead, for
  // code that a test loads or starts and cannot hand a fake list to.
  const char* root = std::getenv("NORVASH_PROC_ROOT");
  ProcessList* p = new ProcProcessList(root && *root ? root : "/proc", ProcListOptions());
  gDefault.store(p, std::memory_order_release);
  return *p;
}

void ReleaseDefaultProcessList() {
  std::lock_guard<std::mutex> l(gDefaultMutex);
  delete gDefault.exchange(nullptr);
}

void SetDefaultProcessListForTesting(ProcessList* list) {
  gOverride.store(list, std::memory_order_release);
}

std::string SelfExecutableName() {
  std::string path = SelfExePath();
  if (path.empty()) return BaseName(Argv0("/proc/self/cmdline"));
  return BaseName(path);
}

std::string SelfExecutableDir() {
  std::string path = SelfExePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
