// The main of a test program that needs a real X server: without one it
// reports itself skipped (77), as the test scripts expect.
#pragma once

#include <functional>

namespace tooltest {

// Runs `run` (by default all tests) while the application lives on X.
int RunOnX(int& argc, char** argv, const std::function<int()>& run = {});

}  // namespace tooltest
