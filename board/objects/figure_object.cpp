/*
 * Builds outline figures inside a rectangle (rectangles, ellipses, triangles, a star, regular
 * polygons, arrows and solids drawn in projection) and paints them with a fill, a styled pen and
 * dashed hidden edges. buildFigure fits a kind into a rect and sets outlinePath, m_rect and, for
 * corner-listed kinds, m_anglePoints. Dragging a corner grip only emits moveAnglePoint; a call to
 * setAnglePoint then rebuilds the polygon through setPathFromPoints, which also builds shapePath
 * for hit tests while selected. When selected, paint() labels each corner with its angle and each
 * side with its length over four. read restores kind, fill, picture and corners, then rebuilds the
 * hidden edges from outlinePath's bounds.
 */
#include "board/objects/figure_object.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"

namespace {

// Angles in radians as fractions of a full turn. Starting at minus a quarter turn puts the first
// corner straight up, because y grows downward.
constexpr double kFifthTurn = 1.25663704;
constexpr double kQuarterTurn = 1.5707963;
constexpr double kTwentiethTurn = 0.31415926;
constexpr double kSixthTurn = 1.0471975333333332;

// Angle points per figure are few; a record claiming more is forged.
constexpr qint64 kMaxAnglePoints = 65536;

// The list must hold at least one point, since the first is taken without a check. Each caller
// here passes four or more.
void addClosed(QPainterPath& path, std::initializer_list<QPointF> corners) {
  auto it = corners.begin();
  path.moveTo(*it);
  for (++it; it != corners.end(); ++it) path.lineTo(*it);
  path.closeSubpath();
}

void addOpen(QPainterPath& path, std::initializer_list<QPointF> points) {
  auto it = points.begin();
  path.moveTo(*it);
  for (++it; it != points.end(); ++it) path.lineTo(*it);
}

// The hit band of open and free paths: anything within 15 px of either side of the line counts as
// a hit.
QPainterPath strokedBy(const QPainterPath& path, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  return stroker.createStroke(path);
}

// Rounds to the nearest whole degree; exactly .5 goes down.
int roundLabel(double degrees) {
  // Examples: 59.5 gives 59, 59.51 gives 60, -0.5 gives -1. The value is clamped to ±1e6 before
  // the int conversion.
  const double whole = std::floor(degrees);
  return static_cast<int>(std::clamp(degrees - whole > 0.5 ? whole + 1 : whole, -1e6, 1e6));
}

}  // namespace

// The back edges of a solid, which paint() draws dashed over the outline. The cube's three hidden
// edges meet at the back corner (x + w/4, y + 3h/4). For the cone and cylinder, the arc from 0 to
// 180 degrees is the far (upper) half of the base ellipse.
QPainterPath solidHiddenEdges(int kind, double x, double y, double w, double h) {
  QPainterPath hidden;
  const QRectF base(x, y + h - h / 4, w, h / 4);
  switch (kind) {
    case FigureCube: {
      const QPointF back(x + w / 4, y + h - h / 4);
      addOpen(hidden, {back, QPointF(x + w / 4, y)});
      addOpen(hidden, {back, QPointF(x + w, y + h - h / 4)});
      addOpen(hidden, {back, QPointF(x, y + h)});
      break;
    }
    case FigureCone:
    case FigureCylinder:
      hidden.arcMoveTo(base, 0);
      hidden.arcTo(base, 0, 180);
      break;
    case FigureTriangularPyramid:
      addOpen(hidden, {QPointF(x, y + h - h / 5), QPointF(x + w, y + h - h / 4)});
      break;
    case FigureSquarePyramid: {
      const QPointF apex(x + w / 2, y);
      const QPointF back(x + w / 4, y + h - h / 4);
      addOpen(hidden, {apex, back, QPointF(x + w, y + h - h / 4)});
      addOpen(hidden, {back, QPointF(x, y + h)});
      break;
    }
    default: break;
  }
  return hidden;
}

FigureObject::FigureObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(FigureObjectType);
}

FigureObject::~FigureObject() = default;

