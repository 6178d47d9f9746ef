// What the instruments share: pointer deltas that keep their fraction, the
// caps on sizes read from records, and the cover picture and colour choice of
// the curtain and the spotlight.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <cmath>

#include "board/objects/common/held_picture.h"
#include "board/objects/common/safe_stream.h"

// Instruments move by whole pixels, as they always have, but the fraction a
// pointer event leaves over is kept for the next one: otherwise each event
// loses up to 1 px and a slow drag lags or, along a turned ruler, never moves.
class PointerCarry {
 public:
  void reset() { m_carry = QPointF(); }
  // The whole-pixel part of carry + delta; the rest stays for the next call.
  QPoint take(const QPointF& delta) {
    m_carry += delta;
    const QPoint whole(int(m_carry.x()), int(m_carry.y()));  // towards zero
    m_carry -= QPointF(whole);
    return whole;
  }
  int takeX(double dx) { return take(QPointF(dx, 0)).x(); }

 private:
  QPointF m_carry;
};

// The numbers on the instruments' scales, in the page's pixels: a point size
// would turn into the device's pixels, and the paths made with it are drawn
// through the page's transform.
inline QFont scaleFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  return font;
}

namespace instrument_limits {
// A record's sizes are bounded by fixed caps, never by this machine's desktop:
// a curtain saved on a wide desktop still opens on a laptop.
constexpr int kMaxSide = StreamLimits::kMaxImageSide;
// The protractor paints its scale into a cache of (side + 20) squared pixels.
constexpr int kMaxProtractorSide = 8192 - 20;
static_assert(qint64(kMaxProtractorSide + 20) * (kMaxProtractorSide + 20) <= StreamLimits::kMaxImagePixels,
              "the protractor's cache must stay within the picture limit");

inline bool sizeFits(double w, double h, double cap = kMaxSide) {
  return std::isfinite(w) && std::isfinite(h) && std::abs(w) <= cap && std::abs(h) <= cap;
}
// A QRect's own width() overflows for forged corners; this does not.
inline bool rectFits(const QRect& r, double cap = kMaxSide) {
  return sizeFits(double(qint64(r.right()) - r.left() + 1), double(qint64(r.bottom()) - r.top() + 1), cap);
}
}  // namespace instrument_limits

// The open-file prompt for a cover picture, opened in `folder` (first the
// program's "/Media/figure"). A chosen file that loads replaces `picture`
// and its folder becomes `folder`; a cancel, a missing file or one that does
// not load changes nothing. True when the picture changed.
bool chooseCoverPicture(QString& folder, HeldPicture& picture);
// The colour prompt starting from grey. A chosen colour replaces `color` and
// clears `picture`; a cancel changes nothing. True when something changed.
bool chooseCoverColor(QColor& color, HeldPicture& picture);
// The program's first cover-picture folder.
QString defaultFigureFolder();
