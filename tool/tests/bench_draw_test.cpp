// One render pass of the drawing test at 1920x1080: strokes in progress are
// redrawn from their start every pass (goal: 10 strokes of 1,000 points in
// at most 30 ms), and finished strokes cost nothing once they are in the
// finished image (goal: with 10,000 of them within 1.2x of the pass
// without them).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>

#include "tool/draw_dlg.h"

namespace {

std::vector<tool::DrawTrack> InProgress(int strokes, int points) {
  std::vector<tool::DrawTrack> tracks;
  for (int t = 0; t < strokes; ++t) {
    tool::DrawTrack track;
    track.id = t;
    tool::DrawStroke s;
    s.start = ui::Point(100, 100 + t * 90);
    for (int i = 0; i < points; ++i) {
      s.points.push_back(ui::Point(100 + (i * 17) % 1700, 100 + t * 90 + int(40 * std::sin(i * 0.05))));
    }
    track.strokes.push_front(s);
    tracks.push_back(std::move(track));
  }
  return tracks;
}

void RunPasses(benchmark::State& state, int finishedStrokes) {
  tool::RenderInput in;
  in.width = 1920;
  in.height = 1080;
  std::vector<tool::DrawTrack> tracks = InProgress(10, 1000);
  // Finished strokes sit behind each in-progress stroke, newest first.
  for (int i = 0; i < finishedStrokes; ++i) {
    tool::DrawStroke s;
    s.start = ui::Point(i % 1900, (i * 7) % 1000);
    s.points = {ui::Point(s.start.x + 10, s.start.y + 10)};
    s.end = ui::Point(s.start.x + 20, s.start.y);
    tracks[size_t(i % 10)].strokes.push_back(s);
  }
  QImage finished, frame, exitImage;
  std::mutex mu;
  tool::CDrawDlg::RenderPass(in, tracks, &mu, finished, frame, exitImage);  // the finished ones go in once
  for (auto _ : state) {
    tool::CDrawDlg::RenderPass(in, tracks, &mu, finished, frame, exitImage);
    benchmark::DoNotOptimize(frame.constBits());
  }
}

void BM_TenStrokesInProgress(benchmark::State& state) { RunPasses(state, 0); }
void BM_TenStrokesInProgressOverTenThousandFinished(benchmark::State& state) { RunPasses(state, 10000); }
BENCHMARK(BM_TenStrokesInProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenStrokesInProgressOverTenThousandFinished)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
