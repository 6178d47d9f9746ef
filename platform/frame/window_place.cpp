#include "platform/frame/window_place.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QScreen>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The toolkit's own way in for touch points, which its test library uses:
// delivered before it returns, each id taken as the X server's touch id.
Q_GUI_EXPORT bool qt_handleTouchEvent(QWindow* w, QTouchDevice* device, const QList<QTouchEvent::TouchPoint>& points,
                                      Qt::KeyboardModifiers mods = Qt::NoModifier);

namespace platform {
namespace {

// The window's real place on the screen, from a point known both ways.
void keepPlace(QWindow* window, const QPointF& inWindow, const QPointF& onScreen) {
  if (!window || !window->isTopLevel() || !window->isVisible()) return;
  if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  QWidget* widget = QWidget::find(window->winId());
  if (!widget || !widget->isWindow()) return;
  const QPoint real = (onScreen - inWindow).toPoint();
  // The toolkit maps points with the window's place, which a notice read in
  // the same batch as this event has already changed; the widget learns of
  // it only later, so each is judged on its own.
  // The same place the server already has: nothing moves on the screen.
  if (real != widget->geometry().topLeft()) widget->setGeometry(QRect(real, widget->size()));
  if (real != window->geometry().topLeft()) window->setGeometry(QRect(real, window->geometry().size()));
}

// An XI2 device event as xcb hands it over: the wire's event with xcb's full
// sequence number put in after the first 32 bytes.
struct XiDeviceEvent {
  uint8_t response_type;
  uint8_t extension;
  uint16_t sequence;
  uint32_t length;
  uint16_t event_type;
  uint16_t deviceid;
  uint32_t time;
  uint32_t detail;
  uint32_t root;
  uint32_t event;
  uint32_t child;
  uint32_t full_sequence;
  int32_t root_x, root_y, event_x, event_y;  // 16.16 fixed point
  uint16_t buttons_len;
  uint16_t valuators_len;
  uint16_t sourceid;
  uint8_t pad[2];
  uint32_t flags;
};
constexpr uint16_t kXiTouchBegin = 18;
constexpr uint16_t kXiTouchUpdate = 19;
constexpr uint16_t kXiTouchEnd = 20;
constexpr uint32_t kXiTouchEmulatingPointer = 1u << 17;
// The wire's 32 bytes, xcb's sequence number and the event's own words.
constexpr uint32_t kTouchWords = (sizeof(XiDeviceEvent) - 36) / 4;

double fixed(int32_t v) { return v / 65536.0; }

// The input extension's opcode: the same on every connection to a server.
int xinputOpcode(xcb_connection_t* c) {
  static const char kName[] = "XInputExtension";
  xcb_generic_error_t* error = nullptr;
  xcb_query_extension_reply_t* reply =
      xcb_query_extension_reply(c, xcb_query_extension(c, sizeof(kName) - 1, kName), &error);
  const int opcode = reply && reply->present ? reply->major_opcode : -1;
  std::free(error);
  std::free(reply);
  return opcode;
}

// The window's place on the screen as the server has it now.
bool serverPlace(xcb_connection_t* c, xcb_window_t window, QPoint* place) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  // An error (the window already gone) is taken here, not left queued.
  xcb_generic_error_t* error = nullptr;
  xcb_translate_coordinates_reply_t* reply =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), &error);
  if (reply) *place = QPoint(reply->dst_x, reply->dst_y);
  std::free(error);
  std::free(reply);
  return reply != nullptr;
}

// The toolkit's window for an X window while the toolkit has one; never
// makes one.
QWindow* toolkitWindow(unsigned id) {
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle() && unsigned(w->winId()) == id) return w;
  return nullptr;
}

}  // namespace

