// Small POSIX helpers shared by the HID bus backends (not part of the API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/hid_bus.h"

namespace platform {
namespace hid_internal {

// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Wall-independent milliseconds for I/O time-outs (never the test clock:
// a frozen clock must not turn a bounded wait into an endless one).
int64_t MonotonicMs();
// Milliseconds left until deadline, at least 0.
int RemainingMs(int64_t deadline);

// A wake handle for poll(): Signal makes the fd readable until Drain.
class WakeFd {
 public:
  WakeFd();
  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  void Signal();
  void Drain();

 private:
  UniqueFd fd_;
};

// Reads at most maxBytes of a small file. False when it cannot be opened or
// read, or holds more than maxBytes.
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out);
// Writes a file atomically (temporary file in the same folder, then rename).
bool WriteFileAtomic(const std::string& path, const std::string& data);

// Names of a folder's entries (without "." and ".."), sorted; empty when unreadable.
std::vector<std::string> ListDir(const std::string& dir);

// FNV-1a, to fold listings into a presence stamp.
void HashMix(uint64_t* h, const void* data, size_t n);
inline void HashMixU64(uint64_t* h, uint64_t v) { HashMix(h, &v, sizeof v); }
constexpr uint64_t kHashSeed = 1469598103934665603ull;

// Interface paths of the Windows shape:
//   \\?\hid#vid_1101&pid_0001&col03#<instance>
// The "&colNN" fragment is present only when the node has several top-level
// collections; `instance` names the node within its backend.
struct HidPathParts {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int collection = 0;  // 1-based; 0 when the path carries no fragment
  std::string instance;
};
std::string FormatHidPath(uint16_t vid, uint16_t pid, int collection, int collections,
                          const std::string& instance);
bool ParseHidPath(const std::string& path, HidPathParts* out);

// An enumeration entry with a token that changes when the node behind the
// path is replaced (the watcher reports such a replacement as removal and
// arrival even when the path is the same).
struct HidEntry {
  HidInterfaceInfo info;
  uint64_t token = 0;
};

// Runs a watcher thread: waits on an inotify watch of `dir` (entries whose
// name passes `relevant`), re-enumerates on change and reports the
// difference. A slow periodic stamp check covers file systems without
// inotify events.
std::unique_ptr<HidWatch> StartDiffWatch(const std::string& dir,
                                         std::function<bool(const char* name)> relevant,
                                         std::function<std::vector<HidEntry>()> enumerate,
                                         std::function<uint64_t()> stamp, HidChangeCallback cb);

}  // namespace hid_internal
}  // namespace platform
