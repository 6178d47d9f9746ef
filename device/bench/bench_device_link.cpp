// Transactions per second through the device link against the in-process
// simulated frame, beside two baselines of the same 64 bytes: a bare socket
// ping-pong with an echo thread, and the frame's own connection driven
// directly (write, then read the answer on the same thread). The link adds
// the device mutex, the reader thread's hand-over and the reply matching.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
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
}
BENCHMARK(BM_RawSocketPingPong)->UseRealTime();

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
}
BENCHMARK(BM_DeviceMutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
