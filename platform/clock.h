// Monotonic clock that tests can replace.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() = 0;
};

Clock& DefaultClock();
// Null restores the system's monotonic clock.
void SetDefaultClockForTesting(Clock* clock);

// A clock that only moves when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t startMs = 1000000) : now_(startMs) {}
  int64_t NowMs() override { return now_; }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace platform
