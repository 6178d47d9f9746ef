// A HidDevice on a fake bus with its own device mutex, and helpers to wait
// for the reader without relying on timing.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "device/hid_device.h"
#include "device/tests/fake_hid.h"
#include "platform/clock.h"
#include "testing/support/timing.h"

namespace device {
namespace testing {

inline std::string UniqueMutexName() {
  static std::atomic<int> counter{0};
  return "DEVICESEVICE-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Polls `done` until it holds or the generous deadline (widened by the
// timing scale) passes.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::Scaled(timeoutMs));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Rig {
  explicit Rig(const LinkProfile& profile = LinkProfile::Tool(), bool withFrame = true,
               std::string mutexName = UniqueMutexName()) {
    if (withFrame) bus.AddFrame();
    HidDevice::Options o;
    o.profile = profile;
    o.bus = &bus;
    o.processes = &processes;
    o.clock = &clock;
    o.mutexName = std::move(mutexName);
    o.selfName = "device_tests";
    o.openSettleMs = 0;
    device = std::make_unique<HidDevice>(o);
  }

  // Sends a barrier report and waits until the reader has dispatched it, so
  // every report injected before it has been handled.
  bool Drain() {
    Report barrier = MakeReport({0xFD, 0x77, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, ++barrierSeq});
    bus.Inject(barrier);
    return WaitUntil([&] { return device->LastReport() == barrier && device->CallbacksIdle(); });
  }

  FakeHidBus bus;
  FakeProcessList processes;
  platform::ManualClock clock;
  std::unique_ptr<HidDevice> device;
  uint8_t barrierSeq = 0;
};

}  // namespace testing
}  // namespace device
