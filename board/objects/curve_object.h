// Ink strokes: the pencil (CurveObject) and the base of every other pen.
//
// A stroke is a list of points in item coordinates. While it is drawn it is
// not a scene item: the page adds points and has drawNewSegments() paint the
// new segments into its ink layer. It redraws the area of the new segments
// from every segment that reaches it, so the ink under way is the ink that
// stays (no darker joints, dashes in step). finishStroke() fits the rectangle and
// renders the whole stroke once into an ARGB cache image, which paint() then
// draws in one step, and keeps the cache's PNG as well: a save writes those
// bytes, and a page that is not shown keeps only them (its strokes decode
// again when first painted). Points added to a finished stroke (replay)
// render only their own segment into the cache. The point eraser cuts
// squares out of clipPath; the stroke's points and cache stay as they are.
#pragma once

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QVector>

#include "board/objects/base_object.h"

class CurveObject : public BaseObject {
  Q_OBJECT

 public:
  explicit CurveObject(QGraphicsItem* parent = nullptr);
  ~CurveObject() override;

  QList<QPointF> points() const { return m_points.toList(); }
  int pointCount() const { return m_points.size(); }
  QPointF lastPoint() const { return m_points.isEmpty() ? QPointF() : m_points.last(); }
  int lastPointTime() const { return m_lastPointTime; }
  bool isFinished() const { return m_finished; }
  int drawnCount() const { return m_drawnCount; }
  // The cache decoded (a cache kept as PNG bytes is decoded when needed).
  QImage cache() const;
  // Whether the cache is held as PNG bytes only (read, or released).
  bool cacheUndecoded() const { return m_cache.isNull() && !m_cachePng.isEmpty(); }
  // Whether the PNG of the cache as it stands is kept (the next save writes it).
  bool cachePngKept() const { return !m_cachePng.isEmpty(); }
  // The PNG of the cache as it stands (encoded now and kept, unless it is);
  // empty for a stroke without a cache.
  QByteArray cachePng() const;
  // Keeps the cache as its PNG only: for strokes of a page that is not
  // shown. The next paint or cache() decodes it again.
  void releaseCache();
  void releaseDecoded(bool keepUndrawn = false) override;
  QPainterPath clipPath() const { return m_clipPath; }
  QPainterPath hitPath() const;
  // Bytes the hit outline holds now (as read, or built).
  qint64 hitPathBytes() const {
    return m_hitPathRecord.isEmpty() ? qint64(m_hitPath.elementCount()) * qint64(sizeof(QPainterPath::Element))
                                     : m_hitPathRecord.size();
  }

  // Empties the stroke (the undo of an add-point step); it stays finished.
  virtual void clearPoints();
  virtual void addPoint(const QPointF& point);
  // Fits the rect, sets the clip and renders in full; once only.
  virtual void finishStroke();
  // Paints the segments added since the last call into the page's ink layer.
  virtual void drawNewSegments(QPainter* painter);
  virtual void renderStroke();
  // The area the next drawNewSegments() paints.
  virtual QRectF newSegmentsRect() const;
  // The next drawNewSegments() paints the stroke from its first segment
  // (the page redraws the live ink of strokes still under way).
  void restartLiveDrawing() { m_drawnCount = -1; }
  virtual QRectF fitRect();

  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  void setPenWidth(double width) override;
  void setColor(const QColor& color) override;
  void setTransparence(double t) override;
  void setLineStyle(int style) override;
  void eraseAt(const QRectF& eraserRect) override;
  void restoreAt(const QRectF& eraserRect) override;

  // The stroke paints only inside its rect (plus the selection handles), so
  // unlike other objects it does not claim the whole screen: a page of
  // thousands of strokes repaints a small area without visiting them all.
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  // For tests: off decodes every cache kept as PNG to draw it, even where a
  // thumbnail samples a few of its pixels.
  static void setSampledDrawing(bool on);

