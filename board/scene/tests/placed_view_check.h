// A page of every kind of object, shown by a view that sits somewhere inside
// its window, checked pixel by pixel in the window's own backing store after
// small repaints over each object (as a user's screen gets them).
#pragma once

#include <QBackingStore>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "board/objects/combine_object.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"

namespace placedview {

inline const QColor kPage(250, 248, 235);

struct Placed {
  QString kind;
  BaseObject* object;
};

inline QPixmap solid(int w, int h, QColor c) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}

// A stroke of that pen across the cell, drawn point by point as the page does.
inline CurveObject* stroke(int type, QPointF at) {
  auto* s = static_cast<CurveObject*>(createObject(type));
  s->setColor(QColor(200, 0, 0));
  s->setPenWidth(8);
  if (auto* t = qobject_cast<TextureCurve*>(s)) t->setTexture(solid(16, 16, Qt::blue));
  if (auto* o = qobject_cast<ObjectCurve*>(s)) o->setPixmap(solid(20, 20, Qt::darkGreen));
  if (auto* b = qobject_cast<BorderCurve*>(s)) b->setBorderColor(QColor(0, 0, 120));
  QImage ink(1200, 900, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  for (int i = 0; i <= 20; ++i) {
    const QPointF p = at + QPointF(10 + i * 7, 50 + 25 * std::sin(i / 3.0));
    s->addPoint(type == MaobiCurveType ? encodeWidthPoint(p, 8, 12) : p);
    s->drawNewSegments(&painter);
  }
  painter.end();
  s->finishStroke();
  return s;
}

// Every kind drawn by itself, one per 170 x 130 cell from the page's top-left,
// strokes below and above a text so that both the cached layer and the
// objects' own painting are used.
inline std::vector<Placed> fillPage(PageScene* page) {
  std::vector<Placed> placed;
  auto cell = [&](int i) { return QPointF(20 + (i % 5) * 170, 20 + (i / 5) * 130); };
  int i = 0;
  auto add = [&](const QString& kind, BaseObject* object) {
    page->addObject(object);
    placed.push_back({kind, object});
  };
  add("pen", stroke(CurveObjectType, cell(i++)));
  add("texture pen", stroke(TextureCurveType, cell(i++)));
  add("soft pen", stroke(SoftCurveType, cell(i++)));
  auto* figure = new FigureObject;
  figure->buildFigure(FigureRectangle, QRectF(cell(i++) + QPointF(10, 20), QSizeF(130, 80)));
  figure->setFillColor(QColor(0, 160, 0));
  add("figure", figure);
  auto* line = new LineObject;
  line->setColor(QColor(0, 0, 200));
  line->setPenWidth(8);
  const QPointF l = cell(i++);
  line->setLine(LineArrow, l + QPointF(10, 20), l + QPointF(150, 100));
  add("line", line);
  auto* picture = new ImageObject;
  picture->setPixmap(solid(30, 20, QColor(255, 160, 0)));
  picture->setRect(QRectF(cell(i++) + QPointF(10, 10), QSizeF(140, 100)));
  add("picture", picture);
  auto* text = new TextObject;
  text->setHtml(QStringLiteral("<p style='font-size:40px;color:#0000c0'><b>Ab Cd</b></p>"));
  text->setPos(cell(i++) + QPointF(10, 10));
  add("text", text);
  add("brush pen", stroke(MaobiCurveType, cell(i++)));
  add("highlighter", stroke(TransparentCurveType, cell(i++)));
  add("flat brush", stroke(BorderCurveType, cell(i++)));
  auto* table = new TableObject;
  table->setColor(QColor(0, 0, 0));
  table->setPenWidth(4);
  table->setRect(QRectF(cell(i++) + QPointF(5, 5), QSizeF(2 * 80 + 10, 2 * 40 + 10)));
  table->fitRect();
  add("table", table);
  add("stamp pen", stroke(ObjectCurveType, cell(i++)));
  auto* a = new FigureObject;
  a->buildFigure(FigureEllipse, QRectF(cell(i) + QPointF(10, 10), QSizeF(70, 90)));
  a->setFillColor(QColor(120, 0, 160));
  auto* b = new FigureObject;
  b->buildFigure(FigureRectangle, QRectF(cell(i++) + QPointF(80, 30), QSizeF(70, 70)));
  b->setFillColor(QColor(0, 120, 160));
  page->addObject(a);
  page->addObject(b);
  page->pushCombine({a, b});
  for (BaseObject* o : page->objectList())
    if (o->objectType() == CombineObjectType) placed.push_back({"group", o});
  add("recognised pen", stroke(IntelligenceCurveType, cell(i++)));
  return placed;
}

inline bool inked(QRgb p) {
  return std::max({std::abs(qRed(p) - kPage.red()), std::abs(qGreen(p) - kPage.green()),
                   std::abs(qBlue(p) - kPage.blue())}) > 48;
}

inline bool sentinel(QRgb p) { return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 255; }

// The window's own picture, as the screen gets it.
inline QImage backingStore(QWidget* window) {
  QBackingStore* store = window->backingStore();
  if (!store) return QImage();
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  return image ? image->copy() : QImage();
}

// For each object: the window's pixels over a small area on it are wiped,
// the view repaints that area alone, and the area must then show the ink
// the page has there (the page drawn by itself, object by object).
// Returns how many objects were in sight and checked.
inline int expectEachDrawnInPlace(QWidget* window, QGraphicsView* view, PageScene* page,
                                   const std::vector<Placed>& placed) {
  QWidget* viewport = view->viewport();
  const QPoint origin = viewport->mapTo(window, QPoint(0, 0));
  const QRect shownArea = viewport->rect();
  QImage reference(shownArea.size(), QImage::Format_ARGB32_Premultiplied);
  reference.fill(Qt::black);
  {
    PageScene::setObjectLayerEnabled(false);
    QPainter painter(&reference);
    page->render(&painter, QRectF(shownArea), view->mapToScene(shownArea).boundingRect(),
                 Qt::IgnoreAspectRatio);
    PageScene::setObjectLayerEnabled(true);
  }
  int checked = 0;
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.kind.toStdString());
    // The inked pixel of the reference nearest the object's centre.
    const QRect box = view->mapFromScene(p.object->sceneRect()).boundingRect() & shownArea;
    if (box.width() < 20 || box.height() < 20) continue;
    ++checked;
    QPoint best(-1, -1);
    double bestDistance = 1e9;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        if (!inked(reference.pixel(x, y))) continue;
        const double d = std::hypot(x - box.center().x(), y - box.center().y());
        if (d < bestDistance) bestDistance = d, best = QPoint(x, y);
      }
    EXPECT_NE(best, QPoint(-1, -1)) << "the page shows no ink of it";
    if (best == QPoint(-1, -1)) continue;
    const QRect small = QRect(best - QPoint(16, 16), QSize(32, 32)) & shownArea;

    QImage* store = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
    if (!store) {
      ADD_FAILURE() << "no backing store";
      return checked;
    }
    {
      QPainter wipe(store);
      wipe.setCompositionMode(QPainter::CompositionMode_Source);
      wipe.fillRect(small.translated(origin), QColor(255, 0, 255));
    }
    viewport->repaint(small);
    const QImage shown = backingStore(window);
    int wanted = 0, found = 0, left = 0;
    for (int y = small.top(); y <= small.bottom(); ++y)
      for (int x = small.left(); x <= small.right(); ++x) {
        const QRgb there = shown.pixel(origin + QPoint(x, y));
        left += sentinel(there);
        if (!inked(reference.pixel(x, y))) continue;
        ++wanted;
        found += inked(there);
      }
    if (!qEnvironmentVariableIsEmpty("ZEV_PROBE_DIR")) {
      const QString dir = qEnvironmentVariable("ZEV_PROBE_DIR") + QStringLiteral("/%1_%2_").arg(origin.x()).arg(checked);
      shown.save(dir + QStringLiteral("shown.png"));
      reference.save(dir + QStringLiteral("reference.png"));
    }
    EXPECT_EQ(left, 0) << "the repaint left part of the area unpainted";
    EXPECT_GT(wanted, 10);
    EXPECT_GE(found * 10, wanted * 8) << found << " of " << wanted << " inked pixels shown at " << best.x() << ","
                                      << best.y() << " of the view";
  }
  return checked;
}

}  // namespace placedview
