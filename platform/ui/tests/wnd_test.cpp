/*
 * Exercises Wnd through Qt's event loop: timers, work posted from worker threads, hotkeys under
 * modal dialogs and full-screen views, device notifications, window-manager closes, touch, file
 * drops, mouse, keys and caption dragging. Probe-style subclasses record each callback into
 * vectors. The tests read those vectors after pumping events with Pump or PumpUntil, because
 * hotkey, device and posted deliveries arrive through the UI thread's queue rather than inside the
 * triggering call. Tests that drive desktop.hotKeys, desktop.devices or desktop.screen build a
 * FakeDesktop first.
 */
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/fake_services.h"

namespace ui {
namespace {

class Probe : public Wnd {
 public:
  void OnTimer(int id) override {
    ticks.push_back(id);
    // Timer 2 stops itself from inside its own third tick; the first test relies on it never
    // ticking a fourth time.
    if (id == 2 && ++twos == 3) KillTimer(2);
  }
  void OnHotKey(int id) override { hotKeys.push_back(id); }
  void OnDeviceChange(DeviceEvent ev, const std::string& path) override {
    // Records whether the delivery thread is the thread that owns this window.
    onUiThread = QThread::currentThread() == thread();
    events.push_back({ev, path});
  }
  void OnClose() override { ++closes; }
  std::vector<int> ticks;
  int twos = 0;
  std::vector<int> hotKeys;
  std::vector<std::pair<DeviceEvent, std::string>> events;
  bool onUiThread = false;
  int closes = 0;
};

TEST(WndTimers, TimersFireByIdUntilKilled) {
  Probe w;
  w.SetTimer(1, 5);
  w.SetTimer(2, 5);
  // Timer 2 stops at three ticks, so eight ticks in all means timer 1 fired at least five times
  // and kept running after timer 2 stopped.
  ASSERT_TRUE(PumpUntil([&] { return w.twos >= 3 && w.ticks.size() >= 8; }));
  EXPECT_FALSE(w.HasTimer(2));
  EXPECT_TRUE(w.HasTimer(1));
  const int twos = w.twos;
  Pump(40);
  EXPECT_EQ(w.twos, twos);
  w.KillTimer(1);
  const size_t n = w.ticks.size();
  Pump(30);
  EXPECT_EQ(w.ticks.size(), n);
}

TEST(WndThreads, PostsFromWorkersRunOnTheUiThreadAndStopWithTheWindow) {
  auto* w = new Probe();
  // The poster is copied out before the window dies; it holds only a weak reference to the
  // window's alive_ token.
  UiPoster poster = w->Poster();
  std::atomic<int> ran{0};
  std::atomic<bool> wrongThread{false};
  QThread* ui = QThread::currentThread();
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) poster.Post([&] {
      if (QThread::currentThread() != ui) wrongThread = true;
      ++ran;
    });
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return ran == 100; }));
  EXPECT_FALSE(wrongThread);
  // Work posted before the window goes away is dropped.
  poster.Post([&] { ran += 1000; });
  // ~Wnd resets alive_, so the item queued just above fails its alive.lock() check when it runs,
  // and ran stays at 100.
  delete w;
  Pump(20);
  EXPECT_EQ(ran, 100);
  EXPECT_FALSE(poster.Valid());
}

