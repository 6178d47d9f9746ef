// Save and open of a large document on one core: 100 pages of 300 pencil
// strokes of 80 points each. Each page is left once drawn, as the view
// leaves it for the next one. Prints, as medians of 3:
// - save with the drawn document in memory;
// - the first open in a new process (a board that holds nothing else, one
//   open per process, so no run reuses a warm heap), beside the floor of a
//   plain read of the file's bytes in a new process, run in turn with it;
// - open and then save in one new process: both times, and its peak resident
//   memory against the file's size, with what the open document holds;
// - floors of the save: the same document written by a minimal writer of the
//   bench's own with Qt's stream operators, once with Qt's picture writer and
//   once with the strokes' kept PNG bytes (the bytes our save writes; its
//   file must equal ours); Open must read the first to the same pages.
// Figures only; nothing is asserted. Run it pinned (taskset -c N): the child
// processes keep the core.
// --benchmark_list_tests prints the one run's name and ends.
// ZEV_BENCH_PAGES=n takes n pages instead of 100; ZEV_BENCH_QT_FLOOR_RUNS=n
// (0 to 3, default 1) runs the floor with Qt's picture writer n times;
// ZEV_BENCH_KEEP=path keeps a copy of the document written.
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
#include <cstdio>
#include <vector>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/bench/drawn_pages.h"
#include "board/shell/document/document_file.h"
#include "testing/support/bench_list_flag.h"

