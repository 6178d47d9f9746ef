// Pictures on the board are kept as their PNG and decoded no larger than
// they are drawn: a document of a few large pictures costs memory in
// proportion to the page, and saving writes every picture back whole.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGraphicsScene>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <functional>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/held_picture.h"
#include "board/objects/common/tests/png_kinds.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/tests/big_png.h"
#include "board/objects/tests/object_test_util.h"
#include "testing/support/memory.h"

namespace {

QImage decodeWhole(const QByteArray& png) {
  QBuffer buffer(const_cast<QByteArray*>(&png));
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// A picture record as the board writes it, holding `png` in `rect`.
QByteArray pictureRecord(const QByteArray& png, const QRectF& rect) {
  ImageObject stand;
  stand.setPixmap(QPixmap::fromImage(bigpng::standInPicture()));
  stand.setRect(rect);
  QByteArray bytes = testutil::writeBytes(&stand);
  EXPECT_EQ(bigpng::replacePictures(bytes, bigpng::standInPng(), {png}), 1);
  return bytes;
}

// Flat with blocks, and a field of 16-pixel squares whose edges a picture
// drawn blurred or misplaced would not show where they are.
bigpng::Picture lesson(int w, int h) {
  bigpng::Picture p;
  p.width = w;
  p.height = h;
  p.ground = QColor(240, 235, 200);
  p.blocks.append({QRect(w / 8, h / 8, w / 4, h / 4), QColor(200, 30, 30)});
  p.blocks.append({QRect(w / 2, h / 2, w / 3, h / 5), QColor(20, 60, 190)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2) p.blocks.append({QRect(w / 2 + x * 16, h / 8 + y * 16, 16, 16), QColor(10, 120, 10)});
  return p;
}

// The share of pixels that differ by more than 16 levels in any channel.
double differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  qint64 off = 0;
  for (int r = 0; r < x.height(); ++r) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c)
      off += qAbs(qRed(p[c]) - qRed(q[c])) > 16 || qAbs(qGreen(p[c]) - qGreen(q[c])) > 16 ||
             qAbs(qBlue(p[c]) - qBlue(q[c])) > 16 || qAbs(qAlpha(p[c]) - qAlpha(q[c])) > 16;
  }
  return double(off) / (qint64(x.width()) * x.height());
}

// The object's rect on whole pixels, as it is drawn.
QRect drawnRect(const BaseObject* object) { return object->rect().toRect(); }

QImage renderPage(QGraphicsScene& scene) {
  QImage page(scene.sceneRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  QPainter painter(&page);
  scene.render(&painter, QRectF(page.rect()), scene.sceneRect());
  return page;
}

// What the page shows with the whole picture drawn into the object's rect,
// as the board drew pictures before they were held smaller.
QImage wholePictureDrawn(const QGraphicsScene& scene, const BaseObject* object, const QImage& whole) {
  QImage page(scene.sceneRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setTransform(object->sceneTransform());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawPixmap(drawnRect(object), QPixmap::fromImage(whole));
  return page;
}

}  // namespace

// Three pictures of 6144 x 6144 (144 MiB each decoded) on a page, shown
// 600 pixels wide: opening and drawing them keeps a few MiB, and the decode
// at open is small, interlaced PNGs too.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, OpenedAndDrawnHoldNoMoreThanTheyCover) {
  constexpr int kSide = 6144;
  const struct {
    bool interlaced;
    double peakMiB;  // over the resident size before opening
  } cases[] = {{false, 60}, {true, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interlaced ? "interlaced" : "not interlaced");
    const QByteArray png = bigpng::encode(lesson(kSide, kSide), c.interlaced);
    QList<QByteArray> records;
    for (int i = 0; i < 3; ++i) records << pictureRecord(png, QRectF(50 + i * 620, 100, 600, 600));
    QGraphicsScene scene;
    scene.setSceneRect(0, 0, 1920, 1080);
    const QImage warm = renderPage(scene);  // the page's own picture, before measuring
    ASSERT_TRUE(testsupport::ResetPeak());
    const double before = testsupport::StatusMiB("VmRSS");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<BaseObject>> objects;
    for (const QByteArray& record : records) {
      bool ok = false, atEnd = false;
      objects.emplace_back(testutil::readBytes(record, &ok, &atEnd));
      ASSERT_TRUE(objects.back() && ok && atEnd);
      scene.addItem(objects.back().get());
    }
    const QImage shown = renderPage(scene);
    const double held = testsupport::StatusMiB("VmRSS") - before, peak = testsupport::StatusMiB("VmHWM") - before;
    EXPECT_LT(held, 40) << "MiB kept after opening and drawing";
    EXPECT_LT(peak, c.peakMiB) << "MiB at the peak";
    // And they show as the whole pictures would.
    for (const auto& o : objects) {
      const QRect area = o->sceneTransform().mapRect(o->rect()).toAlignedRect();
      EXPECT_LE(differing(shown.copy(area), wholePictureDrawn(scene, o.get(), decodeWhole(png)).copy(area)), 0.01);
    }
    for (const auto& o : objects) scene.removeItem(o.get());
  }
}
#endif

