// One cast frame on one core: a 1920 x 1080 desktop scaled to 1080 x 540 and
// encoded at quality 70. The casting goal is 15 frames a second or more.
#include <benchmark/benchmark.h>

#include <QtGui/QPainter>

#include "board/classroom/phone/desktop_server.h"

namespace {

QImage desktopPicture() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // Something like a board: strokes, text and a photo-like gradient.
  QLinearGradient g(0, 0, 1920, 1080);
  g.setColorAt(0, QColor(30, 90, 160));
  g.setColorAt(1, QColor(220, 180, 60));
  p.fillRect(1200, 100, 600, 400, g);
  p.setPen(QPen(Qt::black, 4));
  for (int i = 0; i < 60; ++i) p.drawLine(50 + i * 15, 600 + (i % 7) * 20, 400 + i * 20, 900 - (i % 5) * 30);
  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
  for (int i = 0; i < 8; ++i) p.drawText(80, 80 + i * 60, QStringLiteral("Line %1 of the lesson on the board").arg(i));
  return image;
}

void BM_CastFrame(benchmark::State& state) {
  const QImage desktop = desktopPicture();
  qint64 bytes = 0;
  for (auto _ : state) {
    const QByteArray jpeg = phone::DesktopServer::encodeFrame(desktop, QSize(1080, 540));
    bytes = jpeg.size();
    benchmark::DoNotOptimize(jpeg.constData());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_CastFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
