#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/hid/hid_bus.h"
#include "platform/hid/sim_common.h"

namespace platform {
namespace {

std::atomic<HidBus*> g_override{nullptr};

}  // namespace

HidBus& DefaultHidBus() {
  if (HidBus* b = g_override.load()) return *b;
  // Looked at on every call, so a test or a tool can switch the simulated
  // folder at run time. An unusable folder silently means the real bus.
  const char* dir = std::getenv("NORVASH_SIM_HID");
  if (dir && *dir && sim_internal::IsSafeDir(dir)) {
    static std::mutex mu;
    // Buses stay alive for the life of the process: callers keep references.
    static auto* sims = new std::map<std::string, std::unique_ptr<HidBus>>();
    std::lock_guard<std::mutex> l(mu);
    auto& bus = (*sims)[dir];
    if (!bus) bus = MakeSimulatedHidBus(dir);
    if (bus) return *bus;
  }
  static HidBus* hidraw = MakeHidrawBus().release();
  return *hidraw;
}

void SetDefaultHidBusForTesting(HidBus* bus) { g_override.store(bus); }

}  // namespace platform
