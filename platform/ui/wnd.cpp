#include "platform/ui/wnd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>

#include <deque>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QPointer>
#include <QTimerEvent>
#include <QTouchEvent>
#include <QUrl>

#include <algorithm>

namespace ui {

namespace {

// Key-downs walk from the focus window up through its parents, within its
// top-level window, before they are dispatched, so a page can swallow Esc
// or Enter for all its controls.
class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    const int vk = VirtualKeyFromQt(ke->key());
    if (vk == 0) return false;
    // The walk ends at the focus widget's own window: a popup's owner must
    // not swallow the popup's Esc and Enter.
    for (QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
      if (auto* wnd = dynamic_cast<Wnd*>(p)) {
        if (wnd->PreTranslateKeyDown(vk)) return true;
      }
    }
    if (vk == VK_F1) {
      if (auto* top = dynamic_cast<Wnd*>(w->window())) {
        top->OnHelp();
        return true;
      }
    }
    return false;
  }
};

void EnsureKeyFilter() {
  static QPointer<KeyFilter> filter;
  if (!filter && QCoreApplication::instance()) {
    filter = new KeyFilter();
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
  }
}

std::vector<QPointer<Wnd>>& ModalStack() {
  static std::vector<QPointer<Wnd>> stack;
  return stack;
}
int g_modalDepth = 0;
int g_holdingModalsBegun = 0;  // modal loops begun that hold hotkeys back
int g_fullScreenViews = 0;
int g_blockingFullScreenViews = 0;  // of those, the ones that hold hotkeys back

unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  unsigned f = 0;
  if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
  if (buttons & Qt::RightButton) f |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
  if (mods & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

Point ToPoint(const QPoint& p) { return Point(p.x(), p.y()); }

// Hotkey registrations: id -> target and key combination.
struct HotKeyEntry {
  QPointer<Wnd> target;
  bool forThread = false;
  unsigned modifiers = 0;
  int vk = 0;
};
std::map<int, HotKeyEntry>& HotKeyTable() {
  static std::map<int, HotKeyEntry> table;
  return table;
}

void DeliverHotKey(int id) {
  auto& table = HotKeyTable();
  auto it = table.find(id);
  if (it == table.end() || it->second.forThread) return;
  Wnd* target = it->second.target;
  if (!target || HotKeysBlockedFor(target)) return;
  target->OnHotKey(id);
}

}  // namespace

void UiPoster::Post(std::function<void()> fn) const {
  std::weak_ptr<int> alive = alive_;
  PostToUi([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

namespace {
// Posted work waits in a queue of our own guarded by a std::mutex, and the
// UI thread is woken through an eventfd watched by a socket notifier it
// owns. A worker thus allocates nothing that Qt hands across threads: the
// hand-over is the std::mutex, which ThreadSanitizer sees (Qt's own event
// queue locks with futexes it does not follow when Qt is not instrumented).
// The UI thread re-posts each item to itself, so a nested event loop in a
// posted call does not hold up the rest.
std::mutex g_postMutex;
std::deque<std::function<void()>>& PostQueue() {
  static auto* queue = new std::deque<std::function<void()>>;  // outlives late posts at exit
  return *queue;
}
int g_wakeFd = -1;  // under g_postMutex

class PostWaker : public QObject {
 public:
  explicit PostWaker(QCoreApplication* app) : QObject(app) {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return;
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_wakeFd = fd_;
  }
  ~PostWaker() override {
    {
      std::lock_guard<std::mutex> lock(g_postMutex);
      if (g_wakeFd == fd_) g_wakeFd = -1;
      PostQueue().clear();
    }
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void Drain() {
    uint64_t count = 0;
    if (::read(fd_, &count, sizeof count) < 0) {
      // Nothing to read: another drain took it; the queue tells.
    }
    std::deque<std::function<void()>> items;
    {
      std::lock_guard<std::mutex> lock(g_postMutex);
      items.swap(PostQueue());
    }
    for (auto& fn : items) QMetaObject::invokeMethod(parent(), std::move(fn), Qt::QueuedConnection);
  }
  int fd_ = -1;
};

}  // namespace

static void EnsurePostWaker() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  // UI thread only; the waker dies with its application.
  static QPointer<PostWaker> waker;
  if (waker && waker->parent() == app) return;
  waker = new PostWaker(app);
}

void PostToUi(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(g_postMutex);
    fd = g_wakeFd;
    if (fd >= 0) PostQueue().push_back(std::move(fn));
  }
  if (fd < 0) {
    // No waker yet (no window made on the UI thread): Qt's own queue.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    return;
  }
  const uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // The counter is full only after 2^64 - 1 wake-ups without a drain.
  }
}

int VirtualKeyFromQt(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return VK_F1 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

Wnd::Wnd(QWidget* parent) : QWidget(parent), alive_(std::make_shared<int>(0)) {
  EnsureKeyFilter();
  EnsurePostWaker();
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

Wnd::~Wnd() {
  // Posted work and device callbacks must not reach a dead window.
  deviceSubscription_.reset();
  alive_.reset();
  for (auto& [id, qtId] : timers_) killTimer(qtId);
  timers_.clear();
  auto& table = HotKeyTable();
  for (auto it = table.begin(); it != table.end();) {
    if (!it->second.forThread && (it->second.target == this || !it->second.target)) {
      HotKeys().Release(it->first);
      it = table.erase(it);
    } else {
      ++it;
    }
  }
  if (countedFullScreen_) --g_fullScreenViews;
  if (countedBlocking_) --g_blockingFullScreenViews;
}

void Wnd::MoveWindow(int x, int y, int w, int h, bool repaint) {
  setGeometry(x, y, std::max(0, w), std::max(0, h));
  if (repaint) update();
}

void Wnd::ShowWindow(int cmd) {
  switch (cmd) {
    case SW_HIDE: hide(); break;
    case SW_MINIMIZE: showMinimized(); break;
    default: show(); break;
  }
}

void Wnd::Invalidate(bool) { update(); }
void Wnd::InvalidateRect(const Rect& r, bool) { update(r.ToQt()); }
void Wnd::UpdateWindow() { repaint(); }
void Wnd::SetWindowText(const std::string& utf8) { setWindowTitle(QString::fromStdString(utf8)); }

void Wnd::SetTimer(int id, int ms) {
  KillTimer(id);
  timers_[id] = startTimer(std::max(1, ms), Qt::PreciseTimer);
}

void Wnd::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it->second);
  timers_.erase(it);
}

void Wnd::timerEvent(QTimerEvent* e) {
  for (auto& [id, qtId] : timers_) {
    if (qtId == e->timerId()) {
      OnTimer(id);
      return;
    }
  }
  QWidget::timerEvent(e);
}

void Wnd::RegisterTouchWindow() { setAttribute(Qt::WA_AcceptTouchEvents, true); }
void Wnd::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void Wnd::PresentFrame(QImage frame) {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    frame_ = std::move(frame);
  }
  Poster().Post([this] { update(); });
}

