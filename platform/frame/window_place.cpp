#include "platform/frame/window_place.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace platform {
namespace {

// The window's real place on the screen, from a point known both ways.
void keepPlace(QWindow* window, const QPointF& inWindow, const QPointF& onScreen) {
  if (!window->isTopLevel() || !window->isVisible()) return;
  if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  QWidget* widget = QWidget::find(window->winId());
  if (!widget || !widget->isWindow()) return;
  const QPoint real = (onScreen - inWindow).toPoint();
  if (real == widget->geometry().topLeft()) return;
  // The same place the server already has: nothing moves on the screen.
  widget->setGeometry(QRect(real, widget->size()));
}

}  // namespace

bool WindowPlaceKeeper::eventFilter(QObject* watched, QEvent* event) {
  // Only the window's own events: a widget's carry the same points again.
  if (!watched->isWindowType()) return false;
  auto* window = static_cast<QWindow*>(watched);
  if (event->type() != QEvent::MouseButtonPress) return false;
  auto* press = static_cast<QMouseEvent*>(event);
  // The first button only: while one is held, a drag may be moving the
  // window, and a press made before the move would carry the old place.
  if (press->buttons() == press->button()) keepPlace(window, press->localPos(), press->screenPos());
  return false;
}

}  // namespace platform
