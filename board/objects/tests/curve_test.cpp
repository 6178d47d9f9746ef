/*
 * Tests pen strokes through the page's life of a stroke. Points are added and drawn live, segment
 * by segment, into an ink layer; the stroke is then finished into a cached image and may be
 * replayed, erased, restored, widened, recoloured, written to bytes and read back. A parameterised
 * suite runs the shared checks on every pen type made by createObject. Single tests pin the rules
 * of each pen: line styles, tap dots, fitted rects, the highlighter's fixed alpha, the object
 * pen's stamp spacing, the recognising pen's single report, the brush pen's width encoding and the
 * soft pen's width steps. Further tests check that live ink matches the finished picture and that
 * damaged records are refused or read without crashing.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>

#include <cmath>

#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/objects/tests/object_test_util.h"

namespace {

using testutil::alphaAt;
using testutil::inkedPixels;
using testutil::render;

QPixmap solid(int w, int h, QColor c) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}

std::unique_ptr<CurveObject> makePen(int type) {
  // createObject's result is cast with static_cast, so type must name a pen.
  std::unique_ptr<CurveObject> stroke(static_cast<CurveObject*>(createObject(type)));
  stroke->setColor(QColor(200, 0, 0));
  // The texture and object pens get pictures, so that they draw visible ink.
  if (auto* t = qobject_cast<TextureCurve*>(stroke.get())) t->setTexture(solid(16, 16, Qt::blue));
  if (auto* o = qobject_cast<ObjectCurve*>(stroke.get())) o->setPixmap(solid(20, 20, Qt::darkGreen));
  return stroke;
}

// Input points as the page gives them; the brush pen's carry widths 4 and 6.
QList<QPointF> inputPoints(int type) {
  QList<QPointF> pts;
  for (int i = 0; i <= 20; ++i) {
    // A sine wave of 21 points: x runs 60 to 300 in steps of 12, and y swings 40 either side of
    // 80.
    const QPointF p(60 + i * 12, 80 + 40 * std::sin(i / 4.0));
    pts << (type == MaobiCurveType ? encodeWidthPoint(p, 4, 6) : p);
  }
  return pts;
}

// Adds each point and draws it live into the ink layer, as the page does.
void drawLive(CurveObject* stroke, const QList<QPointF>& pts, QImage& ink) {
  for (const QPointF& p : pts) {
    stroke->addPoint(p);
    QPainter painter(&ink);
    stroke->drawNewSegments(&painter);
  }
}

class EveryPen : public ::testing::TestWithParam<int> {};

TEST_P(EveryPen, DrawsLiveFinishesReplaysErasesAndRestores) {
  const int type = GetParam();
  auto stroke = makePen(type);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  drawLive(stroke.get(), inputPoints(type), ink);
  EXPECT_GT(inkedPixels(ink), 100) << "live drawing reaches the ink layer";
  // Each segment between neighbouring points is drawn once, so 21 points give 20 drawn segments.
  EXPECT_EQ(stroke->drawnCount(), stroke->pointCount() - 1);

  stroke->finishStroke();
  ASSERT_TRUE(stroke->isFinished());
  ASSERT_FALSE(stroke->cache().isNull());
  // The cache spans the stroke's rect rounded to whole pixels.
  EXPECT_EQ(stroke->cache().size(), stroke->rect().toRect().size());
  const QImage painted = render(stroke.get());
  EXPECT_GT(inkedPixels(painted), 100);

  // Replay: the undo of an add-point step empties the stroke; the redo of each
  // step adds a point back and renders incrementally, then in full.
  const QImage before = stroke->cache();
  const QList<QPointF> stored = stroke->points();
  // Emptying the points keeps the stroke finished but clears its cache.
  stroke->clearPoints();
  EXPECT_EQ(stroke->pointCount(), 0);
  EXPECT_TRUE(stroke->isFinished());
  EXPECT_EQ(inkedPixels(stroke->cache()), 0);
  // Adding the points back to a finished stroke must rebuild the very same cache.
  for (const QPointF& p : inputPoints(type)) stroke->addPoint(p);
  EXPECT_EQ(stroke->points(), stored);
  EXPECT_EQ(stroke->cache(), before);

  // The point eraser cuts a square under the eraser; its undo puts it back.
  QPointF inked;
  for (int y = 0; y < painted.height() && inked.isNull(); ++y)
    for (int x = 0; x < painted.width(); ++x)
      if (qAlpha(painted.pixel(x, y)) == 255 || (type == TransparentCurveType && qAlpha(painted.pixel(x, y)) > 90)) {
        inked = QPointF(x, y);
        break;
      }
  ASSERT_FALSE(inked.isNull());
  const QRectF eraser(inked - QPointF(10, 10), QSizeF(20, 20));
  stroke->eraseAt(eraser);
  EXPECT_EQ(alphaAt(render(stroke.get()), inked), 0);
  stroke->restoreAt(eraser);
  // Restoring must give back the stroke's picture pixel for pixel.
  EXPECT_EQ(render(stroke.get()), painted);
}

TEST_P(EveryPen, RoundTripGivesIdenticalBytesAndLook) {
  const int type = GetParam();
  auto stroke = makePen(type);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawLive(stroke.get(), inputPoints(type), ink);
  stroke->finishStroke();
  stroke->setLineStyle(2);
  stroke->setTransparence(0.75);
  stroke->setLinkerType(LinkerWeb);
  stroke->setLinker("https://example.org/lesson");
  stroke->setLinkerTrigger(LinkerByDoubleClick);
  stroke->setLocked(true);
  stroke->moveItem(7, -3);
  stroke->scaleItem(1.25, 1.25);
  stroke->rotateItem(-20);
  // Erasing is done after the moves and turns, so the record also carries a cut.
  stroke->eraseAt(QRectF(100, 70, 12, 12));
  if (auto* b = qobject_cast<BorderCurve*>(stroke.get())) b->setBorderColor(QColor(1, 2, 3));

  const QByteArray first = testutil::writeBytes(stroke.get());
  bool ok = false, atEnd = false;
  auto back = testutil::readBytes(first, &ok, &atEnd);
  ASSERT_TRUE(back);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(testutil::writeBytes(back.get()), first);
  auto* copy = qobject_cast<CurveObject*>(back.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->points(), stroke->points());
  EXPECT_EQ(copy->isFinished(), true);
  // Both renders are compared after the copy has been read.
  EXPECT_EQ(render(copy), render(stroke.get())) << "painted from the cache in the record";
  // The hit outline, built from the record only when first asked for, is
  // the one written; writing again once built gives the same bytes.
  EXPECT_FALSE(copy->hitPath().isEmpty());
  EXPECT_EQ(copy->hitPath(), stroke->hitPath());
  EXPECT_EQ(copy->shape(), stroke->shape());
  // Building the hit outline on the copy must not change what it writes.
  EXPECT_EQ(testutil::writeBytes(back.get()), first);
  if (auto* b = qobject_cast<BorderCurve*>(copy)) {
    EXPECT_EQ(b->borderColor(), QColor(1, 2, 3));
  }

  // Truncated anywhere: refused, no object.
  for (int n = 0; n < first.size(); n += std::max(1, first.size() / 97)) {
    EXPECT_FALSE(testutil::readBytes(first.left(n))) << n;
  }
}

// The eight pen types that every EveryPen test runs on.
INSTANTIATE_TEST_SUITE_P(Pens, EveryPen,
                         ::testing::Values(CurveObjectType, TextureCurveType, BorderCurveType, SoftCurveType,
                                           TransparentCurveType, ObjectCurveType, IntelligenceCurveType,
                                           MaobiCurveType));

TEST(Pens, LineStyleOnlyShapesThePencilLooks) {
  // Each listed type is drawn once with style 0 and once with style 1.
  for (int type : {2, 3, 4, 5, 6, 7, 8, 32}) {
    QImage looks[2];
    for (int style : {0, 1}) {
      auto stroke = makePen(type);
      stroke->setLineStyle(style);
      QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
      drawLive(stroke.get(), inputPoints(type), ink);
      stroke->finishStroke();
      looks[style] = stroke->cache();
    }
    const bool styled = type == 2 || type == 6 || type == 8;
    // Only types 2, 6 and 8 must look different between the two styles. For the rest the style
    // must leave the cache unchanged.
    EXPECT_EQ(looks[0] != looks[1], styled) << type;
  }
}

TEST(Pens, PencilFixturePinsTheLayout) {
  // A finished pencil stroke with a null cache, built byte by byte.
  const QByteArray fixture = testutil::Bytes()
                                 .i32(2)
                                 .i32(20160726)
                                 .rect(10, 20, 100, 50)
                                 .rgb(255, 0, 0)
                                 .i32(2)
                                 .i32(123456)
                                 .f64(3.0)
                                 .i32(1)
                                 .f64(1.0)
                                 .boolean(false)
                                 .f64(1.0)
                                 .identityMatrix()
                                 .emptyPath()
                                 .emptyPath()
                                 .i32(1)
                                 .i32(0)
                                 .nullString()
                                 .point(5, 6)
                                 .boolean(false)
                                 .u32(2)
                                 .point(10.25, 20.5)
                                 .point(30, 40)
                                 .emptyPath()
                                 .emptyPath()
                                 .nullImage()
                                 .boolean(true)
                                 .i32(1)
                                 .bytes();
  bool ok = false, atEnd = false;
  // The hand-built record must be read whole, with no bytes left over.
  auto object = testutil::readBytes(fixture, &ok, &atEnd);
  ASSERT_TRUE(object);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(atEnd);
  auto* stroke = qobject_cast<CurveObject*>(object.get());
  ASSERT_TRUE(stroke);
  EXPECT_EQ(stroke->objectId(), 123456);
  EXPECT_EQ(stroke->rect(), QRectF(10, 20, 100, 50));
  EXPECT_EQ(stroke->color(), QColor(255, 0, 0));
  EXPECT_EQ(stroke->lineStyle(), 1);
  EXPECT_EQ(stroke->pos(), QPointF(5, 6));
  EXPECT_EQ(stroke->points(), (QList<QPointF>{{10.25, 20.5}, {30, 40}}));
  EXPECT_TRUE(stroke->isFinished());
  EXPECT_EQ(stroke->drawnCount(), 1);
  // Reading the record registers its object id.
  EXPECT_TRUE(idExists(123456));
  // Writing must give the fixture back byte for byte, so the layout cannot drift.
  EXPECT_EQ(testutil::writeBytes(stroke), fixture);
}

TEST(Pens, HostileStrokeRecordsAreRefused) {
  auto stroke = makePen(CurveObjectType);
  const QByteArray good = testutil::writeBytes(stroke.get());
  // The record says "texture pen" behind the pencil's type id.
  QByteArray mismatch = good;
  mismatch[4 + 4 + 32 + 11 + 3] = 3;
  EXPECT_FALSE(testutil::readBytes(mismatch));
  // A point count far beyond the bytes that follow.
  auto empty = makePen(CurveObjectType);
  QByteArray huge = testutil::writeBytes(empty.get());
  // The point count sits at a fixed distance from the end of this pen's record.
  const int countAt = huge.size() - (4 + 4 + 4 + 1 + 4);
  huge[countAt] = char(0x7f);
  EXPECT_FALSE(testutil::readBytes(huge));
}

TEST(Pens, DamagedRecordsNeverCrashOrHang) {
  // Flipped bytes anywhere in real records: each read either refuses the
  // record or yields an object, never a crash, hang or runaway allocation.
  QList<QByteArray> records;
  for (int type : {2, 4, 7, 32}) {
    auto stroke = makePen(type);
    QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
    drawLive(stroke.get(), inputPoints(type), ink);
    stroke->finishStroke();
    records << testutil::writeBytes(stroke.get());
  }
  // A fixed seed makes every run damage the same bytes.
  QRandomGenerator rng(1234);
  for (const QByteArray& good : records) {
    for (int round = 0; round < 300; ++round) {
      QByteArray bad = good;
      // Each round changes one to four bytes, to random values at random places.
      const int flips = 1 + rng.bounded(4);
      for (int i = 0; i < flips; ++i) bad[rng.bounded(bad.size())] = char(rng.bounded(256));
      auto object = testutil::readBytes(bad);
      // Any object that was read must also paint.
      if (object) render(object.get(), QSize(64, 64));
    }
  }
}

TEST(Pens, TapBecomesADot) {
  auto stroke = makePen(CurveObjectType);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  drawLive(stroke.get(), {QPointF(100, 100), QPointF(100, 100)}, ink);
  // A tap gives two equal points. The last one is shifted 0.1 in x, so the segment has length and
  // draws a dot.
  EXPECT_EQ(stroke->points().last(), QPointF(100.1, 100));
  stroke->finishStroke();
  EXPECT_GT(alphaAt(render(stroke.get()), {100, 100}), 200);
}

TEST(Pens, FittedRectFollowsStrokesBeyondTenThousand) {
  auto stroke = makePen(CurveObjectType);
  stroke->addPoint({12000, 500});
  stroke->addPoint({12100, 600});
  // The two points span 100 by 100, and 8 on each side makes 116 by 116 from (11992, 492).
  EXPECT_EQ(stroke->newSegmentsRect(), QRectF(11992, 492, 116, 116));
  QImage ink(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  stroke->drawNewSegments(&painter);
  painter.end();
  stroke->finishStroke();
  EXPECT_EQ(stroke->rect(), QRectF(11992, 492, 116, 116));
  EXPECT_EQ(stroke->cache().size(), QSize(116, 116));
}

TEST(Pens, NewSegmentsRectCoversWhatIsDrawnNext) {
  auto stroke = makePen(CurveObjectType);
  EXPECT_TRUE(stroke->newSegmentsRect().isNull());
  stroke->addPoint({50, 50});
  // One point at (50, 50) with 8 on each side gives (42, 42, 16, 16).
  EXPECT_EQ(stroke->newSegmentsRect(), QRectF(42, 42, 16, 16));
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawLive(stroke.get(), {QPointF(60, 70)}, ink);
  stroke->addPoint({90, 100});
  stroke->addPoint({80, 120});
  // Drawing went up to (60, 70), so the rect covers (60, 70) through (90, 100) and (80, 120). x
  // runs 52 to 98 and y runs 62 to 128, each padded by 8.
  EXPECT_EQ(stroke->newSegmentsRect(), QRectF(52, 62, 46, 66));
}

TEST(Pens, HighlighterAlwaysDrawsAtAlpha100) {
  auto stroke = makePen(TransparentCurveType);
  // Full opacity is asked for, but the ink must still come out at alpha 100.
  stroke->setTransparence(1.0);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  drawLive(stroke.get(), {QPointF(50, 50), QPointF(150, 50)}, ink);
  EXPECT_EQ(alphaAt(ink, {100, 50}), 100);
  stroke->finishStroke();
  EXPECT_EQ(alphaAt(render(stroke.get()), {100, 50}), 100);
}

TEST(Pens, ObjectPenStampsAtEqualSpacing) {
  ObjectCurve stroke;
  stroke.setPixmap(solid(80, 30, Qt::red));
  // The pen width is taken from the 80 by 30 stamp.
  EXPECT_EQ(stroke.penWidth(), 50);
  stroke.addPoint({0, 0});
  stroke.addPoint({50, 0});
  EXPECT_EQ(stroke.pointCount(), 1) << "a move shorter than the step adds nothing";
  stroke.addPoint({190, 0});
  // Stamps are spaced 60 apart here. The move to (50, 0) is too short to add one, and the move to
  // (190, 0) adds stamps at 60, 120 and 180.
  EXPECT_EQ(stroke.points(), (QList<QPointF>{{0, 0}, {60, 0}, {120, 0}, {180, 0}}));
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  QPainter painter(&ink);
  stroke.drawNewSegments(&painter);
  // Live drawing stamps the last point only; rendering shows them all.
  EXPECT_EQ(qRed(ink.pixel(180, 10)), 255);
  EXPECT_EQ(qAlpha(ink.pixel(120, 10)), 0);
  painter.end();
  stroke.setPenWidth(10);
  stroke.finishStroke();
  // The width of 10 set before finishing is replaced by the stamp's 50 again.
  EXPECT_EQ(stroke.penWidth(), 50) << "every rendering takes the stamp's width again";
}

TEST(Pens, ObjectPenNeverStallsOnBadWidths) {
  ObjectCurve stroke;
  stroke.setPixmap(QPixmap());  // no stamp: width 0, step 10
  stroke.addPoint({0, 0});
  stroke.addPoint({100, 0});
  EXPECT_EQ(stroke.pointCount(), 10);
  stroke.setPenWidth(-1000);
  stroke.addPoint({1e9, 0});
  // After a negative width, even a move of 1e9 may add at most 4096 points. Adding a point can
  // neither loop forever nor fill memory.
  EXPECT_LE(stroke.pointCount(), 10 + 4096);
}

TEST(Pens, RecognisingPenReportsOnceAndOnlyLongStrokes) {
  for (int n : {6, 7}) {
    IntelligenceCurve stroke;
    QSignalSpy spy(&stroke, &IntelligenceCurve::figureRecognize);
    QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
    QList<QPointF> pts;
    for (int i = 0; i < n; ++i) pts << QPointF(10 * i, 5 * i);
    drawLive(&stroke, pts, ink);
    stroke.finishStroke();
    // Finishing twice must still report at most once.
    stroke.finishStroke();
    // 6 points are too few to report, while 7 points report exactly once.
    EXPECT_EQ(spy.count(), n > 6 ? 1 : 0) << n;
  }
}

TEST(Pens, BrushPenWidthEncoding) {
  // Each coordinate goes through single precision on the way in and on the
  // way out; the expectations are written out, as a compiler that drops the
  // narrowing would drop it from an expression here as well.
  struct Case {
    double x, y;
    int wx, wy;
    QPointF encoded, decoded;
  };
  // A width is stored in the hundred-thousands: widths 3 and 5 with (12.5, 40) give (300012.5,
  // 500040). Decoding strips the width part again.
  const Case cases[] = {
      {12.5, 40, 3, 5, {300012.5, 500040}, {12.5, 40}},
      {0, 0, 0, 0, {0, 0}, {0, 0}},
      {99999, 12.25, 1, 167, {199999, 16700012}, {99999, 12}},
      {0.3, 0.1, 2, 1, {200000.296875, 100000.1015625}, {0.296875, 0.1015625}},
      // Above 167 the coordinates lose precision, but stay within the spacing of floats.
      {12.5, 40, 200, 300, {20000012, 30000040}, {12, 40}},
      {640.5, 480.5, 999, 168, {99900640, 16800480}, {640, 480}},
  };
  for (const Case& c : cases) {
    const QPointF e = encodeWidthPoint(c.x, c.y, c.wx, c.wy);
    const QPointF d = decodeWidthPoint(e);
    // Exact: QPointF's == is fuzzy.
    EXPECT_EQ(e.x(), c.encoded.x()) << c.x << " " << c.y << " " << c.wx << " " << c.wy;
    EXPECT_EQ(e.y(), c.encoded.y()) << c.x << " " << c.y << " " << c.wx << " " << c.wy;
    EXPECT_EQ(encodedWidthX(e), c.wx);
    EXPECT_EQ(encodedWidthY(e), c.wy);
    EXPECT_EQ(d.x(), c.decoded.x()) << c.x << " " << c.y << " " << c.wx << " " << c.wy;
    EXPECT_EQ(d.y(), c.decoded.y()) << c.x << " " << c.y << " " << c.wx << " " << c.wy;
  }
  // A stored point need not be a float itself; its offsets are rounded all the same.
  const QPointF d = decodeWidthPoint(QPointF(300012.123456789, 500040.1));
  EXPECT_EQ(d.x(), 12.123456954956055);
  EXPECT_EQ(d.y(), 40.099998474121094);
  // Forged coordinates far beyond an int neither overflow nor crash.
  EXPECT_EQ(encodedWidthX(QPointF(1e300, 0)), INT_MAX);
}

TEST(Pens, BrushPenDrawsEachSegmentWithItsStartWidth) {
  MaobiCurve stroke;
  stroke.setColor(Qt::black);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  ink.fill(Qt::transparent);
  // The first segment is drawn 20 wide, taken from its start point, so ink reaches y 108 but not
  // 113. The 200 of the second point applies only from that point on.
  drawLive(&stroke, {encodeWidthPoint(50, 100, 3, 20), encodeWidthPoint(250, 100, 200, 2)}, ink);
  EXPECT_EQ(stroke.penWidth(), 20) << "raised to the widest width drawn";
  EXPECT_GT(alphaAt(ink, {150, 108}), 0);
  EXPECT_EQ(alphaAt(ink, {150, 113}), 0);
  // Widths above 167 decode and draw too.
  drawLive(&stroke, {encodeWidthPoint(250, 200, 0, 0)}, ink);
  EXPECT_EQ(stroke.penWidth(), 200);
  stroke.finishStroke();
  EXPECT_GT(alphaAt(render(&stroke), {250, 150}), 0);
}

TEST(Pens, SoftPenWidthSteps) {
  SoftCurve stroke;
  stroke.setPenWidth(6);
  // With pen width 6, the limits are 4 and 15.
  EXPECT_DOUBLE_EQ(stroke.maxWidth(), 15);
  EXPECT_DOUBLE_EQ(stroke.minWidth(), 4);
  // A step multiplies by 0.85, divides by 0.85 or keeps the width, depending on the second
  // argument. The result is then clamped: 4.1 falls to 4 and 14.9 rises to 15.
  EXPECT_DOUBLE_EQ(stroke.stepWidth(10, 5), 8.5);
  EXPECT_DOUBLE_EQ(stroke.stepWidth(10, 1), 10 / 0.85);
  EXPECT_DOUBLE_EQ(stroke.stepWidth(10, 3), 10);
  EXPECT_DOUBLE_EQ(stroke.stepWidth(4.1, 10), 4);
  EXPECT_DOUBLE_EQ(stroke.stepWidth(14.9, 0), 15);
}

// Every pen made wider after finishing: its rect, cache and look are those of
// a stroke drawn at the new width from the start.
TEST_P(EveryPen, WidthGrownAfterFinishingCutsNothing) {
  const int type = GetParam();
  if (type == ObjectCurveType) return;  // its width is the stamp's
  // Draws the same points either at width directly, or at width 3 and then widened after
  // finishing.
  auto drawn = [&](double width, bool widenAfter) {
    auto stroke = makePen(type);
    stroke->setPenWidth(widenAfter ? 3 : width);
    QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    drawLive(stroke.get(), inputPoints(type), ink);
    stroke->finishStroke();
    if (widenAfter) stroke->setPenWidth(width);
    return stroke;
  };
  const auto grown = drawn(30, true);
  const auto direct = drawn(30, false);
  EXPECT_EQ(grown->rect(), direct->rect());
  EXPECT_EQ(grown->cache().size(), direct->cache().size());
  const QImage a = render(grown.get()), b = render(direct.get());
  // The two renders may differ by at most 2 per channel.
  EXPECT_LE(testutil::maxDifference(a, b), 2);
  testutil::saveProbe(QStringLiteral("width_3_to_30_type_%1").arg(type), a);
}

TEST(Pens, WidthGrownAfterErasingKeepsTheHoles) {
  auto stroke = makePen(CurveObjectType);
  stroke->setPenWidth(3);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawLive(stroke.get(), inputPoints(CurveObjectType), ink);
  stroke->finishStroke();
  const QPointF p = inputPoints(CurveObjectType)[10];
  // Cuts a 20 by 20 hole around the stroke's eleventh point, while the stroke is still 3 wide.
  stroke->eraseAt(QRectF(p.x() - 10, p.y() - 10, 20, 20));
  stroke->setPenWidth(30);
  const QImage image = render(stroke.get());
  EXPECT_EQ(alphaAt(image, p), 0) << "the hole stays";
  const QPointF first = inputPoints(CurveObjectType)[0];
  // At width 30 the ink reaches 15 beyond the first point, so a point 13 to its left must be
  // inked. A rect kept at the old width 3 would not reach there.
  EXPECT_EQ(alphaAt(image, first - QPointF(13, 0)), 255) << "the grown ink outside the old rect shows";
}

TEST(Pens, BrushPenPointsOffThePageStayNearIt) {
  // Left of the page and past the encoding's range: the cache keeps the
  // stroke's size instead of spanning the board.
  const QList<QList<QPointF>> strokes = {
      {{-20, 100}, {10, 110}, {40, 100}},
      {{99960, 100}, {99990, 110}, {100020, 100}},
  };
  for (const QList<QPointF>& pts : strokes) {
    MaobiCurve stroke;
    QImage ink(10, 10, QImage::Format_ARGB32_Premultiplied);
    QList<QPointF> encoded;
    for (const QPointF& p : pts) encoded << encodeWidthPoint(p, 4, 6);
    drawLive(&stroke, encoded, ink);
    stroke.finishStroke();
    // Each bound is the points' 60 by 10 span, plus 11 on each side and one pixel.
    EXPECT_LE(stroke.cache().width(), 60 + 2 * 11 + 1) << pts[0].x();
    EXPECT_LE(stroke.cache().height(), 10 + 2 * 11 + 1) << pts[0].x();
    // The decoded start is not left of 0, and both ends keep their encoded width 4.
    EXPECT_GE(decodeWidthPoint(stroke.points().first()).x(), 0);
    EXPECT_EQ(encodedWidthX(stroke.points().first()), 4);
    EXPECT_EQ(encodedWidthX(stroke.points().last()), 4);
  }
}

// The ink under way is the ink that stays: drawn point by point into the
// page's ink layer, it matches the finished stroke's picture.
TEST(Pens, LiveInkMatchesTheFinishedStroke) {
  struct Case {
    const char* name;
    int type;
    QColor color;
    double transparence;
    int lineStyle;
    double width;
  };
  const Case cases[] = {
      {"black highlighter", TransparentCurveType, Qt::black, 1.0, 0, 12},
      {"half transparent dashed pencil", CurveObjectType, QColor(20, 40, 200), 0.5, 1, 4},
      {"flat brush", BorderCurveType, QColor(200, 0, 0), 1.0, 0, 5},
      {"half transparent pencil", CurveObjectType, QColor(0, 120, 0), 0.5, 0, 9},
      {"dotted pencil", CurveObjectType, Qt::black, 1.0, 2, 3},
      {"soft pen", SoftCurveType, QColor(90, 0, 90), 1.0, 0, 4},
      {"brush pen", MaobiCurveType, QColor(0, 0, 0), 1.0, 0, 4},
  };
  // Dense input, as a finger gives it, with a loop that crosses itself.
  QList<QPointF> path;
  for (int i = 0; i <= 140; ++i) {
    const double t = i / 140.0;
    // 141 points over a wandering path, with sine and cosine terms that make it cross itself.
    path << QPointF(60 + 280 * t + 40 * std::sin(t * 12), 150 + 70 * std::sin(t * 7) + 30 * std::cos(t * 12));
  }
  for (const Case& c : cases) {
    std::unique_ptr<CurveObject> stroke(static_cast<CurveObject*>(createObject(c.type)));
    stroke->setPenWidth(c.width);
    stroke->setColor(c.color);
    stroke->setTransparence(c.transparence);
    stroke->setLineStyle(c.lineStyle);
    QList<QPointF> pts = path;
    if (c.type == MaobiCurveType) {
      // The brush widths cycle 3 to 7 along the path, so live segments differ in width.
      for (int i = 0; i < pts.size(); ++i) pts[i] = encodeWidthPoint(pts[i], 3 + i % 5, 2);
    }
    // The page's ink layer: unpremultiplied, and the painter opened per point.
    QImage ink(400, 300, QImage::Format_ARGB32);
    ink.fill(Qt::transparent);
    drawLive(stroke.get(), pts, ink);
    stroke->finishStroke();
    const QImage finished = render(stroke.get());
    const int diff = testutil::maxDifference(ink, finished);
    // Live ink and finished render may differ by at most 2 per channel, and the finished stroke
    // must have real ink.
    EXPECT_LE(diff, 2) << c.name;
    EXPECT_GT(inkedPixels(finished), 1000) << c.name;
    testutil::saveProbe(QStringLiteral("live_%1").arg(QString::fromLatin1(c.name).replace(' ', '_')), ink);
    testutil::saveProbe(QStringLiteral("finished_%1").arg(QString::fromLatin1(c.name).replace(' ', '_')), finished);
  }
}

// Two strokes drawn at once share the ink layer: one's redrawn area keeps
// the other's ink.
TEST(Pens, LiveInkKeepsOtherStrokesInk) {
  QImage ink(400, 300, QImage::Format_ARGB32);
  ink.fill(Qt::transparent);
  CurveObject across, down;
  across.setPenWidth(6);
  down.setPenWidth(6);
  down.setColor(Qt::red);
  // The two strokes take turns point by point, so each one redraws next to the other's fresh ink.
  for (int i = 0; i <= 20; ++i) {
    drawLive(&across, {QPointF(100 + i * 10, 150)}, ink);
    drawLive(&down, {QPointF(200, 50 + i * 10)}, ink);
  }
  // The probes avoid the crossing at (200, 150). Each stroke's ink must keep its own colour,
  // showing that one stroke's redraw did not wipe the other's.
  EXPECT_EQ(QColor(ink.pixel(120, 150)), QColor(Qt::black));
  EXPECT_EQ(QColor(ink.pixel(200, 60)), QColor(Qt::red));
  EXPECT_EQ(QColor(ink.pixel(200, 250)), QColor(Qt::red));
  EXPECT_EQ(QColor(ink.pixel(280, 150)), QColor(Qt::black));
}

TEST(Pens, SettersRerenderTheCache) {
  auto stroke = makePen(CurveObjectType);
  QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
  drawLive(stroke.get(), inputPoints(CurveObjectType), ink);
  stroke->finishStroke();
  const QImage red = stroke->cache();
  stroke->setColor(Qt::blue);
  // Changing the colour redraws the cache at once.
  EXPECT_NE(stroke->cache(), red);
  const int thin = inkedPixels(stroke->cache());
  stroke->setPenWidth(9);
  // A wider pen inks more pixels in the redrawn cache.
  EXPECT_GT(inkedPixels(stroke->cache()), thin);
}

}  // namespace