void Wnd::OnPaint(Dc& dc) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!frame_.isNull()) dc.BitBlt(0, 0, frame_.width(), frame_.height(), frame_, 0, 0);
}

void Wnd::paintEvent(QPaintEvent* e) {
  ++paintCount_;
  // The buffer lives as long as the window keeps its size, and a paint
  // costs what its dirty area holds: a full-screen view whose timer dirties
  // two small areas must not fill and copy the whole screen each time.
  const QSize size(std::max(1, width()), std::max(1, height()));
  QRegion dirty = e->region() & QRect(QPoint(0, 0), size);
  if (paintBuffer_.size() != size) {
    paintBuffer_ = QImage(size, QImage::Format_RGB32);
    dirty = QRegion(0, 0, size.width(), size.height());
  }
  {
    Dc dc(&paintBuffer_);
    dc.SetClipRegion(dirty);
    dc.FillSolidRect(Rect(0, 0, size.width(), size.height()), background_);
    OnPaint(dc);
  }
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : dirty) p.drawImage(r.topLeft(), paintBuffer_, r);
}

void Wnd::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) {
    if (e->buttons() & Qt::LeftButton) {
      window()->move(e->globalPos() - dragOffset_);
      return;
    }
    dragging_ = false;
  }
  OnMouseMove(MouseFlags(e->buttons(), e->modifiers()), ToPoint(e->pos()));
}

void Wnd::mousePressEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) {
    if (OnNcHitTest(ToPoint(e->globalPos())) == HitTest::Caption) {
      dragging_ = true;
      dragOffset_ = e->globalPos() - window()->frameGeometry().topLeft();
      return;
    }
    OnLButtonDown(f, ToPoint(e->pos()));
  } else if (e->button() == Qt::RightButton) {
    OnRButtonDown(f, ToPoint(e->pos()));
  }
}

void Wnd::mouseReleaseEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) {
    if (dragging_) {
      dragging_ = false;
      return;
    }
    OnLButtonUp(f, ToPoint(e->pos()));
  } else if (e->button() == Qt::RightButton) {
    OnRButtonUp(f, ToPoint(e->pos()));
  }
}

void Wnd::mouseDoubleClickEvent(QMouseEvent* e) {
  const unsigned f = MouseFlags(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) OnLButtonDblClk(f, ToPoint(e->pos()));
  else if (e->button() == Qt::RightButton) OnRButtonDblClk(f, ToPoint(e->pos()));
}

void Wnd::keyPressEvent(QKeyEvent* e) {
  const int vk = VirtualKeyFromQt(e->key());
  if (vk) OnKeyDown(vk);
}

void Wnd::closeEvent(QCloseEvent* e) {
  // A window-manager close never destroys the window; the handler decides.
  e->ignore();
  if (fullScreenView_) return;
  OnClose();
}

void Wnd::CoverScreen() { MoveWindow(0, 0, ScreenWidth(), ScreenHeight(), true); }

