/*
 * Builds, hit-tests and paints a ruler on top of the shared straight-edge tool. buildShape
 * recomputes every painter path from the body rectangle, the two marker x positions and the
 * read-out flag, and runs after each change to any of them. hitTest turns a point into a Zone, and
 * actionOf turns the zone into the Action that the base class's mouse handlers carry out.
 */
#include "board/scene/instruments/ruler.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>

#include "board/objects/common/file_helpers.h"
#include "board/scene/instruments/instrument_util.h"

Ruler::Ruler(QGraphicsItem* parent, Qt::WindowFlags flags) : StraightEdgeTool(parent, flags) {
  setToolType(103);
  // buildShape then fixes the height at 125 and raises the width to at least 250.
  resize(desktopWidth() / 2, desktopHeight() / 3);
  buildShape();
}

// For example, markers at 52 and 152 give |152 - 52| / 40 = 2.50, and swapping the markers gives
// the same text.
QString Ruler::readoutText() const { return QString::number(qAbs(m_markerBX - m_markerAX) / 40.0, 'f', 2); }

void Ruler::setMarkers(int a, int b) {
  m_markerAX = a;
  m_markerBX = b;
  buildShape();
}

void Ruler::buildShape() {
  const int w = qMax(250, int(size().width()));
  // The body is 100 px high (rows 25 to 124) with room for drawing above it; its width is exactly
  // w, since right = left + w - 1.
  resize(w, 125);
  m_bodyRect.setTop(25);
  m_bodyRect.setBottom(124);
  m_bodyRect.setRight(m_bodyRect.left() + w - 1);
  const int left = m_bodyRect.left(), right = m_bodyRect.right();
  const int W = m_bodyRect.width();
  const int x0 = left + 12;
  // Markers stay between the scale's zero at x0 and the body's right edge, so the initial value 0
  // becomes x0.
  m_markerAX = qBound(x0, m_markerAX, right);
  m_markerBX = qBound(x0, m_markerBX, right);

  m_scalePath = QPainterPath();
  m_scalePath.addRect(m_bodyRect);
  if (W > 20) {
    // Ticks fall every 4 px (8 px long), every 20 px (12 px long) and every 40 px (16 px long,
    // numbered from 0). With W = 250 the small ticks run to x0 + 228, the middle ones to x0 + 220,
    // and the numbers stop at 5 at x0 + 200, because 240 is not below W - 20 = 230.
    for (int k = 0; k <= (W - 21) / 4; ++k) {
      m_scalePath.moveTo(x0 + 4 * k, 27);
      m_scalePath.lineTo(x0 + 4 * k, 35);
    }
    for (int k = 0; k <= (W - 21) / 20; ++k) {
      m_scalePath.moveTo(x0 + 20 * k, 27);
      m_scalePath.lineTo(x0 + 20 * k, 39);
    }
    const QFont font = scaleFont();
    for (int k = 0; 40 * k < W - 20; ++k) {
      m_scalePath.moveTo(x0 + 40 * k, 27);
      m_scalePath.lineTo(x0 + 40 * k, 43);
      m_scalePath.addText(QPointF(x0 + 40 * k - 4, 53), font, QString::number(k));
    }
  }

  m_drawBand = QPainterPath();
  // The band covers the 25 px above the body and the body's top 25 rows, so a press near the top
  // edge draws instead of moving the ruler.
  m_drawBand.addRect(left, 0, W, 50);

  const int y = 83;
  auto circle = [y](int x) {
    QPainterPath p;
    p.addEllipse(QRectF(x, y, 26, 26));
    return p;
  };
  // Three 26 px buttons sit 41 px apart from the right end: stretch, then rotate, then close.
  int x = right - 41;
  m_stretchHandle = circle(x);
  auto seg = [](QPainterPath& p, double x1, double y1, double x2, double y2) {
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
  };
  seg(m_stretchHandle, x + 6, y + 13, x + 20, y + 13);
  seg(m_stretchHandle, x + 6, y + 13, x + 10, y + 9);
  seg(m_stretchHandle, x + 6, y + 13, x + 10, y + 17);
  seg(m_stretchHandle, x + 20, y + 13, x + 16, y + 9);
  seg(m_stretchHandle, x + 20, y + 13, x + 16, y + 17);

  x = right - 82;
  m_rotateHandle = circle(x);
  m_rotateIcon = QPainterPath();
  m_rotateIcon.arcMoveTo(QRectF(x + 7, y + 7, 12, 12), 270);
  m_rotateIcon.arcTo(QRectF(x + 7, y + 7, 12, 12), 270, 270);
  seg(m_rotateIcon, x + 15, y + 14, x + 13, y + 19);
  seg(m_rotateIcon, x + 13, y + 19, x + 17, y + 22);

  x = right - 123;
  m_closeButton = circle(x);
  seg(m_closeButton, x + 8, y + 8, x + 18, y + 18);
  seg(m_closeButton, x + 8, y + 18, x + 18, y + 8);

  m_readoutBox = QPainterPath();
  m_readoutBox.addRect(right - 190, 88, 52, 16);
  // Only the text depends on the flag; the box stays, so its zone can still be clicked to switch
  // the text on.
  if (m_showReadout) {
    QFont font = scaleFont();
    font.setPixelSize(12);
    m_readoutBox.addText(QPointF(right - 185, 101), font, readoutText());
  }

  m_markerA = QPainterPath();
  // A's knob is centred at y 98 and B's at y 75, so the two knobs never overlap, even at the same
  // x.
  seg(m_markerA, m_markerAX, 25, m_markerAX, 90);
  m_markerA.addEllipse(QPointF(m_markerAX, 98), 8, 8);
  m_markerB = QPainterPath();
  seg(m_markerB, m_markerBX, 25, m_markerBX, 67);
  m_markerB.addEllipse(QPointF(m_markerBX, 75), 8, 8);

  m_shapePath = QPainterPath();
  m_shapePath.addRect(left, 10, W, 115);
  prepareGeometryChange();
  update();
}

