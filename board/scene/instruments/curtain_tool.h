// CurtainTool (instrument 101): a cover over part of the page, a colour or a
// picture, whose edges are pulled by their grips to uncover the page. Its
// buttons choose the picture or the colour (through the prompts) and close it.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

#include "board/objects/common/held_picture.h"

#include "board/scene/base_tool.h"
#include "board/scene/instruments/instrument_util.h"

class GraphicsButton;

class CurtainTool : public BaseTool {
  Q_OBJECT

 public:
  explicit CurtainTool(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  void relayout();
  int hitGrip(int x, int y) const;

  // Cover picture, cover colour, frame, item position.
  void write(QDataStream& stream) const override;
  // False with the stream still Ok when the record is whole but its frame is
  // beyond the size cap: the caller drops the curtain.
  bool read(QDataStream& stream) override;

  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void releaseDecoded(bool keepUndrawn = false) override { m_coverPicture.release(keepUndrawn); }

  QColor coverColor() const { return m_coverColor; }
  // The cover at full size, decoded now.
  QPixmap coverPicture() const { return QPixmap::fromImage(m_coverPicture.fullImage()); }
  // The cover's decoded pixels kept now: for tests and measures.
  QSize heldCoverSize() const { return m_coverPicture.heldSize(); }
  QRectF frame() const { return m_frame; }
  QRectF grip(int which) const;
  GraphicsButton* button(int id) const;
  // The folder the picture prompt opens in, shared by all curtains.
  static QString pictureFolder();
  static void setPictureFolder(const QString& folder);

 public slots:
  void clicked(int bnID);

 protected:
  void resizeEvent(QGraphicsSceneResizeEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QRectF m_frame;
  QRectF m_leftGrip, m_topGrip, m_rightGrip, m_bottomGrip;
  QColor m_coverColor{125, 125, 125, 255};
  // Kept as its PNG, decoded at the size the curtain shows it.
  HeldPicture m_coverPicture;
  QPoint m_pressPoint;
  int m_activeGrip = 0;
  QPixmap m_leftPicture, m_topPicture, m_rightPicture, m_bottomPicture;
  GraphicsButton* m_imageButton = nullptr;
  GraphicsButton* m_colorButton = nullptr;
  GraphicsButton* m_closeButton = nullptr;
  PointerCarry m_carry;
};
