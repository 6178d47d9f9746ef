/*
 * Draws a pair of compasses as a graphics item and turns mouse drags on its parts into moves,
 * turns, leg spreads and arcs. buildShape rebuilds every part's path from the item's size and the
 * two leg transforms, and openLegs grows those transforms by turning each leg about its pivot.
 * hitPart picks the part under a press, and that part steers every later move and the release. A
 * drag on the pencil previews an arc in the item's frame, and on release the arc goes out through
 * addFigure in scene coordinates; a release on the hinge asks for the tool to be closed.
 */
#include "board/scene/instruments/compasses.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"

Compasses::Compasses(QGraphicsItem* parent, Qt::WindowFlags flags) : BaseTool(parent, flags) {
  setToolType(105);
  resize(desktopWidth() / 2, desktopHeight() / 3);
  // buildShape has to run before openLegs because it sets the pivots that openLegs turns the legs
  // about.
  buildShape();
  // A negative angle spreads the tips: the needle leg gets rotate(10) and the pencil leg
  // rotate(-10), so the needle tip moves left and the pencil tip right, each about its own pivot.
  openLegs(-10);
}

void Compasses::buildShape() {
  // The parts are laid out at fixed offsets from the top (down to 107) and from the bottom (up to
  // 132), so a short item would make them cross.
  if (size().height() < 350) resize(size().width(), 350);
  m_frame = QRectF(QPointF(0, 0), size());
  const int c = int(m_frame.x() + m_frame.width() * 0.5);
  const int top = int(m_frame.y());
  const int bottom = int(m_frame.y() + m_frame.height());
  // Pivots and tips are stored already mapped through these transforms, so they mark where the
  // legs stand now and not where the plain layout puts them.
  const QTransform& L = m_needleTurn;
  const QTransform& R = m_pencilTurn;
  auto polygon = [](const QTransform& t, std::initializer_list<QPointF> pts) {
    QPolygonF poly;
    for (const QPointF& p : pts) poly << t.map(p);
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return path;
  };
  auto line = [](QPainterPath& p, const QPointF& a, const QPointF& b) {
    p.moveTo(a);
    p.lineTo(b);
  };

  m_handle = QPainterPath();
  m_handle.addRect(c - 8, top, 16, 40);
  m_head = polygon(QTransform(), {QPointF(c - 35, top + 40), QPointF(c + 35, top + 40), QPointF(c + 35, top + 85),
                                  QPointF(c + 17, top + 107), QPointF(c - 17, top + 107), QPointF(c - 35, top + 85)});
  m_hinge = QPainterPath();
  m_hinge.addEllipse(QRectF(c - 15, top + 45, 30, 30));
  m_cross = QPainterPath();
  line(m_cross, QPointF(c - 7, top + 52), QPointF(c + 7, top + 70));
  line(m_cross, QPointF(c - 7, top + 70), QPointF(c + 7, top + 52));

  m_needlePivot = L.map(QPointF(c - 2, top + 85));
  m_needleTip = L.map(QPointF(c - 2, bottom));
  m_needleLeg = polygon(L, {QPointF(c - 20, top + 85), QPointF(c - 2, top + 85), QPointF(c - 2, bottom),
                            QPointF(c - 10, bottom - 50), QPointF(c - 20, bottom - 60)});
  m_pencilPivot = R.map(QPointF(c + 2, top + 85));
  m_pencilLeg = polygon(R, {QPointF(c + 2, top + 85), QPointF(c + 20, top + 85), QPointF(c + 20, bottom - 70),
                            QPointF(c + 2, bottom - 70)});
  m_holder = polygon(R, {QPointF(c + 20, bottom - 115), QPointF(c + 68, bottom - 93), QPointF(c + 54, bottom - 65),
                         QPointF(c + 20, bottom - 70)});
  line(m_holder, R.map(QPointF(c + 37, bottom - 94)), R.map(QPointF(c + 54, bottom - 87)));
  line(m_holder, R.map(QPointF(c + 37, bottom - 94)), R.map(QPointF(c + 42, bottom - 97)));
  line(m_holder, R.map(QPointF(c + 37, bottom - 94)), R.map(QPointF(c + 39, bottom - 88)));
  line(m_holder, R.map(QPointF(c + 54, bottom - 87)), R.map(QPointF(c + 50, bottom - 94)));
  line(m_holder, R.map(QPointF(c + 54, bottom - 87)), R.map(QPointF(c + 47, bottom - 85)));
  m_pencilTip = R.map(QPointF(c + 2, bottom));
  m_pencil = polygon(R, {QPointF(c + 50, bottom - 132), QPointF(c + 77, bottom - 119), QPointF(c + 29, bottom - 22),
                         QPointF(c + 10, bottom - 10), QPointF(c + 2, bottom), QPointF(c + 5, bottom - 12),
                         QPointF(c + 4, bottom - 33)});

  m_outline = QPainterPath();
  m_outline.setFillRule(Qt::WindingFill);
  // The fill and the resting hit shape leave out the hinge and the cross, which lie inside the
  // head, and the radius label.
  for (const QPainterPath* p : {&m_handle, &m_head, &m_needleLeg, &m_pencilLeg, &m_holder, &m_pencil})
    m_outline.addPath(*p);
  m_outline.setFillRule(Qt::WindingFill);
  m_shapePath = m_outline;
  prepareGeometryChange();
  update();
}

