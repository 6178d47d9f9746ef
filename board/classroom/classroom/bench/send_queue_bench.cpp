// Queueing a page update on the classroom sender against writing the same
// page for sending: queueing may cost the serialisation and little more
// (the goal is at most 1.2 times). Pages of 100 and 1,000 finished strokes.
// The worker is held, so only the UI thread's share is measured.
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "board/classroom/classroom/send_thread.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

CurveObject* finishedStroke(QPointF origin, QColor color, QImage& ink) {
  auto* stroke = new CurveObject;
  stroke->setColor(color);
  QPainter painter(&ink);
  for (int i = 0; i < 30; ++i) {
    const double t = i / 30.0;
    stroke->addPoint(origin + QPointF(90 * t + 6 * std::sin(t * 25), 25 + 22 * std::sin(t * 9)));
    stroke->drawNewSegments(&painter);
  }
  painter.end();
  stroke->finishStroke();
  return stroke;
}

PageScene* pageOf(int strokes) {
  static std::map<int, PageScene*> pages;  // live until the process ends
  PageScene*& page = pages[strokes];
  if (!page) {
    page = new PageScene;
    page->setSceneRect(0, 0, 1920, 1080);
    QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(11);
    const QColor colors[] = {QColor(20, 40, 200), QColor(200, 30, 30), Qt::black};
    for (int i = 0; i < strokes; ++i)
      page->addObject(finishedStroke(QPointF(rng.bounded(1820), rng.bounded(1000)), colors[i % 3], ink));
  }
  return page;
}

// Writes the page as the sender does; the bytes go to `kept` when given.
double writeOnce(PageScene* page, QList<QByteArray>* kept = nullptr) {
  const auto t0 = Clock::now();
  QByteArray payload;
  {
    BoardDataStream out(&payload, QIODevice::WriteOnly);
    page->writeForSending(out);
  }
  const double spent = std::chrono::duration<double>(Clock::now() - t0).count();
  benchmark::DoNotOptimize(payload.constData());
  if (kept) kept->append(payload);
  return spent;
}

// A sender whose worker is started and held: queued items stay queued.
std::unique_ptr<classroom::SendThread> heldSender() {
  classroom::SendThread::Hooks hooks;
  hooks.sink = [](const QByteArray& d, const QHostAddress&, quint16) { return qint64(d.size()); };
  hooks.sleep = [](int) {};
  auto sender = std::make_unique<classroom::SendThread>(nullptr, hooks);
  sender->setAddress(QStringLiteral("238.0.0.1"));
  sender->setPort(24363);
  sender->hold();
  sender->queuePayload(classroom::PacketAction::Send, classroom::PacketKind::Object, 1, QByteArray(8, 'x'));
  return sender;
}

// Both benchmarks take (strokes, held): the page's strokes, and how many
// payloads stay alive before they are all freed (untimed). Held 1 is the
// sender with an empty queue; held 16 a queue the worker has fallen behind
// on, where each new payload lands on memory not touched before (the writer
// keeps as many, so both pay alike).
void BM_WriteForSending(benchmark::State& state) {
  PageScene* page = pageOf(int(state.range(0)));
  const int held = int(state.range(1));
  QList<QByteArray> kept;
  for (auto _ : state) {
    if (kept.size() >= held) kept.clear();
    state.SetIterationTime(writeOnce(page, &kept));
  }
  QByteArray payload;
  {
    BoardDataStream out(&payload, QIODevice::WriteOnly);
    page->writeForSending(out);
  }
  state.counters["payload_kb"] = payload.size() / 1024.0;
}

// updatePage: its time over BM_WriteForSending's with the same arguments is
// the figure that counts (goal: at most 1.2).
void BM_QueuePageUpdate(benchmark::State& state) {
  PageScene* page = pageOf(int(state.range(0)));
  const int held = int(state.range(1));
  auto sender = heldSender();
  int inSender = 0;
  for (auto _ : state) {
    if (inSender >= held) {
      sender.reset();  // drops its queue and joins its worker, untimed
      sender = heldSender();
      inSender = 0;
    }
    const auto t0 = Clock::now();
    if (!sender->updatePage(page)) state.SkipWithError("not queued");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    ++inSender;
  }
}

#define PAGE_ARGS ArgNames({"strokes", "held"})->Args({100, 1})->Args({100, 16})->Args({1000, 1}) \
    ->Args({1000, 16})->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_WriteForSending)->PAGE_ARGS;
BENCHMARK(BM_QueuePageUpdate)->PAGE_ARGS;

}  // namespace