TEST(WndHotKeys, PressesReachTheTargetButNotWhileAModalDialogOrFullScreenViewIsOpen) {
  FakeDesktop desktop;
  Probe main;
  ASSERT_TRUE(RegisterHotKey(&main, 1027, MOD_ALT, 'A'));
  // A null target makes a thread entry only, with no grab on the desktop, which the next check
  // confirms.
  ASSERT_TRUE(RegisterHotKey(nullptr, 83, MOD_ALT, VK_F4));
  EXPECT_FALSE(desktop.hotKeys.IsGrabbed(83));  // no system-wide grab of Alt+F4
  // The press reaches main through PostToUi and DeliverHotKey, so events must be pumped before it
  // is counted.
  ASSERT_TRUE(desktop.hotKeys.Press(1027));
  ASSERT_TRUE(PumpUntil([&] { return main.hotKeys.size() == 1; }));

  // The main window itself running modally does not block its own keys.
  {
    // With main itself on top of the modal stack, HotKeysBlockedFor finds the topmost holding
    // modal equal to the target and lets the key through.
    ModalScope self(&main);
    desktop.hotKeys.Press(1027);
    ASSERT_TRUE(PumpUntil([&] { return main.hotKeys.size() == 2; }));
    // A modal dialog above it does.
    Dialog::SetModalHook([&](Dialog& d) {
      desktop.hotKeys.Press(1027);
      Pump(20);
      d.EndDialog(IDOK);
    });
    DialogTemplate t;
    t.width = 100;
    t.height = 100;
    Dialog modal(t);
    modal.DoModal(&main);
    Dialog::SetModalHook(nullptr);
    EXPECT_EQ(main.hotKeys.size(), 2u);
  }

  // A visible full-screen view blocks them; hiding it lets them through.
  Probe view;
  // On show, a full-screen view that does not let hotkeys through is counted as blocking, and any
  // blocking view blocks every target.
  view.SetFullScreenView(true);
  view.show();
  EXPECT_EQ(OpenFullScreenViews(), 1);
  desktop.hotKeys.Press(1027);
  Pump(20);
  EXPECT_EQ(main.hotKeys.size(), 2u);
  // hideEvent takes the view out of both counts, which unblocks the keys.
  view.hide();
  EXPECT_EQ(OpenFullScreenViews(), 0);
  // SendHotKeyInput finds the non-thread entry with Alt and 'A', which is 1027, and posts its
  // delivery without going through the desktop.
  EXPECT_TRUE(SendHotKeyInput(MOD_ALT, 'A'));
  ASSERT_TRUE(PumpUntil([&] { return main.hotKeys.size() == 3; }));
  UnregisterHotKey(&main, 1027);
  EXPECT_FALSE(desktop.hotKeys.IsGrabbed(1027));
  UnregisterHotKey(nullptr, 83);
}

// A modal full-screen view that lets hotkeys through leaves them to the
// window below it; any other view or dialog above it still holds them back.
TEST(WndHotKeys, AViewThatLetsHotKeysThroughPassesThemToTheWindowBelow) {
  FakeDesktop desktop;
  Probe main;
  ASSERT_TRUE(RegisterHotKey(&main, 1028, MOD_ALT, 'F'));
  ModalScope self(&main);
  DialogTemplate t;
  t.width = 100;
  t.height = 100;
  size_t underPassing = 0, underBlockingView = 0, underDialog = 0;
  Dialog::SetModalHook([&](Dialog& d) {
    // Both dialogs share this hook: the branch for a holding dialog is taken by above, which ends
    // itself right after its press.
    if (!d.LetsHotKeysThrough()) {
      desktop.hotKeys.Press(1028);
      Pump(20);
      underDialog = main.hotKeys.size();
      d.EndDialog(IDOK);
      return;
    }
    desktop.hotKeys.Press(1028);
    // The return value is ignored here; a missed delivery shows up in the underPassing check.
    PumpUntil([&] { return main.hotKeys.size() == 1; }, 2000);
    underPassing = main.hotKeys.size();
    // An ordinary full-screen view over it holds them back again.
    Probe view;
    view.SetFullScreenView(true);
    view.show();
    desktop.hotKeys.Press(1028);
    Pump(20);
    // Trace: the stack holds main and zoom, and zoom is skipped as passing; but the blocking view
    // raises the blocking count to 1, so main stays at one key.
    underBlockingView = main.hotKeys.size();
    view.hide();
    // So does a modal dialog opened above it.
    Dialog above(t);
    above.DoModal(&d);
    d.EndDialog(IDOK);
  });
  Dialog zoom(t);
  zoom.SetFullScreenView(true);
  // showEvent reads this flag when it first counts the view, so it must be set before DoModal
  // shows it.
  zoom.SetLetsHotKeysThrough(true);
  zoom.DoModal(&main);
  Dialog::SetModalHook(nullptr);
  EXPECT_EQ(underPassing, 1u);
  EXPECT_EQ(underBlockingView, 1u);
  EXPECT_EQ(underDialog, 1u);
  // After both nested dialogs and the view are gone, no view is counted and nothing left on the
  // modal stack blocks main.
  EXPECT_EQ(OpenFullScreenViews(), 0);
  EXPECT_FALSE(HotKeysBlockedFor(&main));
  UnregisterHotKey(&main, 1028);
}

