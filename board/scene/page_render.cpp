// Page painting: the page colour, background picture, grid and two-pen
// centre line below the items; the page label and live ink above them.
#include <QFont>
#include <QGraphicsView>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include <cmath>

#include "board/objects/object_factory.h"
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

}  // namespace

QRect PageScene::backgroundImageTarget() const {
  if (backgroundImage.isNull()) return QRect();
  const QRectF scene = sceneRect();
  return layoutTarget(backgroundLayout, scene.width(), scene.height(), backgroundImage.width(),
                      backgroundImage.height());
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
  if (!target.isEmpty()) painter->drawPixmap(target, backgroundImage, backgroundImage.rect());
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
  painter->save();
  const QString label = pageLabel();
  if (!label.isEmpty()) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(12);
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

QPixmap PageScene::renderToPixmap(int width, int height) {
  QPixmap pixmap(qMax(1, width), qMax(1, height));
  // The letterbox shows the page colour, not whatever the pixmap held.
  pixmap.fill(backgroundColor);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
  painter.end();
  return pixmap;
}

void PageScene::resetViewCaches() {
  for (QGraphicsView* view : views()) view->resetCachedContent();
  update();
}

void PageScene::setPageColor(const QColor& color) {
  backgroundImage = QPixmap();
  backgroundColor = color;
  resetViewCaches();
}

void PageScene::setBackgroundImage(const QPixmap& image) {
  backgroundImage = image;
  resetViewCaches();
}

void PageScene::setBackgroundLayout(int layout) {
  backgroundLayout = layout;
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
