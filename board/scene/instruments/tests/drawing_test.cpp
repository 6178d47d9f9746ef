// Lines and figures drawn with the instruments arrive on the page as one
// recorded undo step each, in scene coordinates.
#include <QtWidgets/QAction>
#include <QtWidgets/QUndoStack>
#include <gtest/gtest.h>

#include <cmath>

#include "board/objects/common/menu_ex.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/tests/instrument_test_util.h"
#include "board/scene/instruments/triangles.h"
#include "board/scene/recorder.h"

namespace {

using insttest::Pointer;

// Compares the axes separately, so a failure names the axis that is off.
void expectNear(const QPointF& a, const QPointF& b, double tol = 1e-6) {
  EXPECT_NEAR(a.x(), b.x(), tol);
  EXPECT_NEAR(a.y(), b.y(), tol);
}

// The desktop override pins the screen size that the instruments take their sizes from.
class Drawing : public ::testing::Test {
 protected:
  DesktopSizeOverride desktop{1920, 1080};
  PageScene page;

  // Returns the first tool on the page whose dynamic type is T, or nullptr.
  template <typename T>
  T* tool() {
    for (BaseTool* t : page.toolList())
      if (auto* x = dynamic_cast<T*>(t)) return x;
    return nullptr;
  }
  // Expects exactly one object; returns null when the page is empty or the object is not a line,
  // so callers can stop with ASSERT_NE.
  LineObject* onlyLine() {
    EXPECT_EQ(page.objectList().size(), 1);
    return page.objectList().isEmpty() ? nullptr : dynamic_cast<LineObject*>(page.objectList().first());
  }
  // Checks one undo step, nothing pending and recorded commands, then undoes and redoes, which
  // leaves the page as it found it.
  void expectOneStep() {
    EXPECT_EQ(page.undoStack()->count(), 1);
    EXPECT_TRUE(page.pendingGestureSteps().isEmpty());
    EXPECT_FALSE(page.recorder()->commands().isEmpty());
    page.undo();
    EXPECT_TRUE(page.objectList().isEmpty());
    page.redo();
    EXPECT_EQ(page.objectList().size(), 1);
  }
};

TEST_F(Drawing, StrokeAlongATurnedRulerIsOneLineOnItsEdge) {
  page.setPenColor(QColor(10, 120, 30));
  page.setPenWidth(5);
  page.insertRuler();
  Ruler* r = tool<Ruler>();
  ASSERT_NE(r, nullptr);
  // With the ruler turned 30 degrees, the expected ends go through mapToScene, so this proves the
  // line lies in scene coordinates.
  r->setTransform(QTransform().rotate(30));
  Pointer p(r);
  p.pressAt(QPointF(100, 30));
  p.moveTo(QPointF(150, 4));  // the finger wanders up and down
  p.moveTo(QPointF(210, 47));
  // A preview path exists during the stroke and is cleared on release.
  EXPECT_FALSE(r->linePath().isEmpty());
  p.releaseAt(QPointF(260, 12));
  EXPECT_TRUE(r->linePath().isEmpty());
  LineObject* line = onlyLine();
  ASSERT_NE(line, nullptr);
  // The y values the finger passed through (30, 4, 47, 12) are dropped: both ends sit on the edge
  // at ruler y 23, at the press x 100 and the release x 260.
  expectNear(line->startPoint(), r->mapToScene(QPointF(100, 23)));
  expectNear(line->endPoint(), r->mapToScene(QPointF(260, 23)));
  EXPECT_EQ(line->color(), QColor(10, 120, 30));
  EXPECT_EQ(line->penWidth(), 5);
  expectOneStep();
}

// With markers at 100 and 200, a press at x 200 grabs marker B; the 60 px move takes it to 260,
// and no line is added.
TEST_F(Drawing, PressOnAMarkerMovesItAndDrawsNothing) {
  page.insertRuler();
  Ruler* r = tool<Ruler>();
  r->setMarkers(100, 200);
  Pointer p(r);
  p.pressAt(QPointF(200, 75));
  p.moveTo(QPointF(260, 75));
  p.releaseHere();
  EXPECT_EQ(r->markerBX(), 260);
  EXPECT_TRUE(page.objectList().isEmpty());
}

TEST_F(Drawing, SetSquareDrawsAlongEitherLeg) {
  page.insertTriangles();
  Triangles* t = tool<Triangles>();
  ASSERT_NE(t, nullptr);
  t->setTransform(QTransform().rotate(-20));
  struct Case {
    QPointF press, wander, release, wantStart, wantEnd;
  } cases[] = {
      {{100, 30}, {180, 5}, {240, 35}, {100, 18}, {240, 18}},   // top leg
      {{10, 100}, {35, 160}, {25, 220}, {18, 100}, {18, 220}},  // left leg
      {{30, 30}, {60, 10}, {90, 25}, {30, 18}, {90, 18}},       // both bands: the top leg wins
  };
  for (const Case& c : cases) {
    const int before = page.objectList().size();
    Pointer p(t);
    p.pressAt(c.press);
    p.moveTo(c.wander);
    p.releaseAt(c.release);
    ASSERT_EQ(page.objectList().size(), before + 1);
    auto* line = dynamic_cast<LineObject*>(page.objectList().last());
    ASSERT_NE(line, nullptr);
    expectNear(line->startPoint(), t->mapToScene(c.wantStart));
    expectNear(line->endPoint(), t->mapToScene(c.wantEnd));
    // The undo stack grows with the object list, so each stroke is one step.
    EXPECT_EQ(page.undoStack()->count(), before + 1);
  }
}

// The figure a rim stroke adds, sampled along its outline in scene coordinates.
QList<QPointF> samples(const QPainterPath& path) {
  // Takes 21 points at every 5 percent of the path length, so two paths can be compared point by
  // point.
  QList<QPointF> out;
  for (int i = 0; i <= 20; ++i) out << path.pointAtPercent(i / 20.0);
  return out;
}

class ProtractorDrawing : public Drawing {
 protected:
  // Strokes along the rim from the left end over the top to the right end.
  QPainterPath strokeAcross(Protractor* p) {
    QPainterPath got;
    // Captures the path sent by addFigure; the connection is removed before returning, so a later
    // stroke cannot write into this local.
    auto c = QObject::connect(p, &Protractor::addFigure, [&](QPainterPath& path) { got = path; });
    const double r = p->bodyRect().width() / 2 + 8;  // inside the rim band
    Pointer ptr(p);
    // From 3 degrees: at 0 the press would take arm A.
    ptr.pressAt(p->scalePoint(3, r));
    // Moves every 10 degrees from 10 to 170 and ends at 177, so the stroke spans 3 to 177 degrees.
    for (int a = 10; a <= 170; a += 10) ptr.moveTo(p->scalePoint(a, r));
    ptr.moveTo(p->scalePoint(177, r));
    ptr.releaseHere();
    QObject::disconnect(c);
    return got;
  }
};

TEST_F(ProtractorDrawing, ArcFanAndAngle) {
  page.insertProtractor();
  Protractor* p = tool<Protractor>();
  ASSERT_NE(p, nullptr);
  const QPointF centre = p->mapToScene(p->bodyCentre());
  const double radius = p->bodyRect().width() / 2;
  struct Case {
    int command;
    int mode;
  } cases[] = {{11, 0}, {12, 1}, {13, 2}};
  for (const Case& c : cases) {
    p->actionClicked(p->menu()->findAction(c.command));
    EXPECT_EQ(p->figureMode(), c.mode);
    const QPainterPath figure = strokeAcross(p);
    const QRectF box = figure.boundingRect();
    switch (c.mode) {
      case 0: {  // the arc from 3 to 177 degrees over the top
        // The arc's ends sit 3 degrees above the diameter; with a radius of 350, for example, sin
        // 3° ≈ 0.0523 gives a lift of about 18.3 px.
        const double lift = radius * std::sin(3 * M_PI / 180);
        EXPECT_NEAR(box.width(), 2 * radius, 3);
        EXPECT_NEAR(box.height(), radius - lift, 3);
        EXPECT_NEAR(box.bottom(), centre.y() - lift, 3);
        break;
      }
      case 1:  // the sector down to the centre
        EXPECT_NEAR(box.width(), 2 * radius, 3);
        EXPECT_NEAR(box.height(), radius, 3);
        EXPECT_NEAR(box.bottom(), centre.y(), 3);
        break;
      case 2:  // two radii in a straight line through the centre
        EXPECT_NEAR(box.width(), 2 * radius, 3);
        // Each radius ends 3 degrees off the diameter and rises radius·sin 3° ≈ 0.052·radius,
        // which stays under 40 for any radius below about 760.
        EXPECT_LT(box.height(), 40);  // 3 degrees off the diameter at each end
        break;
    }
    EXPECT_TRUE(p->figurePath().isEmpty());
  }
  // Three strokes made three figures and three undo steps.
  EXPECT_EQ(page.objectList().size(), 3);
  EXPECT_EQ(page.undoStack()->count(), 3);
  EXPECT_TRUE(page.pendingGestureSteps().isEmpty());
}

TEST_F(ProtractorDrawing, TurnedScaledProtractorDrawsTheSameAfterAWriteAndRead) {
  page.insertProtractor();
  Protractor* p = tool<Protractor>();
  // The turn and the 0.8 scale are taken about (370, 370), the centre of the 740x740 protractor.
  p->setTransform(QTransform().translate(370, 370).rotate(35).scale(0.8, 0.8).translate(-370, -370));
  const QPainterPath before = strokeAcross(p);

  QByteArray bytes;
  {
    // The output stream lives in its own scope, so it has finished with the byte array before it
    // is read.
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    p->write(out);
  }
  PageScene other;
  auto* copy = new Protractor;
  other.addTool(copy);
  BoardDataStream in(bytes);
  ASSERT_TRUE(copy->read(in));
  // The copy is read into a separate page; its strokes must match the original's, sample for
  // sample, within 1e-6.
  EXPECT_EQ(copy->rotationTotal(), 0);  // not in the record: the matrix says how it is turned
  const QPainterPath after = strokeAcross(copy);
  const QList<QPointF> a = samples(before), b = samples(after);
  for (int i = 0; i < a.size(); ++i) expectNear(a[i], b[i], 1e-6);
  // And the arc lies on the turned rim: its ends are the stroke's ends in the scene.
  const double r = p->bodyRect().width() / 2;
  // The arc starts at the 3 degree rim point mapped to the scene, within 2 px.
  expectNear(before.pointAtPercent(0), p->mapToScene(p->scalePoint(3, r)), 2);
}

TEST_F(Drawing, CompassesQuarterTurnIsNinetyDegreesClockwise) {
  page.insertCompasses();
  Compasses* c = tool<Compasses>();
  ASSERT_NE(c, nullptr);
  QPainterPath arc;
  QObject::connect(c, &Compasses::addFigure, [&](QPainterPath& path) { arc = path; });
  const QPointF needle = c->mapToScene(c->needleTip());
  const QPointF pencil0 = c->mapToScene(c->pencilTip());
  const double radius = QLineF(needle, pencil0).length();
  const QPointF grip = c->pencil().boundingRect().center();
  // hitPart takes ints, so the grip's centre is truncated before the test.
  ASSERT_EQ(c->hitPart(int(grip.x()), int(grip.y())), Compasses::PencilPart);

  // A 1 degree step counter-clockwise counts as -1, not 359.
  Pointer p(c);
  p.pressAt(grip);
  const QPointF g0 = c->mapToScene(grip);
  // Rotates the grip's scene position about the needle; with y pointing down, a positive
  // QTransform angle turns clockwise on screen.
  auto turned = [&](double deg) { return QTransform().translate(needle.x(), needle.y()).rotate(deg).translate(-needle.x(), -needle.y()).map(g0); };
  p.moveScene(turned(-1));
  EXPECT_NEAR(c->arcSweep(), -1, 1e-6);
  // The sweep reaches 90 through 5-degree steps, each small enough to be read as a short turn.
  for (int d = 0; d <= 90; d += 5) p.moveScene(turned(d));
  EXPECT_NEAR(c->arcSweep(), 90, 1e-6);
  p.releaseHere();

  ASSERT_FALSE(arc.isEmpty());
  // The arc starts at the pencil tip, ends 90 degrees clockwise from it and keeps the
  // needle-to-pencil radius.
  expectNear(arc.pointAtPercent(0), pencil0, 1e-3);
  const QPointF end = arc.pointAtPercent(1);
  // 90 degrees clockwise on screen from the pencil's start about the needle.
  expectNear(end, QTransform().translate(needle.x(), needle.y()).rotate(90).translate(-needle.x(), -needle.y()).map(pencil0), 1e-3);
  EXPECT_NEAR(QLineF(needle, end).length(), radius, 1e-3);
  ASSERT_EQ(page.objectList().size(), 1);
  // The compasses add a figure object, not a line.
  EXPECT_NE(dynamic_cast<FigureObject*>(page.objectList().first()), nullptr);
  expectOneStep();
}

}  // namespace
