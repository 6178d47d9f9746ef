#include "board/objects/common/held_picture.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <atomic>
#include <cmath>

#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/scaled_png.h"

namespace {

// Decoded pixels kept per picture: a page-sized part with room around it on
// a large screen. A draw that needs more (an export at high resolution)
// decodes for itself and keeps nothing.
constexpr qint64 kMaxHeldPixels = qint64(4096) * 2304;

// The side of the check made at open: small, so that the decode costs no
// memory for a picture that is not interlaced.
constexpr int kCheckSide = 64;

std::atomic<int> fullSizeDrawings{0};
std::atomic<quint64> decodesMade{0};

bool withinCaps(const QSize& size) {
  return size.isValid() && !size.isEmpty() && size.width() <= StreamLimits::kMaxImageSide &&
         size.height() <= StreamLimits::kMaxImageSide &&
         qint64(size.width()) * size.height() <= StreamLimits::kMaxImagePixels;
}

// `full` made to fit in `bound`, keeping its aspect; never larger than full,
// never below one pixel a side.
QSize fitted(const QSize& full, const QSize& bound) {
  if (full.width() <= bound.width() && full.height() <= bound.height()) return full;
  const QSize s = full.scaled(bound, Qt::KeepAspectRatio);
  return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

// Decodes `png` at `scaled` (the whole picture's size after scaling), only
// the part `clip` of that scaled picture (empty for all of it), read
// straight to that size. Full size too, through the same reader: what the
// screen shows is what an export draws, and a picture one refuses the
// other refuses. `wholeStream`: the rows after the clip are checked too.
QImage decode(const QByteArray& png, const QSize& full, const QSize& scaled, const QRect& clip,
              bool wholeStream = true) {
  if (!withinCaps(full)) return QImage();
  ++decodesMade;
  return readScaledPng(png, full, scaled, clip, wholeStream);
}

// How a part of the picture (`source`, full-size pixels) is decoded at
// `scale`: the whole picture's scaled size, the part of it on whole scaled
// pixels, and that part back in full-size pixels, exact, so that it lands
// where it was.
struct PartPlan {
  QSize scaled;
  QRect clip;
  QRectF part;
};
PartPlan planPart(const QSize& size, const QRect& source, double scale) {
  const double W = size.width(), H = size.height();
  PartPlan p;
  p.scaled = QSize(qBound(1, int(std::ceil(W * scale)), size.width()), qBound(1, int(std::ceil(H * scale)), size.height()));
  const double kx = p.scaled.width() / W, ky = p.scaled.height() / H;
  p.clip = QRect(QPoint(int(std::floor(source.left() * kx)), int(std::floor(source.top() * ky))),
                 QPoint(int(std::ceil((source.right() + 1) * kx)) - 1, int(std::ceil((source.bottom() + 1) * ky)) - 1)) &
           QRect(QPoint(0, 0), p.scaled);
  p.part = QRectF(p.clip.x() / kx, p.clip.y() / ky, p.clip.width() / kx, p.clip.height() / ky);
  return p;
}

// The picture's pixels under `fraction` of its target (unit square), whole ones.
QRect sourceOf(const QSize& size, const QRectF& fraction) {
  return QRectF(fraction.x() * size.width(), fraction.y() * size.height(), fraction.width() * size.width(),
                fraction.height() * size.height())
             .toAlignedRect() &
         QRect(QPoint(0, 0), size);
}

}  // namespace

namespace {

QByteArray encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return QByteArray();
  buffer.close();
  png.squeeze();
  return png;
}

}  // namespace

