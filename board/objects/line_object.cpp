/*
 * Draws a connector between two end points in one of six kinds (straight, arrow, arc, elbow, step,
 * half step) and lets the user drag either end or the whole line. Every change of kind, end point
 * or pen width goes through buildLine, which fills three paths: the drawn outline, a 30-wide
 * stroke of it used for hits, and small circles on the grips and menu icon. The hit answer depends
 * on selection and lock: an unselected line is a plain body, a selected one offers grips and
 * icons. Presses record the handle, moves drag it, and releases finish the drag or act on an icon.
 */
#include "board/objects/line_object.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

#include "board/objects/common/safe_stream.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"

LineObject::LineObject(QGraphicsItem* parent) : BaseObject(parent) { setObjectType(LineObjectType); }

LineObject::~LineObject() = default;

QRectF LineObject::pointsRect() const {
  const double left = std::min(m_startPoint.x(), m_endPoint.x());
  const double top = std::min(m_startPoint.y(), m_endPoint.y());
  return QRectF(left, top, std::max(m_startPoint.x(), m_endPoint.x()) - left,
                std::max(m_startPoint.y(), m_endPoint.y()) - top);
}

// Geometry change must be announced before m_rect moves, so the scene drops the old bounds; the
// rect is then the end points' span and the paths are rebuilt from it.
void LineObject::updateGeometry() {
  prepareGeometryChange();
  m_rect = pointsRect();
  buildLine();
  update();
}

void LineObject::setLine(int kind, const QPointF& p1, const QPointF& p2) {
  m_kind = kind;
  m_startPoint = p1;
  m_endPoint = p2;
  updateGeometry();
}

void LineObject::setEndPoint(const QPointF& p2) {
  m_endPoint = p2;
  updateGeometry();
}

void LineObject::setRect(const QRectF&) {}

// Integer halving: with an odd side such as 21 the offset is 10, so the square sits half a unit
// right of and below the point.
QRectF LineObject::endSquare(const QPointF& p, int size) const {
  const int t = scaledSize(size);
  return QRectF(p.x() - t / 2, p.y() - t / 2, t, t);
}

void LineObject::buildLine() {
  const QRectF r = pointsRect();
  const QPointF p1 = m_startPoint, p2 = m_endPoint;
  // Corner: when p2 is right of and below p1 the bend runs across first, otherwise down or up
  // first. For p1 (0,0), p2 (10,10) the corner is (10,0); for p1 (10,10), p2 (0,0) it is (10,0)
  // again, reached by going up.
  const QPointF corner = (p2.x() > p1.x() && p2.y() > p1.y()) ? QPointF(p2.x(), p1.y()) : QPointF(p1.x(), p2.y());
  const double midX = r.left() + r.width() / 2;
  QPainterPath path(p1);
  switch (m_kind) {
    // The head is drawn as an open V: the path jumps to one wing, back to the tip and out to the
    // other wing.
    case LineArrow: {
      path.lineTo(p2);
      QPointF left, right;
      arrowHeadPoints(p1.x(), p1.y(), p2.x(), p2.y(), m_penWidth * 5, 30, left, right);
      path.moveTo(left);
      path.lineTo(p2);
      path.lineTo(right);
      break;
    }
    // The arc is a quadratic curve pulled towards the same corner the elbow uses.
    case LineArc: path.quadTo(corner, p2); break;
    case LineElbow:
      path.lineTo(corner);
      path.lineTo(p2);
      break;
    // For p1 (0,0), p2 (100,40) midX is 50: the path goes to (50,0), (50,40), then (100,40).
    case LineStep:
      path.lineTo(midX, p1.y());
      path.lineTo(midX, p2.y());
      path.lineTo(p2);
      break;
    case LineHalfStep:
      path.lineTo(midX, p1.y());
      path.lineTo(p2);
      break;
    default: path.lineTo(p2); break;
  }
  outlinePath = path;
  QPainterPathStroker stroker;
  // A 30-wide stroke makes a thin line easy to hit; it does not change with pen width.
  stroker.setWidth(30);
  m_strokedOutline = stroker.createStroke(outlinePath);

  // Hit circles cover both grips and the menu icon at side 20; hitTest itself tests wider squares
  // of side 24.
  QPainterPath hit;
  hit.addEllipse(endSquare(p1, 20));
  hit.addEllipse(endSquare(p2, 20));
  hit.addEllipse(menuIconRect(20));
  shapePath = hit;
}

QRectF LineObject::menuIconRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  return QRectF(m_endPoint.x() + half + 5, m_endPoint.y() - half, s, s);
}

QRectF LineObject::linkerIconRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  return QRectF(m_endPoint.x() - half - s - 5, m_endPoint.y() - half, s, s);
}

QRectF LineObject::lockIconRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  const QPointF c = m_rect.center();
  // The icon's corner is truncated to whole units so the icon does not land on fractional
  // positions.
  return QRectF(truncated(c.x() - half), truncated(c.y() - half), s, s);
}

int LineObject::hitTest(const QPointF& p) {
  // Grips and icons are drawn only on a selected line.
  if (!isSelected()) return m_locked ? HandleNone : HandleBody;
  // A locked line only answers to its lock icon and, when a link is set, its link icon; no grip
  // can be dragged.
  if (m_locked) {
    if (lockIconRect(24).contains(p)) return HandleLock;
    if (!m_linker.isEmpty() && linkerIconRect(24).contains(p)) return HandleLinker;
    return HandleNone;
  }
  if (endSquare(m_startPoint, 24).contains(p)) return HandleGrip;
  if (endSquare(m_endPoint, 24).contains(p)) return HandleGrip + 1;
  if (menuIconRect(24).contains(p)) return HandleMenu;
  if (!m_linker.isEmpty() && linkerIconRect(24).contains(p)) return HandleLinker;
  return HandleBody;
}

