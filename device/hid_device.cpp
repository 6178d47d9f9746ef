#include "device/hid_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/exit_stops.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/hid/hid_bus.h"
#include "platform/sys/named_mutex.h"
#include "platform/sys/process_list.h"

namespace device {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kDiscoveryThrottleMs = 3000;
// The device mutex is taken in short slices so that Shutdown can stop a
// caller that waits with a long time-out.
constexpr int kMutexSliceMs = 20;
// The watcher sleeps at most this long at a time, so a long period does not
// hold up Shutdown.
constexpr int kWatcherSliceMs = 20;
// The reader goes back to the node once no transaction has used it for this
// long. Short against the node's queue (64 reports), long against the gap
// between the transactions of a burst.
constexpr auto kReaderRestAfterTransaction = Ms(2);

// A point word of an AB 02 report: little-endian, shifted right by 5, plus 1
// in 16-bit arithmetic.
uint16_t PointCoordinate(const uint8_t* p) {
  uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return static_cast<uint16_t>((word >> 5) + 1);
}

// Whether `report` answers `request`: same group with status sub + 0x80
// (as integers, no wrap), 0x02 or the sub-command itself; or the request's
// group and sub-command echoed in bytes 5 and 6.
bool Answers(const uint8_t* report, const uint8_t* request) {
  if (report[1] == request[1]) {
    const int status = report[2];
    const int sub = request[2];
    if (status == sub + 0x80 || status == 0x02 || status == sub) return true;
  }
  return report[5] == request[1] && report[6] == request[2];
}

bool Contains(const std::string& path, const std::string& fragment) {
  return path.find(fragment) != std::string::npos;
}

// The process-wide object. Created under a lock; an atomic pointer keeps
// the common path free of it.
std::mutex g_instanceMutex;
std::atomic<HidDevice*> g_instance{nullptr};
LinkProfile g_profile = LinkProfile::Tool();

// Tears the process's object down at exit (or library unload) while its
// threads are still alive, so they are stopped and joined, not cut off; the
// program's workers that use it are stopped first.
struct InstanceReaper {
  ~InstanceReaper() {
    platform::RunKeptExitStops();
    HidDevice::DestroyInstance();
  }
};

}  // namespace

MutexGuard::~MutexGuard() {
  if (mutex_) mutex_->Unlock();
}

HidDevice::HidDevice(Options options)
    : profile_(options.profile),
      bus_(options.bus ? options.bus : &platform::DefaultHidBus()),
      processes_(options.processes ? options.processes : &platform::DefaultProcessList()),
      clock_(options.clock ? options.clock : &platform::DefaultClock()),
      deviceMutex_(platform::OpenNamedMutex(options.mutexName)),
      selfName_(options.selfName.empty() ? platform::SelfExecutableName() : options.selfName),
      openSettleMs_(options.openSettleMs),
      watcherPeriodMs_(std::max(1, options.watcherPeriodMs)) {
  reader_ = std::thread([this] { ReaderThread(); });
  watcher_ = std::thread([this] { WatcherThread(); });
  callbacks_ = std::thread([this] { CallbackThread(); });
}

HidDevice::~HidDevice() { Shutdown(); }

bool HidDevice::SelectProfile(const LinkProfile& profile) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  HidDevice* existing = g_instance.load();
  if (existing) return existing->profile_.revision == profile.revision;
  g_profile = profile;
  return true;
}

HidDevice* HidDevice::Instance() {
  HidDevice* device = g_instance.load(std::memory_order_acquire);
  if (device) return device;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  device = g_instance.load();
  if (!device) {
    Options options;
    options.profile = g_profile;
    device = new HidDevice(options);
    g_instance.store(device, std::memory_order_release);
    // Constructed after the platform services the object uses, so it is
    // destroyed before them.
    static InstanceReaper reaper;
    (void)reaper;
  }
  return device;
}

bool HidDevice::DestroyInstance() {
  HidDevice* device;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    device = g_instance.exchange(nullptr);
  }
  if (!device) return true;
  device->Shutdown();
  // On the reader thread (a callback that ended the process) the reader was
  // detached and will still return into the object: leave it allocated.
  if (device->OnReaderThread()) return false;
  delete device;
  return true;
}

bool HidDevice::EnterCall() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  if (stopping_.load()) return false;
  ++activeCalls_;
  return true;
}

void HidDevice::LeaveCall() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  if (--activeCalls_ == 0) callsCv_.notify_all();
}

