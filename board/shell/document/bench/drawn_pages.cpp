#include "board/shell/document/bench/drawn_pages.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>

#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"

namespace benchpages {
namespace {

// Handwriting-like: about 120 x 60, each stroke a little apart.
CurveObject* stroke(int page, int i, QImage& ink) {
  auto* s = new CurveObject;
  s->setColor(QColor::fromHsv((page * 37 + i) % 360, 200, 180));
  const QPointF origin(40 + (i % 15) * 120, 40 + (i / 15) * 50);
  for (int k = 0; k < kPoints; ++k) {
    const double t = k / double(kPoints);
    s->addPoint(origin + QPointF(110 * t + 5 * std::sin(t * 31 + i), 25 + 20 * std::sin(t * 11 + page)));
  }
  // All segments at once: the finished stroke keeps its picture as a live one does.
  QPainter painter(&ink);
  s->drawNewSegments(&painter);
  painter.end();
  s->finishStroke();
  return s;
}

}  // namespace

QList<PageScene*> drawnPages(int count, int strokes) {
  QList<PageScene*> pages;
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int p = 0; p < count; ++p) {
    auto* page = new PageScene;
    for (int i = 0; i < strokes; ++i) page->addObject(stroke(p, i, ink));
    // The next page is drawn on a new one: the view leaves this one.
    page->deactivate();
    pages << page;
  }
  return pages;
}

}  // namespace benchpages
