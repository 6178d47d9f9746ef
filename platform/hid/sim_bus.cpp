// Host side of the simulated bus.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/hid/hid_bus.h"
#include "platform/hid/sim_common.h"

namespace platform {
namespace {

using hid_internal::HidEntry;
using hid_internal::UniqueFd;
using hid_internal::WakeFd;
using namespace sim_internal;

constexpr size_t kMaxQueuedReports = 256;
// A writer waiting for its acknowledgement receives in blocking calls of at
// most this long (the socket's receive time-out), and polls for the rest of
// a wait shorter than that.
constexpr int kReceiveSliceMs = 50;

// The end of a wait, read from the clock only when the wait begins: a
// call that finds its answer in place reads no clock.
class Deadline {
 public:
  explicit Deadline(int timeoutMs) : timeoutMs_(timeoutMs) {}
  // Milliseconds left, at least 0; -1: no limit.
  int Left() {
    if (timeoutMs_ < 0) return -1;
    if (!started_) {
      started_ = true;
      at_ = hid_internal::MonotonicMs() + timeoutMs_;
      return timeoutMs_;
    }
    return hid_internal::RemainingMs(at_);
  }

 private:
  const int timeoutMs_;
  bool started_ = false;
  int64_t at_ = 0;
};

// One connection to a collection socket. A write waits for the device's
// acknowledgement, so a device that refuses reports makes Write fail as a
// stalled device does. Reports and acknowledgements share the socket: the
// thread that holds rxMu_ receives and sorts them, so a writer and a reader
// never steal each other's messages.
//
// A connection to a shared node plays the kernel's side of hidraw instead: a
// pump thread always drains the socket into one bounded queue that holds
// every collection's reports (new ones dropped when it is full), and Read
// keeps only its own collection's.
class SimConnection : public HidConnection {
 public:
  SimConnection(UniqueFd fd, std::string path, int sharedCollection = 0)
      : fd_(std::move(fd)), path_(std::move(path)), sharedCollection_(sharedCollection) {
    if (sharedCollection_ > 0) pump_ = std::thread([this] { Pump(); });
  }

  ~SimConnection() override {
    if (pump_.joinable()) {
      pumpStop_.Signal();
      pump_.join();
    }
  }

  bool Write(const uint8_t* data, size_t len, int timeoutMs) override {
    if (!data || len == 0 || len > kMaxSimReport) return false;
    std::lock_guard<std::mutex> writer(writeMu_);
    Deadline limit(std::max(timeoutMs, 0));
    uint32_t seq = ++seq_;
    uint8_t msg[kMaxMessage];
    msg[0] = kMsgWrite;
    std::memcpy(msg + 1, &seq, 4);
    std::memcpy(msg + 5, data, len);
    for (;;) {
      ssize_t n = ::send(fd_.Get(), msg, 5 + len, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(5 + len)) break;
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
      struct pollfd p = {fd_.Get(), POLLOUT, 0};
      int r = ::poll(&p, 1, limit.Left());
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
    }
    std::unique_lock<std::mutex> l(stateMu_);
    for (;;) {
      if (ackSeq_ == seq) return ackOk_;
      if (hungUp_) return false;
      int left = limit.Left();
      if (left <= 0) return false;
      if (sharedCollection_ > 0) {
        cv_.wait_for(l, std::chrono::milliseconds(left));
      } else if (rxMu_.try_lock()) {
        l.unlock();
        if (left >= kReceiveSliceMs) {
          // One system call instead of a poll and a receive; the socket's
          // receive time-out bounds it to a slice of the wait.
          ReceiveOne(false, true);
        } else {
          struct pollfd p = {fd_.Get(), POLLIN, 0};
          int r = ::poll(&p, 1, left);
          if (r > 0) ReceiveOne();
        }
        ReleaseReceiver();
        l.lock();
      } else {
        uint64_t epoch = rxEpoch_;
        cv_.wait_for(l, std::chrono::milliseconds(left), [&] {
          return ackSeq_ == seq || hungUp_ || rxEpoch_ != epoch;
        });
      }
    }
  }

