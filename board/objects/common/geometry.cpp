#include "board/objects/common/geometry.h"

#include <QtCore/QLineF>

#include <algorithm>
#include <cmath>

namespace {

// The constant the board has always used for pi; results depend on it.
constexpr double kPi = 3.1415926;
constexpr float kPiF = 3.1415926f;
constexpr double kVertical = 10000;
// Simplification tolerance of closed strokes per unit of their narrower extent.
constexpr double kClosedTolerancePerUnit = 0.12;

double slopeOf(const QPointF& a, const QPointF& b) {
  return a.x() == b.x() ? kVertical : (a.y() - b.y()) / (a.x() - b.x());
}

// Signed distance of p from the line y = k x + c.
double lineDistance(double k, double c, const QPointF& p) { return (k * p.x() - p.y() + c) / std::sqrt(k * k + 1); }

// Slope of the perpendicular bisector of a-b, and its intercept, in single precision.
void perpendicularBisector(const QPointF& a, const QPointF& b, float& slope, float& intercept) {
  if (b.x() == a.x()) {
    slope = -1.0f / 10000.0f;
  } else {
    const float m = float((b.y() - a.y()) / (b.x() - a.x()));
    slope = m == 0.0f ? 10000.0f : -1.0f / m;
  }
  const float mx = float((a.x() + b.x()) / 2), my = float((a.y() + b.y()) / 2);
  intercept = my - slope * mx;
}

double fanArea(const QList<QPointF>& p, const QPointF& g) {
  double f = 0;
  for (int i = 0; i + 1 < p.size(); ++i) f += triangleArea(g, p[i], p[i + 1]);
  return f;
}

// The one of the candidates farthest from the chord first-last; the first wins ties.
QPointF angleVertex(const QList<QPointF>& p, const QPointF cands[4]) {
  const QPointF& first = p.first();
  const QPointF& last = p.last();
  const double k = slopeOf(first, last);
  const double c = first.y() - k * first.x();
  QPointF best = cands[0];
  double bestDist = std::fabs(lineDistance(k, c, cands[0]));
  for (int i = 1; i < 4; ++i) {
    const double d = std::fabs(lineDistance(k, c, cands[i]));
    if (d > bestDist) {
      bestDist = d;
      best = cands[i];
    }
  }
  return best;
}

}  // namespace

double singlePrecision(double v) {
  const volatile float f = static_cast<float>(v);
  return f;
}

double absValue(double v) { return v < 0 ? -v : v; }
double maxValue(double a, double b) { return a > b ? a : b; }
double minValue(double a, double b) { return a < b ? a : b; }

double lineLength(const QPointF& p1, const QPointF& p2) {
  const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
  return std::sqrt(dx * dx + dy * dy);
}

double lineAngle(const QPointF& p1, const QPointF& p2) { return QLineF(p1, p2).angle(); }

double angleBetween(const QPointF& a, const QPointF& vertex, const QPointF& b) {
  return QLineF(b, vertex).angleTo(QLineF(a, vertex));
}

void arrowHeadPoints(double x1, double y1, double x2, double y2, double length, double angleDeg, QPointF& left,
                     QPointF& right) {
  const double dx = x2 - x1, dy = y2 - y1;
  // atan of the quotient, not atan2: the branch below picks the side. A shaft
  // of no length has no direction; take it as horizontal.
  const double t = (dx == 0 && dy == 0) ? 0.0 : std::atan(dy / dx);
  const double a = angleDeg / 180 * kPi;
  const double t1 = t - a, t2 = t + a;
  const double s = x1 > x2 ? 1.0 : -1.0;
  left = QPointF(x2 + s * length * std::cos(t1), y2 + s * length * std::sin(t1));
  right = QPointF(x2 + s * length * std::cos(t2), y2 + s * length * std::sin(t2));
}

double triangleArea(const QPointF& a, const QPointF& b, const QPointF& c) {
  const double p = lineLength(a, b), q = lineLength(b, c), r = lineLength(c, a);
  const double prod = (p + q + r) * (p + q - r) * (p - q + r) * (-p + q + r);
  // Rounding makes a flat triangle's product slightly negative; its area is 0.
  return prod > 0 ? 0.25 * std::sqrt(prod) : 0.0;
}

