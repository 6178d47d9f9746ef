#include "platform/frame/touch_focus.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace platform {

bool TouchFocus::eventFilter(QObject* watched, QEvent* event) {
  // The window's own touch, as the server sent it; its widgets' copies and
  // the toolkit's own sends are not a finger's.
  if (event->type() != QEvent::TouchBegin || !event->spontaneous() || !watched->isWindowType()) return false;
  auto* window = static_cast<QWindow*>(watched);
  if (window == QGuiApplication::focusWindow() || !window->isVisible()) return false;
  if (window->flags() & (Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)) return false;
  if (window->type() == Qt::Popup || window->type() == Qt::ToolTip) return false;
  // An open menu keeps the keyboard, as it keeps a click.
  if (QApplication::activePopupWidget()) return false;
  // A modal window keeps it too, from the windows it blocks.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    QWidget* touched = QWidget::find(window->winId());
    bool inside = false;
    for (QWidget* w = touched; w && !inside; w = w->parentWidget()) inside = w->window() == modal;
    if (!inside) return false;
  }
  window->requestActivate();
  return false;
}

}  // namespace platform
