// Helpers of the chart and drawing tests: the frame's request log as short
// names, and timing bounds that a sanitizer build widens.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/support/timing.h"
#include "tool/tests/tool_test_env.h"

namespace tool_test {

// Timing bounds are multiplied by NORVASH_TIMING_SCALE (sanitizer stages).
using testsupport::Scaled;

// One logged request by name: "CC" and "FF" (test mode on and off),
// "LED<n>", "INIT", "S<area>" (first block of a scan area), "s<area>"
// (a later block), "INFO" (device information), else "?".
inline std::string RequestName(const simframe::LoggedRequest& r) {
  const auto& b = r.bytes;
  if (b[0] != 0xFD) return "?";
  if (b[1] == 0xA4 && b[2] == 0x00) return b[5] == 0xCC ? "CC" : b[5] == 0xFF ? "FF" : "A4";
  if (b[1] == 0xA8 && b[2] == 0x08) return "LED" + std::to_string(b[5]);
  if (b[1] == 0xA2 && b[2] == 0x09) return "INIT";
  if (b[1] == 0xA5 && b[2] == 0x01) return (b[6] == 0 && b[7] == 0 ? "S" : "s") + std::to_string(b[5]);
  if (b[1] == 0xA3 || (b[1] == 0xA5 && b[2] == 0x00) || (b[1] == 0xA8 && b[2] == 0x10)) return "INFO";
  return "?";
}

inline std::vector<std::string> RequestNames(size_t from = 0) {
  return Sim().frame->WithModel([&](simframe::FrameModel& m) {
    std::vector<std::string> out;
    const auto& log = m.log();
    for (size_t i = from; i < log.size(); ++i) out.push_back(RequestName(log[i]));
    return out;
  });
}

inline size_t LogSize() {
  return Sim().frame->WithModel([](simframe::FrameModel& m) { return m.log().size(); });
}

}  // namespace tool_test