void bisectorLine(const QPointF& a, const QPointF& vertex, const QPointF& b, float& slope, float& intercept) {
  float d = float(std::atan2(float(a.y() - vertex.y()), float(a.x() - vertex.x()))) * 180.0f / kPiF;
  if (a.y() - vertex.y() < 0) d += 360.0f;
  float e = float(std::atan2(float(b.y() - vertex.y()), float(b.x() - vertex.x()))) * 180.0f / kPiF;
  if (b.y() - vertex.y() < 0) e += 360.0f;
  const float dir = (e - d) * 0.5f + d;
  slope = std::tan(dir * kPiF / 180.0f);
  intercept = float(vertex.y()) - slope * float(vertex.x());
}

QRectF circumcircleRect(const QPointF& a, const QPointF& b, const QPointF& c) {
  float s1, i1, s2, i2;
  perpendicularBisector(a, b, s1, i1);
  perpendicularBisector(b, c, s2, i2);
  const float x = (i2 - i1) / (s1 - s2);
  const float y = x * s1 + i1;
  const float r = float(lineLength(QPointF(x, y), a));
  return QRectF(x - r, y - r, 2 * r, 2 * r);
}

// The incentre is the mean of the corners weighted by the opposite sides'
// lengths, which holds for any corner order (two intersected bisector lines
// do not: a bisector's direction is ambiguous by half a turn). The size is a
// signed distance from the line b-c taken as y = s*x + t: negative where the
// incentre's y is greater than s*x + t (for a vertical b-c, where its x is
// less than the line's). Such a rectangle bounds the same circle. Flat triangles have
// no incircle and give a rectangle of no size.
QRectF incircleRect(const QPointF& a, const QPointF& b, const QPointF& c) {
  const double la = lineLength(b, c), lb = lineLength(c, a), lc = lineLength(a, b);
  const double perimeter = la + lb + lc;
  const QPointF u = b - a, v = c - a;
  const double area = std::fabs(u.x() * v.y() - u.y() * v.x()) / 2;
  if (!(perimeter > 0) || !(area > 0)) return QRectF(a, QSizeF(0, 0));
  const QPointF centre = (a * la + b * lb + c * lc) / perimeter;
  const double r = 2 * area / perimeter;
  const double side = c.x() == b.x() ? centre.x() - c.x()
                                     : (c.y() - b.y()) / (c.x() - b.x()) * (centre.x() - c.x()) - (centre.y() - c.y());
  const double signedR = side < 0 ? -r : r;
  return QRectF(centre.x() - signedR, centre.y() - signedR, 2 * signedR, 2 * signedR);
}

void smoothPoint(QList<QPointF>& window, QPointF& p) {
  const int n = window.size();
  if (n > 5) return;
  window.append(p);
  if (n == 1) {
    p = window.first();
  } else if (n >= 2) {
    QPointF sum;
    for (int i = 0; i < n; ++i) sum += window[i];
    p = sum / n;
  }
  if (n == 5) window.removeFirst();
}

void simplifyPolyline(const QList<QPointF>& in, QList<QPointF>& out, double tolerance) {
  const int n = in.size();
  if (n == 0) return;
  out.append(in[0]);
  QPointF k = in[0];
  int c = 0;
  for (int i = 2; i < n; ++i) {
    const double s = in[i].x() == k.x() ? kVertical : (in[i].y() - k.y()) / (in[i].x() - k.x());
    const double intercept = k.y() - s * k.x();
    const double norm = std::sqrt(s * s + 1);
    for (int j = c + 1; j < i; ++j) {
      if (std::fabs(s * in[j].x() - in[j].y() + intercept) / norm > tolerance) {
        k = in[i];
        out.append(in[i]);
        c = i;
        break;
      }
    }
  }
  out.append(in[n - 1]);
}

