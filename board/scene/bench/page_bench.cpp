// What a user feels on a full page: each pen point from its event to the ink
// layer's pixels, a repaint of the page (whole, or a region) as the board
// view does it, and the page's thumbnail. The page holds 10,000 finished
// strokes, a page colour and the grid.
#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/curve_object.h"
#include "board/objects/object_types.h"
#include "board/scene/page_scene.h"
#include "platform/clock.h"

namespace {

constexpr int kStrokes = 10000;

// A handwriting-like stroke of n points, about 90 x 50, from origin.
QList<QPointF> strokePoints(QPointF origin, int n) {
  QList<QPointF> pts;
  for (int i = 0; i < n; ++i) {
    const double t = i / double(n);
    pts << origin + QPointF(90 * t + 6 * std::sin(t * 25), 25 + 22 * std::sin(t * 9));
  }
  return pts;
}

// Finished as the page finishes one: each point drawn live, then the cache kept.
CurveObject* finishedStroke(QPointF origin, QColor color, QImage& ink) {
  auto* stroke = new CurveObject;
  stroke->setColor(color);
  QPainter painter(&ink);
  for (const QPointF& p : strokePoints(origin, 30)) {
    stroke->addPoint(p);
    stroke->drawNewSegments(&painter);
  }
  painter.end();
  stroke->finishStroke();
  return stroke;
}

// The board view as far as the page asks of it: the label's text.
class BenchView : public QGraphicsView {
  Q_OBJECT
 public:
  Q_INVOKABLE QString pageNumberText() const { return QStringLiteral("1 / 1"); }
};

// One page with its view, as the board shows it, for the whole run.
struct Board {
  platform::ManualClock clock;
  DesktopSizeOverride desktop{1920, 1080};
  std::unique_ptr<BenchView> view;
  PageScene* page = nullptr;

  Board() {
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    view = std::make_unique<BenchView>();
    view->setObjectName(QStringLiteral("GraphicsView"));
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setCacheMode(QGraphicsView::CacheBackground);
    view->setOptimizationFlag(QGraphicsView::IndirectPainting);
    view->setSceneRect(0, 0, 1920, 1080);
    view->resize(1920, 1080);
    page = new PageScene(view.get());
    page->setSceneRect(0, 0, 1920, 1080);
    page->setPageColor(QColor(250, 248, 235));
    page->setGridVisible(true);
    QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(7);
    const QColor colors[] = {QColor(20, 40, 200), QColor(200, 30, 30), Qt::black, QColor(0, 130, 60)};
    for (int i = 0; i < kStrokes; ++i)
      page->addObject(finishedStroke(QPointF(rng.bounded(1820), rng.bounded(1000)), colors[i % 4], ink));
    view->setScene(page);
    view->show();
    QApplication::processEvents();
  }
};

Board& board() {
  static Board* b = new Board;  // lives until the process ends
  return *b;
}

void mouse(PageScene* page, QEvent::Type type, QPointF pos, QPointF last) {
  QGraphicsSceneMouseEvent e(type);
  e.setScenePos(pos);
  e.setScreenPos(pos.toPoint());
  e.setLastScenePos(last);
  e.setButtonDownScenePos(Qt::LeftButton, pos);
  e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
  e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
  QCoreApplication::sendEvent(page, &e);
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

// One pointer move of a stroke under way, from the event to the ink layer's
// pixels (pencil 2, brush pen 32). Points come 20 ms and 6 px apart, so each
// one is taken; strokes of 120 points begin and end untimed.
void BM_LiveInkPoint(benchmark::State& state) {
  Board& b = board();
  b.page->setMode(int(state.range(0)));
  b.page->setPenWidth(5);
  std::vector<double> ms;
  QRandomGenerator rng(3);
  QPointF last;
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      if (!ms.empty()) {
        mouse(b.page, QEvent::GraphicsSceneMouseRelease, last, last);
        QApplication::processEvents();
      }
      last = QPointF(200 + rng.bounded(800), 200 + rng.bounded(600));
      mouse(b.page, QEvent::GraphicsSceneMousePress, last, last);
      left = 120;
    }
    b.clock.Advance(20);
    const QPointF next = last + QPointF(5, (left % 20 < 10) ? 3 : -3);
    const auto t0 = std::chrono::steady_clock::now();
    mouse(b.page, QEvent::GraphicsSceneMouseMove, next, last);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
    last = next;
    --left;
  }
  mouse(b.page, QEvent::GraphicsSceneMouseRelease, last, last);
  b.page->undoStack()->setIndex(0);  // the page keeps its 10,000 strokes only
  b.page->setMode(20);
  QApplication::processEvents();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_LiveInkPoint)->ArgName("type")->Arg(CurveObjectType)->Arg(MaobiCurveType)
    ->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The view repainting a region of the page (width x height): a 400 x 300
// area and the whole 1920 x 1080 page.
void BM_PaintPage(benchmark::State& state) {
  Board& b = board();
  const QRect region(state.range(0) < 1920 ? QPoint(700, 400) : QPoint(0, 0),
                     QSize(int(state.range(0)), int(state.range(1))));
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    b.view->viewport()->render(&target, region.topLeft(), QRegion(region));
  }
}
BENCHMARK(BM_PaintPage)->Args({400, 300})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The page's 200 x 112 thumbnail.
void BM_Thumbnail(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) benchmark::DoNotOptimize(b.page->renderToPixmap(200, 112));
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

#include "page_bench.moc"
