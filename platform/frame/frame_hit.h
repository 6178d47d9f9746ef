// Moving and resizing a window that draws no system frame. X11 has no
// hit-test message: the window asks frameHit where a press fell and, for a
// frame region, hands the drag to the window system (startSystemMove or
// startSystemResize); a double click in the caption maximises or restores.
#pragma once

#include <QtCore/Qt>

#include <functional>

class QEvent;
class QObject;
class QPoint;
class QWidget;
class QWindow;

namespace platform {

enum class FrameRegion { None, Caption, Left, Right, Bottom, BottomLeft, BottomRight };

struct FrameBands {
  int edge = 5;  // width of the left, right and bottom resize bands
};

// Where (x, y), in window coordinates, falls in a w x h window: Caption when
// `inCaption` (the caller's own test, e.g. the free part of a menu bar), else
// the bottom corners and the bands along the left, right and bottom edges
// (there is no top edge), else None (the window's own handling).
FrameRegion frameHit(int x, int y, int w, int h, bool inCaption, const FrameBands& bands = FrameBands());

// The window-system edges of a resize region; 0 for None and Caption.
Qt::Edges frameEdges(FrameRegion region);

// Starts the move (Caption) or resize of the window; false when the window
// system refused or the region is None.
bool startFrameDrag(QWindow* window, FrameRegion region);

// The frame part of a frameless window's event filter: a left press on one
// of `window`'s widgets in a frame region starts the move or resize, a double
// click in the caption maximises or restores. `regionAt` takes a point in
// the window's coordinates. True when the event was taken.
bool handleFrameMouse(QWidget* window, QObject* watched, QEvent* event,
                      const std::function<FrameRegion(const QPoint&)>& regionAt);

}  // namespace platform