// ~Wnd releases and erases every window entry that targets the dying window, so no grab outlives
// it.
TEST(WndHotKeys, DestroyingTheTargetReleasesItsGrabs) {
  FakeDesktop desktop;
  {
    Probe w;
    RegisterHotKey(&w, 1055, MOD_ALT, 'E');
    EXPECT_TRUE(desktop.hotKeys.IsGrabbed(1055));
  }
  EXPECT_FALSE(desktop.hotKeys.IsGrabbed(1055));
}

TEST(WndDevices, ChangesFromAnyThreadArriveOnTheUiThreadUntilUnregistered) {
  FakeDesktop desktop;
  Probe w;
  w.RegisterDeviceNotification();
  // The subscription's callback runs on this worker thread, and RegisterDeviceNotification
  // re-posts each event to the UI thread through the window's poster.
  std::thread t([&] {
    desktop.devices.Arrive("sim:frame&col03");
    desktop.devices.Remove("sim:mouse");
  });
  t.join();
  ASSERT_TRUE(PumpUntil([&] { return w.events.size() == 2; }));
  EXPECT_TRUE(w.onUiThread);
  EXPECT_EQ(w.events[0].first, DeviceEvent::Arrival);
  EXPECT_EQ(w.events[1].second, "sim:mouse");
  w.UnregisterDeviceNotification();
  EXPECT_EQ(desktop.devices.Subscribers(), 0u);
}

TEST(WndClose, FullScreenViewsIgnoreWindowManagerCloseOthersGetOnClose) {
  Probe normal;
  Probe view;
  view.SetFullScreenView(true);
  normal.show();
  view.show();
  // closeEvent ignores every window-manager close, so close() reports failure for both windows;
  // only the ordinary window gets OnClose.
  EXPECT_FALSE(normal.close());
  EXPECT_FALSE(view.close());
  EXPECT_EQ(normal.closes, 1);
  EXPECT_EQ(view.closes, 0);
  EXPECT_TRUE(view.isVisible());
}

