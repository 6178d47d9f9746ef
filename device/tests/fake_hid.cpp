/*
 * Implements an in-memory HID bus whose connections each keep their own queue of input reports.
 * The bus tracks the live connections under its mutex, so writes, injections and unplugs can fan
 * reports or hang-ups out to all of them. A write goes from FakeConnection::Write to
 * FakeHidBus::OnWrite, which logs the request, runs the responder outside the lock and delivers
 * each answer to every open connection. A connection holds a raw pointer to its bus and detaches
 * itself in its destructor, so connections must be destroyed before the bus. Enumerate, Open and
 * PresenceStamp all reflect the interface list that SetInterfaces, AddFrame, Unplug and Replug
 * edit.
 */
#include "device/tests/fake_hid.h"
#include "testing/support/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace device {
namespace testing {

class FakeConnection : public platform::HidConnection {
 public:
  FakeConnection(FakeHidBus* bus, std::string path) : bus_(bus), path_(std::move(path)) {}
  // Detaching under the bus mutex keeps Inject and OnWrite from delivering to a connection that is
  // being destroyed.
  ~FakeConnection() override { bus_->Detach(this); }

  bool Write(const uint8_t* data, size_t len, int) override {
    {
      std::lock_guard<std::mutex> l(m_);
      // The connection's lock is released before OnWrite, because OnWrite takes the bus mutex and
      // then calls Deliver on this same connection; holding m_ across that call would deadlock.
      if (hungUp_) return false;
    }
    return bus_->OnWrite(this, data, len);
  }

  platform::HidReadResult ReadFor(uint8_t* buf, size_t cap, size_t* got,
                                  int timeoutMs) override {
    std::unique_lock<std::mutex> l(m_);
    auto ready = [this] { return woken_ || hungUp_ || !queue_.empty(); };
    // A negative time-out waits without limit.
    if (timeoutMs < 0) {
      cv_.wait(l, ready);
    } else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), ready)) {
      return platform::HidReadResult::TimedOut;
    }
    // A wake takes precedence and consumes its flag even when reports are queued; those reports
    // stay queued for the next read.
    if (woken_) {
      woken_ = false;
      return platform::HidReadResult::Woken;
    }
    if (!queue_.empty()) {
      Report r = queue_.front();
      queue_.pop_front();
      *got = std::min(cap, r.size());
      std::memcpy(buf, r.data(), *got);
      return platform::HidReadResult::Report;
    }
    return platform::HidReadResult::HungUp;
  }

  void Wake() override {
    { std::lock_guard<std::mutex> l(m_); woken_ = true; }
    cv_.notify_all();
  }

  const std::string& Path() const override { return path_; }
  bool WriteMayOverrun() const override { return bus_->OverrunningWrites(); }

  void Deliver(const Report& r) {
    {
      // A node that was unplugged delivers nothing more.
      std::lock_guard<std::mutex> l(m_);
      if (hungUp_) return;
      queue_.push_back(r);
    }
    cv_.notify_all();
  }

  void HangUp() {
    { std::lock_guard<std::mutex> l(m_); hungUp_ = true; queue_.clear(); }
    cv_.notify_all();
  }

 private:
  FakeHidBus* bus_;
  std::string path_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Report> queue_;
  bool woken_ = false;
  bool hungUp_ = false;
};

namespace {
// The watch never invokes its callback, so readers see presence changes only through
// PresenceStamp.
class NoWatch : public platform::HidWatch {};
}  // namespace

FakeHidBus::FakeHidBus() {
  // By default each request gets exactly one StandardReply.
  responder_ = [](const Report& request) { return std::vector<Report>{StandardReply(request)}; };
}

FakeHidBus::~FakeHidBus() = default;

void FakeHidBus::SetInterfaces(std::vector<platform::HidInterfaceInfo> interfaces) {
  std::lock_guard<std::mutex> l(mutex_);
  interfaces_ = std::move(interfaces);
  // Every change to the interface list bumps the stamp so pollers of PresenceStamp notice it.
  ++stamp_;
}

void FakeHidBus::SetUnopenable(const std::string& path) {
  std::lock_guard<std::mutex> l(mutex_);
  unopenable_.insert(path);
}

void FakeHidBus::AddFrame(uint16_t vid, uint16_t pid, uint16_t version) {
  std::lock_guard<std::mutex> l(mutex_);
  char prefix[64];
  // With the default ids, this yields paths ending in "vid_1101&pid_0001&mi_00&col01#frame"
  // through col03, giving three interfaces per frame.
  std::snprintf(prefix, sizeof prefix, "\\\\?\\hid#vid_%04x&pid_%04x&mi_00", vid, pid);
  for (int col = 1; col <= 3; ++col) {
    platform::HidInterfaceInfo info;
    info.path = std::string(prefix) + "&col0" + std::to_string(col) + "#frame";
    info.vendorId = vid;
    info.productId = pid;
    info.versionNumber = version;
    interfaces_.push_back(info);
  }
  ++stamp_;
}

void FakeHidBus::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> l(mutex_);
  responder_ = std::move(responder);
}

