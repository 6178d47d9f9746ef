// What a user feels on a full page: each pen point from its event to the ink
// layer's pixels (and on to the view's repaint), a repaint of the page (whole,
// or a region) as the board view does it, a roam step, coming back to the
// page, and the page's thumbnail. The page holds 10,000 finished strokes, a
// page colour and the grid. Per-event figures report their median and 99th
// percentile; the floors beside them are what Qt itself needs for the same.
#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTouchEvent>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <time.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/curve_object.h"
#include "board/objects/object_types.h"
#include "board/objects/text_object.h"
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

  explicit Board(int strokes = kStrokes) {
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
    for (int i = 0; i < strokes; ++i)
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

// A board of another size, kept while benchmarks of that size run. Like the
// main board it is left at exit: main's QApplication is gone by the time
// statics are destroyed, and widgets must not outlive it.
Board& boardOf(int strokes) {
  if (strokes == kStrokes) return board();
  static Board* other = nullptr;
  static int otherCount = -1;
  if (otherCount != strokes) {
    delete other;
    other = new Board(strokes);
    otherCount = strokes;
  }
  return *other;
}

// Counts the viewport's paints, so a step is timed up to its repaint.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) : widget(w) { w->installEventFilter(this); }
  ~PaintCounter() override { widget->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  // Runs the event loop until the view painted again (bounded).
  bool waitPaint() {
    const int before = paints;
    for (int i = 0; i < 50 && paints == before; ++i) QApplication::processEvents();
    return paints != before;
  }
  // Runs the event loop until no paint is pending (bounded): what an edit
  // left to repaint is not counted in the next timed step.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      const int before = paints;
      QApplication::processEvents();
      QApplication::processEvents();
      if (paints == before) return;
    }
  }
  QWidget* widget;
  int paints = 0;
};

// A mouse event on the view's viewport, as the window system delivers it.
void viewMouse(QGraphicsView* view, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &e);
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

// This thread's processor time in ms: on a shared machine a step's wall
// time also counts other programs' turns on our core.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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

