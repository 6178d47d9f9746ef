// Media objects: how long a finished recording takes to become a WAV file (on
// the recorder's worker), how long a formula takes to lay out and paint (on
// the UI thread, each time its size or colour changes), and how long a page
// with a video takes to save and load (its file travels in the record).
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/objects/math_object.h"
#include "board/objects/media/audio_capture.h"
#include "board/objects/media/audio_recorder.h"
#include "board/objects/media/mathml_renderer.h"
#include "board/objects/object_factory.h"
#include "board/objects/video_object.h"

namespace {

// Ten minutes of the requested format (8000 Hz, 2 channels, 16 bits): 19.2 MB.
void BM_PcmToWavTenMinutes(benchmark::State& state) {
  QTemporaryDir dir;
  const QString raw = dir.filePath(QStringLiteral("r.raw"));
  const QString wav = dir.filePath(QStringLiteral("r.wav"));
  {
    QFile f(raw);
    f.open(QIODevice::WriteOnly);
    const QByteArray second(32000, '\x11');
    for (int i = 0; i < 600; ++i) f.write(second);
  }
  for (auto _ : state) {
    if (!AudioRecorder::pcmToWav(raw, wav, AudioCaptureSource::requestedFormat())) state.SkipWithError("no wav");
  }
  state.SetBytesProcessed(state.iterations() * 19200000);
}
BENCHMARK(BM_PcmToWavTenMinutes)->Unit(benchmark::kMillisecond);

const QString kFormula = QStringLiteral(
    "<math><mrow><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>&#xB1;</mo><msqrt><msup><mi>b</mi>"
    "<mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow>"
    "</mfrac></mrow></math>");

// A size change: the formula is laid out again.
void BM_FormulaLayout(benchmark::State& state) {
  MathmlDocument doc;
  doc.setContent(kFormula);
  int size = 16;
  for (auto _ : state) {
    doc.setBaseFontPointSize(size = size == 16 ? 26 : 16);
    doc.layout();
    benchmark::DoNotOptimize(doc.size());
  }
}
BENCHMARK(BM_FormulaLayout)->Unit(benchmark::kMicrosecond);

// One repaint of a formula object, as the page does for an exposed formula.
void BM_FormulaPaint(benchmark::State& state) {
  MathObject math;
  math.setMathML(kFormula);
  math.setFontSize(26);
  math.setRect(QRectF(0, 0, 0, 0));
  QImage target(400, 200, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    math.paint(&p, nullptr, nullptr);
  }
}
BENCHMARK(BM_FormulaPaint)->Unit(benchmark::kMicrosecond);

// Save and load of a video object with a 50 MB file embedded.
void BM_VideoRecordRoundTrip(benchmark::State& state) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("clip.mp4"));
  {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    const QByteArray mb(1 << 20, '\x5a');
    for (int i = 0; i < 50; ++i) f.write(mb);
  }
  VideoObject video;
  video.setRect(QRectF(0, 0, 320, 240));
  video.setFile(file);
  for (auto _ : state) {
    QByteArray bytes;
    {
      BoardDataStream out(&bytes, QIODevice::WriteOnly);
      writeObject(out, &video);
    }
    BoardDataStream in(bytes);
    std::unique_ptr<BaseObject> copy(readObject(in));
    if (!copy) state.SkipWithError("record did not read back");
    const QString restored = static_cast<VideoObject*>(copy.get())->filePath();
    QFile::remove(restored);
    QDir().rmdir(QFileInfo(restored).path());
  }
  state.SetBytesProcessed(state.iterations() * 50 * (1 << 20));
}
BENCHMARK(BM_VideoRecordRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
