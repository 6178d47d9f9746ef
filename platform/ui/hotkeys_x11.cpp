// Global hotkeys on X11: key grabs on the root window through a connection
// of our own, read on the UI thread. Without a display nothing is grabbed;
// once its server went away, nothing more is read or sent.
#include <QObject>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>

#include "platform/ui/services.h"
#include "platform/x11/own_display.h"

namespace ui {

namespace {

// Set while a grab is made: another program holding the combination
// answers with an error, which only fails that grab.
bool g_grabFailed = false;
int NoteXError(Display*, XErrorEvent*) {
  g_grabFailed = true;
  return 0;
}

KeySym KeySymFromVk(int vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return XK_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_ESCAPE: return XK_Escape;
    case VK_RETURN: return XK_Return;
    case VK_SPACE: return XK_space;
    default: return NoSymbol;
  }
}

unsigned XModifiers(unsigned mods) {
  unsigned m = 0;
  if (mods & MOD_ALT) m |= Mod1Mask;
  if (mods & MOD_CONTROL) m |= ControlMask;
  if (mods & MOD_SHIFT) m |= ShiftMask;
  if (mods & MOD_WIN) m |= Mod4Mask;
  return m;
}

// Num Lock and Caps Lock must not stop a combination from matching.
const unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
const unsigned kRelevant = Mod1Mask | ControlMask | ShiftMask | Mod4Mask;

class X11HotKeys : public HotKeyService {
 public:
  X11HotKeys() {
    if (!own_.open()) return;
    display_ = own_.get();
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Drain(); });
  }
  ~X11HotKeys() override {
    delete notifier_;
    if (display_ && !own_.lost()) {
      for (auto& [id, g] : grabs_) Ungrab(g);
    }
    own_.close();
  }
  void SetSink(PressSink sink) override { sink_ = std::move(sink); }
  bool Grab(int id, unsigned modifiers, int vk) override {
    Release(id);
    if (!display_ || own_.lost()) return false;
    const KeySym sym = KeySymFromVk(vk);
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return false;
    Entry e{code, XModifiers(modifiers)};
    const Window root = DefaultRootWindow(display_);
    XSync(display_, False);
    g_grabFailed = false;
    auto previous = XSetErrorHandler(&NoteXError);
    for (unsigned lock : kLockVariants) {
      XGrabKey(display_, code, e.mods | lock, root, True, GrabModeAsync, GrabModeAsync);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (own_.lost()) return false;
    if (g_grabFailed) {
      Ungrab(e);
      return false;
    }
    grabs_[id] = e;
    return true;
  }
  void Release(int id) override {
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    if (display_ && !own_.lost()) Ungrab(it->second);
    grabs_.erase(it);
  }

 private:
  struct Entry {
    KeyCode code;
    unsigned mods;
  };
  void Ungrab(const Entry& e) {
    const Window root = DefaultRootWindow(display_);
    XSync(display_, False);
    auto previous = XSetErrorHandler(&NoteXError);
    for (unsigned lock : kLockVariants) XUngrabKey(display_, e.code, e.mods | lock, root);
    XSync(display_, False);
    XSetErrorHandler(previous);
  }
  void Drain() {
    while (!own_.lost() && XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type != KeyPress) continue;
      const unsigned mods = ev.xkey.state & kRelevant;
      for (auto& [id, g] : grabs_) {
        if (g.code == ev.xkey.keycode && g.mods == mods) {
          if (sink_) sink_(id);
          break;
        }
      }
    }
    // A lost connection reads as ready for good: no more reading it.
    if (own_.lost()) notifier_->setEnabled(false);
  }

  platform::OwnXDisplay own_;
  Display* display_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  std::map<int, Entry> grabs_;
  PressSink sink_;
};

}  // namespace

std::unique_ptr<HotKeyService> MakeX11HotKeyService() { return std::make_unique<X11HotKeys>(); }

}  // namespace ui
