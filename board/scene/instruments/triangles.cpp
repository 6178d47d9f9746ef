/*
 * Builds the set square's whole geometry as painter paths from its widget size, then uses those
 * paths for painting, hit testing and the record. buildShape raises each side to at least 300 and
 * recomputes every path from scratch: the scale triangle with its ticks and numbers, the two leg
 * bands, the close and rotate buttons placed from the acute angle, and the two corner resize
 * handles. hitTest tests the paths in a fixed order and actionOf turns the zone it finds into a
 * StraightEdgeTool action. read resizes the widget and calls buildShape again, so the paths always
 * follow the restored size.
 */
#include "board/scene/instruments/triangles.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>

#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"
#include "board/scene/instruments/instrument_util.h"

// The set square starts at half the desktop size; buildShape then raises any side below 300 up to
// 300.
Triangles::Triangles(QGraphicsItem* parent, Qt::WindowFlags flags) : StraightEdgeTool(parent, flags) {
  setToolType(106);
  resize(desktopWidth() / 2, desktopHeight() / 2);
  buildShape();
}

void Triangles::buildShape() {
  // Sides below 300 are clamped and written back with resize. For example, a width of 250 becomes
  // 300, giving W = 280 and right = 299.
  const int w = qMax(300, int(size().width()));
  const int h = qMax(300, int(size().height()));
  resize(w, h);
  const int W = w - 20, H = h - 20;
  m_bodyRect = QRect(20, 20, W, H);
  const int left = 20, top = 20, right = 19 + W, bottom = 19 + H;

  m_scalePath = QPainterPath();
  m_scalePath.moveTo(left, top);
  m_scalePath.lineTo(right, top);
  m_scalePath.lineTo(left, bottom);
  m_scalePath.lineTo(left, top);
  m_scalePath.closeSubpath();

  m_topBand = QPainterPath();
  m_topBand.addRect(left, 0, W, 40);
  m_leftBand = QPainterPath();
  m_leftBand.addRect(0, top, 40, H);

  auto seg = [](QPainterPath& p, double x1, double y1, double x2, double y2) {
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
  };
  const QFont font = scaleFont();
  const int x0 = left + 12;
  // A is the top-leg length that carries the scale, starting at x0 = 32: short ticks every 4,
  // longer ones every 20, numbered ticks every 40. For W = 480, A = 400, which gives 100 short
  // ticks and the numbers 0 to 10.
  const int A = W - 80;
  if (A > 0) {
    for (int k = 0; k <= (A - 1) / 4; ++k) seg(m_scalePath, x0 + 4 * k, 22, x0 + 4 * k, 30);
    for (int k = 0; k <= (A - 1) / 20; ++k) seg(m_scalePath, x0 + 20 * k, 22, x0 + 20 * k, 34);
  }
  if (A >= 0) {
    for (int k = 0; 40 * k <= A; ++k) {
      seg(m_scalePath, x0 + 40 * k, 22, x0 + 40 * k, 38);
      m_scalePath.addText(QPointF(x0 + 40 * k - 4, 50), font, QString::number(k));
    }
  }
  const int B = H - 80;
  // Left-leg ticks start at y = 60, and the numbers start at k = 1, so the corner, already
  // numbered 0 on the top leg, gets no second 0.
  if (B > 40) {
    for (int k = 0; k <= (B - 41) / 4; ++k) seg(m_scalePath, 22, 60 + 4 * k, 30, 60 + 4 * k);
    for (int k = 0; k <= (B - 41) / 20; ++k) seg(m_scalePath, 22, 60 + 20 * k, 34, 60 + 20 * k);
  }
  if (B >= 40) {
    for (int k = 1; 40 * k <= B; ++k) {
      seg(m_scalePath, 22, top + 40 * k, 38, top + 40 * k);
      m_scalePath.addText(QPointF(43, top + 40 * k + 4), font, QString::number(k));
    }
  }

  // The handle arcs show that G is the interior angle at the top-right corner, in degrees; the
  // bottom-left corner then has 90 - G. For a square widget G is 45.
  const double G = std::abs(angleBetween(QPointF(left, bottom), QPointF(right, top), QPointF(left, top)));
  m_acuteAngle = G;
  const double a = G / 2;
  // The factor converts degrees to radians (pi / 180). D places the button row, y 60 to 90, inside
  // the acute corner, using half the angle and then stepping 10 back. For 500 by 500: right = 499,
  // 60 / tan(22.5) ≈ 144.9, giving D = 354 - 10 = 344; the close button spans 344 to 374 and the
  // rotate handle 384 to 414.
  const int D = int(right - 60 / std::tan(a * 0.017453277777777776)) - 10;
  m_closeButton = QPainterPath();
  m_closeButton.addEllipse(QRectF(D, 60, 30, 30));
  seg(m_closeButton, D + 8, 68, D + 22, 82);
  seg(m_closeButton, D + 8, 82, D + 22, 68);
  const int x = D + 40;
  m_rotateHandle = QPainterPath();
  m_rotateHandle.addEllipse(QRectF(x, 60, 30, 30));
  m_rotateIcon = QPainterPath();
  m_rotateIcon.arcMoveTo(QRectF(x + 7, 67, 16, 16), 270);
  m_rotateIcon.arcTo(QRectF(x + 7, 67, 16, 16), 270, 270);
  seg(m_rotateIcon, x + 17, 78, x + 15, 83);
  seg(m_rotateIcon, x + 15, 83, x + 19, 86);

  // Each resize handle is an arc of radius 60 about an acute corner, closed by a chord back to its
  // start, so it covers the corner's segment and not the full sector.
  const QRectF acute(right - 60, top - 60, 120, 120);
  m_widthHandle = QPainterPath();
  m_widthHandle.arcMoveTo(acute, 180);
  m_widthHandle.arcTo(acute, 180, G);
  m_widthHandle.closeSubpath();
  const QRectF lower(left - 60, bottom - 60, 120, 120);
  m_heightHandle = QPainterPath();
  m_heightHandle.arcMoveTo(lower, 90);
  m_heightHandle.arcTo(lower, 90, -(90 - G));
  m_heightHandle.closeSubpath();

  m_triangle = QPainterPath();
  m_triangle.moveTo(left, top);
  m_triangle.lineTo(right, top);
  m_triangle.lineTo(left, bottom);
  m_triangle.closeSubpath();
  QPainterPath outline = m_triangle;
  outline.addPath(m_topBand);
  outline.addPath(m_leftBand);
  // Winding fill makes the bands and the triangle add up where they overlap; odd-even fill would
  // cut holes where they cross.
  outline.setFillRule(Qt::WindingFill);
  m_shapePath = outline;
  // Tells the scene that shape and bounds have changed, so it queries them again.
  prepareGeometryChange();
  update();
}

