#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/hid/hid_bus.h"
#include "platform/hid/sim_common.h"

namespace platform {
namespace {

std::atomic<HidBus*> g_override{nullptr};

// The buses made so far. Kept for the life of the process, as callers keep
// references, unless a library frees them at unload. Plain pointers: nothing
// here runs a destructor at exit, when threads may still use them.
std::mutex g_mu;
std::map<std::string, HidBus*>* g_sims = nullptr;
HidBus* g_hidraw = nullptr;

}  // namespace

HidBus& DefaultHidBus() {
  if (HidBus* b = g_override.load()) return *b;
  // Looked at on every call, so a test or a tool can switch the simulated
  // folder at run time. An unusable folder silently means the real bus.
  const char* dir = std::getenv("NORVASH_SIM_HID");
  std::lock_guard<std::mutex> l(g_mu);
  if (dir && *dir && sim_internal::IsSafeDir(dir)) {
    if (!g_sims) g_sims = new std::map<std::string, HidBus*>();
    HidBus*& bus = (*g_sims)[dir];
    if (!bus) bus = MakeSimulatedHidBus(dir).release();
    if (bus) return *bus;
  }
  if (!g_hidraw) g_hidraw = MakeHidrawBus().release();
  return *g_hidraw;
}

std::string DefaultSimulatedBusFolder() {
  if (g_override.load()) return {};
  const char* dir = std::getenv("NORVASH_SIM_HID");
  if (dir && *dir && sim_internal::IsSafeDir(dir)) return dir;
  return {};
}

void SetDefaultHidBusForTesting(HidBus* bus) { g_override.store(bus); }

void ReleaseDefaultHidBuses() {
  std::lock_guard<std::mutex> l(g_mu);
  if (g_sims) {
    for (auto& [dir, bus] : *g_sims) delete bus;
    delete g_sims;
    g_sims = nullptr;
  }
  delete g_hidraw;
  g_hidraw = nullptr;
}

}  // namespace platform
