// Sizes, zones and placements of the instruments, one case per edge case.
#include <QtWidgets/QGraphicsView>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QtWidgets/QAction>

#include "board/objects/common/menu_ex.h"
#include "board/objects/media/graphics_button.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/tests/instrument_test_util.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/triangles.h"

namespace {

using insttest::Pointer;

// The scene owns each item that add<T> creates and adds.
class Instruments : public ::testing::Test {
 protected:
  DesktopSizeOverride desktop{1920, 1080};
  QGraphicsScene scene;
  template <typename T>
  T* add() {
    auto* t = new T;
    scene.addItem(t);
    return t;
  }
};

TEST_F(Instruments, RulerSizeTicksMarkersAndReadout) {
  Ruler* r = add<Ruler>();
  // The default width is 960, half of the pinned 1920 desktop; a resize to 100x300 gives a width
  // of 250 and keeps the height at 125, with the body filling y 25 to 125.
  EXPECT_EQ(r->size(), QSizeF(960, 125));
  r->resize(100, 300);
  r->buildShape();
  EXPECT_EQ(r->size(), QSizeF(250, 125));
  EXPECT_EQ(r->bodyRect(), QRect(0, 25, 250, 100));
  // Numbers 0 to 5 at x = 12 + 40k: the scale's text lies just right of each.
  const QRectF scale = r->scalePath().boundingRect();
  // The "5" stands at x = 12 + 40·5 = 212, so the scale's text must reach at least that far.
  EXPECT_GE(scale.right(), 212);
  EXPECT_TRUE(r->scalePath().intersects(QRectF(212, 44, 8, 10)));  // "5"

  struct Case {
    int a, b, wantA, wantB;
  } cases[] = {{-50, 5000, 12, 249}, {0, 0, 12, 12}, {30, 160, 30, 160}};
  for (const Case& c : cases) {
    r->setMarkers(c.a, c.b);
    EXPECT_EQ(r->markerAX(), c.wantA) << c.a;
    EXPECT_EQ(r->markerBX(), c.wantB) << c.b;
  }
  r->setMarkers(30, 160);
  // Markers at 30 and 160 are 130 px apart, and at 40 px per unit that reads 3.25.
  EXPECT_EQ(r->readoutText(), QString("3.25"));
  // A click on the read-out box shows the text; a second hides it.
  Pointer p(r);
  const QPointF box = r->readoutBox().boundingRect().center();
  const QPainterPath plain = r->readoutBox();
  p.clickAt(box);
  EXPECT_TRUE(r->readoutShown());
  // While shown, the read-out box carries more path elements than the plain box.
  EXPECT_GT(r->readoutBox().elementCount(), plain.elementCount());
  p.clickAt(box);
  EXPECT_FALSE(r->readoutShown());
}

TEST_F(Instruments, RulerZonesInOrder) {
  Ruler* r = add<Ruler>();
  r->resize(400, 125);
  r->setMarkers(100, 200);
  struct Case {
    QPointF at;
    int zone;
  } cases[] = {
      {QPointF(200, 75), Ruler::MarkerBZone},   // marker B over the drawing band
      {QPointF(100, 98), Ruler::MarkerAZone},
      {QPointF(200, 40), Ruler::DrawZone},      // a marker's line has no area
      {QPointF(300, 40), Ruler::DrawZone},
      {QPointF(300, 5), Ruler::DrawZone},
      {r->closeButton().boundingRect().center(), Ruler::CloseZone},
      {r->rotateHandle().boundingRect().center(), Ruler::RotateZone},
      {r->stretchHandle().boundingRect().center(), Ruler::Stretch},
      {r->readoutBox().boundingRect().center(), Ruler::ReadoutZone},
      {QPointF(50, 110), Ruler::Body},
      {QPointF(50, 200), Ruler::None},
  };
  // hitTest takes ints, so each point is truncated first.
  for (const Case& c : cases) EXPECT_EQ(r->hitTest(int(c.at.x()), int(c.at.y())), c.zone) << c.at.x() << "," << c.at.y();
}

TEST_F(Instruments, RulerStretchStopsAt250AndSlowDragsStillMove) {
  Ruler* r = add<Ruler>();
  r->resize(400, 125);
  r->buildShape();
  Pointer p(r);
  p.pressAt(r->stretchHandle().boundingRect().center());
  // Dragging the stretch handle 1000 px left stops the width at 250.
  p.moveBy(QPointF(-1000, 0));
  p.releaseHere();
  EXPECT_EQ(r->size().width(), 250);

  // A slow drag of twenty 0.4 px steps moves 8 px, along a ruler turned 45
  // degrees too (each step is under 1 px in the ruler's own frame).
  for (double turn : {0.0, 45.0}) {
    r->setTransform(QTransform().rotate(turn));
    const QPointF before = r->mapToScene(QPointF(50, 110));
    Pointer drag(r);
    drag.pressAt(QPointF(50, 110));
    for (int i = 0; i < 20; ++i) drag.moveBy(QPointF(0.4, 0));
    drag.releaseHere();
    const QPointF moved = r->mapToScene(QPointF(50, 110)) - before;
    EXPECT_NEAR(moved.x(), 8, 1.5) << turn;
    EXPECT_NEAR(moved.y(), 0, 1.5) << turn;
  }
}

TEST_F(Instruments, SetSquareButtonsScalesAndMinimum) {
  Triangles* t = add<Triangles>();
  // The default is 960x540; after a resize to 300x300 the body spans 20 to 300, and the two equal
  // 280 legs give an acute angle of 45 degrees.
  EXPECT_EQ(t->size(), QSizeF(960, 540));
  t->resize(300, 300);
  t->buildShape();
  EXPECT_EQ(t->bodyRect(), QRect(20, 20, 280, 280));
  EXPECT_NEAR(t->acuteAngle(), 45, 1e-9);
  // The close button starts at x 144 and the rotate handle at 184, 40 px to its right.
  EXPECT_EQ(t->closeButton().boundingRect().left(), 144);
  EXPECT_EQ(t->rotateHandle().boundingRect().left(), 184);
  EXPECT_TRUE(t->scalePath().intersects(QRectF(228, 40, 8, 10)));   // "5" at x = 232 - 4
  EXPECT_TRUE(t->scalePath().intersects(QRectF(43, 214, 8, 10)));   // "5" at y = 220 + 4
  t->resize(120, 80);
  t->buildShape();
  // 120x80 is raised to the 300x300 minimum.
  EXPECT_EQ(t->size(), QSizeF(300, 300));

  struct Case {
    QPointF at;
    int zone;
  } cases[] = {
      {QPointF(30, 10), Triangles::TopLeg},
      {QPointF(30, 30), Triangles::TopLeg},  // both bands: the top leg wins
      {QPointF(10, 100), Triangles::LeftLeg},
      {QPointF(80, 80), Triangles::Body},
      {QPointF(245, 42), Triangles::WidthZone},   // between arc and chord at the acute corner
      {QPointF(42, 245), Triangles::HeightZone},
      {QPointF(159, 75), Triangles::CloseZone},
      {QPointF(199, 75), Triangles::RotateZone},
      {QPointF(280, 280), Triangles::None},
  };
  for (const Case& c : cases) EXPECT_EQ(t->hitTest(int(c.at.x()), int(c.at.y())), c.zone) << c.at.x() << "," << c.at.y();
}

TEST_F(Instruments, ProtractorReadsNinetyArmsSnapAndMinimum) {
  Protractor* p = add<Protractor>();
  EXPECT_EQ(p->size(), QSizeF(740, 740));
  // The arms start at 0 and 90, so the read-out is 90.0; the cache image is 20 px larger each way
  // than the 740 item.
  EXPECT_EQ(p->readoutText(), QString("90.0"));
  EXPECT_DOUBLE_EQ(p->angleA(), 0);
  EXPECT_DOUBLE_EQ(p->angleB(), 90);
  EXPECT_FALSE(p->cacheImage().isNull());
  EXPECT_EQ(p->cacheImage().size(), QSize(760, 760));

  // Arm B dragged below the diameter: on the left it snaps to 0, on the right to 180.
  const QPointF c = p->scalePoint(0, 0);
  const double armLength = p->bodyRect().width() / 2 - 2 + 11;
  struct Case {
    QPointF to;
    double want;
  } cases[] = {{c + QPointF(200, 40), 180}, {c + QPointF(0, -200), 90}, {c + QPointF(-200, 40), 0}};
  for (const Case& k : cases) {
    Pointer drag(p);
    // The cases run in order on the same protractor, and each drag starts at arm B's current
    // angle.
    drag.pressAt(p->scalePoint(p->angleB(), armLength));
    drag.moveTo(k.to);
    drag.releaseHere();
    EXPECT_NEAR(p->angleB(), k.want, 0.5) << k.to.x();
  }
  p->resize(100, 100);
  p->buildScale();
  // 100x100 is raised to the 350x350 minimum.
  EXPECT_EQ(p->size(), QSizeF(350, 350));
}

TEST_F(Instruments, ProtractorRoundOffClampsArms) {
  Protractor* p = add<Protractor>();
  // Action 14 toggles the round scale and its checked state together.
  QAction* round = p->menu()->findAction(14);
  ASSERT_NE(round, nullptr);
  p->actionClicked(round);
  EXPECT_TRUE(p->roundScale());
  EXPECT_TRUE(round->isChecked());
  const QPointF c = p->scalePoint(0, 0);
  Pointer drag(p);
  drag.pressAt(p->scalePoint(p->angleA(), p->bodyRect().width() / 2 - 2 + 11));
  drag.moveTo(c + QPointF(0, 200));  // straight down: 270 on the full circle
  drag.releaseHere();
  // On the full circle, arm A can go below the diameter, to 270.
  EXPECT_NEAR(p->angleA(), 270, 0.5);
  p->actionClicked(round);
  EXPECT_FALSE(p->roundScale());
  // Turning the round scale off brings arm A back into the half scale, at 180.
  EXPECT_DOUBLE_EQ(p->angleA(), 180);
}

TEST_F(Instruments, ProtractorScaleThroughTheCentreIsSkipped) {
  Protractor* p = add<Protractor>();
  const QPointF wc = p->rect().center();
  // Find a point of the scale zone on the line left of the centre.
  QPointF start;
  // Scans the row 5 px above the centre, from x 20 toward the centre, for the first scale-zone
  // point.
  for (int x = 20; x < wc.x(); ++x)
    if (p->hitTest(x, int(wc.y()) - 5) == Protractor::ScaleZone) {
      start = QPointF(x, wc.y() - 5);
      break;
    }
  ASSERT_FALSE(start.isNull());
  Pointer drag(p);
  drag.pressAt(start);
  drag.moveTo(wc);                       // onto the centre: factor 0
  drag.moveTo(wc + QPointF(0.2, 0.2));   // from the centre: infinite factor
  drag.moveTo(wc + QPointF(100, 0));
  drag.releaseHere();
  const QTransform t = p->transform();
  // Moving onto the centre and then out of it must leave the transform finite and invertible.
  EXPECT_TRUE(std::isfinite(t.m11()) && std::isfinite(t.dx()));
  EXPECT_GT(std::abs(t.determinant()), 1e-6);
}

TEST_F(Instruments, CompassesSizeOnTwoDesktops) {
  Compasses* c = add<Compasses>();
  // 960 is half of the 1920 desktop; under the 1366x768 override, 683 is half of 1366.
  EXPECT_EQ(c->size(), QSizeF(960, 360));
  // The override lasts to the end of the test; only tools built after it, like this one, take the
  // smaller size.
  DesktopSizeOverride laptop(1366, 768);
  Compasses small;
  EXPECT_EQ(small.size(), QSizeF(683, 350));
  // The legs start opened 10 degrees each way: the tips stand apart.
  EXPECT_LT(small.needleTip().x(), small.size().width() / 2 - 2 - 30);
  EXPECT_GT(small.pencilTip().x(), small.size().width() / 2 + 2 + 30);
}

TEST_F(Instruments, CompassesHolderStopsThirtyRightOfItsPivot) {
  Compasses* c = add<Compasses>();
  const QPointF holder = c->holder().boundingRect().center();
  ASSERT_EQ(c->hitPart(int(holder.x()), int(holder.y())), Compasses::HolderPart);
  const double before = c->pencilTip().x() - c->needleTip().x();
  Pointer drag(c);
  drag.pressAt(holder);
  drag.moveTo(QPointF(c->pencilPivot().x() - 300, holder.y()));
  // The radius label shows only while the holder is being dragged and is empty again after
  // release.
  EXPECT_FALSE(c->radiusLabel().isEmpty());
  const QPointF stopped = c->pencilTip();
  // Further left changes nothing: the pointer is held where it stopped.
  drag.moveTo(QPointF(c->pencilPivot().x() - 600, holder.y()));
  drag.moveTo(QPointF(c->pencilPivot().x() - 200, holder.y()));
  EXPECT_NEAR(c->pencilTip().x(), stopped.x(), 1e-6);
  EXPECT_NEAR(c->pencilTip().y(), stopped.y(), 1e-6);
  drag.releaseHere();
  EXPECT_TRUE(c->radiusLabel().isEmpty());
  // The stopped drag still left the tips closer together than at the start.
  EXPECT_LT(c->pencilTip().x() - c->needleTip().x(), before);
}

TEST_F(Instruments, CurtainGripsAndMinimum) {
  CurtainTool* c = add<CurtainTool>();
  c->resize(1920, 1080);
  // At 1920x1080 the side grips are 47x82 at y (1080 − 82) / 2 = 499, the right grip at x 1920 −
  // 47 = 1873, and the bottom grip 82x47 at x (1920 − 82) / 2 = 919, y 1080 − 47 = 1033.
  EXPECT_EQ(c->grip(1), QRectF(0, 499, 47, 82));
  EXPECT_EQ(c->grip(3), QRectF(1873, 499, 47, 82));
  EXPECT_EQ(c->grip(4), QRectF(919, 1033, 82, 47));
  EXPECT_EQ(c->button(1)->pixmap().size(), QSize(32, 32));  // icons from the resource library
  // The 32 px button 3 sits 15 px from the right edge and 10 px from the bottom, and button 2 is
  // 42 px to its left.
  EXPECT_EQ(c->button(3)->pos(), QPointF(1920 - 32 - 15, 1080 - 32 - 10));
  EXPECT_EQ(c->button(2)->pos().x(), c->button(3)->pos().x() - 42);
  EXPECT_EQ(c->hitGrip(10, 540), 1);
  EXPECT_EQ(c->hitGrip(960, 10), 2);
  // 5 is returned for a point away from every grip.
  EXPECT_EQ(c->hitGrip(600, 600), 5);

  Pointer right(c);
  right.pressAt(c->grip(3).center());
  right.moveBy(QPointF(-5000, 0));
  right.releaseHere();
  // Pulling the right grip 5000 px left stops the width at 200.
  EXPECT_EQ(c->size().width(), 200);
  // The left grip stops at the minimum too, with the right edge in place.
  const double rightEdge = c->x() + c->size().width();
  Pointer left(c);
  left.pressAt(c->grip(1).center());
  left.moveBy(QPointF(500, 0));
  left.releaseHere();
  EXPECT_EQ(c->size().width(), 200);
  // Pulling the left grip moves x and narrows the width, down to 200, while the right edge stays
  // in place.
  EXPECT_EQ(c->x() + c->size().width(), rightEdge);
}

TEST_F(Instruments, SpotlightHoleRingAndRingDragMinimum) {
  SearchLight* s = add<SearchLight>();
  s->resize(1920, 1080);
  // A 300 px hole is centred on the desktop: 960 − 150 = 810 and 540 − 150 = 390; the ring is 15
  // px wider on each side, 330 wide.
  EXPECT_EQ(s->holeRect(), QRectF(810, 390, 300, 300));
  EXPECT_EQ(s->ringRect(), QRectF(795, 375, 330, 330));
  // x 800 lies in the ring band from 795 to 810; both the hole's centre and a far corner give 1.
  EXPECT_EQ(s->hitTest(800, 500), 2);   // the ring
  EXPECT_EQ(s->hitTest(960, 540), 1);   // the hole
  EXPECT_EQ(s->hitTest(100, 100), 1);
  EXPECT_EQ(s->button(5)->pos().x(), s->button(3)->pos().x() - 3 * 42);

  // The ring's right part dragged far left: hole 10 wide, ring 40.
  Pointer ring(s);
  // x 1118 lies in the ring's right band, from 1110 to 1125; 30 moves of −10 px would pass the
  // left edge, so the hole stops at 10 wide, with the ring 15 px wider each side, and keeps its
  // left edge at 810.
  ring.pressAt(QPointF(1118, 540));
  for (int i = 0; i < 30; ++i) ring.moveBy(QPointF(-10, 0));
  ring.releaseHere();
  EXPECT_EQ(s->holeRect().width(), 10);
  EXPECT_EQ(s->ringRect().width(), 40);
  EXPECT_EQ(s->holeRect().left(), 810);

  // Anywhere else the hole follows the finger, a slow finger too.
  Pointer move(s);
  move.pressAt(QPointF(100, 100));
  // The ten steps of (0.5, −0.5) add up to (5, −5), taking the hole's top-left from (810, 390) to
  // (815, 385).
  for (int i = 0; i < 10; ++i) move.moveBy(QPointF(0.5, -0.5));
  move.releaseHere();
  EXPECT_EQ(s->holeRect().topLeft(), QPointF(815, 385));

  // Button 4 sets hole shape 1 and button 5 sets it back to 0; the hole's centre is never inside
  // the cover path.
  insttest::clickItem(s->button(4));
  EXPECT_EQ(s->holeShape(), 1);
  EXPECT_FALSE(s->coverPath().contains(s->holeRect().center()));
  insttest::clickItem(s->button(5));
  EXPECT_EQ(s->holeShape(), 0);
}

TEST_F(Instruments, InsertsPlaceOneOfEachKind) {
  PageScene page;
  page.insertCurtain();
  page.insertSearchLight();
  page.insertRuler();
  page.insertProtractor();
  page.insertCompasses();
  page.insertTriangles();
  // The second ruler is refused, so six tools remain.
  page.insertRuler();  // refused: the page has one
  ASSERT_EQ(page.toolList().size(), 6);
  struct Case {
    int type;
    QPointF pos;
    QSizeF size;
  } cases[] = {
      {101, QPointF(0, 0), QSizeF(1920, 1080)},  {102, QPointF(0, 0), QSizeF(1920, 1080)},
      {103, QPointF(480, 360), QSizeF(960, 360)}, {104, QPointF(590, 310), QSizeF(740, 740)},
      {105, QPointF(640, 360), QSizeF(960, 360)}, {106, QPointF(640, 360), QSizeF(960, 540)},
  };
  for (const Case& c : cases) {
    // Each tool is read at index type − 101 and its type is checked; the first two cover the whole
    // 1920x1080 desktop from the origin, and every tool sits at z 3.
    BaseTool* tool = page.toolList().at(c.type - 101);
    EXPECT_EQ(tool->toolType(), c.type);
    EXPECT_EQ(tool->pos(), c.pos) << c.type;
    EXPECT_EQ(tool->size(), c.size) << c.type;
    EXPECT_EQ(tool->zValue(), 3);
  }
  // The one-ruler rule applies per page: another page still takes a ruler.
  PageScene other;
  other.insertRuler();
  EXPECT_EQ(other.toolList().size(), 1);
}

}  // namespace
