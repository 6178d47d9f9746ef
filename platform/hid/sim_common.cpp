/*
 * Holds the rules, names, description text and socket helpers that the device and host sides of
 * the simulated bus share. CreateSimulatedHidDevice checks the folder, name and identity here; the
 * device then listens on one socket per collection at SocketFile paths and publishes
 * FormatDescription's text at DescriptionFile. ParseDescription reverses that text and requires
 * every field FormatDescription writes. ListenAt and ConnectTo build their addresses through
 * MakeAddress, so a path longer than sun_path still works on both sides.
 */
#include "platform/hid/sim_common.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace sim_internal {

using hid_internal::UniqueFd;

bool IsSafeDir(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // stat follows symbolic links, so the owner and mode checked are those of the folder a link
  // points to.
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsValidDeviceName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsValidIdentity(const SimDeviceIdentity& id) {
  // The vendor collection must be one of the existing ones: collections=3 with vendor=4 fails, as
  // does collections=0.
  return id.collections >= 1 && id.collections <= kMaxSimCollections &&
         id.vendorCollection >= 1 && id.vendorCollection <= id.collections;
}

std::string FormatDescription(const SimDeviceIdentity& id) {
  // Unique per plug, so that a host tells a re-plugged device from the old one.
  static std::atomic<uint64_t> counter{0};
  // Two plugs by one process on the same clock tick still differ, because each takes a new counter
  // value shifted into bits 20 and up.
  uint64_t plug = (static_cast<uint64_t>(::getpid()) << 40) ^
                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (++counter << 20);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "norvash-sim-hid 1\nvid=%04x\npid=%04x\nversion=%04x\ncollections=%d\nvendor=%d\n"
                "plug=%016llx\n%s",
                id.vendorId, id.productId, id.versionNumber, id.collections, id.vendorCollection,
                static_cast<unsigned long long>(plug), id.sharedNode ? "shared=1\n" : "");
  std::string text = buf;
  // Usages past kMaxSimCollections are skipped, and the loop stops before the text would exceed
  // kMaxDescriptionSize, so ParseDescription's size check accepts whatever this writes.
  for (size_t i = 0; i < id.usages.size() && i < size_t(kMaxSimCollections); ++i) {
    std::snprintf(buf, sizeof buf, "usage%zu=%04x:%04x\n", i + 1, id.usages[i].first,
                  id.usages[i].second);
    if (text.size() + std::strlen(buf) > kMaxDescriptionSize) break;
    text += buf;
  }
  return text;
}

namespace {

bool ParseNumber(const std::string& s, int base, long max, long* v) {
  // Empty input is refused here because strtol would return 0 with end on the terminator. At most
  // 8 characters keeps every value far inside long's range.
  if (s.empty() || s.size() > 8) return false;
  char* end = nullptr;
  errno = 0;
  long r = std::strtol(s.c_str(), &end, base);
  if (errno != 0 || !end || *end != '\0' || r < 0 || r > max) return false;
  *v = r;
  return true;
}

}  // namespace

bool ParseDescription(const std::string& text, SimDeviceIdentity* id) {
  // The first 18 characters must be the exact version line; shorter text fails the compare.
  if (text.size() > kMaxDescriptionSize || text.compare(0, 18, "norvash-sim-hid 1\n") != 0)
    return false;
  SimDeviceIdentity r;
  // Bits of seen: vid 1, pid 2, version 4, collections 8, vendor 16; all five give 31.
  int seen = 0;
  size_t pos = 18;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    size_t eq = line.find('=');
    // Lines without '=' and keys not matched below are ignored, and a repeated key keeps its last
    // value.
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), val = line.substr(eq + 1);
    long v;
    if (key == "vid" || key == "pid" || key == "version") {
      if (!ParseNumber(val, 16, 0xFFFF, &v)) return false;
      if (key == "vid") r.vendorId = static_cast<uint16_t>(v), seen |= 1;
      else if (key == "pid") r.productId = static_cast<uint16_t>(v), seen |= 2;
      else r.versionNumber = static_cast<uint16_t>(v), seen |= 4;
    } else if (key == "collections" || key == "vendor") {
      // A value of 0 passes here, but IsValidIdentity rejects it.
      if (!ParseNumber(val, 10, kMaxSimCollections, &v)) return false;
      if (key == "collections") r.collections = static_cast<int>(v), seen |= 8;
      else r.vendorCollection = static_cast<int>(v), seen |= 16;
    } else if (key.compare(0, 5, "usage") == 0) {
      // "usage<N>=pppp:uuuu"
      long n, page, usage;
      const size_t colon = val.find(':');
      // The index runs 1 to kMaxSimCollections; "usage3=000d:0004" alone gives three entries, with
      // the first two set to {0,0}, which SimCollectionUsage treats as having no entry.
      if (!ParseNumber(key.substr(5), 10, kMaxSimCollections, &n) || n < 1 ||
          colon == std::string::npos || !ParseNumber(val.substr(0, colon), 16, 0xFFFF, &page) ||
          !ParseNumber(val.substr(colon + 1), 16, 0xFFFF, &usage))
        return false;
      if (r.usages.size() < size_t(n)) r.usages.resize(size_t(n), {0, 0});
      r.usages[size_t(n - 1)] = {uint16_t(page), uint16_t(usage)};
    } else if (key == "shared") {
      if (!ParseNumber(val, 10, 1, &v)) return false;
      r.sharedNode = v == 1;
    }
  }
  if (seen != 31 || !IsValidIdentity(r)) return false;
  *id = r;
  return true;
}

