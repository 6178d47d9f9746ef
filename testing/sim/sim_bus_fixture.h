// Test set-up for code that talks to the frame through the process's HID bus:
// a private simulated bus folder that DefaultHidBus() points at, and a
// simulated frame on it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/hid/hid_bus.h"
#include "testing/sim/simulated_frame.h"

namespace simframe {

// A fresh 0700 folder as the simulated bus; DefaultHidBus() returns it until
// destruction, which restores the default bus and removes the folder.
class ScopedSimBus {
 public:
  enum class Env { Leave, Set };  // Set also exports NORVASH_SIM_HID (for child processes)
  explicit ScopedSimBus(Env env = Env::Leave);
  ~ScopedSimBus();
  ScopedSimBus(const ScopedSimBus&) = delete;
  ScopedSimBus& operator=(const ScopedSimBus&) = delete;

  bool ok() const { return bus_ != nullptr; }
  const std::string& dir() const { return dir_; }
  platform::HidBus& bus() { return *bus_; }

 private:
  std::string dir_;
  std::unique_ptr<platform::HidBus> bus_;
  bool envSet_ = false;
  std::optional<std::string> oldEnv_;
};

// A private bus with one simulated frame on it.
struct ScopedSimFrame {
  explicit ScopedSimFrame(FrameInfo info = FrameInfo(),
                          ScopedSimBus::Env env = ScopedSimBus::Env::Leave)
      : bus(env), frame(bus.ok() ? SimulatedFrame::Start(bus.dir(), "frame", std::move(info))
                                 : nullptr) {}
  bool ok() const { return bus.ok() && frame != nullptr; }

  ScopedSimBus bus;                      // declared first: outlives the frame
  std::unique_ptr<SimulatedFrame> frame;
};

}  // namespace simframe