int Ruler::hitTest(int x, int y) const {
  const QPointF p(x, y);
  // Markers are tested first because A's knob lies at the height of the buttons and can be dragged
  // over them.
  if (m_markerB.contains(p)) return MarkerBZone;
  if (m_markerA.contains(p)) return MarkerAZone;
  if (m_closeButton.contains(p)) return CloseZone;
  if (m_rotateHandle.contains(p)) return RotateZone;
  if (m_stretchHandle.contains(p)) return Stretch;
  // Zones by their outlines: the numbers' glyphs would leave holes in them.
  if (QRect(m_bodyRect.right() - 190, 88, 52, 16).contains(x, y)) return ReadoutZone;
  // The draw band is tested before the body, which it overlaps.
  if (m_drawBand.contains(p)) return DrawZone;
  if (QRectF(m_bodyRect).contains(p)) return Body;
  return None;
}

// No zone maps to Height, so the ruler's height is never dragged.
StraightEdgeTool::Action Ruler::actionOf(int zone) const {
  switch (zone) {
    case Body: return Action::Move;
    case CloseZone: return Action::Close;
    case Stretch: return Action::Width;
    case RotateZone: return Action::Rotate;
    case MarkerAZone: return Action::MarkerA;
    case MarkerBZone: return Action::MarkerB;
    case DrawZone: return Action::Draw;
    case ReadoutZone: return Action::Readout;
    default: return Action::None;
  }
}

// Lines lie 2 px above the body's top edge, at the pointer's x whatever its y.
QPointF Ruler::edgePoint(int, const QPointF& pos) const { return QPointF(pos.x(), 23); }

void Ruler::moveMarker(Action which, int dx) {
  (which == Action::MarkerA ? m_markerAX : m_markerBX) += dx;
  buildShape();
}

void Ruler::toggleReadout() {
  m_showReadout = !m_showReadout;
  buildShape();
  update();
}

void Ruler::write(QDataStream& stream) const {
  writeHead(stream, transform());  // the position follows
  stream << m_bodyRect << pos();
}

bool Ruler::read(QDataStream& stream) {
  if (!BaseTool::read(stream)) return false;
  QRect body;
  QPointF position;
  if (!readIntRect(stream, body) || !readPoint(stream, position)) return false;
  if (!instrument_limits::rectFits(body)) return false;  // whole record read: dropped
  // Only the width and height are taken from the record, and buildShape again enforces the 125 px
  // height and the 250 px minimum width.
  resize(body.width(), body.height());
  buildShape();
  setPos(position);
  return true;
}

void Ruler::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setPen(blackPen(1));
  const QColor catchColor(0, 0, 0, 1);
  painter->fillRect(rect(), catchColor);
  painter->fillPath(m_drawBand, catchColor);
  // Filling the scale path gives the cream body; antialiasing is switched on only after the fills,
  // for the outlines.
  painter->fillPath(m_scalePath, QColor(250, 250, 200, 180));
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->drawPath(m_scalePath);
  painter->drawPath(m_readoutBox);
  painter->setPen(blackPen(2));
  painter->drawPath(m_rotateHandle);
  painter->drawPath(m_rotateIcon);
  painter->drawPath(m_stretchHandle);
  painter->drawPath(m_closeButton);
  const QColor marker(150, 20, 20, 255);
  QPen markerPen = blackPen(1);
  markerPen.setColor(marker);
  painter->setPen(markerPen);
  painter->fillPath(m_markerA, marker);
  painter->fillPath(m_markerB, marker);
  painter->drawPath(m_markerA);
  painter->drawPath(m_markerB);
  QPen red = blackPen(2);
  red.setColor(QColor(255, 0, 0, 255));
  painter->setPen(red);
  // The live line is drawn last, in red, above everything else.
  painter->drawPath(m_linePath);
  painter->restore();
}
