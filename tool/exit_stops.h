// The tool's worker threads belong to windows, and a window on the stack is
// never destroyed when the program ends by exit(), which the toolkit calls
// without unwinding when its display connection breaks. A worker left
// running would draw and read the frame while the libraries are torn down
// under it. So each running worker keeps its stop here, and an exit handler
// runs the stops kept. Nothing here touches a window or an event loop.
#pragma once

#include <functional>
#include <mutex>

namespace tool {

// One worker's stop, kept from its start to its join.
class ExitStop {
 public:
  ExitStop() = default;
  ~ExitStop() { Clear(); }
  ExitStop(const ExitStop&) = delete;
  ExitStop& operator=(const ExitStop&) = delete;

  // At the worker's start: `stop` asks the worker to end and joins it.
  // Registers the exit handler the first time.
  void Keep(std::function<void()> stop);
  // Once the worker is joined.
  void Clear();

 private:
  unsigned long id_ = 0;
};

// Registers the exit handler again, once per `once`: a worker calls it after
// its first frame, when the toolkit has made what the worker draws with.
// Exit handlers run in the reverse order of their registration, so the stops
// then run before those clean-ups. The device link's teardowns, made
// whenever the link is first used, run the stops themselves first.
void ArmExitStops(std::once_flag& once);

// The exit handler's work: runs each stop kept, once (on the thread in exit).
void RunKeptExitStops();

}  // namespace tool
