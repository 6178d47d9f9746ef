// The debug channel: one-line diagnostics for a person looking into a
// problem, never shown to the user. Lines go to standard error with a
// "norvash: " prefix unless a sink is set (tests).
#pragma once

#include <string>

namespace platform {

void DebugLog(const std::string& line);

using DebugSink = void (*)(const std::string& line);
// Null restores standard error.
void SetDebugSinkForTesting(DebugSink sink);

}  // namespace platform
