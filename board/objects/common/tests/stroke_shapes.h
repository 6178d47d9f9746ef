// Strokes for recogniser tests and benchmarks.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>

#include <cmath>

// Points every `step` along the corners in order (closed back to the first
// corner when `close`); the final corner itself is not added.
inline QList<QPointF> outlineStroke(QList<QPointF> corners, double step, bool close) {
  QList<QPointF> out;
  if (close) corners << corners.first();
  for (int i = 0; i + 1 < corners.size(); ++i) {
    const QPointF a = corners[i], b = corners[i + 1];
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    const int n = int(len / step);
    for (int k = 0; k < n; ++k) out << a + (b - a) * (k * step / len);
  }
  return out;
}

// `n` points on an ellipse with half axes rx, ry turned by `turnDeg` (on screen, clockwise).
inline QList<QPointF> ellipseStroke(QPointF centre, double rx, double ry, double turnDeg, int n) {
  QList<QPointF> out;
  const double t = turnDeg * M_PI / 180;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double x = rx * std::cos(a), y = ry * std::sin(a);
    out << centre + QPointF(x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t));
  }
  return out;
}
