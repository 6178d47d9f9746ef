#include "board/objects/pen_curves.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

#include "board/objects/common/safe_stream.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"

namespace {

// Stamps one addPoint call may place; a far jump must not stall the UI.
constexpr int kMaxStampsPerCall = 4096;

// Texture pixels a stroke's brush holds at most: a rect larger than a big
// screen over a texture as large tiles a smaller decode of it.
constexpr qint64 kMaxTexturePixels = qint64(4096) * 2304;

}  // namespace

// --- TextureCurve ---------------------------------------------------------------

TextureCurve::TextureCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(TextureCurveType);
  m_penWidth = 5.0;
}

void TextureCurve::setTexture(const QPixmap& texture, const HeldPicture& held) {
  m_texture = held.isNull() ? HeldPicture::fromPixmap(texture) : held;
  // The pen's own texture, drawn while the stroke grows: held whole.
  m_tile = texture;
  m_tileTransform = QTransform();
  m_tileServes = QRect();
  m_tileGiven = m_tileMade = true;
}

void TextureCurve::holdTile() const {
  if (m_texture.isNull()) return;
  // A stroke still growing has no rect yet: it takes the whole tile, and
  // its part once it is finished. A pixel around the rect for antialiased
  // edges sampled just outside it.
  const QRect need = m_finished ? pixelRect(m_rect).adjusted(-2, -2, 2, 2) : QRect();
  if (m_tileMade && (m_tileServes.isNull() ? m_tileGiven || m_tileFinished || !m_finished
                                            : m_tileServes.contains(need)))
    return;
  m_tile = QPixmap();
  // Once a try, whatever comes of it, for the rect it was made for.
  m_tileMade = true;
  m_tileFinished = m_finished;
  m_tileGiven = false;
  const QSize size = m_texture.size();
  const int W = size.width(), H = size.height();
  // Along each side, a rect narrower than the tile shows only that many of
  // its columns (rows), from where the rect starts, wrapping round.
  const bool ownX = !need.isEmpty() && need.width() < W, ownY = !need.isEmpty() && need.height() < H;
  const int cw = ownX ? need.width() : W, ch = ownY ? need.height() : H;
  if (qint64(cw) * ch > kMaxTexturePixels) {
    // A huge rect over a huge texture: the whole tile, at a size kept.
    const double k = std::sqrt(double(kMaxTexturePixels) / (double(W) * H));
    const QImage small = m_texture.scaledImage(QSize(qMax(1, int(W * k)), qMax(1, int(H * k))));
    if (small.isNull()) return;
    m_tile = QPixmap::fromImage(small);
    m_tileTransform = QTransform::fromScale(double(W) / small.width(), double(H) / small.height());
    m_tileServes = QRect();
    return;
  }
  if (!ownX && !ownY) {
    const QImage whole = m_texture.fullImage();
    if (whole.isNull()) return;
    m_tile = QPixmap::fromImage(whole);
    m_tileTransform = QTransform();
    m_tileServes = QRect();
    return;
  }
  // The pixels as the brush would take the whole picture, then the part:
  // decoded piece by piece where it wraps round, never the whole picture.
  const int ax = ownX ? need.left() : 0, ay = ownY ? need.top() : 0;
  const auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
  const int sx = wrap(ax, W), sy = wrap(ay, H);
  const int firstW = qMin(cw, W - sx), firstH = qMin(ch, H - sy);
  QImage part;
  for (const QRect& piece : {QRect(sx, sy, firstW, firstH), QRect(0, sy, cw - firstW, firstH),
                             QRect(sx, 0, firstW, ch - firstH), QRect(0, 0, cw - firstW, ch - firstH)}) {
    if (piece.isEmpty()) continue;
    QImage pixels = m_texture.partImage(piece);
    if (pixels.size() != piece.size()) return;
    if (part.isNull()) {
      part = QImage(cw, ch, pixels.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
      if (part.isNull()) return;
    }
    pixels = pixels.convertToFormat(part.format());
    const QPoint at(piece.x() == sx ? 0 : firstW, piece.y() == sy ? 0 : firstH);
    for (int y = 0; y < pixels.height(); ++y)
      std::copy_n(pixels.constScanLine(y), size_t(pixels.width()) * 4, part.scanLine(at.y() + y) + size_t(at.x()) * 4);
  }
  if (part.isNull()) return;
  m_tile = QPixmap::fromImage(part);
  m_tileTransform = QTransform::fromTranslate(ax, ay);
  const int all = INT_MAX / 4;
  m_tileServes = QRect(QPoint(ownX ? ax : -all, ownY ? ay : -all), QPoint(ownX ? ax + cw - 1 : all, ownY ? ay + ch - 1 : all));
}

QPen TextureCurve::strokePen() const {
  QPen pen = standardPen();
  holdTile();
  QBrush brush(m_tile);
  brush.setTransform(m_tileTransform);
  pen.setBrush(brush);
  return pen;
}

void TextureCurve::writeExtra(QDataStream& s) const { m_texture.write(s); }

bool TextureCurve::readExtra(QDataStream& s) {
  // Checked to decode now (small); the brush decodes its part when the
  // stroke is drawn again from its points.
  m_tile = QPixmap();
  m_tileServes = QRect();
  m_tileMade = m_tileGiven = false;
  return m_texture.read(s);
}

void TextureCurve::releaseDecoded(bool keepUndrawn) {
  CurveObject::releaseDecoded(keepUndrawn);
  m_texture.release(keepUndrawn);
  // A stroke still growing draws with the pen's texture as given.
  if (!m_finished) return;
  m_tile = QPixmap();
  m_tileServes = QRect();
  m_tileMade = m_tileGiven = false;
}

// --- BorderCurve ------------------------------------------------------------------

BorderCurve::BorderCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(BorderCurveType);
  m_penWidth = 5.0;
}