// Sides shorter than 20 grow to 20, so a 10 x 10 rect gives a 20 x 20 rectangle.
void FigureObject::buildFigure(int kind, const QRectF& r) {
  m_kind = kind;
  const double x = r.x(), y = r.y();
  double w = std::max(r.width(), 20.0);
  double h = std::max(r.height(), 20.0);
  QPainterPath path;
  m_anglePoints.clear();
  const bool square = kind == FigureSquare || kind == FigureCircle || kind == FigureStar ||
                      kind == FigurePentagon || kind == FigureHexagon;
  // Kinds that must keep equal sides take the larger side: a 30 x 50 rect for a circle gives a 50
  // x 50 circle.
  if (square) w = h = std::max(w, h);

  switch (kind) {
    case FigureRectangle:
    case FigureSquare:
      path.addRect(x, y, w, h);
      m_anglePoints = {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)};
      break;
    case FigureEllipse:
    case FigureCircle:
      path.addEllipse(x, y, w, h);
      break;
    case FigureIsoscelesTriangle:
      m_anglePoints = {QPointF(x, y + h), QPointF(x + w, y + h), QPointF(x + w / 2, y)};
      break;
    case FigureRightTriangle:
      m_anglePoints = {QPointF(x, y + h), QPointF(x + w, y + h), QPointF(x, y)};
      break;
    case FigureStar: {
      const double rad = w / 2;
      // The centre is moved right by rad·cos(π/10), so the leftmost tip lands exactly on x; the
      // tips span 2·rad·cos(π/10) across.
      const QPointF c(x + rad * std::cos(kTwentiethTurn), y + rad);
      QPointF tip[5], inner[5];
      for (int i = 0; i < 5; ++i) {
        const double a = i * kFifthTurn - kQuarterTurn;
        tip[i] = c + rad * QPointF(std::cos(a), std::sin(a));
      }
      // 1/k ≈ 0.382 is where the chord from tip j to tip j + 2 crosses the chord from tip j + 1.
      // That crossing is the inner corner lying between tips j and j + 1.
      const double k = 2 * (1 + std::sin(kTwentiethTurn));
      for (int j = 0; j < 5; ++j) inner[j] = tip[j] + (tip[(j + 2) % 5] - tip[j]) / k;
      // The corners alternate tip, inner, starting at tip 3 (the lower-left tip at 126°), so the
      // path traces the star's outline without crossing itself.
      for (int j : {3, 4, 0, 1, 2}) m_anglePoints << tip[j] << inner[j];
      break;
    }
    case FigurePentagon:
    case FigureHexagon: {
      // Radius and centre are cut to whole units. The hexagon starts at angle 0, so its first
      // corner points right, while the pentagon's first corner points up.
      const int rad = truncated(w / 2);
      const QPointF c(truncated(x + rad), truncated(y + rad));
      const int corners = kind == FigurePentagon ? 5 : 6;
      for (int i = 0; i < corners; ++i) {
        const double a = kind == FigurePentagon ? i * kFifthTurn - kQuarterTurn : i * kSixthTurn;
        m_anglePoints << c + rad * QPointF(std::cos(a), std::sin(a));
      }
      break;
    }
    case FigureRhombus:
      addClosed(path, {QPointF(x + w / 2, y), QPointF(x + w, y + h / 2), QPointF(x + w / 2, y + h),
                       QPointF(x, y + h / 2)});
      break;
    case FigureBlockArrow:
      addClosed(path, {QPointF(x, y + h / 4), QPointF(x + w - w / 4, y + h / 4), QPointF(x + w - w / 4, y),
                       QPointF(x + w, y + h / 2), QPointF(x + w - w / 4, y + h),
                       QPointF(x + w - w / 4, y + h - h / 4), QPointF(x, y + h - h / 4)});
      break;
    case FigureParallelogram:
      addClosed(path, {QPointF(x + w / 3, y), QPointF(x + w, y), QPointF(x + w - w / 3, y + h),
                       QPointF(x, y + h)});
      break;
    // Three faces in turn: top, front and right side. They overlap at shared edges, which the
    // winding fill set below keeps filled as one area.
    case FigureCube:
      addClosed(path, {QPointF(x + w / 4, y), QPointF(x + w, y), QPointF(x + w - w / 4, y + h / 4),
                       QPointF(x, y + h / 4)});
      addClosed(path, {QPointF(x, y + h / 4), QPointF(x + w - w / 4, y + h / 4),
                       QPointF(x + w - w / 4, y + h), QPointF(x, y + h)});
      addClosed(path, {QPointF(x + w - w / 4, y + h / 4), QPointF(x + w, y), QPointF(x + w, y + h - h / 4),
                       QPointF(x + w - w / 4, y + h)});
      break;
    case FigureCone: {
      const QRectF base(x, y + h - h / 4, w, h / 4);
      // From the apex down to the left end of the base ellipse, then along its lower (near) half
      // to the right end; closing returns to the apex.
      path.moveTo(x + w / 2, y);
      path.lineTo(x, y + h - h / 8);
      path.arcTo(base, -180, 180);
      path.closeSubpath();
      break;
    }
    case FigureCylinder: {
      const QRectF base(x, y + h - h / 4, w, h / 4);
      const QRectF top(x, y, w, h / 4);
      path.addEllipse(top);
      // Body: the left side, the near half of the base and the right side up to the top ellipse's
      // right end.
      path.moveTo(x, y + h / 8);
      path.lineTo(x, y + h - h / 8);
      path.arcTo(base, -180, 180);
      path.lineTo(x + w, y + h / 8);
      path.addEllipse(top);
      break;
    }
    case FigureTriangularPyramid: {
      const QPointF apex(x + w / 2, y);
      // One open subpath that revisits the apex, so the front edges are drawn as lines with no
      // closing edge.
      addOpen(path, {apex, QPointF(x, y + h - h / 5), QPointF(x + w - w / 3, y + h),
                     QPointF(x + w, y + h - h / 4), apex, QPointF(x + w - w / 3, y + h)});
      break;
    }
    case FigureSquarePyramid: {
      const QPointF apex(x + w / 2, y);
      addOpen(path, {apex, QPointF(x, y + h), QPointF(x + w - w / 4, y + h), apex,
                     QPointF(x + w, y + h - h / 4), QPointF(x + w - w / 4, y + h)});
      break;
    }
    default: break;
  }
  // Corner-listed kinds draw the polygon through their angle points.
  if (path.isEmpty() && !m_anglePoints.isEmpty()) {
    path.moveTo(m_anglePoints.first());
    for (int i = 1; i < m_anglePoints.size(); ++i) path.lineTo(m_anglePoints[i]);
    path.closeSubpath();
  }
  // Relies on the solid kinds being numbered consecutively from FigureCube to FigureSquarePyramid.
  if (kind >= FigureCube && kind <= FigureSquarePyramid) m_hiddenEdgePath = solidHiddenEdges(kind, x, y, w, h);

  path.setFillRule(Qt::WindingFill);
  outlinePath = path;
  rebuildStrokedOutline();
  const double pw = m_penWidth;
  // Called before m_rect changes because boundingRect() is derived from m_rect.
  prepareGeometryChange();
  m_rect = path.boundingRect().adjusted(-pw, -pw, pw, pw);
  update();
}