HeldPicture HeldPicture::fromImage(const QImage& image) {
  HeldPicture p;
  // Only what a record is read back with: larger, the picture is refused
  // here rather than written and then lost at the open.
  if (image.isNull() || !pictureWithinLimits(image.size())) return p;
  if (qint64(image.width()) * image.height() <= kMaxHeldPixels) {
    // The pixels at hand serve the draws; the PNG is made when first
    // needed (a save, a release), so that a picture replaced soon after
    // (the camera's frames as the page) costs no encoding.
    p.m_pending = image;
    p.m_held = QPixmap::fromImage(image);
    p.m_heldPart = QRectF(QPointF(0, 0), QSizeF(image.size()));
    p.m_heldScale = 1;
  } else {
    p.m_png = encodePng(image);
    if (!pngWithinLimits(p.m_png.size())) return HeldPicture();
  }
  p.m_size = image.size();
  return p;
}

void HeldPicture::encodePending() const {
  if (m_pending.isNull()) return;
  m_png = encodePng(m_pending);
  m_pending = QImage();
}

const QByteArray& HeldPicture::png() const {
  encodePending();
  return m_png;
}

bool HeldPicture::read(QDataStream& s, const QSize& keepAt, const QRectF& seen) {
  *this = HeldPicture();
  QByteArray png;
  if (!readPng(s, png, QSize())) return false;
  if (png.isEmpty()) return true;  // a null picture, or one over the caps (damage noted)
  // From the header alone: the chunks after it are the decode's to pass.
  const QSize size = pngSize(png);
  // Decoded once, one picture at a time: one that does not decode is damage
  // as before. At the scale it will be drawn when that is small enough to
  // keep: the larger of the two sides' scales, as a draw into a rect of
  // another aspect takes it, so that the first draw finds it; else small,
  // so that nothing large stays behind.
  // A picture too large for that is decoded at that scale where it can be
  // seen, when that part is small enough.
  const bool sized = keepAt.isValid() && !keepAt.isEmpty() && withinCaps(size);
  const double keepScale =
      sized ? qMin(1.0, qMax(double(keepAt.width()) / size.width(), double(keepAt.height()) / size.height())) : 0;
  const PartPlan whole = sized ? planPart(size, QRect(QPoint(0, 0), size), keepScale) : PartPlan();
  const bool keepWhole = sized && qint64(whole.scaled.width()) * whole.scaled.height() <= kMaxHeldPixels;
  PartPlan plan;
  if (sized && !keepWhole && !seen.isEmpty()) {
    const QRect source = sourceOf(size, seen);
    if (!source.isEmpty()) plan = planPart(size, source, keepScale);
    if (plan.clip.isEmpty() || qint64(plan.clip.width()) * plan.clip.height() > kMaxHeldPixels) plan = PartPlan();
  }
  QImage check;
  if (withinCaps(size)) {
    if (keepWhole)
      check = decode(png, size, whole.scaled, QRect());
    else if (!plan.clip.isEmpty())
      check = decode(png, size, plan.scaled, plan.clip);
    else
      check = decode(png, size, fitted(size, QSize(kCheckSide, kCheckSide)), QRect());
  }
  if (check.isNull()) return markDamaged(s);
  m_png = png;
  m_size = size;
  if (keepWhole) {
    m_held = QPixmap::fromImage(check);
    m_heldPart = QRectF(QPointF(0, 0), QSizeF(size));
    m_heldScale = keepScale;
  } else if (!plan.clip.isEmpty()) {
    m_held = QPixmap::fromImage(check);
    m_heldPart = plan.part;
    m_heldScale = keepScale;
  }
  return true;
}

void HeldPicture::write(QDataStream& s) const {
  if (isNull()) {
    s << qint32(0);
    return;
  }
  encodePending();
  s << qint32(1);
  // Pixels kept to encode later are at most kMaxHeldPixels, whose PNG is
  // always within the limit; the check keeps the rule whole.
  if (!pngWithinLimits(m_png.size()) || !pictureWithinLimits(m_size)) {
    refuseWrite(s, translateText(695, QStringLiteral("A picture larger than a lesson can hold")));
    return;
  }
  if (s.writeRawData(m_png.constData(), m_png.size()) != m_png.size()) s.setStatus(QDataStream::WriteFailed);
}

QImage HeldPicture::fullImage() const {
  if (isNull()) return QImage();
  if (!m_pending.isNull()) return m_pending;
  return decode(m_png, m_size, m_size, QRect());
}