WindowPlaceKeeper::WindowPlaceKeeper(QObject* parent) : QObject(parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !QCoreApplication::instance()) return;
  // The toolkit's display: its own connection is not reachable from here.
  const QByteArray display = qgetenv("DISPLAY");
  xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  x_ = c;
  xinput_ = xinputOpcode(c);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowPlaceKeeper::~WindowPlaceKeeper() {
  if (!x_) return;
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  xcb_disconnect(static_cast<xcb_connection_t*>(x_));
}

bool WindowPlaceKeeper::eventFilter(QObject* watched, QEvent* event) {
  // A modal window about to show (a widget's show comes before its window
  // blocks the others): the touches in the windows it will block end now.
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && widget->isModal() && !held_.isEmpty()) endTouchesUnder(widget);
    return false;
  }
  // Only the window's own events: a widget's carry the same points again.
  if (!watched->isWindowType()) return false;
  auto* window = static_cast<QWindow*>(watched);
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      if (quietly_ == window && event->type() == QEvent::TouchEnd) {
        // The window's widgets are told as the toolkit tells those of a
        // blocked window: a cancel. Left unaccepted, the end still frees
        // the toolkit's mouse.
        QTouchEvent cancel(QEvent::TouchCancel, static_cast<QTouchEvent*>(event)->device());
        cancel.setWindow(window);
        QCoreApplication::sendEvent(window, &cancel);
        event->ignore();
        return true;
      }
      for (Held& h : held_)
        if (!h.device && h.window == unsigned(window->winId())) h.device = static_cast<QTouchEvent*>(event)->device();
      if (event->type() != QEvent::TouchBegin) {
        int ended = 0;
        for (const QTouchEvent::TouchPoint& p : static_cast<QTouchEvent*>(event)->touchPoints())
          ended += p.state() == Qt::TouchPointReleased;
        if (ended > 0) forgetLifted(window, ended);
      }
      return false;
    case QEvent::TouchCancel:
      forgetLifted(window, -1);
      return false;
    case QEvent::MouseButtonRelease:
      // The end's mouse release reaches no widget: under a modal a mouse's
      // release does not either.
      return quietly_ == window && static_cast<QMouseEvent*>(event)->source() == Qt::MouseEventSynthesizedByQt;
    case QEvent::PlatformSurface:
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        endTouchesIn(window, false);
      return false;
    default:
      break;
  }
  if (event->type() == QEvent::Expose && !mapped_.isEmpty() && window->isExposed()) {
    auto* c = static_cast<xcb_connection_t*>(x_);
    QPoint real;
    if (mapped_.remove(unsigned(window->winId())) && !xcb_connection_has_error(c) &&
        serverPlace(c, xcb_window_t(window->winId()), &real))
      keepPlace(window, QPointF(0, 0), real);
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress) return false;
  auto* press = static_cast<QMouseEvent*>(event);
  // The first button only: while one is held, a drag may be moving the
  // window, and a press made before the move would carry the old place.
  if (press->buttons() == press->button()) keepPlace(window, press->localPos(), press->screenPos());
  return false;
}

void WindowPlaceKeeper::forgetLifted(QWindow* window, int n) {
  const unsigned id = unsigned(window->winId());
  while (n != 0) {
    auto first = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it)
      if (it->window == id && it->lifted && (first == held_.end() || it->lifted < first->lifted)) first = it;
    if (first == held_.end()) return;
    held_.erase(first);
    if (n > 0) --n;
  }
}

void WindowPlaceKeeper::endTouchesUnder(QWidget* modal) {
  QWindow* own = modal->windowHandle();
  QSet<unsigned> ids;
  for (const Held& h : qAsConst(held_)) ids.insert(h.window);
  for (const unsigned id : qAsConst(ids)) {
    QWindow* window = toolkitWindow(id);
    if (!window || window == own) continue;
    // A window modal blocks only the windows it stands on.
    bool blocked = modal->windowModality() == Qt::ApplicationModal;
    for (QWidget* w = modal->parentWidget(); w && !blocked; w = w->parentWidget())
      blocked = w->window()->windowHandle() == window;
    if (blocked) endTouchesIn(window, true);
  }
}

