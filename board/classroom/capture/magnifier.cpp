/*
 * Shows a frozen picture of the screen through a square lens inside a green border, scaled by a
 * zoom factor set from its toolbar. A press picks a drag mode from hitTest. Each move then shifts
 * the chosen edge of both lens_ and frame_, or both rectangles whole, by the pointer's step since
 * the last event. Painting takes sourceRect, a zoom-scaled area around the lens cut to the
 * desktop, and stretches it into targetRect, the lens cut the same way.
 */
#include "board/classroom/capture/magnifier.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>

#include <algorithm>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/screen/screen_grab.h"

Magnifier::Magnifier(QWidget* parent) : QWidget(parent), toolbar_(new ToolbarEx(this, 100)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  const int w = desktopWidth();
  const int h = desktopHeight();
  resize(w, h);
  // The frame is 15 pixels larger on every side, which leaves the green border around the lens.
  lens_ = QRectF(w / 2 - 150, h / 2 - 150, 300, 300);
  frame_ = QRectF(w / 2 - 165, h / 2 - 165, 330, 330);
  // Grabbed in the constructor, before the widget can be shown, so the magnifier is not in its own
  // picture.
  screenshot_ = screenGrab().grabDesktop();
  toolbar_->setIconSize(QSize(24, 24));
  const QString icons = QStringLiteral(":/UI/editIcon/");
  toolbar_->addAction(QIcon(icons + QStringLiteral("zoomout.png")), translateText(79, QStringLiteral("Zoom Out")), 1);
  toolbar_->addAction(QIcon(icons + QStringLiteral("zoomin.png")), translateText(78, QStringLiteral("Zoom In")), 2);
  toolbar_->addAction(QIcon(icons + QStringLiteral("close.png")), translateText(587, QStringLiteral("Close")), 3);
  connect(toolbar_, &QToolBar::actionTriggered, this, &Magnifier::actionClicked);
  toolbar_->adjustSize();
  placeToolbar();
}

void Magnifier::placeToolbar() {
  // Right-aligned with the frame and just below it; called after every drag, so the toolbar
  // follows.
  toolbar_->setGeometry(int(frame_.x() + frame_.width() - toolbar_->width()), int(frame_.y() + frame_.height()),
                        toolbar_->width(), toolbar_->height());
}

void Magnifier::actionClicked(QAction* action) {
  if (!action) return;
  switch (action->data().toInt()) {
    case 1:
      // Zoom Out widens the source: at 2.0 a 300-pixel lens shows 600 screen pixels shrunk to
      // half. The factor stops at 3.0.
      zoom_ = std::min(zoom_ + 0.25, 3.0);
      update();
      break;
    case 2:
      // Zoom In narrows the source: at 0.5 the lens shows 150 pixels doubled. The factor stops at
      // 0.25, four times.
      zoom_ = std::max(zoom_ - 0.25, 0.25);
      update();
      break;
    case 3:
      close();
      break;
    default:
      break;
  }
}

int Magnifier::hitTest(const QPointF& p) const {
  // Outside the frame, or inside the lens, a drag moves the whole magnifier; only a press on the
  // border picks an edge.
  if (!frame_.contains(p)) return 5;
  // The left and right strips are tested first, so a press in a corner resizes sideways.
  if (p.x() < lens_.x()) return 1;
  if (p.x() > lens_.x() + lens_.width()) return 3;
  if (p.y() < lens_.y()) return 2;
  if (p.y() > lens_.y() + lens_.height()) return 4;
  return 5;
}

void Magnifier::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  lastX_ = event->pos().x();
  lastY_ = event->pos().y();
  // The mode holds until the next press; each move compares only with the last position.
  dragMode_ = hitTest(event->pos());
}

namespace {
// An edge moved by d, never closer than `limit` to the opposite edge.
void moveLeft(QRectF& r, double d, double limit) { r.setLeft(std::min(double(int(r.left() + d)), r.right() - limit)); }
// With top 390 and bottom 690, a step of 400 gives min(790, 640), so the top stops at 640 and
// leaves 50 for the lens.
void moveTop(QRectF& r, double d, double limit) { r.setTop(std::min(double(int(r.top() + d)), r.bottom() - limit)); }
// The right and bottom edges change through the size, keeping x and y fixed; the edge is kept at
// least limit away from the left or top.
void moveRight(QRectF& r, double d, double limit) {
  r.setWidth(std::max(double(int(r.x() + r.width() + d)), r.x() + limit) - r.x());
}
void moveBottom(QRectF& r, double d, double limit) {
  r.setHeight(std::max(double(int(r.y() + r.height() + d)), r.y() + limit) - r.y());
}
}  // namespace

void Magnifier::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  const QPoint p = event->pos();
  // Steps are taken from the last event, not from the press, so each move adds only the pointer's
  // latest travel.
  const double dx = p.x() - lastX_;
  const double dy = p.y() - lastY_;
  switch (dragMode_) {
    case 1:
      moveLeft(lens_, dx, 50);
      // 80 is the lens's 50 plus its two 15-pixel borders, so both reach their smallest size
      // together.
      moveLeft(frame_, dx, 80);
      break;
    case 2:
      moveTop(lens_, dy, 50);
      moveTop(frame_, dy, 80);
      break;
    case 3:
      moveRight(lens_, dx, 50);
      moveRight(frame_, dx, 80);
      break;
    case 4:
      moveBottom(lens_, dy, 50);
      moveBottom(frame_, dy, 80);
      break;
    case 5:
      // Moving is not clamped: the lens may leave the screen, and targetRect cuts away the part
      // that does.
      lens_.translate(dx, dy);
      frame_.translate(dx, dy);
      break;
    default:
      break;
  }
  placeToolbar();
  lastX_ = p.x();
  lastY_ = p.y();
  update();
}

QRectF Magnifier::targetRect() const {
  QRectF t = lens_;
  // A lens at x = -100 that is 300 wide is drawn from 0 to 200.
  if (t.left() < 0) t.setLeft(0);
  if (t.top() < 0) t.setTop(0);
  if (t.right() > desktopWidth()) t.setRight(desktopWidth());
  if (t.bottom() > desktopHeight()) t.setBottom(desktopHeight());
  return t;
}

QRectF Magnifier::sourceRect() const {
  const QRectF t = targetRect();
  // The source keeps the target's centre at zoom times its size and is then cut to the desktop; a
  // source cut at an edge is still stretched across the whole target.
  QRectF s(0, 0, zoom_ * t.width(), zoom_ * t.height());
  s.moveCenter(t.center());
  if (s.left() < 0) s.setLeft(0);
  if (s.top() < 0) s.setTop(0);
  if (s.right() > desktopWidth()) s.setRight(desktopWidth());
  if (s.bottom() > desktopHeight()) s.setBottom(desktopHeight());
  return s;
}

void Magnifier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An almost transparent white covers the widget outside the frame, so the screen shows through.
  painter.fillRect(rect(), QColor(255, 255, 255, 1));
  // Filled green; the lens drawn over it leaves the border showing.
  painter.fillRect(frame_, QColor(0, 255, 0));
  const QRectF target = targetRect();
  const QRectF source = sourceRect();
  // Nothing is drawn through a lens that lies wholly off the screen.
  if (target.isEmpty() || source.isEmpty()) return;
  painter.drawPixmap(target, screenshot_, source);
}
