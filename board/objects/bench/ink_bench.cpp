// The ink path: what a user feels while writing and while a full page repaints,
// saves and loads.
#include <QBuffer>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/fast_png.h"
#include "board/objects/object_factory.h"

namespace {

// A handwriting-like stroke of n points, about 90 x 50, starting at origin.
QList<QPointF> strokePoints(QPointF origin, int n) {
  QList<QPointF> pts;
  for (int i = 0; i < n; ++i) {
    const double t = i / double(n);
    pts << origin + QPointF(90 * t + 6 * std::sin(t * 25), 25 + 22 * std::sin(t * 9));
  }
  return pts;
}

// Writes the stroke as the page does: each point added and drawn live, then finished.
CurveObject* finishedStroke(QPointF origin, int n, QImage& ink) {
  auto* stroke = new CurveObject;
  stroke->setColor(QColor(20, 40, 200));
  QPainter painter(&ink);
  for (const QPointF& p : strokePoints(origin, n)) {
    stroke->addPoint(p);
    stroke->drawNewSegments(&painter);
  }
  painter.end();
  stroke->finishStroke();
  return stroke;
}

QPointF randomOrigin(QRandomGenerator& rng) {
  return QPointF(rng.bounded(1820), rng.bounded(1000));
}

// One point added to a stroke being drawn, with its live rendering into the
// page's ink layer (what happens on every pointer move). The flat brush (4)
// and the see-through highlighter (6) redraw the new segments' area from
// every segment reaching it; the others draw the new segments alone.
void BM_AddPointWithLiveRender(benchmark::State& state) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  QList<QPointF> pts = strokePoints({500, 400}, 400);
  // Brush-pen points carry their widths.
  if (state.range(0) == 32) {
    for (QPointF& p : pts) p = encodeWidthPoint(p, 4, 6);
  }
  std::unique_ptr<CurveObject> stroke(static_cast<CurveObject*>(createObject(int(state.range(0)))));
  int i = 0;
  for (auto _ : state) {
    if (i == pts.size()) {
      state.PauseTiming();
      stroke.reset(static_cast<CurveObject*>(createObject(int(state.range(0)))));
      i = 0;
      state.ResumeTiming();
    }
    stroke->addPoint(pts[i++]);
    benchmark::DoNotOptimize(stroke->newSegmentsRect());
    stroke->drawNewSegments(&painter);
  }
}
BENCHMARK(BM_AddPointWithLiveRender)->ArgName("type")->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same at width 10 on a stroke as a hand writes it (points 5 px apart,
// turning every ten points), from its first point to its 120th: the floor of
// a pen point through the board view (bench_page), without the view.
void BM_AddPointWidth10(benchmark::State& state) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  QList<QPointF> pts;
  for (int i = 0; i < 120; ++i) pts << QPointF(500 + 5 * i, 400 + ((i % 20 < 10) ? 3 * (i % 10) : 30 - 3 * (i % 10)));
  auto fresh = [&] {
    auto* stroke = static_cast<CurveObject*>(createObject(int(state.range(0))));
    stroke->setPenWidth(10);
    return stroke;
  };
  std::unique_ptr<CurveObject> stroke(fresh());
  int i = 0;
  for (auto _ : state) {
    if (i == pts.size()) {
      state.PauseTiming();
      stroke.reset(fresh());
      i = 0;
      state.ResumeTiming();
    }
    stroke->addPoint(pts[i++]);
    benchmark::DoNotOptimize(stroke->newSegmentsRect());
    stroke->drawNewSegments(&painter);
  }
}
BENCHMARK(BM_AddPointWidth10)->ArgName("type")->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMicrosecond);

// A finished stroke taking a point during replay (incremental cache render).
void BM_AddPointToFinishedStroke(benchmark::State& state) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::unique_ptr<CurveObject> stroke(finishedStroke({500, 400}, 100, ink));
  const QList<QPointF> pts = stroke->points();
  stroke->clearPoints();
  int i = 0;
  for (auto _ : state) {
    if (i == pts.size()) {
      state.PauseTiming();
      stroke->clearPoints();
      i = 0;
      state.ResumeTiming();
    }
    stroke->addPoint(pts[i++]);
  }
}
BENCHMARK(BM_AddPointToFinishedStroke)->Unit(benchmark::kMicrosecond);

struct Page {
  QGraphicsScene scene{0, 0, 1920, 1080};
  explicit Page(int strokes) {
    QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(7);
    for (int i = 0; i < strokes; ++i) scene.addItem(finishedStroke(randomOrigin(rng), 30, ink));
  }
};

