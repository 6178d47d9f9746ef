// The window base of the dialog framework layer: message-style handlers
// over a Qt widget (paint through a Dc, timers by id, mouse, keys, touch,
// dropped files, hotkeys, device changes, window-manager close) and a
// thread-safe way to hand work to the UI thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/services.h"
#include "platform/ui/types.h"

namespace ui {

// Posts work to the UI thread on behalf of one window. Copies may be used
// from any thread; work posted after the window is gone is dropped. Get it
// on the UI thread (Wnd::Poster) before handing it to a worker.
class UiPoster {
 public:
  UiPoster() = default;
  void Post(std::function<void()> fn) const;
  bool Valid() const { return !alive_.expired(); }

 private:
  friend class Wnd;
  explicit UiPoster(std::weak_ptr<int> alive) : alive_(std::move(alive)) {}
  std::weak_ptr<int> alive_;
};

// Posts to the UI thread without an owner (a no-op without an application).
void PostToUi(std::function<void()> fn);

// One touch point as the window receives it.
struct TouchInput {
  int id = 0;
  bool down = false;
  bool move = false;
  bool up = false;
  bool primary = false;
};

// How a window draws its own controls' colours: what OnCtlColor returns.
enum class CtlType { Static, Button, Edit, Dialog };

// What OnCtlColor sets: the text colour and background mode of the
// control's text, and the brush its area is filled with (hollow: the
// parent's painting shows through).
struct CtlColour {
  Colour textColour{0, 0, 0};
  BkMode bkMode = BkMode::Opaque;
  Colour bkColour{240, 240, 240};
  Brush brush = Brush::Hollow();
};

class Wnd : public QWidget {
 public:
  explicit Wnd(QWidget* parent = nullptr);
  ~Wnd() override;

  // --- window management ---
  void MoveWindow(int x, int y, int w, int h, bool repaint = true);
  void MoveWindow(const Rect& r, bool repaint = true) { MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }
  enum ShowCmd { SW_HIDE = 0, SW_SHOW = 5, SW_MINIMIZE = 6 };
  void ShowWindow(int cmd);
  bool IsWindowVisible() const { return isVisible(); }
  Rect GetClientRect() const { return Rect(0, 0, width(), height()); }
  void Invalidate(bool erase = true);
  void InvalidateRect(const Rect& r, bool erase = true);
  // Paints now (WM_PAINT at once).
  void UpdateWindow();
  void SetWindowText(const std::string& utf8);

  // --- timers by id (UI thread) ---
  void SetTimer(int id, int ms);
  void KillTimer(int id);
  bool HasTimer(int id) const { return timers_.count(id) != 0; }

  // --- input set-up ---
  void RegisterTouchWindow();
  void DragAcceptFiles(bool accept = true);

  // --- threads ---
  UiPoster Poster() const { return UiPoster(alive_); }
  // Hands a finished frame from a worker; the window shows it at its next
  // paint (the default OnPaint draws the last frame). Thread-safe.
  void PresentFrame(QImage frame);

