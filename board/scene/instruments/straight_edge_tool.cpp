/*
 * Runs the pointer handling that both straight-edge tools share. A press fixes the zone through
 * the subclass's hitTest and actionOf, each move applies that one action, and the release finishes
 * it by closing the tool, emitting the drawn line or toggling the read-out.
 */
#include "board/scene/instruments/straight_edge_tool.h"

#include <QtGui/QPen>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include "board/objects/common/geometry.h"

StraightEdgeTool::StraightEdgeTool(QGraphicsItem* parent, Qt::WindowFlags flags) : BaseTool(parent, flags) {}

QPen StraightEdgeTool::blackPen(double width) {
  return QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void StraightEdgeTool::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mousePressEvent(event);
  m_pressPos = event->pos().toPoint();
  m_activeZone = hitTest(m_pressPos.x(), m_pressPos.y());
  // Reset so that fractions left over from an earlier drag do not shift this one.
  m_carry.reset();
  if (actionOf(m_activeZone) == Action::Draw) {
    const QPointF start = edgePoint(m_activeZone, m_pressPos);
    m_linePath = QPainterPath();
    m_linePath.moveTo(start);
    // The start is kept in scene coordinates, as addLine needs.
    m_lineStart = mapToScene(start);
    update();
  }
}

void StraightEdgeTool::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (m_activeZone == 0) return;
  const Action action = actionOf(m_activeZone);
  const QPointF pos = event->pos();
  const QPointF last = event->lastPos();
  switch (action) {
    case Action::Move: {
      const QPoint d = m_carry.take(pos - last);
      // Deltas are in item coordinates, so translating inside the transform moves a turned tool
      // along with the finger.
      if (!d.isNull()) setTransform(QTransform(transform()).translate(d.x(), d.y()));
      break;
    }
    case Action::Rotate: {
      const QPointF c = rotationCentre();
      const double angle = angleBetween(last, c, pos);
      // A non-finite angle is skipped so that the transform never holds NaN.
      if (std::isfinite(angle))
        setTransform(QTransform(transform()).translate(c.x(), c.y()).rotate(angle).translate(-c.x(), -c.y()));
      break;
    }
    case Action::Width: {
      const int dx = m_carry.take(pos - last).x();
      if (dx) {
        resize(size().width() + dx, size().height());
        buildShape();
      }
      break;
    }
    case Action::Height: {
      const int dy = m_carry.take(pos - last).y();
      if (dy) {
        resize(size().width(), size().height() + dy);
        buildShape();
      }
      break;
    }
    case Action::MarkerA:
    case Action::MarkerB: {
      const int dx = m_carry.take(pos - last).x();
      if (dx) moveMarker(action, dx);
      break;
    }
    case Action::Draw:
      // The preview takes only edge points, so it stays a straight line along the edge.
      m_linePath.lineTo(edgePoint(m_activeZone, pos));
      break;
    default:
      break;
  }
  update();
}

void StraightEdgeTool::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mouseReleaseEvent(event);
  const int zone = m_activeZone;
  // Cleared before acting so that no later move repeats the action.
  m_activeZone = 0;
  switch (actionOf(zone)) {
    case Action::Close:
      emit toolClose(this);  // the page removes the tool and deletes it later
      return;
    case Action::Draw: {
      const QPointF end = edgePoint(zone, event->pos());
      m_linePath = QPainterPath();
      update();
      m_lineEnd = mapToScene(end);
      // addLine takes non-const references, so copies are passed and receivers cannot alter the
      // stored ends.
      QPointF a = m_lineStart, b = m_lineEnd;
      emit addLine(a, b);
      return;
    }
    case Action::Readout:
      toggleReadout();
      return;
    default:
      return;
  }
}
