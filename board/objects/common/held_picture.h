// A picture kept as its PNG bytes and decoded only as large as it is drawn.
// The PNG is the whole picture and is what a record writes back, byte for
// byte; the decoded pixels are a cache, sized to the part of the picture that
// lies on the page and to the scale it is drawn at, never above full size.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

class QDataStream;
class QPainter;

class HeldPicture {
 public:
  HeldPicture() = default;
  // Encoded to PNG once, when first needed; a null picture gives a null one.
  static HeldPicture fromImage(const QImage& image);
  static HeldPicture fromPixmap(const QPixmap& pixmap) { return fromImage(pixmap.toImage()); }

  bool isNull() const { return m_size.isEmpty(); }
  QSize size() const { return m_size; }
  // The whole picture as a PNG.
  const QByteArray& png() const;

  // The record's picture (Qt's QPixmap form): read and checked to decode,
  // one picture at a time, at the scale a draw into `keepAt` takes (the
  // larger of its sides' scales, never above full size) when it is given and
  // small enough to keep, which the first draws then use; too large, only
  // the part `seen` (a share of the picture, in the unit square) at that
  // scale, when given and small enough; else at a small size, kept for
  // nothing. One over the caps or that does not decode flags
  // the record damaged and leaves this null.
  bool read(QDataStream& s, const QSize& keepAt = QSize(), const QRectF& seen = QRectF());
  // The same bytes back (a null marker for a null picture).
  void write(QDataStream& s) const;

  // The whole picture at full size, decoded now and not kept.
  QImage fullImage() const;
  // At most `bound` (kept to the aspect), decoded now and not kept.
  QImage scaledImage(const QSize& bound) const;
  // The part `clip` (full-size pixels) at full size, decoded now and not
  // kept; only that part is ever held while it decodes.
  QImage partImage(const QRect& clip) const;

  // Draws the picture scaled into `target` (painter coordinates), as
  // drawPixmap(target, picture) would. `shown` (painter coordinates, may be
  // empty for all of it) is where it can be seen; only that part is decoded,
  // at the scale the painter's device gives, or that `onScreen` (painter to
  // screen pixels, when given) gives if larger, and kept for the next time:
  // a thumbnail drawn first then serves the page on the screen too.
  void draw(QPainter* painter, const QRectF& target, const QRectF& shown, const QTransform* onScreen = nullptr);
  // Drops the decoded pixels; the next draw decodes again. `keepUndrawn`
  // keeps those decoded on reading that no draw has used yet.
  void release(bool keepUndrawn = false);
  // Decoded pixels kept now: for tests and measures.
  QSize heldSize() const { return m_held.size(); }
  // Decodes begun so far by all pictures (checks at reading included): for
  // tests and measures.
  static quint64 decodeCount();

  // While one lives, draws decode the whole picture at full size for that
  // draw alone (an export that wants every pixel), one picture at a time.
  class FullSizeDrawing {
   public:
    FullSizeDrawing();
    ~FullSizeDrawing();
    FullSizeDrawing(const FullSizeDrawing&) = delete;
    FullSizeDrawing& operator=(const FullSizeDrawing&) = delete;
  };

 private:
  void encodePending() const;

  // The picture: its PNG, or until one is needed, the pixels it came as.
  mutable QByteArray m_png;
  mutable QImage m_pending;
  QSize m_size;
  // Decoded: the picture's part m_heldPart (full-size pixels) at m_heldScale.
  QPixmap m_held;
  QRectF m_heldPart;
  double m_heldScale = 0;
  bool m_heldDrawn = false;
};
