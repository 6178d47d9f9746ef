/*
 * Rearms the platform exit handler at most once per given once_flag.
 */
#include "tool/exit_stops.h"

namespace tool {

void ArmExitStops(std::once_flag& once) {
  std::call_once(once, [] { platform::ExitStop::Rearm(); });
}

}  // namespace tool