// Drawn small, then larger as the page is zoomed in, up to the picture's
// own size: at every step the page shows what the whole picture drawn into
// the rect shows, never a small decode blown up.
TEST(HeldPictures, DrawnAsTheWholePictureAtEveryZoom) {
  const QByteArray png = bigpng::encode(lesson(1600, 1200), false);
  const QImage whole = decodeWhole(png);
  bool ok = false;
  std::unique_ptr<BaseObject> object = testutil::readBytes(pictureRecord(png, QRectF(800, 400, 200, 150)), &ok);
  ASSERT_TRUE(object && ok);
  QGraphicsScene scene;
  scene.setSceneRect(0, 0, 1920, 1080);
  scene.addItem(object.get());
  // 1/8 of its size, then 1/4, 1/2 and whole, around the page's centre as
  // the board's zoom does; at the last the picture is larger than the page.
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    if (step) object->scaleItemAtScene(QPointF(960, 540), 2, 2);
    const QImage shown = renderPage(scene);
    const QImage expected = wholePictureDrawn(scene, object.get(), whole);
    EXPECT_LE(differing(shown, expected), 0.01);
    if (step == 3) {
      // At its own size: the squares' edges are where they are in the picture.
      const QTransform t = object->sceneTransform();
      const QPointF corner = t.map(QPointF(drawnRect(object.get()).topLeft()));
      const double scale = std::hypot(t.m11(), t.m12()) * object->rect().width() / whole.width();
      ASSERT_NEAR(scale, 1, 1e-6);
      // The blue block's corner and the pixels around it, on the page.
      for (QPoint inPicture : {QPoint(800, 600), QPoint(799, 599), QPoint(799, 600), QPoint(801, 601)}) {
        const QPoint onPage = (corner + QPointF(inPicture)).toPoint();
        ASSERT_TRUE(shown.rect().contains(onPage));
        EXPECT_EQ(QColor(shown.pixel(onPage)), QColor(whole.pixel(inPicture)));
      }
    }
  }
  scene.removeItem(object.get());
}

