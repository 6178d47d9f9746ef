// Plane geometry of the board and the freehand shape recogniser. Coordinates
// are the caller's; y grows downwards. A line's angle is QLineF's: degrees in
// [0, 360), counter-clockwise on screen. Lines given by slope and intercept use
// the slope 10000 for a vertical line.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

double absValue(double v);
// v rounded to the nearest float, as a double. Through a volatile float: gcc
// 12 at -O2 folds a vectorised pair of double-float-double conversions away.
double singlePrecision(double v);
double maxValue(double a, double b);
double minValue(double a, double b);
double lineLength(const QPointF& p1, const QPointF& p2);
// QLineF(p1, p2).angle().
double lineAngle(const QPointF& p1, const QPointF& p2);
// (angle of a->vertex) - (angle of b->vertex), in [0, 360).
double angleBetween(const QPointF& a, const QPointF& vertex, const QPointF& b);
// The two barb ends of an arrow head at (x2, y2), pointing back towards (x1, y1)
// at +-angleDeg from the shaft.
void arrowHeadPoints(double x1, double y1, double x2, double y2, double length, double angleDeg, QPointF& left,
                     QPointF& right);
// Heron's formula; 0 for a degenerate triangle.
double triangleArea(const QPointF& a, const QPointF& b, const QPointF& c);
// The line bisecting the angle a-vertex-b as y = slope * x + intercept.
void bisectorLine(const QPointF& a, const QPointF& vertex, const QPointF& b, float& slope, float& intercept);
// Squares bounding the circle through / inscribed in the triangle.
QRectF circumcircleRect(const QPointF& a, const QPointF& b, const QPointF& c);
QRectF incircleRect(const QPointF& a, const QPointF& b, const QPointF& c);
// Moving average over the window of recent input points (at most 5 kept);
// `p` is appended to the window and replaced by the smoothed point.
void smoothPoint(QList<QPointF>& window, QPointF& p);
// Keeps a point once the points since the last kept one stray more than
// `tolerance` from the chord; the first and last points are always in the result.
void simplifyPolyline(const QList<QPointF>& in, QList<QPointF>& out, double tolerance = 12);

// Recognises a freehand stroke as one of "Beeline", "LineArrow", "Polyline",
// "Angle", "Triangle", "Rectangle", "Polygon", "Ellipse". Returns false, with
// every output unchanged, when nothing is recognised (fewer than 2 points, a
// stroke within 2 units, a closed stroke of no known shape). Closed strokes
// are simplified with a tolerance that shrinks with their size, so that a
// small circle or rectangle keeps its corners.
// LineArrow: key points tail, tip; measure = barb length, headAngle = barb angle.
// Ellipse: key points centre, long axis ends, short axis ends; measure = long axis angle.
// Rectangle, Polygon: measure = 0.
bool recognizeShape(const QList<QPointF>& stroke, QString& kind, QList<QPointF>& keyPoints, double& measure,
                    double& headAngle);
