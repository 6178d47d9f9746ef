// An Xlib connection of the program's own, beside the toolkit's. When its
// server goes away (a log-out, a lost remote session), Xlib would call
// exit() from whichever call met the loss first, also from the close in the
// program's own exit. Here the loss only marks the connection lost: nothing
// more is sent on it and its close only frees it. Other connections (the
// toolkit's) end the program by exit(1) at their loss, without Xlib's report.
#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace platform {

// Takes the process's Xlib I/O error handler (see own_display.cpp); once the
// toolkit's connection is made, as the toolkit installs its own. Opening an
// OwnXDisplay does it too.
void TakeXIOErrors();

class OwnXDisplay {
 public:
  OwnXDisplay() = default;
  ~OwnXDisplay() { close(); }
  OwnXDisplay(const OwnXDisplay&) = delete;
  OwnXDisplay& operator=(const OwnXDisplay&) = delete;

  // XOpenDisplay(name) (null: $DISPLAY); false when none opened.
  bool open(const char* name = nullptr);
  // Closes it: sends what is left unless it is lost, then frees it.
  void close();

  Display* get() const { return display_; }
  // Its server went away: use it no more.
  bool lost() const { return lost_.load(); }

 private:
  static void MarkLost(Display*, void* self);

  Display* display_ = nullptr;
  std::atomic<bool> lost_{false};
};

}  // namespace platform
