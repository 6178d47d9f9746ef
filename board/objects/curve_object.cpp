#include "board/objects/curve_object.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <climits>
#include <cmath>

#include "board/objects/board_globals.h"
#include "board/objects/common/geometry.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/fast_png.h"

namespace {

// A cache image larger than this (256 MiB of ARGB) is not made; such a stroke
// is painted from its path instead.
constexpr qint64 kMaxCachePixels = qint64(64) * 1024 * 1024;
// Slack on the cache size a record may carry over the stroke's own pixels
// (rounding of the rect on the machine that wrote it).
constexpr int kCacheMargin = 2;

QPainterPath rectPath(const QRectF& r) {
  QPainterPath path;
  path.addRect(r);
  return path;
}

}  // namespace

CurveObject::CurveObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(CurveObjectType);
  m_penWidth = 3.0;
}

CurveObject::~CurveObject() = default;

QPen CurveObject::standardPen() const {
  return QPen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen CurveObject::strokePen() const {
  QPen pen = standardPen();
  applyLineStyle(pen);
  return pen;
}

QPainterPath CurveObject::polyline() const {
  QPainterPath path;
  const int n = m_points.size();
  if (n == 0) return path;
  path.reserve(n);
  path.moveTo(plainPoint(0));
  for (int i = 1; i < n; ++i) path.lineTo(plainPoint(i));
  return path;
}

QRectF CurveObject::boundsOf(int first, int last) const {
  // Bounds start from the first point itself: strokes may lie anywhere on a
  // wide desktop (three 4K screens are 11520 wide).
  const QPointF p0 = plainPoint(first);
  double minX = p0.x(), maxX = p0.x(), minY = p0.y(), maxY = p0.y();
  for (int i = first + 1; i <= last; ++i) {
    const QPointF p = plainPoint(i);
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  return QRectF(minX, minY, maxX - minX, maxY - minY);
}

void CurveObject::clearPoints() {
  if (m_points.isEmpty()) return;
  m_points.clear();
  m_cachePng.clear();
  outlinePath = QPainterPath();
  m_clipPath = rectPath(m_rect);
  m_clipIsWhole = true;
  const QSize size = pixelRect(m_rect).size();
  if (qint64(size.width()) * size.height() <= kMaxCachePixels) {
    m_cache = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_cache.fill(Qt::transparent);
  } else {
    m_cache = QImage();
  }
  renderStroke();
  update();
}

void CurveObject::addPoint(const QPointF& point) {
  m_lastPointTime = elapsedMsecs();
  QPointF p = point;
  // A tap gives two equal points; part them so the round caps show a dot.
  if (m_points.size() == 1 && std::abs(p.x() - m_points[0].x()) < 1e-12 &&
      std::abs(p.y() - m_points[0].y()) < 1e-12) {
    p.rx() += 0.1;
  }
  m_points.append(p);
  if (m_finished) renderStroke();
}

void CurveObject::finishStroke() {
  if (m_finished) return;
  m_finished = true;
  // Drawing grew the storage in steps; the stroke keeps only its points.
  m_points.squeeze();
  fitRect();
  setFinishedClip();
  renderStroke();
  // The cache is final: its PNG is made once now, as the pen lifts, instead
  // of at every save.
  keepCachePng();
}

void CurveObject::setFinishedClip() {
  QPainterPath clip = rectPath(m_rect);
  clip.addRect(-100000, -100000, 1, 1);
  clip.addRect(1000000, 100000, 1, 1);
  m_clipPath = clip;
  m_clipIsWhole = true;
}

void CurveObject::updateClipState() {
  QPainterPath finishedClip = rectPath(m_rect);
  finishedClip.addRect(-100000, -100000, 1, 1);
  finishedClip.addRect(1000000, 100000, 1, 1);
  m_clipIsWhole = m_clipPath.isEmpty() || m_clipPath == finishedClip || m_clipPath == rectPath(m_rect);
}

QRectF CurveObject::fitRect() {
  if (m_points.isEmpty()) return m_rect;
  const double m = extentWidth() + 5;
  const QRectF b = boundsOf(0, m_points.size() - 1);
  setRect(b.adjusted(-m, -m, m, m));
  return m_rect;
}

QRectF CurveObject::newSegmentsRect() const {
  const int n = m_points.size();
  if (n == 0) return QRectF();
  const double m = extentWidth() + 5;
  if (n == 1 || m_drawnCount == n - 1) {
    const QPointF p = plainPoint(0);
    return QRectF(p.x() - m, p.y() - m, 2 * m, 2 * m);
  }
  const int first = std::clamp(m_drawnCount, 0, n - 1);
  return boundsOf(first, n - 1).adjusted(-m, -m, m, m);
}

void CurveObject::drawNewSegments(QPainter* painter) {
  const int n = m_points.size();
  if (n < 2) return;
  prepareDrawing();
  const QRectF area = newSegmentsRect();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  if (!needsAreaRedraw() || !redrawArea(painter, area)) paintLive(painter);
  painter->restore();
  m_drawnCount = n - 1;
}

bool CurveObject::needsAreaRedraw() const {
  const QPen pen = strokePen();
  return pen.style() != Qt::SolidLine || !pen.brush().isOpaque();
}

bool CurveObject::redrawArea(QPainter* painter, const QRectF& area) {
  auto* image = dynamic_cast<QImage*>(painter->device());
  if (!image || image->isNull() || !image->isDetached() || painter->hasClipping()) return false;
  const QImage::Format format = image->format();
  if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  const QTransform t = painter->combinedTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
      std::abs(t.dx()) > 1e6 || std::abs(t.dy()) > 1e6) {
    return false;
  }
  const QRect device = area.translated(t.dx(), t.dy()).toAlignedRect() & image->rect();
  if (device.isEmpty()) return true;
  // The area is drawn afresh into its own image, then its inked pixels
  // replace the layer's: our earlier ink there lies inside the new ink, and
  // the ink of other strokes beside ours stays.
  QImage fresh(device.size(), format);
  fresh.fill(0);
  {
    QPainter p(&fresh);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(t.dx() - device.left(), t.dy() - device.top());
    paintArea(&p, area);
  }
  for (int row = 0; row < device.height(); ++row) {
    const auto* src = reinterpret_cast<const quint32*>(fresh.constScanLine(row));
    auto* dst = reinterpret_cast<quint32*>(image->scanLine(device.top() + row)) + device.left();
    for (int col = 0; col < device.width(); ++col) {
      if (src[col] >> 24) dst[col] = src[col];
    }
  }
  return true;
}

bool CurveObject::segmentNear(int i, const QRectF& area) const {
  const QPointF a = plainPoint(i), b = plainPoint(i + 1);
  const double r = segmentReach(i);
  return std::min(a.x(), b.x()) - r <= area.right() && std::max(a.x(), b.x()) + r >= area.left() &&
         std::min(a.y(), b.y()) - r <= area.bottom() && std::max(a.y(), b.y()) + r >= area.top();
}

QVector<CurveObject::Run> CurveObject::runsNear(const QRectF& area) const {
  QVector<Run> runs;
  double length = 0;
  for (int i = 0; i + 1 < m_points.size(); ++i) {
    if (segmentNear(i, area)) {
      if (!runs.isEmpty() && runs.last().last == i - 1) {
        runs.last().last = i;
      } else {
        runs.append({i, i, length});
      }
    }
    length += lineLength(plainPoint(i), plainPoint(i + 1));
  }
  return runs;
}

void CurveObject::drawRuns(QPainter* painter, const QVector<Run>& runs, QPen pen) const {
  if (runs.isEmpty()) return;
  const auto runPath = [this](const Run& r, QPainterPath& path) {
    path.moveTo(plainPoint(r.first));
    for (int i = r.first + 1; i <= r.last + 1; ++i) path.lineTo(plainPoint(i));
  };
  // Dash patterns and offsets count in pen widths.
  const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
  const bool dashed = pen.style() != Qt::SolidLine;
  painter->setBrush(Qt::NoBrush);
  if (!dashed || runs.size() == 1) {
    // One path, stroked as the whole one is, so runs that cross do not darken.
    QPainterPath path;
    for (const Run& r : runs) runPath(r, path);
    if (dashed) pen.setDashOffset(pen.dashOffset() + runs.first().startLength / unit);
    painter->setPen(pen);
    painter->drawPath(path);
    return;
  }
  // Dashed runs each start at their own place in the pattern; their outlines
  // are filled as one.
  QPainterPath ink;
  ink.setFillRule(Qt::WindingFill);
  for (const Run& r : runs) {
    QPainterPath path;
    runPath(r, path);
    QPainterPathStroker stroker(pen);
    stroker.setDashOffset(pen.dashOffset() + r.startLength / unit);
    ink.addPath(stroker.createStroke(path));
  }
  painter->fillPath(ink, pen.brush());
}

void CurveObject::paintArea(QPainter* painter, const QRectF& area) {
  drawRuns(painter, runsNear(area), strokePen());
}

void CurveObject::paintLive(QPainter* painter) {
  const int n = m_points.size();
  painter->setPen(strokePen());
  for (int i = std::max(m_drawnCount, 0); i <= n - 2; ++i) {
    painter->drawLine(plainPoint(i), plainPoint(i + 1));
  }
}

void CurveObject::paintWhole(QPainter* painter) {
  painter->setPen(strokePen());
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(outlinePath);
}

void CurveObject::paintLastSegment(QPainter* painter) {
  const int n = m_points.size();
  painter->setPen(strokePen());
  painter->drawLine(plainPoint(n - 2), plainPoint(n - 1));
}

void CurveObject::renderStroke() {
  const int n = m_points.size();
  if (n < minRenderPoints()) return;
  prepareDrawing();
  if (m_drawnCount == n - 1) {
    outlinePath = polyline();
    QPainterPathStroker stroker;
    stroker.setWidth(extentWidth() + 30);
    m_hitPath = compactPath(stroker.createStroke(outlinePath));
    m_hitPathRecord.clear();
    const QRect target = pixelRect(m_rect);
    m_paintFromPath = qint64(target.width()) * target.height() > kMaxCachePixels;
    m_cachePng.clear();
    if (m_paintFromPath) {
      m_cache = QImage();
    } else {
      renderCache(target);
      // Painting the path left a converted copy of it on the path's data
      // (several KB a stroke); the path itself is built again without it.
      outlinePath = polyline();
    }
  } else {
    decodeCache();
    // The cache is drawn on: its PNG no longer shows it.
    m_cachePng.clear();
    if (tracksLastSegment() && n >= 2) {
      QPainterPath last(plainPoint(n - 2));
      last.lineTo(plainPoint(n - 1));
      outlinePath = last;
    }
    if (!m_cache.isNull()) {
      QPainter p(&m_cache);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.translate(-QPointF(pixelRect(m_rect).topLeft()));
      paintLastSegment(&p);
    }
  }
  update();
}

void CurveObject::renderCache(const QRect& target) {
  QImage image(target.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The cache is drawn at the rect's whole-pixel corner: render against
    // it so the ink that stays lies on the pixels of the live ink.
    p.translate(-QPointF(target.topLeft()));
    paintWhole(&p);
  }
  // An image painted on keeps its raster engine (several times the pixels'
  // own size) until it is freed; the copy has none.
  m_cache = image.copy();
}

QImage CurveObject::cache() const {
  const_cast<CurveObject*>(this)->decodeCache();
  return m_cache;
}

void CurveObject::decodeCache() {
  if (!m_cache.isNull() || m_cachePng.isEmpty()) return;
  const QImage decoded = decodePng(m_cachePng);
  if (decoded.isNull()) {
    // The chunks were whole but the picture is not: the points still are.
    m_cachePng.clear();
    rebuildCache();
    return;
  }
  // Painting premultiplied images is the fast path. The PNG stays: it is
  // still the cache's, and a save writes it as it was read.
  m_cache = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CurveObject::keepCachePng() const {
  if (m_cachePng.isEmpty() && !m_cache.isNull()) m_cachePng = encodePngFast(m_cache);
}

QByteArray CurveObject::cachePng() const {
  keepCachePng();
  return m_cachePng;
}

void CurveObject::releaseCache() {
  if (m_cache.isNull()) return;
  keepCachePng();
  if (!m_cachePng.isEmpty()) m_cache = QImage();
}

void CurveObject::releaseDecoded(bool) { releaseCache(); }

void CurveObject::write(QDataStream& s) const {
  BaseObject::write(s);
  // As the reader holds them: a brush's points carry their widths.
  if (!writableGeometry(s, m_points, kMaxEncodedCoordinate) || !writableGeometry(s, m_clipPath) ||
      (m_hitPathRecord.isEmpty() && !writableGeometry(s, hitPath())))
    return;
  writePoints(s, m_points);
  writePath(s, m_clipPath);
  if (!m_hitPathRecord.isEmpty() && pathRecordFits(s))
    s.writeRawData(m_hitPathRecord.constData(), m_hitPathRecord.size());
  else
    writePath(s, hitPath());
  // Kept for the next save too: a stroke changes far less often than it is saved.
  keepCachePng();
  if (!m_cachePng.isEmpty()) {
    s << qint32(1);
    s.writeRawData(m_cachePng.constData(), m_cachePng.size());
  } else {
    writeImageFast(s, m_cache);
  }
  s << m_finished << qint32(m_drawnCount);
  writeExtra(s);
}

bool CurveObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  QVector<QPointF> points;
  QPainterPath clip, hit;
  QByteArray cache;
  bool finished = false;
  qint32 drawn = 0;
  QByteArray hitRecord;
  BoardReader r(s);
  r >> points >> clip;
  if (r.ok()) readPathOrRecord(s, hit, &hitRecord);
  // The cache is the stroke's rect in whole pixels; a bigger one (a forged
  // record can pair a 30 x 30 stroke with 8000 x 8000) is passed over
  // undecoded and drawn again from the points.
  const QSize own = pixelRect(m_rect).size();
  bool cacheDropped = false;
  readPng(s, cache, QSize(own.width() + kCacheMargin, own.height() + kCacheMargin), &cacheDropped);
  r >> finished >> drawn;
  if (!r.ok() || !readExtra(s)) {
    markCorrupt(s);
    return false;
  }
  // A brush's points carry their widths in units of 100000 (encodeWidthPoint).
  if (!holdGeometry(s, points, {}, kMaxEncodedCoordinate) || !holdGeometry(s, clip) || !holdGeometry(s, hit))
    return false;
  m_points = points;
  m_clipPath = clip;
  m_hitPath = hit;
  m_hitPathRecord = hitRecord;
  m_cache = QImage();
  m_cachePng = cache;
  m_finished = finished;
  m_drawnCount = drawn;
  updateClipState();
  const QRect target = pixelRect(m_rect);
  m_paintFromPath = m_cachePng.isEmpty() && m_finished && m_points.size() >= minRenderPoints() &&
                    qint64(target.width()) * target.height() > kMaxCachePixels;
  if (m_paintFromPath) outlinePath = polyline();
  if (cacheDropped) rebuildCache();
  update();
  return true;
}

void CurveObject::rebuildCache() {
  if (m_points.size() >= minRenderPoints()) {
    m_drawnCount = m_points.size() - 1;
    renderStroke();
    return;
  }
  const QSize size = pixelRect(m_rect).size();
  m_cache = QImage();
  m_cachePng.clear();
  if (!size.isEmpty() && qint64(size.width()) * size.height() <= kMaxCachePixels) {
    m_cache = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_cache.fill(Qt::transparent);
  }
}

void CurveObject::setPenWidth(double width) {
  BaseObject::setPenWidth(width);
  refitForFullRender();
  renderStroke();
}

void CurveObject::refitForFullRender() {
  // The margin of the rect (and so the cache) was fitted for the old width:
  // a wider stroke would be cut off at it. Only a stroke whose next
  // rendering is a full one can take a new rect; the others keep drawing
  // into the cache they have.
  const int n = m_points.size();
  if (!m_finished || n < minRenderPoints() || m_drawnCount != n - 1) return;
  prepareDrawing();
  const QRectF old = m_rect;
  fitRect();
  if (m_rect == old) return;
  if (m_clipIsWhole) {
    setFinishedClip();
  } else {
    // Erased holes stay; the area the rect gained is visible.
    m_clipPath = m_clipPath.united(rectPath(m_rect).subtracted(rectPath(old)));
  }
}

void CurveObject::setColor(const QColor& color) {
  BaseObject::setColor(color);
  renderStroke();
}

void CurveObject::setTransparence(double t) {
  BaseObject::setTransparence(t);
  renderStroke();
}

void CurveObject::setLineStyle(int style) {
  BaseObject::setLineStyle(style);
  renderStroke();
}

QRectF CurveObject::eraserSquare(const QRectF& eraserRect) const {
  // The hole keeps the eraser's size on screen after the stroke was scaled.
  const double side = eraserRect.width() / m_handleScale;
  const QPointF c = mapFromScene(eraserRect.center());
  return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

void CurveObject::eraseAt(const QRectF& eraserRect) {
  m_clipPath = m_clipPath.subtracted(rectPath(eraserSquare(eraserRect)));
  m_clipIsWhole = false;
  update();
}

void CurveObject::restoreAt(const QRectF& eraserRect) {
  m_clipPath = m_clipPath.united(rectPath(eraserSquare(eraserRect)));
  updateClipState();
  update();
}

QRectF CurveObject::boundingRect() const {
  const double m = 30 / m_handleScale;
  return m_rect.adjusted(-m, -m, m, m);
}

QPainterPath CurveObject::hitPath() const {
  if (!m_hitPathRecord.isEmpty()) {
    m_hitPath = pathFromRecord(m_hitPathRecord);
    m_hitPathRecord.clear();
  }
  return m_hitPath;
}

QPainterPath CurveObject::shape() const {
  if (isSelected()) return shapePath;
  const QPainterPath hit = hitPath();
  return hit.isEmpty() ? shapePath : hit;
}

namespace {

bool g_sampledDrawing = true;

}  // namespace

void CurveObject::setSampledDrawing(bool on) { g_sampledDrawing = on; }

QImage CurveObject::sampledCache(QPainter* painter) const {
  // Drawn at under half its size (a thumbnail), the cache shows on the
  // device only the pixels the smooth scaling samples, two by two about each
  // device pixel's centre: those alone are filled, the rest left clear.
  const QTransform t = painter->worldTransform();
  if (t.type() != QTransform::TxScale || t.m11() <= 0 || t.m11() >= 0.5 || t.m22() <= 0 || t.m22() >= 0.5)
    return QImage();
  const QPaintDevice* device = painter->device();
  if (!device || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap) ||
      device->devicePixelRatioF() != 1.0)
    return QImage();
  const QRect target = pixelRect(m_rect);
  const QRectF onDevice = t.mapRect(QRectF(target));
  const int x0 = std::max(0, int(std::floor(onDevice.left())) - 1);
  const int x1 = std::min(device->width(), int(std::ceil(onDevice.right())) + 1);
  const int y0 = std::max(0, int(std::floor(onDevice.top())) - 1);
  const int y1 = std::min(device->height(), int(std::ceil(onDevice.bottom())) + 1);
  if (target.isEmpty() || x0 >= x1 || y0 >= y1) return QImage();
  static thread_local std::vector<unsigned char> rows;
  int w = 0, h = 0;
  if (!inflateRgbaPng(m_cachePng, kMaxCachePixels, w, h, rows)) return QImage();
  QImage sparse(w, h, QImage::Format_ARGB32_Premultiplied);
  if (sparse.isNull()) return QImage();
  sparse.fill(0);
  // Device pixel centre to the cache's pixels, as drawImage(target, cache) maps them.
  const QTransform back = t.inverted();
  const double kx = double(w) / target.width(), ky = double(h) / target.height();
  const size_t stride = size_t(w) * 4;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const QPointF p = back.map(QPointF(x + 0.5, y + 0.5));
      const int i0 = int(std::floor((p.x() - target.left()) * kx - 0.5)) - 1;
      const int j0 = int(std::floor((p.y() - target.top()) * ky - 0.5)) - 1;
      for (int j = std::max(0, j0); j <= std::min(h - 1, j0 + 3); ++j) {
        const unsigned char* in = rows.data() + size_t(j) * stride;
        auto* out = reinterpret_cast<QRgb*>(sparse.scanLine(j));
        for (int i = std::max(0, i0); i <= std::min(w - 1, i0 + 3); ++i) {
          const unsigned char* px = in + size_t(i) * 4;
          out[i] = qPremultiply(qRgba(px[0], px[1], px[2], px[3]));
        }
      }
    }
  }
  if (rows.capacity() > (size_t(4) << 20)) std::vector<unsigned char>().swap(rows);
  return sparse;
}

void CurveObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  if ((!m_cache.isNull() || !m_cachePng.isEmpty() || m_paintFromPath) && rectMayBeVisible(painter, m_rect)) {
    // A page not shown keeps its strokes' caches as PNG; drawn small, most
    // of each cache is never seen.
    const QImage sampled = g_sampledDrawing && cacheUndecoded() ? sampledCache(painter) : QImage();
    if (sampled.isNull()) decodeCache();
    painter->save();
    // Clip only once something was erased: a clip path costs far more than
    // the image blit it guards.
    if (!m_clipPath.isEmpty() && !m_clipIsWhole) painter->setClipPath(m_clipPath, Qt::IntersectClip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (m_paintFromPath) {
      painter->setRenderHint(QPainter::Antialiasing, true);
      paintWhole(painter);
    } else if (!sampled.isNull()) {
      painter->drawImage(pixelRect(m_rect), sampled);
    } else if (!m_cache.isNull()) {
      painter->drawImage(pixelRect(m_rect), m_cache);
    }
    painter->restore();
  }
  BaseObject::paint(painter, option, widget);
}

QPointF encodeWidthPoint(double x, double y, int wx, int wy) {
  // The encoding holds only for 0 <= coordinate < 100000: a point past the
  // page's left edge would otherwise borrow from its width and land 100000
  // to the right. 99999 keeps its integer part through single precision.
  const auto hold = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 99999.0) : 0.0; };
  x = hold(x);
  y = hold(y);
  return QPointF(singlePrecision(wx * 100000.0 + x), singlePrecision(wy * 100000.0 + y));
}

namespace {
// Truncates toward zero; values beyond an int (only forged records hold
// them) are held at its ends rather than overflowing.
int widthPart(double coordinate) {
  const double w = std::trunc(coordinate / 100000);
  if (!(w > -2147483648.0)) return INT_MIN;
  if (!(w < 2147483647.0)) return INT_MAX;
  return static_cast<int>(w);
}
}  // namespace

int encodedWidthX(const QPointF& p) { return widthPart(p.x()); }

int encodedWidthY(const QPointF& p) { return widthPart(p.y()); }

QPointF decodeWidthPoint(const QPointF& p) {
  return QPointF(singlePrecision(p.x() - encodedWidthX(p) * 100000.0),
                 singlePrecision(p.y() - encodedWidthY(p) * 100000.0));
}
