// Save and open of a large document on one core: 100 pages of 300 pencil
// strokes of 80 points each. Prints the time of each (median of 3) and the
// peak resident memory of each phase: save with the drawn document in
// memory, open in a fresh process of the bench (a board that holds nothing
// else). Each page is left once drawn, as the view leaves it for the next
// one. Beside our save it prints floors: the same document written by a
// minimal writer of the bench's own with Qt's stream operators, once with
// Qt's picture writer and once with the strokes' kept PNG bytes (the bytes
// our save writes; its file must equal ours); Open must read the first to
// the same pages. Figures only; nothing is asserted.
// ZEV_BENCH_PAGES=n takes n pages instead of 100; ZEV_BENCH_QT_FLOOR_RUNS=n
// (0 to 3, default 1) runs the floor with Qt's picture writer n times.
#include <QtCore/QBuffer>
#include <QtGui/QPixmap>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <sched.h>
#include <time.h>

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

// Processor time of this process in seconds: the machine may be shared, and
// the wall clock then counts other programs' turns on our core.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The machine's load (1, 5 and 15 minutes): the wall times mean little on a busy one.
QByteArray loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  const QList<QByteArray> f = file.readAll().split(' ');
  return f.size() >= 3 ? f[0] + ' ' + f[1] + ' ' + f[2] : QByteArray("?");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floor: the frame, the page fields and the pencil records straight onto
// the stream with Qt's operators, nothing checked, no temporary file.
bool writeFloor(const QString& path, const QList<PageScene*>& pages, bool qtPictures) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setVersion(QDataStream::Qt_5_3);
  out << qint32(docfile::kVersion) << 1918.0 << 1078.0 << qint32(pages.size());
  for (PageScene* page : pages) {
    out << qint32(page->version) << page->backgroundColor << page->backgroundImage << qint32(page->id)
        << qint32(page->backgroundLayout);
    const QList<BaseObject*> objects = page->objectList();
    out << qint32(objects.size());
    for (BaseObject* object : objects) {
      auto* c = static_cast<CurveObject*>(object);
      const QTransform t = c->transform();
      out << qint32(c->objectType()) << qint32(c->recordVersion()) << c->rect() << c->color()
          << qint32(c->objectType()) << qint32(c->objectId()) << c->penWidth() << qint32(c->lineStyle())
          << c->transparence() << c->isLocked() << c->handleScale() << t.m11() << t.m12() << t.m21() << t.m22()
          << t.dx() << t.dy() << c->outline() << c->hitShapePath() << qint32(c->linkerType())
          << qint32(c->linkerTrigger()) << c->linker() << c->pos() << false;
      out << c->points() << c->clipPath() << c->hitPath();
      if (qtPictures) {
        // Decoded for Qt's writer, then left as it was found.
        const bool undecoded = c->cacheUndecoded();
        out << c->cache();
        if (undecoded) c->releaseCache();
      } else {
        const QByteArray png = c->cachePng();
        if (png.isEmpty()) {
          out << qint32(0);
        } else {
          out << qint32(1);
          out.writeRawData(png.constData(), png.size());
        }
      }
      out << c->isFinished() << qint32(c->drawnCount());
    }
    out << qint32(0) << qint32(0);  // no instruments, no recording
  }
  return out.status() == QDataStream::Ok && file.error() == QFileDevice::NoError;
}

// Whether two documents hold the same strokes: points, rect and picture.
bool samePages(const QList<PageScene*>& a, const QList<PageScene*>& b) {
  if (a.size() != b.size()) return false;
  for (int p = 0; p < a.size(); ++p) {
    const QList<BaseObject*> x = a[p]->objectList(), y = b[p]->objectList();
    if (x.size() != y.size()) return false;
    for (int i = 0; i < x.size(); ++i) {
      auto* s = static_cast<CurveObject*>(x[i]);
      auto* t = dynamic_cast<CurveObject*>(y[i]);
      if (!t || s->points() != t->points() || s->rect() != t->rect() || s->cache() != t->cache()) return false;
    }
  }
  return true;
}

struct OpenFigures {
  double wall = 0, cpu = 0, peak = 0;
  int pages = -1;
};