int HidDevice::Transact(const uint8_t* request, uint8_t* reply, int timeoutMs) {
  if (profile_.fixedWaitMs > 0) timeoutMs = profile_.fixedWaitMs;
  if (!EnterCall()) return ERR_NO_DEVICE;
  struct Leave {
    HidDevice* d;
    ~Leave() { d->LeaveCall(); }
  } leave{this};

  if (busy_.load()) return ERR_DEVICE_BUSY;
  // From a callback the answer could only come through this very thread:
  // fail at once instead of holding the machine-wide mutex until time-out.
  if (OnReaderThread()) return ERR_NO_REPLY;
  if (!LockDeviceMutex(timeoutMs)) return stopping_.load() ? ERR_NO_DEVICE : ERR_LOCK_TIMEOUT;
  MutexGuard guard(deviceMutex_.get());

  if (!IsOpen() && !Open()) return ERR_NO_DEVICE;

  ConnectionRef conn = Connection();
  if (!conn) return ERR_WRITE_FAILED;
  int result = ERR_WRITE_FAILED;
  const bool taken = TakeNode(conn);
  if (taken) {
    AttemptEnd end = AttemptEnd::Done;
    result = WriteAndRead(conn, request, reply, timeoutMs, &end);
    // A repeat only after a failed attempt, never for the bootloader, and
    // not after the device was closed under the wait.
    if (result != kOk && end == AttemptEnd::Failed && request[0] != kBootReport) {
      result = WriteAndRead(conn, request, reply, timeoutMs, &end);
    }
  }
  ReturnNode();
  conn.reset();
  // Closing makes the next transaction discover the device afresh.
  if (result != kOk && IsOpen()) Disconnect();
  return result;
}

bool HidDevice::TakeNode(const ConnectionRef& conn) {
  std::unique_lock<std::mutex> lock(connMutex_);
  txActive_ = true;
  ++txCount_;
  if (readerInRead_) {
    // Its read returns at once; what it read by then it routes first.
    readerConn_->Wake();
    readerOutCv_.wait(lock, [this] { return !readerInRead_; });
  }
  // Dropped before this point: no wake-up would reach the read below.
  return conn_ == conn;
}

void HidDevice::ReturnNode() {
  // Within a burst the reader finds out at its next timed wake-up: waking
  // it here would cost a wake-up per transaction.
  bool wake;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    txActive_ = false;
    txEnded_ = SteadyClock::now();
    wake = readerWaitsForTx_;
  }
  if (wake) connCv_.notify_all();
}

bool HidDevice::LockDeviceMutex(int timeoutMs) {
  // Free at once, the common case: no clock read for a deadline.
  if (!stopping_.load() && deviceMutex_->Lock(0)) {
    if (!stopping_.load()) return true;
    deviceMutex_->Unlock();
    return false;
  }
  const auto deadline = SteadyClock::now() + Ms(std::max(0, timeoutMs));
  for (;;) {
    if (stopping_.load()) return false;
    auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
    int slice = static_cast<int>(std::clamp<int64_t>(left, 0, kMutexSliceMs));
    if (deviceMutex_->Lock(slice)) {
      if (!stopping_.load()) return true;
      deviceMutex_->Unlock();
      return false;
    }
    if (left <= 0) return false;
  }
}

int HidDevice::WriteAndRead(const ConnectionRef& conn, const uint8_t* request, uint8_t* reply,
                           int timeoutMs, AttemptEnd* end) {
  *end = AttemptEnd::Failed;
  const int waitMs = std::max(0, timeoutMs);
  const bool written = conn->WriteMayOverrun() ? BoundedWrite(conn, request, waitMs)
                                               : conn->Write(request, kReportSize, waitMs);
  if (!written) return ERR_WRITE_FAILED;
  auto now = SteadyClock::now();
  const auto deadline = now + Ms(waitMs);
  uint8_t buffer[kReportSize];
  for (;; now = SteadyClock::now()) {
    if (now > deadline) return ERR_NO_REPLY;
    // Rounded up: the last fraction of a millisecond is waited for, not spun on.
    const auto left = std::chrono::ceil<Ms>(deadline - now).count();
    size_t got = 0;
    switch (conn->ReadFor(buffer, sizeof buffer, &got, static_cast<int>(left))) {
      case platform::HidReadResult::Report:
        // While the calibration program runs, what arrives is its traffic.
        if (got != kReportSize || busy_.load()) break;
        if (IsCallbackReport(buffer)) {
          QueueCallbackReport(buffer);
          break;
        }
        DispatchReport(buffer);
        if ((buffer[0] == kAppReport || buffer[0] == kBootReport) && Answers(buffer, request)) {
          std::memcpy(reply, buffer, kReportSize);
          *end = AttemptEnd::Done;
          return kOk;
        }
        break;
      case platform::HidReadResult::Woken:
        // A wake-up meant for the reader may be left over; a drop or a
        // shutdown ends the wait.
        if (stopping_.load() || Connection() != conn) {
          *end = AttemptEnd::Aborted;
          return ERR_NO_REPLY;
        }
        break;
      case platform::HidReadResult::TimedOut:
        return ERR_NO_REPLY;
      case platform::HidReadResult::HungUp:
      case platform::HidReadResult::Error:
        DropConnection(conn.get());
        *end = AttemptEnd::Aborted;
        return ERR_NO_REPLY;
    }
  }
}

