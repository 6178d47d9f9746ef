// Cost of the simulated frame: the protocol model alone, and a request and
// its reply through the bus, the model and the reply scheduler.
#include <benchmark/benchmark.h>

#include "platform/hid/hid_bus.h"
#include "testing/sim/frame_model.h"
#include "testing/sim/sim_bus_fixture.h"

namespace {

void BM_ModelHandleReport(benchmark::State& state) {
  simframe::FrameModel model;
  simframe::Bytes64 req{};
  req[0] = 0xFD;
  req[1] = 0xA5;
  req[2] = 0x01;
  req[8] = 55;  // a full scan block, the bar charts' most frequent request
  for (auto _ : state) {
    auto out = model.HandleReport(req.data(), req.size());
    benchmark::DoNotOptimize(out);
    if (model.log().size() > 10000) model.ClearLog();
  }
}
BENCHMARK(BM_ModelHandleReport);

void BM_FrameRoundTrip(benchmark::State& state) {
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
BENCHMARK(BM_FrameRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
