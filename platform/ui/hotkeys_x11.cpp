// Global hotkeys on X11: key grabs on the root window through a connection
// of our own, read on the UI thread. Without a display nothing is grabbed.
// When the display goes away, the connection is only marked lost: Xlib would
// otherwise call exit() from whichever call met it first, also from this
// service's destructor while the program is already in its exit.
#include <QObject>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/ui/services.h"

namespace ui {

namespace {

// Set while a grab is made: another program holding the combination
// answers with an error, which only fails that grab.
bool g_grabFailed = false;
int NoteXError(Display*, XErrorEvent*) {
  g_grabFailed = true;
  return 0;
}

// Xlib's I/O error handler is the process's: ours lets the per-connection
// exit handler take our connections' losses, and hands every other
// connection's to the handler that was there (by default, exit).
std::mutex g_ownMutex;
std::set<Display*>* g_own = new std::set<Display*>;  // kept for the exit
XIOErrorHandler g_previousIOError = nullptr;

int OnIOError(Display* display) {
  {
    std::lock_guard<std::mutex> lock(g_ownMutex);
    if (g_own->count(display)) return 0;
  }
  return g_previousIOError ? g_previousIOError(display) : 0;
}

void TakeIOErrorsOf(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { g_previousIOError = XSetIOErrorHandler(&OnIOError); });
  std::lock_guard<std::mutex> lock(g_ownMutex);
  g_own->insert(display);
}

void ForgetIOErrorsOf(Display* display) {
  std::lock_guard<std::mutex> lock(g_ownMutex);
  g_own->erase(display);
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
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    TakeIOErrorsOf(display_);
    XSetIOErrorExitHandler(display_, &MarkLost, this);
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Drain(); });
  }
  ~X11HotKeys() override {
    delete notifier_;
    if (display_) {
      if (!lost_) {
        for (auto& [id, g] : grabs_) Ungrab(g);
      }
      // Xlib sends nothing more on a lost connection; it only frees it.
      XCloseDisplay(display_);
      ForgetIOErrorsOf(display_);
    }
  }
  void SetSink(PressSink sink) override { sink_ = std::move(sink); }
  bool Grab(int id, unsigned modifiers, int vk) override {
    Release(id);
    if (!display_ || lost_) return false;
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
    if (lost_) return false;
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
    if (display_ && !lost_) Ungrab(it->second);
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
  // Xlib's per-connection end of an I/O error: returning, instead of its
  // default exit(), leaves the program to end as it means to.
  static void MarkLost(Display*, void* self) { static_cast<X11HotKeys*>(self)->lost_ = true; }

  void Drain() {
    while (!lost_ && XPending(display_) > 0) {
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
    if (lost_) notifier_->setEnabled(false);
  }

  Display* display_ = nullptr;
  bool lost_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::map<int, Entry> grabs_;
  PressSink sink_;
};

}  // namespace

std::unique_ptr<HotKeyService> MakeX11HotKeyService() { return std::make_unique<X11HotKeys>(); }

}  // namespace ui