  HidReadResult ReadFor(uint8_t* buf, size_t cap, size_t* got, int timeoutMs) override {
    Deadline limit(timeoutMs);
    std::unique_lock<std::mutex> l(stateMu_);
    if (ackDeferred_) {
      // The report that came with the acknowledgement has been handed on
      // by now: the writer finds its answer in place when it wakes.
      ackDeferred_ = false;
      cv_.notify_all();
    }
    for (;;) {
      // Each read takes the node's next report; another collection's is
      // passed over, as the hidraw backend filters by report id. Queued
      // reports go before a wake, which is remembered for the next read.
      while (!shared_.empty()) {
        auto front = std::move(shared_.front());
        shared_.pop_front();
        if (front.first != sharedCollection_) continue;
        size_t n = std::min(cap, front.second.size());
        std::memcpy(buf, front.second.data(), n);
        if (got) *got = n;
        return HidReadResult::Report;
      }
      if (wakePending_) {
        wakePending_ = false;
        wake_.Drain();
        return HidReadResult::Woken;
      }
      if (!reports_.empty()) {
        auto& r = reports_.front();
        size_t n = std::min(cap, r.size());
        std::memcpy(buf, r.data(), n);
        if (got) *got = n;
        reports_.pop_front();
        return HidReadResult::Report;
      }
      if (hungUp_) return HidReadResult::HungUp;
      if (error_) return HidReadResult::Error;
      const int left = limit.Left();
      if (left == 0) return HidReadResult::TimedOut;
      const auto until = std::chrono::milliseconds(left);
      if (sharedCollection_ > 0) {
        if (left < 0) {
          cv_.wait(l);
        } else {
          cv_.wait_for(l, until);
        }
      } else if (rxMu_.try_lock()) {
        l.unlock();
        struct pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
        int r = ::poll(fds, 2, left);
        if (r > 0 && fds[1].revents) ReceiveOne(true);
        ReleaseReceiver(true);
        l.lock();
      } else {
        uint64_t epoch = rxEpoch_;
        auto ready = [&] {
          return wakePending_ || !reports_.empty() || hungUp_ || error_ || rxEpoch_ != epoch;
        };
        if (left < 0) {
          cv_.wait(l, ready);
        } else {
          cv_.wait_for(l, until, ready);
        }
      }
    }
  }

  void Wake() override {
    {
      // Flag and descriptor change together, so a Read never sees one
      // without the other.
      std::lock_guard<std::mutex> l(stateMu_);
      wakePending_ = true;
      wake_.Signal();
    }
    cv_.notify_all();
  }

  const std::string& Path() const override { return path_; }

 private:
  void ReleaseReceiver(bool byReader = false) {
    rxMu_.unlock();
    bool deferred;
    {
      std::lock_guard<std::mutex> l(stateMu_);
      ++rxEpoch_;
      deferred = byReader && ackDeferred_;
    }
    if (!deferred) cv_.notify_all();
  }

