// Device side of the simulated bus. One I/O thread per device, alive from
// creation to destruction, owns the listening sockets and the connections;
// Plug and Unplug run on it (directly when called from its report handler).
#include "platform/hid/sim_device.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/sim_common.h"

namespace platform {
namespace {

using hid_internal::UniqueFd;
using hid_internal::WakeFd;
using namespace sim_internal;

constexpr int kMessagesPerWakeup = 32;
// A host that just got its answer usually writes again at once. While it is
// the only host that may write, the device then waits in a receive on its
// socket alone (one system call, like a plain echo) instead of a poll over
// every socket and a receive. Each such receive ends after the socket's
// receive time-out (1 ms asked, 4-8 ms on a 250 Hz kernel), and the device
// goes back to the poll at least this often, so commands (plug, unplug,
// stop) and new connections wait at most about that long.
constexpr int64_t kDirectBudgetMs = 2;
constexpr int kDirectReceiveMs = 1;
constexpr size_t kMaxHeldWrites = 64;

class SimDevice : public SimulatedHidDevice {
 public:
  SimDevice(std::string dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {
    thread_ = std::thread([this] { Loop(); });
    ioId_ = thread_.get_id();
  }

  // Must not run on the device's own thread (from its report handler).
  ~SimDevice() override {
    RunOnIo([this] {
      UnplugNow();
      stop_ = true;
    });
    thread_.join();
  }

  void SetReportHandler(ReportHandler handler) override {
    auto h = handler ? std::make_shared<ReportHandler>(std::move(handler)) : nullptr;
    {
      std::lock_guard<std::mutex> l(handlerMu_);
      handler_ = std::move(h);
    }
    wake_.Signal();  // writes held back meanwhile are delivered now
  }

  void SendToAll(const uint8_t* data, size_t len) override { Send(0, data, len); }

  void SendToCollection(int collection, const uint8_t* data, size_t len) override {
    if (collection >= 1) Send(collection, data, len);
  }

  void Unplug() override { RunOnIo([this] { UnplugNow(); }); }

  void Plug(const SimDeviceIdentity& identity) override {
    RunOnIo([this, identity] { PlugNow(identity); });
  }

  bool Plugged() const override { return plugged_.load(); }

  // collection 0: the vendor collection.
  void Send(int collection, const uint8_t* data, size_t len) {
    if (!data || len == 0 || len > kMaxSimReport) return;
    uint8_t msg[kMaxMessage + 1];
    std::lock_guard<std::mutex> l(connMu_);
    if (collection == 0) collection = vendorCollection_;
    size_t n;
    if (shared_) {
      msg[0] = kMsgSharedReport;
      msg[1] = static_cast<uint8_t>(collection);
      std::memcpy(msg + 2, data, len);
      n = len + 2;
    } else {
      msg[0] = kMsgReport;
      std::memcpy(msg + 1, data, len);
      n = len + 1;
    }
    // From the report handler, the first report to the host whose write is
    // being handled carries that write's acknowledgement: one message, one
    // wake-up of the host's reader instead of two.
    const bool ackable = ackFd_ >= 0 && std::this_thread::get_id() == ioId_;
    for (auto& c : conns_) {
      // A host that does not read loses reports, as a full HID queue does.
      if (!shared_ && c.collection != collection) continue;
      if (ackable && c.fd.Get() == ackFd_) {
        uint8_t both[kMaxMessage + 6];
        both[0] = kMsgAckReport;
        std::memcpy(both + 1, ackSeq_, 4);
        std::memcpy(both + 5, msg, n);
        ackFd_ = -1;
        ::send(c.fd.Get(), both, n + 5, MSG_DONTWAIT | MSG_NOSIGNAL);
        continue;
      }
      ::send(c.fd.Get(), msg, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
  void SetRefuseWrites(bool refuse) override { refuse_.store(refuse); }

  int OpenConnections() const override {
    std::lock_guard<std::mutex> l(connMu_);
    return static_cast<int>(conns_.size());
  }

 private:
  struct Listener {
    UniqueFd fd;
    int collection;
  };
  struct Conn {
    UniqueFd fd;
    int collection;
    uint64_t id;
  };
  // A host write that arrived while no handler was set. Like an endpoint
  // that is not ready, the device holds it unacknowledged: the host's write
  // waits (within its time-out) instead of the report being lost.
  struct HeldWrite {
    uint64_t conn;
    uint8_t seq[4];
    std::vector<uint8_t> data;
  };
  struct Command {
    std::function<void()> fn;
    bool done = false;
  };

  void RunOnIo(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == ioId_) {
      fn();
      return;
    }
    auto cmd = std::make_shared<Command>();
    cmd->fn = fn;
    std::unique_lock<std::mutex> l(cmdMu_);
    commands_.push_back(cmd);
    wake_.Signal();
    cmdCv_.wait(l, [&] { return cmd->done; });
  }

  void RunCommands() {
    for (;;) {
      std::shared_ptr<Command> cmd;
      {
        std::lock_guard<std::mutex> l(cmdMu_);
        if (commands_.empty()) return;
        cmd = commands_.front();
        commands_.pop_front();
      }
      cmd->fn();
      {
        std::lock_guard<std::mutex> l(cmdMu_);
        cmd->done = true;
      }
      cmdCv_.notify_all();
    }
  }

  void PlugNow(const SimDeviceIdentity& id) {
    UnplugNow();
    if (!IsValidIdentity(id)) return;
    std::vector<Listener> listeners;
    for (int c = 1; c <= id.collections; ++c) {
      UniqueFd fd = ListenAt(SocketFile(dir_, name_, c));
      if (!fd.Valid()) {
        for (int k = 1; k < c; ++k) ::unlink(SocketFile(dir_, name_, k).c_str());
        return;
      }
      listeners.push_back({std::move(fd), c});
    }
    // The description goes last: once it is there, every socket is ready.
    if (!hid_internal::WriteFileAtomic(DescriptionFile(dir_, name_), FormatDescription(id))) {
      for (int k = 1; k <= id.collections; ++k) ::unlink(SocketFile(dir_, name_, k).c_str());
      return;
    }
    listeners_ = std::move(listeners);
    {
      std::lock_guard<std::mutex> l(connMu_);
      vendorCollection_ = id.vendorCollection;
      shared_ = id.sharedNode;
    }
    plugged_.store(true);
    ++generation_;
  }

  void UnplugNow() {
    if (!plugged_.exchange(false)) return;
    // Unplugged before anyone can see the hang-up, and no longer enumerated.
    ::unlink(DescriptionFile(dir_, name_).c_str());
    for (auto& l : listeners_) ::unlink(SocketFile(dir_, name_, l.collection).c_str());
    listeners_.clear();
    {
      std::lock_guard<std::mutex> l(connMu_);
      for (auto& c : conns_) ::shutdown(c.fd.Get(), SHUT_RDWR);
      conns_.clear();
      held_.clear();
      vendorCollection_ = 0;
    }
    ++generation_;
  }

  void Loop() {
    std::vector<struct pollfd> fds;
    while (!stop_) {
      fds.clear();
      fds.push_back({wake_.Fd(), POLLIN, 0});
      for (auto& l : listeners_) fds.push_back({l.fd.Get(), POLLIN, 0});
      // conns_ changes only on this thread, so reading it needs no lock here.
      for (auto& c : conns_) fds.push_back({c.fd.Get(), POLLIN, 0});
      int r = ::poll(fds.data(), fds.size(), -1);
      if (r < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (fds[0].revents & POLLIN) {
        wake_.Drain();
        RunCommands();
        DeliverHeld();
        continue;  // the sockets may have changed
      }
      uint64_t gen = generation_;
      size_t nl = listeners_.size();
      for (size_t i = 0; i < nl; ++i) {
        if (fds[1 + i].revents & POLLIN) Accept(listeners_[i]);
      }
      for (size_t i = 1 + nl; i < fds.size() && generation_ == gen; ++i) {
        if (fds[i].revents && Service(fds[i].fd, gen, false)) StartDirect(fds[i].fd);
      }
      // Served directly until its host pauses, the budget is spent or the
      // sockets change.
      while (directFd_ >= 0 && hid_internal::MonotonicMs() - directSinceMs_ < kDirectBudgetMs) {
        if (!Service(directFd_, generation_, true)) directFd_ = -1;
      }
      directFd_ = -1;
    }
  }

  // After a write answered on `fd` through the poll.
  void StartDirect(int fd) {
    directFd_ = -1;
    int writers = 0;
    {
      std::lock_guard<std::mutex> l(connMu_);
      for (auto& c : conns_) writers += shared_ || c.collection == vendorCollection_;
    }
    if (writers != 1) return;
    directFd_ = fd;
    directSinceMs_ = hid_internal::MonotonicMs();
  }

  void Accept(const Listener& l) {
    for (;;) {
      // Blocking, for the direct receive; every other call passes MSG_DONTWAIT.
      UniqueFd fd(::accept4(l.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd.Valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!PeerIsSameUser(fd.Get())) continue;  // another user's process: closed at once
      int buf = 256 * 1024;
      ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
      struct timeval direct = {0, kDirectReceiveMs * 1000};
      if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &direct, sizeof direct) != 0) continue;
      // The hello goes out under the same lock as reports, so it is the
      // first message and every report sent after it reaches this host.
      std::lock_guard<std::mutex> g(connMu_);
      char hello = kMsgHello;
      if (::send(fd.Get(), &hello, 1, MSG_DONTWAIT | MSG_NOSIGNAL) != 1) continue;
      conns_.push_back({std::move(fd), l.collection, ++lastConnId_});
    }
  }

  void Close(int fd) {
    std::lock_guard<std::mutex> l(connMu_);
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
      if (it->fd.Get() == fd) {
        conns_.erase(it);
        return;
      }
    }
  }

  const Conn* ConnOf(int fd) {
    for (auto& c : conns_)
      if (c.fd.Get() == fd) return &c;
    return nullptr;
  }

  std::shared_ptr<ReportHandler> Handler() {
    std::lock_guard<std::mutex> l(handlerMu_);
    return handler_;
  }

  static void Answer(int fd, char type, const uint8_t* seq) {
    uint8_t reply[5] = {static_cast<uint8_t>(type), seq[0], seq[1], seq[2], seq[3]};
    ::send(fd, reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  // Acknowledges and hands over the held writes, in order, once a handler
  // is there. Writes of hosts that have gone since are dropped.
  void DeliverHeld() {
    while (!held_.empty()) {
      auto h = Handler();
      if (!h) return;
      HeldWrite w = std::move(held_.front());
      held_.pop_front();
      int fd = -1;
      for (auto& c : conns_)
        if (c.id == w.conn) fd = c.fd.Get();
      if (fd < 0) continue;
      Answer(fd, kMsgAck, w.seq);
      (*h)(w.data.data(), w.data.size());
    }
  }

  // Takes the messages waiting on `fd`; `direct`: waits for the first one
  // up to the socket's receive time-out. True when it answered a write, and
  // the host may write again soon.
  bool Service(int fd, uint64_t gen, bool direct) {
    const Conn* conn = ConnOf(fd);
    if (!conn) return false;
    const int collection = conn->collection;
    const uint64_t connId = conn->id;
    uint8_t msg[kMaxMessage + 1];
    for (int k = 0; k < kMessagesPerWakeup && generation_ == gen; ++k) {
      const int wait = direct && k == 0 ? 0 : MSG_DONTWAIT;
      ssize_t n = ::recv(fd, msg, sizeof msg, wait | MSG_TRUNC);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Close(fd);
        return false;
      }
      if (n == 0) {  // the host closed its handle
        Close(fd);
        return false;
      }
      if (msg[0] != kMsgWrite || n < 5) continue;
      bool take = static_cast<size_t>(n) <= kMaxMessage && n > 5 &&
                  (shared_ || collection == vendorCollection_) && !refuse_.load();
      auto h = Handler();
      if (take && (!h || !held_.empty())) {
        if (held_.size() >= kMaxHeldWrites) {
          take = false;
        } else {
          HeldWrite w{connId, {msg[1], msg[2], msg[3], msg[4]}, {msg + 5, msg + n}};
          held_.push_back(std::move(w));
          DeliverHeld();  // keeps the order when a handler has just come
          continue;
        }
      }
      if (!take) {
        Answer(fd, kMsgNack, msg + 1);
        continue;
      }
      // The acknowledgement rides on the handler's first report to this
      // host, or goes alone once the handler returns without one.
      {
        std::lock_guard<std::mutex> l(connMu_);
        ackFd_ = fd;
        std::memcpy(ackSeq_, msg + 1, 4);
      }
      (*h)(msg + 5, static_cast<size_t>(n) - 5);
      bool ackLeft;
      {
        std::lock_guard<std::mutex> l(connMu_);
        ackLeft = ackFd_ >= 0;
        ackFd_ = -1;
      }
      // The handler may unplug or re-plug; the generation check then stops
      // the use of descriptors that are gone.
      if (generation_ != gen) return false;
      if (ackLeft) Answer(fd, kMsgAck, msg + 1);
      // A host waits for the answer to its write before it writes again:
      // no receive now, which would find nothing.
      return true;
    }
    return false;
  }

  const std::string dir_;
  const std::string name_;
  std::thread thread_;
  std::thread::id ioId_;
  WakeFd wake_;
  bool stop_ = false;  // I/O thread only
  int directFd_ = -1;   // I/O thread only: the host served directly
  int64_t directSinceMs_ = 0;
  uint64_t generation_ = 0;  // I/O thread only
  std::vector<Listener> listeners_;  // I/O thread only
  mutable std::mutex connMu_;
  std::vector<Conn> conns_;  // changed by the I/O thread under connMu_
  int vendorCollection_ = 0;  // under connMu_
  bool shared_ = false;       // under connMu_
  int ackFd_ = -1;            // under connMu_: the host whose write is being handled
  uint8_t ackSeq_[4] = {};    // under connMu_
  std::atomic<bool> plugged_{false};
  std::atomic<bool> refuse_{false};
  std::mutex handlerMu_;
  std::shared_ptr<ReportHandler> handler_;
  std::deque<HeldWrite> held_;  // I/O thread only
  uint64_t lastConnId_ = 0;     // I/O thread only
  std::mutex cmdMu_;
  std::condition_variable cmdCv_;
  std::deque<std::shared_ptr<Command>> commands_;
};

}  // namespace

std::unique_ptr<SimulatedHidDevice> CreateSimulatedHidDevice(const std::string& dir,
                                                             const std::string& name,
                                                             const SimDeviceIdentity& identity) {
  if (!IsSafeDir(dir) || !IsValidDeviceName(name) || !IsValidIdentity(identity)) return nullptr;
  auto dev = std::make_unique<SimDevice>(dir, name);
  dev->Plug(identity);
  if (!dev->Plugged()) return nullptr;
  return dev;
}

std::pair<uint16_t, uint16_t> SimCollectionUsage(const SimDeviceIdentity& id, int collection) {
  if (collection >= 1 && size_t(collection) <= id.usages.size()) {
    const auto u = id.usages[size_t(collection - 1)];
    if (u.first != 0 || u.second != 0) return u;
  }
  if (collection == id.vendorCollection) return {0xFF00, 0xA1};
  return {0x0D, 0x04};
}

}  // namespace platform