// A picture is decoded once: at open, at the scale its rect draws it, which
// for a rect of another aspect than the picture's is the larger of the two
// sides' scales; the page's first draw then uses those pixels. Pictures with
// an alpha channel, interlaced or not, and one too large to keep whole,
// decoded at open only where the page shows it. Each draws as the whole
// picture scaled into its rect, and saves back as it came.
TEST(HeldPictures, DecodedOnceAtTheScaleTheirRectDrawsThem) {
  // The page read against is the screen's; the scene below is of its size.
  const DesktopSizeOverride desktop(1920, 1080);
  const struct {
    const char* name;
    QSize picture;
    bool alpha, interlaced;
    QRectF rect;
  } cases[] = {
      {"square in a wide rect", {1200, 1200}, false, false, {100, 100, 300, 200}},
      {"square see-through interlaced in a tall rect", {1200, 1200}, true, true, {500, 100, 200, 300}},
      {"wide see-through in a square rect", {1600, 900}, true, false, {800, 100, 240, 240}},
      {"tall interlaced in a wide rect", {900, 1600}, false, true, {1100, 100, 300, 200}},
      {"wide see-through in a taller rect", {1600, 900}, true, true, {1500, 100, 320, 300}},
      {"too large to keep whole, past the page's corner", {4096, 4096}, true, false, {1200, 500, 4096, 3000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bigpng::Picture p = lesson(c.picture.width(), c.picture.height());
    p.alpha = c.alpha;
    if (c.alpha) p.blocks.append({QRect(c.picture.width() / 4, c.picture.height() / 2, c.picture.width() / 2, c.picture.height() / 4), QColor(20, 90, 20, 110)});
    const QByteArray png = bigpng::encode(p, c.interlaced);
    const QByteArray record = pictureRecord(png, c.rect);
    QGraphicsScene scene;
    scene.setSceneRect(0, 0, 1920, 1080);
    const quint64 before = HeldPicture::decodeCount();
    bool ok = false;
    std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok);
    ASSERT_TRUE(object && ok);
    EXPECT_EQ(HeldPicture::decodeCount() - before, 1u) << "decodes at open";
    scene.addItem(object.get());
    const QImage shown = renderPage(scene);
    renderPage(scene);
    EXPECT_EQ(HeldPicture::decodeCount() - before, 1u) << "decodes after the page was drawn twice";
    const QRect area = object->sceneTransform().mapRect(object->rect()).toAlignedRect() & shown.rect();
    // Against the whole picture scaled smoothly to the rect: a rect of another
    // aspect shrinks one side more than the other.
    const QImage whole = decodeWhole(png).scaled(drawnRect(object.get()).size(), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
    EXPECT_LE(differing(shown.copy(area), wholePictureDrawn(scene, object.get(), whole).copy(area)), 0.01);
    scene.removeItem(object.get());
    EXPECT_EQ(testutil::writeBytes(object.get()), record);
  }
}

// Saved again, a picture goes out as it came in: the same PNG bytes, so the
// same full-size pixels, whatever PNG it is (an interlaced one, one written
// by another program) and however small it was shown.
TEST(HeldPictures, SavedAgainWritesEachPictureBackWhole) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const QByteArray png = bigpng::encode(lesson(1200, 900), interlaced);
    const QByteArray record = pictureRecord(png, QRectF(10, 10, 120, 90));
    bool ok = false;
    std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok);
    ASSERT_TRUE(object && ok);
    // Drawn small first, as the page shows it.
    QGraphicsScene scene;
    scene.setSceneRect(0, 0, 400, 300);
    scene.addItem(object.get());
    renderPage(scene);
    scene.removeItem(object.get());
    const QByteArray again = testutil::writeBytes(object.get());
    EXPECT_EQ(again, record) << "the record changed on saving";
    EXPECT_TRUE(again.contains(png));
    const QImage original = decodeWhole(png);
    EXPECT_EQ(static_cast<ImageObject*>(object.get())->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              original);
    std::unique_ptr<BaseObject> reread = testutil::readBytes(again, &ok);
    ASSERT_TRUE(reread && ok);
    EXPECT_EQ(static_cast<ImageObject*>(reread.get())->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              original);
  }
}

namespace {

// A held picture read from its record, as a page reads it shown in `keepAt`.
HeldPicture heldFrom(const QByteArray& png, const QSize& keepAt) {
  QByteArray record;
  {
    BoardDataStream out(&record, QIODevice::WriteOnly);
    out << qint32(1);
    out.writeRawData(png.constData(), png.size());
  }
  BoardDataStream in(record);
  HeldPicture picture;
  picture.read(in, keepAt);
  return picture;
}

// The picture drawn into a canvas of `size` at its top left, see-through
// where it draws nothing.
QImage drawnInto(HeldPicture& picture, const QSize& size) {
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  picture.draw(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF());
  return canvas;
}

using pngkinds::farthest;
using pngkinds::halved;

}  // namespace

