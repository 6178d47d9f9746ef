// Screen capture: the desktop frozen when it opens, shown full screen under a
// faint veil with a small toolbar; a rectangle, a free-form area or the whole
// screen is handed on with its place on the screen, then it closes.
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QAction;
class ToolbarEx;

class Capturer : public QWidget {
  Q_OBJECT
 public:
  explicit Capturer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  ToolbarEx* toolbar() const { return toolbar_; }
  int captureMode() const { return captureMode_; }
  QPainterPath selectionPath() const { return selectionPath_; }
  QPixmap screenshot() const { return screenshot_; }

 signals:
  // Once per capture, just before the capturer closes.
  void insertImage(QPixmap picture, QRectF rect);
  // The capturer closed without a picture (Escape, the window manager, or a
  // selection without area): whoever hid the board shows it again.
  void closedWithoutImage();

 public slots:
  void actionClicked(QAction* action);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void deliver(const QPixmap& picture, const QRectF& rect);

  ToolbarEx* toolbar_;
  QRectF selectionRect_;
  QPixmap screenshot_;
  int pressX_ = 0;
  int pressY_ = 0;
  bool draggingToolbar_ = false;
  bool selecting_ = false;
  int captureMode_ = 0;
  QPainterPath selectionPath_;
  QPixmap result_;
  QPoint grabOffset_;
  bool delivered_ = false;
};
