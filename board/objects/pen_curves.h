// The pens other than the pencil: one CurveObject subclass per pen.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QTransform>

#include <algorithm>

#include "board/objects/common/held_picture.h"
#include "board/objects/curve_object.h"

// Texture pen: the stroke is filled with a picture, tiled from the item's
// origin. The picture is kept as its PNG; what the brush holds decoded is
// only the part of the tile that the stroke's rect can show.
class TextureCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit TextureCurve(QGraphicsItem* parent = nullptr);
  // `held`, when given, is `texture` as a HeldPicture already (the pen's,
  // shared by its strokes): a large one is not encoded again per stroke.
  void setTexture(const QPixmap& texture, const HeldPicture& held = HeldPicture());
  // The texture at full size, decoded now.
  QPixmap texture() const { return QPixmap::fromImage(m_texture.fullImage()); }
  // Texture pixels the brush holds decoded now: for tests and measures.
  QSize heldTextureSize() const { return m_tile.size(); }
  // Also the brush's pixels of a finished stroke.
  void releaseDecoded(bool keepUndrawn = false) override;

 protected:
  QPen strokePen() const override;
  void writeExtra(QDataStream& stream) const override;
  bool readExtra(QDataStream& stream) override;

 private:
  // Decodes the part of the texture the rect shows, unless the brush holds it.
  void holdTile() const;
  mutable HeldPicture m_texture;
  // The brush's pixels, placed in item coordinates by m_tileTransform; they
  // serve the item pixels m_tileServes (null: all of them).
  mutable QPixmap m_tile;
  mutable QTransform m_tileTransform;
  mutable QRect m_tileServes;
  // Whether the tile was made (or tried) and for a finished stroke, or is
  // the pen's own texture as given.
  mutable bool m_tileMade = false;
  mutable bool m_tileFinished = false;
  mutable bool m_tileGiven = false;
};

// Flat brush: the stroke drawn over a wide green and a yellow border.
class BorderCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit BorderCurve(QGraphicsItem* parent = nullptr);
  // Written in the record; the look keeps its fixed green and yellow.
  QColor borderColor() const { return m_borderColor; }
  void setBorderColor(const QColor& color) { m_borderColor = color; }

 protected:
  double extentWidth() const override { return 3 * m_penWidth; }
  void paintWhole(QPainter* painter) override;
  void paintLastSegment(QPainter* painter) override;
  void paintLive(QPainter* painter) override;
  void paintArea(QPainter* painter, const QRectF& area) override;
  // The borders of new segments would cover the joints' core.
  bool needsAreaRedraw() const override { return true; }
  void writeExtra(QDataStream& stream) const override;
  bool readExtra(QDataStream& stream) override;

 private:
  void drawWithBorders(QPainter* painter, const QPainterPath& path) const;
  QColor m_borderColor = QColor(Qt::yellow);
};

// Soft pen: the width shrinks when the pen moves fast and grows when slow.
class SoftCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit SoftCurve(QGraphicsItem* parent = nullptr);
  // One width step for a segment of length d, within the pen's bounds.
  double stepWidth(double w, double d) const;
  double minWidth() const { return m_penWidth / 1.5; }
  double maxWidth() const { return 2 * m_penWidth + 3; }

 protected:
  bool tracksLastSegment() const override { return false; }
  QPen strokePen() const override { return standardPen(); }
  void paintWhole(QPainter* painter) override;
  void paintLastSegment(QPainter* painter) override;
  void paintLive(QPainter* painter) override;
  // Live ink takes the widths of the full rendering, segment by segment;
  // the full rendering draws segment by segment too.
  void paintArea(QPainter* painter, const QRectF& area) override;
  bool needsAreaRedraw() const override { return false; }
  double segmentReach(int) const override { return std::max(minWidth(), maxWidth()) / 2 + 2; }

 private:
  // Width of the last segment drawn live.
  double m_liveWidth = 0;
};

// Highlighter: the pencil's look at alpha 100, whatever the transparency.
class TransparentCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit TransparentCurve(QGraphicsItem* parent = nullptr);

 protected:
  void prepareDrawing() override;
};

// Object pen: stamps a picture at equal spacing along the stroke.
class ObjectCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit ObjectCurve(QGraphicsItem* parent = nullptr);
  // Stores the stamp; the pen width becomes its width, at most 50.
  // `held` as for TextureCurve::setTexture.
  void setPixmap(const QPixmap& stamp, const HeldPicture& held = HeldPicture());
  // The stamp at full size, decoded now.
  QPixmap pixmap() const { return QPixmap::fromImage(m_stamp.fullImage()); }
  // The stamp's decoded pixels kept now: for tests and measures.
  QSize heldStampSize() const { return m_stamp.heldSize(); }
  // Also the stamp's decoded pixels.
  void releaseDecoded(bool keepUndrawn = false) override;

  void addPoint(const QPointF& point) override;
  void drawNewSegments(QPainter* painter) override;

 protected:
  int minRenderPoints() const override { return 1; }
  bool tracksLastSegment() const override { return false; }
  void prepareDrawing() override;
  void paintWhole(QPainter* painter) override;
  void paintLastSegment(QPainter* painter) override;
  void writeExtra(QDataStream& stream) const override;
  bool readExtra(QDataStream& stream) override;

 private:
  void drawStamp(QPainter* painter, const QPointF& at) const;
  // Drawn at most 50 pixels a side: kept as its PNG, decoded that small.
  mutable HeldPicture m_stamp;
};

// Shape-recognising pen: hands a finished stroke to the recogniser.
class IntelligenceCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit IntelligenceCurve(QGraphicsItem* parent = nullptr);
  void finishStroke() override;

 signals:
  void figureRecognize(IntelligenceCurve* stroke);
};

// Brush pen (writing brush): every point carries its own widths, encoded in
// its coordinates (encodeWidthPoint).
class MaobiCurve : public CurveObject {
  Q_OBJECT
 public:
  explicit MaobiCurve(QGraphicsItem* parent = nullptr);
  QRectF newSegmentsRect() const override;
  // Fits with the widest point width, which the rendering will draw.
  QRectF fitRect() override;

 protected:
  QPointF plainPoint(int i) const override;
  bool tracksLastSegment() const override { return false; }
  QPen strokePen() const override { return standardPen(); }
  void paintWhole(QPainter* painter) override;
  void paintLastSegment(QPainter* painter) override;
  void paintLive(QPainter* painter) override;
  void paintArea(QPainter* painter, const QRectF& area) override;
  // Drawn segment by segment, live as in the full rendering.
  bool needsAreaRedraw() const override { return false; }
  double segmentReach(int i) const override;

 private:
  // Draws segment i-1 -> i with the larger width of point i-1 and raises the
  // stroke's pen width to it.
  void drawSegment(QPainter* painter, int i);
  int pointWidth(int i) const;
};
