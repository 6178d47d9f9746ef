/*
 * Checks how figure and line board objects build their outlines from a rectangle or two end
 * points, label corner angles, answer hit tests, react to mouse drags and two-finger touches, and
 * survive a write/read round trip byte for byte. Mouse and touch cases put the object in a
 * QGraphicsScene and record its signals with QSignalSpy, then check that the object itself stayed
 * put where only a signal is expected. The incircle section checks incircleRect against geometric
 * facts: a square bounding box, equal distance to all three sides, and a centre inside the
 * triangle. It also compares it with a single-precision bisector construction, for every corner
 * order of triangles taken from figures, turned figures and strokes recognised by recognizeShape.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "board/objects/common/geometry.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/objects/tests/object_test_util.h"

namespace {

// Adds the angle labels; an empty list gives 0.
int sum(const QList<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }

// Euclidean distance, used for radii, barb lengths and gesture spans.
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

TEST(Figures, EveryKindBuildsFromItsRectangle) {
  struct Case {
    int kind;
    int anglePoints;
    bool hiddenEdges;
  };
  // Kinds 13 to 17 are the only ones here expected to report hidden edges; kinds with 0 angle
  // points skip the angle-sum check below.
  const Case cases[] = {{0, 4, false},  {1, 4, false},  {2, 0, false},  {3, 0, false},  {4, 3, false},
                        {5, 3, false},  {6, 10, false}, {7, 5, false},  {8, 6, false},  {9, 0, false},
                        {10, 0, false}, {11, 0, false}, {13, 0, true},  {14, 0, true},  {15, 0, true},
                        {16, 0, true},  {17, 0, true}};
  for (const Case& c : cases) {
    FigureObject f;
    f.setPenWidth(3);
    f.buildFigure(c.kind, QRectF(50, 40, 160, 120));
    EXPECT_EQ(f.figureKind(), c.kind);
    EXPECT_EQ(f.anglePoints().size(), c.anglePoints) << c.kind;
    EXPECT_FALSE(f.outline().isEmpty()) << c.kind;
    EXPECT_EQ(!f.hiddenEdges().isEmpty(), c.hiddenEdges) << c.kind;
    // The item rect is the outline's bounds grown by the pen width on every side, here 3.
    EXPECT_EQ(f.rect(), f.outline().boundingRect().adjusted(-3, -3, 3, 3)) << c.kind;
    // Angle labels add up to the polygon's angle sum.
    const int n = f.anglePoints().size();
    // Figures without at least three corners have no polygon angle sum; e.g. kind 7 has 5 corners,
    // so its labels must total 540.
    if (n >= 3) {
      EXPECT_EQ(sum(f.angleLabels()), (n - 2) * 180) << c.kind;
    }
  }
}

TEST(Figures, SmallRectsSquareKindsAndTheEmptyKind) {
  FigureObject f;
  f.buildFigure(FigureRectangle, QRectF(10, 10, 5, 5));
  // Expected (8, 8, 24, 24) means a 20-unit outline at (10, 10) plus a 2-unit margin per side,
  // larger than the 5 by 5 asked for; the empty kind below shows the same 2-unit margin.
  EXPECT_EQ(f.rect(), QRectF(8, 8, 24, 24));
  EXPECT_EQ(f.anglePoints().size(), 4);
  for (int kind : {FigureSquare, FigureCircle}) {
    // From a 100 by 40 rectangle both kinds give a 100 by 100 box, so they do not keep the
    // rectangle's aspect.
    f.buildFigure(kind, QRectF(0, 0, 100, 40));
    EXPECT_EQ(f.outline().boundingRect().size(), QSizeF(100, 100)) << kind;
  }
  // The expectations put the corners on a circle of radius 50 centred at (50, 50), not at the
  // rectangle's own centre (51.2, 51.2).
  f.buildFigure(FigurePentagon, QRectF(0.7, 0.7, 101, 101));
  EXPECT_NEAR(f.anglePoint(0).x(), 50, 1e-4);
  EXPECT_NEAR(f.anglePoint(0).y(), 0, 1e-4);
  EXPECT_NEAR(distance(f.anglePoint(2), QPointF(50, 50)), 50, 1e-6);
  f.buildFigure(FigureNone, QRectF(0, 0, 100, 100));
  EXPECT_TRUE(f.outline().isEmpty());
  // With no outline, the rect is just the 2-unit pen margin around the origin.
  EXPECT_EQ(f.rect(), QRectF(-2, -2, 4, 4));
}

TEST(Figures, CornerLabels) {
  FigureObject f;
  f.buildFigure(FigureRectangle, QRectF(0, 0, 200, 100));
  EXPECT_EQ(f.angleLabels(), (QList<int>{90, 90, 90, 90}));
  f.buildFigure(FigureHexagon, QRectF(0, 0, 200, 200));
  EXPECT_EQ(f.angleLabels(), (QList<int>{120, 120, 120, 120, 120, 120}));
  f.buildFigure(FigureStar, QRectF(0, 0, 200, 200));
  // A star's ten labels total 5 × 36 + 5 × 252 = 1440 = (10 − 2) × 180, the polygon rule.
  EXPECT_EQ(f.angleLabels(), (QList<int>{36, 252, 36, 252, 36, 252, 36, 252, 36, 252}));
  // Triangles list their corners the other way round; labels stay inside.
  f.buildFigure(FigureRightTriangle, QRectF(0, 0, 100, 100));
  EXPECT_EQ(f.angleLabels(), (QList<int>{90, 45, 45}));
  // A concave polygon from points, in either direction.
  const QList<QPointF> ell = {{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}};
  // Six corners sum to 720; exactly one reflex corner of 270 must appear whichever way the points
  // wind.
  for (bool reversed : {false, true}) {
    FigureObject p;
    QList<QPointF> pts = ell;
    if (reversed) std::reverse(pts.begin(), pts.end());
    // On an empty figure, an index equal to the current size appends, so this builds the polygon
    // in order.
    for (int i = 0; i < pts.size(); ++i) p.setAnglePoint(i, pts[i]);
    const QList<int> labels = p.angleLabels();
    EXPECT_EQ(sum(labels), 720);
    EXPECT_EQ(labels.count(270), 1) << reversed;
    EXPECT_EQ(labels.count(90), 5) << reversed;
  }
}

TEST(Figures, ReshapeByCorners) {
  FigureObject f;
  f.buildFigure(FigureIsoscelesTriangle, QRectF(0, 0, 100, 100));
  // Moving the apex above the rectangle grows the outline upward: y now spans −100 to 100.
  f.setAnglePoint(2, QPointF(50, -100));
  EXPECT_EQ(f.anglePoint(2), QPointF(50, -100));
  EXPECT_EQ(f.outline().boundingRect(), QRectF(0, -100, 100, 200));
  // Bounds grown by the default 2-unit pen margin: (0 − 2, −100 − 2, 100 + 4, 200 + 4).
  EXPECT_EQ(f.rect(), QRectF(-2, -102, 104, 204));
  EXPECT_EQ(f.hitTest(QPointF(50, -100)), HandleBody) << "grips answer only when selected";
  // Index 5 is past the end of three corners, yet the point lands at index 3, so it is appended.
  f.setAnglePoint(5, QPointF(0, 50));
  EXPECT_EQ(f.anglePoints().size(), 4);
  EXPECT_EQ(f.anglePoint(3), QPointF(0, 50));
  // A negative index changes nothing, and reading index 99 yields a default QPointF.
  f.setAnglePoint(-1, QPointF(7, 7));
  EXPECT_EQ(f.anglePoint(99), QPointF());
  EXPECT_EQ(f.anglePoints().size(), 4);
}

TEST(Figures, VertexDragOnlyEmits) {
  QGraphicsScene scene;
  auto* f = new FigureObject;
  f->buildFigure(FigureRectangle, QRectF(100, 100, 200, 100));
  // Both the built figure and the item rect cover the same area, so scene and item coordinates
  // line up for the events below.
  f->setRect(QRectF(100, 100, 200, 100));
  f->setFlags(QGraphicsItem::ItemIsSelectable);
  scene.addItem(f);
  f->setSelected(true);
  QSignalSpy spy(f, &FigureObject::moveAnglePoint);
  auto send = [&](QEvent::Type type, QPointF at, QPointF last) {
    QGraphicsSceneMouseEvent e(type);
    // Moves carry no button, as real drag moves do; press and release carry the left button.
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setScenePos(at);
    e.setPos(at);
    e.setLastPos(last);
    e.setLastScenePos(last);
    scene.sendEvent(f, &e);
  };
  // The lower-left corner: no handle or icon lies over it.
  send(QEvent::GraphicsSceneMousePress, {100, 200}, {100, 200});
  send(QEvent::GraphicsSceneMouseMove, {80, 230}, {100, 200});
  send(QEvent::GraphicsSceneMouseRelease, {70, 240}, {80, 230});
  // One emission per move and one on release: the press itself emits nothing.
  ASSERT_EQ(spy.count(), 2);
  // Arguments: index 1 is the corner index, 2 the new point, 3 a flag that is false while dragging
  // and true on release.
  EXPECT_EQ(spy[0][1].toInt(), 3);
  EXPECT_EQ(spy[0][2].toPointF(), QPointF(80, 230));
  EXPECT_FALSE(spy[0][3].toBool());
  EXPECT_TRUE(spy[1][3].toBool());
  // The corner stays where it was: the figure only asks for the move through the signal.
  EXPECT_EQ(f->anglePoint(3), QPointF(100, 200));
}

// Only what is drawn answers: handles on a selected object, and there the
// drawn scale handle and menu icon over a corner grip beneath them.
TEST(Figures, HandlesAnswerOnlyWhereDrawn) {
  QGraphicsScene scene;
  auto* f = new FigureObject;
  f->buildFigure(FigureRectangle, QRectF(100, 100, 200, 100));
  f->setRect(QRectF(100, 100, 200, 100));
  f->setFlags(QGraphicsItem::ItemIsSelectable);
  scene.addItem(f);
  auto* stroke = new CurveObject;
  stroke->setFlags(QGraphicsItem::ItemIsSelectable);
  scene.addItem(stroke);
  // Three points give the stroke a bounding rect whose lower-right corner is where its scale
  // handle is drawn when selected.
  for (QPointF p : {QPointF(400, 300), QPointF(430, 320), QPointF(460, 360)}) stroke->addPoint(p);
  stroke->finishStroke();
  const QPointF strokeEnd = stroke->rect().bottomRight();
  const QPointF scaleCentre = f->scaleHandleRect(20).center();
  const QPointF menuCentre = f->menuIconRect(20).center();
  struct Case {
    const char* what;
    BaseObject* object;
    bool selected;
    QPointF at;
    int handle;
  };
  const Case cases[] = {
      {"unselected stroke's lower-right end", stroke, false, strokeEnd, HandleBody},
      {"selected stroke's scale handle", stroke, true, strokeEnd, HandleScale},
      {"scale handle over the corner grip", f, true, scaleCentre, HandleScale},
      {"menu icon over the corner grip", f, true, menuCentre, HandleMenu},
      {"corner grip away from both", f, true, {100, 200}, HandleGrip + 3},
      {"unselected figure's corner", f, false, {100, 200}, HandleBody},
      {"unselected figure's scale corner", f, false, scaleCentre, HandleBody},
  };
  for (const Case& c : cases) {
    // Each case sets selection itself, so the shared objects carry no state from one case to the
    // next.
    c.object->setSelected(c.selected);
    EXPECT_EQ(c.object->hitTest(c.at), c.handle) << c.what;
  }
}

TEST(Figures, RoundTripKeepsFieldsAndRebuildsHiddenEdges) {
  // Runs 0 to 17, kind 12 included, although the build table above leaves it out.
  for (int kind = 0; kind <= 17; ++kind) {
    FigureObject f;
    f.setPenWidth(4);
    f.buildFigure(kind, QRectF(20, 30, 150, 110));
    f.setRect(QRectF(20, 30, 150, 110));
    f.setFillColor(QColor(0, 128, 255, 90));
    QPixmap picture(3, 2);
    picture.fill(Qt::magenta);
    f.setPicture(picture);
    f.setColor(QColor(9, 8, 7));
    f.setLineStyle(4);
    f.rotateItem(15);
    const QByteArray first = testutil::writeBytes(&f);
    bool ok = false, atEnd = false;
    auto back = testutil::readBytes(first, &ok, &atEnd);
    ASSERT_TRUE(back) << kind;
    // ok means the read succeeded; atEnd means every byte was consumed.
    EXPECT_TRUE(ok && atEnd);
    auto* copy = qobject_cast<FigureObject*>(back.get());
    ASSERT_TRUE(copy);
    // Writing the copy must reproduce the same bytes, so every field, rotation and picture
    // included, is stored and restored.
    EXPECT_EQ(testutil::writeBytes(copy), first) << kind;
    EXPECT_EQ(copy->figureKind(), kind);
    EXPECT_EQ(copy->fillColor(), QColor(0, 128, 255, 90));
    EXPECT_EQ(copy->picture().toImage().pixel(1, 1), QColor(Qt::magenta).rgb());
    EXPECT_EQ(copy->anglePoints(), f.anglePoints());
    // Hidden edges are compared separately to confirm they come back equal after reading.
    EXPECT_EQ(copy->hiddenEdges(), f.hiddenEdges()) << "solid " << kind;
  }
  FigureObject f;
  f.buildFigure(FigureHexagon, QRectF(0, 0, 100, 100));
  const QByteArray good = testutil::writeBytes(&f);
  // Prefixes of 0, 7, 14, … bytes, always short of the full size, must all fail to read.
  for (int n = 0; n < good.size(); n += 7) EXPECT_FALSE(testutil::readBytes(good.left(n))) << n;
}

TEST(Figures, WiderPenRepaintsItsWholeBorderOutsideTheOldRect) {
  FigureObject f;
  f.setColor(Qt::black);
  f.setPenWidth(2);
  f.buildFigure(FigureRectangle, QRectF(100, 100, 200, 100));
  // With pen 2 the old rect spans x 98 to 302.
  const QRectF oldRect = f.rect();
  f.setPenWidth(20);
  // A partial repaint of a strip just left of the old rect.
  const QRect strip(int(oldRect.left()) - 9, 80, 8, 140);
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setClipRect(strip);
  QStyleOptionGraphicsItem option;
  f.paint(&painter, &option, nullptr);
  painter.end();
  testutil::saveProbe("figure_width_2_to_20_strip", image);
  // The border runs from x 90 to 110; the strip holds its outer part along the whole edge.
  for (int y = 100; y <= 200; y += 10) EXPECT_EQ(testutil::alphaAt(image, {92, double(y)}), 255) << y;
}

TEST(Lines, ArrowHeadFollowsThePenWidth) {
  LineObject line;
  line.setPenWidth(3);
  line.setLine(LineArrow, QPointF(50, 150), QPointF(350, 150));
  // Barb length is 5 times the pen width: 15 for pen 3, 100 for pen 20, 10 for pen 2 below.
  EXPECT_NEAR(distance(line.outline().elementAt(2), {350, 150}), 15, 1e-6);
  line.setPenWidth(20);
  const QPainterPath head = line.outline();
  // Five elements: shaft start and tip, then barb, tip again, barb; elements 2 and 4 are the barb
  // ends.
  ASSERT_EQ(head.elementCount(), 5);
  EXPECT_NEAR(distance(head.elementAt(2), {350, 150}), 100, 1e-6);
  EXPECT_NEAR(distance(head.elementAt(4), {350, 150}), 100, 1e-6);
  testutil::saveProbe("arrow_width_3_to_20", testutil::render(&line));
}

TEST(Lines, TwoFingersOnTheStrokeTurnAndScaleIt) {
  QGraphicsScene scene;
  auto* line = new LineObject;
  line->setPenWidth(3);
  line->setLine(LineStraight, QPointF(50, 150), QPointF(350, 150));
  scene.addItem(line);
  QSignalSpy scaled(line, &BaseObject::scaleAt);
  QSignalSpy rotated(line, &BaseObject::rotateAt);
  auto finger = [](int id, Qt::TouchPointState state, QPointF at, QPointF last) {
    QTouchEvent::TouchPoint p(id);
    p.setState(state);
    p.setScenePos(at);
    p.setLastScenePos(last);
    return p;
  };
  // Both fingers on the stroke, well away from its end grips and icon.
  const QPointF a(150, 152), b(250, 148);
  line->touchGesture({finger(1, Qt::TouchPointPressed, a, a), finger(2, Qt::TouchPointPressed, b, b)});
  // Second finger placed 1.1 times the first span (about 100.08, so about 110.09) from a, at 5
  // degrees above the horizontal, which also turns the span, since a→b started slightly tilted.
  const QPointF b2 = a + QPointF(std::cos(M_PI / 36), -std::sin(M_PI / 36)) * (distance(a, b) * 1.1);
  line->touchGesture({finger(1, Qt::TouchPointStationary, a, a), finger(2, Qt::TouchPointMoved, b2, b)});
  ASSERT_EQ(scaled.count(), 1);
  ASSERT_EQ(rotated.count(), 1);
  // Argument 2 of scaleAt is the factor: the new span divided by the old, 1.1.
  EXPECT_NEAR(scaled[0][2].toDouble(), 1.1, 1e-6);
  EXPECT_NE(rotated[0][2].toDouble(), 0.0);
  // Off the stroke the line takes no gesture.
  line->touchGesture({finger(3, Qt::TouchPointPressed, {150, 250}, {150, 250}),
                      finger(4, Qt::TouchPointPressed, {250, 250}, {250, 250})});
  // Pressing two new fingers off the stroke starts nothing but ends the running gesture with one
  // more scaleAt, whose argument 4 is true.
  EXPECT_EQ(scaled.count(), 2) << "the gesture on the stroke ended";
  EXPECT_TRUE(scaled.last()[4].toBool());
}

TEST(Lines, EveryKindRunsFromStartToEnd) {
  for (int kind = 0; kind <= 5; ++kind) {
    LineObject line;
    line.setLine(kind, QPointF(10, 20), QPointF(110, 80));
    // Unlike figures, a line's rect is the exact box of its two ends, with no pen margin.
    EXPECT_EQ(line.rect(), QRectF(10, 20, 100, 60));
    const QPainterPath path = line.outline();
    EXPECT_EQ(path.elementAt(0), QPointF(10, 20)) << kind;
    // The arrow is exempt because its path ends at a barb rather than at the end point.
    EXPECT_TRUE(path.contains(QPointF(110, 80)) || path.currentPosition() == QPointF(110, 80) ||
                kind == LineArrow)
        << kind;
  }
  LineObject elbow;
  elbow.setLine(LineElbow, QPointF(100, 100), QPointF(50, 50));
  // Going up-left, the elbow takes the start's x and the end's y.
  EXPECT_EQ(QPointF(elbow.outline().elementAt(1)), QPointF(100, 50));
  elbow.setLine(LineElbow, QPointF(0, 0), QPointF(100, 100));
  // Going down-right, it takes the end's x and the start's y, so the corner depends on direction.
  EXPECT_EQ(QPointF(elbow.outline().elementAt(1)), QPointF(100, 0));
  LineObject step;
  step.setLine(LineStep, QPointF(0, 0), QPointF(100, 60));
  // A step turns at half the horizontal run, x 50, at both heights.
  EXPECT_EQ(QPointF(step.outline().elementAt(1)), QPointF(50, 0));
  EXPECT_EQ(QPointF(step.outline().elementAt(2)), QPointF(50, 60));
}

TEST(Lines, ArrowBarbs) {
  LineObject arrow;
  arrow.setPenWidth(2);
  arrow.setLine(LineArrow, QPointF(0, 0), QPointF(100, 0));
  const QPainterPath p = arrow.outline();
  ASSERT_EQ(p.elementCount(), 5);
  const QPointF left = p.elementAt(2), right = p.elementAt(4);
  EXPECT_NEAR(distance(left, {100, 0}), 10, 1e-6);
  EXPECT_NEAR(distance(right, {100, 0}), 10, 1e-6);
  // Barbs sit 30 degrees off the shaft: x = 100 − 10·cos 30° ≈ 91.34 and |y| = 10·sin 30° = 5.
  EXPECT_NEAR(left.x(), 100 - 10 * std::cos(M_PI / 6), 1e-4);
  EXPECT_NEAR(std::abs(left.y()), 5, 1e-4);
  EXPECT_NEAR(left.y(), -right.y(), 1e-9);
}

TEST(Lines, EndDragsMoveDirectlyAndBodyDragsEmit) {
  QGraphicsScene scene;
  auto* line = new LineObject;
  line->setLine(LineStraight, QPointF(100, 100), QPointF(300, 100));
  line->setFlags(QGraphicsItem::ItemIsSelectable);
  scene.addItem(line);
  QSignalSpy moved(line, &BaseObject::moveEx);
  auto send = [&](QEvent::Type type, QPointF at, QPointF last) {
    QGraphicsSceneMouseEvent e(type);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setScenePos(at);
    e.setPos(at);
    e.setLastPos(last);
    e.setLastScenePos(last);
    scene.sendEvent(line, &e);
  };
  // A click on an unselected line only selects it.
  send(QEvent::GraphicsSceneMousePress, {200, 101}, {200, 101});
  send(QEvent::GraphicsSceneMouseRelease, {202, 101}, {200, 101});
  // The press on the body of an unselected line selects it and emits no move.
  EXPECT_TRUE(line->isSelected());
  EXPECT_EQ(moved.count(), 0);
  // The end point follows the pointer, unrecorded.
  send(QEvent::GraphicsSceneMousePress, {300, 100}, {300, 100});
  send(QEvent::GraphicsSceneMouseMove, {320, 150}, {300, 100});
  send(QEvent::GraphicsSceneMouseRelease, {320, 150}, {320, 150});
  EXPECT_EQ(line->endPoint(), QPointF(320, 150));
  // The new end widens the rect to x 100 to 320 and y 100 to 150.
  EXPECT_EQ(line->rect(), QRectF(100, 100, 220, 50));
  EXPECT_EQ(moved.count(), 0);
  // The body emits moves and ends with (0, 0, true).
  send(QEvent::GraphicsSceneMousePress, {210, 125}, {210, 125});
  send(QEvent::GraphicsSceneMouseMove, {230, 125}, {210, 125});
  send(QEvent::GraphicsSceneMouseRelease, {230, 125}, {230, 125});
  ASSERT_EQ(moved.count(), 2);
  // moveEx argument 1 is the x offset, 230 − 210 = 20.
  EXPECT_EQ(moved[0][1].toDouble(), 20);
  EXPECT_TRUE(moved[1][3].toBool());
  // The item position stays at the origin: the body drag is only reported.
  EXPECT_EQ(line->pos(), QPointF(0, 0));
}

TEST(Lines, FixturePinsTheLayout) {
  // Each builder call appends one field in the order the reader consumes them; moving any call
  // changes what is read or makes the read fail.
  const QByteArray fixture = testutil::Bytes()
                                 .i32(12)
                                 .i32(20160726)
                                 .rect(0, 0, 100, 50)
                                 .rgb(0, 0, 255)
                                 .i32(12)
                                 .i32(777)
                                 .f64(2.5)
                                 .i32(0)
                                 .f64(1.0)
                                 .boolean(false)
                                 .f64(1.0)
                                 .identityMatrix()
                                 .i32(2)
                                 .i32(0)
                                 .point(0, 0)
                                 .i32(1)
                                 .point(100, 50)
                                 .i32(0)
                                 .i32(1)
                                 .emptyPath()
                                 .i32(2)
                                 .i32(0)
                                 .string("3")
                                 .point(0, 0)
                                 .boolean(false)
                                 .i32(1)
                                 .point(0, 0)
                                 .point(100, 50)
                                 .bytes();
  bool ok = false, atEnd = false;
  auto object = testutil::readBytes(fixture, &ok, &atEnd);
  ASSERT_TRUE(object);
  EXPECT_TRUE(ok && atEnd);
  auto* line = qobject_cast<LineObject*>(object.get());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->lineKind(), LineArrow);
  EXPECT_EQ(line->endPoint(), QPointF(100, 50));
  EXPECT_EQ(line->penWidth(), 2.5);
  EXPECT_EQ(line->linkerType(), LinkerFile);
  EXPECT_EQ(line->linker(), "3");
  EXPECT_EQ(line->outline().elementCount(), 2);
  // Writing the read line reproduces the fixture exactly, which pins the byte layout in both
  // directions.
  EXPECT_EQ(testutil::writeBytes(line), fixture);
}

TEST(Lines, RoundTripEveryKind) {
  for (int kind = 0; kind <= 5; ++kind) {
    LineObject line;
    line.setPenWidth(4);
    line.setColor(QColor(1, 2, 3, 4));
    line.setLine(kind, QPointF(-20, 300), QPointF(400, 10));
    line.scaleItem(1.5, 1.5);
    line.moveItem(3, 4);
    const QByteArray first = testutil::writeBytes(&line);
    auto back = testutil::readBytes(first);
    ASSERT_TRUE(back);
    auto* copy = qobject_cast<LineObject*>(back.get());
    ASSERT_TRUE(copy);
    // Expects the start passed to setLine, so scaleItem and moveItem must leave startPoint as set.
    EXPECT_EQ(copy->startPoint(), QPointF(-20, 300));
    EXPECT_EQ(copy->outline(), line.outline());
    EXPECT_EQ(testutil::writeBytes(copy), first);
  }
}

// --- Incircles ---------------------------------------------------------------------------------

double crossAt(QPointF o, QPointF u, QPointF v) { return (u.x() - o.x()) * (v.y() - o.y()) - (u.y() - o.y()) * (v.x() - o.x()); }

// Perpendicular distance: the parallelogram area from the cross product divided by the side's
// length.
double distanceToLine(QPointF p, QPointF u, QPointF v) { return std::fabs(crossAt(u, v, p)) / distance(u, v); }

// The construction from two intersected angle bisectors, in single
// precision, that boards used before: right for some corner orders only.
QRectF bisectorIncircle(QPointF a, QPointF b, QPointF c) {
  // bisectorLine gives each bisector as slope s and intercept i of y = s·x + i.
  float s1, i1, s2, i2;
  bisectorLine(a, b, c, s1, i1);
  bisectorLine(b, c, a, s2, i2);
  // Where the two bisector lines cross: s1·x + i1 = s2·x + i2.
  const float x = (i2 - i1) / (s1 - s2);
  const float y = x * s1 + i1;
  // A vertical side b–c gets slope 10000 in place of a division by zero.
  const float s = c.x() == b.x() ? 10000.0f : float((c.y() - b.y()) / (c.x() - b.x()));
  // Signed distance from (x, y) to the line through c with slope s, so r and the rectangle's size
  // can come out negative.
  const float r = (s * x - y + (float(c.y()) - s * float(c.x()))) / std::sqrt(s * s + 1);
  return QRectF(x - r, y - r, 2 * r, 2 * r);
}

// The rectangle bounds the circle that touches all three sides from inside;
// where the bisector construction finds that circle too, it is the same
// rectangle, a negative size included. Counts those orders in `agreed`.
void expectIncircle(const std::array<QPointF, 3>& t, int* agreed) {
  const QPointF a = t[0], b = t[1], c = t[2];
  SCOPED_TRACE(testing::Message() << "corners (" << a.x() << "," << a.y() << ") (" << b.x() << "," << b.y() << ") ("
                                  << c.x() << "," << c.y() << ")");
  // Tolerances scale with the longest side, so large and tiny triangles are held to the same
  // relative precision.
  const double scale = std::max({distance(a, b), distance(b, c), distance(c, a)});
  const QRectF r = incircleRect(a, b, c);
  ASSERT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()));
  EXPECT_NEAR(r.width(), r.height(), 1e-9 * scale);
  // Width may be negative, so the radius uses its magnitude.
  const double radius = std::fabs(r.width()) / 2;
  EXPECT_GT(radius, 0);
  const QPointF o = r.center();
  for (const auto& side : {std::make_pair(a, b), std::make_pair(b, c), std::make_pair(c, a)})
    EXPECT_NEAR(distanceToLine(o, side.first, side.second), radius, 1e-7 * scale);
  // An excircle touches the three lines too, from outside.
  const double turn = crossAt(a, b, c);
  EXPECT_GT(crossAt(a, b, o) * turn, 0);
  EXPECT_GT(crossAt(b, c, o) * turn, 0);
  EXPECT_GT(crossAt(c, a, o) * turn, 0);
  const QRectF old = bisectorIncircle(a, b, c);
  // (Its single precision is a little off for the near-vertical slope it uses.)
  if (distance(old.center(), o) < 1e-3 * scale && std::fabs(std::fabs(old.width()) / 2 - radius) < 1e-3 * scale) {
    ++*agreed;
    // In those orders the sign of the width must match too.
    EXPECT_EQ(old.width() < 0, r.width() < 0) << "the same rectangle as the bisector construction";
    EXPECT_NEAR(old.width(), r.width(), 2e-3 * scale);
  }
}

// Every order of the corners gives the same circle.
void expectIncircleInEveryOrder(std::array<QPointF, 3> t, int* agreed) {
  // Starting from the sorted order, next_permutation visits all six orders before returning false.
  std::array<int, 3> order = {0, 1, 2};
  do {
    expectIncircle({t[order[0]], t[order[1]], t[order[2]]}, agreed);
  } while (std::next_permutation(order.begin(), order.end()));
}

// A closed stroke along the corners, as the shape pen takes it in.
QList<QPointF> strokeAround(const QList<QPointF>& corners) {
  QList<QPointF> points;
  for (int i = 0; i < corners.size(); ++i) {
    const QPointF from = corners[i], to = corners[(i + 1) % corners.size()];
    // Roughly one sample every 4 units, with at least one per side.
    const int steps = std::max(1, int(distance(from, to) / 4));
    for (int k = 0; k < steps; ++k) points << from + (to - from) * (double(k) / steps);
  }
  // Repeating the first corner closes the stroke.
  points << corners.first();
  return points;
}

TEST(Incircles, TrueForEveryCornerOrderOfEveryTriangleTheBoardMakes) {
  int agreed = 0;
  // Known circles: the one the bisectors miss for this order, and a
  // figure triangle's corner order, whose rectangle has a negative size.
  QRectF r = incircleRect({100, 100}, {200, 250}, {300, 100});
  EXPECT_NEAR(r.center().x(), 200, 0.01);
  EXPECT_NEAR(r.center().y(), 153.52, 0.01);
  EXPECT_NEAR(std::fabs(r.width()) / 2, 53.52, 0.01);
  // Base 200, height 180, equal sides 205.91: r = 18000 / 305.91 ≈ 58.84, so width −117.68 and
  // centre y 610 − 58.84 = 551.16.
  r = incircleRect({800, 610}, {1000, 610}, {900, 430});
  EXPECT_NEAR(r.width(), -117.68, 0.01);
  EXPECT_NEAR(r.center().x(), 900, 0.01);
  EXPECT_NEAR(r.center().y(), 551.16, 0.01);

  // Three triangles: isosceles, right-angled, obtuse.
  for (const std::array<QPointF, 3>& t : {std::array<QPointF, 3>{{{800, 610}, {1000, 610}, {900, 430}}},
                                          std::array<QPointF, 3>{{{40, 300}, {160, 300}, {40, 210}}},
                                          std::array<QPointF, 3>{{{100, 400}, {700, 380}, {250, 300}}}})
    expectIncircleInEveryOrder(t, &agreed);

  // Figure triangles (isosceles and right-angled) in wide, tall, flat and
  // smallest rectangles, as drawn and turned on the page.
  QTransform turned;
  // Shifts then turns by 25 degrees, so the checks also hold off axis.
  turned.translate(400, 300);
  turned.rotate(25);
  for (int kind : {FigureIsoscelesTriangle, FigureRightTriangle}) {
    for (const QRectF& rect : {QRectF(800, 430, 200, 180), QRectF(50, 40, 160, 120), QRectF(0, 0, 30, 400),
                               QRectF(10, 10, 400, 25), QRectF(5, 5, 1, 1)}) {
      FigureObject f;
      f.buildFigure(kind, rect);
      // Both triangle kinds must expose exactly three corners for the incircle checks.
      ASSERT_EQ(f.anglePoints().size(), 3);
      SCOPED_TRACE(testing::Message() << "kind " << kind << " in " << rect.width() << "x" << rect.height());
      expectIncircleInEveryOrder({f.anglePoint(0), f.anglePoint(1), f.anglePoint(2)}, &agreed);
      expectIncircleInEveryOrder(
          {turned.map(f.anglePoint(0)), turned.map(f.anglePoint(1)), turned.map(f.anglePoint(2))}, &agreed);
    }
  }

  // Triangles the shape pen recognises, drawn either way round from each corner.
  const QList<QPointF> drawn = {{300, 500}, {520, 480}, {380, 260}};
  for (bool clockwise : {true, false}) {
    for (int start = 0; start < 3; ++start) {
      QList<QPointF> corners;
      // Clockwise takes start, start + 1, start + 2; otherwise start, start + 2, start + 1, all
      // mod 3.
      for (int i = 0; i < 3; ++i) corners << drawn[(start + (clockwise ? i : 3 - i)) % 3];
      QString kind;
      QList<QPointF> key;
      double measure = 0, headAngle = 0;
      // recognizeShape must classify the closed stroke as a triangle and return its corners in
      // key.
      ASSERT_TRUE(recognizeShape(strokeAround(corners), kind, key, measure, headAngle));
      ASSERT_EQ(kind, QString("Triangle"));
      ASSERT_GE(key.size(), 3);
      expectIncircleInEveryOrder({key[0], key[1], key[2]}, &agreed);
    }
  }
  // The bisectors get some orders right: the sign was compared there.
  EXPECT_GT(agreed, 0);
}

}  // namespace
