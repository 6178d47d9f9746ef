// A program's workers often belong to objects that exit() never destroys: a
// window on main's stack, a static. The toolkit calls exit() without
// unwinding when its display connection breaks, and a worker left running
// would draw, or wait on a child, while the libraries are torn down under
// it. So each running worker keeps its stop here, and an exit handler runs
// the stops kept. Nothing here touches a window or an event loop.
#pragma once

#include <functional>

namespace platform {

// One worker's stop, kept from its start to its join.
class ExitStop {
 public:
  ExitStop() = default;
  ~ExitStop() { Clear(); }
  ExitStop(const ExitStop&) = delete;
  ExitStop& operator=(const ExitStop&) = delete;

  // At the worker's start: `stop` asks the worker to end, joins it and
  // sweeps what it left. Registers the exit handler again (see Rearm).
  void Keep(std::function<void()> stop);
  // Once the worker is joined.
  void Clear();
  bool kept() const { return id_ != 0; }

  // Registers the exit handler again. Exit handlers run in the reverse order
  // of their registration, and a library registers its teardown when it is
  // first used: a worker calls this once it has made what it works with
  // (its first frame drawn, its child started), so its stop runs before
  // every teardown of those.
  static void Rearm();

 private:
  unsigned long id_ = 0;
};

// The exit handler's work: runs each stop kept, once, the newest first (on
// the thread in exit). Tests call it as the exit would.
void RunKeptExitStops();

}  // namespace platform
