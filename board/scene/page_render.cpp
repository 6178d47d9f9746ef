// Page painting: the page colour, background picture, grid and two-pen
// centre line below the items; the page label and live ink above them.
#include <QFont>
#include <QGraphicsView>
#include <QMetaObject>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "board/objects/base_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/scene/base_tool.h"
#include "board/scene/page_scene.h"

namespace {

// Where a picture of that size goes on a page of that size; empty for no picture.
QRect layoutTarget(int layout, double W, double H, int pw, int ph) {
  switch (layout) {
    case 0:
      return QRect(0, 0, int(W), int(H));
    case 1: {
      const int w = pw > W ? int(W) : pw;
      const int h = ph > H ? int(H) : ph;
      return QRect(int((W - w) * 0.5), int((H - h) * 0.5), w, h);
    }
    case 2: {
      const double s = qMin(W / pw, H / ph);
      const int w = int(pw * s);
      const int h = int(ph * s);
      return QRect(int((W - w) * 0.5), int((H - h) * 0.5), w, h);
    }
    default:
      return QRect();
  }
}

// A spacing that always advances the paint loop.
double usableSpacing(double spacing, double fallback) {
  if (!std::isfinite(spacing)) return fallback;
  return qMax(1.0, spacing);
}

bool objectLayerOn = true;

// Painted by itself alone, changed only through calls that repaint it.
bool layerable(const BaseObject* object) {
  if (object->isSelected() || !object->childItems().isEmpty()) return false;
  const int type = object->objectType();
  return isCurveType(type) || type == FigureObjectType || type == LineObjectType || type == ImageObjectType;
}

// The largest layer kept: a desktop of two 4K screens side by side.
constexpr qint64 kMaxLayerPixels = qint64(7680) * 2160;

}  // namespace

// --- Finished-object layer ---------------------------------------------------------------

void PageScene::setObjectLayerEnabled(bool enabled) { objectLayerOn = enabled; }

