// Reading a page's recording: every step finds its objects by id, so the
// time must grow with the steps, not with steps times objects.
#include <QBuffer>
#include <QDataStream>

#include <benchmark/benchmark.h>

#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"

namespace {

// A page of `objects` strokes and a recording of `steps` moves, each of one
// object, spread over the page.
struct Lesson {
  std::unique_ptr<PageScene> page;
  // Kept until the end: freeing its steps first would leave the reads an
  // allocator full of holes, which a page read from a file does not meet.
  std::unique_ptr<Recorder> writer;
  QByteArray recording;
};

Lesson makeLesson(int objects, int steps) {
  Lesson lesson;
  lesson.page = std::make_unique<PageScene>();
  QList<BaseObject*> all;
  for (int i = 0; i < objects; ++i) {
    auto* stroke = new CurveObject;
    stroke->addPoint(QPointF(i % 200 * 5, i / 200 * 5));
    stroke->addPoint(QPointF(i % 200 * 5 + 4, i / 200 * 5 + 4));
    stroke->finishStroke();
    lesson.page->addObject(stroke);
    all.append(stroke);
  }
  lesson.writer = std::make_unique<Recorder>(nullptr);
  for (int i = 0; i < steps; ++i)
    lesson.writer->addCommand(new MoveCommand(all.at(int((qint64(i) * 7919) % objects)), 1, 0));
  BoardDataStream out(&lesson.recording, QIODevice::WriteOnly);
  lesson.writer->write(out);
  return lesson;
}

void BM_ReadRecording(benchmark::State& state) {
  const int objects = int(state.range(0));
  const int steps = int(state.range(1));
  Lesson lesson = makeLesson(objects, steps);
  for (auto _ : state) {
    // A page of its own per round would cost more to build than to read; the
    // page keeps what each round reads until the end.
    Recorder reader(lesson.page.get());
    BoardDataStream in(lesson.recording);
    if (!reader.read(in) || reader.commands().size() != steps) state.SkipWithError("steps lost");
  }
  state.SetItemsProcessed(state.iterations() * steps);
  state.counters["MB"] = lesson.recording.size() / 1e6;
}
BENCHMARK(BM_ReadRecording)
    ->Args({20000, 50000})
    ->Args({20000, 200000})
    ->Args({2000, 200000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
