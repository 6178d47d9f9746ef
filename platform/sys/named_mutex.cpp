#include "platform/sys/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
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
bool FolderIsOurs(int fd, const std::string& path, bool privateOnly, std::string* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = ErrnoText("cannot inspect lock folder", path, errno);
    return false;
  }
  mode_t forbidden = privateOnly ? 077 : 022;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & forbidden) != 0) {
    *error = "lock folder " + path + " is not a private folder of this user; refused";
    return false;
  }
  return true;
}

// Opens the folder that holds the lock files. Returns its descriptor, or -1
// with *error set.
int OpenLockFolder(std::string* path, std::string* error) {
  const char* override = std::getenv("NORVASH_LOCK_DIR");
  if (override && *override) {
    *path = override;
    int fd = ::open(override, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *error = ErrnoText("cannot open lock folder", *path, errno);
      return -1;
    }
    if (!FolderIsOurs(fd, *path, false, error)) CloseFd(fd);
    return fd;
  }

  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    int fd = ::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string ignored;
    if (fd >= 0 && FolderIsOurs(fd, runtime, false, &ignored)) {
      *path = runtime;
      return fd;
    }
    CloseFd(fd);  // an unusable runtime folder falls back to the temp folder
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  *path = base + "/norvash-" + std::to_string(::geteuid());
  if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = ErrnoText("cannot create lock folder", *path, errno);
    return -1;
  }
  // O_NOFOLLOW: someone else may have planted a link under that name first.
  int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ELOOP || errno == ENOTDIR
                 ? "lock folder " + *path + " is not a private folder of this user; refused"
                 : ErrnoText("cannot open lock folder", *path, errno);
    return -1;
  }
  if (!FolderIsOurs(fd, *path, true, error)) CloseFd(fd);
  return fd;
}