void Wnd::showEvent(QShowEvent* e) {
  if (fullScreenView_ && !screenWatched_) {
    // Full-screen views follow resolution changes.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      screenWatched_ = true;
      QObject::connect(screen, &QScreen::geometryChanged, this, [this] { OnScreenSizeChanged(); });
    }
  }
  if (fullScreenView_ && !countedFullScreen_) {
    countedFullScreen_ = true;
    ++g_fullScreenViews;
    countedBlocking_ = !letsHotKeysThrough_;
    if (countedBlocking_) ++g_blockingFullScreenViews;
  }
  QWidget::showEvent(e);
}

void Wnd::hideEvent(QHideEvent* e) {
  paintBuffer_ = QImage();  // a hidden full-screen view holds no screen-sized buffer
  if (countedFullScreen_) {
    countedFullScreen_ = false;
    --g_fullScreenViews;
  }
  if (countedBlocking_) {
    countedBlocking_ = false;
    --g_blockingFullScreenViews;
  }
  QWidget::hideEvent(e);
}

void Wnd::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Wnd::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths;
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.size() >= 256) break;  // a drop names a handful of files
  }
  if (!paths.empty()) {
    e->acceptProposedAction();
    OnDropFiles(paths);
  }
}

bool Wnd::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* te = static_cast<QTouchEvent*>(e);
      bool first = true;
      for (const QTouchEvent::TouchPoint& tp : te->touchPoints()) {
        TouchInput in;
        in.id = tp.id();
        in.down = tp.state() == Qt::TouchPointPressed;
        in.up = tp.state() == Qt::TouchPointReleased;
        in.move = tp.state() == Qt::TouchPointMoved;
        in.primary = first;
        first = false;
        if (in.down || in.up || in.move) OnTouchInput(ToPoint(tp.pos().toPoint()), in);
      }
      e->accept();
      return true;
    }
    case QEvent::TouchCancel:
      e->accept();
      return true;
    default:
      return QWidget::event(e);
  }
}

void Wnd::RegisterDeviceNotification() {
  UiPoster poster = Poster();
  deviceSubscription_ = Devices().Subscribe([poster, this](DeviceEvent ev, const std::string& path) {
    poster.Post([this, ev, path] { OnDeviceChange(ev, path); });
  });
}

void Wnd::UnregisterDeviceNotification() { deviceSubscription_.reset(); }

bool RegisterHotKey(Wnd* target, int id, unsigned modifiers, int vk) {
  auto& table = HotKeyTable();
  if (!target) {
    // A thread hotkey only keeps the combination from reaching windows in
    // the original; no system-wide grab is made here.
    HotKeyEntry e;
    e.forThread = true;
    e.modifiers = modifiers;
    e.vk = vk;
    table[id] = e;
    return true;
  }
  HotKeys().SetSink([](int pressed) { PostToUi([pressed] { DeliverHotKey(pressed); }); });
  auto it = table.find(id);
  if (it != table.end() && !it->second.forThread && it->second.target && it->second.target != target) return false;
  HotKeyEntry e;
  e.target = target;
  e.modifiers = modifiers;
  e.vk = vk;
  table[id] = e;
  // Without a display the combination still works as synthetic input.
  HotKeys().Grab(id, modifiers, vk);
  return true;
}

void UnregisterHotKey(Wnd* target, int id) {
  auto& table = HotKeyTable();
  auto it = table.find(id);
  if (it == table.end()) return;
  if (!it->second.forThread && it->second.target != target) return;
  if (!it->second.forThread) HotKeys().Release(id);
  table.erase(it);
}

bool SendHotKeyInput(unsigned modifiers, int vk) {
  for (auto& [id, e] : HotKeyTable()) {
    if (!e.forThread && e.modifiers == modifiers && e.vk == vk) {
      const int pressed = id;
      PostToUi([pressed] { DeliverHotKey(pressed); });
      return true;
    }
  }
  return false;
}

bool HotKeysBlockedFor(const Wnd* target) {
  if (g_blockingFullScreenViews > 0) return true;
  // The topmost modal window that does not let hotkeys through must be the
  // target itself.
  auto& stack = ModalStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const Wnd* w = it->data();
    if (w && w->LetsHotKeysThrough()) continue;
    return w != target;
  }
  return false;
}

int ModalDepth() { return g_modalDepth; }
int HotKeyHoldingModalsBegun() { return g_holdingModalsBegun; }
int OpenFullScreenViews() { return g_fullScreenViews; }

ModalScope::ModalScope(Wnd* dialog) : dialog_(dialog) {
  ++g_modalDepth;
  if (!dialog || !dialog->LetsHotKeysThrough()) ++g_holdingModalsBegun;
  ModalStack().push_back(QPointer<Wnd>(dialog));
}

ModalScope::~ModalScope() {
  --g_modalDepth;
  auto& stack = ModalStack();
  if (!stack.empty()) stack.pop_back();
}

Wnd* TopModalWindow() {
  auto& stack = ModalStack();
  return stack.empty() ? nullptr : stack.back().data();
}

}  // namespace ui
