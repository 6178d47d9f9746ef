// StraightEdgeTool: what the ruler and the set square share. One integer
// body rectangle, painter paths rebuilt from it, zones tested in a fixed order
// and chosen at the press, whole-pixel pointer deltas (their fractions kept),
// and lines drawn along an edge: whatever path the finger takes, the line lies
// on the edge and is handed to the page with addLine in scene coordinates.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QPainterPath>

#include "board/scene/base_tool.h"
#include "board/scene/instruments/instrument_util.h"

class StraightEdgeTool : public BaseTool {
  Q_OBJECT

 public:
  explicit StraightEdgeTool(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  virtual void buildShape() = 0;
  virtual int hitTest(int x, int y) const = 0;

  QRect bodyRect() const { return m_bodyRect; }
  QPainterPath linePath() const { return m_linePath; }
  int activeZone() const { return m_activeZone; }

 signals:
  void addLine(QPointF& p1, QPointF& p2);

 protected:
  enum class Action { None, Move, Close, Rotate, Width, Height, MarkerA, MarkerB, Readout, Draw };
  virtual Action actionOf(int zone) const = 0;
  // The point of the drawing line of `zone` for the pointer at `pos`.
  virtual QPointF edgePoint(int zone, const QPointF& pos) const = 0;
  virtual QPointF rotationCentre() const = 0;
  // Ruler only: markers and the read-out.
  virtual void moveMarker(Action, int) {}
  virtual void toggleReadout() {}

  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

  // Painting scheme shared by both: invisible catch areas, cream body, outlines.
  static QPen blackPen(double width);

  QRect m_bodyRect;
  QPainterPath m_linePath;
  QPointF m_lineStart;
  QPointF m_lineEnd;
  QPoint m_pressPos;
  int m_activeZone = 0;
  PointerCarry m_carry;
};
