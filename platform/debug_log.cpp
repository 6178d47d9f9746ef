#include "platform/debug_log.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// Both trivially destructible: a line logged while the process (or a
// library) is being torn down still finds them.
std::mutex g_sinkMutex;
DebugSink g_sink = nullptr;

}  // namespace

void DebugLog(const std::string& line) {
  std::lock_guard<std::mutex> l(g_sinkMutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  std::fprintf(stderr, "norvash: %s\n", line.c_str());
}

void SetDebugSinkForTesting(DebugSink sink) {
  std::lock_guard<std::mutex> l(g_sinkMutex);
  g_sink = sink;
}

}  // namespace platform
