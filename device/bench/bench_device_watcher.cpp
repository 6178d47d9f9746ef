// Share of one core the link's watcher takes ("Calibration.exe" check every
// 5 ms on the machine's real process list), with no frame attached:
//   Quiet   the machine as it is
//   Churn   a helper process starts and reaps about 260 short-lived
//           processes a second (a build, a shell loop) meanwhile
// Each iteration lets the link idle for one second and counts the process's
// CPU time over it; every other thread of the link sleeps without a time-out
// then, so that time is the watcher's: its timed sleep, the wake-up and the
// pass. "cpu_pct" is that share of a core, "us_per_pass" the same per 5 ms
// pass; "lookups_per_pass" what the process list looked at besides the
// counter (cheap tests, look-ups, listings). The floor under churn shows what
// the churn alone does to a thread's wake-ups. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true for
// medians that do not drift with the machine's load.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "device/hid_device.h"
#include "platform/hid/hid_bus.h"
#include "platform/sys/proc_process_list.h"

extern char** environ;

namespace {

constexpr int kPeriodMs = 5;
constexpr int kChurnPerSecond = 260;

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A child process that starts /bin/true kChurnPerSecond times a second
// until killed. Forked before the link's threads exist.
pid_t StartChurn() {
  pid_t pid = fork();
  if (pid != 0) return pid;
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long step = 1000000000L / kChurnPerSecond;
  for (;;) {
    pid_t child;
    if (posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ) == 0) waitpid(child, nullptr, 0);
    next.tv_nsec += step;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// Runs the benchmark's iterations: one second each, counting the process's
// CPU time; sets the per-pass figures.
void MeasureIdle(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double c1 = ProcessCpuSeconds();
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    state.SetIterationTime(w);
    cpu += c1 - c0;
    wall += w;
  }
  state.counters["cpu_pct"] = cpu / wall * 100.0;
  state.counters["us_per_pass"] = cpu / (wall / (kPeriodMs * 1e-3)) * 1e6;
}

void StopChurn(pid_t churner) {
  if (churner <= 0) return;
  kill(churner, SIGKILL);
  waitpid(churner, nullptr, 0);
}

void RunWatcher(benchmark::State& state, bool churn) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/watchbench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const pid_t churner = churn ? StartChurn() : 0;
  {
    // An empty simulated bus: nothing to open, so only the watcher runs.
    auto bus = platform::MakeSimulatedHidBus(dir);
    // The machine's process list as the link has it by default, counted.
    auto processes = platform::NewProcProcessList("/proc", platform::ProcListOptions());
    device::HidDevice::Options o;
    o.bus = bus.get();
    o.processes = processes.get();
    o.mutexName = "DEVICESEVICE-watchbench-" + std::to_string(getpid());
    o.watcherPeriodMs = kPeriodMs;
    device::HidDevice link(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // first full listing done
    platform::ProcListStats s0, s1;
    platform::ReadProcListStats(*processes, &s0);
    MeasureIdle(state);
    platform::ReadProcListStats(*processes, &s1);
    const double passes = std::max<double>(1, static_cast<double>(s1.passes - s0.passes));
    const uint64_t lookups = (s1.leaderChecks - s0.leaderChecks) + (s1.probes - s0.probes) +
                             (s1.youngChecks - s0.youngChecks) + (s1.oldChecks - s0.oldChecks) +
                             (s1.confirmations - s0.confirmations) + (s1.listings - s0.listings) +
                             (s1.cmdlineReads - s0.cmdlineReads);
    state.counters["lookups_per_pass"] = static_cast<double>(lookups) / passes;
  }
  StopChurn(churner);
  std::filesystem::remove_all(dir);
}

// The floor: a thread that only sleeps 5 ms per pass, as the watcher does.
// On a virtual machine the wake-up alone can cost more than the pass.
void RunFloor(benchmark::State& state, bool churn) {
  const pid_t churner = churn ? StartChurn() : 0;
  std::atomic<bool> stop{false};
  std::thread sleeper([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  MeasureIdle(state);
  stop.store(true);
  sleeper.join();
  StopChurn(churner);
}

void BM_TimedSleepFloor(benchmark::State& state) { RunFloor(state, false); }
BENCHMARK(BM_TimedSleepFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TimedSleepFloorUnderChurn(benchmark::State& state) { RunFloor(state, true); }
BENCHMARK(BM_TimedSleepFloorUnderChurn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WatcherQuiet(benchmark::State& state) { RunWatcher(state, false); }
BENCHMARK(BM_WatcherQuiet)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WatcherUnderChurn(benchmark::State& state) { RunWatcher(state, true); }
BENCHMARK(BM_WatcherUnderChurn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
