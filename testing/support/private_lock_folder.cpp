// Linked into every test and benchmark program: the program's named locks
// and message-bus sockets go to a private folder of its own, made before
// main and removed at exit, instead of the user's /tmp/norvash-<uid>, where
// a run would meet the user's own programs and leave its lock files behind.
// A folder the environment already names (a wrapper script, a parent test)
// is used as it is. Tests that change NORVASH_LOCK_DIR put it back after.
//
// The folder also goes when the program is ended by TERM or INT (a time
// limit, Ctrl+C). KILL leaves it, so the owner holds an flock on the folder
// for its life, and each program, as it makes its own, removes the folders
// nobody holds: their owners are gone.
//
// The machine's processes stay out the same way: the folder holds an empty
// process tree that NORVASH_PROC_ROOT names (unless the environment names
// one; a named lock folder alone still gets a folder of the program's own
// for it), so that a calibration program another run starts does not make
// this run's device link busy. Tests of the watcher against the machine's own
// processes take the variable out before their first look.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Under /tmp as the user's folder is: socket paths must stay short. A test
// of the sweep names a base of its own, so that the other test programs
// starting meanwhile cannot sweep its folders first.
constexpr char kBase[] = "/tmp";
constexpr char kBaseVariable[] = "NORVASH_TEST_LOCK_BASE";
constexpr char kPrefix[] = "norvash-test-locks-";

// Read by the signal handler, so plain storage set once before main.
char g_dir[64] = {};
pid_t g_owner = 0;

// Removes what `dirFd` holds, then closes it, with only calls a signal
// handler may make. Our folders hold lock files and sockets, at most a
// level or two of folders (a test's own), so the depth is bounded.
void EmptyFolderAt(int dirFd, int depth) {
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(buf + at);
      at += e->reclen;
      const char* name = e->name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      if (::unlinkat(dirFd, name, 0) == 0 || errno != EISDIR) continue;
      if (depth < 8) {
        const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) EmptyFolderAt(sub, depth + 1);
      }
      ::unlinkat(dirFd, name, AT_REMOVEDIR);
    }
  }
  ::close(dirFd);
}

void RemoveFolderNow(const char* dir) {
  // A thread may still be making a lock file: a few passes.
  for (int pass = 0; pass < 4; ++pass) {
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyFolderAt(fd, 0);
    if (::rmdir(dir) == 0 || errno != ENOTEMPTY) return;
  }
}

void OnEndSignal(int sig) {
  const int saved = errno;
  // A forked child ending so must not take its parent's folder along.
  if (::getpid() == g_owner) RemoveFolderNow(g_dir);
  // Then end as the signal ends a program: the parent sees who ended it.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved;
}

void HandleEndSignal(int sig) {
  struct sigaction old = {};
  // One the program set up itself, or one ignored (a run in the background), stays.
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
  struct sigaction act = {};
  act.sa_handler = OnEndSignal;
  sigemptyset(&act.sa_mask);
  ::sigaction(sig, &act, nullptr);
}

// Removes our folders that no live process holds.
void RemoveOrphans(const std::string& baseDir) {
  DIR* base = ::opendir(baseDir.c_str());
  if (!base) return;
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(base)) {
    if (strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    const std::string path = baseDir + "/" + e->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held, named;
    // Only our own; a folder its owner holds stays. Taking the lock keeps a
    // new owner from claiming it meanwhile: it then makes another.
    if (::fstat(fd, &held) == 0 && held.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    ::close(fd);
  }
  ::closedir(base);
}

class PrivateLockFolder {
 public:
  PrivateLockFolder() {
    const char* locks = ::getenv("NORVASH_LOCK_DIR");
    const char* procs = ::getenv("NORVASH_PROC_ROOT");
    const bool locksNamed = locks && *locks, procsNamed = procs && *procs;
    // A run that names only the lock folder still gets a folder of its own
    // for the empty process tree.
    if (locksNamed && procsNamed) return;
    const char* named = ::getenv(kBaseVariable);
    base_ = named && named[0] == '/' ? named : kBase;
    // The folder's name, kept for the signal handler, must fit.
    if (base_.size() + sizeof kPrefix + 7 > sizeof g_dir) return;
    RemoveOrphans(base_);
    for (int attempt = 0; attempt < 16 && dir_.empty(); ++attempt) Make();
    if (dir_.empty()) return;
    memcpy(g_dir, dir_.c_str(), dir_.size() + 1);
    g_owner = ::getpid();
    if (!locksNamed) ::setenv("NORVASH_LOCK_DIR", g_dir, 1);
    if (!procsNamed) {
      const std::string tree = dir_ + "/processes";
      if (::mkdir(tree.c_str(), 0700) == 0) ::setenv("NORVASH_PROC_ROOT", tree.c_str(), 1);
    }
    HandleEndSignal(SIGTERM);
    HandleEndSignal(SIGINT);
  }
  ~PrivateLockFolder() {
    // A forked child that exits normally must not take the folder along.
    if (dir_.empty() || ::getpid() != g_owner) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ::close(lock_);
  }
  PrivateLockFolder(const PrivateLockFolder&) = delete;
  PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

 private:
  // Makes a folder and takes its lock; leaves dir_ empty when another
  // program's sweep took it first.
  void Make() {
    std::string templ = base_ + "/" + kPrefix + "XXXXXX";
    if (!::mkdtemp(templ.data())) return;
    const int fd = ::open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(templ.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      dir_ = templ;
      lock_ = fd;
      return;
    }
    ::close(fd);
  }

  std::string base_;
  std::string dir_;
  int lock_ = -1;
};

const PrivateLockFolder folder;

}  // namespace