void FakeHidBus::SetRefuseWrites(bool refuse) {
  std::lock_guard<std::mutex> l(mutex_);
  refuseWrites_ = refuse;
}

void FakeHidBus::Inject(const Report& report) {
  std::lock_guard<std::mutex> l(mutex_);
  for (FakeConnection* c : connections_) c->Deliver(report);
}

void FakeHidBus::Unplug() {
  std::lock_guard<std::mutex> l(mutex_);
  for (FakeConnection* c : connections_) c->HangUp();
  // Only a non-empty list is saved, so a second Unplug keeps the first one's list, which Replug
  // restores.
  if (!interfaces_.empty()) unplugged_ = std::move(interfaces_);
  interfaces_.clear();
  ++stamp_;
}

void FakeHidBus::Replug() {
  std::lock_guard<std::mutex> l(mutex_);
  interfaces_ = unplugged_;
  ++stamp_;
}

std::vector<Report> FakeHidBus::Writes() {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_;
}

size_t FakeHidBus::WriteCount() {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_.size();
}

bool FakeHidBus::WaitForWrites(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  return writesCv_.wait_for(l, std::chrono::milliseconds(testsupport::Scaled(timeoutMs)),
                            [&] { return writes_.size() >= n; });
}

int FakeHidBus::OpenConnections() {
  std::lock_guard<std::mutex> l(mutex_);
  return static_cast<int>(connections_.size());
}

std::vector<platform::HidInterfaceInfo> FakeHidBus::Enumerate() {
  ++enumerations_;
  std::lock_guard<std::mutex> l(mutex_);
  return interfaces_;
}

std::unique_ptr<platform::HidConnection> FakeHidBus::Open(const std::string& path) {
  std::lock_guard<std::mutex> l(mutex_);
  bool present = std::any_of(interfaces_.begin(), interfaces_.end(),
                             [&](const platform::HidInterfaceInfo& i) { return i.path == path; });
  // Paths not currently listed fail like unopenable ones, and opens_ counts only successful opens.
  if (!present || unopenable_.count(path)) return nullptr;
  ++opens_;
  auto c = std::make_unique<FakeConnection>(this, path);
  connections_.insert(c.get());
  return c;
}

std::unique_ptr<platform::HidWatch> FakeHidBus::Watch(platform::HidChangeCallback) {
  return std::make_unique<NoWatch>();
}

void FakeHidBus::SetWritesBlock(bool block) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    blockWrites_ = block;
  }
  blockCv_.notify_all();
}

int FakeHidBus::BlockedWrites() {
  std::lock_guard<std::mutex> l(mutex_);
  return blockedWrites_;
}

bool FakeHidBus::OnWrite(FakeConnection* from, const uint8_t* data, size_t len) {
  Report request{};
  // A shorter write is zero-padded and a longer one is cut to the report size.
  std::memcpy(request.data(), data, std::min(len, request.size()));
  Responder responder;
  {
    std::unique_lock<std::mutex> l(mutex_);
    if (blockWrites_) {
      ++blockedWrites_;
      writesCv_.notify_all();
      // The wait releases the mutex, so other bus calls go on while writes are held; clearing the
      // flag lets every held write continue.
      blockCv_.wait(l, [this] { return !blockWrites_; });
      --blockedWrites_;
    }
    // A refused write is still logged, but it gets no answer and Write returns false.
    if (refuseWrites_) {
      writes_.push_back(request);
      writesCv_.notify_all();
      return false;
    }
    // The responder is copied so it can run without the mutex held.
    responder = responder_;
  }
  std::vector<Report> answers = responder ? responder(request) : std::vector<Report>{};
  {
    std::lock_guard<std::mutex> l(mutex_);
    writes_.push_back(request);
    // Input reports reach every open connection, as HID delivers them.
    for (const Report& r : answers) {
      for (FakeConnection* c : connections_) c->Deliver(r);
    }
  }
  writesCv_.notify_all();
  return true;
}

void FakeHidBus::Detach(FakeConnection* c) {
  std::lock_guard<std::mutex> l(mutex_);
  connections_.erase(c);
}

void FakeProcessList::Add(const std::string& name) {
  std::lock_guard<std::mutex> l(mutex_);
  names_.insert(name);
}

void FakeProcessList::Remove(const std::string& name) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = names_.find(name);
  // Erasing by iterator removes one instance only, so a name added twice needs two removals.
  if (it != names_.end()) names_.erase(it);
}

bool FakeProcessList::Snapshot(std::vector<std::string>& names) {
  if (unreadable_) return false;
  std::lock_guard<std::mutex> l(mutex_);
  names.assign(names_.begin(), names_.end());
  return true;
}

Report MakeReport(std::initializer_list<uint8_t> leading) {
  Report r{};
  size_t i = 0;
  for (uint8_t b : leading) r[i++] = b;
  return r;
}

Report StandardReply(const Report& request) {
  Report r{};
  r[0] = request[0];
  r[1] = request[1];
  // The third byte wraps: a request beginning FD A3 00 gets FD A3 80, and a third byte of 0x90
  // becomes 0x10.
  r[2] = static_cast<uint8_t>(request[2] + 0x80);
  return r;
}

}  // namespace testing
}  // namespace device
