// One simulated frame for the whole test program: the process's device
// object keeps the bus it was created on.
#pragma once

#include "testing/sim/sim_bus_fixture.h"

namespace tool_test {

simframe::ScopedSimFrame& Sim();

}  // namespace tool_test
