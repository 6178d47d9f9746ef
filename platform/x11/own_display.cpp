#include "platform/x11/own_display.h"

#include <mutex>

namespace platform {

namespace {

// Xlib's I/O error handler is the process's: every connection's loss passes
// through it, the toolkit's own Xlib connection (its cursors and native
// drawing go through it) too. It says nothing and leaves the end to each
// connection's exit handler: ours only marks our connections lost; any
// other's ends the program by exit(1), as the toolkit does when its own
// reader meets the loss first. The toolkit's handler, there before, would
// hand the loss to Xlib's default report ("XIO: fatal IO error").
int OnIOError(Display*) { return 0; }

}  // namespace

void TakeXIOErrors() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(&OnIOError); });
}

bool OwnXDisplay::open(const char* name) {
  close();
  TakeXIOErrors();
  display_ = XOpenDisplay(name);
  if (!display_) return false;
  lost_ = false;
  XSetIOErrorExitHandler(display_, &OwnXDisplay::MarkLost, this);
  return true;
}

void OwnXDisplay::close() {
  if (!display_) return;
  // Xlib sends nothing more on a lost connection; it only frees it.
  XCloseDisplay(display_);
  display_ = nullptr;
}

// Xlib's per-connection end of an I/O error: returning, instead of its
// default exit(), leaves the program to end as it means to.
void OwnXDisplay::MarkLost(Display*, void* self) { static_cast<OwnXDisplay*>(self)->lost_ = true; }

}  // namespace platform
