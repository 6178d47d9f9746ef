// Triangles (instrument 106): the set square, a right triangle with its right
// angle at (20, 20) and a scale on both legs. It is moved, turned about the
// right-angle corner, made wider or taller, and draws along the top leg
// (y = 18) or the left leg (x = 18).
#pragma once

#include "board/scene/instruments/straight_edge_tool.h"

class Triangles : public StraightEdgeTool {
  Q_OBJECT

 public:
  explicit Triangles(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void buildShape() override;
  int hitTest(int x, int y) const override;

  // Widget rectangle, then the item position.
  void write(QDataStream& stream) const override;
  // False with the stream still Ok when the record is whole but its size is
  // beyond the cap: the caller drops the set square.
  bool read(QDataStream& stream) override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  QPainterPath closeButton() const { return m_closeButton; }
  QPainterPath rotateHandle() const { return m_rotateHandle; }
  QPainterPath scalePath() const { return m_scalePath; }
  double acuteAngle() const { return m_acuteAngle; }

  enum Zone { None = 0, Body = 1, CloseZone = 2, WidthZone = 3, HeightZone = 4, RotateZone = 5, TopLeg = 6,
              LeftLeg = 7 };

 protected:
  Action actionOf(int zone) const override;
  QPointF edgePoint(int zone, const QPointF& pos) const override;
  QPointF rotationCentre() const override { return QPointF(20, 20); }

 private:
  QPainterPath m_scalePath;
  QPainterPath m_triangle;
  QPainterPath m_rotateHandle;
  QPainterPath m_rotateIcon;
  QPainterPath m_closeButton;
  QPainterPath m_widthHandle;
  QPainterPath m_heightHandle;
  QPainterPath m_topBand;
  QPainterPath m_leftBand;
  double m_acuteAngle = 45;
};
