// Questions to the X server of $DISPLAY (or of a display named) for tests
// that judge what a window manager made of a program's windows. A
// connection of its own, beside the program's; a window that is gone answers
// empty instead of ending the test. And an X server of a test's own, for the
// tests that take the display away from a program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class XServer {
 public:
  // Empty: $DISPLAY.
  explicit XServer(const std::string& display = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool connected() const;
  // The name a window manager gives through its check window (EWMH) while
  // it manages the screen; empty when none does.
  std::string windowManager();
  // The names of a window's ATOM property (e.g. _NET_WM_STATE, _NET_WM_WINDOW_TYPE).
  std::vector<std::string> atoms(unsigned long window, const char* property);
  // The values of a window's CARDINAL property (e.g. _NET_FRAME_EXTENTS); empty when absent.
  std::vector<long> cardinals(unsigned long window, const char* property);
  // Whether a client owns the selection (e.g. _NET_WM_CM_S0, a compositing manager's).
  bool selectionOwned(const char* selection);
  // The window's place on the screen and size; empty when it is gone.
  XRect geometry(unsigned long window);
  // The window's ancestor just below the root: the frame a window manager
  // put around it, or the window itself.
  unsigned long topAncestor(unsigned long window);
  // The windows of process `pid` (by _NET_WM_PID) among the root's
  // children and the window manager's frames, mapped or not.
  std::vector<unsigned long> windowsOfProcess(long pid);
  // Whether `upper` is stacked above `lower` on the screen: their frames (or
  // the windows themselves), as the root's children in the server's order.
  bool stackedAbove(unsigned long upper, unsigned long lower);
  // Whether the window and all its ancestors are mapped (X's IsViewable).
  bool viewable(unsigned long window);
  // The window the window manager names active (_NET_ACTIVE_WINDOW), 0 when none.
  unsigned long activeWindow();
  // The windows the window manager manages, bottom to top
  // (_NET_CLIENT_LIST_STACKING); empty when none does.
  std::vector<unsigned long> clientStacking();
  // The window that has the keyboard focus (0 when none, 1 for PointerRoot).
  unsigned long focusWindow();
  // The server's key repeat on or off. Off, a key typed by XTest on a
  // starved machine, whose release comes late, stays one letter.
  void setKeyRepeat(bool on);
  // Changes what the server's highest keycode (a key no keyboard has)
  // types, each call another symbol: every client is told and asks the
  // server for the keyboard again, a write of each program made to happen
  // from the server's side, windows or none.
  void changeKeyboardMapping();
  // A small top-level window of this connection's own, mapped (or mapped
  // again) and destroyed on request: a probe of whether a window manager
  // takes new windows yet.
  unsigned long createWindow();
  void map(unsigned long window);
  void destroy(unsigned long window);
  // The screen's pixels in the rectangle as 0xAARRGGBB, row by row, alpha
  // opaque; empty when they cannot be read.
  std::vector<uint32_t> pixels(const XRect& r);

 private:
  void* display_ = nullptr;  // Xlib's Display, kept out of this header
};

// Xvfb started for the test alone (its display number picked by the
// server), so that the test can end it under a program while the test's own
// display lives on. Connections of the test to it must be closed before
// end(): Xlib ends a process whose display went away.
class OwnXServer {
 public:
  OwnXServer() = default;
  // Ends the server if it still runs.
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // True once the server takes connections; `screen` as Xvfb's WxHxD.
  bool start(const std::string& screen = "1920x1080x24");
  // ":N", or empty before start().
  const std::string& name() const { return name_; }
  // Ends the server (TERM, as a session's end does) and waits for it.
  void end();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testsupport
