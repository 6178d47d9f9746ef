/*
 * Maps a point in a frameless window to a part of its frame, and turns presses there into moves
 * and resizes done by the window system. frameHit classifies the point, frameEdges converts a
 * region to Qt edges, and startFrameDrag hands the drag to the window system. handleFrameMouse is
 * the event-filter entry that ties the three together for left presses and double clicks.
 */
#include "platform/frame/frame_hit.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace platform {

FrameRegion frameHit(int x, int y, int w, int h, bool inCaption, const FrameBands& bands) {
  const int e = bands.edge;
  // Bands are e pixels wide inside the outer pixel. With e=4 and an 800×600 window, left is x
  // 1..4, right is x 796..799 and bottom is y 596..599. There is no top band.
  const bool left = x >= 1 && x <= e;
  const bool right = x >= w - e && x <= w - 1;
  const bool bottom = y >= h - e && y <= h - 1;
  // The caption first: the menu bar's free part moves the window even where
  // a band would reach it.
  if (inCaption) return FrameRegion::Caption;
  // Corners are tested before single edges: x=2, y=598 is both left and bottom, so it gives
  // BottomLeft.
  if (left && bottom) return FrameRegion::BottomLeft;
  if (right && bottom) return FrameRegion::BottomRight;
  if (left) return FrameRegion::Left;
  if (right) return FrameRegion::Right;
  if (bottom) return FrameRegion::Bottom;
  return FrameRegion::None;
}

Qt::Edges frameEdges(FrameRegion region) {
  switch (region) {
    case FrameRegion::Left: return Qt::LeftEdge;
    case FrameRegion::Right: return Qt::RightEdge;
    case FrameRegion::Bottom: return Qt::BottomEdge;
    case FrameRegion::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case FrameRegion::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return Qt::Edges();
  }
}

bool startFrameDrag(QWindow* window, FrameRegion region) {
  if (!window || region == FrameRegion::None) return false;
  // Returns the window system's answer, so a press it refuses is not consumed.
  if (region == FrameRegion::Caption) return window->startSystemMove();
  return window->startSystemResize(frameEdges(region));
}

bool handleFrameMouse(QWidget* window, QObject* watched, QEvent* event,
                      const std::function<FrameRegion(const QPoint&)>& regionAt) {
  const QEvent::Type type = event->type();
  // Double clicks pass this test so that a double click on the caption can toggle maximising.
  if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) || !watched->isWidgetType()) {
    return false;
  }
  auto* widget = static_cast<QWidget*>(watched);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (widget->window() != window || mouse->button() != Qt::LeftButton || window->isFullScreen()) return false;
  // The watched widget may be a child, so the global position is mapped into the whole window's
  // coordinates.
  const FrameRegion region = regionAt(window->mapFromGlobal(mouse->globalPos()));
  if (region == FrameRegion::Caption && type == QEvent::MouseButtonDblClick) {
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
    return true;
  }
  // A maximised window has no edges to drag.
  const bool resize = region != FrameRegion::Caption && region != FrameRegion::None;
  // Only a press starts a drag; a double click outside the caption returns false. A maximised
  // window can still be moved by its caption.
  if (type == QEvent::MouseButtonPress && region != FrameRegion::None && !(resize && window->isMaximized())) {
    return startFrameDrag(window->windowHandle(), region);
  }
  return false;
}

}  // namespace platform
