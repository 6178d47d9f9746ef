#include "platform/x11/own_display.h"

#include <mutex>
#include <set>

namespace platform {

namespace {

// Xlib's I/O error handler is the process's: ours lets the per-connection
// exit handler take our connections' losses, and hands every other
// connection's to the handler that was there (by default, exit).
std::mutex g_ownMutex;
auto* const g_own = new std::set<Display*>;  // kept for the exit
XIOErrorHandler g_previousIOError = nullptr;

int OnIOError(Display* display) {
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    if (g_own->count(display)) return 0;
  }
  return g_previousIOError ? g_previousIOError(display) : 0;
}

}  // namespace

bool OwnXDisplay::open(const char* name) {
  close();
  static std::once_flag installed;
  std::call_once(installed, [] { g_previousIOError = XSetIOErrorHandler(&OnIOError); });
  display_ = XOpenDisplay(name);
  if (!display_) return false;
  lost_ = false;
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own->insert(display_);
  }
  XSetIOErrorExitHandler(display_, &OwnXDisplay::MarkLost, this);
  return true;
}

void OwnXDisplay::close() {
  if (!display_) return;
  // Xlib sends nothing more on a lost connection; it only frees it.
  XCloseDisplay(display_);
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    g_own->erase(display_);
  }
  display_ = nullptr;
}

// Xlib's per-connection end of an I/O error: returning, instead of its
// default exit(), leaves the program to end as it means to.
void OwnXDisplay::MarkLost(Display*, void* self) { static_cast<OwnXDisplay*>(self)->lost_ = true; }

}  // namespace platform