  // Takes one message off the socket; called with rxMu_ held. `byReader`:
  // called from Read, which returns the report that came with an
  // acknowledgement before the writer is woken (at its next call), so the
  // writer wakes once, to a reply already handed on, rather than twice.
  // `block`: waits up to the socket's receive time-out (kReceiveSliceMs).
  void ReceiveOne(bool byReader = false, bool block = false) {
    uint8_t buffer[kMaxMessage + 8];  // room for an acknowledgement with a report
    ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, (block ? 0 : MSG_DONTWAIT) | MSG_TRUNC);
    const uint8_t* msg = buffer;
    std::lock_guard<std::mutex> l(stateMu_);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN) hungUp_ = true;
      else error_ = true;
      return;
    }
    if (n == 0) {
      hungUp_ = true;
      return;
    }
    if (static_cast<size_t>(n) > sizeof buffer) return;  // oversized: dropped
    if (msg[0] == kMsgAckReport && n > 6) {
      uint32_t seq;
      std::memcpy(&seq, msg + 1, 4);
      SetAck(seq, true);
      ackDeferred_ = byReader;
      msg += 5;
      n -= 5;
    }
    if (msg[0] == kMsgReport && n > 1) {
      if (reports_.size() >= kMaxQueuedReports) reports_.pop_front();
      reports_.emplace_back(msg + 1, msg + n);
    } else if (msg[0] == kMsgSharedReport && n > 2) {
      // The kernel's queue: full means the new report is lost. Other
      // collections' reports take room until Read discards them.
      if (shared_.size() >= kSharedNodeQueue) {
        ++droppedShared_;
        return;
      }
      shared_.emplace_back(msg[1], std::vector<uint8_t>(msg + 2, msg + n));
    } else if ((msg[0] == kMsgAck || msg[0] == kMsgNack) && n == 5) {
      uint32_t seq;
      std::memcpy(&seq, msg + 1, 4);
      SetAck(seq, msg[0] == kMsgAck);
    }
  }

  // Under stateMu_.
  void SetAck(uint32_t seq, bool ok) {
    ackSeq_ = seq;
    ackOk_ = ok;
  }

  void Pump() {
    for (;;) {
      struct pollfd fds[2] = {{pumpStop_.Fd(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[0].revents & POLLIN)) break;
      ReceiveOne();
      bool done;
      {
        std::lock_guard<std::mutex> l(stateMu_);
        done = hungUp_ || error_;
      }
      cv_.notify_all();
      if (done) break;
    }
    cv_.notify_all();
  }

  UniqueFd fd_;
  WakeFd wake_;
  std::string path_;
  const int sharedCollection_;  // 0: not a shared node
  std::thread pump_;
  WakeFd pumpStop_;
  std::mutex writeMu_;  // one writer at a time
  uint32_t seq_ = 0;    // under writeMu_
  std::mutex rxMu_;     // held by the thread that receives from the socket
  std::mutex stateMu_;
  std::condition_variable cv_;
  // Under stateMu_:
  std::deque<std::vector<uint8_t>> reports_;
  std::deque<std::pair<int, std::vector<uint8_t>>> shared_;  // the node's queue
  uint64_t droppedShared_ = 0;
  uint32_t ackSeq_ = 0;
  bool ackOk_ = false;
  bool hungUp_ = false;
  bool error_ = false;
  bool wakePending_ = false;
  bool ackDeferred_ = false;  // an acknowledgement whose writer is woken by the next Read
  uint64_t rxEpoch_ = 0;
};

class SimulatedBus : public HidBus {
 public:
  explicit SimulatedBus(std::string dir) : dir_(std::move(dir)) {}

  std::vector<HidInterfaceInfo> Enumerate() override {
    std::vector<HidInterfaceInfo> out;
    for (auto& e : EnumerateEntries()) out.push_back(std::move(e.info));
    return out;
  }

  std::unique_ptr<HidConnection> Open(const std::string& path) override {
    hid_internal::HidPathParts parts;
    std::string name;
    SimDeviceIdentity id;
    if (!IsSafeDir(dir_) || !hid_internal::ParseHidPath(path, &parts) ||
        !NameFromInstance(parts.instance, &name) || !ReadIdentity(name, &id, nullptr))
      return nullptr;
    if (id.vendorId != parts.vendorId || id.productId != parts.productId) return nullptr;
    int collection = parts.collection;
    if (id.collections == 1) {
      if (collection != 0) return nullptr;
      collection = 1;
    } else if (collection < 1 || collection > id.collections) {
      return nullptr;
    }
    UniqueFd fd = ConnectTo(SocketFile(dir_, name, collection));
    if (!fd.Valid() || !PeerIsSameUser(fd.Get()) || !AwaitHello(fd.Get()) ||
        !AllowBlockingReceive(fd.Get()))
      return nullptr;
    return std::make_unique<SimConnection>(std::move(fd), path, id.sharedNode ? collection : 0);
  }