void Compasses::openLegs(double a) {
  const QPointF np = m_needlePivot, pp = m_pencilPivot;
  // The turn is appended after the old transform and centred on the pivot's present place, so each
  // pivot stays still while its leg swings.
  m_needleTurn = m_needleTurn * QTransform().translate(np.x(), np.y()).rotate(-a).translate(-np.x(), -np.y());
  m_pencilTurn = m_pencilTurn * QTransform().translate(pp.x(), pp.y()).rotate(a).translate(-pp.x(), -pp.y());
  buildShape();
}

int Compasses::hitPart(int x, int y) const {
  const QPointF p(x, y);
  // The order settles overlaps: the handle is tested first and the hinge before the head that
  // holds it, and where the holder and the pencil overlap the holder wins.
  if (m_handle.contains(p)) return HandlePart;
  if (m_hinge.contains(p)) return HingePart;
  if (m_head.contains(p) || m_needleLeg.contains(p) || m_pencilLeg.contains(p)) return Body;
  if (m_holder.contains(p)) return HolderPart;
  if (m_pencil.contains(p)) return PencilPart;
  return None;
}

void Compasses::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->fillPath(m_outline, QColor(250, 250, 200, 180));
  painter->setPen(QPen(Qt::black, 1.0));
  for (const QPainterPath* p : {&m_handle, &m_head, &m_hinge, &m_cross, &m_radiusLabel, &m_needleLeg, &m_pencilLeg,
                                &m_holder, &m_pencil})
    painter->drawPath(*p);
  painter->setPen(QPen(QColor(255, 0, 0, 255), 2.0));
  painter->drawPath(m_arcPath);
  painter->restore();
}

void Compasses::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mousePressEvent(event);
  m_pressPoint = event->pos().toPoint();
  m_activePart = hitPart(m_pressPoint.x(), m_pressPoint.y());
  m_carry.reset();
  if (m_activePart != None) {
    prepareGeometryChange();
    m_shapePath = QPainterPath();
    m_shapePath.addRect(rect());  // the whole widget for the rest of the drag
  }
  if (m_activePart == PencilPart) {
    // The start angle is noted in scene coordinates because the drag turns the item itself, and
    // that turn would carry an angle taken in the item's frame along with it.
    m_arcStart = lineAngle(mapToScene(m_needleTip), mapToScene(m_pencilTip));
    m_arcSweep = 0;
  }
}

