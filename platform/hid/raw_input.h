// Reports of every HID interface with a registered usage, whichever program
// has the focus: present interfaces are opened at once, arrivals and
// removals are followed through the bus's watcher. Each report is handed
// over as the system's raw input does it: report id first (0 for a device
// without ids), zero-padded to the collection's longest input report.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid_bus.h"

namespace platform {

struct RawInputUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

class RawInput {
 public:
  // Reports waiting beyond this many are dropped until the owner takes them.
  static constexpr size_t kMaxQueued = 256;

  // `wake` is called, on a reader thread and without data, after reports
  // were queued; the owner then calls Take() on its own thread. The bus must
  // outlive this object.
  RawInput(HidBus& bus, std::vector<RawInputUsage> usages, std::function<void()> wake);
  // Stop().
  ~RawInput();

  // The reports queued so far, oldest first. Any thread.
  std::vector<std::vector<uint8_t>> Take();
  // Stops the watcher and every reader and joins them; nothing is queued
  // and wake is not called afterwards.
  void Stop();
  // Interfaces being read now.
  size_t OpenCount();

 private:
  struct Reader {
    std::unique_ptr<HidConnection> connection;
    std::thread thread;
    bool done = false;
  };

  bool Wanted(const HidInterfaceInfo& info) const;
  void OpenIfWanted(const HidInterfaceInfo& info);
  void ReadLoop(Reader* reader, HidInterfaceInfo info);
  // Joins readers whose device went away.
  void Reap();
  // Ends the reader of an interface that was removed.
  void Close(const std::string& path);

  HidBus& bus_;
  const std::vector<RawInputUsage> usages_;
  const std::function<void()> wake_;
  std::unique_ptr<HidWatch> watch_;

  std::mutex mutex_;
  bool stopped_ = false;
  std::map<std::string, std::unique_ptr<Reader>> readers_;  // by interface path
  std::deque<std::vector<uint8_t>> queue_;
};

}  // namespace platform
