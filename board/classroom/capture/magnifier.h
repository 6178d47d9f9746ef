// The magnifier: a square lens over a picture of the screen frozen when it
// opens, dragged and resized by its green border, zoomed by its toolbar.
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QAction;
class ToolbarEx;

class Magnifier : public QWidget {
  Q_OBJECT
 public:
  explicit Magnifier(QWidget* parent = nullptr);

  ToolbarEx* toolbar() const { return toolbar_; }
  QRectF lens() const { return lens_; }
  QRectF frame() const { return frame_; }
  double zoom() const { return zoom_; }
  QPixmap screenshot() const { return screenshot_; }
  // Where the lens is drawn (the lens cut to the screen) and the part of the
  // screenshot drawn there.
  QRectF targetRect() const;
  QRectF sourceRect() const;
  // 1 left, 2 top, 3 right, 4 bottom edge, 5 move.
  int hitTest(const QPointF& p) const;

 public slots:
  void actionClicked(QAction* action);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeToolbar();

  ToolbarEx* toolbar_;
  QRectF lens_;
  QRectF frame_;
  QPixmap screenshot_;
  int lastX_ = 0;
  int lastY_ = 0;
  int dragMode_ = 5;
  double zoom_ = 1.0;
};
