#include "platform/sys/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

using Kind = LockProblem::Kind;

// Sets *problem; `err` defaults to errno.
void Fail(LockProblem* problem, Kind kind, const std::string& path, int err) {
  problem->kind = kind;
  problem->path = path;
  problem->err = err;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string SanitiseName(const std::string& name) {
  constexpr size_t kMaxKept = 64;
  std::string out;
  bool changed = name.empty() || name.size() > kMaxKept;
  for (size_t i = 0; i < name.size() && i < kMaxKept; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
    out += safe ? static_cast<char>(c) : '_';
    changed |= !safe;
  }
  if (changed) {
    // Keep distinct names distinct once characters were replaced or cut.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char hex[20];
    std::snprintf(hex, sizeof hex, "-%016llx", static_cast<unsigned long long>(h));
    out += hex;
  }
  return out;
}

// Checks an opened folder: a directory owned by us that nobody else may write
// to (`privateOnly`: no access at all for group and others).
bool FolderIsOurs(int fd, const std::string& path, bool privateOnly, LockProblem* problem) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Fail(problem, Kind::FolderNotInspected, path, errno);
    return false;
  }
  mode_t forbidden = privateOnly ? 077 : 022;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & forbidden) != 0) {
    Fail(problem, Kind::FolderNotPrivate, path, 0);
    return false;
  }
  return true;
}

std::mutex g_baseMutex;
std::string& UserFolderBase() {
  static auto* base = new std::string("/tmp");
  return *base;
}

// Opens the folder that holds the lock files. Returns its descriptor, or -1
// with *problem set.
int OpenLockFolder(std::string* path, LockProblem* problem) {
  const char* override = std::getenv("NORVASH_LOCK_DIR");
  if (override && *override) {
    *path = override;
    int fd = ::open(override, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Fail(problem, Kind::FolderNotOpened, *path, errno);
      return -1;
    }
    if (!FolderIsOurs(fd, *path, false, problem)) CloseFd(fd);
    return fd;
  }

  // One folder per user whatever the environment says: a tool started
  // through sudo -u, from a service or from a shell without XDG_RUNTIME_DIR
  // must meet the same locks as every other process of that user.
  std::string base;
  {
    std::lock_guard<std::mutex> lock(g_baseMutex);
    base = UserFolderBase();
  }
  *path = base + "/norvash-" + std::to_string(::geteuid());
  if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(problem, Kind::FolderNotCreated, *path, errno);
    return -1;
  }
  // O_NOFOLLOW: someone else may have planted a link under that name first.
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) Fail(problem, Kind::FolderNotPrivate, *path, 0);
    else Fail(problem, Kind::FolderNotOpened, *path, errno);
    return -1;
  }
  if (!FolderIsOurs(fd, *path, true, problem)) CloseFd(fd);
  return fd;
}

int OpenLockFolder(std::string* path, std::string* error) {
  LockProblem problem;
  const int fd = OpenLockFolder(path, &problem);
  if (fd < 0) *error = DescribeLockProblem(problem);
  return fd;
}