bool HidDevice::BoundedWrite(const ConnectionRef& conn, const uint8_t* data, int timeoutMs) {
  std::unique_lock<std::mutex> lock(writeMutex_);
  // The previous write is still in the kernel: this one could only queue
  // behind it.
  if (writerStop_ || writeConn_) return false;
  if (!writer_.joinable()) writer_ = std::thread([this] { WriterThread(); });
  writeConn_ = conn;
  std::memcpy(writeData_.data(), data, kReportSize);
  const uint64_t seq = ++writeSeq_;
  writeCv_.notify_all();
  const bool ended = writeCv_.wait_for(lock, Ms(timeoutMs), [&] {
    return writeDone_ >= seq || writerStop_;
  });
  return ended && writeDone_ >= seq && writeOk_;
}

void HidDevice::WriterThread() {
  std::unique_lock<std::mutex> lock(writeMutex_);
  for (;;) {
    writeCv_.wait(lock, [this] { return writerStop_ || writeConn_; });
    if (!writeConn_) break;  // stopping with nothing in hand
    ConnectionRef conn = writeConn_;
    const Report data = writeData_;
    lock.unlock();
    const bool ok = conn->Write(data.data(), kReportSize, -1);
    lock.lock();
    writeOk_ = ok;
    writeDone_ = writeSeq_;
    // The connection may be dropped meanwhile; its descriptor closes with
    // the last reference, never under a write.
    ConnectionRef release = std::move(writeConn_);
    writeConn_.reset();
    writeCv_.notify_all();
    lock.unlock();
    release.reset();
    conn.reset();
    lock.lock();
    if (writerStop_) break;
  }
}

HidDevice::ConnectionRef HidDevice::Connection() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return conn_;
}

bool HidDevice::IsOpen() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return conn_ != nullptr;
}

void HidDevice::DropConnection(const platform::HidConnection* expected) {
  ConnectionRef old;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    if (expected && conn_.get() != expected) return;
    old = std::move(conn_);
    conn_.reset();
  }
  connCv_.notify_all();
  // The descriptor is closed when the last user (the reader or a caller in
  // a transaction, once woken) lets go of it.
  if (old) old->Wake();
}

void HidDevice::Disconnect() { DropConnection(nullptr); }

bool HidDevice::Accepts(const std::string& path, int vid, int pid,
                        const DeviceFilter& filter) const {
  if (profile_.filterDiscovery) {
    return (filter.vendorId == 0 || filter.vendorId == vid) &&
           (filter.productId == 0 || filter.productId == pid) &&
           (filter.pathFragment.empty() || Contains(path, filter.pathFragment));
  }
  const bool knownVendor = std::find(std::begin(kVendorIds), std::end(kVendorIds), vid) !=
                           std::end(kVendorIds);
  return knownVendor && (pid == kBootloaderPid || Contains(path, kVendorCollection));
}

bool HidDevice::Open() {
  if (stopping_.load()) return false;
  DeviceFilter filter;
  {
    std::unique_lock<std::mutex> lock(filterMutex_);
    if (filter_.throttle) {
      lock.unlock();
      const int64_t now = clock_->NowMs();
      const uint64_t stamp = bus_->PresenceStamp();
      lock.lock();
      // A changed set of interfaces (a frame plugged in) lets discovery
      // through the throttle.
      if (discovered_ && now - lastDiscoveryMs_ <= kDiscoveryThrottleMs &&
          stamp == lastPresenceStamp_) {
        return false;
      }
      discovered_ = true;
      lastDiscoveryMs_ = now;
      lastPresenceStamp_ = stamp;
    }
    filter = filter_;
  }
  DropConnection(nullptr);

  for (const platform::HidInterfaceInfo& info : bus_->Enumerate()) {
    if (!Accepts(info.path, info.vendorId, info.productId, filter)) continue;
    // The first accepted interface ends the search, whether it opens or not.
    std::string why;
    std::unique_ptr<platform::HidConnection> opened = bus_->OpenExplained(info.path, &why);
    {
      std::lock_guard<std::mutex> lock(filterMutex_);
      if (!profile_.filterDiscovery) {
        filter_.vendorId = info.vendorId;
        filter_.productId = info.productId;
        filter_.pathFragment = kVendorCollection;
      }
      filter_.devicePath = info.path;
      filter_.versionNumber = info.versionNumber;
    }
    if (!opened) {
      // Once per node: discovery retries every few seconds, and a node the
      // user may not open (no access rule installed) stays so.
      bool first;
      {
        std::lock_guard<std::mutex> lock(filterMutex_);
        first = unopenableLogged_.insert(info.path).second;
      }
      if (first) platform::DebugLog("device link: cannot open " + info.path + ": " + why);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      if (stopping_.load()) return false;
      conn_ = ConnectionRef(std::move(opened));
    }
    connCv_.notify_all();
    if (openSettleMs_ > 0) std::this_thread::sleep_for(Ms(openSettleMs_));
    return true;
  }
  return false;
}

