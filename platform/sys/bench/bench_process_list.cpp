// Cost of one process-list pass as the device watcher runs it every 5 ms.
// "cpu_pct_at_5ms" is the share of one core that pass takes at that period.
#include "platform/sys/proc_process_list.h"
#include "platform/sys/process_list.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <memory>

namespace {

int CountProcesses() {
  int n = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) n += std::isdigit(static_cast<unsigned char>(e->d_name[0])) ? 1 : 0;
    closedir(d);
  }
  return n;
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs `pass` as the benchmark loop and reports the CPU share it would take
// once every 5 ms.
template <typename Pass>
void RunPasses(benchmark::State& state, Pass pass) {
  const double start = ThreadCpuSeconds();
  for (auto _ : state) pass();
  const double perPass = (ThreadCpuSeconds() - start) / static_cast<double>(state.iterations());
  state.counters["us_per_pass"] = perPass * 1e6;
  state.counters["cpu_pct_at_5ms"] = perPass / 0.005 * 100.0;
  state.counters["processes"] = CountProcesses();
}

// The watcher's pass: a long-lived list asked for one name.
void BM_IsRunning_Steady(benchmark::State& state) {
  platform::ProcListOptions options;
  options.skipUnchangedListing = state.range(0) != 0;
  auto list = platform::NewProcProcessList("/proc", options);
  list->IsRunning("Calibration.exe");
  RunPasses(state, [&] { benchmark::DoNotOptimize(list->IsRunning("Calibration.exe")); });
}
// Long enough to include the re-checks of known processes (about once a second each).
BENCHMARK(BM_IsRunning_Steady)->ArgName("skip_unchanged")->Arg(1)->Arg(0)->MinTime(3.0);

// As the watcher runs it: one pass every 5 ms, so the re-checks of known
// processes (about once a second each) fall on fewer passes, and processes
// that other programs start in between are part of the cost. Only the pass
// is timed, in this thread's CPU time (wall time would count preemption).
template <typename Pass>
void RunAtWatcherCadence(benchmark::State& state, Pass pass) {
  double total = 0, clockCost = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double a = ThreadCpuSeconds();
    const double b = ThreadCpuSeconds();
    pass();
    const double c = ThreadCpuSeconds();
    state.SetIterationTime(c - b);
    total += c - b;
    clockCost += b - a;
  }
  const double perPass = std::max(0.0, total - clockCost) / static_cast<double>(state.iterations());
  state.counters["us_per_pass"] = perPass * 1e6;
  state.counters["cpu_pct_at_5ms"] = perPass / 0.005 * 100.0;
  state.counters["processes"] = CountProcesses();
}

void BM_IsRunning_WatcherCadence(benchmark::State& state) {
  auto list = platform::NewProcProcessList("/proc");
  list->IsRunning("Calibration.exe");
  RunAtWatcherCadence(state, [&] { benchmark::DoNotOptimize(list->IsRunning("Calibration.exe")); });
}
BENCHMARK(BM_IsRunning_WatcherCadence)->UseManualTime()->Iterations(1000);

// The floor at that cadence: a single small read from /proc per pass, which
// no pass can do without.
void BM_OneProcRead_WatcherCadence(benchmark::State& state) {
  int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  char buf[128];
  RunAtWatcherCadence(state, [&] { benchmark::DoNotOptimize(pread(fd, buf, sizeof buf, 0)); });
  close(fd);
}
BENCHMARK(BM_OneProcRead_WatcherCadence)->UseManualTime()->Iterations(1000);

// The first pass of a new list, which resolves every process.
void BM_IsRunning_Cold(benchmark::State& state) {
  RunPasses(state, [&] {
    auto list = platform::NewProcProcessList("/proc");
    benchmark::DoNotOptimize(list->IsRunning("Calibration.exe"));
  });
}
BENCHMARK(BM_IsRunning_Cold);

// A full snapshot of names (what Snapshot callers pay).
void BM_Snapshot_Steady(benchmark::State& state) {
  auto list = platform::NewProcProcessList("/proc");
  std::vector<std::string> names;
  list->Snapshot(names);
  RunPasses(state, [&] { benchmark::DoNotOptimize(list->Snapshot(names)); });
}
BENCHMARK(BM_Snapshot_Steady);

}  // namespace

BENCHMARK_MAIN();
