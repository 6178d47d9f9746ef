/*
 * Gives the process a millisecond monotonic clock, or a clock installed by tests in its place.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

class SteadyClock : public Clock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// Atomic, so a test can swap the clock while other threads call DefaultClock without a lock.
std::atomic<Clock*> g_override{nullptr};

}  // namespace

Clock& DefaultClock() {
  static SteadyClock steady;
  Clock* c = g_override.load();
  return c ? *c : steady;
}

void SetDefaultClockForTesting(Clock* clock) { g_override.store(clock); }

}  // namespace platform