void BorderCurve::drawWithBorders(QPainter* painter, const QPainterPath& path) const {
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(QBrush(Qt::green), 3 * m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawPath(path);
  painter->setPen(QPen(QBrush(Qt::yellow), 2 * m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawPath(path);
  painter->setPen(standardPen());
  painter->drawPath(path);
}

void BorderCurve::paintWhole(QPainter* painter) { drawWithBorders(painter, outlinePath); }

void BorderCurve::paintLastSegment(QPainter* painter) {
  const int n = m_points.size();
  QPainterPath path(plainPoint(n - 2));
  path.lineTo(plainPoint(n - 1));
  drawWithBorders(painter, path);
}

void BorderCurve::paintLive(QPainter* painter) {
  const int n = m_points.size();
  const int first = std::clamp(m_drawnCount, 0, n - 1);
  QPainterPath path(plainPoint(first));
  for (int i = first + 1; i < n; ++i) path.lineTo(plainPoint(i));
  drawWithBorders(painter, path);
}

void BorderCurve::paintArea(QPainter* painter, const QRectF& area) {
  QPainterPath path;
  for (const Run& r : runsNear(area)) {
    path.moveTo(plainPoint(r.first));
    for (int i = r.first + 1; i <= r.last + 1; ++i) path.lineTo(plainPoint(i));
  }
  if (!path.isEmpty()) drawWithBorders(painter, path);
}

void BorderCurve::writeExtra(QDataStream& s) const { s << m_borderColor; }

bool BorderCurve::readExtra(QDataStream& s) { return readColor(s, m_borderColor); }

// --- SoftCurve --------------------------------------------------------------------

namespace {
// The width carried from one incremental rendering to the next, shared by
// all soft-pen strokes as the pen has always done.
struct SoftWidths {
  bool renderStarted = false;
  double render = 0;
};
SoftWidths& softWidths() {
  static SoftWidths w;
  return w;
}
}  // namespace

SoftCurve::SoftCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(SoftCurveType);
  m_penWidth = 4.0;
}

double SoftCurve::stepWidth(double w, double d) const {
  if (d > 4) {
    w *= 0.85;
  } else if (d < 2) {
    w /= 0.85;
  }
  return std::clamp(w, std::min(minWidth(), maxWidth()), std::max(minWidth(), maxWidth()));
}

void SoftCurve::paintWhole(QPainter* painter) {
  const int n = m_points.size();
  QPen pen = standardPen();
  double w = maxWidth();
  for (int i = 1; i < n; ++i) {
    const QPointF a = plainPoint(i - 1), b = plainPoint(i);
    w = stepWidth(w, lineLength(a, b));
    pen.setWidthF(w);
    painter->setPen(pen);
    painter->drawLine(a, b);
  }
}

void SoftCurve::paintLastSegment(QPainter* painter) {
  const int n = m_points.size();
  SoftWidths& sw = softWidths();
  if (!sw.renderStarted || n == 2) {
    sw.render = maxWidth();
    sw.renderStarted = true;
  }
  const QPointF a = plainPoint(n - 2), b = plainPoint(n - 1);
  sw.render = stepWidth(sw.render, lineLength(a, b));
  QPen pen = standardPen();
  pen.setWidthF(sw.render);
  painter->setPen(pen);
  painter->drawLine(a, b);
}

void SoftCurve::paintLive(QPainter* painter) {
  // One width step per segment from the stroke's start, as the full
  // rendering takes them, so the ink under way keeps its widths.
  const int n = m_points.size();
  const int first = std::clamp(m_drawnCount, 0, n - 1);
  if (m_drawnCount <= 0) m_liveWidth = maxWidth();
  QPen pen = standardPen();
  for (int i = first; i <= n - 2; ++i) {
    const QPointF a = plainPoint(i), b = plainPoint(i + 1);
    m_liveWidth = stepWidth(m_liveWidth, lineLength(a, b));
    pen.setWidthF(m_liveWidth);
    painter->setPen(pen);
    painter->drawLine(a, b);
  }
}

void SoftCurve::paintArea(QPainter* painter, const QRectF& area) {
  // The widths run from the first segment on, as in the full rendering.
  const int n = m_points.size();
  QPen pen = standardPen();
  double w = maxWidth();
  for (int i = 1; i < n; ++i) {
    const QPointF a = plainPoint(i - 1), b = plainPoint(i);
    w = stepWidth(w, lineLength(a, b));
    if (!segmentNear(i - 1, area)) continue;
    pen.setWidthF(w);
    painter->setPen(pen);
    painter->drawLine(a, b);
  }
}

// --- TransparentCurve -------------------------------------------------------------

TransparentCurve::TransparentCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(TransparentCurveType);
  m_penWidth = 5.0;
  m_color = QColor(255, 255, 0, 100);
}

void TransparentCurve::prepareDrawing() { m_color.setAlpha(100); }

// --- ObjectCurve ------------------------------------------------------------------

ObjectCurve::ObjectCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(ObjectCurveType);
  m_penWidth = 24.0;
}

