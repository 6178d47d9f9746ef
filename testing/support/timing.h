// Deadlines of tests: every wait polls for what it waits for and ends as soon
// as it holds; the deadline is reached only on failure, so it is generous and
// widened by NORVASH_TIMING_SCALE (sanitizer builds, a crowded machine).
//
//   ASSERT_TRUE(testsupport::PollUntil([&] { return seen(); }, testsupport::Scaled(60000)));
//
// Qt tests pass a step that spins the event loop, e.g.
//   [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
// (not QtTest's QTRY_* macros: they report to QtTest, so under GoogleTest a
// time-out there lets the test pass.)
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testsupport {

// The factor of NORVASH_TIMING_SCALE, at least 1.
inline int TimingScale() {
  const char* s = std::getenv("NORVASH_TIMING_SCALE");
  const int k = s ? std::atoi(s) : 1;
  return k > 0 ? k : 1;
}

// A bound of `ms` milliseconds, widened by the timing scale.
inline int Scaled(int ms) { return ms * TimingScale(); }

// Polls `done` until it holds or `ms` milliseconds (already scaled by the
// caller) have passed; `step` runs between polls (by default a short sleep).
// Returns whether `done` held. The last poll comes after the deadline, so a
// condition that became true while the step ran is still seen.
inline bool PollUntil(const std::function<bool()>& done, int ms,
                      const std::function<void()>& step = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return done();
    if (step)
      step();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testsupport