// One reader for a held picture at every size: drawn at half size and at
// its own size as the screen draws it, drawn for an export (whole, at full
// size), and asked for whole or smaller, each gives the pixels written.
// One the reader cannot decode is refused at open, so nowhere drawn.
TEST(HeldPictures, EveryDrawAndSizeGivesThePixelsWritten) {
  using namespace pngkinds;
  struct Row {
    const char* name;
    Kind kind;
    bool interlaced;
    std::function<QByteArray(const QByteArray&)> made;
    bool decodes;
  };
  const auto as = [](const QByteArray& png) { return png; };
  const Row rows[] = {
      {"closing CRC wrong", Kind::Rgb, false, withBadEndCrc, true},
      {"16-bit with a colour key", Kind::Rgb16TransparentColour, false, as, true},
      {"text before the pixels", Kind::Rgba, false, [](const QByteArray& p) { return withTextBefore(p, 1 << 20); }, true},
      {"palette", Kind::PaletteAlpha, false, as, true},
      {"interlaced", Kind::Rgba16, true, as, true},
      {"pixels cut short", Kind::Rgb, false, [](const QByteArray& p) { return p.left(p.indexOf("IDAT") + 40) + p.right(12); }, false},
  };
  const QSize full(64, 48), half(32, 24);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QImage picture = pngkinds::pattern(row.kind, full.width(), full.height());
    const QByteArray png = row.made(pngkinds::encode(picture, row.kind, row.interlaced));
    const QImage truth = written(picture, row.kind);
    HeldPicture shownHalf = heldFrom(png, half), shownWhole = heldFrom(png, full), exported = heldFrom(png, full);
    if (!row.decodes) {
      EXPECT_TRUE(shownHalf.isNull());
      EXPECT_TRUE(shownWhole.isNull());
      continue;
    }
    EXPECT_EQ(shownWhole.size(), full) << "refused at open";
    if (shownWhole.isNull()) continue;
    EXPECT_LE(farthest(drawnInto(shownHalf, half), halved(truth)), 1) << "drawn at half size";
    EXPECT_LE(farthest(drawnInto(shownWhole, full), truth), 0) << "drawn at its own size";
    {
      const HeldPicture::FullSizeDrawing wholePictures;
      EXPECT_LE(farthest(drawnInto(exported, full), truth), 0) << "drawn for an export";
    }
    EXPECT_LE(farthest(exported.fullImage(), truth), 0) << "whole";
    EXPECT_LE(farthest(exported.scaledImage(half), halved(truth)), 1) << "smaller";
  }
}

// The size read at open comes from the picture's header: a text chunk of
// 48 MiB before the pixels, which a document may hold, costs no more than
// the picture's own bytes.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, ALargeChunkBeforeThePixelsCostsNothingToOpen) {
  const QImage picture = pngkinds::pattern(pngkinds::Kind::Rgba, 64, 48);
  const QByteArray png = pngkinds::withTextBefore(pngkinds::encode(picture, pngkinds::Kind::Rgba, false), 48 << 20);
  QByteArray record;
  {
    BoardDataStream out(&record, QIODevice::WriteOnly);
    out << qint32(1);
    out.writeRawData(png.constData(), png.size());
  }
  ASSERT_TRUE(testsupport::ResetPeak());
  const double before = testsupport::StatusMiB("VmRSS");
  ASSERT_GT(before, 0);
  {
    BoardDataStream in(record);
    HeldPicture held;
    ASSERT_TRUE(held.read(in, QSize(64, 48)));
    EXPECT_EQ(held.size(), QSize(64, 48));
  }
  // The picture's bytes are kept: 48 MiB and a little.
  EXPECT_LT(testsupport::StatusMiB("VmHWM") - before, 48 + 24) << "MiB at the peak";
}
#endif

