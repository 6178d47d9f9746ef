// Pictures on the board: ImageObject (one picture, erasable) and
// ImageWindowObject (a viewer paging through several pictures).
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include "board/objects/base_object.h"
#include "board/objects/common/held_picture.h"

class ImageObject : public BaseObject {
  Q_OBJECT

 public:
  explicit ImageObject(QGraphicsItem* parent = nullptr);
  ~ImageObject() override;

  // Callers set the rect afterwards. A pixmap is encoded to PNG here, once.
  void setPixmap(const QPixmap& pixmap);
  void setPicture(const HeldPicture& picture);
  const HeldPicture& picture() const { return m_picture; }
  // The whole picture at full size, decoded now.
  QPixmap pixmap() const { return QPixmap::fromImage(m_picture.fullImage()); }
  // Drops the decoded pixels kept for drawing, or only those drawn since they
  // were decoded; the PNG stays.
  void releaseDecoded(bool keepUndrawn = false) override { m_picture.release(keepUndrawn); }
  QPainterPath visibleArea() const { return m_visibleArea; }

  // Also restores every erased part.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  // Keeps the holes of the record: the rect is not set again.
  bool read(QDataStream& stream) override;
  void eraseAt(const QRectF& eraserSceneRect) override;
  void restoreAt(const QRectF& eraserSceneRect) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QRectF eraserSquare(const QRectF& eraserSceneRect) const;

  HeldPicture m_picture;
  QPainterPath m_visibleArea;
};

class ImageWindowObject : public BaseObject {
  Q_OBJECT

 public:
  explicit ImageWindowObject(QGraphicsItem* parent = nullptr);
  ~ImageWindowObject() override;

  // Appends the picture and shows it.
  void addImage(const QPixmap& pixmap);
  // File dialog; the chosen picture is appended and shown.
  void chooseImage();
  // Appends the picture in the file, when the file exists (a file that is
  // no picture gives an empty picture); false when it does not exist.
  bool addImageFile(const QString& path);

  int currentIndex() const { return m_currentIndex; }
  void setCurrentIndex(int index);
  int pictureCount() const { return m_pictures.size(); }
  // The picture at full size, decoded now.
  QPixmap picture(int index) const { return QPixmap::fromImage(m_pictures.value(index).fullImage()); }
  // Drops the decoded pixels kept for drawing; the PNGs stay.
  void releaseDecoded(bool keepUndrawn = false) override;
  QList<QRectF> buttonRects() const { return m_buttonRects; }

  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  void scaleItem(double sx, double sy) override;
  void scaleItemAt(const QPointF& centre, double sx, double sy) override;
  void scaleItemAtScene(const QPointF& centre, double sx, double sy) override { resizeAtScene(centre, sx, sy); }
  int hitTest(const QPointF& itemPos) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void layoutButtons();
  // Shows picture `index`; the one shown before drops its decoded pixels.
  void showPicture(int index);

  QList<HeldPicture> m_pictures;
  QList<QRectF> m_buttonRects;
  int m_currentIndex = -1;
};
