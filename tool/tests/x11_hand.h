// The mouse and the keyboard through XTest, and the window manager's close,
// on a connection of the test's own, for the tests that drive the built
// tools on a real X server. Header only: the test links X11, and Xtst when
// it uses XHand.
// Include it last: Xlib's macros clash with Qt's and the project's names.
#pragma once

#include <QPoint>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tooltest {

// Asks the window manager to close `window`, as its close button or a task
// bar does (_NET_CLOSE_WINDOW).
inline void AskWindowManagerToClose(Display* display, unsigned long window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // from a pager or task bar
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display);
}

// The pointer's left button, the keyboard and the window manager's close.
class XHand {
 public:
  // `pause` waits the given milliseconds between the steps of a click or of
  // keys: with the event loop running or not, as the test needs.
  // On $DISPLAY, or the display named.
  explicit XHand(std::function<void(int ms)> pause, const char* display = nullptr)
      : display_(XOpenDisplay(display)), pause_(std::move(pause)) {}
  ~XHand() {
    if (display_) XCloseDisplay(display_);
  }
  XHand(const XHand&) = delete;
  XHand& operator=(const XHand&) = delete;

  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  void MoveTo(QPoint p) {
    XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
    XSync(display_, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // A click as a hand makes it: the button stays down for a moment; a press
  // and release of the same instant did not click the tool's buttons.
  void Click(QPoint p) {
    MoveTo(p);
    Button(true);
    pause_(60);
    Button(false);
  }
  // Keys pressed in order and released in the opposite order.
  void Keys(std::initializer_list<KeySym> syms) {
    for (KeySym s : syms) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, s), True, CurrentTime);
      XSync(display_, False);
      pause_(40);
    }
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
      XSync(display_, False);
      pause_(40);
    }
  }
  // One key down or up.
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // The override-redirect windows on the screen now: menus, tips, a window
  // manager's switcher.
  std::vector<Window> ShownPopups() {
    std::vector<Window> shown;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return shown;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
        shown.push_back(children[i]);
    }
    if (children) XFree(children);
    return shown;
  }
  // _NET_CLOSE_WINDOW, as a task bar sends it.
  void AskToClose(unsigned long window) { AskWindowManagerToClose(display_, window); }

 private:
  Display* display_;
  std::function<void(int ms)> pause_;
};

}  // namespace tooltest