// A picture whose chunks are all there but whose pixels do not decode still
// costs its record, as every bad value does, and the stream reads on.
TEST(HeldPictures, APictureThatDoesNotDecodeDropsItsRecord) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    QByteArray png = bigpng::encode(lesson(1200, 900), interlaced);
    // The compressed pixels made nonsense, their check sum made to fit.
    const int idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    const quint32 len = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(png.constData() + idat - 4));
    for (quint32 i = 2; i < len; i += 7) png[int(idat + 4 + i)] = char(png[int(idat + 4 + i)] ^ 0x5a);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + idat), uInt(len + 4));
    qToBigEndian<quint32>(quint32(crc), reinterpret_cast<uchar*>(png.data()) + idat + 4 + len);
    QByteArray bytes = pictureRecord(png, QRectF(0, 0, 120, 90));
    bytes += testutil::writeBytes(std::unique_ptr<BaseObject>(testutil::readBytes(pictureRecord(
                                      bigpng::encode(lesson(40, 30), false), QRectF(0, 0, 40, 30)))).get());
    BoardDataStream in(bytes);
    std::unique_ptr<BaseObject> bad(readObject(in));
    EXPECT_FALSE(bad);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    std::unique_ptr<BaseObject> good(readObject(in));
    ASSERT_TRUE(good);
    EXPECT_EQ(static_cast<ImageObject*>(good.get())->pixmap().size(), QSize(40, 30));
    EXPECT_TRUE(in.atEnd());
  }
}

// A picture window holds the picture it shows at the size it shows it, and
// none of the others: paging through them keeps it so.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, AWindowHoldsOnlyThePictureItShows) {
  constexpr int kSide = 4096;  // 64 MiB each decoded
  QList<QByteArray> pngs;
  for (const QColor& c : {QColor(200, 30, 30), QColor(30, 160, 40), QColor(40, 60, 200)}) {
    bigpng::Picture p = lesson(kSide, kSide);
    p.ground = c;
    pngs << bigpng::encode(p, false);
  }
  ImageWindowObject stand;
  for (int i = 0; i < 3; ++i) stand.addImage(QPixmap::fromImage(bigpng::standInPicture()));
  stand.setRect(QRectF(100, 100, 400, 400));
  QByteArray record = testutil::writeBytes(&stand);
  ASSERT_EQ(bigpng::replacePictures(record, bigpng::standInPng(), pngs), 3);

  QList<QColor> corners;
  for (const QByteArray& png : pngs) corners << QColor(decodeWhole(png).pixel(20, 20));

  QGraphicsScene scene;
  scene.setSceneRect(0, 0, 1920, 1080);
  const QImage warm = renderPage(scene);
  ASSERT_TRUE(testsupport::ResetPeak());
  const double before = testsupport::StatusMiB("VmRSS");
  bool ok = false;
  std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok);
  ASSERT_TRUE(object && ok);
  auto* window = static_cast<ImageWindowObject*>(object.get());
  ASSERT_EQ(window->pictureCount(), 3);
  scene.addItem(window);
  for (int shown : {2, 0, 1}) {
    SCOPED_TRACE(shown);
    window->setCurrentIndex(shown);
    const QImage page = renderPage(scene);
    // The shown picture's own colour just inside the window's corner.
    EXPECT_EQ(QColor(page.pixel(105, 105)), corners.at(shown));
  }
  const double held = testsupport::StatusMiB("VmRSS") - before, peak = testsupport::StatusMiB("VmHWM") - before;
  EXPECT_LT(held, 30) << "MiB kept after paging through the window";
  EXPECT_LT(peak, 60) << "MiB at the peak";
  scene.removeItem(window);
  // Saved again, showing the picture it was saved with, each picture is
  // the one that came in.
  window->setCurrentIndex(2);
  const QByteArray again = testutil::writeBytes(window);
  EXPECT_EQ(again, record);
}
#endif

