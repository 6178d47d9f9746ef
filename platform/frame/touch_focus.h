// Gives a window the keyboard on a touch's press as on a button's.
#pragma once

#include <QtCore/QObject>

namespace platform {

// An application event filter. On a button press the toolkit asks for the
// window under it to be made active, so a click into a field of any window
// gives it the keyboard, the window manager's click-to-focus or not. A touch
// reaches the program as a touch, not a press: the toolkit asks for nothing
// and the window manager, which sees no press, gives nothing, so a tap left
// the keyboard where it was (a frameless splash window, as the text window
// is, never took it back by a tap, and what was typed ran the board's
// commands). The filter asks, for a touch's first press, what the toolkit
// asks for a button's, by the same rule: a window that takes the keyboard,
// not a menu or a tip, and not one a modal window blocks.
class TouchFocus : public QObject {
  Q_OBJECT
 public:
  explicit TouchFocus(QObject* parent = nullptr) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace platform