void LineObject::setPenWidth(double width) {
  prepareGeometryChange();
  BaseObject::setPenWidth(width);
  // The arrow head is five pen widths long.
  buildLine();
}

QPainterPath LineObject::gestureArea() const {
  // The grips and icon alone are too small for two fingers: the stroke counts.
  QPainterPath area = m_strokedOutline;
  area.addPath(shapePath);
  area.setFillRule(Qt::WindingFill);
  return area;
}

QRectF LineObject::boundingRect() const {
  // The margin covers grips and icons (30 scaled by the handle scale) and the arrow head, which
  // reaches five pen widths from the tip. For pen width 2 and handle scale 1 it is 30 + 12 = 42.
  const double m = 30 / m_handleScale + 6 * std::abs(m_penWidth);
  return (m_rect | menuIconRect(24) | linkerIconRect(24)).adjusted(-m, -m, m, m);
}

QPainterPath LineObject::shape() const {
  // An unselected line is hit only along its stroke; once selected its grips and menu icon count
  // too.
  if (!isSelected()) return m_strokedOutline;
  QPainterPath path = m_strokedOutline;
  path.addPath(shapePath);
  return path;
}

void LineObject::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const bool selected = isSelected();
  // Five pen widths plus 2 leave room for the arrow head when checking visibility.
  const double margin = m_penWidth * 5 + 2;
  // A selected line is always painted, so its grips and icons never vanish at the view's edge.
  if (!selected && !rectMayBeVisible(painter, m_rect.adjusted(-margin, -margin, margin, margin))) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  applyLineStyle(pen);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(outlinePath);
  painter->restore();
  if (!selected) return;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  QPen thin(QBrush(m_color), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  applyLineStyle(thin);
  painter->setPen(thin);
  // A locked line shows only the lock icon; an unlocked one shows the menu icon and white grips at
  // both ends.
  if (m_locked) {
    painter->drawPixmap(pixelRect(lockIconRect(20)), lockedIcon());
  } else {
    painter->drawPixmap(pixelRect(menuIconRect(20)), menuIcon());
    painter->setBrush(Qt::white);
    painter->drawEllipse(endSquare(m_startPoint, 20));
    painter->drawEllipse(endSquare(m_endPoint, 20));
  }
  if (!m_linker.isEmpty() && m_linkerTrigger == LinkerByIcon) {
    painter->drawPixmap(pixelRect(linkerIconRect(20)), linkerIcon());
  }
  painter->restore();
}

void LineObject::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Non-left presses are ignored so they reach other handlers.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressScenePos = event->scenePos();
  // The handle is chosen once at press time and kept for the whole drag.
  pressedHandle = hitTest(event->pos());
  pressed = true;
}

void LineObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  switch (pressedHandle) {
    case HandleBody: {
      const QTransform t = transform();
      // Both positions are mapped through the item's transform so the step is in parent
      // coordinates; false marks the move as not yet finished.
      const QPointF d = t.map(event->pos()) - t.map(event->lastPos());
      emit moveEx(this, d.x(), d.y(), false);
      break;
    }
    case HandleGrip:
      // Grips set the end point straight from the item-local position, and the outline follows at
      // once.
      m_startPoint = event->pos();
      updateGeometry();
      break;
    case HandleGrip + 1:
      m_endPoint = event->pos();
      updateGeometry();
      break;
    default: break;
  }
}

void LineObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  pressed = false;
  // The handle is cleared before acting so a later move without a press does nothing.
  const int handle = pressedHandle;
  pressedHandle = HandleNone;
  // A release within 10 scene units of the press on an unselected line only selects it, whatever
  // was pressed.
  if (lineLength(event->scenePos(), pressScenePos) < 10 && !isSelected()) {
    setSelected(true);
    return;
  }
  switch (handle) {
    // A zero step with true ends the body drag started by the moves.
    case HandleBody: emit moveEx(this, 0, 0, true); break;
    case HandleMenu: emit popMenu(this, event->screenPos()); break;
    case HandleLock: setLocked(false); break;
    case HandleLinker: {
      // The icon is drawn and hit; a release on it follows the link as on
      // every other object.
      QString target = m_linker;
      emit openLinker(m_linkerType, target);
      break;
    }
    default: break;
  }
}

void LineObject::write(QDataStream& s) const {
  BaseObject::write(s);
  if (!writableGeometry(s, m_startPoint) || !writableGeometry(s, m_endPoint)) return;
  // Order kind, start, end matches the order read() takes them in.
  s << qint32(m_kind) << m_startPoint << m_endPoint;
}

bool LineObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  qint32 kind = 0;
  QPointF start, end;
  BoardReader r(s);
  r >> kind >> start >> end;
  // On a short or bad record the object is marked corrupt and keeps its former kind and points.
  if (!r.ok()) {
    markCorrupt(s);
    return false;
  }
  m_kind = kind;
  m_startPoint = start;
  m_endPoint = end;
  QPainterPathStroker stroker;
  stroker.setWidth(30);
  m_strokedOutline = stroker.createStroke(outlinePath);
  update();
  return true;
}
