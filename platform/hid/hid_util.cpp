/*
 * Gives the HID backends descriptor ownership, steady-clock time-outs and an eventfd wake handle,
 * which their blocking reads combine in one poll() call. Interface paths are built and taken apart
 * here, so the formatter and the parser agree on the same fixed layout. The change watcher ties
 * the rest together: its thread waits on inotify, its WakeFd and a one-second time-out, and it
 * compares the backend's presence stamp. On a change it re-enumerates and diffs two maps keyed by
 * path, each holding a node token, and calls back removals before arrivals.
 */
#include "platform/hid/hid_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace platform {
namespace hid_internal {

// Closes any held descriptor before taking the new one, so Reset() with no argument simply closes.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A passed deadline gives 0, so poll() returns at once instead of treating a negative value as no
// limit. More than INT_MAX milliseconds is clamped so the cast to int cannot wrap.
int RemainingMs(int64_t deadline) {
  int64_t left = deadline - MonotonicMs();
  if (left < 0) return 0;
  if (left > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(left);
}

// Non-blocking so that neither Signal nor Drain can ever block. If eventfd fails, fd_ stays -1 and
// Valid() is false.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeFd::Signal() {
  uint64_t one = 1;
  // EAGAIN only when the counter is saturated, which still leaves it readable.
  ssize_t r = ::write(fd_.Get(), &one, sizeof one);
  (void)r;
}

// One read returns the whole counter and resets it to zero, so any number of Signals is cleared at
// once. EAGAIN, when nothing is pending, is ignored.
void WakeFd::Drain() {
  uint64_t v;
  ssize_t r = ::read(fd_.Get(), &v, sizeof v);
  (void)r;
}

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) {
  // O_NONBLOCK keeps open() from hanging on a FIFO or a device; the fstat check then turns away
  // anything that is not a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return false;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out->clear();
  // sysfs reports a size of 4096 whatever the content, so read to the end.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // The check comes before the append, so a file of exactly maxBytes passes but one byte more
    // fails. With maxBytes 64, a 65-byte file returns false. On failure *out may hold a partial
    // read.
    if (out->size() + static_cast<size_t>(n) > maxBytes) return false;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  // O_NOFOLLOW refuses a symlink planted at the temporary name, and a newly created file gets mode
  // 0600.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The descriptor is closed before the rename, so the file appears under its final name only
  // after every byte is written.
  fd.Reset();
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir returns entries in file-system order. Sorting gives the stable order that enumeration
  // and the presence hash depend on.
  std::sort(names.begin(), names.end());
  return names;
}

void HashMix(uint64_t* h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Each byte is first XORed in and then multiplied by the 64-bit FNV prime, in the FNV-1a order.
  for (size_t i = 0; i < n; ++i) {
    *h ^= p[i];
    *h *= 1099511628211ull;
  }
}

namespace {

const char kPathPrefix[] = "\\\\?\\hid#";

// Exactly four hex digits in either case. Unlike strtoul, it accepts no sign, spaces or prefix.
bool ParseHex4(const std::string& s, size_t pos, uint16_t* v) {
  if (pos + 4 > s.size()) return false;
  unsigned r = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    r = r * 16 + d;
  }
  *v = static_cast<uint16_t>(r);
  return true;
}

}  // namespace

// The fragment appears only when collections > 1 and is zero-padded to two digits. For example,
// collection 3 of 4 gives "&col03", and a single-collection node gets no fragment.
std::string FormatHidPath(uint16_t vid, uint16_t pid, int collection, int collections,
                          const std::string& instance) {
  char ids[64];
  if (collections > 1) {
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x&col%02d", vid, pid, collection);
  } else {
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vid, pid);
  }
  return std::string(kPathPrefix) + ids + "#" + instance;
}

bool ParseHidPath(const std::string& path, HidPathParts* out) {
  // sizeof minus one leaves out the terminating NUL. The length check comes first, so overlong
  // input costs nothing more.
  const size_t prefixLen = sizeof kPathPrefix - 1;
  if (path.size() > 512 || path.compare(0, prefixLen, kPathPrefix) != 0) return false;
  size_t p = prefixLen;
  HidPathParts r;
  if (path.compare(p, 4, "vid_") != 0 || !ParseHex4(path, p + 4, &r.vendorId)) return false;
  // Each ParseHex4 bound check guarantees p + 8 (then p + 9) is within the string, so the
  // following compare() calls never start past the end and never throw.
  p += 8;
  if (path.compare(p, 5, "&pid_") != 0 || !ParseHex4(path, p + 5, &r.productId)) return false;
  p += 9;
  if (path.compare(p, 4, "&col") == 0) {
    if (p + 6 > path.size() || !isdigit(static_cast<unsigned char>(path[p + 4])) ||
        !isdigit(static_cast<unsigned char>(path[p + 5])))
      return false;
    r.collection = (path[p + 4] - '0') * 10 + (path[p + 5] - '0');
    // Collections are 1-based, so "col00" is rejected; two digits allow 1 to 99.
    if (r.collection == 0) return false;
    p += 6;
  }
  if (p >= path.size() || path[p] != '#') return false;
  r.instance = path.substr(p + 1);
  // The instance must be non-empty, hold no '#', '/' or '\\', and not start with '.'. It can then
  // be joined to a folder as a single name without leaving that folder ("." and ".." included).
  if (r.instance.empty() || r.instance.find_first_of("#/\\") != std::string::npos ||
      r.instance[0] == '.')
    return false;
  *out = std::move(r);
  return true;
}

