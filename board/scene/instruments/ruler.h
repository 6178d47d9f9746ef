// Ruler (instrument 103): a centimetre scale (40 px a unit) that is moved,
// turned about the top-left corner of its body and stretched, measures between
// two markers, and draws lines along its top edge (y = 23).
#pragma once

#include "board/scene/instruments/straight_edge_tool.h"

class Ruler : public StraightEdgeTool {
  Q_OBJECT

 public:
  explicit Ruler(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void buildShape() override;
  int hitTest(int x, int y) const override;

  // Body rectangle, then the item position.
  void write(QDataStream& stream) const override;
  // False with the stream still Ok when the record is whole but its width is
  // beyond the size cap: the caller drops the ruler.
  bool read(QDataStream& stream) override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  int markerAX() const { return m_markerAX; }
  int markerBX() const { return m_markerBX; }
  void setMarkers(int a, int b);
  bool readoutShown() const { return m_showReadout; }
  // The distance between the markers in units of 40 px, two decimals.
  QString readoutText() const;
  QPainterPath readoutBox() const { return m_readoutBox; }
  QPainterPath scalePath() const { return m_scalePath; }
  QPainterPath closeButton() const { return m_closeButton; }
  QPainterPath rotateHandle() const { return m_rotateHandle; }
  QPainterPath stretchHandle() const { return m_stretchHandle; }
  QPainterPath markerA() const { return m_markerA; }
  QPainterPath markerB() const { return m_markerB; }

  enum Zone { None = 0, Body = 1, CloseZone = 2, Stretch = 3, RotateZone = 4, MarkerAZone = 5, MarkerBZone = 6,
              DrawZone = 7, ReadoutZone = 8 };

 protected:
  Action actionOf(int zone) const override;
  QPointF edgePoint(int zone, const QPointF& pos) const override;
  QPointF rotationCentre() const override { return QPointF(0, 25); }
  void moveMarker(Action which, int dx) override;
  void toggleReadout() override;

 private:
  QPainterPath m_scalePath;
  QPainterPath m_drawBand;
  QPainterPath m_closeButton;
  QPainterPath m_stretchHandle;
  QPainterPath m_rotateHandle;
  QPainterPath m_rotateIcon;
  QPainterPath m_markerA;
  QPainterPath m_markerB;
  QPainterPath m_readoutBox;
  bool m_showReadout = false;
  int m_markerAX = 0;
  int m_markerBX = 0;
};