TEST(WndScreen, ScreenSizeIsInjectable) {
  FakeDesktop desktop;
  desktop.screen.size = QSize(1920, 1080);
  EXPECT_EQ(ScreenWidth(), 1920);
  EXPECT_EQ(ScreenHeight(), 1080);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

class InputProbe : public Wnd {
 public:
  void OnTouchInput(Point p, const TouchInput& in) override { touches.push_back({p, in}); }
  void OnDropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
  void OnLButtonDown(unsigned flags, Point p) override { downs.push_back({flags, p}); }
  void OnKeyDown(int vk) override { keys.push_back(vk); }
  std::vector<std::pair<Point, TouchInput>> touches;
  std::vector<std::string> dropped;
  std::vector<std::pair<unsigned, Point>> downs;
  std::vector<int> keys;
};

TEST(WndInput, TouchPointsArriveWithTheirIdAndPhase) {
  QTouchDevice* device = QTest::createTouchDevice();
  InputProbe w;
  // Without WA_AcceptTouchEvents, Qt delivers no touch events to the widget.
  w.RegisterTouchWindow();
  w.resize(200, 200);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::touchEvent(&w, device).press(7, QPoint(10, 20), &w);
  QTest::touchEvent(&w, device).move(7, QPoint(30, 40), &w);
  QTest::touchEvent(&w, device).release(7, QPoint(30, 40), &w);
  ASSERT_EQ(w.touches.size(), 3u);
  EXPECT_TRUE(w.touches[0].second.down);
  EXPECT_EQ(w.touches[0].first, Point(10, 20));
  EXPECT_TRUE(w.touches[1].second.move);
  EXPECT_TRUE(w.touches[2].second.up);
  EXPECT_EQ(w.touches[2].first, Point(30, 40));
  // Each phase of one touch point keeps the same id from press to release.
  EXPECT_EQ(w.touches[0].second.id, w.touches[2].second.id);
}

TEST(WndInput, DroppedLocalFilesArriveAsPaths) {
  InputProbe w;
  w.DragAcceptFiles(true);
  w.resize(50, 50);
  w.show();
  QMimeData mime;
  // The https URL is not a local file, so dropEvent skips it and keeps only the two paths in their
  // order.
  mime.setUrls({QUrl::fromLocalFile("/tmp/fw/image.bin"), QUrl("https://example.invalid/x.bin"),
                QUrl::fromLocalFile("/tmp/second.bin")});
  // dragEnterEvent accepts any data that carries URLs; the drop itself is then filtered per URL.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  EXPECT_EQ(w.dropped, (std::vector<std::string>{"/tmp/fw/image.bin", "/tmp/second.bin"}));
}

TEST(WndInput, MouseAndKeysReachTheirHandlers) {
  InputProbe w;
  w.resize(100, 100);
  w.show();
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(12, 34));
  ASSERT_EQ(w.downs.size(), 1u);
  EXPECT_EQ(w.downs[0].second, Point(12, 34));
  // MouseFlags reads the buttons held during the press, so the left-button flag is set.
  EXPECT_TRUE(w.downs[0].first & MK_LBUTTON);
  QTest::keyClick(&w, Qt::Key_C);
  QTest::keyClick(&w, Qt::Key_Escape);
  // VirtualKeyFromQt maps Key_C to 'C' and Escape to VK_ESCAPE.
  EXPECT_EQ(w.keys, (std::vector<int>{'C', VK_ESCAPE}));
}

TEST(WndScreen, FullScreenViewsCoverTheInjectedScreen) {
  FakeDesktop desktop;
  desktop.screen.size = QSize(1280, 720);
  Wnd view;
  view.SetFullScreenView(true);
  // CoverScreen places the view at the origin with the screen size reported by ScreenWidth and
  // ScreenHeight.
  view.CoverScreen();
  EXPECT_EQ(view.geometry(), QRect(0, 0, 1280, 720));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

class Draggable : public Wnd {
 public:
  HitTest OnNcHitTest(Point screen) override {
    const QPoint local = mapFromGlobal(screen.ToQt());
    // The top 40 pixels act as a caption; below them, presses are ordinary clicks.
    return local.y() < 40 ? HitTest::Caption : HitTest::Client;
  }
  void OnLButtonDown(unsigned, Point) override { ++clientDowns; }
  int clientDowns = 0;
};

TEST(WndInput, CaptionHitsDragTheWindowAndClientHitsAreClicks) {
  Draggable w;
  w.setGeometry(100, 100, 200, 200);
  w.show();
  const QPoint start = w.pos();
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    // The global point is mapped from the window's current position at each send, so after the
    // move the release maps from the moved window.
    QMouseEvent e(type, local, w.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
  };
  send(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(40, 30), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(40, 30), Qt::NoButton);
  // Trace: the press at (10,10) hits the caption and starts a drag; the move to (40,30) is 30 and
  // 20 further in global terms, so the window shifts by (30,20). The release only ends the drag,
  // so no click is counted.
  EXPECT_EQ(w.pos() - start, QPoint(30, 20));
  EXPECT_EQ(w.clientDowns, 0);
  send(QEvent::MouseButtonPress, QPoint(10, 100), Qt::LeftButton);
  EXPECT_EQ(w.clientDowns, 1);
}

}  // namespace
}  // namespace ui