  uint64_t PresenceStamp() override {
    uint64_t h = hid_internal::kHashSeed;
    for (auto& file : hid_internal::ListDir(dir_)) {
      std::string name;
      if (!DeviceNameOf(file, &name)) continue;
      hid_internal::HashMix(&h, file.data(), file.size());
      hid_internal::HashMixU64(&h, FileToken(dir_ + "/" + file));
    }
    return h;
  }

  std::unique_ptr<HidWatch> Watch(HidChangeCallback cb) override {
    return hid_internal::StartDiffWatch(
        dir_,
        [](const char* file) {
          std::string name;
          return DeviceNameOf(file, &name);
        },
        [this] { return EnumerateEntries(); }, [this] { return PresenceStamp(); }, std::move(cb));
  }

 private:
  // The open is complete once the device has taken the connection: reports
  // it sends from then on reach this handle. A device that refuses the peer
  // hangs up instead.
  static bool AwaitHello(int fd) {
    int64_t deadline = hid_internal::MonotonicMs() + kHelloTimeoutMs;
    for (;;) {
      struct pollfd p = {fd, POLLIN, 0};
      int r = ::poll(&p, 1, hid_internal::RemainingMs(deadline));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char msg[8];
      ssize_t n = ::recv(fd, msg, sizeof msg, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return n == 1 && msg[0] == kMsgHello;
    }
  }

  // Every send and every other receive passes MSG_DONTWAIT; only the
  // writer's receive blocks, for at most kReceiveSliceMs.
  static bool AllowBlockingReceive(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    struct timeval slice = {0, kReceiveSliceMs * 1000};
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0;
  }

  static bool DeviceNameOf(const std::string& file, std::string* name) {
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".dev") != 0) return false;
    *name = file.substr(0, file.size() - 4);
    return IsValidDeviceName(*name);
  }

  // Changes with every plug: the description carries a fresh "plug" value
  // each time (a file's inode and time stamp may repeat after a quick
  // unplug and plug).
  static uint64_t ContentToken(const std::string& text) {
    uint64_t h = hid_internal::kHashSeed;
    hid_internal::HashMix(&h, text.data(), text.size());
    return h | 1;
  }

  static uint64_t FileToken(const std::string& path) {
    std::string text;
    if (!hid_internal::ReadSmallFile(path, kMaxDescriptionSize, &text)) return 0;
    return ContentToken(text);
  }

  bool ReadIdentity(const std::string& name, SimDeviceIdentity* id, uint64_t* token) {
    std::string text;
    if (!hid_internal::ReadSmallFile(DescriptionFile(dir_, name), kMaxDescriptionSize, &text) ||
        !ParseDescription(text, id))
      return false;
    if (token) *token = ContentToken(text);
    return true;
  }

  std::vector<HidEntry> EnumerateEntries() {
    std::vector<HidEntry> out;
    if (!IsSafeDir(dir_)) return out;
    for (auto& file : hid_internal::ListDir(dir_)) {
      std::string name;
      SimDeviceIdentity id;
      uint64_t token = 0;
      if (!DeviceNameOf(file, &name) || !ReadIdentity(name, &id, &token)) continue;
      for (int i = 1; i <= id.collections; ++i) {
        HidEntry e;
        e.info.path = hid_internal::FormatHidPath(id.vendorId, id.productId, i, id.collections,
                                                  Instance(name));
        e.info.vendorId = id.vendorId;
        e.info.productId = id.productId;
        e.info.versionNumber = id.versionNumber;
        std::tie(e.info.usagePage, e.info.usage) = SimCollectionUsage(id, i);
        // Simulated reports are numbered and at most one full report long.
        e.info.inputReportSize = kHidReportSize;
        e.info.reportIds = true;
        e.token = token;
        out.push_back(std::move(e));
      }
    }
    return out;
  }

  std::string dir_;
};

}  // namespace

std::unique_ptr<HidBus> MakeSimulatedHidBus(const std::string& dir) {
  if (!IsSafeDir(dir)) return nullptr;
  return std::make_unique<SimulatedBus>(dir);
}

}  // namespace platform
