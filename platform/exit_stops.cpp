#include "platform/exit_stops.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Trivially destructible or never destroyed: still usable in the exit.
std::mutex g_mutex;
unsigned long g_lastId = 0;
auto* const g_stops = new std::map<unsigned long, std::function<void()>>;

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
