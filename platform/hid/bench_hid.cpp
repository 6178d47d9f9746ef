// Cost of one 64-byte request and reply through the simulated bus, beside a
// bare SOCK_SEQPACKET ping-pong that shows the floor set by the kernel.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/hid/hid_bus.h"
#include "platform/hid/sim_device.h"

namespace {

void BM_SimulatedDeviceRoundTrip(benchmark::State& state) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/hidbench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  {
    auto device = platform::CreateSimulatedHidDevice(dir, "frame", platform::SimDeviceIdentity{});
    auto bus = platform::MakeSimulatedHidBus(dir);
    if (!device || !bus) {
      state.SkipWithError("no simulated device");
      return;
    }
    device->SetReportHandler(
        [&device](const uint8_t* d, size_t n) { device->SendToAll(d, n); });
    auto conn = bus->Open("\\\\?\\hid#vid_1101&pid_0001&col03#sim-frame");
    if (!conn) {
      state.SkipWithError("open failed");
      return;
    }
    uint8_t req[64] = {0xFD, 0xA3, 0x00};
    uint8_t buf[64];
    size_t got;
    for (auto _ : state) {
      if (!conn->Write(req, sizeof req, 1000) ||
          conn->Read(buf, sizeof buf, &got) != platform::HidReadResult::Report) {
        state.SkipWithError("round trip failed");
        break;
      }
    }
    conn.reset();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SimulatedDeviceRoundTrip)->UseRealTime();

void BM_SeqpacketPingPong(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = sv[1]] {
    uint8_t b[64];
    for (;;) {
      ssize_t n = recv(fd, b, sizeof b, 0);
      if (n <= 0 || send(fd, b, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  });
  uint8_t req[64] = {0xFD, 0xA3, 0x00};
  uint8_t buf[64];
  for (auto _ : state) {
    if (send(sv[0], req, sizeof req, MSG_NOSIGNAL) != 64 || recv(sv[0], buf, sizeof buf, 0) != 64) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  shutdown(sv[0], SHUT_RDWR);
  echo.join();
  close(sv[0]);
  close(sv[1]);
}
BENCHMARK(BM_SeqpacketPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
