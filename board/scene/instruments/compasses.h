// Compasses (instrument 105): dragged by the body, turned by the handle about
// the needle point, opened by the pencil holder, and drawing an arc about the
// needle with the pencil; the arc goes to the page with addFigure in scene
// coordinates. A release on the hinge closes them.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

#include "board/scene/base_tool.h"
#include "board/scene/instruments/instrument_util.h"

class Compasses : public BaseTool {
  Q_OBJECT

 public:
  explicit Compasses(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void buildShape();
  // Turns each leg outwards by `a` degrees about its pivot (negative closes).
  void openLegs(double a);
  int hitPart(int x, int y) const;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  QPointF needleTip() const { return m_needleTip; }
  QPointF pencilTip() const { return m_pencilTip; }
  QPointF pencilPivot() const { return m_pencilPivot; }
  QPainterPath outline() const { return m_outline; }
  QPainterPath hinge() const { return m_hinge; }
  QPainterPath pencil() const { return m_pencil; }
  QPainterPath holder() const { return m_holder; }
  QPainterPath handle() const { return m_handle; }
  QPainterPath radiusLabel() const { return m_radiusLabel; }
  double arcSweep() const { return m_arcSweep; }
  int activePart() const { return m_activePart; }

  enum Part { None = 0, Body = 1, HingePart = 2, HolderPart = 4, HandlePart = 5, PencilPart = 6 };

 signals:
  void addFigure(QPainterPath& path);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QRectF m_frame;
  QPainterPath m_outline;
  QPainterPath m_handle, m_head, m_needleLeg, m_pencilLeg, m_hinge, m_cross, m_holder, m_pencil;
  QPainterPath m_arcPath;
  QPainterPath m_radiusLabel;
  double m_arcStart = 0;
  double m_arcSweep = 0;
  QPointF m_needleTip, m_pencilTip, m_needlePivot, m_pencilPivot;
  QTransform m_needleTurn, m_pencilTurn;
  QPoint m_pressPoint;
  int m_activePart = None;
  PointerCarry m_carry;
};