int Triangles::hitTest(int x, int y) const {
  const QPointF p(x, y);
  // The order matters: the buttons lie inside the triangle and the handles overlap the bands, so
  // they are tested first. Otherwise a point on the close button would come back as Body.
  if (m_closeButton.contains(p)) return CloseZone;
  if (m_rotateHandle.contains(p)) return RotateZone;
  if (m_widthHandle.contains(p)) return WidthZone;
  if (m_heightHandle.contains(p)) return HeightZone;
  if (m_topBand.contains(p)) return TopLeg;
  if (m_leftBand.contains(p)) return LeftLeg;
  if (m_triangle.contains(p)) return Body;  // not the scale: its glyphs leave holes
  return None;
}

StraightEdgeTool::Action Triangles::actionOf(int zone) const {
  switch (zone) {
    case Body: return Action::Move;
    case CloseZone: return Action::Close;
    case WidthZone: return Action::Width;
    case HeightZone: return Action::Height;
    case RotateZone: return Action::Rotate;
    case TopLeg:
    case LeftLeg: return Action::Draw;
    default: return Action::None;
  }
}

QPointF Triangles::edgePoint(int zone, const QPointF& pos) const {
  // Drawing runs 2 units outside the leg, at y = 18 or x = 18. Any zone other than TopLeg gives
  // the left-leg point.
  return zone == TopLeg ? QPointF(pos.x(), 18) : QPointF(18, pos.y());
}

void Triangles::write(QDataStream& stream) const {
  writeHead(stream, transform());  // the position follows
  stream << rect() << pos();
}

// A failed base read, or a rect or point that falls short, returns false with the stream no longer
// Ok. A size past the cap returns false after the whole record has been consumed, and the caller
// counts that as a drop. buildShape then still clamps sides below 300.
bool Triangles::read(QDataStream& stream) {
  if (!BaseTool::read(stream)) return false;
  QRectF r;
  QPointF position;
  if (!readRect(stream, r) || !readPoint(stream, position)) return false;
  if (!instrument_limits::sizeFits(r.width(), r.height())) return false;  // whole record read: dropped
  resize(r.width(), r.height());
  buildShape();
  setPos(position);
  return true;
}

void Triangles::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->save();
  painter->setPen(blackPen(1));
  // The colour has alpha 1 of 255, so these fills are practically invisible.
  const QColor catchColor(0, 0, 0, 1);
  painter->fillRect(rect(), catchColor);
  painter->fillPath(m_topBand, catchColor);
  painter->fillPath(m_leftBand, catchColor);
  painter->fillPath(m_scalePath, QColor(250, 250, 200, 180));
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->drawPath(m_scalePath);
  painter->drawPath(m_widthHandle);
  painter->drawPath(m_heightHandle);
  painter->setPen(blackPen(2));
  painter->drawPath(m_rotateHandle);
  painter->drawPath(m_rotateIcon);
  painter->drawPath(m_closeButton);
  QPen red = blackPen(2);
  red.setColor(QColor(255, 0, 0, 255));
  painter->setPen(red);
  painter->drawPath(m_linePath);
  painter->restore();
}
