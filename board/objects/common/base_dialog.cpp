/*
 * Draws and drives a frameless dialog frame. A press in the top band starts a drag. Moves then
 * follow the pointer, keeping the offset where the press landed, and a release ends the drag.
 * Painting draws the rounded body, the title band and the close box.
 */
#include "board/objects/common/base_dialog.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

BaseDialog::BaseDialog(QWidget* parent) : QDialog(parent) { setWindowFlags(Qt::FramelessWindowHint); }

QRect BaseDialog::closeBoxRect() const { return QRect(width() - 38, 2, 30, 30); }

void BaseDialog::mousePressEvent(QMouseEvent* event) {
  // The close box cancels, like the title-bar close of any other window.
  if (closeBoxRect().contains(event->pos())) reject();
  // A press in the top 40 pixels starts a drag; pressOffset_ keeps where inside the dialog the
  // press landed, so the dialog follows the pointer without jumping.
  if (event->pos().y() < kDragBandHeight) {
    dragging_ = true;
    pressOffset_ = event->pos();
  }
}

void BaseDialog::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void BaseDialog::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // A top-level dialog moves in global coordinates, an embedded one in its parent's, so the
  // pointer is taken in the same system: a press at (10, 5) followed by the pointer at global
  // (300, 200) moves the dialog to (290, 195).
  const QPoint pointer = isWindow() ? event->globalPos() : mapToParent(event->pos());
  move(pointer - pressOffset_);
}

void BaseDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setBrush(palette().brush(QPalette::Window));
  p.drawRoundedRect(rect(), 5, 5);
  p.drawRoundedRect(QRect(0, 0, width(), kTitleBandHeight), 5, 5);
  // The drawn box is 28 x 28 at (width - 38, 3), one pixel inside the 30 x 30 hit area of
  // closeBoxRect.
  const QRect box(width() - 38, 3, 28, 28);
  // Static, so the picture is loaded once per process, on the first paint.
  static const QPixmap icon(QStringLiteral(":/UI/Icon/delete.png"));
  if (!icon.isNull()) {
    p.drawPixmap(box, icon);
  } else {
    // Without the skin's picture, a plain cross still shows where to close.
    p.setPen(QPen(palette().color(QPalette::WindowText), 2));
    p.drawLine(box.adjusted(8, 8, -8, -8).topLeft(), box.adjusted(8, 8, -8, -8).bottomRight());
    p.drawLine(box.adjusted(8, 8, -8, -8).topRight(), box.adjusted(8, 8, -8, -8).bottomLeft());
  }
}

void BaseDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QDialog::changeEvent(event);
}
