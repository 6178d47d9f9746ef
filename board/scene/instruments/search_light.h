// SearchLight (instrument 102): a cover over the screen-sized page area with
// one square or round hole, dragged anywhere and resized by its border ring.
// Its buttons choose the cover picture or colour, close it, and make the
// hole round or square.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include "board/objects/common/held_picture.h"

#include "board/scene/base_tool.h"
#include "board/scene/instruments/instrument_util.h"

class GraphicsButton;

class SearchLight : public BaseTool {
  Q_OBJECT

 public:
  explicit SearchLight(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void relayout();
  void buildShape();
  int hitTest(int x, int y) const;

  // Cover picture, cover colour, hole, ring, hole shape.
  void write(QDataStream& stream) const override;
  // The hole returns to the centre of the screen, as after any resize. False
  // with the stream still Ok when the record is whole but a size is beyond
  // the cap or the shape unknown: the caller drops the spotlight.
  bool read(QDataStream& stream) override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void releaseDecoded(bool keepUndrawn = false) override { m_coverPixmap.release(keepUndrawn); }

  QRectF holeRect() const { return m_holeRect; }
  QRectF ringRect() const { return m_ringRect; }
  QPainterPath coverPath() const { return m_coverPath; }
  QPainterPath ringPath() const { return m_ringPath; }
  int holeShape() const { return m_holeShape; }
  QColor coverColor() const { return m_coverColor; }
  // The cover at full size, decoded now.
  QPixmap coverPixmap() const { return QPixmap::fromImage(m_coverPixmap.fullImage()); }
  // The cover's decoded pixels kept now: for tests and measures.
  QSize heldCoverSize() const { return m_coverPixmap.heldSize(); }
  GraphicsButton* button(int id) const;
  static QString lastImageFolder();
  static void setLastImageFolder(const QString& folder);

 public slots:
  void clicked(int id);

 protected:
  void resizeEvent(QGraphicsSceneResizeEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QPainterPath holeShapeOn(const QRectF& r) const;

  QRectF m_holeRect;
  QRectF m_ringRect;
  QPainterPath m_coverPath;
  QPainterPath m_ringPath;
  int m_holeShape = 0;
  QColor m_coverColor{125, 125, 125, 255};
  // Kept as its PNG, decoded at the size the spotlight shows it.
  HeldPicture m_coverPixmap;
  QPoint m_pressPos;
  int m_activeZone = 0;
  GraphicsButton* m_buttons[5] = {};
  PointerCarry m_carry;
};
