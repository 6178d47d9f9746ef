// Reading strokes whose cache picture was forged far bigger than the stroke:
// the picture is passed over undecoded, so reading costs memory in
// proportion to the strokes, not to the sizes their headers claim.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/fast_png.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/tests/object_test_util.h"
#include "testing/support/memory.h"

#include <zlib.h>

namespace {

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
  if (!testsupport::ResetPeak()) GTEST_SKIP() << "no /proc/self/clear_refs here";
  const qint64 before = testsupport::StatusKiB("VmRSS");
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<BaseObject>> strokes;
  {
    BoardDataStream in(file);
    for (int i = 0; i < 8; ++i) strokes.emplace_back(readObject(in));
    EXPECT_TRUE(ok(in));
  }
  const qint64 peak = testsupport::StatusKiB("VmHWM");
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

namespace {

// A finished stroke of that kind, drawn along a wave as a pen draws it.
std::unique_ptr<CurveObject> waveStroke(int type, double width, QColor colour, int style) {
  std::unique_ptr<CurveObject> s(dynamic_cast<CurveObject*>(createObject(type)));
  if (!s) return s;
  s->setPenWidth(width);
  s->setColor(colour);
  s->setLineStyle(style);
  QImage ink(700, 400, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  for (int k = 0; k <= 60; ++k) {
    const double t = k / 60.0;
    const QPointF p(60 + 520 * t + 25 * std::sin(t * 40), 180 + 110 * std::sin(t * 9));
    s->addPoint(type == MaobiCurveType ? encodeWidthPoint(p, 4 + k % 9, 6 + k % 5) : p);
    s->drawNewSegments(&painter);
  }
  painter.end();
  s->finishStroke();
  return s;
}

// The stroke painted under that transform into a white picture of that size.
QImage paintedSmall(CurveObject* stroke, const QTransform& placed, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setTransform(stroke->sceneTransform() * placed);
  QStyleOptionGraphicsItem option;
  stroke->paint(&painter, &option, nullptr);
  return image;
}

}  // namespace

// A stroke read from a file keeps its cache as PNG. Drawn at under half its
// size (a page thumbnail) it is drawn from the few pixels the scaling shows,
// without decoding the cache: the same picture, pixel for pixel, as decoding
// it whole, for every pen, an erased stroke and a moved and scaled one, at
// several sizes and offsets. At half its size or more it is decoded.
TEST(ReadStrokeCaches, DrawnSmallTheyLookAsDecodedWithoutDecoding) {
  struct Case {
    const char* name;
    int type;
    double width;
    QColor colour;
    int style;
    std::function<void(CurveObject*)> after;
  };
  const std::vector<Case> cases = {
      {"pencil", CurveObjectType, 3, QColor(30, 90, 200), 0, nullptr},
      {"wide pencil", CurveObjectType, 14, QColor(200, 40, 40), 0, nullptr},
      {"dashed pencil", CurveObjectType, 5, QColor(0, 0, 0), 1, nullptr},
      {"see-through pencil", CurveObjectType, 8, QColor(0, 140, 60, 120), 0, nullptr},
      {"highlighter", TransparentCurveType, 20, QColor(250, 220, 0), 0, nullptr},
      {"brush", MaobiCurveType, 6, QColor(20, 20, 20), 0, nullptr},
      {"erased across", CurveObjectType, 10, QColor(120, 0, 160), 0,
       [](CurveObject* s) { s->eraseAt(QRectF(250, 120, 60, 160)); }},
      {"moved and scaled", CurveObjectType, 6, QColor(0, 120, 120), 0,
       [](CurveObject* s) {
         s->setPos(37.3, -11.6);
         s->setScale(1.7);
       }},
  };
  const std::vector<std::pair<double, QPointF>> placements = {
      {200.0 / 1920, QPointF(0, 0)}, {0.21, QPointF(3.4, 1.7)}, {0.37, QPointF(-1.25, 0.5)}, {0.49, QPointF(0, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CurveObject> drawn = waveStroke(c.type, c.width, c.colour, c.style);
    ASSERT_TRUE(drawn);
    if (c.after) c.after(drawn.get());
    const QByteArray record = testutil::writeBytes(drawn.get());
    for (const auto& [scale, offset] : placements) {
      SCOPED_TRACE(scale);
      const QTransform placed = QTransform().translate(offset.x(), offset.y()).scale(scale, scale);
      const QSize size(int(800 * scale) + 8, int(500 * scale) + 8);
      auto decoded = testutil::readBytes(record);
      auto sampled = testutil::readBytes(record);
      auto* whole = dynamic_cast<CurveObject*>(decoded.get());
      auto* few = dynamic_cast<CurveObject*>(sampled.get());
      ASSERT_TRUE(whole && few);
      ASSERT_TRUE(few->cacheUndecoded());
      CurveObject::setSampledDrawing(false);
      const QImage expected = paintedSmall(whole, placed, size);
      CurveObject::setSampledDrawing(true);
      const QImage got = paintedSmall(few, placed, size);
      EXPECT_FALSE(whole->cacheUndecoded());
      EXPECT_TRUE(few->cacheUndecoded());
      QImage blank(size, QImage::Format_RGB32);
      blank.fill(Qt::white);
      ASSERT_GT(testutil::maxDifference(expected, blank), 40);
      EXPECT_EQ(testutil::maxDifference(got, expected), 0);
      testutil::saveProbe(QStringLiteral("sampled_%1_%2").arg(QString::fromLatin1(c.name)).arg(scale), got);
    }
    // Half its size or more: decoded, as before.
    auto sampled = testutil::readBytes(record);
    auto* few = dynamic_cast<CurveObject*>(sampled.get());
    paintedSmall(few, QTransform::fromScale(0.5, 0.5), QSize(420, 260));
    EXPECT_FALSE(few->cacheUndecoded());
  }
}

// The reader of the strokes' own PNGs: any row filter (Qt's writer chooses
// them), and nothing it does not read exactly as a full decoder would.
TEST(FastPng, RowsOfOurAndFilteredPngsOthersRefused) {
  QImage picture(37, 23, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 11) & 0xff, (x * y) & 0xff, (x + y) % 3 ? 255 : (x * 13) & 0xff));
  const QImage straight = picture.convertToFormat(QImage::Format_RGBA8888);
  const auto qtPng = [](const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  };
  const QByteArray ours = encodePngFast(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  QByteArray badCrc = ours;
  badCrc[badCrc.indexOf("IDAT") + 6] = char(badCrc[badCrc.indexOf("IDAT") + 6] ^ 0x40);
  QByteArray withGamma = ours;
  {
    // A gAMA chunk after the header: a full decoder changes the colours.
    QByteArray chunk("gAMA\x00\x00\xb1\x8f", 8);
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()))),
                          reinterpret_cast<uchar*>(crc.data()));
    withGamma.insert(33, QByteArray("\x00\x00\x00\x04", 4) + chunk + crc);
  }
  struct Case {
    const char* name;
    QByteArray png;
    bool read;
    QImage rows;  // what it holds, straight RGBA, where it reads
  };
  const QImage premultipliedBack =
      picture.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGBA8888);
  const std::vector<Case> cases = {
      {"ours", ours, true, premultipliedBack},
      {"Qt's writer, filtered rows", qtPng(picture), true, straight},
      {"no alpha", qtPng(picture.convertToFormat(QImage::Format_RGB32)), false, QImage()},
      {"a damaged chunk", badCrc, false, QImage()},
      {"cut short", ours.left(ours.size() - 20), false, QImage()},
      {"a colour chunk", withGamma, false, QImage()},
      {"not a PNG", QByteArray("GIF89a and more bytes than a header"), false, QImage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0;
    std::vector<unsigned char> rows;
    ASSERT_EQ(inflateRgbaPng(c.png, 1 << 20, w, h, rows), c.read);
    if (!c.read) continue;
    ASSERT_EQ(QSize(w, h), picture.size());
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(memcmp(rows.data() + size_t(y) * size_t(w) * 4, c.rows.constScanLine(y), size_t(w) * 4), 0) << y;
    // More pixels than allowed: refused.
    EXPECT_FALSE(inflateRgbaPng(c.png, qint64(w) * h - 1, w, h, rows));
  }
}
