// The objects the recorded-step fuzzer's page holds, with fixed ids: its
// seeds are recordings of edits of these objects.
#pragma once

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/scene/page_scene.h"

namespace fuzzpage {

enum KnownId { kFigureId = 9001, kStrokeId, kLineId, kImageId };

// The figure, the stroke, the line and the picture, on the page in that order.
inline QList<BaseObject*> addKnownObjects(PageScene* page) {
  auto* figure = new FigureObject;
  figure->buildFigure(FigureRectangle, QRectF(100, 100, 80, 40));
  auto* stroke = new CurveObject;
  stroke->addPoint(QPointF(200, 200));
  stroke->addPoint(QPointF(260, 230));
  stroke->addPoint(QPointF(300, 210));
  stroke->finishStroke();
  auto* line = static_cast<LineObject*>(createObject(LineObjectType));
  line->setLine(0, QPointF(50, 400), QPointF(250, 420));
  auto* image = new ImageObject;
  QImage picture(16, 12, QImage::Format_ARGB32);
  picture.fill(Qt::darkGreen);
  image->setPixmap(QPixmap::fromImage(picture));
  image->setRect(QRectF(400, 300, 64, 48));
  const QList<BaseObject*> objects{figure, stroke, line, image};
  int id = kFigureId;
  for (BaseObject* object : objects) {
    object->setObjectId(id++);
    page->addObject(object);
  }
  return objects;
}

}  // namespace fuzzpage
