// Helpers for the page tests: a stand-in for the board view and page snapshots.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "board/objects/base_object.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/pen_curves.h"
#include "board/scene/page_scene.h"

// What the page asks of its view: undo/redo enabling, replay state, and the
// shape recogniser.
class FakeView : public QObject {
  Q_OBJECT
 public:
  FakeView() { setObjectName(QStringLiteral("GraphicsView")); }
  QString pageText = QStringLiteral("1 / 1");
  // Q_INVOKABLE makes this callable through Qt's meta-object system. It returns whatever a test
  // put in pageText, "1 / 1" by default.
  Q_INVOKABLE QString pageNumberText() const { return pageText; }
  bool canUndo = false;
  bool canRedo = false;
  // recognised counts figureRecognize calls, and playStates records every play state in the order
  // it arrived.
  int recognised = 0;
  QList<int> playStates;
 public slots:
  void canUndoChanged(bool v) { canUndo = v; }
  void canRedoChanged(bool v) { canRedo = v; }
  void playStateChange(int state) { playStates.append(state); }
  void playProgress(int, int) {}
  void figureRecognize(IntelligenceCurve*) { ++recognised; }
};

namespace scenetest {

// Everything an undo step may change, object by object, in stacking order.
inline QString snapshot(PageScene* page, bool sorted = false) {
  QString s;
  QStringList entries;
  // Values are rounded to three decimals, so tiny floating-point differences do not change the
  // text. For example, 12.34567 becomes qRound64(12345.67) = 12346, which gives 12.346.
  auto num = [](double v) { return QString::number(qRound64(v * 1000) / 1000.0); };
  for (BaseObject* o : page->objectList()) {
    const QTransform t = o->sceneTransform();
    const QRectF r = o->rect();
    const QRectF sr = o->sceneRect();
    s += QStringLiteral("[id %1 type %2 ").arg(o->objectId()).arg(o->objectType());
    s += QStringLiteral("t(%1 %2 %3 %4 %5 %6) ")
             .arg(num(t.m11()), num(t.m12()), num(t.m21()), num(t.m22()), num(t.dx()), num(t.dy()));
    s += QStringLiteral("r(%1 %2 %3 %4) ").arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()));
    s += QStringLiteral("sr(%1 %2 %3 %4) ").arg(num(sr.x()), num(sr.y()), num(sr.width()), num(sr.height()));
    s += QStringLiteral("c%1 a%2 w%3 s%4 l%5 v%6 ")
             .arg(o->color().name(QColor::HexArgb))
             .arg(num(o->transparence()))
             .arg(num(o->penWidth()))
             .arg(o->lineStyle())
             .arg(o->isLocked())
             .arg(o->isVisible());
    // A curve adds its point count and points, plus a count of grid samples that fall inside its
    // clip path.
    if (auto* c = dynamic_cast<CurveObject*>(o)) {
      s += QStringLiteral("pts%1 ").arg(c->pointCount());
      for (const QPointF& p : c->points()) s += num(p.x()) + "," + num(p.y()) + " ";
      // The visible area, sampled: equal areas may be built of different path elements.
      int inside = 0;
      const QPainterPath clip = c->clipPath();
      // The grid runs in steps of 5: 100 columns from -50 to 445 and 60 rows from -50 to 245,
      // which is 6000 samples in the path's own coordinates. Any area outside that box is not
      // counted.
      for (int gx = -50; gx < 450; gx += 5)
        for (int gy = -50; gy < 250; gy += 5) inside += clip.contains(QPointF(gx, gy)) ? 1 : 0;
      s += QStringLiteral("clip%1 ").arg(inside);
    }
    // Images are sampled on the same grid, using their visible area.
    if (auto* im = dynamic_cast<ImageObject*>(o)) {
      int inside = 0;
      const QPainterPath area = im->visibleArea();
      for (int gx = -50; gx < 450; gx += 5)
        for (int gy = -50; gy < 250; gy += 5) inside += area.contains(QPointF(gx, gy)) ? 1 : 0;
      s += QStringLiteral("visible%1 ").arg(inside);
    }
    if (auto* f = dynamic_cast<FigureObject*>(o)) {
      s += "fill" + f->fillColor().name(QColor::HexArgb) + " v";
      for (const QPointF& p : f->anglePoints()) s += num(p.x()) + "," + num(p.y()) + " ";
    }
    QStringList kids;
    // Child ids are listed in order, so a change in group membership or child order changes the
    // entry.
    for (BaseObject* k : o->childObjects()) kids << QString::number(k->objectId());
    entries << s + "kids(" + kids.join(',') + ")]";
    s.clear();
  }
  // Sorting compares pages regardless of stacking order. Each entry starts with its id text, so
  // ids sort as text, and "id 10" comes before "id 2".
  if (sorted) entries.sort();
  return entries.join('\n');
}

}  // namespace scenetest