void FigureObject::setRect(const QRectF& rect) {
  buildFigure(m_kind, rect);
  // The base receives the fitted m_rect, which can differ from the requested rect (minimum size,
  // forced square).
  BaseObject::setRect(m_rect);
}

void FigureObject::setPath(const QPainterPath& path) {
  m_kind = FigureFreePath;
  outlinePath = path;
  outlinePath.setFillRule(Qt::WindingFill);
  rebuildStrokedOutline();
  const double pw = m_penWidth;
  BaseObject::setRect(path.boundingRect().adjusted(-pw, -pw, pw, pw));
}

// An empty list leaves the figure unchanged. A free path stays open; every other kind is closed
// back to its first point.
void FigureObject::setPathFromPoints(int kind, const QList<QPointF>& points) {
  if (points.isEmpty()) return;
  m_kind = kind;
  QPainterPath path(points.first());
  for (int i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  if (kind != FigureFreePath) path.closeSubpath();
  path.setFillRule(Qt::WindingFill);
  outlinePath = path;
  rebuildStrokedOutline();
  const double pw = m_penWidth;
  prepareGeometryChange();
  m_rect = path.boundingRect().adjusted(-pw, -pw, pw, pw);
  // While selected, shape() returns this area: the rect, the menu icon, the rotate and scale
  // handles and a circle around each corner.
  QPainterPath hit;
  hit.addRect(m_rect);
  hit.addRect(menuIconRect(20));
  hit.addEllipse(rotateHandleRect(20));
  hit.addEllipse(scaleHandleRect(20));
  const double radius = vertexRadius();
  for (const QPointF& p : m_anglePoints) hit.addEllipse(p, radius, radius);
  hit.setFillRule(Qt::WindingFill);
  shapePath = hit;
  update();
}

QPointF FigureObject::anglePoint(int index) const {
  return index >= 0 && index < m_anglePoints.size() ? m_anglePoints[index] : QPointF();
}

// A negative index is ignored. Any index at or past the end appends, so index 10 on four corners
// adds a fifth.
void FigureObject::setAnglePoint(int index, const QPointF& point) {
  if (index < 0) return;
  if (index < m_anglePoints.size()) {
    m_anglePoints[index] = point;
  } else {
    m_anglePoints.append(point);
  }
  setPathFromPoints(m_kind, m_anglePoints);
}

// With fewer than three corners every label is 0. Otherwise the last corner gets (n − 2)·180 minus
// the rounded others, so the labels always add up to the polygon's angle sum.
QList<int> FigureObject::angleLabels() const {
  const int n = m_anglePoints.size();
  QList<int> labels;
  if (n < 3) {
    for (int i = 0; i < n; ++i) labels << 0;
    return labels;
  }
  // Orientation of the whole polygon, so each corner is measured on its inside
  // whichever way the points run.
  double area2 = 0;
  // area2 is twice the signed area (shoelace formula); only its sign is used.
  for (int i = 0; i < n; ++i) {
    const QPointF& a = m_anglePoints[i];
    const QPointF& b = m_anglePoints[(i + 1) % n];
    area2 += a.x() * b.y() - b.x() * a.y();
  }
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    // Example: a triangle with angles 59.5, 59.5 and 61 is labelled 59, 59 and 62.
    if (i == n - 1) {
      labels << (n - 2) * 180 - sum;
      break;
    }
    const QPointF& prev = m_anglePoints[(i + n - 1) % n];
    const QPointF& p = m_anglePoints[i];
    const QPointF& next = m_anglePoints[(i + 1) % n];
    const QPointF u = prev - p, v = next - p;
    const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
    double angle = 180;
    // A corner with a zero-length side keeps 180. When area2 is 0, no corner counts as reflex.
    if (lu > 0 && lv > 0) {
      const double c = std::clamp((u.x() * v.x() + u.y() * v.y()) / (lu * lv), -1.0, 1.0);
      angle = std::acos(c) * 180 / M_PI;
      // Turn direction at the corner against the polygon's orientation: a
      // corner turning the other way is reflex.
      const QPointF in = p - prev, out = next - p;
      const double turn = in.x() * out.y() - in.y() * out.x();
      if (turn * area2 < 0) angle = 360 - angle;
    }
    const int label = roundLabel(angle);
    labels << label;
    sum += label;
  }
  return labels;
}