// Opens the document three times (medians; the largest peak).
OpenFigures openThree(const QString& path) {
  std::vector<double> wall, cpu;
  OpenFigures f;
  QElapsedTimer clock;
  for (int run = 0; run < 3; ++run) {
    resetPeak();
    const double start = cpuSeconds();
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return f;
    docfile::ReadResult read = docfile::readDocument(&file, nullptr);
    wall.push_back(clock.nsecsElapsed() / 1e9);
    cpu.push_back(cpuSeconds() - start);
    f.peak = std::max(f.peak, peakMb());
    f.pages = read.status == docfile::ReadStatus::Ok ? read.pages.size() : -1;
    qDeleteAll(read.pages);
  }
  f.wall = median(wall);
  f.cpu = median(cpu);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int pageCount = qEnvironmentVariableIsSet("ZEV_BENCH_PAGES") ? qEnvironmentVariableIntValue("ZEV_BENCH_PAGES") : kPages;
  cpu_set_t one;
  CPU_ZERO(&one);
  // The core we run on: on a shared machine every bench pinned to core 0
  // would take turns on it.
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  const bool pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // "--open FILE": a board that holds nothing else opens it (run by the
  // bench itself in a fresh process, so the drawn document's freed memory
  // does not count).
  if (argc == 3 && QByteArray(argv[1]) == "--open") {
    const OpenFigures f = openThree(QString::fromLocal8Bit(argv[2]));
    std::printf("OPEN %.3f %.3f %.1f %d\n", f.wall, f.cpu, f.peak, f.pages);
    return f.pages < 0 ? 1 : 0;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  QElapsedTimer clock;
  clock.start();
  QList<PageScene*> pages;
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int p = 0; p < pageCount; ++p) {
    auto* page = new PageScene;
    for (int i = 0; i < kStrokes; ++i) page->addObject(stroke(p, i, ink));
    // The next page is drawn on a new one: the view leaves this one.
    page->deactivate();
    pages << page;
  }
  std::printf("load average at the start: %s\n", loadAverage().constData());
  std::printf("document: %d pages x %d strokes x %d points, built in %.2f s, pinned to one core: %s\n", pageCount,
              kStrokes, kPoints, clock.elapsed() / 1000.0, pinned ? "yes" : "no");
  std::printf("peak resident after building: %.0f MB\n", peakMb());

  const QString ours = dir.filePath("ours.lmz");
  const QString floorQt = dir.filePath("floor_qt.lmz");
  const QString floorFast = dir.filePath("floor_fast.lmz");
  const int qtFloorRuns = qEnvironmentVariableIsSet("ZEV_BENCH_QT_FLOOR_RUNS")
                              ? std::clamp(qEnvironmentVariableIntValue("ZEV_BENCH_QT_FLOOR_RUNS"), 0, 3)
                              : 1;
  std::vector<double> save, floorQtTimes, floorFastTimes, saveCpu, floorFastCpu;
  double savePeak = 0;
  for (int run = 0; run < 3; ++run) {
    resetPeak();
    double cpu = cpuSeconds();
    clock.restart();
    if (!docfile::saveDocumentFile(ours, QSizeF(1918, 1078), pages)) return 1;
    save.push_back(clock.nsecsElapsed() / 1e9);
    saveCpu.push_back(cpuSeconds() - cpu);
    savePeak = std::max(savePeak, peakMb());

    // Qt's picture writer is so much slower that one run tells enough.
    if (run < qtFloorRuns) {
      clock.restart();
      if (!writeFloor(floorQt, pages, true)) return 1;
      floorQtTimes.push_back(clock.nsecsElapsed() / 1e9);
    }

    cpu = cpuSeconds();
    clock.restart();
    if (!writeFloor(floorFast, pages, false)) return 1;
    floorFastTimes.push_back(clock.nsecsElapsed() / 1e9);
    floorFastCpu.push_back(cpuSeconds() - cpu);
  }

  bool sameAsFloor = false;
  if (!floorQtTimes.empty()) {
    QFile file(floorQt);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    docfile::ReadResult read = docfile::readDocument(&file, nullptr);
    sameAsFloor = read.status == docfile::ReadStatus::Ok && samePages(pages, read.pages);
    qDeleteAll(read.pages);
  }
  qDeleteAll(pages);
  pages.clear();
  bool sameBytes = false;
  {
    QFile a(ours), b(floorFast);
    sameBytes = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size();
    while (sameBytes && !a.atEnd()) sameBytes = a.read(1 << 20) == b.read(1 << 20);
  }

  QProcess opener;
  opener.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), ours});
  opener.waitForFinished(-1);
  OpenFigures opened;
  const QList<QByteArray> fields = opener.readAllStandardOutput().trimmed().split('\n').last().split(' ');
  if (fields.size() == 5 && fields[0] == "OPEN") {
    opened.wall = fields[1].toDouble();
    opened.cpu = fields[2].toDouble();
    opened.peak = fields[3].toDouble();
    opened.pages = fields[4].toInt();
  }
  std::printf("file: %.1f MB\n", QFile(ours).size() / 1e6);
  std::printf("save: %.2f s (median of 3), peak resident %.0f MB (drawn document in memory)\n", median(save),
              savePeak);
  std::printf("open (a fresh process): %.2f s (median of 3), peak resident %.0f MB, %d pages read\n", opened.wall,
              opened.peak, opened.pages);
  std::printf("save + open: %.2f s (goal under 5 s)\n", median(save) + opened.wall);
  std::printf("processor time: save %.2f s, open %.2f s, together %.2f s; floor with the kept PNG bytes %.2f s\n",
              median(saveCpu), opened.cpu, median(saveCpu) + opened.cpu, median(floorFastCpu));
  if (!floorQtTimes.empty())
    std::printf("floor, Qt's operators and picture writer (%d run): %.2f s; ours %.2fx of it\n",
                int(floorQtTimes.size()), median(floorQtTimes), median(save) / median(floorQtTimes));
  std::printf("floor, Qt's operators and the kept PNG bytes: %.2f s; ours %.2fx of it (processor time %.2fx); same "
              "bytes as ours: %s\n",
              median(floorFastTimes), median(save) / median(floorFastTimes), median(saveCpu) / median(floorFastCpu),
              sameBytes ? "yes" : "no");
  if (!floorQtTimes.empty())
    std::printf("open of the floor's file gives the same pages: %s\n", sameAsFloor ? "yes" : "no");
  std::printf("load average at the end: %s\n", loadAverage().constData());
  return 0;

}