void WindowPlaceKeeper::endTouchesIn(QWindow* window, bool quietly) {
  if (held_.isEmpty() || !window->handle()) return;
  const unsigned id = unsigned(window->winId());
  QTouchDevice* device = nullptr;
  for (const Held& h : qAsConst(held_))
    if (h.window == id && h.device) device = const_cast<QTouchDevice*>(h.device);
  QList<QTouchEvent::TouchPoint> points;
  const QSizeF screen = window->screen() ? QSizeF(window->screen()->geometry().size()) : QSizeF(1, 1);
  for (auto it = held_.begin(); it != held_.end();) {
    const bool ending = it->window == id;
    // The device's other touches go with them, unmoved: a touch event made
    // only of ends tells the toolkit the device has no touch left, and it
    // would number the others anew and lose their ends.
    if (device && it->device == device) {
      QTouchEvent::TouchPoint p(int(it.key()));
      p.setState(ending ? Qt::TouchPointReleased : Qt::TouchPointStationary);
      p.setScreenPos(it->screen);
      p.setNormalizedPos(QPointF(it->screen.x() / screen.width(), it->screen.y() / screen.height()));
      p.setPressure(ending ? 0 : 1);
      points.append(p);
    }
    it = ending ? held_.erase(it) : std::next(it);
  }
  if (points.isEmpty() || !QTouchDevice::devices().contains(device)) return;
  if (quietly) quietly_ = window;
  qt_handleTouchEvent(window, device, points);
  quietly_ = nullptr;
}

bool WindowPlaceKeeper::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
  if (eventType != "xcb_generic_event_t" || !x_) return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(message);
  if ((generic->response_type & 0x7f) == XCB_MAP_NOTIFY) {
    const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
    // A window the toolkit places itself (a menu, a tool tip) is where it put it.
    if (map->event != map->window || map->override_redirect) return false;
    QWidget* widget = QWidget::find(map->window);
    // Asked at its first expose after the map: the toolkit hands a place it
    // read before the map to the window only then, and it would undo an
    // answer given now.
    if (widget && widget->isWindow()) mapped_.insert(map->window);
    return false;
  }
  if ((generic->response_type & 0x7f) != XCB_GE_GENERIC || xinput_ < 0) return false;
  XiDeviceEvent touch;
  std::memcpy(&touch, message, 12);
  if (touch.extension != xinput_ || touch.event_type < kXiTouchBegin || touch.event_type > kXiTouchEnd ||
      touch.length < kTouchWords)
    return false;
  std::memcpy(&touch, message, sizeof(touch));
  const QPointF onScreen(fixed(touch.root_x), fixed(touch.root_y));
  // The touches the toolkit holds, as its X layer counts them: it takes an
  // event only for a window it still has.
  const bool taken = toolkitWindow(touch.event) != nullptr;
  if (touch.event_type == kXiTouchEnd) {
    // The toolkit hands its window the end later, if it has the window.
    auto it = held_.find(touch.detail);
    if (it != held_.end() && taken) it->lifted = ++lifts_;
    else held_.remove(touch.detail);
    return false;
  }
  if (touch.event_type == kXiTouchUpdate) {
    if (taken && held_.contains(touch.detail)) held_[touch.detail].screen = onScreen;
    return false;
  }
  if (taken) held_.insert(touch.detail, Held{unsigned(touch.event), onScreen, nullptr});
  // The first finger only (the one that stands for the pointer), as with
  // the first button: a second one may come while the first drags the window.
  if (!(touch.flags & kXiTouchEmulatingPointer)) return false;
  QWidget* widget = QWidget::find(touch.event);
  if (!widget || !widget->isWindow()) return false;
  keepPlace(widget->windowHandle(), QPointF(fixed(touch.event_x), fixed(touch.event_y)), onScreen);
  return false;
}

}  // namespace platform