int OpenLockFile(int dirFd, const std::string& file, const std::string& folder, std::string* error) {
  int fd;
  do {
    fd = ::openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = ErrnoText("cannot open lock file", folder + "/" + file, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "lock file " + folder + "/" + file + " is not a regular file";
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

// One named lock of this process, shared by all handles of the name. `m`
// guards the thread part; the file part (fd, dirFd) is only touched by the
// thread that holds the thread part, or under `m` when nobody does.
struct SharedLock {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  int depth = 0;
  std::string folder;
  std::string file;
  std::string folderError;  // set once when the folder was refused
  std::string error;        // last failure other than a time-out
  int dirFd = -1;
  int fd = -1;

  ~SharedLock() {
    CloseFd(fd);  // also drops the flock
    CloseFd(dirFd);
  }
};

void ReleaseFully(SharedLock& s) {
  // Caller holds s.m and is the owner.
  if (s.fd >= 0) ::flock(s.fd, LOCK_UN);
  s.depth = 0;
  s.owner = std::thread::id();
  s.cv.notify_all();
}

// Locks held by the current thread; released when the thread ends, as an
// abandoned mutex is given to the next waiter. Kept under a pthread key, not
// in a thread_local object: a thread_local destructor pins a shared library
// that carries this code for as long as the thread lives, so the library
// could never be unloaded. A thread has a list only while it holds a lock,
// and the key is deleted when this code goes away, so no destructor runs
// into unloaded code.
struct HeldByThread {
  std::vector<std::weak_ptr<SharedLock>> locks;
};

void ReleaseHeldAtThreadEnd(void* value) {
  auto* held = static_cast<HeldByThread*>(value);
  for (auto& weak : held->locks) {
    if (auto s = weak.lock()) {
      std::lock_guard<std::mutex> l(s->m);
      if (s->owner == std::this_thread::get_id() && s->depth > 0) ReleaseFully(*s);
    }
  }
  delete held;
}

struct HeldKey {
  pthread_key_t key{};
  bool ok = false;
  HeldKey() { ok = ::pthread_key_create(&key, ReleaseHeldAtThreadEnd) == 0; }
  ~HeldKey() {
    if (ok) ::pthread_key_delete(key);
  }
};

HeldKey& Held() {
  static HeldKey k;
  return k;
}

void Remember(const std::shared_ptr<SharedLock>& s) {
  HeldKey& k = Held();
  if (!k.ok) return;
  auto* held = static_cast<HeldByThread*>(::pthread_getspecific(k.key));
  if (!held) {
    held = new HeldByThread;
    if (::pthread_setspecific(k.key, held) != 0) {
      delete held;
      return;
    }
  }
  held->locks.push_back(s);
}

void Forget(const std::shared_ptr<SharedLock>& s) {
  HeldKey& k = Held();
  if (!k.ok) return;
  auto* held = static_cast<HeldByThread*>(::pthread_getspecific(k.key));
  if (!held) return;
  auto& v = held->locks;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [&](const std::weak_ptr<SharedLock>& w) {
                           auto p = w.lock();
                           return !p || p == s;
                         }),
          v.end());
  if (v.empty()) {
    ::pthread_setspecific(k.key, nullptr);
    delete held;
  }
}

// Takes the file lock; the caller owns the thread part. False on time-out
// (error left empty) or failure (error set).
bool LockFile(SharedLock& s, bool unlimited, SteadyClock::time_point deadline, std::string* error) {
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (s.fd < 0) {
      if (s.dirFd < 0) {
        std::string folder;
        s.dirFd = OpenLockFolder(&folder, error);
        if (s.dirFd < 0) return false;
      }
      s.fd = OpenLockFile(s.dirFd, s.file, s.folder, error);
      if (s.fd < 0) return false;
    }
    if (::flock(s.fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillLinked(s.dirFd, s.file, s.fd)) return true;
      // The name now leads elsewhere: start over with a fresh folder and file.
      ::flock(s.fd, LOCK_UN);
      CloseFd(s.fd);
      CloseFd(s.dirFd);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = ErrnoText("cannot lock", s.folder + "/" + s.file, errno);
      return false;
    }
    // Another process holds it. flock has no timed form, so poll briefly.
    auto now = SteadyClock::now();
    if (!unlimited && now >= deadline) return false;
    auto step = unlimited ? pause : std::min<SteadyClock::duration>(pause, deadline - now);
    std::this_thread::sleep_for(step);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

class FlockNamedMutex : public NamedMutex {
 public:
  explicit FlockNamedMutex(std::shared_ptr<SharedLock> s) : s_(std::move(s)) {}

  bool Lock(int timeoutMs) override {
    const bool unlimited = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    const auto me = std::this_thread::get_id();
    SharedLock& s = *s_;
    {
      std::unique_lock<std::mutex> l(s.m);
      if (!s.folderError.empty()) {
        s.error = s.folderError;
        return false;
      }
      if (s.owner == me && s.depth > 0) {
        ++s.depth;
        return true;
      }
      while (s.depth > 0) {
        if (unlimited) {
          s.cv.wait(l);
        } else if (s.cv.wait_until(l, deadline) == std::cv_status::timeout && s.depth > 0) {
          return false;
        }
      }
      s.owner = me;
      s.depth = 1;
    }
    // The thread part is ours; wait for the file part without holding `m`
    // so that other threads can still time out on their own.
    std::string error;
    bool ok = LockFile(s, unlimited, deadline, &error);
    std::lock_guard<std::mutex> l(s.m);
    s.error = error;
    if (!ok) {
      s.depth = 0;
      s.owner = std::thread::id();
      s.cv.notify_all();
      return false;
    }
    Remember(s_);
    return true;
  }

  void Unlock() override {
    SharedLock& s = *s_;
    std::unique_lock<std::mutex> l(s.m);
    if (s.owner != std::this_thread::get_id() || s.depth == 0) return;
    if (--s.depth > 0) return;
    ReleaseFully(s);
    l.unlock();
    Forget(s_);
  }

  std::string Error() const override {
    std::lock_guard<std::mutex> l(s_->m);
    return s_->error;
  }

 private:
  std::shared_ptr<SharedLock> s_;
};

std::mutex gRegistryMutex;
std::map<std::string, std::weak_ptr<SharedLock>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<SharedLock>>();
  return *registry;
}

}  // namespace

std::string LockFileNameForTesting(const std::string& name, const char* suffix) {
  return "norvash-" + SanitiseName(name) + suffix;
}

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) {
  // The key of the per-thread lists is made before any owner of a mutex, so
  // at exit or unload it goes after them, when no thread holds a lock.
  Held();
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
      if (auto existing = it->second.lock()) return std::make_unique<FlockNamedMutex>(existing);
    }
    reg[key] = s;
  }
  return std::make_unique<FlockNamedMutex>(s);
}

SingleInstance::SingleInstance(const std::string& name) {
  std::string folder;
  int dirFd = OpenLockFolder(&folder, &error_);
  if (dirFd < 0) return;
  const std::string file = LockFileNameForTesting(name, ".instance");
  // A replaced file is retried a few times; beyond that something keeps
  // replacing it and we refuse.
  for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
    int fd = OpenLockFile(dirFd, file, folder, &error_);
    if (fd < 0) break;
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      if (errno != EWOULDBLOCK) error_ = ErrnoText("cannot lock", folder + "/" + file, errno);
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
}

SingleInstance::~SingleInstance() { CloseFd(fd_); }

}  // namespace platform