void ObjectCurve::setPixmap(const QPixmap& stamp, const HeldPicture& held) {
  m_stamp = held.isNull() ? HeldPicture::fromPixmap(stamp) : held;
  m_penWidth = std::min(stamp.width(), 50);
}

void ObjectCurve::prepareDrawing() { m_penWidth = std::min(m_stamp.size().width(), 50); }

void ObjectCurve::addPoint(const QPointF& p) {
  if (m_points.isEmpty()) {
    m_points.append(p);
    outlinePath = QPainterPath(p);
  } else {
    QPointF last = m_points.last();
    double d = lineLength(last, p);
    // At least 1: a width of 0 or below would never advance.
    const int step = std::max(1, truncated(m_penWidth + 10));
    const double sx = p.x() > last.x() ? 1 : -1;
    const double sy = p.y() > last.y() ? 1 : -1;
    const double a = std::atan2(std::abs(p.x() - last.x()), std::abs(p.y() - last.y()));
    for (int placed = 0; d > step && placed < kMaxStampsPerCall; ++placed) {
      const QPointF next(last.x() + std::sin(a) * step * sx, last.y() + std::cos(a) * step * sy);
      m_points.append(next);
      outlinePath.lineTo(next);
      d -= step;
      last = next;
    }
  }
  if (m_finished) renderStroke();
}