int OpenLockFile(int dirFd, const std::string& file, const std::string& folder, LockProblem* problem) {
  int fd;
  do {
    fd = ::openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(problem, Kind::FileNotOpened, folder + "/" + file, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(problem, Kind::FileNotRegular, folder + "/" + file, 0);
    CloseFd(fd);
  }
  return fd;
}

// True while the locked descriptor is still the file the name leads to. A
// lock file that was removed or replaced (temp cleaners) would otherwise
// leave two processes holding locks on different files.
bool StillLinked(int dirFd, const std::string& file, int fd) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0) return false;
  if (::fstatat(dirFd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock itself: a robust, process-shared mutex in a small shared file
// mapping. Uncontended it costs no system call; a holder (thread or process)
// that ends while holding it leaves it to the next locker, which sees
// EOWNERDEAD and takes it as acquired.
struct SharedPage {
  std::atomic<uint32_t> magic;
  uint32_t reserved;
  pthread_mutex_t mutex;
};
constexpr uint32_t kPageMagic = 0x4e564d31;  // "NVM1"
constexpr size_t kPageSize = 4096;
static_assert(sizeof(SharedPage) <= kPageSize, "lock page");

// One mapping of a lock file, with the file's identity for the linkage check.
struct Mapping {
  SharedPage* page = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  // When the name was last seen leading to this file (steady clock, ns);
  // 0: never.
  std::atomic<int64_t> linkedAtNs{0};
  ~Mapping() {
    if (page) ::munmap(page, kPageSize);
  }
};

// Opens (creating when needed) and maps the lock file; the first opener
// sets the mutex up, under an flock so that two first openers cannot both.
std::unique_ptr<Mapping> MapLockFile(int dirFd, const std::string& file, const std::string& folder,
                                     std::string* error) {
  LockProblem problem;
  int fd = OpenLockFile(dirFd, file, folder, &problem);
  if (fd < 0) {
    *error = DescribeLockProblem(problem);
    return nullptr;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  auto fail = [&](const char* what) {
    *error = ErrnoText(what, folder + "/" + file, errno);
    CloseFd(fd);  // also drops the flock: nothing is mapped yet
    return nullptr;
  };
  if (r != 0) return fail("cannot lock");
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail("cannot inspect lock file");
  if (st.st_size < static_cast<off_t>(kPageSize) && ::ftruncate(fd, kPageSize) != 0) {
    return fail("cannot size lock file");
  }
  void* p = ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return fail("cannot map lock file");
  auto m = std::make_unique<Mapping>();
  m->page = static_cast<SharedPage*>(p);
  m->dev = st.st_dev;
  m->ino = st.st_ino;
  if (m->page->magic.load(std::memory_order_acquire) != kPageMagic) {
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    const int init = ::pthread_mutex_init(&m->page->mutex, &attr);
    ::pthread_mutexattr_destroy(&attr);
    if (init != 0) {
      errno = init;
      return fail("cannot set up lock file");
    }
    m->page->magic.store(kPageMagic, std::memory_order_release);
  }
  // Explicitly: the mapping keeps the open file, and with it the flock.
  ::flock(fd, LOCK_UN);
  CloseFd(fd);
  return m;
}

// The linkage check costs a system call, which would be most of an
// uncontended lock. A file seen linked less than this long ago counts as
// still linked, unless the lock was not free at once (another locker, or
// one that ended holding it: then the file may have been replaced meanwhile).
// What remains: a file removed and created afresh by another process within
// this interval after our last check goes unnoticed for this one lock; the
// next lock after the interval finds it. A cleaner's age limit for unused
// files is far longer than that.
constexpr int64_t kLinkageRecheckNs = 1000000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

// True when `m` was seen linked within the interval and the lock was free
// at once; otherwise the caller checks (and StillLinked records the time).
bool RecentlyLinked(const Mapping& m, bool waited) {
  if (waited) return false;
  const int64_t at = m.linkedAtNs.load(std::memory_order_relaxed);
  return at != 0 && SteadyNs() - at < kLinkageRecheckNs;
}

// True while `m` is still the file the name leads to. A lock file that was
// removed or replaced (temp cleaners) would otherwise leave two processes
// holding different locks.
bool StillLinked(int dirFd, const std::string& file, Mapping& m) {
  const int64_t at = SteadyNs();
  struct stat named;
  if (::fstatat(dirFd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != m.dev || named.st_ino != m.ino) {
    m.linkedAtNs.store(0, std::memory_order_relaxed);
    return false;
  }
  m.linkedAtNs.store(at, std::memory_order_relaxed);
  return true;
}

// The calling thread, for the ownership record. pthread ids are reused,
// so a record that names this thread is confirmed against the mutex itself
// (an error-checking mutex tells its owner so) before it counts. No
// thread_local: the code may live in a library that is loaded and unloaded.
uint64_t ThreadToken() { return static_cast<uint64_t>(::pthread_self()); }

// One named lock of this process, shared by all handles of the name.
// Ownership (owner, depth, held) is written only by the thread that holds
// the mutex of `held`.
struct SharedLock {
  std::string file;
  std::string folder;
  std::string folderError;  // set once when the folder was refused
  int dirFd = -1;

  std::mutex m;  // guards the fields below
  std::string error;  // last failure other than a time-out
  std::atomic<bool> errorSet{false};
  std::vector<std::unique_ptr<Mapping>> mappings;  // kept until the end: a waiter may still use one
  std::atomic<Mapping*> current{nullptr};

  std::atomic<uint64_t> owner{0};
  int depth = 0;
  std::atomic<Mapping*> held{nullptr};

  ~SharedLock() { CloseFd(dirFd); }

  // The mapping to lock; maps the file (again) when there is none or
  // `stale` is the current one.
  Mapping* Current(Mapping* stale, std::string* err) {
    Mapping* cur = current.load(std::memory_order_acquire);
    if (cur && cur != stale) return cur;
    std::lock_guard<std::mutex> l(m);
    cur = current.load();
    if (cur && cur != stale) return cur;
    auto fresh = MapLockFile(dirFd, file, folder, err);
    if (!fresh) return nullptr;
    mappings.push_back(std::move(fresh));
    current.store(mappings.back().get(), std::memory_order_release);
    return mappings.back().get();
  }
};

// The end of a Lock's wait, read from the clock only once it is needed:
// an uncontended lock reads no clock for it.
struct LockDeadline {
  int timeoutMs;  // negative: no limit
  bool set = false;
  SteadyClock::time_point at{};
  SteadyClock::time_point Get() {
    if (!set) at = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    set = true;
    return at;
  }
};

// 0: acquired; ETIMEDOUT; or another error. *waited: the mutex was not
// free at once (held, or left by a holder that ended).
int AcquirePage(pthread_mutex_t* mutex, LockDeadline& limit, bool* waited) {
  int r = ::pthread_mutex_trylock(mutex);
  *waited = r != 0;
  const bool unlimited = limit.timeoutMs < 0;
  // Slices of the wall clock, so that a clock step cannot stretch the wait.
  while (r == EBUSY) {
    const auto deadline = unlimited ? SteadyClock::time_point{} : limit.Get();
    const auto now = SteadyClock::now();
    if (!unlimited && now >= deadline) return ETIMEDOUT;
    auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(
        unlimited ? std::chrono::milliseconds(100)
                  : std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(100)));
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not follow a timed lock that returns an
    // abandoned mutex (it then reports our unlock); a try lock it follows.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(slice, std::chrono::milliseconds(1)));
    r = ::pthread_mutex_trylock(mutex);
#else
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ns = static_cast<int64_t>(ts.tv_nsec) + slice.count();
    ts.tv_sec += static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    r = ::pthread_mutex_timedlock(mutex, &ts);
    if (r == ETIMEDOUT) r = EBUSY;
#endif
  }
  // The previous holder ended while holding it: abandoned counts as acquired.
  if (r == EOWNERDEAD) r = ::pthread_mutex_consistent(mutex);
  return r;
}

class SharedNamedMutex : public NamedMutex {
 public:
  explicit SharedNamedMutex(std::shared_ptr<SharedLock> s) : s_(std::move(s)) {}

  bool Lock(int timeoutMs) override {
    SharedLock& s = *s_;
    if (!s.folderError.empty()) {
      SetError(s.folderError);
      return false;
    }
    const uint64_t me = ThreadToken();
    if (s.owner.load(std::memory_order_relaxed) == me) {
      Mapping* held = s.held.load(std::memory_order_relaxed);
      const int r = held ? ::pthread_mutex_trylock(&held->page->mutex) : EBUSY;
      if (r == EDEADLK) {
        ++s.depth;
        return true;
      }
      // A thread of the same id that ended holding it: the record is stale.
      // A trylock that took the mutex is undone; it is locked afresh below.
      if (r == EOWNERDEAD) ::pthread_mutex_consistent(&held->page->mutex);
      if (r == 0 || r == EOWNERDEAD) ::pthread_mutex_unlock(&held->page->mutex);
    }
    LockDeadline limit{timeoutMs};
    Mapping* stale = nullptr;
    for (;;) {
      std::string error;
      Mapping* map = s.Current(stale, &error);
      if (!map) {
        SetError(error);
        return false;
      }
      bool waited = false;
      const int r = AcquirePage(&map->page->mutex, limit, &waited);
      if (r == ETIMEDOUT) {
        SetError({});
        return false;
      }
      if (r != 0) {
        SetError(ErrnoText("cannot lock", s.folder + "/" + s.file, r));
        return false;
      }
      if (RecentlyLinked(*map, waited) || StillLinked(s.dirFd, s.file, *map)) {
        if (s.errorSet.load(std::memory_order_relaxed)) SetError({});
        s.held.store(map, std::memory_order_relaxed);
        s.depth = 1;
        s.owner.store(me, std::memory_order_relaxed);
        return true;
      }
      // The name now leads elsewhere: lock the file it leads to.
      ::pthread_mutex_unlock(&map->page->mutex);
      stale = map;
    }
  }

  void Unlock() override {
    SharedLock& s = *s_;
    if (s.owner.load(std::memory_order_relaxed) != ThreadToken()) return;
    if (--s.depth > 0) return;
    s.owner.store(0, std::memory_order_relaxed);
    Mapping* map = s.held.load(std::memory_order_relaxed);
    s.held.store(nullptr, std::memory_order_relaxed);
    ::pthread_mutex_unlock(&map->page->mutex);
  }

  std::string Error() const override {
    std::lock_guard<std::mutex> l(s_->m);
    return s_->error;
  }

 private:
  void SetError(std::string error) {
    std::lock_guard<std::mutex> l(s_->m);
    s_->errorSet.store(!error.empty(), std::memory_order_relaxed);
    s_->error = std::move(error);
  }

  std::shared_ptr<SharedLock> s_;
};

std::mutex gRegistryMutex;
std::map<std::string, std::weak_ptr<SharedLock>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<SharedLock>>();
  return *registry;
}

}  // namespace

std::string DescribeLockProblem(const LockProblem& p) {
  switch (p.kind) {
    case Kind::None: return {};
    case Kind::FolderNotPrivate: return "lock folder " + p.path + " is not a private folder of this user; refused";
    case Kind::FolderNotInspected: return ErrnoText("cannot inspect lock folder", p.path, p.err);
    case Kind::FolderNotCreated: return ErrnoText("cannot create lock folder", p.path, p.err);
    case Kind::FolderNotOpened: return ErrnoText("cannot open lock folder", p.path, p.err);
    case Kind::FileNotOpened: return ErrnoText("cannot open lock file", p.path, p.err);
    case Kind::FileNotRegular: return "lock file " + p.path + " is not a regular file";
    case Kind::FileNotLocked: return ErrnoText("cannot lock", p.path, p.err);
  }
  return {};
}

namespace {

// The reason of a system call's failure as the Chinese builds say it.
std::string ChineseReason(int err) {
  switch (err) {
    case EACCES: return "权限不足";
    case EPERM: return "不允许的操作";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EEXIST: return "已存在同名的项";
    case ELOOP: return "符号链接层数过多";
    case ENAMETOOLONG: return "路径过长";
    case EROFS: return "文件系统只读";
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出磁盘配额";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENOMEM: return "内存不足";
    case EIO: return "输入输出错误";
    default: return "错误 " + std::to_string(err);
  }
}

}  // namespace

std::string DescribeLockProblemInChinese(const LockProblem& p) {
  const std::string reason = "：" + ChineseReason(p.err);
  switch (p.kind) {
    case Kind::None: return {};
    case Kind::FolderNotPrivate: return "锁文件夹 " + p.path + " 不是本用户的私有文件夹，拒绝使用";
    case Kind::FolderNotInspected: return "无法检查锁文件夹 " + p.path + reason;
    case Kind::FolderNotCreated: return "无法创建锁文件夹 " + p.path + reason;
    case Kind::FolderNotOpened: return "无法打开锁文件夹 " + p.path + reason;
    case Kind::FileNotOpened: return "无法打开锁文件 " + p.path + reason;
    case Kind::FileNotRegular: return "锁文件 " + p.path + " 不是普通文件";
    case Kind::FileNotLocked: return "无法锁定 " + p.path + reason;
  }
  return {};
}

int OpenRuntimeFolder(std::string* path, std::string* error) {
  return OpenLockFolder(path, error);
}

int OpenRuntimeFolder(std::string* path, LockProblem* problem) {
  return OpenLockFolder(path, problem);
}

void SetUserFolderBaseForTesting(const std::string& base) {
  std::lock_guard<std::mutex> lock(g_baseMutex);
  UserFolderBase() = base.empty() ? "/tmp" : base;
}

std::string LockFileNameForTesting(const std::string& name, const char* suffix) {
  return "norvash-" + SanitiseName(name) + suffix;
}

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) {
  auto s = std::make_shared<SharedLock>();
  s->file = LockFileNameForTesting(name, ".lock");
  s->dirFd = OpenLockFolder(&s->folder, &s->folderError);
  const std::string key = s->folder + "/" + s->file;

  std::lock_guard<std::mutex> l(gRegistryMutex);
  auto& reg = Registry();
  for (auto it = reg.begin(); it != reg.end();) {
    it = it->second.expired() ? reg.erase(it) : std::next(it);
  }
  if (s->folderError.empty()) {
    auto it = reg.find(key);
    if (it != reg.end()) {
      if (auto existing = it->second.lock()) return std::make_unique<SharedNamedMutex>(existing);
    }
    reg[key] = s;
  }
  return std::make_unique<SharedNamedMutex>(s);
}

SingleInstance::SingleInstance(const std::string& name) {
  std::string folder;
  int dirFd = OpenLockFolder(&folder, &problem_);
  if (dirFd < 0) {
    error_ = DescribeLockProblem(problem_);
    return;
  }
  const std::string file = LockFileNameForTesting(name, ".instance");
  // A replaced file is retried a few times; beyond that something keeps
  // replacing it and we refuse.
  for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
    int fd = OpenLockFile(dirFd, file, folder, &problem_);
    if (fd < 0) break;
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno != EWOULDBLOCK) Fail(&problem_, Kind::FileNotLocked, folder + "/" + file, errno);
      CloseFd(fd);
      break;
    }
    if (StillLinked(dirFd, file, fd)) {
      fd_ = fd;
    } else {
      CloseFd(fd);
    }
  }
  CloseFd(dirFd);
  error_ = DescribeLockProblem(problem_);
}

SingleInstance::~SingleInstance() { CloseFd(fd_); }

}  // namespace platform