  // --- handlers (UI thread) ---
  virtual void OnPaint(Dc& dc);
  virtual void OnTimer(int id) { (void)id; }
  virtual void OnMouseMove(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnLButtonDown(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnLButtonUp(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnLButtonDblClk(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnRButtonDown(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnRButtonUp(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnRButtonDblClk(unsigned flags, Point p) { (void)flags; (void)p; }
  // A key-down before it is dispatched; true swallows it. Called for the
  // window that has the focus and then for each of its parents up to its
  // top-level window (never a popup's owner).
  virtual bool PreTranslateKeyDown(int vk) { (void)vk; return false; }
  virtual void OnKeyDown(int vk) { (void)vk; }
  virtual void OnTouchInput(Point p, const TouchInput& input) { (void)p; (void)input; }
  virtual void OnDropFiles(const std::vector<std::string>& paths) { (void)paths; }
  virtual void OnHotKey(int id) { (void)id; }
  virtual void OnDeviceChange(DeviceEvent event, const std::string& path) { (void)event; (void)path; }
  // A window-manager close request; the default accepts it by hiding
  // (dialogs: a cancel).
  virtual void OnClose() { hide(); }
  virtual HitTest OnNcHitTest(Point screen) { (void)screen; return HitTest::Client; }
  // F1 (help); default nothing.
  virtual void OnHelp() {}
  // Screen size changes (full-screen views).
  virtual void OnScreenSizeChanged() {}
  // Colour of a child control (statics, radios, checks report as Static).
  // Return true when the window set the colours.
  virtual bool OnCtlColor(CtlColour& colours, QWidget* control, CtlType type) {
    (void)colours; (void)control; (void)type;
    return false;
  }

  // The default background painted before OnPaint (the erase).
  void SetBackgroundColour(Colour c) { background_ = c; }

  // Full-screen views: counted as open while visible, and hotkeys wait
  // until they are gone; a window-manager close is ignored.
  void SetFullScreenView(bool on) { fullScreenView_ = on; }
  // A view (modal or full-screen) that lets hotkeys pass to the window
  // below it, which holds them itself until the view is gone.
  void SetLetsHotKeysThrough(bool on) { letsHotKeysThrough_ = on; }
  bool LetsHotKeysThrough() const { return letsHotKeysThrough_; }
  // Moves the window to (0, 0) with the screen's size.
  void CoverScreen();
  bool IsFullScreenView() const { return fullScreenView_; }

  // Device notifications of every HID interface, delivered on the UI thread.
  void RegisterDeviceNotification();
  void UnregisterDeviceNotification();

  // Number of paints so far (tests).
  int PaintCount() const { return paintCount_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool event(QEvent* e) override;

 private:
  std::shared_ptr<int> alive_;
  std::map<int, int> timers_;  // our id -> Qt timer id
  Colour background_{240, 240, 240};
  bool fullScreenView_ = false;
  bool letsHotKeysThrough_ = false;
  bool countedFullScreen_ = false;
  bool countedBlocking_ = false;  // counted among the views that hold hotkeys back
  bool screenWatched_ = false;
  int paintCount_ = 0;
  // Kept from paint to paint: a paint draws and copies only its dirty area.
  QImage paintBuffer_;
  std::unique_ptr<DeviceNotifications::Subscription> deviceSubscription_;
  std::mutex frameMutex_;
  QImage frame_;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Maps a Qt key to a virtual key code (0 when it has none).
int VirtualKeyFromQt(int qtKey);

// --- global hotkeys ---
// Registers a hotkey for `target` (nullptr: for the thread, whose presses
// are dropped, so no system-wide grab is made). Delivered as OnHotKey(id)
// on the UI thread, but never while a modal dialog or a full-screen view
// is open above the target (unless that view lets hotkeys through).
bool RegisterHotKey(Wnd* target, int id, unsigned modifiers, int vk);
void UnregisterHotKey(Wnd* target, int id);
// Delivers a press as if the key combination had been typed (used for
// synthetic key input); false when nothing is registered for it.
bool SendHotKeyInput(unsigned modifiers, int vk);
// True when a press for `target` would be held back now.
bool HotKeysBlockedFor(const Wnd* target);

// --- modal state ---
// Open modal loops (dialogs, file dialogs, message boxes) and visible
// full-screen views.
int ModalDepth();
// Modal loops begun so far whose window holds hotkeys back (every one but a
// window that lets them through): two readings tell whether one ran between.
int HotKeyHoldingModalsBegun();
int OpenFullScreenViews();
// Counts a modal loop for the life of the object.
class ModalScope {
 public:
  explicit ModalScope(Wnd* dialog);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
 private:
  Wnd* dialog_;
};
// The window of the innermost modal loop (null when none has one).
Wnd* TopModalWindow();

}  // namespace ui
