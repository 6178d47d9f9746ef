/*
 * Shows a frozen picture of the desktop full screen under a faint veil, with a movable toolbar
 * offering rectangle, full-screen and free-form capture. The constructor grabs the desktop once,
 * and the toolbar sets captureMode_. The mouse handlers build selectionPath_ in that mode, and the
 * release cuts the path's area out of the screenshot. Every image goes out through deliver, which
 * sets delivered_ before closing, so closeEvent emits closedWithoutImage only after a close that
 * handed nothing on, and only once.
 */
#include "board/classroom/capture/capturer.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QLayout>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/screen/screen_grab.h"

Capturer::Capturer(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      toolbar_(new ToolbarEx(QStringLiteral("capture"), 100, this)),
      screenshot_(screenGrab().grabDesktop()) {
  // Widget coordinates are screen coordinates, with or without a window manager.
  setGeometry(0, 0, desktopWidth(), desktopHeight());
  toolbar_->setStyleSheet(QStringLiteral("QToolBar{background:transparent;border: 1px solid rgb(53,80,95);}"));
  toolbar_->setIconSize(QSize(32, 32));
  toolbar_->layout()->setContentsMargins(5, 5, 5, 5);
  toolbar_->setMovable(true);
  toolbar_->setFloatable(true);
  const QString icons = QStringLiteral(":/UI/Icon/");
  toolbar_->addAction(QIcon(icons + QStringLiteral("capture_rectangle.png")),
                      translateText(351, QStringLiteral("Rectangle Capture")), 1);
  toolbar_->addAction(QIcon(icons + QStringLiteral("capture_screen.png")),
                      translateText(352, QStringLiteral("Full Screen Capture")), 2);
  toolbar_->addAction(QIcon(icons + QStringLiteral("capture_custom.png")),
                      translateText(353, QStringLiteral("Custom Capture")), 3);
  // actionClicked switches on each action's data, matching the ids 1, 2 and 3 given above.
  connect(toolbar_, &QToolBar::actionTriggered, this, &Capturer::actionClicked);
  toolbar_->adjustSize();
  // Centred across and a third of the way down: a 1920 x 1080 desktop and a 300 x 50 toolbar put
  // it at (810, 343).
  toolbar_->move((desktopWidth() - toolbar_->width()) / 2, (desktopHeight() - toolbar_->height()) / 3);
}

void Capturer::actionClicked(QAction* action) {
  if (!action) return;
  // 1 and 3 only set the mode used by the next press; 2 delivers the whole screenshot at once,
  // placed at the full desktop rectangle.
  switch (action->data().toInt()) {
    case 1:
      captureMode_ = 0;
      break;
    case 2:
      deliver(screenshot_, QRectF(0, 0, desktopWidth(), desktopHeight()));
      break;
    case 3:
      captureMode_ = 2;
      break;
    default:
      break;
  }
}

void Capturer::deliver(const QPixmap& picture, const QRectF& rect) {
  // Set before close(), so closeEvent does not also report a close without an image.
  delivered_ = true;
  emit insertImage(picture, rect);
  close();
}

void Capturer::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  const QPoint p = event->pos();
  // The press point is the fixed corner of a rectangle selection.
  pressX_ = p.x();
  pressY_ = p.y();
  // A press on a child drags it instead of selecting; the toolbar is the only child made here.
  // grabOffset_ keeps the pointer on the same spot of the toolbar while it moves.
  if (childAt(p)) {
    draggingToolbar_ = true;
    grabOffset_ = p - toolbar_->pos();
    return;
  }
  selecting_ = true;
  if (captureMode_ == 2) {
    // A free-form selection starts a fresh path at the press; a rectangle one is rebuilt on each
    // move instead.
    selectionPath_ = QPainterPath();
    selectionPath_.moveTo(p);
  }
}

void Capturer::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  const QPoint p = event->pos();
  if (draggingToolbar_) {
    toolbar_->move(p - grabOffset_);
  } else if (selecting_) {
    if (captureMode_ == 0) {
      // Rebuilt from the press point and the pointer on every move, so the path holds only the
      // latest rectangle.
      selectionRect_ = rectFromPoints(QPointF(pressX_, pressY_), p);
      selectionPath_ = QPainterPath();
      selectionPath_.addRect(selectionRect_);
    } else if (captureMode_ == 2) {
      selectionPath_.lineTo(p);
    }
  }
  update();
}

void Capturer::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (draggingToolbar_) {
    draggingToolbar_ = false;
    return;
  }
  if (!selecting_) return;
  selecting_ = false;
  // The bounding box sizes the picture and is the place on the screen handed on; its size is cut
  // to whole pixels, so 99.6 becomes 99.
  const QRectF b = selectionPath_.boundingRect();
  const int w = int(b.width());
  const int h = int(b.height());
  // Nothing selected: nothing is inserted, and the board comes back.
  if (w <= 0 || h <= 0) {
    close();
    return;
  }
  result_ = QPixmap(w, h);
  // Transparent outside the path, so a free-form cut keeps only what lies inside it.
  result_.fill(Qt::transparent);
  {
    QPainter painter(&result_);
    // Moved to the picture's origin: a box at (10, 20) puts the path's top-left at (0, 0), and the
    // brush below shifts the screenshot by the same amount.
    QPainterPath path = selectionPath_.translated(-b.topLeft());
    // Winding fill keeps the whole inside of a free-form path that crosses itself filled, instead
    // of leaving alternating holes.
    path.setFillRule(Qt::WindingFill);
    // The brush moves with the path, so each pixel keeps its place on the screen.
    QBrush brush(screenshot_);
    brush.setTransform(QTransform::fromTranslate(-b.left(), -b.top()));
    painter.fillPath(path, brush);
  }
  deliver(result_, b);
}

void Capturer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape closes without delivering, so closeEvent emits closedWithoutImage.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Capturer::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Setting delivered_ here also keeps a second close from emitting again.
  if (!delivered_) {
    delivered_ = true;
    emit closedWithoutImage();
  }
}

void Capturer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, screenshot_);
  // The veil darkens the whole frozen screen slightly.
  painter.fillRect(rect(), QColor(0, 0, 0, 20));
  if (!selectionPath_.isEmpty()) {
    painter.setPen(QPen(Qt::red, 1, Qt::SolidLine));
    // The screenshot used as a brush, aligned with the widget, repaints the selected area without
    // the veil, outlined in red.
    painter.setBrush(QBrush(screenshot_));
    painter.drawPath(selectionPath_);
  }
}
