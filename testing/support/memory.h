// This process's resident memory from /proc, for tests that bound what a path
// keeps or peaks at. Sanitizer builds define ZEV_UNDER_SANITIZER: their
// allocators keep freed memory, so such bounds are left out there.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEV_UNDER_SANITIZER 1
#endif
#endif

namespace testsupport {

// A field of /proc/self/status (e.g. "VmRSS", "VmHWM") in KiB, or -1.
inline long long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const char* p = line.c_str() + prefix.size();
    char* end = nullptr;
    const long long kib = std::strtoll(p, &end, 10);
    if (end == p || std::string(end).find("kB") == std::string::npos) return -1;
    return kib;
  }
  return -1;
}

// The same in MiB, or -1.
inline double StatusMiB(const char* field) {
  const long long kib = StatusKiB(field);
  return kib < 0 ? -1 : kib / 1024.0;
}

// Starts the peak resident size (VmHWM) afresh from the current one.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

}  // namespace testsupport