namespace {

constexpr int kPages = 100;
using benchpages::kPoints;
using benchpages::kStrokes;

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
    out << qint32(page->version) << page->backgroundColor;
    page->backgroundImage.write(out);
    out << qint32(page->id) << qint32(page->backgroundLayout);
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

// What the open pages hold, in MB: the strokes' kept PNG bytes, their
// points, their paths (hit outline and clip), and the rest.
struct Held {
  double png = 0, points = 0, paths = 0;
  int strokes = 0;
};

Held heldBy(const QList<PageScene*>& pages) {
  Held h;
  for (PageScene* page : pages)
    for (BaseObject* object : page->objectList()) {
      auto* c = dynamic_cast<CurveObject*>(object);
      if (!c) continue;
      ++h.strokes;
      h.png += c->cachePng().size();
      h.points += c->points().size() * double(sizeof(QPointF));
      h.paths += c->hitPathBytes() +
                 (c->clipPath().elementCount() + c->outline().elementCount()) * double(sizeof(QPainterPath::Element));
    }
  h.png /= 1e6;
  h.points /= 1e6;
  h.paths /= 1e6;
  return h;
}

// Resident memory now, in MB.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// A child of the bench: "--read FILE" (the floor), "--open FILE" or
// "--open-save FILE OUT". Prints one line of figures.
int child(const QByteArray& what, const QString& path, const QString& out) {
  QElapsedTimer clock;
  clock.start();
  const double cpu0 = cpuSeconds();
  if (what == "--read") {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) total += n;
    std::printf("READ %.3f %.3f %.1f %lld\n", clock.nsecsElapsed() / 1e9, cpuSeconds() - cpu0, peakMb(),
                static_cast<long long>(total));
    return 0;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  docfile::ReadResult read = docfile::readDocument(&file, nullptr);
  file.close();
  const double openWall = clock.nsecsElapsed() / 1e9;
  const double openCpu = cpuSeconds() - cpu0;
  const double openPeak = peakMb();
  const int pages = read.status == docfile::ReadStatus::Ok ? read.pages.size() : -1;
  if (what == "--open") {
    std::printf("OPEN %.3f %.3f %.1f %d\n", openWall, openCpu, openPeak, pages);
    qDeleteAll(read.pages);
    return pages < 0 ? 1 : 0;
  }
  const Held held = heldBy(read.pages);
  const double resident = residentMb();
  clock.restart();
  const double cpu1 = cpuSeconds();
  const bool saved = docfile::saveDocumentFile(out, QSizeF(1918, 1078), read.pages);
  std::printf("OPENSAVE %.3f %.3f %.3f %.3f %.1f %.1f %d %.1f %.1f %.1f %.1f %d\n", openWall, openCpu,
              clock.nsecsElapsed() / 1e9, cpuSeconds() - cpu1, openPeak, peakMb(), pages, resident, held.png,
              held.points, held.paths, held.strokes);
  qDeleteAll(read.pages);
  return saved && pages >= 0 ? 0 : 1;
}

// Runs this program as a child and returns the fields of its last line.
QList<QByteArray> runChild(const QStringList& args) {
  QProcess process;
  process.start(QCoreApplication::applicationFilePath(), args);
  process.waitForFinished(-1);
  return process.readAllStandardOutput().trimmed().split('\n').last().split(' ');
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int pageCount =
      qEnvironmentVariableIsSet("ZEV_BENCH_PAGES") ? std::max(1, qEnvironmentVariableIntValue("ZEV_BENCH_PAGES")) : kPages;
  if (testsupport::BenchmarkListRequested(argc, argv)) {
    std::printf("save_and_open/pages:%d/strokes:%d/points:%d\n", pageCount, kStrokes, kPoints);
    return 0;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  // The core we run on: on a shared machine every bench pinned to core 0
  // would take turns on it.
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  const bool pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc >= 3 && (QByteArray(argv[1]) == "--read" || QByteArray(argv[1]) == "--open" ||
                    (QByteArray(argv[1]) == "--open-save" && argc == 4)))
    return child(argv[1], QString::fromLocal8Bit(argv[2]), argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  QElapsedTimer clock;
  clock.start();
  QList<PageScene*> pages = benchpages::drawnPages(pageCount);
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

  // New processes, in turn: the plain read (the floor), the first open, and
  // open then save.
  const QString resaved = dir.filePath("resaved.lmz");
  std::vector<double> readWall, openWall, openCpu, openPeak, osOpen, osSave, osPeak, osOpenCpu, osSaveCpu;
  QList<QByteArray> lastOpenSave;
  int pagesRead = -1;
  for (int run = 0; run < 3; ++run) {
    const QList<QByteArray> r = runChild({QStringLiteral("--read"), ours});
    if (r.size() == 5 && r[0] == "READ") readWall.push_back(r[1].toDouble());
    const QList<QByteArray> o = runChild({QStringLiteral("--open"), ours});
    if (o.size() == 5 && o[0] == "OPEN") {
      openWall.push_back(o[1].toDouble());
      openCpu.push_back(o[2].toDouble());
      openPeak.push_back(o[3].toDouble());
      pagesRead = o[4].toInt();
    }
    const QList<QByteArray> os = runChild({QStringLiteral("--open-save"), ours, resaved});
    if (os.size() == 13 && os[0] == "OPENSAVE") {
      osOpen.push_back(os[1].toDouble());
      osOpenCpu.push_back(os[2].toDouble());
      osSave.push_back(os[3].toDouble());
      osSaveCpu.push_back(os[4].toDouble());
      osPeak.push_back(os[6].toDouble());
      lastOpenSave = os;
    }
  }
  if (openWall.empty() || osOpen.empty() || readWall.empty()) {
    std::printf("a child process failed\n");
    return 1;
  }
  const double fileMb = QFile(ours).size() / 1e6;
  // ZEV_BENCH_KEEP=path keeps a copy of the file (to profile an open).
  if (qEnvironmentVariableIsSet("ZEV_BENCH_KEEP")) QFile::copy(ours, qEnvironmentVariable("ZEV_BENCH_KEEP"));
  std::printf("file: %.1f MB\n", QFile(ours).size() / 1e6);
  std::printf("save: %.2f s (median of 3), peak resident %.0f MB (drawn document in memory)\n", median(save),
              savePeak);
  std::printf("first open in a new process: %.2f s (median of 3; processor time %.2f s), peak resident %.0f MB, "
              "%d pages read; floor, a plain read of the file in a new process: %.2f s\n",
              median(openWall), median(openCpu), median(openPeak), pagesRead, median(readWall));
  std::printf("save + first open: %.2f s\n", median(save) + median(openWall));
  std::printf("open then save in one new process: open %.2f s + save %.2f s = %.2f s (processor time %.2f s); "
              "peak resident %.0f MB = %.2f x the file's %.0f MB\n",
              median(osOpen), median(osSave), median(osOpen) + median(osSave), median(osOpenCpu) + median(osSaveCpu),
              median(osPeak), median(osPeak) / fileMb, fileMb);
  std::printf("  after the open: resident %.0f MB; the %d strokes hold %.0f MB of PNG bytes, %.0f MB of points, "
              "%.0f MB of path elements; the rest (objects, Qt's items, heap, program) %.0f MB\n",
              lastOpenSave[8].toDouble(), lastOpenSave[12].toInt(), lastOpenSave[9].toDouble(),
              lastOpenSave[10].toDouble(), lastOpenSave[11].toDouble(),
              lastOpenSave[8].toDouble() - lastOpenSave[9].toDouble() - lastOpenSave[10].toDouble() -
                  lastOpenSave[11].toDouble());
  std::printf("processor time: save %.2f s, open %.2f s, together %.2f s; floor with the kept PNG bytes %.2f s\n",
              median(saveCpu), median(openCpu), median(saveCpu) + median(openCpu), median(floorFastCpu));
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