namespace {

// Keeps the last enumeration as a map from path to token, owned by the watcher thread alone after
// construction.
class DiffWatch : public HidWatch {
 public:
  DiffWatch(const std::string& dir, std::function<bool(const char*)> relevant,
            std::function<std::vector<HidEntry>()> enumerate, std::function<uint64_t()> stamp,
            HidChangeCallback cb)
      : relevant_(std::move(relevant)),
        enumerate_(std::move(enumerate)),
        stamp_(std::move(stamp)),
        cb_(std::move(cb)),
        inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // If inotify cannot be created, or the watch cannot be added, only the periodic stamp
    // comparison in Run notices changes.
    if (inotify_.Valid()) {
      ::inotify_add_watch(inotify_.Get(), dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                              IN_CLOSE_WRITE);
    }
    // The first picture is taken here, so that every change after Watch()
    // returns is reported.
    lastStamp_ = stamp_();
    for (auto& e : enumerate_()) last_[e.info.path] = e.token;
    // Started last, so every member the thread touches, including the first picture, already
    // exists.
    thread_ = std::thread([this] { Run(); });
  }

  // stop_ is set before the signal, so the woken thread sees it at its check right after poll().
  // The join comes before any member is destroyed.
  ~DiffWatch() override {
    stop_.store(true);
    wake_.Signal();
    thread_.join();
  }

 private:
  void Run() {
    // Aligned so the casts to inotify_event below read correctly aligned records.
    char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    while (!stop_.load()) {
      struct pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {inotify_.Get(), POLLIN, 0}};
      int nfds = inotify_.Valid() ? 2 : 1;
      // The time-out makes the stamp comparison run at least once per kFallbackPeriodMs even when
      // no inotify event arrives.
      int r = ::poll(fds, nfds, kFallbackPeriodMs);
      if (stop_.load()) break;
      if (r < 0) {
        if (errno == EINTR) continue;
        // On any other poll error it sleeps, so a lasting failure cannot spin. It still falls
        // through to the stamp check.
        std::this_thread::sleep_for(std::chrono::milliseconds(kFallbackPeriodMs));
      }
      bool changed = false;
      if (nfds == 2 && (fds[1].revents & POLLIN)) {
        // Drains the non-blocking inotify descriptor until read() fails with EAGAIN, so one wake
        // handles a burst of events.
        for (;;) {
          ssize_t n = ::read(inotify_.Get(), buf, sizeof buf);
          if (n <= 0) break;
          for (ssize_t off = 0; off < n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(buf + off);
            // An overflow means events were lost, so it forces a rescan. Events without a name,
            // such as those on the folder itself, are ignored.
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && relevant_(ev->name))) changed = true;
            off += sizeof(struct inotify_event) + ev->len;
          }
        }
      }
      uint64_t s = stamp_();
      if (s != lastStamp_) changed = true;
      lastStamp_ = s;
      if (changed) Rescan();
    }
  }

  // A path whose token changed is reported twice, removal first. For example, a path mapped to
  // token 5 and now to token 9 gives Removal, then Arrival.
  void Rescan() {
    std::map<std::string, uint64_t> now;
    for (auto& e : enumerate_()) now[e.info.path] = e.token;
    for (auto& [path, token] : last_) {
      auto it = now.find(path);
      if (it == now.end() || it->second != token) cb_(HidChange::Removal, path);
    }
    for (auto& [path, token] : now) {
      auto it = last_.find(path);
      if (it == last_.end() || it->second != token) cb_(HidChange::Arrival, path);
    }
    // last_ is replaced only after every callback has run on this thread.
    last_ = std::move(now);
  }

  static constexpr int kFallbackPeriodMs = 1000;
  std::function<bool(const char*)> relevant_;
  std::function<std::vector<HidEntry>()> enumerate_;
  std::function<uint64_t()> stamp_;
  HidChangeCallback cb_;
  UniqueFd inotify_;
  WakeFd wake_;
  std::atomic<bool> stop_{false};
  uint64_t lastStamp_ = 0;
  std::map<std::string, uint64_t> last_;
  std::thread thread_;
};

}  // namespace

// Returns only after the first enumeration, which runs on the caller's thread.
std::unique_ptr<HidWatch> StartDiffWatch(const std::string& dir,
                                         std::function<bool(const char* name)> relevant,
                                         std::function<std::vector<HidEntry>()> enumerate,
                                         std::function<uint64_t()> stamp, HidChangeCallback cb) {
  return std::make_unique<DiffWatch>(dir, std::move(relevant), std::move(enumerate),
                                     std::move(stamp), std::move(cb));
}

}  // namespace hid_internal
}  // namespace platform
