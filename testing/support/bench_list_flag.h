// For benchmark programs with a main of their own that print figures rather
// than run Google Benchmark cases: they honour the listing flag as a Google
// Benchmark program does, so that listing them never starts a long run.
#pragma once

#include <cstring>

namespace testsupport {

// Whether the arguments hold --benchmark_list_tests (alone or =true/1/yes).
inline bool BenchmarkListRequested(int argc, char** argv) {
  constexpr char kFlag[] = "--benchmark_list_tests";
  const size_t n = sizeof kFlag - 1;
  bool on = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, n) != 0) continue;
    const char* v = argv[i] + n;
    if (*v == '\0') {
      on = true;
    } else if (*v == '=') {
      ++v;
      on = !(std::strcmp(v, "false") == 0 || std::strcmp(v, "0") == 0 || std::strcmp(v, "no") == 0 ||
             std::strcmp(v, "f") == 0 || std::strcmp(v, "n") == 0);
    }
  }
  return on;
}

}  // namespace testsupport
