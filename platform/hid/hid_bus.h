// HID bus: enumeration, opening and change notification of HID interfaces.
// Two backends share this interface: hidraw (real frames) and a simulated bus
// (AF_UNIX sockets) selected by an environment variable. Everything above
// this layer is identical for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr size_t kHidReportSize = 64;

// One top-level collection of a HID device. `path` has the Windows shape
// "...&colNN..." (two digits, lower case) when the device has several
// top-level collections, so path fragments like "&col03" select it.
struct HidInterfaceInfo {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
  // The collection's usage, and its longest input report in bytes (with the
  // report id byte when the device numbers its reports).
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  size_t inputReportSize = 0;
  bool reportIds = false;
};

enum class HidReadResult {
  Report,   // one report was read into the buffer
  Woken,    // Wake() was called
  HungUp,   // the device went away; the connection is dead
  Error,    // any other failure; the connection should be dropped
  TimedOut, // ReadFor's time-out passed without a report
};

// An open interface. Thread-safe: one thread may block in Read while
// another writes or calls Wake. Destroying it closes the descriptor; the
// owner must make sure no other thread is inside Read/Write at that time.
class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Writes one report (byte 0 is the report id). Returns true when all bytes
  // were written within timeoutMs.
  virtual bool Write(const uint8_t* data, size_t len, int timeoutMs) = 0;
  // True when Write may block past its time-out and cannot be cancelled
  // (hidraw: the USB layer holds a write for up to about 5 s). The caller
  // then bounds the wait itself and keeps the connection alive until the
  // write ends.
  virtual bool WriteMayOverrun() const { return false; }
  // Blocks (poll, never busy-waits) until a report arrives, Wake() is called,
  // the device hangs up or timeoutMs passes (negative: no limit). On
  // Report, *got is the number of bytes read.
  virtual HidReadResult ReadFor(uint8_t* buf, size_t cap, size_t* got, int timeoutMs) = 0;
  HidReadResult Read(uint8_t* buf, size_t cap, size_t* got) { return ReadFor(buf, cap, got, -1); }
  // Makes a blocked or the next Read return Woken.
  virtual void Wake() = 0;
  virtual const std::string& Path() const = 0;
};

enum class HidChange { Arrival, Removal };
using HidChangeCallback = std::function<void(HidChange, const std::string& path)>;

// A running change watcher; destroying it stops and joins its thread (so
// not from inside its own callback). Changes after Watch() returns are
// reported; a node replaced under the same path gives removal, then arrival.
class HidWatch {
 public:
  virtual ~HidWatch() = default;
};

class HidBus {
 public:
  virtual ~HidBus() = default;
  // Present interfaces, in a stable enumeration order.
  virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
  // Opens an interface for reading and writing; null on failure.
  virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
  // Open, saying in *why (when not null) why it failed: the node and the
  // system's reason where a backend knows them.
  virtual std::unique_ptr<HidConnection> OpenExplained(const std::string& path, std::string* why) {
    auto c = Open(path);
    if (!c && why) *why = "cannot be opened";
    return c;
  }
  // A cheap value that changes whenever the set of present interfaces
  // changes (no descriptor parsing, no opening).
  virtual uint64_t PresenceStamp() = 0;
  // Calls back (on a watcher thread) on arrival and removal of interfaces.
  // The watch must not outlive the bus.
  virtual std::unique_ptr<HidWatch> Watch(HidChangeCallback cb) = 0;
};

// The process's bus: the simulated bus when NORVASH_SIM_HID names a safe
// directory (owned by the user, not group- or world-writable), else hidraw.
HidBus& DefaultHidBus();

// The folder of the simulated bus that DefaultHidBus returns now; empty when
// it returns the real bus (or a test's replacement).
std::string DefaultSimulatedBusFolder();

// Replaces the bus returned by DefaultHidBus (tests); null restores the default.
void SetDefaultHidBusForTesting(HidBus* bus);
// Frees the buses DefaultHidBus made; the next call makes new ones. For a
// library's unload: only once nothing uses them (every connection closed,
// every thread that asks joined).
void ReleaseDefaultHidBuses();

// Backends, for tests that want a specific one.
std::unique_ptr<HidBus> MakeHidrawBus(const std::string& sysfsRoot = "/sys",
                                      const std::string& devRoot = "/dev");
std::unique_ptr<HidBus> MakeSimulatedHidBus(const std::string& dir);

}  // namespace platform
