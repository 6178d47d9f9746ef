// Shared pieces of the document tests: strokes, document bytes and files.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <limits>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"

namespace doctest {

// A pencil stroke through the points, finished as the page finishes one.
inline CurveObject* stroke(const QList<QPointF>& points, const QColor& color = Qt::black, double width = 6) {
  auto* curve = new CurveObject;
  curve->setColor(color);
  curve->setPenWidth(width);
  // Drawn segment by segment, as the page draws live ink: the finished
  // stroke then keeps its picture.
  QImage ink(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  for (const QPointF& p : points) {
    curve->addPoint(p);
    curve->drawNewSegments(&painter);
  }
  curve->finishStroke();
  return curve;
}

// The frame's header with any values.
inline QByteArray header(qint32 version, double width, double height, qint32 count) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  out << version << width << height << count;
  return bytes;
}

inline QByteArray pageBytes(PageScene* page) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  writePage(out, page);
  return bytes;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every 8-byte occurrence of `value` in the bytes becomes a NaN: a complete
// record with a bad value in it.
inline QByteArray withNaN(QByteArray bytes, double value) {
  QByteArray probe, nan;
  {
    BoardDataStream out(&probe, QIODevice::WriteOnly);
    out << value;
  }
  {
    BoardDataStream out(&nan, QIODevice::WriteOnly);
    out << std::numeric_limits<double>::quiet_NaN();
  }
  for (int at = bytes.indexOf(probe); at >= 0; at = bytes.indexOf(probe, at + 8)) bytes.replace(at, 8, nan);
  return bytes;
}

}  // namespace doctest
