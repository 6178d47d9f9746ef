// LineObject: a straight line, arrow, arc or elbow polyline between two end
// points, each of which can be dragged.
#pragma once

#include <QPainterPath>
#include <QPointF>

#include "board/objects/base_object.h"

enum LineKind {
  LineStraight = 0,
  LineArrow = 1,
  LineArc = 2,
  LineElbow = 3,
  LineStep = 4,
  LineHalfStep = 5,
};

class LineObject : public BaseObject {
  Q_OBJECT

 public:
  explicit LineObject(QGraphicsItem* parent = nullptr);
  ~LineObject() override;

  void setLine(int kind, const QPointF& p1, const QPointF& p2);
  // Moves the second end point while the line is being drawn.
  void setEndPoint(const QPointF& p2);
  int lineKind() const { return m_kind; }
  QPointF startPoint() const { return m_startPoint; }
  QPointF endPoint() const { return m_endPoint; }
  // The rectangle spanned by the two end points.
  QRectF pointsRect() const;
  // Rebuilds the outline and the hit path from the kind and end points.
  void buildLine();

  // The rect follows the end points; setting it does nothing.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  int hitTest(const QPointF& itemPos) override;
  QRectF menuIconRect(int size) const override;
  QRectF linkerIconRect(int size) const override;
  QRectF lockIconRect(int size) const override;

  void setPenWidth(double width) override;
  // The line, its arrow head, end grips and icons; not the whole screen.
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  QPainterPath gestureArea() const override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  // The square of side size / handleScale centred (in integer halves) on p.
  QRectF endSquare(const QPointF& p, int size) const;
  void updateGeometry();

  int m_kind = LineStraight;
  QPointF m_startPoint;
  QPointF m_endPoint;
  // The outline stroked 30 wide: the line's hit area.
  QPainterPath m_strokedOutline;
};