bool PageScene::objectLayerFits(const QPainter* painter) const {
  if (!objectLayerOn || views().isEmpty() || objects.isEmpty()) return false;
  const QRect scene = sceneRect().toAlignedRect();
  if (scene.isEmpty() || qint64(scene.width()) * scene.height() > kMaxLayerPixels) return false;
  if (painter->device() && painter->device()->devicePixelRatioF() != 1.0) return false;
  // 1:1 on whole pixels, or smaller (thumbnails): never enlarged or turned.
  const QTransform t = painter->worldTransform();
  if (t.type() > QTransform::TxScale) return false;
  if (t.type() == QTransform::TxScale) return t.m11() > 0 && t.m11() <= 1 && t.m22() > 0 && t.m22() <= 1;
  return t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

namespace {

// Whether `small` is `large` with some entries left out, in the same order;
// `extra` then holds those entries.
bool leavesOut(const QVector<QGraphicsItem*>& large, const QVector<QGraphicsItem*>& small,
               QVector<QGraphicsItem*>& extra) {
  if (small.size() > large.size()) return false;
  int k = 0;
  for (QGraphicsItem* item : large) {
    if (k < small.size() && small.at(k) == item)
      ++k;
    else
      extra.append(item);
  }
  return k == small.size();
}

}  // namespace

void PageScene::updateLayeredObjects() {
  if (!layeredStale) return;
  layeredStale = false;
  // The longest run of layerable objects: a text or a selected object below
  // them is then painted by itself under the layer, not the whole page.
  int bestStart = 0, bestLength = 0, start = 0;
  for (int i = 0; i <= objects.size(); ++i) {
    if (i < objects.size() && layerable(objects.at(i))) continue;
    if (i - start > bestLength) {
      bestStart = start;
      bestLength = i - start;
    }
    start = i + 1;
  }
  QVector<QGraphicsItem*> run;
  run.reserve(bestLength);
  for (int i = bestStart; i < bestStart + bestLength; ++i) run.append(objects.at(i));
  below.clear();
  for (int i = 0; i < bestStart; ++i) below.insert(objects.at(i));
  if (run == layeredObjects) return;
  // Objects added to or taken from the run, the rest in the same order:
  // only their places are drawn again.
  QVector<QGraphicsItem*> changed;
  const bool few = leavesOut(run, layeredObjects, changed) || (changed.clear(), leavesOut(layeredObjects, run, changed));
  layeredObjects = run;
  layeredSet = QSet<QGraphicsItem*>(run.begin(), run.end());
  if (objectLayer.isNull()) return;
  const QRect layer = objectLayer.rect().translated(objectLayerOrigin);
  if (!few || changed.size() > 64) {
    objectLayerDirty = QRegion(layer);
    return;
  }
  for (QGraphicsItem* item : changed)
    objectLayerDirty += item->sceneBoundingRect().toAlignedRect().adjusted(-1, -1, 1, 1) & layer;
}

void PageScene::redrawObjectLayer(const QRect& exposed) {
  const QRect scene = sceneRect().toAlignedRect();
  if (objectLayer.isNull() || objectLayerOrigin != scene.topLeft() || objectLayer.size() != scene.size()) {
    objectLayer = QImage(scene.size(), QImage::Format_ARGB32_Premultiplied);
    objectLayerOrigin = scene.topLeft();
    objectLayerDirty = QRegion(scene);
    objectLayerCarry = QPointF();
  }
  const QRegion now = objectLayerDirty & exposed;
  if (now.isEmpty()) return;
  objectLayerDirty -= now;
  // A few parts apart (the strips a roam step brings in lie on two sides:
  // their bounds would be the whole page); many at once within their bounds.
  if (now.rectCount() <= 16) {
    for (const QRect& part : now) redrawObjectLayerPart(part, QRegion(part));
  } else {
    redrawObjectLayerPart(now.boundingRect(), now);
  }
}

void PageScene::redrawObjectLayerPart(const QRect& box, const QRegion& clip) {
  QList<QGraphicsItem*> found = items(box, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder);
  std::vector<QGraphicsItem*> drawn;
  drawn.reserve(size_t(found.size()));
  for (QGraphicsItem* item : found)
    if (layeredSet.contains(item)) drawn.push_back(item);
  // Drawn apart, then copied in under the region alone: an object may set
  // its own clip while painting, and must not reach past what was cleared.
  QImage fresh(box.size(), QImage::Format_ARGB32_Premultiplied);
  fresh.fill(Qt::transparent);
  if (!drawn.empty()) {
    QPainter painter(&fresh);
    painter.translate(-box.topLeft());
    std::vector<QStyleOptionGraphicsItem> options(drawn.size());
    QGraphicsScene::drawItems(&painter, int(drawn.size()), drawn.data(), options.data(), nullptr);
  }
  QPainter painter(&objectLayer);
  painter.translate(-objectLayerOrigin);
  painter.setClipRegion(clip);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(box.topLeft(), fresh);
}

void PageScene::dropObjectLayer() {
  objectLayer = QImage();
  objectLayerDirty = QRegion();
  layeredObjects.clear();
  layeredSet.clear();
  below.clear();
  layeredStale = true;
}

void PageScene::markObjectLayer(const QList<QRectF>& rects) {
  // Announcing nothing new comes as an empty list.
  if (!rects.isEmpty()) ++contentRevision;
  const QVector<QRectF> ink = std::exchange(inkInvalidations, {});
  if (objectLayer.isNull() || layerTookChange) return;
  const QRect layer = objectLayer.rect().translated(objectLayerOrigin);
  std::vector<QRect> marked;
  marked.reserve(size_t(rects.size()));
  QRect bounds;
  for (const QRectF& r : rects) {
    if (ink.contains(r)) continue;
    const QRect area = r.toAlignedRect().adjusted(-1, -1, 1, 1) & layer;
    if (area.isEmpty()) continue;
    marked.push_back(area);
    bounds |= area;
  }
  // A region of thousands of rectangles costs more to build than drawing
  // their bounds once.
  if (marked.size() > 64) {
    objectLayerDirty += bounds;
    return;
  }
  for (const QRect& area : marked) objectLayerDirty += area;
}

namespace {

// Moves the pixels of `image` by (kx, ky); what comes in is left as it was.
void shiftPixels(QImage& image, int kx, int ky) {
  const int w = image.width();
  const int h = image.height();
  const int rowBytes = (w - std::abs(kx)) * 4;
  if (rowBytes <= 0 || std::abs(ky) >= h) return;
  const int from = kx < 0 ? -kx : 0;
  const int to = kx > 0 ? kx : 0;
  uchar* bits = image.bits();  // detached once, before any row is read
  const qsizetype stride = image.bytesPerLine();
  auto move = [&](int y) {
    std::memmove(bits + y * stride + to * 4, bits + (y - ky) * stride + from * 4, size_t(rowBytes));
  };
  if (ky > 0) {
    for (int y = h - 1; y >= ky; --y) move(y);
  } else {
    for (int y = 0; y < h + ky; ++y) move(y);
  }
}

}  // namespace

void PageScene::shiftObjectLayer(double dx, double dy) {
  if (objectLayer.isNull()) return;
  const QRect layer = objectLayer.rect().translated(objectLayerOrigin);
  // Drawn whole at its next paint, where the objects then are: nothing to move.
  if (objectLayerDirty == QRegion(layer)) {
    objectLayerCarry = QPointF();
    return;
  }
  const QPointF want = objectLayerCarry + QPointF(dx, dy);
  const int kx = int(std::lround(want.x()));
  const int ky = int(std::lround(want.y()));
  objectLayerCarry = want - QPointF(kx, ky);
  if (!objectLayerCarry.isNull()) objectLayerInexact = true;
  if (std::abs(kx) >= layer.width() || std::abs(ky) >= layer.height()) {
    objectLayerDirty = QRegion(layer);
    return;
  }
  if (kx == 0 && ky == 0) return;
  shiftPixels(objectLayer, kx, ky);
  QRegion dirty = objectLayerDirty.translated(kx, ky) & layer;
  dirty += QRegion(layer) - QRegion(layer.translated(kx, ky));
  objectLayerDirty = dirty;
}

bool PageScene::prepareObjectLayer(bool announce) {
  // Changes not yet announced (an edit just before a render) reach the
  // layer first; a view paints only after they were.
  if (announce) announceChanges();
  updateLayeredObjects();
  return !layeredObjects.isEmpty();
}

void PageScene::paintObjectLayer(QPainter* painter, const QRect& exposed) {
  const QRect area = exposed & sceneRect().toAlignedRect();
  redrawObjectLayer(area);
  painter->save();
  if (painter->worldTransform().type() == QTransform::TxScale)
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(area, objectLayer, area.translated(-objectLayerOrigin));
  painter->restore();
}

void PageScene::drawItems(QPainter* painter, int numItems, QGraphicsItem* items[],
                          const QStyleOptionGraphicsItem options[], QWidget* widget) {
  // A thumbnail uses the layer a view already has; it does not make one (of
  // the whole page at full size) for a page no view has painted yet.
  const bool layerWanted = !(foregroundApart && objectLayer.isNull());
  if (!layerWanted || !objectLayerFits(painter) || !prepareObjectLayer(widget == nullptr)) {
    if (!objectLayer.isNull() && views().isEmpty() && !keepsObjectLayer()) dropObjectLayer();
    QGraphicsScene::drawItems(painter, numItems, items, options, widget);
    return;
  }
  // What this paint shows, in scene coordinates. The system clip is in the
  // window's pixels: a view's viewport sits somewhere inside its window, and
  // only the device transform carries that offset.
  QRectF shown = painter->deviceTransform().inverted().mapRect(
      QRectF(painter->paintEngine()->systemClip().boundingRect()));
  if (shown.isEmpty() && painter->device())
    shown = painter->worldTransform().inverted().mapRect(
        QRectF(0, 0, painter->device()->width(), painter->device()->height()));
  if (painter->hasClipping()) shown &= painter->clipBoundingRect();
  // The items come in stacking order: those of objects below the layer,
  // then (the layered ones left out) everything above it.
  std::vector<QGraphicsItem*> under, over;
  std::vector<QStyleOptionGraphicsItem> underOptions, overOptions;
  for (int i = 0; i < numItems; ++i) {
    QGraphicsItem* top = items[i]->topLevelItem();
    if (layeredSet.contains(top)) continue;
    const bool isUnder = below.contains(top);
    (isUnder ? under : over).push_back(items[i]);
    (isUnder ? underOptions : overOptions).push_back(options[i]);
  }
  if (!under.empty()) QGraphicsScene::drawItems(painter, int(under.size()), under.data(), underOptions.data(), widget);
  paintObjectLayer(painter, shown.toAlignedRect().adjusted(-1, -1, 1, 1));
  if (!over.empty()) QGraphicsScene::drawItems(painter, int(over.size()), over.data(), overOptions.data(), widget);
}

QRect PageScene::backgroundImageTarget() const {
  if (backgroundImage.isNull()) return QRect();
  const QRectF scene = sceneRect();
  return layoutTarget(backgroundLayout, scene.width(), scene.height(), backgroundImage.size().width(),
                      backgroundImage.size().height());
}

QVector<QLineF> PageScene::gridLines() const {
  QVector<QLineF> lines;
  const double W = sceneRect().width();
  const double H = sceneRect().height();
  if (m_gridVisible) {
    for (double x = 0; x < W; x = int(x + m_gridWidth)) lines.append(QLineF(x, 0, x, int(H)));
    for (double y = 0; y < H; y = int(y + m_gridHeight)) lines.append(QLineF(0, y, int(W), y));
  }
  if (drawMode == 9) lines.append(QLineF(int(W * 0.5), 0, int(W * 0.5), int(H)));
  return lines;
}

void PageScene::drawBackground(QPainter* painter, const QRectF& rect) {
  QGraphicsScene::drawBackground(painter, rect);
  painter->save();
  const QRectF scene = sceneRect();
  painter->fillRect(QRect(0, 0, int(scene.width()), int(scene.height())), backgroundColor);
  const QRect target = backgroundImageTarget();
  if (!target.isEmpty()) {
    // The page is shown 1:1 on the screen.
    const QTransform onScreen;
    backgroundImage.draw(painter, QRectF(target), QRectF(), &onScreen);
  }
  const QVector<QLineF> lines = gridLines();
  if (!lines.isEmpty()) {
    painter->setPen(m_gridPen);
    painter->drawLines(lines);
  }
  painter->restore();
}

QString PageScene::pageLabel() const {
  QObject* view = parent();
  if (!view || view->objectName() != QLatin1String("GraphicsView")) return QString();
  QString text;
  if (!QMetaObject::invokeMethod(view, "pageNumberText", Qt::DirectConnection, Q_RETURN_ARG(QString, text)))
    return QString();
  return text;
}

void PageScene::drawForeground(QPainter* painter, const QRectF& rect) {
  QGraphicsScene::drawForeground(painter, rect);
  if (foregroundApart) return;
  painter->save();
  const QString label = pageLabel();
  if (!label.isEmpty()) {
    QFont font(QStringLiteral("Tahoma"));
    // 12 points on a 96 dpi screen, in scene units: a printer or PDF of
    // higher resolution would otherwise draw it larger than its place.
    font.setPixelSize(16);
    painter->setFont(font);
    painter->setPen(QPen(QColor(255, 0, 0, 200), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawText(QPointF(sceneRect().width() - 80, 30), label);
  }
  if (isCurveType(drawMode) && !inkLayer.isNull()) {
    const QRect source = rect.toAlignedRect().intersected(inkLayer.rect());
    if (!source.isEmpty()) painter->drawImage(source.topLeft(), inkLayer, source);
  }
  painter->restore();
}

namespace {

// Where render() puts the whole scene in a picture of that size: from the
// top-left, aspect kept.
QTransform placedIn(const QSize& size, const QRectF& source) {
  const double ratio = source.isEmpty() ? 0 : qMin(size.width() / source.width(), size.height() / source.height());
  return QTransform().scale(ratio, ratio).translate(-source.left(), -source.top());
}

}  // namespace

QPixmap PageScene::renderToPixmap(int width, int height) {
  QPixmap pixmap = renderBelowForeground(width, height);
  paintForeground(pixmap);
  return pixmap;
}

QPixmap PageScene::renderBelowForeground(int width, int height) {
  const QSize size(qMax(1, width), qMax(1, height));
  const QRectF source = sceneRect();
  const QTransform placed = placedIn(size, source);
  // Edits not yet announced count as changes of the page.
  announceChanges();
  const bool centreLine = drawMode == 9;
  if (renderMemo.picture.size() != size || renderMemo.revision != contentRevision || renderMemo.scene != source ||
      renderMemo.centreLine != centreLine) {
    renderMemo.picture = QPixmap();
    renderMemo.picture = renderContent(size, source, placed, placed.m11());
    renderMemo.revision = contentRevision;
    renderMemo.scene = source;
    renderMemo.centreLine = centreLine;
  }
  return renderMemo.picture;
}

void PageScene::paintForeground(QPixmap& picture) {
  const QRectF source = sceneRect();
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(picture.rect());
  painter.setWorldTransform(placedIn(picture.size(), source));
  drawForeground(&painter, source);
}

QPixmap PageScene::renderContent(const QSize& size, const QRectF& source, const QTransform& placed, double ratio) {
  QPixmap pixmap(size);
  // The letterbox shows the page colour, not whatever the pixmap held.
  pixmap.fill(backgroundColor);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(pixmap.rect());
  painter.setWorldTransform(placed);
  foregroundApart = true;
  if (ratio > 0 && !objectLayer.isNull() && objectLayerFits(&painter)) {
    // Without render(): it would first gather and sort every item of the
    // page, most of which the layer already holds.
    drawBackground(&painter, source);
    if (prepareObjectLayer(false)) {
      // The page's own items stack in this order: objects (z 0), then its
      // helper items and instruments (z 3) as they were added.
      std::vector<QGraphicsItem*> under, over;
      for (BaseObject* object : objects) {
        if (layeredSet.contains(object)) continue;
        (below.contains(object) ? under : over).push_back(object);
      }
      for (QGraphicsItem* helper : {static_cast<QGraphicsItem*>(rubberBand), static_cast<QGraphicsItem*>(eraserRect),
                                    static_cast<QGraphicsItem*>(textItem)})
        if (helper) over.push_back(helper);
      for (BaseTool* tool : tools) over.push_back(static_cast<QGraphicsItem*>(tool));
      std::vector<QStyleOptionGraphicsItem> options(qMax(under.size(), over.size()));
      if (!under.empty()) QGraphicsScene::drawItems(&painter, int(under.size()), under.data(), options.data(), nullptr);
      paintObjectLayer(&painter, source.toAlignedRect());
      if (!over.empty()) QGraphicsScene::drawItems(&painter, int(over.size()), over.data(), options.data(), nullptr);
    } else {
      std::vector<QGraphicsItem*> all;
      for (QGraphicsItem* item : items(source, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder))
        if (!item->parentItem()) all.push_back(item);
      std::vector<QStyleOptionGraphicsItem> options(all.size());
      if (!all.empty()) QGraphicsScene::drawItems(&painter, int(all.size()), all.data(), options.data(), nullptr);
    }
  } else {
    painter.resetTransform();
    painter.setClipping(false);
    render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
  }
  foregroundApart = false;
  painter.end();
  // A thumbnail of a page not shown leaves its strokes as it found them.
  if (views().isEmpty()) releaseStrokeCaches();
  return pixmap;
}

void PageScene::resetViewCaches() {
  ++contentRevision;
  for (QGraphicsView* view : views()) view->resetCachedContent();
  update();
}

void PageScene::setPageColor(const QColor& color) {
  backgroundImage = HeldPicture();
  backgroundColor = color;
  resetViewCaches();
}

void PageScene::setBackgroundImage(const QPixmap& image) {
  backgroundImage = HeldPicture::fromPixmap(image);
  resetViewCaches();
}

void PageScene::setBackgroundLayout(int layout) {
  backgroundLayout = layout;
  ++contentRevision;
  update();
}

void PageScene::setGridVisible(bool visible) {
  m_gridVisible = visible;
  resetViewCaches();
}

void PageScene::setGridWidth(double spacing) {
  m_gridWidth = usableSpacing(spacing, m_gridWidth);
  resetViewCaches();
}

void PageScene::setGridHeight(double spacing) {
  m_gridHeight = usableSpacing(spacing, m_gridHeight);
  resetViewCaches();
}

void PageScene::setGridPen(const QPen& pen) {
  m_gridPen = pen;
  resetViewCaches();
}
