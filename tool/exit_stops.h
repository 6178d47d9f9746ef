// The tool's worker threads belong to windows, and a window on the stack is
// never destroyed when the program ends by exit(), which the toolkit calls
// without unwinding when its display connection breaks. So each running
// worker keeps its stop in the program's exit stops; the device link's
// teardowns at exit run them before they free anything.
#pragma once

#include <mutex>

#include "platform/exit_stops.h"

namespace tool {

using platform::ExitStop;
using platform::RunKeptExitStops;

// Registers the exit handler again, once per `once`: a worker calls it after
// its first frame, when the toolkit has made what the worker draws with, so
// the stops run before those clean-ups.
void ArmExitStops(std::once_flag& once);

}  // namespace tool