std::string DescriptionFile(const std::string& dir, const std::string& name) {
  return dir + "/" + name + ".dev";
}

std::string SocketFile(const std::string& dir, const std::string& name, int collection) {
  char suffix[16];
  // Collection 3 gives ".col03", the NAME.colNN form from the header.
  std::snprintf(suffix, sizeof suffix, ".col%02d", collection);
  return dir + "/" + name + suffix;
}

std::string Instance(const std::string& name) { return "sim-" + name; }

bool NameFromInstance(const std::string& instance, std::string* name) {
  // The rest must pass the device-name rule, so "sim-" alone fails.
  if (instance.compare(0, 4, "sim-") != 0) return false;
  *name = instance.substr(4);
  return IsValidDeviceName(*name);
}

namespace {

// Fills addr for `path`; when it is too long, opens its folder and names the
// file through /proc/self/fd (dirFd keeps that folder open meanwhile).
bool MakeAddress(const std::string& path, struct sockaddr_un* addr, socklen_t* len,
                 UniqueFd* dirFd) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::string p = path;
  // sun_path must also hold the terminating NUL, hence >=.
  if (p.size() >= sizeof addr->sun_path) {
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return false;
    dirFd->Reset(::open(p.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd->Valid()) return false;
    // For example "/proc/self/fd/7/dev.col01". The alias works only while dirFd stays open, so
    // callers keep it until bind or connect has run.
    p = "/proc/self/fd/" + std::to_string(dirFd->Get()) + p.substr(slash);
    if (p.size() >= sizeof addr->sun_path) return false;
  }
  std::memcpy(addr->sun_path, p.data(), p.size());
  *len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + p.size() + 1);
  return true;
}

}  // namespace

UniqueFd ListenAt(const std::string& path) {
  struct sockaddr_un addr;
  socklen_t len;
  UniqueFd dirFd;
  if (!MakeAddress(path, &addr, &len, &dirFd)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return UniqueFd();
  ::unlink(path.c_str());  // a socket file left by a crashed device
  if (::bind(fd.Get(), reinterpret_cast<struct sockaddr*>(&addr), len) != 0) return UniqueFd();
  ::chmod(path.c_str(), 0600);
  // On failure the file just bound is removed, so no dead socket is left behind.
  if (::listen(fd.Get(), 16) != 0) {
    ::unlink(path.c_str());
    return UniqueFd();
  }
  return fd;
}

UniqueFd ConnectTo(const std::string& path) {
  struct sockaddr_un addr;
  socklen_t len;
  UniqueFd dirFd;
  if (!MakeAddress(path, &addr, &len, &dirFd)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return UniqueFd();
  int r;
  // Only EINTR is retried; any other error, EAGAIN included, returns an invalid descriptor.
  do {
    r = ::connect(fd.Get(), reinterpret_cast<struct sockaddr*>(&addr), len);
  } while (r != 0 && errno == EINTR);
  // A full backlog gives EAGAIN: the device is there but busy; treat as absent.
  if (r != 0) return UniqueFd();
  return fd;
}

bool PeerIsSameUser(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  // A short or failed read of the credentials counts as a different user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  return cred.uid == ::geteuid();
}

}  // namespace sim_internal
}  // namespace platform
