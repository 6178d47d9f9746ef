#include "platform/input_region/input_region.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "platform/debug_log.h"
#include "platform/x11/own_display.h"

namespace {

// Its own connection to the server: window ids are the server's, so the
// toolkit's windows are reached all the same.
class X11InputRegion final : public InputRegion {
 public:
  void restrict(QWidget* window, const QRegion& region) override { shape(window, ShapeInput, &region); }
  void reset(QWidget* window) override { shape(window, ShapeInput, nullptr); }

  bool compositing() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !open()) return true;
    // Asked each time: a compositing manager may start or end while the board runs.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display_));
    const Atom selection = XInternAtom(display_, name.constData(), False);
    return XGetSelectionOwner(display_, selection) != None;
  }

  void restrictShown(QWidget* window, const QRegion& region) override { shape(window, ShapeBounding, &region); }
  void resetShown(QWidget* window) override { shape(window, ShapeBounding, nullptr); }

 private:
  // Sets the window's input or bounding shape to `region`, or back to the
  // whole window where there is none.
  void shape(QWidget* window, int kind, const QRegion* region) {
    const Window id = nativeWindow(window);
    if (!id) return;
    // The toolkit may not yet have sent the window it has just made (a
    // window shaped in its show event): a round trip on the toolkit's own
    // connection (asking where the pointer is) sends it, and the server has
    // made it by the answer. Shaped on our connection before that, the
    // request would fail unseen (the toolkit ignores X errors).
    (void)QCursor::pos();
    if (region) {
      std::vector<XRectangle> rects;
      for (const QRect& r : *region)
        rects.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                         static_cast<unsigned short>(r.height())});
      XShapeCombineRectangles(display_, id, kind, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    } else {
      XShapeCombineMask(display_, id, kind, 0, 0, None, ShapeSet);
    }
    // Done by the server on return: what follows on the toolkit's own
    // connection (a picture of the screen, a repaint) comes after it.
    XSync(display_, False);
  }

  Window nativeWindow(QWidget* widget) {
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb") || !open()) return 0;
    return Window(widget->window()->winId());
  }

  bool open() {
    // Its server gone (a log-out), nothing more is sent.
    if (display_) return !own_.lost();
    if (failed_) return false;
    display_ = own_.open() ? own_.get() : nullptr;
    int event = 0, error = 0;
    if (display_ && !XShapeQueryExtension(display_, &event, &error)) {
      own_.close();
      display_ = nullptr;
    }
    if (!display_) {
      failed_ = true;
      platform::DebugLog("input region: no X display with the SHAPE extension; windows take input everywhere");
    }
    return display_ != nullptr;
  }

  // Closed at the program's exit, also after its server went away.
  platform::OwnXDisplay own_;
  Display* display_ = nullptr;
  bool failed_ = false;
};

InputRegion* gInstalled = nullptr;

}  // namespace

InputRegion& inputRegion() {
  static X11InputRegion backend;
  return gInstalled ? *gInstalled : backend;
}

void setInputRegion(InputRegion* replacement) { gInstalled = replacement; }

FakeInputRegion::FakeInputRegion() : previous_(gInstalled) { setInputRegion(this); }

FakeInputRegion::~FakeInputRegion() { setInputRegion(previous_); }

void FakeInputRegion::restrict(QWidget* window, const QRegion& region) {
  ++calls;
  if (window) regions_.insert(window->window(), region);
}

void FakeInputRegion::reset(QWidget* window) {
  ++calls;
  if (window) regions_.remove(window->window());
}

void FakeInputRegion::restrictShown(QWidget* window, const QRegion& region) {
  ++calls;
  if (window) shown_.insert(window->window(), region);
}

void FakeInputRegion::resetShown(QWidget* window) {
  ++calls;
  if (window) shown_.remove(window->window());
}

bool FakeInputRegion::isShownRestricted(const QWidget* window, QRegion* region) const {
  const auto it = shown_.constFind(window ? window->window() : nullptr);
  if (it == shown_.constEnd()) return false;
  if (region) *region = *it;
  return true;
}

bool FakeInputRegion::isRestricted(const QWidget* window, QRegion* region) const {
  const auto it = regions_.constFind(window ? window->window() : nullptr);
  if (it == regions_.constEnd()) return false;
  if (region) *region = *it;
  return true;
}
