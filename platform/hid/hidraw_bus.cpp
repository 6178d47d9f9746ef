// hidraw backend: interfaces from /sys/class/hidraw, I/O on /dev/hidrawN.
// Each top-level collection of a node is listed as its own interface; all of
// them open the same node, and a connection only delivers the input reports
// its collection declares (as a collection handle does on the original
// platform).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/hid/hid_bus.h"
#include "platform/hid/hid_util.h"
#include "platform/hid/report_descriptor.h"

namespace platform {
namespace {

using hid_internal::HidEntry;
using hid_internal::UniqueFd;
using hid_internal::WakeFd;

// The cap on a uevent file; a longer file fails the read and the node is skipped.
constexpr size_t kMaxUeventSize = 16 * 1024;

// "hidraw" followed by 1 to 6 digits; its number through *n.
bool IsHidrawName(const std::string& name, int* n = nullptr) {
  // A length of 7 to 12 means 1 to 6 digits, so the number fits in an int. "hidraw" alone is
  // rejected.
  if (name.size() <= 6 || name.size() > 12 || name.compare(0, 6, "hidraw") != 0) return false;
  int v = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    v = v * 10 + (name[i] - '0');
  }
  if (n) *n = v;
  return true;
}

// At most 8 hex digits, which fits in 32 bits. end must reach the terminator, so trailing text
// fails.
bool ParseHexField(const std::string& s, unsigned long* v) {
  if (s.empty() || s.size() > 8) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtoul(s.c_str(), &end, 16);
  return errno == 0 && end && *end == '\0';
}

// HID_ID=0003:00001101:00000001 (bus:vendor:product).
bool ParseHidId(const std::string& uevent, unsigned* bus, uint16_t* vid, uint16_t* pid) {
  // Scans line by line, and the first HID_ID line decides. If that line is malformed, the result
  // is false without looking further.
  size_t pos = 0;
  while (pos < uevent.size()) {
    size_t eol = uevent.find('\n', pos);
    if (eol == std::string::npos) eol = uevent.size();
    std::string line = uevent.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.compare(0, 7, "HID_ID=") != 0) continue;
    std::string v = line.substr(7);
    // The second colon is searched after the first. Both are checked before any substring is
    // taken.
    size_t c1 = v.find(':'), c2 = v.find(':', c1 == std::string::npos ? 0 : c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) return false;
    unsigned long b, ve, pr;
    if (!ParseHexField(v.substr(0, c1), &b) || !ParseHexField(v.substr(c1 + 1, c2 - c1 - 1), &ve) ||
        !ParseHexField(v.substr(c2 + 1), &pr))
      return false;
    *bus = static_cast<unsigned>(b);
    *vid = static_cast<uint16_t>(ve);
    *pid = static_cast<uint16_t>(pr);
    return true;
  }
  return false;
}

// "/a/b" gives "/a", while "/a" or a string with no slash gives "/".
std::string Dirname(const std::string& p) {
  size_t s = p.find_last_of('/');
  if (s == std::string::npos || s == 0) return "/";
  return p.substr(0, s);
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::string();
  return buf;
}

// One hidraw node as read at one moment. token is its DevToken, 0 when the /dev node is missing.
struct HidrawNode {
  std::string name;
  uint16_t vid = 0, pid = 0, version = 0;
  HidDescriptorInfo desc;
  uint64_t token = 0;
};

// One collection's view of a node. With filter_ set, reports whose first byte is not one of ids_
// are read and discarded.
class HidrawConnection : public HidConnection {
 public:
  HidrawConnection(UniqueFd fd, std::string path, std::vector<uint8_t> inputIds, bool filter)
      : fd_(std::move(fd)), path_(std::move(path)), ids_(std::move(inputIds)), filter_(filter) {}

