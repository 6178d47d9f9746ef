// The picture browser on a folder of 200 photos of 4000 x 3000 (JPEG): time
// to show the folder and peak resident memory above the empty browser; and
// one page-list thumbnail of a page of 10,000 strokes against the 50 ms
// page-paint goal. Prints figures; nothing is asserted.
// ZEV_BENCH_PHOTOS=n takes n photos instead of 200; --benchmark_list_tests
// prints the runs' names and ends.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "board/objects/common/file_helpers.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/page_list.h"
#include "testing/support/bench_list_flag.h"

namespace {

double peakMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

CurveObject* stroke(int i, QImage& ink) {
  auto* s = new CurveObject;
  s->setColor(QColor::fromHsv(i % 360, 200, 180));
  const QPointF origin(20 + (i % 40) * 45, 20 + ((i / 40) % 25) * 40);
  for (int k = 0; k < 40; ++k) {
    const double t = k / 40.0;
    s->addPoint(origin + QPointF(40 * t, 15 + 12 * std::sin(t * 17 + i)));
  }
  QPainter painter(&ink);
  s->drawNewSegments(&painter);
  painter.end();
  s->finishStroke();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int photos =
      qEnvironmentVariableIsSet("ZEV_BENCH_PHOTOS") ? std::max(1, qEnvironmentVariableIntValue("ZEV_BENCH_PHOTOS")) : 200;
  if (testsupport::BenchmarkListRequested(argc, argv)) {
    std::printf("picture_browser/photos:%d\npage_thumbnail/strokes:10000\n", photos);
    return 0;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  QTemporaryDir dir;
  {
    // One photo-like picture, copied: the decoder's work is the same for each.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x)
        line[x] = qRgb((x * 255) / 4000, (y * 255) / 3000, ((x ^ y) >> 3) & 0xff);
    }
    const QString first = dir.filePath(QStringLiteral("photo_000.jpg"));
    photo.save(first, "JPEG", 85);
    for (int i = 1; i < photos; ++i)
      QFile::copy(first, dir.filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
    std::printf("photos: %d of 4000 x 3000, %.1f MB each on disk\n", photos,
                QFileInfo(first).size() / (1024.0 * 1024.0));
  }

  ImageBrowse browse;
  browse.showFolder(QDir::tempPath() + QStringLiteral("/no-such-folder"));
  QCoreApplication::processEvents();
  const double emptyResident = residentMb();
  resetPeak();
  QElapsedTimer timer;
  timer.start();
  browse.showFolder(dir.path());
  const double ms = timer.nsecsElapsed() / 1e6;
  const double peak = peakMb();
  std::printf("browser: %d items in %.0f ms; peak %.1f MB above the empty browser (target under 64), "
              "%.1f MB held after\n",
              browse.grid()->count(), ms, peak - emptyResident, residentMb() - emptyResident);

  setDesktopSizeForTest(1920, 1080);
  PageScene page;
  page.setSceneRect(0, 0, 1920, 1080);
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < 10000; ++i) page.addObject(stroke(i, ink));
  // The page list refreshes the page the board view shows, so the page has
  // its view (and the view's layer of finished objects).
  QGraphicsView shown(&page);
  shown.resize(1920, 1080);
  timer.restart();
  PageList::thumbnail(&page);
  std::printf("first thumbnail of a page of 10,000 strokes (fills the layer): %.1f ms\n", timer.nsecsElapsed() / 1e6);
  const auto median = [&](const std::function<void(int)>& before) {
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
      before(round);
      timer.restart();
      PageList::thumbnail(&page);
      times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[2];
  };
  std::printf("thumbnail refresh, page unchanged: median %.1f ms of 5 (goal 50 ms)\n", median([](int) {}));
  std::printf("thumbnail refresh after one more stroke: median %.1f ms of 5 (goal 50 ms)\n",
              median([&](int round) { page.addObject(stroke(10000 + round, ink)); }));
  // Without a view every stroke is drawn again.
  shown.setScene(nullptr);
  std::printf("thumbnail of the page without a view: median %.1f ms of 5\n", median([](int) {}));
  return 0;
}