void ObjectCurve::drawStamp(QPainter* painter, const QPointF& at) const {
  const double w = m_penWidth;
  m_stamp.draw(
      painter, QRectF(truncated(at.x() - w / 2), truncated(at.y() - w / 2), truncated(w), truncated(w)), QRectF());
}

void ObjectCurve::paintWhole(QPainter* painter) {
  for (const QPointF& p : m_points) drawStamp(painter, p);
}

void ObjectCurve::paintLastSegment(QPainter* painter) { drawStamp(painter, m_points.last()); }

void ObjectCurve::drawNewSegments(QPainter* painter) {
  prepareDrawing();
  if (m_drawnCount < 0) {  // drawn again from the start
    for (const QPointF& p : m_points) drawStamp(painter, p);
  } else if (!m_points.isEmpty()) {
    drawStamp(painter, m_points.last());
  }
  m_drawnCount = m_points.size() - 1;
}

void ObjectCurve::releaseDecoded(bool keepUndrawn) {
  CurveObject::releaseDecoded(keepUndrawn);
  m_stamp.release(keepUndrawn);
}

void ObjectCurve::writeExtra(QDataStream& s) const { m_stamp.write(s); }

bool ObjectCurve::readExtra(QDataStream& s) { return m_stamp.read(s, QSize(50, 50)); }

// --- IntelligenceCurve ---------------------------------------------------------------

IntelligenceCurve::IntelligenceCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(IntelligenceCurveType);
}

void IntelligenceCurve::finishStroke() {
  const bool wasFinished = m_finished;
  CurveObject::finishStroke();
  if (!wasFinished && m_points.size() > 6) emit figureRecognize(this);
}

// --- MaobiCurve ---------------------------------------------------------------------

MaobiCurve::MaobiCurve(QGraphicsItem* parent) : CurveObject(parent) {
  setObjectType(MaobiCurveType);
  m_penWidth = 4.0;
}

QPointF MaobiCurve::plainPoint(int i) const { return decodeWidthPoint(m_points.at(i)); }

int MaobiCurve::pointWidth(int i) const {
  const QPointF& p = m_points.at(i);
  return std::max(encodedWidthX(p), encodedWidthY(p));
}

void MaobiCurve::drawSegment(QPainter* painter, int i) {
  const int w = pointWidth(i - 1);
  QPen pen = standardPen();
  pen.setWidthF(w);
  painter->setPen(pen);
  painter->drawLine(plainPoint(i - 1), plainPoint(i));
  if (w > m_penWidth) m_penWidth = w;
}

void MaobiCurve::paintWhole(QPainter* painter) {
  for (int i = 1; i < m_points.size(); ++i) drawSegment(painter, i);
}

void MaobiCurve::paintLastSegment(QPainter* painter) { drawSegment(painter, m_points.size() - 1); }

void MaobiCurve::paintLive(QPainter* painter) {
  const int n = m_points.size();
  for (int i = std::max(m_drawnCount, 0) + 1; i < n; ++i) drawSegment(painter, i);
}

void MaobiCurve::paintArea(QPainter* painter, const QRectF& area) {
  for (int i = 1; i < m_points.size(); ++i) {
    if (segmentNear(i - 1, area)) drawSegment(painter, i);
  }
}

double MaobiCurve::segmentReach(int i) const { return std::max<double>(pointWidth(i), 0) / 2 + 2; }

QRectF MaobiCurve::fitRect() {
  for (int i = 0; i < m_points.size(); ++i) m_penWidth = std::max(m_penWidth, double(pointWidth(i)));
  return CurveObject::fitRect();
}

QRectF MaobiCurve::newSegmentsRect() const {
  // The segments about to be drawn may be wider than any drawn so far.
  const int n = m_points.size();
  QRectF area = CurveObject::newSegmentsRect();
  if (n < 2 || m_drawnCount == n - 1) return area;
  int widest = 0;
  for (int i = std::clamp(m_drawnCount, 0, n - 1); i < n - 1; ++i) widest = std::max(widest, pointWidth(i));
  const double extra = widest > m_penWidth ? (widest - m_penWidth) : 0;
  return area.adjusted(-extra, -extra, extra, extra);
}
