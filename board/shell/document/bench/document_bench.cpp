// Save and open of a large document on one core: 100 pages of 300 pencil
// strokes of 80 points each. Prints the time of each (median of 3), the peak
// resident memory of each phase, and a floor: the same document written
// straight into the file with no temporary file, no rename and no checks,
// which Open must read to the same pages. Figures only; nothing is asserted.
// ZEV_BENCH_PAGES=n takes n pages instead of 100.
#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"

namespace {

constexpr int kPages = 100;
constexpr int kStrokes = 300;
constexpr int kPoints = 80;

// Handwriting-like: about 120 x 60, each stroke a little apart.
CurveObject* stroke(int page, int i, QImage& ink) {
  auto* s = new CurveObject;
  s->setColor(QColor::fromHsv((page * 37 + i) % 360, 200, 180));
  const QPointF origin(40 + (i % 15) * 120, 40 + (i / 15) * 50);
  for (int k = 0; k < kPoints; ++k) {
    const double t = k / double(kPoints);
    s->addPoint(origin + QPointF(110 * t + 5 * std::sin(t * 31 + i), 25 + 20 * std::sin(t * 11 + page)));
  }
  // All segments at once: the finished stroke keeps its picture as a live one does.
  QPainter painter(&ink);
  s->drawNewSegments(&painter);
  painter.end();
  s->finishStroke();
  return s;
}

// Peak resident memory since the last reset, in MB.
double peakMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

QByteArray digest(const QString& path) {
  QFile f(path);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (f.open(QIODevice::ReadOnly)) hash.addData(&f);
  return hash.result().toHex();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int pageCount = qEnvironmentVariableIsSet("ZEV_BENCH_PAGES") ? qEnvironmentVariableIntValue("ZEV_BENCH_PAGES") : kPages;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  const bool pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  QElapsedTimer clock;
  clock.start();
  QList<PageScene*> pages;
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int p = 0; p < pageCount; ++p) {
    auto* page = new PageScene;
    for (int i = 0; i < kStrokes; ++i) page->addObject(stroke(p, i, ink));
    pages << page;
  }
  std::printf("document: %d pages x %d strokes x %d points, built in %.2f s, pinned to one core: %s\n", pageCount,
              kStrokes, kPoints, clock.elapsed() / 1000.0, pinned ? "yes" : "no");
  std::printf("peak resident after building: %.0f MB\n", peakMb());

  const QString ours = dir.filePath("ours.lmz");
  const QString floor = dir.filePath("floor.lmz");
  std::vector<double> save, open, direct;
  double savePeak = 0, openPeak = 0;
  int pagesRead = 0;
  for (int run = 0; run < 3; ++run) {
    resetPeak();
    clock.restart();
    if (!docfile::saveDocumentFile(ours, QSizeF(1918, 1078), pages)) return 1;
    save.push_back(clock.nsecsElapsed() / 1e9);
    savePeak = std::max(savePeak, peakMb());

    resetPeak();
    clock.restart();
    {
      QFile file(ours);
      if (!file.open(QIODevice::ReadOnly)) return 1;
      docfile::ReadResult read = docfile::readDocument(&file, nullptr);
      open.push_back(clock.nsecsElapsed() / 1e9);
      openPeak = std::max(openPeak, peakMb());
      pagesRead = read.pages.size();
      qDeleteAll(read.pages);
    }

    clock.restart();
    {
      QFile file(floor);
      if (!file.open(QIODevice::WriteOnly)) return 1;
      QDataStream out(&file);
      out.setVersion(QDataStream::Qt_5_3);
      out << qint32(docfile::kVersion) << 1918.0 << 1078.0 << qint32(pages.size());
      for (PageScene* page : pages) writePage(out, page);
    }
    direct.push_back(clock.nsecsElapsed() / 1e9);
  }
  const double bytes = QFile(ours).size();
  std::printf("file: %.1f MB\n", bytes / 1e6);
  std::printf("save: %.2f s (median of 3), peak resident %.0f MB\n", median(save), savePeak);
  std::printf("open: %.2f s (median of 3), peak resident %.0f MB, %d pages read\n", median(open), openPeak, pagesRead);
  std::printf("save + open: %.2f s (goal under 5 s)\n", median(save) + median(open));
  std::printf("floor (straight into the file): %.2f s; ours %.2fx of it\n", median(direct),
              median(save) / median(direct));
  std::printf("floor file equals ours: %s\n", digest(floor) == digest(ours) ? "yes" : "no");
  QFile floorFile(floor);
  if (floorFile.open(QIODevice::ReadOnly)) {
    docfile::ReadResult read = docfile::readDocument(&floorFile, nullptr);
    std::printf("open of the floor's file: %d pages, %s\n", int(read.pages.size()),
                read.status == docfile::ReadStatus::Ok ? "ok" : "not ok");
    qDeleteAll(read.pages);
  }
  qDeleteAll(pages);
  return 0;
}
