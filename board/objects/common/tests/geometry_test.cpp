/*
 * Checks the plane-geometry helpers and the stroke shape recogniser. The strokes come from corner
 * lists, sampled ellipses and seeded jitter. Small helpers compare points within a tolerance,
 * append a final point and sum a polyline's length. Each recogniser test fills the outputs with
 * sentinels and calls recognizeShape. It then checks either that every sentinel survived or the
 * kind, key points, measure and head angle written. Fixed seeds make every random stroke the same
 * on each run.
 */
#include "board/objects/common/geometry.h"
#include "board/objects/common/tests/stroke_shapes.h"

#include <QtCore/QLineF>
#include <QtCore/QRandomGenerator>
#include <QtGui/QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

::testing::AssertionResult near(const QPointF& got, const QPointF& want, double tol) {
  // Each axis is compared on its own, so the accepted region is a square of side 2 * tol. A
  // failure prints both points.
  if (std::fabs(got.x() - want.x()) <= tol && std::fabs(got.y() - want.y()) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x() << ", " << got.y() << ") is not within " << tol << " of ("
                                       << want.x() << ", " << want.y() << ")";
}

QList<QPointF> with(QList<QPointF> s, const QPointF& last) {
  s << last;
  return s;
}

QList<QPointF> closingTriangle(double gap) {
  // A triangle whose stroke ends `gap` units below its start instead of closing, so `gap` sets how
  // nearly closed it is. The last corner is appended so the stroke ends exactly on it.
  return with(outlineStroke({{0, 0}, {200, 0}, {100, 150}, {0, gap}}, 2, false), QPointF(0, gap));
}

double pathLength(const QList<QPointF>& s) {
  double len = 0;
  // Empty and one-point lists give 0.
  for (int i = 1; i < s.size(); ++i) len += lineLength(s[i - 1], s[i]);
  return len;
}

TEST(Geometry, BasicMeasures) {
  EXPECT_EQ(absValue(-2.5), 2.5);
  EXPECT_EQ(maxValue(1, 2), 2);
  EXPECT_EQ(minValue(1, 2), 1);
  EXPECT_DOUBLE_EQ(lineLength({0, 0}, {3, 4}), 5);
  // Degrees on screen, with y growing downward and angles counted anticlockwise as seen. Straight
  // up is 90, and down-right (10, 10) is 315.
  EXPECT_DOUBLE_EQ(lineAngle({0, 0}, {0, -10}), 90);  // up the screen
  EXPECT_DOUBLE_EQ(lineAngle({0, 0}, {10, 10}), 315);
  // a above the vertex, b to its right: 90 degrees from b's line to a's.
  EXPECT_DOUBLE_EQ(angleBetween({0, -10}, {0, 0}, {10, 0}), 90);
  // Swapping a and b gives the rest of the turn, 270, so the result depends on order and runs over
  // the full circle.
  EXPECT_DOUBLE_EQ(angleBetween({10, 0}, {0, 0}, {0, -10}), 270);
  EXPECT_DOUBLE_EQ(triangleArea({0, 0}, {4, 0}, {0, 3}), 6);
  for (double x : {0.1, 0.3, 1.7, 3.3, 1000 / 3.0}) {  // flat: about 0, never NaN
    // The three points lie on y = x, so the true area is zero. The tolerance grows with x squared,
    // as an area scales with the square of size: 1e-6 * 111,111 ≈ 0.11 at x = 333.3.
    const double area = triangleArea({0, 0}, {x, x}, {3 * x, 3 * x});
    EXPECT_TRUE(std::isfinite(area));
    EXPECT_NEAR(area, 0, 1e-6 * x * x);
  }
}


TEST(Geometry, ArrowHeadBarbsPointBackAlongTheShaft) {
  QPointF left, right;
  // For a shaft from (0,0) to (100,0), barbs 10 long at 30 degrees end 10 * cos30 ≈ 8.66 back from
  // the tip. They sit 10 * sin30 = 5 to the side: left at y = +5, right at y = -5.
  arrowHeadPoints(0, 0, 100, 0, 10, 30, left, right);
  EXPECT_TRUE(near(left, {100 - 10 * std::cos(M_PI / 6), 5}, 1e-4));
  EXPECT_TRUE(near(right, {100 - 10 * std::cos(M_PI / 6), -5}, 1e-4));
  // Shaft pointing left, and a vertical shaft (zero x difference).
  arrowHeadPoints(100, 0, 0, 0, 10, 30, left, right);
  EXPECT_GT(left.x(), 0);
  EXPECT_GT(right.x(), 0);
  arrowHeadPoints(0, 0, 0, 100, 10, 30, left, right);
  // For a vertical shaft the side each barb lands on is not pinned down; either sign of the 5 unit
  // offset passes.
  EXPECT_TRUE(near(left, {5, 100 - 10 * std::cos(M_PI / 6)}, 1e-3) || near(left, {-5, 100 - 10 * std::cos(M_PI / 6)}, 1e-3));
  EXPECT_LT(right.y(), 100);
  // A shaft of no length gives finite barbs.
  arrowHeadPoints(5, 5, 5, 5, 10, 30, left, right);
  EXPECT_TRUE(std::isfinite(left.x()) && std::isfinite(right.y()));
}

TEST(Geometry, CircleRects) {
  // For a 3-4-5 right triangle, the circumcircle is centred on the hypotenuse's midpoint (2, 1.5)
  // with radius 5/2. The incircle has radius (3 + 4 - 5) / 2 = 1 at (1, 1); only its width's size
  // is checked, not its sign.
  const QRectF circum = circumcircleRect({0, 0}, {4, 0}, {0, 3});
  EXPECT_TRUE(near(circum.center(), {2, 1.5}, 0.01));
  EXPECT_NEAR(circum.width() / 2, 2.5, 0.01);
  const QRectF in = incircleRect({0, 0}, {4, 0}, {0, 3});
  EXPECT_TRUE(near(in.center(), {1, 1}, 0.01));
  EXPECT_NEAR(std::fabs(in.width()) / 2, 1, 0.01);
  float slope = 0, intercept = 0;
  // The bisector of the right angle between the two axes at the origin is y = x: slope 1,
  // intercept 0.
  bisectorLine({10, 0}, {0, 0}, {0, 10}, slope, intercept);  // the right angle at the origin
  EXPECT_NEAR(slope, 1, 1e-4);
  EXPECT_NEAR(intercept, 0, 1e-4);
}

TEST(Geometry, SmoothPointLagsAndKeepsFivePoints) {
  QList<QPointF> window;
  QPointF p(0, 0);
  // Each call adds the point to `window` and overwrites `p` with a lagging value. Traced here,
  // inputs 0, 10 and 20 along x come out as 0, 0 and 5.
  smoothPoint(window, p);
  EXPECT_EQ(p, QPointF(0, 0));
  p = {10, 0};
  smoothPoint(window, p);
  EXPECT_EQ(p, QPointF(0, 0));
  p = {20, 0};
  smoothPoint(window, p);
  EXPECT_EQ(p, QPointF(5, 0));
  for (int x : {30, 40, 50, 60}) {
    p = QPointF(x, 0);
    smoothPoint(window, p);
    EXPECT_LE(window.size(), 5);
  }
  // The window holds the raw inputs, not the smoothed output: its last entry is the input 60.
  EXPECT_EQ(window.last(), QPointF(60, 0));
  // More than five points (filled by someone else): the call does nothing.
  QList<QPointF> full{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  p = {9, 9};
  smoothPoint(full, p);
  EXPECT_EQ(full.size(), 6);
  EXPECT_EQ(p, QPointF(9, 9));
}

TEST(Geometry, SimplifyPolylineKeepsTheFirstStrayingPoint) {
  QList<QPointF> rightAngle;
  for (int x = 0; x <= 100; ++x) rightAngle << QPointF(x, 0);
  for (int y = 1; y <= 100; ++y) rightAngle << QPointF(100, y);
  QList<QPointF> out;
  // The kept middle point is not the true corner (100, 0) but one 13 units down the second leg.
  // For the vee it is (57, 86), not the tip (50, 100). Any change to the tolerance or to how the
  // point is chosen moves these exact values.
  simplifyPolyline(rightAngle, out);
  EXPECT_EQ(out, (QList<QPointF>{{0, 0}, {100, 13}, {100, 100}}));

  QList<QPointF> vee;
  for (int x = 0; x <= 100; ++x) vee << QPointF(x, x <= 50 ? 2.0 * x : 200.0 - 2.0 * x);
  out.clear();
  simplifyPolyline(vee, out);
  EXPECT_EQ(out, (QList<QPointF>{{0, 0}, {57, 86}, {100, 0}}));

  out.clear();
  // Two points have nothing to drop and come back as they were.
  simplifyPolyline({{0, 0}, {5, 5}}, out);
  EXPECT_EQ(out, (QList<QPointF>{{0, 0}, {5, 5}}));
}

// One table for every branch of the recogniser.
struct ShapeCase {
  const char* name;
  // Built when its case runs, so a lambda may capture strokes made above the table.
  std::function<QList<QPointF>()> stroke;
  bool recognised;
  // Read only when `recognised` is true.
  const char* kind;
  QList<QPointF> keys;  // empty: not checked point by point
  int keyCount;         // -1: not checked
  // Checks beyond kind and keys, given the keys, measure and head angle recognizeShape wrote.
  std::function<void(const QList<QPointF>&, double measure, double headAngle)> extra;
};

TEST(ShapeRecognizer, EveryBranch) {
  QList<QPointF> vee, rightAngle, straight;
  for (int x = 0; x <= 100; ++x) vee << QPointF(x, x <= 50 ? 2.0 * x : 200.0 - 2.0 * x);
  for (int x = 0; x <= 100; ++x) rightAngle << QPointF(x, 0);
  for (int y = 1; y <= 100; ++y) rightAngle << QPointF(100, y);
  for (int i = 0; i <= 150; ++i) straight << QPointF(i, i / 2.0);
  const QList<QPointF> rect = with(outlineStroke({{0, 0}, {200, 0}, {200, 100}, {0, 100}}, 2, true), {0, 1});
  QTransform turn;
  turn.rotate(45);
  QList<QPointF> rect45;
  for (const QPointF& p : rect) rect45 << turn.map(p);
  const auto noExtra = [](const QList<QPointF>&, double, double) {};

  // Right-angled cases expect the exact corners, unlike simplifyPolyline's (100, 13). The two
  // rectangles are drawn in opposite directions, yet both expect keys from (0, 0) going first to
  // (0, height), so the drawing direction does not change the key order.
  const ShapeCase cases[] = {
      {"two points", [] { return QList<QPointF>{{0, 0}, {30, 40}}; }, true, "Beeline", {{0, 0}, {30, 40}}, 2, noExtra},
      {"straight stroke", [&] { return straight; }, true, "Beeline", {{0, 0}, {150, 75}}, 2, noExtra},
      {"ends not quite farthest (exact equality fails)",
       [] {
         // The stroke starts at (1,0) and turns back through (0,0) to (100,0), so its ends are not
         // the farthest pair. It is expected as a two-key Polyline, not a Beeline.
         QList<QPointF> s{{1, 0}};
         for (int x = 0; x <= 100; ++x) s << QPointF(x, 0);
         return s;
       },
       true, "Polyline", {{1, 0}, {100, 0}}, 2, noExtra},
      {"vee", [&] { return vee; }, true, "Angle", {{0, 0}, {50, 100}, {100, 0}}, 3, noExtra},
      {"right angle", [&] { return rightAngle; }, true, "Angle", {{0, 0}, {100, 0}, {100, 100}}, 3, noExtra},
      {"open angle, ends not farthest",
       [] { return with(outlineStroke({{0, 0}, {100, 0}, {20, 60}}, 1, false), {20, 60}); }, true, "Angle",
       {{0, 0}, {100, 0}, {20, 60}}, 3, noExtra},
      {"zigzag, ends farthest",
       [] { return with(outlineStroke({{0, 0}, {100, 50}, {200, 0}, {300, 50}}, 1, false), {300, 50}); }, true,
       "Polyline", {}, 4, noExtra},
      {"open U", [] { return with(outlineStroke({{0, 0}, {0, 100}, {100, 100}, {100, 0}}, 1, false), {100, 0}); },
       true, "Polyline", {}, 4, noExtra},
      {"arrow",
       [] {
         // A 200 unit shaft, then a barb back to (180, -20). The measure is the barb's length,
         // sqrt(20² + 20²) = sqrt(800) ≈ 28.28, and the head angle 45 degrees.
         auto s = outlineStroke({{0, 0}, {200, 0}}, 1, false);
         s << outlineStroke({{200, 0}, {180, -20}}, 1, false) << QPointF(180, -20);
         return s;
       },
       true, "LineArrow", {{0, 0}, {200, 0}}, 2,
       [](const QList<QPointF>&, double measure, double head) {
         EXPECT_NEAR(measure, std::sqrt(800.0), 1e-9);
         EXPECT_NEAR(head, 45, 1e-9);
       }},
      {"triangle", [] { return closingTriangle(1); }, true, "Triangle", {{200, 0}, {0, 1}, {100, 150}}, 3, noExtra},
      {"rectangle", [&] { return rect; }, true, "Rectangle", {{0, 0}, {0, 100}, {200, 100}, {200, 0}}, 4,
       [](const QList<QPointF>&, double measure, double) { EXPECT_EQ(measure, 0); }},
      {"tall rectangle, other way round",
       [] { return with(outlineStroke({{0, 0}, {0, 200}, {100, 200}, {100, 0}}, 2, true), {1, 0}); }, true,
       "Rectangle", {{0, 0}, {0, 200}, {100, 200}, {100, 0}}, 4, noExtra},
      {"rectangle turned 45 degrees", [&] { return rect45; }, true, "Polygon", {}, 5,
       [](const QList<QPointF>& keys, double measure, double) {
         // A closed polygon lists its first corner again at the end, so four corners give five
         // keys.
         EXPECT_EQ(keys.first(), keys.last());
         EXPECT_EQ(keys.first(), QPointF(0, 0));
         EXPECT_TRUE(near(keys[2], QTransform().rotate(45).map(QPointF(200, 100)), 1e-9));
         EXPECT_EQ(measure, 0);
       }},
      {"L-shaped hexagon",
       [] {
         // Six corners plus the repeated first give seven keys.
         return with(outlineStroke({{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}}, 2, true), {0, 1});
       },
       true, "Polygon", {}, 7, noExtra},
      {"circle of fifty points", [] { return ellipseStroke({0, 0}, 50, 50, 0, 50); }, true, "Ellipse", {}, 5,
       [](const QList<QPointF>& keys, double, double) { EXPECT_TRUE(near(keys[0], {0, 0}, 1e-9)); }},
      {"ellipse turned 30 degrees", [] { return ellipseStroke({300, 200}, 100, 50, -30, 60); }, true, "Ellipse", {}, 5,
       [](const QList<QPointF>& keys, double measure, double) {
         // After the centre, keys 1 and 2 end the 200 unit major axis, and keys 3 and 4 the 100
         // unit minor one. The stroke is built with -30, and the measure is expected at 30 modulo
         // 180.
         EXPECT_TRUE(near(keys[0], {300, 200}, 1e-6));
         EXPECT_NEAR(lineLength(keys[1], keys[2]), 200, 1);
         EXPECT_NEAR(lineLength(keys[3], keys[4]), 100, 3);
         EXPECT_NEAR(std::fmod(measure, 180), 30, 0.5);
       }},
      {"closed out-and-back (three simplified points)",
       [] { return with(outlineStroke({{0, 0}, {100, 0}, {0, 0.5}}, 1, false), {0, 0.5}); }, false, "", {}, -1, noExtra},
      {"closed dart (area differs from the quadrilateral)",
       [] { return with(outlineStroke({{0, 0}, {200, 0}, {100, 20}, {100, 120}}, 2, true), {0, 1}); }, false, "", {},
       -1, noExtra},
      {"one point", [] { return QList<QPointF>{{5, 5}}; }, false, "", {}, -1, noExtra},
      {"no points", [] { return QList<QPointF>{}; }, false, "", {}, -1, noExtra},
      {"a dot pressed several times", [] { return QList<QPointF>{{5, 5}, {5, 5}, {5, 5}}; }, false, "", {}, -1, noExtra},
      {"a tremble under 2 units", [] { return QList<QPointF>{{5, 5}, {6, 5}, {6.5, 6}, {5.5, 5.5}}; }, false, "", {},
       -1, noExtra},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sentinels that no real result uses: an unrecognised stroke must leave all four exactly as
    // set here.
    QString kind = QStringLiteral("unchanged");
    QList<QPointF> keys{{-1, -1}};
    double measure = -7, head = -7;
    const bool got = recognizeShape(c.stroke(), kind, keys, measure, head);
    // ASSERT ends the whole test, so a wrong answer in one case leaves the later cases unchecked.
    ASSERT_EQ(got, c.recognised);
    if (!c.recognised) {
      EXPECT_EQ(kind, QStringLiteral("unchanged"));
      EXPECT_EQ(keys, (QList<QPointF>{{-1, -1}}));
      EXPECT_EQ(measure, -7);
      EXPECT_EQ(head, -7);
      continue;
    }
    EXPECT_EQ(kind, QString::fromLatin1(c.kind));
    if (c.keyCount >= 0) {
      EXPECT_EQ(keys.size(), c.keyCount);
    }
    if (!c.keys.isEmpty()) {
      ASSERT_EQ(keys.size(), c.keys.size());
      for (int i = 0; i < keys.size(); ++i) EXPECT_TRUE(near(keys[i], c.keys[i], 1e-9)) << "key point " << i;
    }
    // Only the arrow writes the head angle; every other kind must leave its sentinel.
    if (QString::fromLatin1(c.kind) != QLatin1String("LineArrow")) {
      EXPECT_EQ(head, -7);
    }
    c.extra(keys, measure, head);
  }
}

// The closure threshold 0.08 of end distance to path length, from both sides.
TEST(ShapeRecognizer, ClosureThreshold) {
  // Gaps of 41.5 and 43 put the end-to-start distance on either side of 0.08 of the path. With the
  // straight corner-to-corner lengths these are 41.5 / 527.8 ≈ 0.079 and 43 / 526.7 ≈ 0.082. The
  // ASSERTs confirm the strokes straddle the threshold before the recogniser is judged.
  const QList<QPointF> closed = closingTriangle(41.5), open = closingTriangle(43);
  ASSERT_LT(lineLength(closed.first(), closed.last()) / pathLength(closed), 0.08);
  ASSERT_GT(lineLength(open.first(), open.last()) / pathLength(open), 0.08);
  QString kind;
  QList<QPointF> keys;
  double measure = 0, head = 0;
  ASSERT_TRUE(recognizeShape(closed, kind, keys, measure, head));
  EXPECT_EQ(kind, QStringLiteral("Triangle"));
  ASSERT_TRUE(recognizeShape(open, kind, keys, measure, head));
  EXPECT_EQ(kind, QStringLiteral("Polyline"));
}

}  // namespace

namespace {

// A shape as a hand draws it: a point about every 3 units, each off by up to
// `jitter`, the end landing near the start.
QList<QPointF> handDrawn(QList<QPointF> s, quint32 seed, double jitter = 0.5) {
  QRandomGenerator rng(seed);
  // Each coordinate moves by a uniform amount in [-jitter, jitter).
  for (QPointF& p : s) p += QPointF((rng.generateDouble() * 2 - 1) * jitter, (rng.generateDouble() * 2 - 1) * jitter);
  // The stroke ends 1 unit right and down of its start, so it nearly closes.
  s << s.first() + QPointF(1, 1);
  return s;
}

QList<QPointF> drawnEllipse(double rx, double ry, double startDeg, quint32 seed) {
  // The larger radius's circumference divided by 3, at least 24 points: r = 20 gives 41 points and
  // r = 200 gives 418.
  const int n = std::max(24, int(2 * M_PI * std::max(rx, ry) / 3));
  QList<QPointF> s = ellipseStroke({500, 400}, rx, ry, 0, n);
  // Rotating the list moves where drawing starts. The modulo folds starts past 360, such as 37 *
  // 39 = 1443 degrees in the loop below.
  const int shift = int(startDeg / 360 * n) % n;
  for (int i = 0; i < shift; ++i) s.append(s.takeFirst());
  return handDrawn(s, seed);
}

QString recognised(const QList<QPointF>& stroke) {
  QString kind;
  QList<QPointF> keys;
  double measure = 0, head = 0;
  // The result is ignored: kind stays empty when nothing is recognised, so an empty string means
  // no shape.
  recognizeShape(stroke, kind, keys, measure, head);
  return kind;
}

}  // namespace

// Small closed shapes keep their corners: the simplification tolerance
// follows the shape's size, while large ones simplify as before.
TEST(ShapeRecognizer, ClosedShapesOfEverySize) {
  struct Case {
    const char* name;
    QList<QPointF> stroke;
    const char* kind;
  };
  QList<Case> cases;
  // Each radius gets its own seed, so a failure names a stroke that can be repeated.
  for (double r : {20.0, 30.0, 40.0, 60.0, 200.0}) {
    cases.append({"circle", drawnEllipse(r, r, 0, quint32(r)), "Ellipse"});
    cases.append({"ellipse", drawnEllipse(r, r * 0.6, 90, quint32(r) + 1), "Ellipse"});
  }
  for (double side : {40.0, 400.0}) {
    const double w = side, h = side * 0.75;
    cases.append({"rectangle", handDrawn(outlineStroke({{100, 100}, {100 + w, 100}, {100 + w, 100 + h}, {100, 100 + h}},
                                                       3, true),
                                         quint32(side)),
                  "Rectangle"});
    cases.append({"triangle",
                  handDrawn(outlineStroke({{100, 100}, {100 + side, 100}, {100 + side / 2, 100 + side * 0.8}}, 3, true),
                            quint32(side) + 2),
                  "Triangle"});
  }
  for (const Case& c : cases) {
    // Distance from the first point to the middle one, about the shape's width, printed only to
    // say which size failed.
    const double size = lineLength(c.stroke[0], c.stroke[c.stroke.size() / 2]);
    EXPECT_EQ(recognised(c.stroke), QString::fromLatin1(c.kind)) << c.name << " about " << size << " across";
  }
  // Forty circles of radius 30 to 40, each started somewhere else.
  int circles = 0;
  for (int i = 0; i < 40; ++i) {
    // Radii from 30 to 39.75 in quarter steps, each started 37 degrees further round; all forty
    // must come out as ellipses.
    const double r = 30 + i / 4.0;
    circles += recognised(drawnEllipse(r, r, i * 37, quint32(100 + i))) == QLatin1String("Ellipse");
  }
  EXPECT_EQ(circles, 40);
}

// A closed scribble is no shape: the recogniser says so, and the caller keeps the stroke.
TEST(ShapeRecognizer, ClosedScribbleIsNothing) {
  QList<QPointF> scribble;
  QRandomGenerator rng(5);
  // Sixty random points in a 60 by 60 square, then one unit right of the first so the stroke
  // closes.
  for (int i = 0; i < 60; ++i) scribble << QPointF(100 + rng.bounded(60.0), 100 + rng.bounded(60.0));
  scribble << scribble.first() + QPointF(1, 0);
  QString kind = QStringLiteral("unchanged");
  QList<QPointF> keys;
  double measure = 0, head = 0;
  recognizeShape(scribble, kind, keys, measure, head);
  // Either no shape or a Polygon passes; any other kind fails.
  EXPECT_TRUE(kind == QLatin1String("unchanged") || kind == QLatin1String("Polygon")) << kind.toStdString();
}