 protected:
  // Hooks through which the pens differ.
  // Points needed before anything is rendered.
  virtual int minRenderPoints() const { return 2; }
  // Half-width basis of margins: the pen width (flat brush: three times it).
  virtual double extentWidth() const { return m_penWidth; }
  // Point i as drawn (the brush pen strips the widths it carries).
  virtual QPointF plainPoint(int i) const { return m_points.at(i); }
  // Runs before every rendering and live drawing (highlighter alpha, stamp width).
  virtual void prepareDrawing() {}
  // Whether incremental rendering replaces outlinePath by the last segment.
  virtual bool tracksLastSegment() const { return true; }
  // The pen of the look; the pencil applies the line style.
  virtual QPen strokePen() const;
  virtual void paintWhole(QPainter* painter);
  virtual void paintLastSegment(QPainter* painter);
  // Live drawing straight onto the painter, segment by segment; used where
  // the ink layer cannot be redrawn area by area (not an image, turned).
  virtual void paintLive(QPainter* painter);
  // Paints, in item coordinates, everything of the stroke that the full
  // rendering shows inside area: the segments that reach it, drawn as the
  // full rendering draws them.
  virtual void paintArea(QPainter* painter, const QRectF& area);
  // Whether drawing the new segments alone would differ from the full
  // rendering (see-through ink darkens where segments overlap, dashes restart).
  virtual bool needsAreaRedraw() const;
  // How far the ink of segment i (point i to point i + 1) reaches beyond it.
  virtual double segmentReach(int) const { return extentWidth() / 2 + 2; }
  // Extra fields of a subclass's record, after the stroke's own.
  virtual void writeExtra(QDataStream&) const {}
  virtual bool readExtra(QDataStream&) { return true; }

  // Solid brush of the colour, the pen width, solid line, round cap and join.
  QPen standardPen() const;
  QPainterPath polyline() const;
  QRectF boundsOf(int first, int last) const;
  // Consecutive segments [first, last] whose ink reaches an area, with the
  // stroke's length up to the run's first point.
  struct Run {
    int first;
    int last;
    double startLength;
  };
  QVector<Run> runsNear(const QRectF& area) const;
  bool segmentNear(int i, const QRectF& area) const;
  // Strokes the runs with pen as the full rendering strokes the whole path:
  // dashes keep their place in the pattern, crossings do not darken.
  void drawRuns(QPainter* painter, const QVector<Run>& runs, QPen pen) const;

  // A vector: a list of points allocates each point on its own (twice the
  // memory), and a long document holds millions of them.
  QVector<QPointF> m_points;
  QPainterPath m_clipPath;
  // Built from m_hitPathRecord when first asked for.
  mutable QPainterPath m_hitPath;
  // The hit outline as read from a file, not yet built: most strokes of a
  // long document are never hit-tested before it is saved again, and the
  // record is smaller than the path.
  mutable QByteArray m_hitPathRecord;
  // The cache decoded; null while only its PNG is held.
  QImage m_cache;
  // The PNG of the cache as it stands, when known: read from the file, or
  // encoded once the stroke is finished. Whatever draws into the cache drops
  // it. Most strokes of a long document are not shown before it is saved
  // again, and the PNG is a tenth of the pixels.
  mutable QByteArray m_cachePng;
  bool m_finished = false;
  int m_lastPointTime = 0;
  int m_drawnCount = 0;

 private:
  // Redraws area of the ink layer behind painter from the whole stroke,
  // replacing what earlier updates drew there. False when the painter does
  // not paint a plain image at a whole-pixel offset.
  bool redrawArea(QPainter* painter, const QRectF& area);
  // Draws the cache again from the points (a record's cache did not fit).
  void rebuildCache();
  // Decodes m_cachePng into m_cache (the PNG stays); one that does not
  // decode is drawn again.
  void decodeCache();
  // Encodes the cache into m_cachePng unless it is there already.
  void keepCachePng() const;
  // Renders into a fresh image that keeps no paint engine afterwards.
  void renderCache(const QRect& target);
  // For a cache kept as PNG drawn at under half its size: an image of the
  // cache's size holding only the pixels that drawing samples (null where
  // this does not apply; the PNG is not one of ours, say).
  QImage sampledCache(QPainter* painter) const;
  void setFinishedClip();
  void updateClipState();
  // Re-fits rect and clip to the current width before a full rendering.
  void refitForFullRender();
  QRectF eraserSquare(const QRectF& eraserRect) const;

  // The clip still holds the whole rect, so painting can skip clipping.
  bool m_clipIsWhole = true;
  // The stroke was too large for a cache image and is painted from its path.
  bool m_paintFromPath = false;
};

// Brush-pen points carry two widths in their coordinates:
// (wx * 100000 + x, wy * 100000 + y), rounded through single precision.
// x and y are held to 0..99999 first, the range the encoding can carry.
// Stroke points of a brush hold its width times 100000 besides the position;
// a contact as wide as any screen stays below this, and an int holds it. The
// stroke's record and its recorded steps take points up to it.
constexpr double kMaxEncodedCoordinate = 1e9;
QPointF encodeWidthPoint(double x, double y, int wx, int wy);
inline QPointF encodeWidthPoint(const QPointF& p, int wx, int wy) {
  return encodeWidthPoint(p.x(), p.y(), wx, wy);
}
int encodedWidthX(const QPointF& p);
int encodedWidthY(const QPointF& p);
QPointF decodeWidthPoint(const QPointF& p);
