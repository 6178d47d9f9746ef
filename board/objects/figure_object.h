// FigureObject: closed and solid shapes drawn into a rectangle, and the free
// paths and polygons built from recognised strokes and instruments. Its corner
// points (angle points) can be dragged; while selected it labels each corner
// with its angle and each edge with a length.
#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>

#include "board/objects/base_object.h"
#include "board/objects/common/held_picture.h"

enum FigureKind {
  FigureRectangle = 0,
  FigureSquare = 1,
  FigureEllipse = 2,
  FigureCircle = 3,
  FigureIsoscelesTriangle = 4,
  FigureRightTriangle = 5,
  FigureStar = 6,
  FigurePentagon = 7,
  FigureHexagon = 8,
  FigureRhombus = 9,
  FigureBlockArrow = 10,
  FigureParallelogram = 11,
  FigureNone = 12,
  FigureCube = 13,
  FigureCone = 14,
  FigureCylinder = 15,
  FigureTriangularPyramid = 16,
  FigureSquarePyramid = 17,
  FigureOpenPath = 20,
  FigureFreePath = 21,
  FigurePolygon = 22,
};

class FigureObject : public BaseObject {
  Q_OBJECT

 public:
  explicit FigureObject(QGraphicsItem* parent = nullptr);
  ~FigureObject() override;

  // Stores the kind and rebuilds outline, angle points and (solids) hidden
  // edges from the rectangle.
  void buildFigure(int kind, const QRectF& rect);
  // A free path (kind 21) with that outline.
  void setPath(const QPainterPath& path);
  // A polyline through the points, closed unless kind is 21.
  void setPathFromPoints(int kind, const QList<QPointF>& points);
  // The stored angle point; (0, 0) for an index out of range.
  QPointF anglePoint(int index) const;
  // Replaces angle point index, or appends it when index is at or past the end.
  void setAnglePoint(int index, const QPointF& point);
  QList<QPointF> anglePoints() const { return m_anglePoints; }
  int figureKind() const { return m_kind; }
  QColor fillColor() const { return m_fillColor; }
  void setFillColor(const QColor& color) { m_fillColor = color; }
  // Kept for the record only, as its PNG: decoded when asked for.
  QPixmap picture() const { return QPixmap::fromImage(m_picture.fullImage()); }
  void setPicture(const QPixmap& picture) { m_picture = HeldPicture::fromPixmap(picture); }
  // The picture's decoded pixels kept now: for tests and measures.
  QSize heldPictureSize() const { return m_picture.heldSize(); }
  void releaseDecoded(bool keepUndrawn = false) override { m_picture.release(keepUndrawn); }
  QPainterPath hiddenEdges() const { return m_hiddenEdgePath; }
  // The corner labels in whole degrees, in angle-point order; they add up to
  // (n - 2) x 180.
  QList<int> angleLabels() const;

  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  int hitTest(const QPointF& itemPos) override;

  // Rect, handles and the corner and edge labels; not the whole screen.
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  // Vertex drag: the figure, the vertex index, the new position in item
  // coordinates; finished false while dragging, true on release.
  void moveAnglePoint(FigureObject* figure, int index, QPointF point, bool finished);

 protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void rebuildStrokedOutline();
  double vertexRadius() const { return 8 / m_handleScale; }

  int m_kind = 0;
  QColor m_fillColor = QColor(0, 0, 0, 0);
  HeldPicture m_picture;
  QPainterPath m_hiddenEdgePath;
  QList<QPointF> m_anglePoints;
  // Hit shape of open paths, kept so hit tests do not stroke on every call.
  QPainterPath m_strokedOutline;
};

// The dashed back edges of a solid (kinds 13 to 17) drawn into (x, y, w, h);
// empty for other kinds.
QPainterPath solidHiddenEdges(int kind, double x, double y, double w, double h);
