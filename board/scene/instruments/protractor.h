// Protractor (instrument 104): a half or full circle degree scale with two
// arms whose angle it reads out. From the centre outwards: move, rotate and
// scale zones, then the rim, along which a stroke draws an arc, a fan shape
// or an angle, handed to the page with addFigure in scene coordinates. The
// static scale is painted once into a cached image.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include "board/scene/base_tool.h"
#include "board/scene/instruments/instrument_util.h"

class MenuEx;
class QAction;

class Protractor : public BaseTool {
  Q_OBJECT

 public:
  explicit Protractor(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~Protractor() override;

  void buildScale();
  void updateArms();
  void renderCache();
  int hitTest(int x, int y) const;

  // Body rectangle, round flag, item position.
  void write(QDataStream& stream) const override;
  // False with the stream still Ok when the record is whole but its side is
  // beyond the cap: the caller drops the protractor.
  bool read(QDataStream& stream) override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  QRect bodyRect() const { return m_bodyRect; }
  double angleA() const { return m_angleA; }
  double angleB() const { return m_angleB; }
  bool roundScale() const { return m_roundScale; }
  int figureMode() const { return m_figureMode; }
  double rotationTotal() const { return m_rotationTotal; }
  QString readoutText() const;
  QPainterPath armA() const { return m_armA; }
  QPainterPath armB() const { return m_armB; }
  QPainterPath menuButton() const { return m_menuButton; }
  QPainterPath figurePath() const { return m_figurePath; }
  MenuEx* menu() const { return m_menu; }
  const QImage& cacheImage() const { return m_cacheImage; }
  // The point at radius r in the direction of scale angle a (0 left, 90 up).
  QPointF scalePoint(double a, double r) const;
  QPointF bodyCentre() const;

  enum Zone { None = 0, MoveZone = 1, ScaleZone = 3, RotateZone = 4, ArmAZone = 5, ArmBZone = 6, RimZone = 7,
              MenuZone = 8 };

 signals:
  void addFigure(QPainterPath& path);

 public slots:
  void actionClicked(QAction* action);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QPainterPath halfOrFull(const QRectF& r, bool closeDiameter) const;
  void buildFigure(QPainterPath& out, const QPointF& centre, double radius, double start) const;

  QRect m_bodyRect;
  QPainterPath m_scalePath;
  QPainterPath m_body;
  QPainterPath m_rotateZone;
  QPainterPath m_moveZone;
  QPainterPath m_menuButton;
  QPainterPath m_menuIcon;
  QPainterPath m_readoutPath;
  QPainterPath m_armA;
  QPainterPath m_armB;
  QPainterPath m_rimOuter;
  QPainterPath m_rimInner;
  QPainterPath m_figurePath;
  double m_angleA = 0;
  double m_angleB = 90;
  bool m_roundScale = false;
  int m_figureMode = 0;
  double m_startAngle = 0;
  double m_sweep = 0;
  double m_rotationTotal = 0;
  QPoint m_pressPos;
  int m_activeZone = 0;
  PointerCarry m_carry;
  MenuEx* m_menu = nullptr;
  QImage m_cacheImage;
  QRect m_cacheRect;
};