void Compasses::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  const QPointF pos = event->pos(), last = event->lastPos();
  auto turnAbout = [this](const QPointF& c, double a) {
    setTransform(QTransform(transform()).translate(c.x(), c.y()).rotate(a).translate(-c.x(), -c.y()));
  };
  switch (m_activePart) {
    case Body: {
      const QPoint d = m_carry.take(pos - last);
      if (!d.isNull()) setTransform(QTransform(transform()).translate(d.x(), d.y()));
      break;
    }
    case HandlePart:
      // The whole item turns about the needle tip, so the tip keeps its spot on the page.
      turnAbout(m_needleTip, angleBetween(last, m_needleTip, pos));
      break;
    case PencilPart: {
      double a = angleBetween(last, m_needleTip, pos);
      // A step read as more than 90 degrees counts as a turn the other way: 350 becomes -10, so a
      // small backward step doesn't add almost a full circle to the sweep.
      if (a > 90) a -= 360;
      turnAbout(m_needleTip, a);
      m_arcSweep += a;
      const double r = lineLength(m_needleTip, m_pencilTip);
      const QRectF box(m_needleTip.x() - r, m_needleTip.y() - r, 2 * r, 2 * r);
      // The pencil stays put in the item's frame while the item turns, so the
      // arc drawn so far runs back from it by the sweep.
      const double at = lineAngle(m_needleTip, m_pencilTip);
      m_arcPath = QPainterPath();
      m_arcPath.arcMoveTo(box, at);
      m_arcPath.arcTo(box, at, m_arcSweep);
      break;
    }
    case HolderPart: {
      // Both ends of the step are held 30 right of the pivot and not above
      // it: holding only the new one would turn the legs on every event
      // while the pointer stays beyond the stop.
      auto held = [this](QPointF p) {
        p.setX(qMax(p.x(), m_pencilPivot.x() + 30));
        p.setY(qMax(p.y(), m_pencilPivot.y()));
        return p;
      };
      openLegs(angleBetween(held(last), m_pencilPivot, held(pos)));
      m_radiusLabel = QPainterPath();
      m_radiusLabel.moveTo(m_needleTip);
      m_radiusLabel.lineTo(m_pencilTip);
      const double dist = lineLength(m_needleTip, m_pencilTip);
      const float mx = float(m_needleTip.x() + m_pencilTip.x()) / 2, my = float(m_needleTip.y() + m_pencilTip.y()) / 2;
      // The number shown is a quarter of the distance between the tips, cut to an integer: tips
      // 410 apart read 102.
      m_radiusLabel.addText(QPointF(mx - 10, my - 3), scaleFont(),
                            QString::number(int(0.25 * dist)));
      break;
    }
    default:
      return;
  }
  update();
}

void Compasses::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mouseReleaseEvent(event);
  switch (m_activePart) {
    case HingePart:
      m_activePart = None;
      // This returns before the resting shape is restored, because the item is being closed.
      emit toolClose(this);
      return;
    case HolderPart:
      m_radiusLabel = QPainterPath();
      update();
      break;
    case PencilPart: {
      m_arcPath = QPainterPath();
      update();
      const QPointF n = mapToScene(m_needleTip), p = mapToScene(m_pencilTip);
      const double r = lineLength(n, p);
      const QRectF box(n.x() - r, n.y() - r, 2 * r, 2 * r);
      QPainterPath path;
      path.arcMoveTo(box, m_arcStart);
      // Unlike the preview, which starts at the pencil's present angle in the item's frame, this
      // arc starts at the scene angle noted at press and runs with the sweep negated.
      path.arcTo(box, m_arcStart, -m_arcSweep);
      emit addFigure(path);
      break;
    }
    default:
      break;
  }
  if (m_activePart != None) {
    // This puts back the resting hit shape that the press widened to the whole rect.
    prepareGeometryChange();
    m_shapePath = m_outline;
  }
  m_activePart = None;
}
