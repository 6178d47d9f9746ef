// Reading strokes whose cache picture was forged far bigger than the stroke:
// the picture is passed over undecoded, so reading costs memory in
// proportion to the strokes, not to the sizes their headers claim.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/fast_png.h"
#include "board/objects/object_factory.h"
#include "board/objects/tests/object_test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEV_UNDER_SANITIZER 1
#endif
#endif

namespace {

#ifndef ZEV_UNDER_SANITIZER
// A field of /proc/self/status in KiB, or -1.
qint64 statusKiB(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(field)),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = line.match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Starts the peak resident size afresh from the current one.
bool resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
#endif

// A finished stroke of about 30 x 30 and its record with the cache replaced
// by `cache` (a picture as the board writes it, marker first).
struct Forged {
  QSize ownCacheSize;
  QByteArray record;
};

Forged forgeStrokeWith(const QByteArray& cache) {
  Forged f;
  CurveObject stroke;
  // Drawn live as the page draws it, which leaves the stroke its cache.
  QImage ink(100, 100, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  for (QPointF p : {QPointF(10, 10), QPointF(18, 24), QPointF(30, 31), QPointF(36, 36)}) {
    stroke.addPoint(p);
    stroke.drawNewSegments(&painter);
  }
  painter.end();
  stroke.finishStroke();
  f.ownCacheSize = stroke.cache().size();
  const QByteArray record = testutil::writeBytes(&stroke);
  QByteArray ownCache;
  {
    BoardDataStream out(&ownCache, QIODevice::WriteOnly);
    writeImageFast(out, stroke.cache());
  }
  const int at = record.indexOf(ownCache);
  if (at < 0 || ownCache.size() < 16) return f;
  f.record = record.left(at) + cache + record.mid(at + ownCache.size());
  return f;
}

// The cache replaced by an 8000 x 8000 picture (a few hundred KB of PNG).
const Forged& forgeStroke() {
  static Forged f;
  if (!f.record.isEmpty()) return f;
  QImage big(8000, 8000, QImage::Format_ARGB32);
  big.fill(Qt::transparent);
  QByteArray bigCache;
  BoardDataStream out(&bigCache, QIODevice::WriteOnly);
  writeImage(out, big);
  f = forgeStrokeWith(bigCache);
  return f;
}

QByteArray boardPicture(const QByteArray& png) { return QByteArray("\0\0\0\1", 4) + png; }

// Whatever makes the stored cache unusable (bigger than the stroke, over the
// picture caps), the stroke is kept, its cache drawn again from its points at
// its own size, and the record is not counted as dropped.
TEST(ForgedStrokeCaches, AreRebuiltAtTheStrokesOwnSize) {
  struct Case {
    const char* what;
    std::function<QByteArray()> cache;
  } cases[] = {
      {"8000 x 8000, within the caps", [] { return QByteArray(); }},
      {"8200 x 8200, over the 64 Mpx cap", [] { return boardPicture(testutil::blankPng(8200, 8200)); }},
      {"40000 x 1, a side over the cap", [] { return boardPicture(testutil::blankPng(40000, 1)); }},
      {"60 x 60, over the stroke only", [] { return boardPicture(testutil::blankPng(60, 60)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray cache = c.cache();
    const Forged f = cache.isEmpty() ? forgeStroke() : forgeStrokeWith(cache);
    ASSERT_FALSE(f.record.isEmpty()) << "the stroke's own cache was not found in its record";
    // A second stroke behind it: the stream stays in step.
    BoardDataStream in(f.record + f.record);
    DropCounter dropped(in);
    std::unique_ptr<BaseObject> first(readObject(in));
    std::unique_ptr<BaseObject> second(readObject(in));
    EXPECT_TRUE(ok(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(dropped.count(), 0);
    auto* stroke = dynamic_cast<CurveObject*>(first.get());
    ASSERT_NE(stroke, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(stroke->cache().size(), f.ownCacheSize);
    EXPECT_LE(f.ownCacheSize.width(), 50);
    EXPECT_GT(testutil::inkedPixels(stroke->cache()), 0);
  }
}

// A memory bound, not a time: measured in this process (ctest runs each test
// on its own), and left out under sanitizers, whose allocators keep memory.
#ifndef ZEV_UNDER_SANITIZER
TEST(ForgedStrokeCaches, EightOfThemGrowPeakResidentMemoryByLessThan100MB) {
  const Forged& f = forgeStroke();
  ASSERT_FALSE(f.record.isEmpty());
  QByteArray file;
  for (int i = 0; i < 8; ++i) file += f.record;
  if (!resetPeak()) GTEST_SKIP() << "no /proc/self/clear_refs here";
  const qint64 before = statusKiB("VmRSS");
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<BaseObject>> strokes;
  {
    BoardDataStream in(file);
    for (int i = 0; i < 8; ++i) strokes.emplace_back(readObject(in));
    EXPECT_TRUE(ok(in));
  }
  const qint64 peak = statusKiB("VmHWM");
  for (const auto& s : strokes) ASSERT_NE(s, nullptr);
  const double grownMB = (peak - before) / 1024.0;
  RecordProperty("peakGrowthMB", QString::number(grownMB, 'f', 1).toStdString());
  std::printf("eight forged strokes: %.1f MB of file, peak resident grew by %.1f MB\n", file.size() / 1e6, grownMB);
  EXPECT_LT(grownMB, 100.0);
}
#endif

}  // namespace

namespace {

// A small finished stroke and its record.
struct Drawn {
  std::unique_ptr<CurveObject> stroke;
  QByteArray record;
  QByteArray cachePicture;  // the cache as the record holds it
};

Drawn drawStroke() {
  Drawn d;
  d.stroke = std::make_unique<CurveObject>();
  QImage ink(100, 100, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  for (QPointF p : {QPointF(10, 10), QPointF(40, 24), QPointF(60, 50), QPointF(20, 70)}) {
    d.stroke->addPoint(p);
    d.stroke->drawNewSegments(&painter);
  }
  painter.end();
  d.stroke->finishStroke();
  d.record = testutil::writeBytes(d.stroke.get());
  BoardDataStream out(&d.cachePicture, QIODevice::WriteOnly);
  writeImageFast(out, d.stroke->cache());
  return d;
}

}  // namespace

TEST(ReadStrokeCaches, StayPngUntilNeededAndWriteTheSameBytes) {
  const Drawn d = drawStroke();
  ASSERT_GT(testutil::inkedPixels(d.stroke->cache()), 0);
  ASSERT_GT(d.record.indexOf(d.cachePicture), 0);
  bool streamOk = false;
  auto read = testutil::readBytes(d.record, &streamOk);
  ASSERT_TRUE(streamOk);
  auto* stroke = dynamic_cast<CurveObject*>(read.get());
  ASSERT_NE(stroke, nullptr);
  EXPECT_TRUE(stroke->cacheUndecoded());
  EXPECT_EQ(testutil::writeBytes(stroke), d.record);
  // Painting decodes it, and it looks as drawn.
  const QImage shown = testutil::render(stroke);
  EXPECT_FALSE(stroke->cacheUndecoded());
  EXPECT_EQ(stroke->cache(), d.stroke->cache());
  EXPECT_EQ(testutil::maxDifference(shown, testutil::render(d.stroke.get())), 0);
  EXPECT_EQ(testutil::writeBytes(stroke), d.record);
}

TEST(ReadStrokeCaches, OneThatDoesNotDecodeIsDrawnAgainFromThePoints) {
  const Drawn d = drawStroke();
  QByteArray record = d.record;
  const int at = record.indexOf(d.cachePicture);
  ASSERT_GT(at, 0);
  const int idat = record.indexOf("IDAT", at);
  ASSERT_GT(idat, at);
  // Pixel data no decoder takes; the chunks are whole, so the record reads.
  for (int i = 2; i < 8; ++i) record[idat + 4 + i] = char(0xff);
  bool streamOk = false;
  auto read = testutil::readBytes(record, &streamOk);
  ASSERT_TRUE(streamOk);
  auto* stroke = dynamic_cast<CurveObject*>(read.get());
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(stroke->cache(), d.stroke->cache());
  EXPECT_EQ(testutil::writeBytes(stroke), d.record);
}

TEST(KeptStrokePngs, AFinishedStrokeKeepsItsPngAndReleasedPaintsAndWritesTheSame) {
  const Drawn d = drawStroke();
  CurveObject* stroke = d.stroke.get();
  // Encoded as the pen lifted: the record holds exactly those bytes.
  ASSERT_TRUE(stroke->cachePngKept());
  EXPECT_FALSE(stroke->cacheUndecoded());
  EXPECT_EQ(stroke->cachePng(), encodePngFast(stroke->cache()));
  const QImage shown = testutil::render(stroke);
  const QImage cache = stroke->cache();
  stroke->releaseCache();
  EXPECT_TRUE(stroke->cacheUndecoded());
  EXPECT_EQ(testutil::writeBytes(stroke), d.record);
  EXPECT_TRUE(stroke->cacheUndecoded());
  // Shown again: decoded at the first paint, as it looked, the PNG still kept.
  EXPECT_EQ(testutil::maxDifference(testutil::render(stroke), shown), 0);
  EXPECT_FALSE(stroke->cacheUndecoded());
  EXPECT_TRUE(stroke->cachePngKept());
  EXPECT_EQ(stroke->cache(), cache);
  EXPECT_EQ(testutil::writeBytes(stroke), d.record);
}

// Whatever draws into the cache drops the PNG, released or not, and the next
// write holds the changed picture; erasing only clips, so the PNG stays.
TEST(KeptStrokePngs, AChangeDropsThePngAndTheNextWriteHoldsTheChange) {
  struct Case {
    const char* name;
    std::function<void(CurveObject*)> change;
    bool pictureChanges;
  };
  const Case cases[] = {
      {"colour", [](CurveObject* s) { s->setColor(QColor(0, 0, 220)); }, true},
      {"width", [](CurveObject* s) { s->setPenWidth(9); }, true},
      {"transparence", [](CurveObject* s) { s->setTransparence(0.5); }, true},
      {"line style", [](CurveObject* s) { s->setLineStyle(Qt::DashLine); }, true},
      {"a replayed point", [](CurveObject* s) { s->addPoint(QPointF(50, 15)); }, true},
      {"emptied", [](CurveObject* s) { s->clearPoints(); }, true},
      {"erased", [](CurveObject* s) { s->eraseAt(QRectF(35, 20, 10, 10)); }, false},
  };
  for (bool released : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (released ? ", released" : ""));
      const Drawn d = drawStroke();
      CurveObject* stroke = d.stroke.get();
      const QImage before = stroke->cache();
      if (released) stroke->releaseCache();
      c.change(stroke);
      EXPECT_EQ(stroke->cachePngKept(), !c.pictureChanges);
      EXPECT_EQ(stroke->cache() != before, c.pictureChanges);
      bool streamOk = false;
      auto read = testutil::readBytes(testutil::writeBytes(stroke), &streamOk);
      ASSERT_TRUE(streamOk);
      auto* back = dynamic_cast<CurveObject*>(read.get());
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->cache(), stroke->cache());
      // Written once, the new PNG is kept for the next save.
      EXPECT_TRUE(stroke->cache().isNull() || stroke->cachePngKept());
    }
  }
}