// The other pictures a record holds stay PNG too: a figure's picture, which
// is never drawn, is not kept decoded at all, and a stamp pen's picture,
// drawn at most 50 pixels a side, is decoded that small. Saved again, each
// record is the one that came in.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, FigureAndStampPicturesStayAsTheirPng) {
  const QByteArray png = bigpng::encode(lesson(4096, 4096), false);  // 64 MiB decoded
  const QPixmap standIn = QPixmap::fromImage(bigpng::standInPicture());
  const struct {
    const char* name;
    std::function<BaseObject*()> make;
  } holders[] = {
      {"figure",
       [&]() -> BaseObject* {
         auto* f = new FigureObject;
         f->buildFigure(FigureRectangle, QRectF(10, 10, 200, 100));
         f->setPicture(standIn);
         return f;
       }},
      {"stamp pen",
       [&]() -> BaseObject* {
         auto* stroke = new ObjectCurve;
         stroke->setPixmap(standIn);
         for (QPointF p : {QPointF(20, 20), QPointF(120, 20), QPointF(220, 60)}) stroke->addPoint(p);
         stroke->finishStroke();
         return stroke;
       }},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    std::unique_ptr<BaseObject> stand(h.make());
    QByteArray record = testutil::writeBytes(stand.get());
    ASSERT_EQ(bigpng::replacePictures(record, bigpng::standInPng(), {png}), 1);
    ASSERT_TRUE(testsupport::ResetPeak());
    const double before = testsupport::StatusMiB("VmRSS");
    bool ok = false;
    std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok);
    ASSERT_TRUE(object && ok);
    testutil::render(object.get());
    const double held = testsupport::StatusMiB("VmRSS") - before, peak = testsupport::StatusMiB("VmHWM") - before;
    EXPECT_LT(held, 20) << "MiB kept after opening and drawing";
    EXPECT_LT(peak, 30) << "MiB at the peak";
    EXPECT_EQ(testutil::writeBytes(object.get()), record);
  }
}
#endif

namespace {

// Pixels of no pattern, so that any of them drawn out of place shows; with
// see-through ones on request.
QImage noise(const QSize& size, bool seeThrough, quint32 seed) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      line[x] = qRgba(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255,
                      seeThrough ? int(seed & 255) | 64 : 255);
    }
  }
  return image;
}

// A wavy line from `from` to `to`.
QList<QPointF> wavy(const QPointF& from, const QPointF& to) {
  QList<QPointF> points;
  for (int i = 0; i <= 12; ++i) points << from + (to - from) * (i / 12.0) + QPointF(0, 12 * std::sin(i));
  return points;
}

// A stroke of the texture pen, drawn live as the page draws it, and finished.
void drawTextureStroke(TextureCurve& stroke, const QPixmap& texture, const QList<QPointF>& points) {
  stroke.setColor(QColor(200, 0, 0));
  stroke.setPenWidth(14);
  stroke.setTexture(texture);
  QImage ink(1, 1, QImage::Format_ARGB32_Premultiplied);
  for (const QPointF& p : points) {
    stroke.addPoint(p);
    QPainter painter(&ink);
    stroke.drawNewSegments(&painter);
  }
  stroke.finishStroke();
}

}  // namespace

