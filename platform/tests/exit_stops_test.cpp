#include "platform/exit_stops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// What a worker uses, made before or after its start, each torn down by an
// exit handler registered when it is made, as a library does at first use.
std::atomic<bool> g_before{false}, g_after{false};
std::atomic<bool> g_stop{false};
std::thread* g_worker = nullptr;

void TearDownBefore() { g_before = false; }
void TearDownAfter() { g_after = false; }

// Ends the process with 2 when either went.
void CheckBothThere() {
  if (g_before && g_after) return;
  std::fputs("torn down under the worker\n", stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

// The worker uses both until it is stopped.
void Work() {
  while (!g_stop) {
    CheckBothThere();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// exit() with one worker running: its stop joins it before either teardown
// runs. `rearm` as a worker does once it has made what it uses.
[[noreturn]] void ExitWithAWorker(bool rearm) {
  g_before = true;
  std::atexit(TearDownBefore);
  static platform::ExitStop stop;
  stop.Keep([] {
    CheckBothThere();
    g_stop = true;
    g_worker->join();
    std::fputs("stopped\n", stderr);
    std::fflush(stderr);
  });
  g_after = true;
  g_worker = new std::thread(Work);
  // Its teardown registered after the start, as at a library's first use by the worker.
  std::atexit(TearDownAfter);
  if (rearm) platform::ExitStop::Rearm();
  std::exit(1);
}

TEST(ExitStops, AWorkersStopRunsBeforeWhatItUsesIsTornDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Made before the worker's start: kept from the start.
  // Made after it: the worker's rearming after its first step covers it.
  EXPECT_EXIT(ExitWithAWorker(true), ::testing::ExitedWithCode(1), "stopped");
  // Without the rearming the later teardown runs under the worker.
  EXPECT_EXIT(ExitWithAWorker(false), ::testing::ExitedWithCode(2), "torn down under the worker");
}

TEST(ExitStops, StopsRunOnceTheNewestFirstAndAClearedOneNever) {
  std::string order;
  {
    platform::ExitStop first, cleared, last;
    first.Keep([&] { order += "first "; });
    cleared.Keep([&] { order += "cleared "; });
    last.Keep([&] { order += "last "; });
    cleared.Clear();
    platform::RunKeptExitStops();
    platform::RunKeptExitStops();
  }
  EXPECT_EQ(order, "last first ");
}

}  // namespace
