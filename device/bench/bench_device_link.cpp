// Transactions per second through the device link against the in-process
// simulated frame (no reply delay), beside baselines that move the same 64
// bytes. Each figure's label says what it measures:
//   RawSocketPingPong      bare socket pair, caller <-> echo thread: the floor
//                          of any request/answer between two threads.
//   RawSocketWithReader    the same echo, but the answer is read by a third
//                          thread and handed to the caller through a
//                          condition variable: the shape every link with a
//                          reader thread has, without the link's own work.
//   RawFrameConnection     the frame's own bus connection driven directly
//                          (write, acknowledgement, answer on one thread).
//   LinkTransaction        HidDevice::Transact: device mutex, taking the node
//                          from the reader, write, the caller's own read and
//                          reply matching.
// Like with like: LinkTransaction against RawFrameConnection shows the
// link's own cost on the same frame; against RawSocketPingPong the simulated
// frame's cost as well (the frame model's work, the acknowledgement riding
// in the answer). Both sides make as many system calls per request as the
// bare ping-pong, so wall times mostly follow where the scheduler puts the
// threads: run pinned, with --benchmark_enable_random_interleaving=true so
// that the figures to compare share the same conditions.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "device/hid_device.h"
#include "platform/hid/hid_bus.h"
#include "platform/sys/named_mutex.h"
#include "platform/sys/process_list.h"
#include "testing/sim/sim_bus_fixture.h"

namespace {

using device::Report;

Report GetTouchMode() {
  Report r{};
  r[0] = 0xFD;
  r[1] = 0xA4;
  r[2] = 0x04;
  return r;
}

// Keeps the watcher off the machine's process list during measurements.
class NoProcesses : public platform::ProcessList {
 public:
  bool Snapshot(std::vector<std::string>& names) override {
    names.clear();
    return true;
  }
};

void BM_RawSocketPingPong(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = sv[1]] {
    uint8_t b[64];
    for (;;) {
      ssize_t n = read(fd, b, sizeof b);
      if (n <= 0 || write(fd, b, static_cast<size_t>(n)) != n) break;
    }
  });
  Report buf = GetTouchMode();
  for (auto _ : state) {
    if (write(sv[0], buf.data(), buf.size()) != 64 || read(sv[0], buf.data(), buf.size()) != 64) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  shutdown(sv[0], SHUT_RDWR);
  echo.join();
  close(sv[0]);
  close(sv[1]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("socket + echo thread");
}
BENCHMARK(BM_RawSocketPingPong)->UseRealTime();

void BM_RawSocketWithReader(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = sv[1]] {
    uint8_t b[64];
    for (;;) {
      ssize_t n = read(fd, b, sizeof b);
      if (n <= 0 || write(fd, b, static_cast<size_t>(n)) != n) break;
    }
  });
  std::mutex m;
  std::condition_variable cv;
  Report slot{};
  uint64_t answers = 0;
  std::thread reader([&, fd = sv[0]] {
    Report b{};
    for (;;) {
      if (read(fd, b.data(), b.size()) != 64) break;
      {
        std::lock_guard<std::mutex> l(m);
        slot = b;
        ++answers;
      }
      cv.notify_all();
    }
  });
  Report buf = GetTouchMode();
  uint64_t expected = 0;
  for (auto _ : state) {
    if (write(sv[0], buf.data(), buf.size()) != 64) {
      state.SkipWithError("write failed");
      break;
    }
    ++expected;
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return answers == expected; });
    buf = slot;
  }
  shutdown(sv[0], SHUT_RDWR);
  echo.join();
  reader.join();
  close(sv[0]);
  close(sv[1]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("socket + echo thread + reader thread hand-over");
}
BENCHMARK(BM_RawSocketWithReader)->UseRealTime();

void BM_RawFrameConnection(benchmark::State& state) {
  simframe::ScopedSimFrame sim;
  if (!sim.ok()) {
    state.SkipWithError("no simulated frame");
    return;
  }
  std::unique_ptr<platform::HidConnection> conn;
  for (const auto& i : sim.bus.bus().Enumerate()) {
    if (i.path.find("&col03") != std::string::npos) conn = sim.bus.bus().Open(i.path);
  }
  if (!conn) {
    state.SkipWithError("cannot open the frame");
    return;
  }
  const Report request = GetTouchMode();
  Report reply{};
  for (auto _ : state) {
    size_t got = 0;
    if (!conn->Write(request.data(), request.size(), 2000) ||
        conn->Read(reply.data(), reply.size(), &got) != platform::HidReadResult::Report) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("frame connection, caller reads");
}
BENCHMARK(BM_RawFrameConnection)->UseRealTime();

void BM_LinkTransaction(benchmark::State& state) {
  simframe::ScopedSimFrame sim;
  if (!sim.ok()) {
    state.SkipWithError("no simulated frame");
    return;
  }
  NoProcesses processes;
  device::HidDevice::Options o;
  o.bus = &sim.bus.bus();
  o.processes = &processes;
  o.mutexName = "DEVICESEVICE-bench-" + std::to_string(getpid());
  device::HidDevice link(o);
  const Report request = GetTouchMode();
  Report reply{};
  for (auto _ : state) {
    if (link.Transact(request, reply, 2000) != device::kOk) {
      state.SkipWithError("transaction failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("link on the frame, caller reads");
}
BENCHMARK(BM_LinkTransaction)->UseRealTime();

// The part of a transaction spent on the machine-wide mutex.
void BM_DeviceMutexLockUnlock(benchmark::State& state) {
  auto mutex = platform::OpenNamedMutex("DEVICESEVICE-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    if (!mutex->Lock(400)) {
      state.SkipWithError("lock failed");
      break;
    }
    mutex->Unlock();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("device mutex lock + unlock, uncontended");
}
BENCHMARK(BM_DeviceMutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