void HidDevice::DispatchReport(const uint8_t* report) {
  if (report[0] != kAppReport && report[0] != kBootReport) return;

  if (report[1] == 0xAC && report[2] == 0x00) {
    if (PenStatusCallBack cb = penStatusCallBack_.load()) {
      PenStatus status{};
      const int slots = std::clamp(profile_.penBoxSlots, 0, 6);
      for (int i = 0; i < slots; ++i) status.slot[i] = report[5 + i] + 1;
      cb(status);
    }
    return;
  }

  if (report[1] == 0xAB && report[2] == 0x02) {
    if (report[4] == 0) {
      if (HotKeyCallBack cb = hotKeyCallBack_.load()) {
        HotKeyPoint point{PointCoordinate(report + 16), PointCoordinate(report + 18)};
        cb(report[5], report[6], &point);
      }
    } else if (report[4] == 1) {
      if (HotKeyCalPointCallBack cb = hotKeyCalPointCallBack_.load()) {
        HotKeyPoint point{PointCoordinate(report + 6), PointCoordinate(report + 8)};
        cb(report[5], point);
      }
    }
    return;
  }

  std::lock_guard<std::mutex> lock(reportMutex_);
  std::memcpy(lastReport_.data(), report, kReportSize);
}

bool HidDevice::IsCallbackReport(const uint8_t* report) {
  if (report[0] != kAppReport && report[0] != kBootReport) return false;
  return (report[1] == 0xAC && report[2] == 0x00) || (report[1] == 0xAB && report[2] == 0x02);
}

void HidDevice::QueueCallbackReport(const uint8_t* report) {
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callbackStop_) return;
    // Dropping the newest instead would leave a callback with a pen-box
    // state that has long changed, until the frame next reports.
    if (callbackQueue_.size() >= kMaxQueuedCallbacks) callbackQueue_.pop_front();
    callbackQueue_.emplace_back();
    std::memcpy(callbackQueue_.back().data(), report, kReportSize);
  }
  callbackCv_.notify_one();
}

void HidDevice::CallbackThread() {
  callbackId_.store(std::this_thread::get_id());
  std::unique_lock<std::mutex> lock(callbackMutex_);
  for (;;) {
    callbackCv_.wait(lock, [this] { return callbackStop_ || !callbackQueue_.empty(); });
    if (callbackStop_) break;
    const Report report = callbackQueue_.front();
    callbackQueue_.pop_front();
    callbackRunning_ = true;
    lock.unlock();
    DispatchReport(report.data());
    lock.lock();
    callbackRunning_ = false;
  }
}

