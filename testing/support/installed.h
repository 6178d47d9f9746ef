// Tests that need a program scripts/install brings (the office suite, ffmpeg,
// espeak-ng, xdotool, Xvfb and the like): where CI=true a missing one is a
// failure, since CI has run scripts/install and a skip there would hide a
// missing install step; elsewhere the test is skipped.
//
//   NORVASH_NEEDS_INSTALLED(haveProgram("/usr/bin/ffmpeg"), "ffmpeg");
//
// In a test body or a fixture's SetUp (it returns from the function).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace testsupport

#define NORVASH_NEEDS_INSTALLED(present, what)                                      \
  if (present) {                                                                      \
  } else if (::testsupport::UnderCi())                                                \
    GTEST_FAIL() << what << " missing, which scripts/install brings (CI=true)"; \
  else                                                                                \
    GTEST_SKIP() << what << " missing"
