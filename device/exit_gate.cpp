#include "device/exit_gate.h"

#include <atomic>

namespace device {

namespace {
// Trivially destructible: still there for the last teardown.
std::atomic<void (*)()> g_stopUsers{nullptr};
}  // namespace

void SetExitGate(void (*stopUsers)()) { g_stopUsers.store(stopUsers); }

void PassExitGate() {
  if (void (*stop)() = g_stopUsers.load()) stop();
}

}  // namespace device
