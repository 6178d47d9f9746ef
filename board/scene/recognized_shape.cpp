/*
 * Turns a finished stroke of the shape pen into the object the page keeps. recognizeStroke maps
 * the stroke's points into scene coordinates and stores the recogniser's answer in a
 * RecognizedShape. addRecognizedShape then picks a builder by the shape's kind string. A line goes
 * through the page's addLine. An arrow, an ellipse, a polyline or a polygon is built as a figure
 * and added with pushAddObject. An answer with a non-finite value, an unknown kind or too few key
 * points falls back to a copy of the original stroke.
 */
#include "board/scene/recognized_shape.h"

#include <QtGui/QPainterPath>

#include <cmath>

#include "board/objects/common/geometry.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/scene/page_scene.h"

namespace {

// Each stored point is local to the stroke, so it is mapped through the stroke's scene transform;
// recognition and every figure built from the result then work in page coordinates.
QList<QPointF> scenePoints(const CurveObject& stroke) {
  QList<QPointF> points;
  const QTransform t = stroke.sceneTransform();
  for (const QPointF& p : stroke.points()) points.append(t.map(p));
  return points;
}

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// A figure with the page's pen settings, not yet on the page.
FigureObject* pageFigure(PageScene* page, int kind) { return page->createFigure(kind, QRectF()); }

// Kinds 21 and 22 start without corners, the triangle with three.
FigureObject* figureThrough(PageScene* page, int kind, const QList<QPointF>& vertices) {
  FigureObject* figure = pageFigure(page, kind);
  // Corners are set by index from zero, in the order the recogniser listed the key points.
  for (int i = 0; i < vertices.size(); ++i) figure->setAnglePoint(i, vertices[i]);
  return figure;
}

FigureObject* arrowFigure(PageScene* page, const RecognizedShape& shape) {
  const QPointF tail = shape.keyPoints[0];
  const QPointF tip = shape.keyPoints[1];
  QPointF left;
  QPointF right;
  // measure and headAngle go straight to arrowHeadPoints, which writes the two barb ends into left
  // and right.
  arrowHeadPoints(tail.x(), tail.y(), tip.x(), tip.y(), shape.measure, shape.headAngle, left, right);
  QPainterPath path(tail);
  path.lineTo(tip);
  path.lineTo(left);
  // moveTo starts a new subpath at the tip, so the second barb is drawn from the tip and no edge
  // joins the two barb ends.
  path.moveTo(tip);
  path.lineTo(right);
  FigureObject* figure = pageFigure(page, FigureFreePath);
  figure->setPath(path);
  return figure;
}

FigureObject* ellipseFigure(PageScene* page, const RecognizedShape& shape) {
  const QList<QPointF>& k = shape.keyPoints;
  // k[0] is the centre; k[1]–k[2] and k[3]–k[4] span the two axes, and each span is halved into
  // the radii a and b.
  double a = QLineF(k[1], k[2]).length() / 2;
  const double b = QLineF(k[3], k[4]).length() / 2;
  // Radii within 5% of each other snap to a circle: a = 103 and b = 100 give 0.03 < 0.05, so a
  // becomes 100. The b > 0 test keeps the ratio from dividing by zero.
  if (b > 0 && std::abs(a / b - 1) < 0.05) a = b;
  QPainterPath path;
  path.addEllipse(QRectF(k[0].x() - a, k[0].y() - b, 2 * a, 2 * b));
  FigureObject* figure = pageFigure(page, FigureFreePath);
  figure->setPath(path);
  // The ellipse is built axis-aligned around k[0], then turned by the negated measure.
  figure->rotateItem(-shape.measure);
  return figure;
}

BaseObject* keptStroke(PageScene* page, const CurveObject* stroke) {
  // A missing stroke, or one with no points, leaves nothing to add, so the result is null.
  if (!stroke || stroke->pointCount() == 0) return nullptr;
  auto* pencil = new CurveObject;
  pencil->setColor(stroke->color());
  pencil->setPenWidth(stroke->penWidth());
  pencil->setLineStyle(stroke->lineStyle());
  pencil->setTransparence(stroke->transparence());
  // The points are copied already mapped into scene coordinates, so the new stroke needs no
  // transform of its own.
  for (const QPointF& p : scenePoints(*stroke)) pencil->addPoint(p);
  pencil->finishStroke();
  page->pushAddObject(pencil, true);
  return pencil;
}

}  // namespace

RecognizedShape recognizeStroke(const CurveObject& stroke) {
  RecognizedShape shape;
  // recognizeShape fills kind, keyPoints, measure and headAngle through its reference parameters;
  // its return value becomes recognized.
  shape.recognized =
      recognizeShape(scenePoints(stroke), shape.kind, shape.keyPoints, shape.measure, shape.headAngle);
  return shape;
}

BaseObject* addRecognizedShape(PageScene* page, const RecognizedShape& shape, const CurveObject* stroke) {
  if (!page) return nullptr;
  const QString& kind = shape.kind;
  const QList<QPointF>& k = shape.keyPoints;
  // Any non-finite measure, head angle or key point sends the stroke to the fallback before its
  // kind is looked at.
  bool usable = shape.recognized && std::isfinite(shape.measure) && std::isfinite(shape.headAngle);
  for (const QPointF& p : k) usable = usable && finite(p);
  if (!usable) return keptStroke(page, stroke);

  if (kind == QLatin1String("Beeline") && k.size() >= 2) {
    QPointF p1 = k[0];
    QPointF p2 = k[1];
    // The object count is compared before and after addLine: if it grew, the last object is the
    // new line; otherwise nothing was added and null is returned.
    const int before = page->objectList().size();
    page->addLine(p1, p2);
    return page->objectList().size() > before ? page->objectList().last() : nullptr;
  }
  FigureObject* figure = nullptr;
  if (kind == QLatin1String("LineArrow") && k.size() >= 2) figure = arrowFigure(page, shape);
  else if ((kind == QLatin1String("Polyline") || kind == QLatin1String("Angle")) && k.size() >= 2)
    figure = figureThrough(page, FigureFreePath, k);
  else if (kind == QLatin1String("Ellipse") && k.size() >= 5) figure = ellipseFigure(page, shape);
  else if (kind == QLatin1String("Triangle") && k.size() >= 3)
    figure = figureThrough(page, FigureIsoscelesTriangle, k.mid(0, 3));
  else if ((kind == QLatin1String("Polygon") || kind == QLatin1String("Rectangle")) && k.size() >= 3)
    figure = figureThrough(page, FigurePolygon, k);
  // Reached for an unknown kind or too few key points for the kind named.
  if (!figure) return keptStroke(page, stroke);
  page->pushAddObject(figure, true);
  return figure;
}
