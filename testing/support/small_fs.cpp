/*
 * Mounts a tmpfs of a given size on a fresh temporary folder, so a test can run a path against a
 * full or read-only file system. When making the folder or the mount fails, the constructor sets
 * error_ and leaves mounted_ false; fill, unfill and makeReadOnly then return false, and freeBytes
 * returns -1. fill() writes a named file until ENOSPC and confirms that no bytes are free, and
 * unfill() deletes that file. makeReadOnly() remounts read-only, and the destructor detaches the
 * mount and removes the folder.
 */
#include "testing/support/small_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testsupport {

namespace {

std::string reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

SmallFs::SmallFs(std::size_t bytes, unsigned mode) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvash-small-fs.XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    error_ = reason("no folder to mount on", errno);
    return;
  }
  path_ = name.data();
  char options[64];
  // e.g. 1048576 bytes and mode 0700 give "size=1048576,mode=700".
  std::snprintf(options, sizeof options, "size=%zu,mode=%o", bytes, mode);
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
    error_ = reason("mounting a small tmpfs was refused (the test needs root)", errno);
    ::rmdir(path_.c_str());
    path_.clear();
    return;
  }
  mounted_ = true;
}

SmallFs::~SmallFs() {
  if (path_.empty()) return;
  // Detached: a file still open in a program the test started does not keep
  // the mount, and the folder goes with it.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
}

bool SmallFs::fill(const std::string& name) {
  if (!mounted_) return false;
  const std::string file = path_ + "/" + name;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = reason("no filler file", errno);
    return false;
  }
  // Smaller and smaller writes: the last page is taken too.
  static const char zeros[65536] = {};
  // Chunks of 65536, 4096, 256, 16 and 1 bytes: each size is written until ENOSPC, then the next
  // smaller size fills what is left.
  for (std::size_t chunk = sizeof zeros; chunk > 0; chunk /= 16) {
    for (;;) {
      const ssize_t n = ::write(fd, zeros, chunk);
      // A short write still counts; the inner loop moves on only at ENOSPC or a zero-byte write.
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != ENOSPC) {
        error_ = reason("filling failed", errno);
        ::close(fd);
        return false;
      }
      break;
    }
  }
  ::close(fd);
  // Checked here, so a test that relies on a full disk fails at this point rather than later.
  if (freeBytes() != 0) {
    error_ = "the file system still has room after filling";
    return false;
  }
  return true;
}

bool SmallFs::unfill(const std::string& name) {
  if (!mounted_) return false;
  if (::unlink((path_ + "/" + name).c_str()) != 0) {
    error_ = reason("the filler stays", errno);
    return false;
  }
  return true;
}

long long SmallFs::freeBytes() const {
  struct statvfs st {};
  if (!mounted_ || ::statvfs(path_.c_str(), &st) != 0) return -1;
  // Blocks available to unprivileged writers times the fragment size.
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

bool SmallFs::makeReadOnly() {
  if (!mounted_) return false;
  // Existing files stay readable; only writes are refused after this remount.
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
    error_ = reason("mounting read-only was refused", errno);
    return false;
  }
  return true;
}

}  // namespace testsupport
