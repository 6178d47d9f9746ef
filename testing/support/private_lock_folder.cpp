// Linked into every test and benchmark program: the program's named locks
// and message-bus sockets go to a private folder of its own, made before
// main and removed at exit, instead of the user's /tmp/norvash-<uid>, where
// a run would meet the user's own programs and leave its lock files behind.
// A folder the environment already names (a wrapper script, a parent test)
// is kept as it is. Tests that change NORVASH_LOCK_DIR put it back after.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateLockFolder {
 public:
  PrivateLockFolder() {
    const char* set = ::getenv("NORVASH_LOCK_DIR");
    if (set && *set) return;
    // Under /tmp as the user's folder is: socket paths must stay short.
    char templ[] = "/tmp/norvash-test-locks.XXXXXX";
    if (!::mkdtemp(templ)) return;
    dir_ = templ;
    owner_ = ::getpid();
    ::setenv("NORVASH_LOCK_DIR", templ, 1);
  }
  ~PrivateLockFolder() {
    // A forked child that exits normally must not take the folder along.
    if (dir_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivateLockFolder(const PrivateLockFolder&) = delete;
  PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

 private:
  std::string dir_;
  pid_t owner_ = 0;
};

const PrivateLockFolder folder;

}  // namespace