QImage HeldPicture::scaledImage(const QSize& bound) const {
  if (isNull() || bound.isEmpty()) return QImage();
  encodePending();
  return decode(m_png, m_size, fitted(m_size, bound), QRect());
}

QImage HeldPicture::partImage(const QRect& clip) const {
  const QRect part = clip & QRect(QPoint(0, 0), m_size);
  if (isNull() || part.isEmpty()) return QImage();
  if (!m_pending.isNull()) return m_pending.copy(part);
  return decode(m_png, m_size, m_size, part);
}

void HeldPicture::release(bool keepUndrawn) {
  if (keepUndrawn && !m_heldDrawn) return;
  encodePending();
  m_heldDrawn = false;
  m_held = QPixmap();
  m_heldPart = QRectF();
  m_heldScale = 0;
}

void HeldPicture::draw(QPainter* painter, const QRectF& target, const QRectF& shown, const QTransform* onScreen) {
  if (isNull() || !painter || target.isEmpty()) return;
  if (fullSizeDrawings.load() > 0) {
    const QImage full = fullImage();
    if (!full.isNull()) painter->drawImage(target, full);
    return;
  }
  const double W = m_size.width(), H = m_size.height();
  // Device pixels a picture pixel takes, along each of the picture's sides.
  const auto scaleOn = [&](const QTransform& t) {
    const double sx = std::hypot(t.m11(), t.m12()) * target.width() / W;
    const double sy = std::hypot(t.m21(), t.m22()) * target.height() / H;
    return qMax(sx, sy);
  };
  const double drawn = scaleOn(painter->deviceTransform());
  if (!std::isfinite(drawn) || drawn <= 0) return;
  // A decode at the larger screen scale serves both draws.
  double scale = drawn;
  if (onScreen) {
    const double screen = scaleOn(*onScreen);
    if (std::isfinite(screen) && screen > scale) scale = screen;
  }
  scale = qMin(1.0, scale);
  // The part that can be seen, in picture pixels.
  const QRectF seen = shown.isEmpty() ? target : (target & shown);
  if (seen.isEmpty()) return;
  const QRect source = sourceOf(m_size, QRectF((seen.x() - target.x()) / target.width(),
                                                (seen.y() - target.y()) / target.height(),
                                                seen.width() / target.width(), seen.height() / target.height()));
  if (source.isEmpty()) return;

  const auto drawHeld = [&](const QPixmap& pixels, const QRectF& part) {
    const QRectF to(target.x() + part.x() * target.width() / W, target.y() + part.y() * target.height() / H,
                    part.width() * target.width() / W, part.height() * target.height() / H);
    painter->drawPixmap(to, pixels, QRectF(pixels.rect()));
  };
  if (!m_held.isNull() && m_heldPart.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(QRectF(source)) &&
      m_heldScale >= qMin(1.0, drawn) * 0.999) {
    drawHeld(m_held, m_heldPart);
    m_heldDrawn = true;
    return;
  }
  encodePending();
  // Decoded at the scale drawn, the part seen on whole scaled pixels.
  const PartPlan plan = planPart(m_size, source, scale);
  const QRectF part = plan.part;
  const QImage decoded = decode(m_png, m_size, plan.scaled, plan.clip, false);
  if (decoded.isNull()) return;
  const QPixmap pixels = QPixmap::fromImage(decoded);
  drawHeld(pixels, part);
  if (qint64(decoded.width()) * decoded.height() <= kMaxHeldPixels) {
    m_held = pixels;
    m_heldPart = part;
    m_heldScale = scale;
    m_heldDrawn = true;
  }
}

quint64 HeldPicture::decodeCount() { return decodesMade.load(); }

HeldPicture::FullSizeDrawing::FullSizeDrawing() { ++fullSizeDrawings; }
HeldPicture::FullSizeDrawing::~FullSizeDrawing() { --fullSizeDrawings; }