  // hidraw is always writable: poll says nothing, and write() itself waits
  // in the USB layer (up to about 5 s). The time-out is the caller's to
  // enforce (WriteMayOverrun).
  bool Write(const uint8_t* data, size_t len, int) override {
    // Only a full-length write counts as success; a short write returns false.
    if (!data || len == 0) return false;
    for (;;) {
      ssize_t n = ::write(fd_.Get(), data, len);
      if (n == static_cast<ssize_t>(len)) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  bool WriteMayOverrun() const override { return true; }

  HidReadResult ReadFor(uint8_t* buf, size_t cap, size_t* got, int timeoutMs) override {
    // -1 means no limit. The remaining time is recomputed on every pass, so discarded reports do
    // not stretch the wait.
    const int64_t deadline = timeoutMs < 0 ? -1 : hid_internal::MonotonicMs() + timeoutMs;
    for (;;) {
      struct pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
      int r = ::poll(fds, 2, deadline < 0 ? -1 : hid_internal::RemainingMs(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        return HidReadResult::Error;
      }
      if (r == 0) return HidReadResult::TimedOut;
      // The wake is checked before data, so Wake() wins even when a report is waiting.
      if (fds[0].revents & POLLIN) {
        wake_.Drain();
        return HidReadResult::Woken;
      }
      if (fds[1].revents & POLLNVAL) return HidReadResult::Error;
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(fd_.Get(), buf, cap);
        if (n < 0) {
          // EAGAIN can follow a readable poll on this non-blocking descriptor; it simply polls
          // again.
          if (errno == EINTR || errno == EAGAIN) continue;
          return IsGone(errno) ? HidReadResult::HungUp : HidReadResult::Error;
        }
        if (n == 0) return HidReadResult::HungUp;
        // A report for another collection is dropped, and the loop goes on toward the same
        // deadline.
        if (filter_ && std::find(ids_.begin(), ids_.end(), buf[0]) == ids_.end()) continue;
        if (got) *got = static_cast<size_t>(n);
        return HidReadResult::Report;
      }
      // Reached only without POLLIN, so reports already queued are read before a hang-up is
      // returned.
      if (fds[1].revents & (POLLERR | POLLHUP)) return HidReadResult::HungUp;
    }
  }

  void Wake() override { wake_.Signal(); }
  const std::string& Path() const override { return path_; }

 private:
  // errno values taken to mean the device is gone (HungUp); any other error gives Error.
  static bool IsGone(int e) {
    return e == ENODEV || e == EIO || e == ENXIO || e == ESHUTDOWN || e == EPIPE || e == ENOENT;
  }
  UniqueFd fd_;
  WakeFd wake_;
  std::string path_;
  std::vector<uint8_t> ids_;
  bool filter_;
};

class HidrawBus : public HidBus {
 public:
  HidrawBus(std::string sysfsRoot, std::string devRoot)
      : sys_(std::move(sysfsRoot)), dev_(std::move(devRoot)) {}

  std::vector<HidInterfaceInfo> Enumerate() override {
    std::vector<HidInterfaceInfo> out;
    for (auto& e : EnumerateEntries()) out.push_back(std::move(e.info));
    return out;
  }

  std::unique_ptr<HidConnection> Open(const std::string& path) override {
    return OpenExplained(path, nullptr);
  }

  // The checks run in order: path shape, same vendor and product at that node now, a collection
  // number that matches the node's count, open, then node type. The first failure sets *why.
  std::unique_ptr<HidConnection> OpenExplained(const std::string& path, std::string* why) override {
    auto fail = [why](std::string reason) -> std::unique_ptr<HidConnection> {
      if (why) *why = std::move(reason);
      return nullptr;
    };
    hid_internal::HidPathParts parts;
    if (!hid_internal::ParseHidPath(path, &parts) || !IsHidrawName(parts.instance)) {
      return fail("not a hidraw interface path");
    }
    HidrawNode node;
    // The path must still describe the node that is there now.
    if (!ReadNode(parts.instance, &node) || node.vid != parts.vendorId ||
        node.pid != parts.productId)
      return fail(parts.instance + " is gone or is another device now");
    size_t count = node.desc.collections.size();
    size_t index;
    // A single-collection node accepts only a path without the fragment, just as FormatHidPath
    // writes it.
    if (count == 1) {
      if (parts.collection != 0) return fail(parts.instance + " has one collection only");
      index = 0;
    } else {
      if (parts.collection < 1 || static_cast<size_t>(parts.collection) > count)
        return fail(parts.instance + " has no such collection");
      index = static_cast<size_t>(parts.collection - 1);
    }
    std::string devPath = dev_ + "/" + parts.instance;
    UniqueFd fd(::open(devPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) return fail(devPath + ": " + std::strerror(errno));
    struct stat st;
    // Rejects a directory or a regular file at the dev path; any other node type is accepted.
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
      return fail(devPath + ": not a device node");
    const auto& c = node.desc.collections[index];
    // Without report ids every report belongs to the node's only collection.
    bool filter = node.desc.usesReportIds && count > 1;
    return std::make_unique<HidrawConnection>(std::move(fd), path, c.inputReportIds, filter);
  }

  // Hashes each hidraw name with its node token, in ListDir's sorted order, so an unchanged set
  // gives the same value. No descriptor is read.
  uint64_t PresenceStamp() override {
    uint64_t h = hid_internal::kHashSeed;
    for (auto& name : hid_internal::ListDir(sys_ + "/class/hidraw")) {
      if (!IsHidrawName(name)) continue;
      hid_internal::HashMix(&h, name.data(), name.size());
      hid_internal::HashMixU64(&h, DevToken(name));
    }
    return h;
  }

  std::unique_ptr<HidWatch> Watch(HidChangeCallback cb) override {
    // Watches the dev folder, since ReadNode counts a node as present only while its /dev entry
    // exists.
    return hid_internal::StartDiffWatch(
        dev_, [](const char* name) { return IsHidrawName(name); },
        [this] { return EnumerateEntries(); }, [this] { return PresenceStamp(); }, std::move(cb));
  }

 private:
  // Identity of the device node: changes when the node is created anew.
  uint64_t DevToken(const std::string& name) {
    // stat() follows links; a missing node gives 0.
    struct stat st;
    if (::stat((dev_ + "/" + name).c_str(), &st) != 0) return 0;
    uint64_t h = hid_internal::kHashSeed;
    hid_internal::HashMixU64(&h, st.st_ino);
    hid_internal::HashMixU64(&h, st.st_rdev);
    hid_internal::HashMixU64(&h, static_cast<uint64_t>(st.st_ctim.tv_sec));
    hid_internal::HashMixU64(&h, static_cast<uint64_t>(st.st_ctim.tv_nsec));
    // Setting the low bit keeps a real hash from colliding with 0.
    return h | 1;  // never 0, which means "absent"
  }

  std::vector<HidEntry> EnumerateEntries() {
    // Sorted by number, so hidraw2 comes before hidraw10, unlike ListDir's string order.
    std::vector<std::pair<int, std::string>> names;
    for (auto& name : hid_internal::ListDir(sys_ + "/class/hidraw")) {
      int n;
      if (IsHidrawName(name, &n)) names.emplace_back(n, name);
    }
    std::sort(names.begin(), names.end());
    std::vector<HidEntry> out;
    for (auto& [n, name] : names) {
      HidrawNode node;
      if (!ReadNode(name, &node)) continue;  // unreadable or garbage descriptor: skipped
      int count = static_cast<int>(node.desc.collections.size());
      // One entry per collection, numbered from 1. All share the node's token, so replacing the
      // node reports every collection as removed and arrived.
      for (int i = 1; i <= count; ++i) {
        HidEntry e;
        e.info.path = hid_internal::FormatHidPath(node.vid, node.pid, i, count, name);
        e.info.vendorId = node.vid;
        e.info.productId = node.pid;
        e.info.versionNumber = node.version;
        const HidTopCollection& c = node.desc.collections[size_t(i - 1)];
        e.info.usagePage = c.usagePage;
        e.info.usage = c.usage;
        e.info.inputReportSize = c.maxInputReportSize;
        e.info.reportIds = node.desc.usesReportIds;
        e.token = node.token;
        out.push_back(std::move(e));
      }
    }
    return out;
  }

  bool ReadNode(const std::string& name, HidrawNode* node) {
    // Only nodes that can be opened are present; the /dev node also goes
    // first when a device is removed.
    node->token = DevToken(name);
    // The cheap stat comes first, so a node missing from /dev fails before any sysfs read.
    if (node->token == 0) return false;
    std::string hidDir = sys_ + "/class/hidraw/" + name + "/device";
    std::string uevent, desc;
    unsigned bus = 0;
    if (!hid_internal::ReadSmallFile(hidDir + "/uevent", kMaxUeventSize, &uevent) ||
        !ParseHidId(uevent, &bus, &node->vid, &node->pid))
      return false;
    if (!hid_internal::ReadSmallFile(hidDir + "/report_descriptor", kMaxReportDescriptorSize,
                                     &desc))
      return false;
    if (ParseReportDescriptor(reinterpret_cast<const uint8_t*>(desc.data()), desc.size(),
                              &node->desc) != HidDescriptorError::None)
      return false;
    node->name = name;
    // Only for bus 3 is a version looked up above the HID device; every other bus gives 0.
    node->version = bus == 0x03 ? UsbVersion(hidDir) : 0;
    return true;
  }

  // bcdDevice of the USB device above the HID device (interface, then device).
  uint16_t UsbVersion(const std::string& hidDir) {
    // Both paths are resolved, since sysfs class entries are links. The walk then climbs at most
    // two levels.
    std::string root = RealPath(sys_);
    std::string p = RealPath(hidDir);
    if (root.empty() || p.empty()) return 0;
    for (int level = 0; level < 2; ++level) {
      p = Dirname(p);
      // Stops with 0 as soon as the walk would leave the sysfs root.
      if (p.size() <= root.size() || p.compare(0, root.size(), root) != 0) return 0;
      std::string v;
      // The first level with a bcdDevice file decides; unparsable text gives 0 rather than trying
      // the next level.
      if (hid_internal::ReadSmallFile(p + "/bcdDevice", 64, &v)) {
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        unsigned long bcd;
        // At most four hex digits; for example, "0102" gives 0x0102.
        if (v.size() <= 4 && ParseHexField(v, &bcd)) return static_cast<uint16_t>(bcd);
        return 0;
      }
    }
    return 0;
  }

  std::string sys_;
  std::string dev_;
};

}  // namespace

std::unique_ptr<HidBus> MakeHidrawBus(const std::string& sysfsRoot, const std::string& devRoot) {
  return std::make_unique<HidrawBus>(sysfsRoot, devRoot);
}

}  // namespace platform
