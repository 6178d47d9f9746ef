// The process's link to the touch frame: discovery on the HID bus, 64-byte
// request/reply transactions under the machine-wide mutex "DEVICESEVICE",
// a reader thread that routes unsolicited reports to callbacks between
// transactions (during one the caller reads the node itself), and a watcher
// thread that stands the link aside while "Calibration.exe" runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "device/link_profile.h"
#include "device/link_types.h"

namespace platform {
class Clock;
class HidBus;
class HidConnection;
class NamedMutex;
class ProcessList;
}  // namespace platform

namespace device {

class HidDevice {
 public:
  // Everything a test may replace. Null members take the process defaults.
  struct Options {
    LinkProfile profile = LinkProfile::Tool();
    platform::HidBus* bus = nullptr;
    platform::ProcessList* processes = nullptr;
    platform::Clock* clock = nullptr;  // discovery throttle only
    std::string mutexName = kDeviceMutexName;
    // Own program name for the watcher; empty = this executable's name.
    std::string selfName;
    int openSettleMs = 10;             // pause after a successful open
    int watcherPeriodMs = 5;
  };

  explicit HidDevice(Options options);
  ~HidDevice();
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  // Picks the revision of the process-wide object. Effective only before
  // the first Instance(); false when an instance of another revision exists.
  static bool SelectProfile(const LinkProfile& profile);
  // The process's object, created (and its threads started) on first use.
  static HidDevice* Instance();
  // Shuts the process's object down and frees it. Also runs at process exit
  // (or library unload) when the object still exists. False when its reader
  // thread called it (a callback that ended the process): that thread then
  // lives on in the object, which is left allocated.
  static bool DestroyInstance();

  // One transaction: returns 0 with the device's answer in reply, or a
  // result code with reply untouched. In the library revision every wait is
  // the profile's fixed time and timeoutMs is ignored. Called from a callback
  // (the reader thread) it gives ERR_NO_REPLY at once and sends nothing.
  int Transact(const uint8_t* request, uint8_t* reply, int timeoutMs);
  int Transact(const Report& request, Report& reply, int timeoutMs) {
    return Transact(request.data(), reply.data(), timeoutMs);
  }
  int Transact(const Report& request, Report& reply) {
    return Transact(request.data(), reply.data(), 400);
  }

  // Discovery; true when a device was found and opened. Callers normally
  // leave it to Transact; it is public for the tool's re-detection.
  bool Open();
  // Closes the device and ends a reply wait in progress (that attempt then
  // gives ERR_NO_REPLY). The next transaction discovers the device afresh.
  void Disconnect();
  bool IsOpen() const;

  // Routes one 64-byte input report (the reader calls it; public so that
  // tests can feed reports directly).
  void DispatchReport(const uint8_t* report);

  // Refuses new transactions (ERR_NO_DEVICE), closes the device, wakes every
  // waiter and stops both threads. Idempotent. Called on the reader thread
  // itself (a callback that ends the process) it detaches that thread.
  void Shutdown();

  void SetHotKeyCallBack(HotKeyCallBack cb) { hotKeyCallBack_.store(cb); }
  void SetHotKeyCalPointCallBack(HotKeyCalPointCallBack cb) { hotKeyCalPointCallBack_.store(cb); }
  void SetPenStatusCallBack(PenStatusCallBack cb) { penStatusCallBack_.store(cb); }

  DeviceFilter Filter() const;
  void SetFilter(const DeviceFilter& filter);

  bool Busy() const { return busy_.load() != 0; }
  const LinkProfile& Profile() const { return profile_; }
  // The last input report that was neither a hotkey nor a pen-box report.
  Report LastReport() const;
  // No callback report waits or runs (tests: every callback of the reports
  // read so far has returned).
  bool CallbacksIdle();
  // True when the calling thread is this object's reader thread or the
  // thread that runs its callbacks (a callback's transaction could never
  // get its answer in time: it fails at once).
  bool OnReaderThread() const;

 private:
  using ConnectionRef = std::shared_ptr<platform::HidConnection>;