// Corner grips return HandleGrip + index. They are checked in list order, so where circles overlap
// the lower index wins.
int FigureObject::hitTest(const QPointF& p) {
  // Unselected or locked, no grip is drawn: the base answers alone.
  const int handle = BaseObject::hitTest(p);
  if (!isSelected() || m_locked) return handle;
  // The drawn handles and the menu icon win over the corner grips under them.
  if (handle == HandleRotate || handle == HandleMenu || handle == HandleScale) return handle;
  const double radius = vertexRadius();
  for (int i = 0; i < m_anglePoints.size(); ++i) {
    if (lineLength(m_anglePoints[i], p) <= radius) return HandleGrip + i;
  }
  return handle;
}

void FigureObject::rebuildStrokedOutline() {
  // Only open and free paths get the 30-wide band; for closed kinds it is emptied and shape() uses
  // the outline itself.
  m_strokedOutline = (m_kind == FigureOpenPath || m_kind == FigureFreePath) ? strokedBy(outlinePath, 30)
                                                                             : QPainterPath();
}

QRectF FigureObject::boundingRect() const {
  // Labels are 15 px text beside the corners; the pen may have widened
  // since the rect was built.
  const double m = 30 / m_handleScale + 40 + std::abs(m_penWidth);
  // Example: handle scale 1 and pen width 4 give a margin of 74 on each side.
  return m_rect.adjusted(-m, -m, m, m);
}

QPainterPath FigureObject::shape() const {
  if (isSelected()) return shapePath;
  if (m_kind == FigureOpenPath || m_kind == FigureFreePath) return m_strokedOutline;
  return outlinePath;
}

void FigureObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  // The pen may have grown since m_rect was fitted to it.
  const double pw = std::abs(m_penWidth);
  const QRectF inked = m_rect | outlinePath.boundingRect().adjusted(-pw, -pw, pw, pw);
  // A selected figure always paints, since its handles and labels reach beyond the inked area.
  if (!isSelected() && !rectMayBeVisible(painter, inked)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPainterPath outline = outlinePath;
  outline.setFillRule(Qt::WindingFill);
  // The fill goes first so the outline and the dashed edges lie over it.
  painter->fillPath(outline, QBrush(m_fillColor));
  QPen pen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  applyLineStyle(pen);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(outline);
  if (!m_hiddenEdgePath.isEmpty()) {
    // The hidden edges keep the outline's colour and width, only dashed.
    pen.setStyle(Qt::DashLine);
    painter->setPen(pen);
    painter->drawPath(m_hiddenEdgePath);
  }
  painter->restore();

  BaseObject::paint(painter, option, widget);

  // Corner circles, angle labels and side labels are drawn only when the figure is selected.
  if (!isSelected() || m_anglePoints.isEmpty()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPen red(QBrush(Qt::red), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  applyLineStyle(red);
  painter->setPen(red);
  painter->setBrush(Qt::NoBrush);
  QFont font = painter->font();
  font.setPixelSize(15);
  painter->setFont(font);
  const QList<int> labels = angleLabels();
  const int n = m_anglePoints.size();
  const double radius = vertexRadius();
  for (int i = 0; i < n; ++i) {
    const QPointF& p = m_anglePoints[i];
    const QPointF& next = m_anglePoints[(i + 1) % n];
    painter->drawEllipse(p, radius, radius);
    painter->drawText(p, QString::number(labels.value(i)));
    // Each side is labelled at its midpoint with its length over four, cut to a whole number: a
    // side of 200 shows 50.
    painter->drawText((p + next) / 2, QString::number(truncated(lineLength(p, next) / 4)));
  }
  painter->restore();
}

void FigureObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  if (pressedHandle >= HandleGrip && !m_anglePoints.isEmpty()) {
    // The figure does not move the corner itself. The receiver gets the grip index, the position
    // in item coordinates and false for a drag still in progress.
    emit moveAnglePoint(this, pressedHandle - HandleGrip, event->pos(), false);
    return;
  }
  BaseObject::mouseMoveEvent(event);
}

void FigureObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  if (pressedHandle >= HandleGrip && !m_anglePoints.isEmpty()) {
    const int index = pressedHandle - HandleGrip;
    // The press state is cleared before the final signal, so anything the handler does finds no
    // drag in progress.
    pressed = false;
    pressedHandle = HandleNone;
    emit moveAnglePoint(this, index, event->pos(), true);
    return;
  }
  BaseObject::mouseReleaseEvent(event);
}

// After the base record come kind, fill colour, picture, corner count and corners; read() takes
// them in the same order.
void FigureObject::write(QDataStream& s) const {
  BaseObject::write(s);
  s << qint32(m_kind) << m_fillColor;
  m_picture.write(s);
  const LimitName corners = [] { return translateText(703, QStringLiteral("Corners of one figure")); };
  if (!writeCount(s, m_anglePoints.size(), kMaxAnglePoints, corners) || !writableGeometry(s, m_anglePoints))
    return;
  for (const QPointF& p : m_anglePoints) s << p;
}

// Fields are read into locals and assigned only once all of them have been read, so a damaged
// record leaves the figure's own fields unchanged.
bool FigureObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  qint32 kind = 0;
  QColor fill;
  HeldPicture picture;
  BoardReader r(s);
  r >> kind >> fill;
  // The picture is read only while the stream is still good. Otherwise the count check below fails
  // and marks the record corrupt.
  if (r.ok() && !picture.read(s)) {
    markCorrupt(s);
    return false;
  }
  int count = 0;
  if (!r.ok() || !readCount(s, count, kMaxAnglePoints, 16)) {
    markCorrupt(s);
    return false;
  }
  QList<QPointF> points;
  points.reserve(count);
  for (int i = 0; i < count; ++i) {
    QPointF p;
    if (!readPoint(s, p)) {
      markCorrupt(s);
      return false;
    }
    points << p;
  }
  m_kind = kind;
  m_fillColor = fill;
  m_picture = picture;
  m_anglePoints = points;
  // The record holds no hidden edges: rebuild a solid's dashed back edges
  // from the outline it stored.
  if (m_kind >= FigureCube && m_kind <= FigureSquarePyramid) {
    const QRectF b = outlinePath.boundingRect();
    m_hiddenEdgePath = solidHiddenEdges(m_kind, b.x(), b.y(), b.width(), b.height());
  } else {
    m_hiddenEdgePath = QPainterPath();
  }
  rebuildStrokedOutline();
  update();
  return true;
}
