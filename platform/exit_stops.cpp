#include "platform/exit_stops.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Trivially destructible or never destroyed: still usable in the exit. The
// map lives in static storage, not on the heap: a library carrying its own
// copy (the device library) may be unloaded, and its empty map goes with it.
std::mutex g_mutex;
unsigned long g_lastId = 0;
using Stops = std::map<unsigned long, std::function<void()>>;
alignas(Stops) unsigned char g_stopsStorage[sizeof(Stops)];
Stops* const g_stops = new (g_stopsStorage) Stops;

void AtExit() { RunKeptExitStops(); }

}  // namespace

void ExitStop::Rearm() { std::atexit(AtExit); }

void ExitStop::Keep(std::function<void()> stop) {
  Rearm();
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
    for (auto it = g_stops->rbegin(); it != g_stops->rend(); ++it) stops.push_back(std::move(it->second));
    g_stops->clear();
  }
  for (const std::function<void()>& stop : stops) stop();
}

}  // namespace platform
