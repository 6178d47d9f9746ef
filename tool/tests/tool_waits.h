// Waits of the tool's tests: each ends as soon as what it waits for holds;
// the deadline is reached only on failure, so it is generous and widened by
// NORVASH_TIMING_SCALE.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/fake_services.h"
#include "platform/ui/wnd.h"
#include "testing/support/timing.h"

namespace tool_test {

using testsupport::Scaled;

// Pumps the UI thread until `done` holds or the (scaled) deadline passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  return ui::PumpUntil(done, Scaled(ms));
}

// Pumps until everything posted to the UI thread before the call has run:
// what a test judges as "nothing happened" is judged after the posted work
// that could have made it happen.
inline bool RunPosted() {
  auto ran = std::make_shared<bool>(false);
  ui::PostToUi([ran] { *ran = true; });
  return WaitUntil([&] { return *ran; });
}

// Plugs the simulated frame back in unless it is, once what was scheduled
// has played: an unplug still on its way would otherwise land after the
// check and leave the frame out.
template <class Frame>
void PlugBackIn(Frame& frame) {
  frame.WaitIdle(Scaled(30000));
  if (!frame.Plugged()) frame.Plug();
}

}  // namespace tool_test
