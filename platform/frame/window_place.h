// Keeps the toolkit's idea of where each of a program's windows sits on the
// screen true to the window's real place.
#pragma once

#include <QtCore/QObject>

namespace platform {

// An application event filter. Under a window manager that reparents, the
// toolkit reads a window's place from the server when the manager first
// configures it, and can read the frame's place before the manager has moved
// the frame there; no later notice corrects it. Clicks still reach the right
// widget, but whatever maps a screen point back into the window (a graphics
// view's hit test, a popup's placement, a screen point made local) is off by
// the difference: the board's video editor took no click on its frame strip.
//
// Every first button press carries both its place in the window and its
// place on the screen, both from the server: their difference is the
// window's real place. (A touch point's place in the window is made from
// the toolkit's place, so touches cannot tell it.) Where the toolkit's differs, the
// window is told its real place before the press is delivered. Maximised and
// full-screen windows are the window manager's to place and are left alone.
class WindowPlaceKeeper : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace platform
