#include "tool/exit_stops.h"

#include "device/exit_gate.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace tool {

namespace {

// Trivially destructible or never destroyed: still usable in the exit.
std::mutex g_mutex;
unsigned long g_lastId = 0;
auto* const g_stops = new std::map<unsigned long, std::function<void()>>;

void AtExit() { RunKeptExitStops(); }

}  // namespace

void ArmExitStops(std::once_flag& once) {
  std::call_once(once, [] {
    std::atexit(AtExit);
    // The device link's teardowns, wherever their handlers fall in the
    // order, stop the workers before they free what a worker may use.
    device::SetExitGate(AtExit);
  });
}

void ExitStop::Keep(std::function<void()> stop) {
  static std::once_flag firstKeep;
  ArmExitStops(firstKeep);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (id_ == 0) id_ = ++g_lastId;
  (*g_stops)[id_] = std::move(stop);
}

void ExitStop::Clear() {
  if (id_ == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stops->erase(id_);
  id_ = 0;
}

void RunKeptExitStops() {
  std::vector<std::function<void()>> stops;
  {
    // Taken out first: each stop clears its own entry as it joins.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [id, stop] : *g_stops) stops.push_back(std::move(stop));
    g_stops->clear();
  }
  for (const std::function<void()>& stop : stops) stop();
}

}  // namespace tool