// A texture stroke of a small document holding an 8192 x 8192 texture
// (256 MiB decoded): opened and drawn it keeps a few MiB, and drawn again
// from its points (a new colour, a new width) only the part of the tile its
// rect shows. Saved again, the record is the one that came in.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, ATextureStrokeHoldsOnlyThePartOfItsTextureItShows) {
  const QByteArray png = bigpng::encode(lesson(8192, 8192), false);
  TextureCurve stand;
  drawTextureStroke(stand, QPixmap::fromImage(bigpng::standInPicture()), wavy(QPointF(20, 30), QPointF(260, 90)));
  QByteArray record = testutil::writeBytes(&stand);
  ASSERT_EQ(bigpng::replacePictures(record, bigpng::standInPng(), {png}), 1);

  ASSERT_TRUE(testsupport::ResetPeak());
  const double before = testsupport::StatusMiB("VmRSS");
  bool ok = false, atEnd = false;
  std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok, &atEnd);
  ASSERT_TRUE(object && ok && atEnd);
  auto* stroke = qobject_cast<TextureCurve*>(object.get());
  ASSERT_TRUE(stroke);
  testutil::render(stroke);
  EXPECT_LT(testsupport::StatusMiB("VmRSS") - before, 20) << "MiB kept after opening and drawing";
  EXPECT_LT(testsupport::StatusMiB("VmHWM") - before, 30) << "MiB at the peak";
  EXPECT_TRUE(testutil::writeBytes(stroke) == record) << "the record changed on saving";

  stroke->setColor(QColor(0, 0, 200));
  EXPECT_LT(testsupport::StatusMiB("VmRSS") - before, 20) << "MiB kept after drawing again from the points";
  const QSize shown = stroke->rect().toAlignedRect().size();
  const QSize held = stroke->heldTextureSize();
  EXPECT_LE(held.width(), shown.width() + 5);
  EXPECT_LE(held.height(), shown.height() + 5);
  // The ink is the texture's, where the rect lies in it: its ground colour.
  const QImage cache = stroke->cache();
  ASSERT_FALSE(cache.isNull());
  int inked = 0;
  for (int y = 0; y < cache.height(); ++y)
    for (int x = 0; x < cache.width(); ++x)
      if (qAlpha(cache.pixel(x, y)) == 255) {
        ++inked;
        EXPECT_EQ(QColor(cache.pixel(x, y)), QColor(240, 235, 200)) << x << "," << y;
        if (HasFailure()) return;
      }
  EXPECT_GT(inked, 500);
}
#endif

// A stroke larger than a big screen over that texture holds a smaller
// decode of it, tiled at the texture's size, not all of its pixels.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(HeldPictures, ATextureStrokeLargerThanAScreenHoldsACappedTexture) {
  const QByteArray png = bigpng::encode(lesson(8192, 8192), false);
  TextureCurve stand;
  drawTextureStroke(stand, QPixmap::fromImage(bigpng::standInPicture()), wavy(QPointF(10, 10), QPointF(5000, 3000)));
  QByteArray record = testutil::writeBytes(&stand);
  ASSERT_EQ(bigpng::replacePictures(record, bigpng::standInPng(), {png}), 1);
  const double before = testsupport::StatusMiB("VmRSS");
  bool ok = false;
  std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok);
  ASSERT_TRUE(object && ok);
  auto* stroke = qobject_cast<TextureCurve*>(object.get());
  ASSERT_TRUE(stroke);
  stroke->setColor(QColor(0, 0, 200));
  const QImage cache = stroke->cache();
  ASSERT_FALSE(cache.isNull());
  const QSize held = stroke->heldTextureSize();
  EXPECT_LE(qint64(held.width()) * held.height(), qint64(4096) * 2304);
  const double cacheMiB = double(cache.sizeInBytes()) / (1024 * 1024);
  EXPECT_LT(testsupport::StatusMiB("VmRSS") - before, cacheMiB + 50) << "MiB kept besides the stroke's own cache";
  // The ink is the texture's: its ground where the stroke starts.
  const QPoint start = (QPointF(10, 10) - stroke->rect().topLeft()).toPoint();
  EXPECT_EQ(QColor(cache.pixel(start)), QColor(240, 235, 200));
}
#endif

