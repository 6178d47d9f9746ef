// The exit stops through the program's real end: exit() runs them itself,
// with nothing calling them but the exit handlers the stops register.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tool/exit_stops.h"

namespace tool {
namespace {

// exit() unwinds nothing: a worker left running outlives the window that
// owns it into the libraries' teardown, unless its kept stop ends it.
TEST(ExitStops, AnExitStopsAndJoinsTheWorkersStillRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> stopping{false};
        std::atomic<int> turns{0};
        std::thread worker([&] {
          while (!stopping) {
            ++turns;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        });
        ExitStop stop;
        stop.Keep([&] {
          stopping = true;
          worker.join();
          std::fprintf(stderr, "the worker was stopped and joined\n");
        });
        while (turns == 0) std::this_thread::yield();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "the worker was stopped and joined");
}

}  // namespace
}  // namespace tool
