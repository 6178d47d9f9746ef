/*
 * Waits on the condition variable until set_ holds, or until the timeout passes.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> l(m_);
  auto ready = [this] { return set_; };
  bool ok;
  if (timeoutMs < 0) {
    cv_.wait(l, ready);
    ok = true;
  } else {
    ok = cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), ready);
  }
  // Clearing under the lock lets only one woken waiter consume an auto-reset signal; the others
  // see false and keep waiting.
  if (ok && !manual_) set_ = false;
  return ok;
}

}  // namespace platform