void HidDevice::ReaderThread() {
  readerId_.store(std::this_thread::get_id());
  uint8_t buffer[kReportSize];
  std::unique_lock<std::mutex> lock(connMutex_);
  while (!readerStop_.load()) {
    // Idle without polling while closed; Open and Shutdown wake this wait.
    if (!conn_) {
      connCv_.wait(lock);
      continue;
    }
    // While a burst of transactions uses the node, one timed wake-up per
    // rest period (none per transaction); back to the node a rest period
    // after the last one ended. A transaction still active after a whole
    // rest period (a long wait) is waited for without a timer; its end
    // wakes this wait.
    if (txActive_) {
      readerWaitsForTx_ = txSeen_ == txCount_;
      txSeen_ = txCount_;
      if (readerWaitsForTx_) {
        connCv_.wait(lock);
      } else {
        connCv_.wait_for(lock, kReaderRestAfterTransaction);
      }
      readerWaitsForTx_ = false;
      continue;
    }
    const auto quiet = SteadyClock::now() - txEnded_;
    if (quiet < kReaderRestAfterTransaction) {
      connCv_.wait_for(lock, kReaderRestAfterTransaction - quiet);
      continue;
    }
    ConnectionRef conn = conn_;
    readerConn_ = conn.get();
    readerInRead_ = true;
    lock.unlock();
    size_t got = 0;
    // The node is drained in every state: a node shared by the touch and
    // mouse collections holds a short queue, which their traffic would
    // otherwise fill, pushing out the frame's own reports.
    const platform::HidReadResult result = conn->Read(buffer, sizeof buffer, &got);
    // Routed before a waiting transaction takes the node, so reports keep
    // their order. While the calibration program runs, what arrives is
    // dropped: it is that program's traffic, and a press then would be
    // stale later.
    if (result == platform::HidReadResult::Report && got == kReportSize && !busy_.load()) {
      if (IsCallbackReport(buffer)) {
        QueueCallbackReport(buffer);
      } else {
        DispatchReport(buffer);
      }
    } else if (result == platform::HidReadResult::HungUp ||
               result == platform::HidReadResult::Error) {
      // Dropped, not retried: the next transaction finds the device again.
      DropConnection(conn.get());
    }
    lock.lock();
    readerInRead_ = false;
    readerConn_ = nullptr;
    if (txActive_) readerOutCv_.notify_all();
    // The last reference may close the descriptor: not under the lock.
    lock.unlock();
    conn.reset();
    lock.lock();
  }
}

void HidDevice::WatcherThread() {
  const bool selfIsCalibration = selfName_ == kCalibrationProgram;
  while (!watcherStop_.load()) {
    // One plain timed sleep per pass: the watcher runs 200 times a second
    // for the life of the process, and a condition-variable wait costs a
    // second system call each time. Shutdown waits at most one slice.
    for (int left = watcherPeriodMs_; left > 0 && !watcherStop_.load(); left -= kWatcherSliceMs) {
      std::this_thread::sleep_for(Ms(std::min(left, kWatcherSliceMs)));
    }
    if (watcherStop_.load()) break;
    if (selfIsCalibration) continue;
    bool ok = true;
    const bool running = processes_->IsRunning(kCalibrationProgram, &ok);
    if (ok) {
      const int value = running ? 1 : 0;
      if (busy_.exchange(value) != value) {
        // Taken so that the reader cannot miss the change between its test
        // and its wait.
        { std::lock_guard<std::mutex> connLock(connMutex_); }
        connCv_.notify_all();
      }
    }
  }
}

void HidDevice::Shutdown() {
  if (shutDown_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    stopping_.store(true);
  }
  readerStop_.store(true);
  watcherStop_.store(true);
  {
    // Queued presses are not played after a shutdown.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callbackStop_ = true;
    callbackQueue_.clear();
  }
  callbackCv_.notify_all();
  {
    // A waiting writer gives up at once; a write in the kernel runs on.
    std::lock_guard<std::mutex> lock(writeMutex_);
    writerStop_ = true;
  }
  writeCv_.notify_all();
  DropConnection(nullptr);
  {
    std::unique_lock<std::mutex> lock(callsMutex_);
    callsCv_.wait(lock, [this] { return activeCalls_ == 0; });
  }
  const std::thread::id self = std::this_thread::get_id();
  // The writer last: a write still in the kernel ends (USB gives up after
  // about 5 s) before the connection it uses may go.
  for (std::thread* t : {&watcher_, &reader_, &callbacks_, &writer_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == self) {
      t->detach();
    } else {
      t->join();
    }
  }
  std::lock_guard<std::mutex> lock(filterMutex_);
  filter_.pathFragment.clear();
  filter_.devicePath.clear();
}

bool HidDevice::CallbacksIdle() {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  return callbackQueue_.empty() && !callbackRunning_;
}

bool HidDevice::OnReaderThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return readerId_.load() == self || callbackId_.load() == self;
}

DeviceFilter HidDevice::Filter() const {
  std::lock_guard<std::mutex> lock(filterMutex_);
  return filter_;
}

void HidDevice::SetFilter(const DeviceFilter& filter) {
  std::lock_guard<std::mutex> lock(filterMutex_);
  // The throttle spaces out searches for one device; a search for another
  // (the application again after its bootloader) starts afresh.
  if (filter.vendorId != filter_.vendorId || filter.productId != filter_.productId ||
      filter.pathFragment != filter_.pathFragment)
    discovered_ = false;
  filter_ = filter;
}

Report HidDevice::LastReport() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return lastReport_;
}

}  // namespace device
