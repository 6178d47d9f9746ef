// Base of the board's small dialogs: frameless, paints its own rounded frame,
// title band and close box, and is dragged by its top band.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtWidgets/QDialog>

class BaseDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BaseDialog(QWidget* parent = nullptr);

  // The close box, in dialog coordinates: 30 x 30 at (width - 38, 2).
  QRect closeBoxRect() const;
  bool isDragging() const { return dragging_; }

  static constexpr int kTitleBandHeight = 35;
  static constexpr int kDragBandHeight = 40;

 protected:
  // Re-reads the dialog's texts; called on QEvent::LanguageChange.
  virtual void retranslate() {}

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QPoint pressOffset_;
  bool dragging_ = false;
};