  enum class AttemptEnd { Done, Failed, Aborted };
  // Writes the request and reads the node itself until the answer comes,
  // the time-out passes or the connection is dropped. Other reports it
  // meets are routed as the reader routes them.
  int WriteAndRead(const ConnectionRef& conn, const uint8_t* request, uint8_t* reply,
                   int timeoutMs, AttemptEnd* end);
  // Takes the node from the reader thread for a transaction (false when the
  // connection was dropped meanwhile), and gives it back.
  bool TakeNode(const ConnectionRef& conn);
  void ReturnNode();
  bool LockDeviceMutex(int timeoutMs);
  // A write bounded by timeoutMs even when the connection's own write is
  // not (WriteMayOverrun): it runs on the writer thread, which keeps the
  // connection until the write ends. While one is still in the kernel,
  // further writes fail at once.
  bool BoundedWrite(const ConnectionRef& conn, const uint8_t* data, int timeoutMs);
  void WriterThread();
  ConnectionRef Connection() const;
  // Drops `expected` (or whatever is open when null) and wakes its reader.
  void DropConnection(const platform::HidConnection* expected);
  void ReaderThread();
  void WatcherThread();
  // Hotkey and pen-box reports go to the callback thread, so that a slow
  // callback never stops the reader from draining the node.
  static bool IsCallbackReport(const uint8_t* report);
  void QueueCallbackReport(const uint8_t* report);
  void CallbackThread();
  bool Accepts(const std::string& path, int vid, int pid, const DeviceFilter& filter) const;
  bool EnterCall();
  void LeaveCall();

  const LinkProfile profile_;
  platform::HidBus* bus_;
  platform::ProcessList* processes_;
  platform::Clock* clock_;
  std::unique_ptr<platform::NamedMutex> deviceMutex_;
  std::string selfName_;
  const int openSettleMs_;
  const int watcherPeriodMs_;

  std::atomic<HotKeyCallBack> hotKeyCallBack_{nullptr};
  std::atomic<HotKeyCalPointCallBack> hotKeyCalPointCallBack_{nullptr};
  std::atomic<PenStatusCallBack> penStatusCallBack_{nullptr};

  mutable std::mutex filterMutex_;
  DeviceFilter filter_;
  bool discovered_ = false;          // lastDiscovery_ is valid
  int64_t lastDiscoveryMs_ = 0;      // monotonic
  uint64_t lastPresenceStamp_ = 0;
  std::set<std::string> unopenableLogged_;  // nodes whose failed open was logged

  // The open connection, shared by reference count so that closing it from
  // another thread never frees a descriptor that a read or write still uses.
  mutable std::mutex connMutex_;
  std::condition_variable connCv_;   // reader: connection present, busy cleared or stop
  ConnectionRef conn_;

  // Who reads the node (under connMutex_): the reader thread between
  // transactions, the caller during one. The reader goes back to the node
  // only after it has been left alone for a short while, so that a burst
  // of transactions does not pull it out of its read each time.
  std::condition_variable readerOutCv_;  // the reader has left its read
  bool txActive_ = false;
  uint64_t txCount_ = 0;        // transactions that took the node
  uint64_t txSeen_ = 0;         // the reader: txCount_ when it last saw one active
  bool readerWaitsForTx_ = false;  // untimed, for the active transaction's end
  bool readerInRead_ = false;
  platform::HidConnection* readerConn_ = nullptr;  // held by the reader while it reads
  std::chrono::steady_clock::time_point txEnded_{};

  mutable std::mutex reportMutex_;
  Report lastReport_{};

  std::atomic<int> busy_{0};
  std::atomic<bool> readerStop_{false};
  std::atomic<bool> watcherStop_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> shutDown_{false};

  std::mutex callsMutex_;
  std::condition_variable callsCv_;
  int activeCalls_ = 0;


  // The writer thread's hand-over (started on the first overrunning write).
  std::mutex writeMutex_;
  std::condition_variable writeCv_;
  bool writerStop_ = false;
  ConnectionRef writeConn_;    // the write in hand; null when idle
  Report writeData_{};
  uint64_t writeSeq_ = 0;      // writes handed over
  uint64_t writeDone_ = 0;     // writes ended
  bool writeOk_ = false;       // result of the last ended write

  // Reports for the callbacks, oldest first. Bounded: while a callback is
  // slow, the oldest waiting report gives way to a new one, so the last
  // press and the pen box's present state are always played.
  static constexpr size_t kMaxQueuedCallbacks = 32;
  std::mutex callbackMutex_;
  std::condition_variable callbackCv_;
  std::deque<Report> callbackQueue_;
  bool callbackStop_ = false;
  bool callbackRunning_ = false;

  std::thread reader_;
  std::thread watcher_;
  std::thread writer_;
  std::thread callbacks_;
  std::atomic<std::thread::id> callbackId_{};
  std::atomic<std::thread::id> readerId_{};
};

// Releases the device mutex when a transaction ends by any path.
class MutexGuard {
 public:
  explicit MutexGuard(platform::NamedMutex* mutex) : mutex_(mutex) {}
  ~MutexGuard();
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  platform::NamedMutex* mutex_;
};

}  // namespace device