bool recognizeShape(const QList<QPointF>& p, QString& kind, QList<QPointF>& keyPoints, double& measure,
                    double& headAngle) {
  const int n = p.size();
  if (n < 2) return false;

  QPointF g;
  double pathLength = 0;
  for (int i = 0; i < n; ++i) {
    g += p[i];
    if (i > 0) pathLength += lineLength(p[i - 1], p[i]);
  }
  g /= n;

  // Diameter over all pairs; the first pair with the largest distance wins.
  // The root is monotone, so only a pair whose square beats the winner's can
  // win; the root then decides, so ties fall as they do on the distances.
  double diameter = -1, best2 = -1;
  int ia = 0, ib = 1;
  for (int i = 0; i < n; ++i) {
    const double xi = p[i].x(), yi = p[i].y();
    for (int j = i + 1; j < n; ++j) {
      const double dx = p[j].x() - xi, dy = p[j].y() - yi;
      const double d2 = dx * dx + dy * dy;
      if (d2 > best2) {
        const double d = std::sqrt(d2);
        if (d > diameter) {
          diameter = d;
          best2 = d2;
          ia = i;
          ib = j;
        }
      }
    }
  }
  // A dot or a tremble: no direction to speak of, and the ratios below would divide by ~0.
  if (diameter < 2) return false;
  const QPointF a = p[ia], b = p[ib];

  const double k = slopeOf(a, b);
  const double c0 = a.y() - k * a.x();
  QPointF cPt = p[0], dPt = p[0];
  double maxD = 0, minD = 0;
  for (const QPointF& q : p) {
    const double d = lineDistance(k, c0, q);
    if (d > maxD) {
      maxD = d;
      cPt = q;
    }
    if (d < minD) {
      minD = d;
      dPt = q;
    }
  }

  QList<QPointF> simple;
  simplifyPolyline(p, simple);
  int m = simple.size();
  const double endDist = lineLength(p[0], p[n - 1]);
  const double lastDist = std::fabs(lineDistance(k, c0, p[n - 1]));
  const QPointF cands[4] = {a, cPt, b, dPt};

  auto openStroke = [&]() {
    if (m == 2) {
      kind = QStringLiteral("Beeline");
      keyPoints = {p[0], p[n - 1]};
    } else if (m == 3) {
      kind = QStringLiteral("Angle");
      keyPoints = {p[0], angleVertex(p, cands), p[n - 1]};
    } else {
      kind = QStringLiteral("Polyline");
      keyPoints = simple;
    }
  };

  if (endDist == diameter) {  // the ends are the farthest points
    openStroke();
    return true;
  }
  if (lastDist > 10 && lastDist < 60 && lastDist / diameter < 0.2 && endDist / diameter > 0.5) {
    kind = QStringLiteral("LineArrow");
    keyPoints = {p[0], b};
    measure = lineLength(b, p[n - 1]);
    headAngle = QLineF(p[n - 1], b).angleTo(QLineF(a, b));
    return true;
  }
  if (endDist / pathLength < 0.08) {  // closed
    // 12 units suit a shape about 100 across; a smaller one drawn with the
    // same tolerance loses its corners (a circle of radius 35 keeps five
    // points, and no quadrilateral fits it). Scale it down with the shape.
    const double across = std::min(diameter, std::fabs(maxD) + std::fabs(minD));
    const double tolerance = std::clamp(across * kClosedTolerancePerUnit, 1.0, 12.0);
    if (tolerance < 12) {
      simple.clear();
      simplifyPolyline(p, simple, tolerance);
      m = simple.size();
    }
    if (m == 4) {
      kind = QStringLiteral("Triangle");
      keyPoints = {a, b, std::fabs(minD) > std::fabs(maxD) ? dPt : cPt};
      return true;
    }
    if (m == 5) {
      const double f = fanArea(p, g);
      if (std::fabs(0.5 * diameter * (std::fabs(maxD) + std::fabs(minD)) / f - 1) >= 0.1) return false;
      if (std::fabs(std::fabs(b.x() - a.x()) * std::fabs(b.y() - a.y()) / f - 1) < 0.06) {
        kind = QStringLiteral("Rectangle");
        keyPoints = {a, QPointF(a.x(), b.y()), b, QPointF(b.x(), a.y())};
      } else {
        kind = QStringLiteral("Polygon");
        keyPoints = {a, cPt, b, dPt, a};
      }
      measure = 0;
      return true;
    }
    if (m > 5) {
      const double f = fanArea(p, g);
      if (std::fabs(diameter * kPi * lineLength(cPt, dPt) * 0.25 / f - 1) < 0.1) {
        kind = QStringLiteral("Ellipse");
        keyPoints = {g, a, b, cPt, dPt};
        measure = lineAngle(a, b);
      } else {
        kind = QStringLiteral("Polygon");
        keyPoints = simple;
        measure = 0;
      }
      return true;
    }
    return false;
  }
  if (m == 3) {
    kind = QStringLiteral("Angle");
    keyPoints = {p[0], angleVertex(p, cands), p[n - 1]};
  } else {
    kind = QStringLiteral("Polyline");
    keyPoints = simple;
  }
  return true;
}
