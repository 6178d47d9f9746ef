// Recognising one finished stroke: the diameter search compares all pairs, so
// a long stroke is the case that could stall the UI thread.
#include "board/objects/common/geometry.h"
#include "board/objects/common/tests/stroke_shapes.h"

#include <benchmark/benchmark.h>

static void BM_RecognizeEllipse(benchmark::State& state) {
  const QList<QPointF> stroke = ellipseStroke({400, 300}, 300, 150, 20, int(state.range(0)));
  for (auto _ : state) {
    QString kind;
    QList<QPointF> keys;
    double measure = 0, head = 0;
    benchmark::DoNotOptimize(recognizeShape(stroke, kind, keys, measure, head));
  }
}
BENCHMARK(BM_RecognizeEllipse)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

static void BM_RecognizeScribble(benchmark::State& state) {
  // An open zigzag: many simplified points.
  QList<QPointF> stroke;
  for (int i = 0; i < state.range(0); ++i) stroke << QPointF(i * 0.5, (i / 40) % 2 ? (i % 40) * 2.0 : 80 - (i % 40) * 2.0);
  for (auto _ : state) {
    QString kind;
    QList<QPointF> keys;
    double measure = 0, head = 0;
    benchmark::DoNotOptimize(recognizeShape(stroke, kind, keys, measure, head));
  }
}
BENCHMARK(BM_RecognizeScribble)->Arg(3000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