// One pointer move of a stroke under way through the board view, timed from
// the viewport's mouse event until the view has repainted (the toolkit's own
// dirty-item pass and the paint of the exposed part included). Pencil (2),
// flat brush (4) and highlighter (6), all at width 10.
void BM_LiveInkPointRepaint(benchmark::State& state) {
  Board& b = board();
  PaintCounter counter(b.view->viewport());
  b.page->setMode(int(state.range(0)));
  b.page->setPenWidth(10);
  counter.settle();
  std::vector<double> ms, cpu;
  // Each pen writes elsewhere: the strokes of the one before were taken
  // back, and their places are drawn again once the pen passes over them.
  QRandomGenerator rng(5 + quint32(state.range(0)));
  QPoint last;
  int left = 0;
  int missed = 0;
  for (auto _ : state) {
    if (left == 0) {
      if (!ms.empty()) {
        viewMouse(b.view.get(), QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
        counter.settle();
      }
      last = QPoint(200 + int(rng.bounded(800)), 200 + int(rng.bounded(600)));
      viewMouse(b.view.get(), QEvent::MouseButtonPress, last, Qt::LeftButton, Qt::LeftButton);
      counter.waitPaint();
      left = 120;
    }
    b.clock.Advance(20);
    const QPoint next = last + QPoint(5, (left % 20 < 10) ? 3 : -3);
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    viewMouse(b.view.get(), QEvent::MouseMove, next, Qt::NoButton, Qt::LeftButton);
    if (!counter.waitPaint()) ++missed;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    cpu.push_back(threadCpuMs() - c0);
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
    last = next;
    --left;
  }
  viewMouse(b.view.get(), QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
  counter.waitPaint();
  b.page->undoStack()->setIndex(0);  // the page keeps its 10,000 strokes only
  b.page->setMode(20);
  b.page->setPenWidth(3);
  counter.settle();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p90_ms"] = percentile(ms, 0.9);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = percentile(ms, 1);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.counters["unpainted"] = missed;
}
BENCHMARK(BM_LiveInkPointRepaint)->ArgName("type")->Arg(CurveObjectType)->Arg(BorderCurveType)
    ->Arg(TransparentCurveType)->UseManualTime()->Iterations(1200)->Unit(benchmark::kMicrosecond);

// Roaming with a right-button drag over the page (count strokes): each step
// timed from the viewport's mouse event until the view has repainted. A
// gesture is 50 steps of 4 x 2 px, half out and half back; the release that
// ends it (one undo step) is timed apart as end_ms.
void BM_RoamStep(benchmark::State& state) {
  Board& b = boardOf(int(state.range(0)));
  PaintCounter counter(b.view->viewport());
  counter.waitPaint();
  std::vector<double> ms, cpu, endMs;
  QPoint at(960, 540);
  int step = 0;
  int missed = 0;
  auto release = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    viewMouse(b.view.get(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    counter.waitPaint();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    endMs.push_back(spent.count() * 1000);
  };
  for (auto _ : state) {
    if (step % 50 == 0) {
      if (step > 0) release();
      viewMouse(b.view.get(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
      QApplication::processEvents();
    }
    at += (step % 50 < 25) ? QPoint(4, 2) : QPoint(-4, -2);
    ++step;
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    viewMouse(b.view.get(), QEvent::MouseMove, at, Qt::NoButton, Qt::RightButton);
    if (!counter.waitPaint()) ++missed;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    cpu.push_back(threadCpuMs() - c0);
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
  }
  release();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["end_ms"] = percentile(endMs, 0.5);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.counters["unpainted"] = missed;
}
BENCHMARK(BM_RoamStep)->ArgName("strokes")->Arg(2000)->Arg(4000)->Arg(8000)->Arg(kStrokes)
    ->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

QTouchDevice* benchTouchDevice() {
  static QTouchDevice* device = [] {
    auto* d = new QTouchDevice;
    d->setType(QTouchDevice::TouchScreen);
    return d;
  }();
  return device;
}

void touch(PageScene* page, QEvent::Type type, const QList<QTouchEvent::TouchPoint>& points) {
  Qt::TouchPointStates states;
  for (const auto& p : points) states |= p.state();
  QTouchEvent e(type, benchTouchDevice(), Qt::NoModifier, states, points);
  QCoreApplication::sendEvent(page, &e);
}

QTouchEvent::TouchPoint finger(int id, Qt::TouchPointState state, QPointF pos) {
  QTouchEvent::TouchPoint p(id);
  p.setState(state);
  p.setScenePos(pos);
  p.setPos(pos);
  p.setScreenPos(pos);
  return p;
}

// Two fingers panning the 10,000-stroke page in a pen mode: each step moves
// both by (3.3, -1.7) px, so the page moves by fractions of a pixel; timed
// from the touch event until the view has repainted. A gesture is 50 steps,
// half out and half back; its end (one undo step, and the layer drawn again
// where whole pixels only approximated the move) is timed apart as end_ms.
void BM_PanStep(benchmark::State& state) {
  Board& b = board();
  PaintCounter counter(b.view->viewport());
  b.page->setMode(CurveObjectType);
  counter.settle();
  std::vector<double> ms, cpu, endMs;
  QPointF f1(900, 500), f2(1000, 500);
  int step = 0;
  auto end = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    touch(b.page, QEvent::TouchUpdate,
          {finger(1, Qt::TouchPointReleased, f1), finger(2, Qt::TouchPointStationary, f2)});
    touch(b.page, QEvent::TouchEnd, {finger(2, Qt::TouchPointReleased, f2)});
    counter.waitPaint();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    endMs.push_back(spent.count() * 1000);
    counter.settle();
  };
  for (auto _ : state) {
    if (step % 50 == 0) {
      if (step > 0) end();
      b.clock.Advance(2000);
      touch(b.page, QEvent::TouchBegin, {finger(1, Qt::TouchPointPressed, f1)});
      b.clock.Advance(20);
      touch(b.page, QEvent::TouchUpdate,
            {finger(1, Qt::TouchPointStationary, f1), finger(2, Qt::TouchPointPressed, f2)});
      counter.settle();
      if (!b.page->twoFingerActive) {
        state.SkipWithError("no two-finger gesture");
        return;
      }
    }
    const QPointF d = (step % 50 < 25) ? QPointF(3.3, -1.7) : QPointF(-3.3, 1.7);
    f1 += d;
    f2 += d;
    ++step;
    b.clock.Advance(20);
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    touch(b.page, QEvent::TouchUpdate, {finger(1, Qt::TouchPointMoved, f1), finger(2, Qt::TouchPointMoved, f2)});
    counter.waitPaint();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    cpu.push_back(threadCpuMs() - c0);
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
  }
  end();
  b.page->setMode(20);
  counter.settle();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["end_ms"] = percentile(endMs, 0.5);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
}
BENCHMARK(BM_PanStep)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The floor of a roam step: Qt moving the same items itself in a scene
// without an index (no commands, no recording, no repaint).
void BM_RoamFloorUnindexedMove(benchmark::State& state) {
  Board& b = boardOf(int(state.range(0)));
  const QList<BaseObject*> objects = b.page->objectList();
  b.page->setItemIndexMethod(QGraphicsScene::NoIndex);
  QApplication::processEvents();
  std::vector<double> ms;
  int step = 0;
  for (auto _ : state) {
    const double d = (step++ % 50 < 25) ? 4 : -4;
    const auto t0 = std::chrono::steady_clock::now();
    for (BaseObject* o : objects) o->moveBy(d, d / 2);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
    state.PauseTiming();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  b.page->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
  QApplication::processEvents();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_RoamFloorUnindexedMove)->ArgName("strokes")->Arg(2000)->Arg(4000)->Arg(8000)->Arg(kStrokes)
    ->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// A full 1920 x 1080 repaint of the view: 0 the page as it is (the floor),
// 1 with a text object at the bottom of the stacking order, 2 with the
// bottom stroke selected.
void BM_FullRepaint(benchmark::State& state) {
  Board& b = board();
  PaintCounter counter(b.view->viewport());
  TextObject* text = nullptr;
  BaseObject* bottom = b.page->objectList().value(0);
  if (state.range(0) == 1) {
    text = new TextObject;
    text->setHtml(QStringLiteral("<p>A line of text at the bottom of the page</p>"));
    text->setPos(300, 950);
    b.page->insertObject(text, 0);
  } else if (state.range(0) == 2 && bottom) {
    bottom->setSelected(true);
  }
  counter.waitPaint();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.view->viewport()->repaint();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
  }
  if (text) {
    b.page->removeObject(text);
    delete text;
  }
  if (bottom) bottom->setSelected(false);
  counter.waitPaint();
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_FullRepaint)->ArgName("case")->DenseRange(0, 2)->UseManualTime()->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Leaving the page for another one and coming back, as the board view does
// it (the new page set on the view, the old one deactivated); timed from
// the switch back until the view has painted the page.
void BM_ReturnToPage(benchmark::State& state) {
  Board& b = board();
  static PageScene* other = [&b] {
    auto* p = new PageScene(b.view.get());
    p->setSceneRect(0, 0, 1920, 1080);
    return p;
  }();
  PaintCounter counter(b.view->viewport());
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    b.view->setScene(other);
    b.page->deactivate();
    counter.waitPaint();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    b.view->setScene(b.page);
    other->deactivate();
    counter.waitPaint();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000);
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_ReturnToPage)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The page's 200 x 112 thumbnail.
void BM_Thumbnail(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) benchmark::DoNotOptimize(b.page->renderToPixmap(200, 112));
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

#include "page_bench.moc"
