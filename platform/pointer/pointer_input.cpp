#include "platform/pointer/pointer_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include "platform/debug_log.h"
#include "platform/x11/own_display.h"

namespace {

// Maps the absolute range onto the root window of the default screen, which
// spans every monitor of the X display.
class XTestPointerInput final : public PointerInput {
 public:
  void send(int ax, int ay, PointerButton button) override {
    if (!open()) return;
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    const int x = int(qint64(std::clamp(ax, 0, 65535)) * width / 65536);
    const int y = int(qint64(std::clamp(ay, 0, 65535)) * height / 65536);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    if (button != PointerButton::NoChange)
      XTestFakeButtonEvent(display_, 1, button == PointerButton::LeftDown ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  bool open() {
    // Its server gone (a log-out), nothing more is sent.
    if (display_) return !own_.lost();
    if (failed_) return false;
    display_ = own_.open() ? own_.get() : nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      own_.close();
      display_ = nullptr;
    }
    if (!display_) {
      failed_ = true;
      platform::DebugLog("pointer input: no X display with the XTest extension; phone touches are not injected");
    }
    return display_ != nullptr;
  }

  // Closed at the program's exit, also after its server went away.
  platform::OwnXDisplay own_;
  Display* display_ = nullptr;
  bool failed_ = false;
};

PointerInput* gInstalled = nullptr;

}  // namespace

PointerInput& pointerInput() {
  static XTestPointerInput backend;
  return gInstalled ? *gInstalled : backend;
}

void setPointerInput(PointerInput* replacement) { gInstalled = replacement; }

FakePointerInput::FakePointerInput() : previous_(gInstalled) { setPointerInput(this); }

FakePointerInput::~FakePointerInput() { setPointerInput(previous_); }

bool FakePointerInput::buttonDown() const {
  bool down = false;
  for (const Call& c : calls) {
    if (c.button == PointerButton::LeftDown) down = true;
    if (c.button == PointerButton::LeftUp) down = false;
  }
  return down;
}