// Repainting a region (width x height) of a page holding 10,000 finished
// strokes: a 400 x 300 area, and the whole 1920 x 1080 page.
void BM_PaintRegionOf10kStrokes(benchmark::State& state) {
  static Page page(10000);
  const QRectF region(0, 0, double(state.range(0)), double(state.range(1)));
  QImage target(region.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::white);
    QPainter painter(&target);
    page.scene.render(&painter, region, region.translated(state.range(0) < 1920 ? 700 : 0,
                                                           state.range(0) < 1920 ? 400 : 0));
  }
  qint64 cacheBytes = 0;
  for (QGraphicsItem* item : page.scene.items()) cacheBytes += static_cast<CurveObject*>(item)->cache().sizeInBytes();
  state.counters["cacheMiB"] = cacheBytes / 1048576.0;
}
BENCHMARK(BM_PaintRegionOf10kStrokes)->Args({400, 300})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

std::vector<std::unique_ptr<BaseObject>> makeStrokes(int count, int points) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QRandomGenerator rng(11);
  std::vector<std::unique_ptr<BaseObject>> strokes;
  for (int i = 0; i < count; ++i) strokes.emplace_back(finishedStroke(randomOrigin(rng), points, ink));
  return strokes;
}

// Writing 10,000 finished strokes of 100 points (cache pictures included).
void BM_Write10kStrokes(benchmark::State& state) {
  static const auto strokes = makeStrokes(10000, 100);
  qint64 size = 0;
  QByteArray bytes;
  bytes.reserve(256 * 1024 * 1024);
  for (auto _ : state) {
    bytes.resize(0);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    BoardDataStream out(&buffer);
    for (const auto& s : strokes) writeObject(out, s.get());
    size = bytes.size();
  }
  state.counters["MiB"] = size / 1048576.0;
}
BENCHMARK(BM_Write10kStrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parts of one stroke record, to see where writing goes.
void BM_WriteOneStrokePart(benchmark::State& state) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::unique_ptr<CurveObject> stroke(finishedStroke({500, 400}, 100, ink));
  QByteArray bytes;
  bytes.reserve(1 << 20);
  for (auto _ : state) {
    bytes.resize(0);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    BoardDataStream out(&buffer);
    switch (state.range(0)) {
      case 0: writeImageFast(out, stroke->cache()); break;
      case 1: writeImage(out, stroke->cache()); break;
      case 2: writePath(out, stroke->hitPath()); break;
      default: writeObject(out, stroke.get()); break;
    }
  }
  state.counters["bytes"] = bytes.size();
}
BENCHMARK(BM_WriteOneStrokePart)->ArgName("part")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ReadOneStrokePart(benchmark::State& state) {
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::unique_ptr<CurveObject> stroke(finishedStroke({500, 400}, 100, ink));
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    switch (state.range(0)) {
      case 0: writeImageFast(out, stroke->cache()); break;
      case 1: writePath(out, stroke->hitPath()); break;
      case 2: writeObject(out, stroke.get()); break;
      default: out << stroke->points(); break;
    }
  }
  for (auto _ : state) {
    BoardDataStream in(bytes);
    QImage image;
    QPainterPath path;
    QList<QPointF> points;
    switch (state.range(0)) {
      case 0: readImage(in, image); break;
      case 1: readPath(in, path); break;
      case 2: delete readObject(in); break;
      default: readPoints(in, points); break;
    }
  }
  state.counters["bytes"] = bytes.size();
}
// Parts: 0 cache picture, 1 hit path, 2 whole record, 3 point list.
BENCHMARK(BM_ReadOneStrokePart)->ArgName("part")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Reading them back through the bounded readers.
void BM_Read10kStrokes(benchmark::State& state) {
  static const QByteArray bytes = [] {
    const auto strokes = makeStrokes(10000, 100);
    QByteArray b;
    BoardDataStream out(&b, QIODevice::WriteOnly);
    for (const auto& s : strokes) writeObject(out, s.get());
    return b;
  }();
  for (auto _ : state) {
    BoardDataStream in(bytes);
    int read = 0;
    while (!in.atEnd()) {
      std::unique_ptr<BaseObject> o(readObject(in));
      if (!o) break;
      ++read;
    }
    if (read != 10000) state.SkipWithError("stream did not read back");
  }
}
BENCHMARK(BM_Read10kStrokes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