// Drawn again from its points, a texture stroke read from a record shows
// what the whole texture in the brush showed, pixel for pixel, wherever its
// rect lies against the tiles; and it saves back the record it came from.
TEST(HeldPictures, ATextureStrokeDrawsAsWithItsWholeTexture) {
  const struct {
    const char* name;
    QSize texture;
    bool seeThrough;
    QPointF from, to;
  } cases[] = {
      {"texture smaller than the stroke", {40, 30}, false, {30, 40}, {330, 200}},
      {"larger, the rect wrapping round its edges", {300, 200}, true, {270, 180}, {380, 260}},
      {"larger along one side only", {500, 50}, false, {-40, 30}, {200, 150}},
      {"at negative coordinates", {300, 200}, true, {-420, -130}, {-330, -60}},
  };
  quint32 seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextureCurve drawn;
    drawTextureStroke(drawn, QPixmap::fromImage(noise(c.texture, c.seeThrough, ++seed)), wavy(c.from, c.to));
    const QByteArray record = testutil::writeBytes(&drawn);
    bool ok = false, atEnd = false;
    std::unique_ptr<BaseObject> object = testutil::readBytes(record, &ok, &atEnd);
    ASSERT_TRUE(object && ok && atEnd);
    auto* stroke = qobject_cast<TextureCurve*>(object.get());
    ASSERT_TRUE(stroke);
    testutil::render(stroke);
    EXPECT_TRUE(testutil::writeBytes(stroke) == record) << "the record changed on saving";

    // The same stroke with the whole texture as read in its brush.
    ASSERT_EQ(stroke->texture().size(), c.texture);
    TextureCurve whole;
    drawTextureStroke(whole, stroke->texture(), stroke->points());
    ASSERT_EQ(whole.rect(), stroke->rect());

    stroke->setPenWidth(14);  // drawn again from the points
    const QImage again = stroke->cache(), expected = whole.cache();
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(again.size(), expected.size());
    int off = 0;
    for (int y = 0; y < again.height(); ++y)
      for (int x = 0; x < again.width(); ++x) off += again.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(off, 0) << "pixels not as with the whole texture";
    EXPECT_GT(testutil::inkedPixels(again), 1000);
    const QSize shown = stroke->rect().toAlignedRect().size();
    EXPECT_LE(stroke->heldTextureSize().width(), qMin(c.texture.width(), shown.width() + 5));
    EXPECT_LE(stroke->heldTextureSize().height(), qMin(c.texture.height(), shown.height() + 5));
  }

  // A stroke read while still growing goes on far beyond where it was, and
  // finishes as the pen's own would.
  const QPixmap texture = QPixmap::fromImage(noise(QSize(300, 200), false, 99));
  const QList<QPointF> points = wavy(QPointF(20, 20), QPointF(380, 120));
  TextureCurve growing;
  growing.setColor(QColor(200, 0, 0));
  growing.setPenWidth(14);
  growing.setTexture(texture);
  for (int i = 0; i < 3; ++i) growing.addPoint(points.at(i));
  bool ok = false;
  std::unique_ptr<BaseObject> object = testutil::readBytes(testutil::writeBytes(&growing), &ok);
  ASSERT_TRUE(object && ok);
  auto* stroke = qobject_cast<TextureCurve*>(object.get());
  ASSERT_TRUE(stroke && !stroke->isFinished());
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied), wholeInk = ink;
  ink.fill(Qt::transparent);
  wholeInk.fill(Qt::transparent);
  for (int i = 3; i < points.size(); ++i) {
    stroke->addPoint(points.at(i));
    QPainter painter(&ink);
    stroke->drawNewSegments(&painter);
  }
  stroke->finishStroke();
  TextureCurve whole;
  drawTextureStroke(whole, stroke->texture(), points);
  ASSERT_EQ(whole.rect(), stroke->rect());
  EXPECT_TRUE(stroke->cache() == whole.cache()) << "the finished stroke is not as with the whole texture";
  // And the live ink of the new segments is the texture's, as the pen's.
  stroke->restartLiveDrawing();
  whole.restartLiveDrawing();
  ink.fill(Qt::transparent);
  {
    QPainter a(&ink), b(&wholeInk);
    stroke->drawNewSegments(&a);
    whole.drawNewSegments(&b);
  }
  EXPECT_GT(testutil::inkedPixels(ink), 1000);
  EXPECT_TRUE(ink == wholeInk) << "the live ink is not as with the whole texture";
}
