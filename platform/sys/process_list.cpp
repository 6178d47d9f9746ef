#include "platform/sys/process_list.h"

#include "platform/sys/proc_process_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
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

// Costs on a virtual machine, after the 5 ms sleep that precedes every pass:
// the first system call of a pass costs several microseconds however little
// it does, and a look-up of another process's "exe" costs ~30 us on its own
// but ~6 us when it follows others. So a quiet pass makes one small read, and
// what must be looked at periodically is done together once a second.
//
// A process keeps its id across exec, and a fork that has not exec'd yet
// carries its parent's name, so known processes are looked at again:
//  - young ones (first seen less than kYoungMs ago) each on their own
//    back-off, starting at kMinRecheckMs (the next pass) and growing with
//    their age (kRecheckGrowth times it): a launcher's child that execs is
//    seen within a pass or two, one that execs later within ~4x its age;
//  - older ones in the once-a-second batch, every other batch (by id), so
//    one that execs is seen within about two seconds.
constexpr int64_t kMinRecheckMs = 2;
constexpr int64_t kRecheckGrowth = 4;
constexpr int64_t kYoungMs = 1000;
// The batch re-checks the older processes. The folder is listed with every
// few batches: the listing (~0.4 ms here, it makes the kernel build an entry
// for every process) drops kernel threads and zombies that are gone and
// bounds what any miss of the shortcuts below can cost; ended programs
// drop out at their re-check.
constexpr int64_t kBatchMs = 1000;
constexpr int64_t kListMs = 4000;
constexpr uint32_t kOldRecheckEvery = 2;
// Entries without a program (kernel threads, zombies) are looked at this
// many times less often.
constexpr uint32_t kNoProgramRecheckEvery = 20;
// New ids up to this many since the last pass are looked up one by one
// instead of listing the folder (a listing costs as much as ~15 look-ups).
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

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string BaseName(std::string path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<pid><suffix>" into `out` (at least 32 bytes): printf's machinery costs
// more than the rest of a quiet pass.
const char* PidPath(char* out, int pid, const char* suffix) {
  char digits[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(pid);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 11);
  char* p = out;
  while (n > 0) *p++ = digits[--n];
  while (*suffix && p < out + 31) *p++ = *suffix++;
  *p = '\0';
  return out;
}

// Drops the mark the kernel adds to the link of a removed file.
void StripDeleted(std::string& path) {
  constexpr size_t kDeletedLen = sizeof kDeleted - 1;
  if (path.size() > kDeletedLen && path.compare(path.size() - kDeletedLen, kDeletedLen, kDeleted) == 0) {
    path.resize(path.size() - kDeletedLen);
  }
}

// Executable path of a process from its "exe" link (relative to `dirFd`);
// empty when unreadable, with *gone set when the process has no program
// (kernel thread, zombie) or no longer exists.
std::string ExePath(int dirFd, const char* linkPath, bool* gone = nullptr) {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlinkat(dirFd, linkPath, buf, sizeof buf);
  if (gone) *gone = n < 0 && errno == ENOENT;
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
  std::string path(buf, static_cast<size_t>(n));
  StripDeleted(path);
  return path;
}

// argv[0] from a "cmdline" file (bounded read); empty when there is none.
std::string Argv0(int dirFd, const char* cmdlinePath) {
  int fd = ::openat(dirFd, cmdlinePath, O_RDONLY | O_CLOEXEC);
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
// watcher asks every 5 ms. A quiet pass is one read of the kernel's last
// handed-out id and one look-up of the name in the index; a pass after new
// ids looks those up; young processes come due on their back-off; once a
// second a batch re-checks the older processes, and every few seconds the
// folder is listed.
class ProcProcessList : public ProcessList {
 public:
  ProcProcessList(std::string root, ProcListOptions options)
      : root_(std::move(root)), options_(std::move(options)) {}

  ~ProcProcessList() override {
    if (dir_) ::closedir(dir_);
    if (counterFd_ >= 0) ::close(counterFd_);
  }

  bool Snapshot(std::vector<std::string>& names) override {
    std::lock_guard<std::mutex> l(m_);
    if (!Refresh(Now(), true)) return false;
    names.clear();
    names.reserve(entries_.size());
    for (const auto& kv : entries_) {
      if (!kv.second.name.empty()) names.push_back(kv.second.name);
    }
    return true;
  }

  ProcListStats Stats() {
    std::lock_guard<std::mutex> l(m_);
    return stats_;
  }

  bool IsRunning(const std::string& name, bool* ok) override {
    std::lock_guard<std::mutex> l(m_);
    const int64_t now = Now();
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
      Count(&ProcListStats::confirmations);
      if (Recheck(pid, it->second, now) && it->second.name == name) return true;
    }
    return false;
  }

 private:
  struct Entry {
    std::string name;
    int64_t firstSeen = 0;
    // Due time of a young entry's next re-check; 0 once it is old.
    int64_t nextCheck = 0;
    uint32_t generation = 0;
    // No program at the last look: a kernel thread or a zombie.
    bool noProgram = false;
  };
  using Due = std::pair<int64_t, int>;  // (nextCheck, pid)
  struct Pending {
    int pid;
    int triesLeft;
  };

  int64_t Now() const { return options_.clockMs ? options_.clockMs() : SteadyMs(); }

  void Count(uint64_t ProcListStats::*field) { ++(stats_.*field); }

  // `exact`: list now whatever the counter says.
  bool Refresh(int64_t now, bool exact) {
    Count(&ProcListStats::passes);
    if (!OpenRoot()) return false;
    long last = -1;
    const bool haveCounter = options_.skipUnchangedListing && ReadCounter(&last);
    const bool batchDue = listed_ && now >= nextBatch_;
    bool list = !haveCounter || exact || !listed_ || now >= nextListing_;
    // Ids of earlier passes first: those probed below wait for the next.
    RetryPending(now);
    if (!list && last != lastPid_) {
      const long created = last - lastPid_;  // negative when ids wrapped
      if (created > 0 && created <= kMaxProbedIds) {
        for (long pid = lastPid_ + 1; pid <= last; ++pid) Probe(static_cast<int>(pid), now);
        lastPid_ = last;
      } else if (now - lastListing_ >= kMinListGapMs) {
        list = true;
      }
      // else: too soon to list again; lastPid_ stays, so the change stays seen.
    }
    if (list) {
      // The counter was read before the listing: a task that comes during
      // the listing changes it, and the next pass looks again.
      const bool first = !listed_;
      if (!List(now)) return false;
      if (haveCounter) {
        // Ids handed out but not yet in the folder are tried again later.
        const long created = last - lastPid_;
        if (!first && created > 0 && created <= kMaxProbedIds) {
          for (long pid = lastPid_ + 1; pid <= last; ++pid) {
            if (!entries_.count(static_cast<int>(pid))) pending_.push_back({static_cast<int>(pid), kProbeRetries});
          }
        }
        lastPid_ = last;
      }
      lastListing_ = now;
      nextListing_ = now + kListMs;
      listed_ = true;
      if (first) nextBatch_ = now + kBatchMs;
    }
    if (batchDue) {
      RecheckOld(now);
      nextBatch_ = now + kBatchMs;
    }
    while (!due_.empty() && due_.top().first <= now) {
      const Due d = due_.top();
      due_.pop();
      auto it = entries_.find(d.second);
      // Stale heap items (re-checked earlier, grown old, or gone) are skipped.
      if (it == entries_.end() || it->second.nextCheck != d.first) continue;
      // Most young processes that are not seen again have ended (a build's
      // compilers, a shell's commands): the cheap test settles those.
      if (!IsProcess(d.second)) {
        Unindex(d.second, it->second.name);
        entries_.erase(it);
        continue;
      }
      Count(&ProcListStats::youngChecks);
      Recheck(d.second, it->second, now);
    }
    return true;
  }

  // Looks at one new id. A thread's id leads to its process's program as
  // well; such entries are dropped by the next listing, which shows
  // processes only.
  void Probe(int pid, int64_t now) {
    if (entries_.count(pid)) return;
    bool gone = !IsProcess(pid);
    std::string name;
    if (!gone) {
      Count(&ProcListStats::probes);
      name = Resolve(pid, &gone);
    } else if (IsThread(pid)) {
      return;  // never a program of its own
    }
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
      bool gone = !IsProcess(p.pid);
      std::string name;
      if (!gone) {
        Count(&ProcListStats::probes);
        name = Resolve(p.pid, &gone);
      }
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
    Schedule(pid, e, now);
  }

  bool OpenRoot() {
    if (dir_) return true;
    dir_ = ::opendir(root_.c_str());
    if (!dir_) return false;
    rootFd_ = ::dirfd(dir_);
    return true;
  }

  bool List(int64_t now) {
    Count(&ProcListStats::listings);
    ::rewinddir(dir_);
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
    return true;
  }

  // The batch's share of the older processes: every kOldRecheckEvery-th
  // batch for each (chosen by id, so each batch takes an even share), fewer
  // for those without a program.
  void RecheckOld(int64_t now) {
    ++batch_;
    batchPids_.clear();
    for (const auto& kv : entries_) {
      const Entry& e = kv.second;
      if (e.nextCheck != 0) continue;  // young: on its own back-off
      const uint32_t every = e.noProgram ? kNoProgramRecheckEvery : kOldRecheckEvery;
      if ((static_cast<uint32_t>(kv.first) + batch_) % every == 0) batchPids_.push_back(kv.first);
    }
    for (int pid : batchPids_) {
      auto it = entries_.find(pid);
      if (it == entries_.end()) continue;
      Count(&ProcListStats::oldChecks);
      Recheck(pid, it->second, now);
    }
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
    // Kernel threads show an unreadable link and an empty command line to
    // other users: no program either.
    e.noProgram = gone || name.empty();
    SetName(pid, e, std::move(name));
    Schedule(pid, e, now);
    return true;
  }

  // Young entries get their next re-check on the heap; an entry whose next
  // re-check would fall past its youth is left to the batches.
  void Schedule(int pid, Entry& e, int64_t now) {
    const int64_t age = now - e.firstSeen;
    const int64_t delay = std::max(age * kRecheckGrowth, kMinRecheckMs);
    if (age + delay > kYoungMs) {
      e.nextCheck = 0;
      return;
    }
    e.nextCheck = now + delay;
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

  // Whether `pid` is a process (not a thread of one) that exists: a test
  // much cheaper than any look-up in the folder, for the ids that are gone
  // or are threads (a thread that execs takes its process's id, so thread ids
  // never matter). A tgkill of signal 0 to the id as its own group: ESRCH
  // means no such group leader; any other answer (EPERM for other users'
  // processes) means there is one. Only for our own procfs: a fake tree's
  // ids are not this machine's, so there the folder decides.
  bool IsProcess(int pid) {
    Count(&ProcListStats::leaderChecks);
    if (!ownIds_) {
      char path[32];
      struct stat st;
      return ::fstatat(rootFd_, PidPath(path, pid, ""), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return ::syscall(SYS_tgkill, pid, pid, 0) == 0 || errno != ESRCH;
  }

  // For an id that is not a process: whether it is a thread of one (so it
  // needs no second look on the next pass). Signal 0 to a thread id reaches
  // its process; ESRCH means the id is free, or not yet in use.
  bool IsThread(int pid) {
    if (!ownIds_) return false;
    Count(&ProcListStats::leaderChecks);
    return ::kill(pid, 0) == 0 || errno != ESRCH;
  }

  // Executable base name; argv[0]'s base name when the link may not be read
  // (other users' processes); empty for kernel threads and zombies.
  std::string Resolve(int pid, bool* gone) {
    char path[32];
    std::string exe = ExePath(rootFd_, PidPath(path, pid, "/exe"), gone);
    if (*gone) return {};
    if (!exe.empty()) {
      std::string base = BaseName(std::move(exe));
      if (!base.empty()) return base;
    }
    Count(&ProcListStats::cmdlineReads);
    return BaseName(Argv0(rootFd_, PidPath(path, pid, "/cmdline")));
  }

  // Opens the counter, kept open and read again in place: the pid
  // namespace's last handed-out id ("sys/kernel/ns_last_pid", the cheaper
  // read; else the last field of "loadavg"). Used only from a real procfs (a
  // virtualised file may not follow task creation) that belongs to our own
  // pid namespace (its ids are counted in ours), unless a test says so.
  bool OpenCounter() {
    counterFd_ = -2;  // unless all is well below: do not try again
    if (!options_.counterInAnyTree) {
      char self[32];
      ssize_t n = ::readlinkat(rootFd_, "self", self, sizeof self - 1);
      if (n <= 0) return false;
      self[n] = '\0';
      if (std::atol(self) != static_cast<long>(::getpid())) return false;
    }
    ownIds_ = !options_.counterInAnyTree;
    for (const char* file : {"sys/kernel/ns_last_pid", "loadavg"}) {
      int fd = ::openat(rootFd_, file, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct statfs fs;
      if (options_.counterInAnyTree ||
          (::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kProcSuperMagic)) {
        counterFd_ = fd;
        counterIsLoadavg_ = file[0] == 'l';
        long last;
        if (ReadCounter(&last)) return true;
      }
      ::close(fd);
      counterFd_ = -2;
    }
    return false;
  }

  bool ReadCounter(long* out) {
    if (counterFd_ == -1 && !OpenCounter()) return false;
    if (counterFd_ < 0) return false;
    Count(&ProcListStats::counterReads);
    char buf[128];
    ssize_t n = ::pread(counterFd_, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* last = buf;
    if (counterIsLoadavg_) {
      // "0.00 0.01 0.05 1/130 12345": running/tasks and the last id.
      const char* slash = std::strchr(buf, '/');
      if (!slash) return false;
      last = std::strchr(slash, ' ');
      if (!last) return false;
      ++last;
    }
    if (*last < '0' || *last > '9') return false;
    char* end = nullptr;
    const long value = std::strtol(last, &end, 10);
    if (*end != '\n' && *end != '\0') return false;
    *out = value;
    return true;
  }

  const std::string root_;
  const ProcListOptions options_;
  std::mutex m_;
  DIR* dir_ = nullptr;
  int rootFd_ = -1;  // dir_'s descriptor
  int counterFd_ = -1;
  bool counterIsLoadavg_ = false;
  bool ownIds_ = false;  // the tree's ids are this machine's (our procfs)
  bool listed_ = false;
  long lastPid_ = -1;
  int64_t lastListing_ = 0;
  int64_t nextBatch_ = 0;
  int64_t nextListing_ = 0;
  uint32_t batch_ = 0;
  uint32_t generation_ = 0;
  std::unordered_map<int, Entry> entries_;
  std::unordered_map<std::string, std::vector<int>> byName_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  std::vector<Pending> pending_;
  std::vector<int> batchPids_;
  ProcListStats stats_;
};

std::atomic<ProcessList*> gOverride{nullptr};

std::string SelfExePath() {
  static const std::string path = ExePath(AT_FDCWD, "/proc/self/exe");
  return path;
}

}  // namespace

std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot,
                                                const ProcListOptions& options) {
  return std::make_unique<ProcProcessList>(procRoot, options);
}

bool ReadProcListStats(ProcessList& list, ProcListStats* out) {
  auto* proc = dynamic_cast<ProcProcessList*>(&list);
  if (!proc) return false;
  *out = proc->Stats();
  return true;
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
  if (path.empty()) return BaseName(Argv0(AT_FDCWD, "/proc/self/cmdline"));
  return BaseName(path);
}

std::string SelfExecutableDir() {
  std::string path = SelfExePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
