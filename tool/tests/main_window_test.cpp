/*
 * Drives the main window and the application object against the simulated frame and a fake
 * desktop. It covers page and tab switching by clicks and global hot keys, modal dialogs ended
 * through each close path, an acquisition failure passed from a worker thread to the UI thread,
 * device arrival and removal, and single-instance locking. The fixture creates and shows a fresh
 * window with the frame plugged in, and clears the modal hook afterwards. The tests outside the
 * fixture build their own window or application. ui::Dialog::SetModalHook lets a test act from
 * inside a modal loop, which is how it reaches a dialog while its DoModal is still running.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

#include "device/device_commands.h"
#include "platform/sys/named_mutex.h"
#include "platform/ui/fake_services.h"
#include "tool/about_dlg.h"
#include "tool/bitmaps.h"
#include "tool/draw_dlg.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"
#include "tool/tool_app.h"

namespace tool {
namespace {

using tool_test::RunPosted;
using tool_test::Sim;
using tool_test::WaitUntil;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(Language::Chinese);
    ResetBitmaps();
    tool_test::PlugBackIn(*Sim().frame);
    dlg_ = std::make_unique<CNorvashTestDlg>();
    dlg_->Create(nullptr);
    dlg_->show();
  }
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    dlg_.reset();
  }
  // The page shown now: 0, 1, 3 or 4; -1 when not exactly one is visible.
  int VisiblePage() const {
    // Page 2 has no entry and is always false. Page 1 counts only when the chart view and the
    // control panel are both visible.
    const bool v[5] = {dlg_->homePage.isVisible(), dlg_->chartView.isVisible() && dlg_->controlPanel.isVisible(),
                       false, dlg_->penTestPage.isVisible(), dlg_->advancedPage.isVisible()};
    int found = -1, count = 0;
    for (int i = 0; i < 5; ++i)
      if (v[i]) found = i, ++count;
    // If only one of the chart view and the control panel is visible, the state is inconsistent
    // and is reported as -1.
    if (dlg_->chartView.isVisible() != dlg_->controlPanel.isVisible()) return -1;
    return count == 1 ? found : -1;
  }
  void ExpectTabsFor(int page) {
    for (int i : {0, 1, 3, 4}) {
      CMybutton& tab = dlg_->TabOfPage(i);
      const bool chosen = i == page;
      // Only the chosen page's tab is locked, in locked state 2, and ignores mouse moves. Every
      // other tab is unlocked and passes mouse moves on.
      EXPECT_EQ(tab.locked, chosen ? 1 : 0) << "tab of page " << i;
      EXPECT_EQ(tab.lockedState, chosen ? 2 : 0) << "tab of page " << i;
      EXPECT_EQ(tab.passMouseMove, chosen ? 0 : 1) << "tab of page " << i;
      if (chosen) {
        // Grabbing the chosen tab renders it, so lastDrawnState shows that it really draws in
        // state 2.
        tab.grab();
        EXPECT_EQ(tab.lastDrawnState, 2);
      }
    }
  }
  ui::Colour IndicatorPixel() {
    const QImage img = dlg_->grab().toImage();
    // Samples the window at (985, 110), where the tests read the connection indicator. It is (92,
    // 193, 24) while the frame is connected.
    return ui::Colour::FromQt(QColor(img.pixel(985, 110)));
  }

  ui::FakeDesktop desktop_;
  std::unique_ptr<CNorvashTestDlg> dlg_;
};

TEST_F(MainWindowTest, StartsOnHomeWithTheFrameConnected) {
  EXPECT_EQ(VisiblePage(), 0);
  ExpectTabsFor(0);
  EXPECT_EQ(dlg_->connected, 1);
  EXPECT_EQ(dlg_->size(), QSize(1006, 713));
  EXPECT_EQ(dlg_->objectName(), "Norvash");
  // Every window hotkey is grabbed; Alt+F4 is not grabbed system-wide.
  for (int id : {1025, 1026, 1027, 1028, 1045, 1046, 1055, 1056}) EXPECT_TRUE(desktop_.hotKeys.IsGrabbed(id)) << id;
  EXPECT_FALSE(desktop_.hotKeys.IsGrabbed(kHotKeyAltF4));
}

TEST_F(MainWindowTest, TabsAndHotKeysSwitchPagesFromEveryStartingPage) {
  struct Action {
    const char* name;
    bool hotKey;
    int id;
    int expectedPage;
  };
  // A click uses the id as a control id and a hot key uses it as a hot key id. That is why 1027
  // means the pen tab as a click but Alt+A as a hot key.
  const Action actions[] = {
      {"home tab", false, 1019, 0},    {"chart tab", false, 1021, 1},  {"pen tab", false, 1027, 3},
      {"advanced tab", false, 1024, 4}, {"Alt+D", true, 1025, 1},       {"Alt+S", true, 1026, 1},
      {"Alt+A", true, 1027, 1},         {"Alt+F", true, 1028, 1},       {"Alt+X", true, 1045, 4},
      {"Alt+Z", true, 1046, 4},         {"Alt+E", true, 1055, 3},       {"Alt+Q", true, 1056, 0},
  };
  // Draw opens the drawing test modally: close it as Esc would.
  ui::Dialog::SetModalHook([](ui::Dialog& d) {
    // CloseTest ends the modal drawing test so that the action's handler can return.
    if (auto* draw = dynamic_cast<CDrawDlg*>(&d)) draw->CloseTest();
  });
  for (int start : {0, 1, 3, 4}) {
    for (const Action& a : actions) {
      dlg_->ShowPage(start);
      ASSERT_EQ(VisiblePage(), start);
      // No file is chosen: Start shows the missing-file line; Browse asks
      // for a file.
      CUpdateFirmDlg& firm = dlg_->advancedPage.firmwarePage;
      // The detect text is cleared each round, so a missing-file line seen afterwards comes from
      // this action.
      firm.SetDlgItemText(kFirmDetectText, "");
      const size_t browses = desktop_.files.requests.size();
      const int draws = dlg_->controlPanel.drawRequests;
      if (a.hotKey) {
        ASSERT_TRUE(desktop_.hotKeys.Press(a.id));
        ASSERT_TRUE(WaitUntil([&] { return VisiblePage() == a.expectedPage; })) << a.name << " from " << start;
        ui::Pump();
      } else {
        dlg_->ClickControl(a.id);
      }
      SCOPED_TRACE(std::string(a.name) + " from page " + std::to_string(start));
      EXPECT_EQ(VisiblePage(), a.expectedPage);
      ExpectTabsFor(a.expectedPage);
      // Click ids are negated here, so only the hot key cases match. Alt+D starts acquisition,
      // Alt+A asks for one more draw, Alt+F stops, Alt+X shows the missing-file line and Alt+Z
      // asks the desktop for a file.
      switch (a.id * (a.hotKey ? 1 : -1)) {
        case 1025: EXPECT_EQ(dlg_->controlPanel.acquiring, 1); break;
        case 1027: EXPECT_EQ(dlg_->controlPanel.drawRequests, draws + 1); break;
        case 1028: EXPECT_EQ(dlg_->controlPanel.acquiring, 0); break;
        case 1045: EXPECT_EQ(firm.GetDlgItemText(kFirmDetectText), "固件文件不存在, 请重新选择。"); break;
        case 1046: EXPECT_EQ(desktop_.files.requests.size(), browses + 1); break;
        default: break;
      }
      // Acquisition must be off on every page except the chart page.
      if (a.expectedPage != 1) EXPECT_EQ(dlg_->controlPanel.acquiring, 0);
    }
  }
}

TEST_F(MainWindowTest, FirmwareHotKeyKeepsTheAdvancedChildPageWhenAlreadyShown) {
  dlg_->ShowPage(4);
  dlg_->advancedPage.ClickControl(1020);
  ASSERT_EQ(dlg_->advancedPage.CurrentPage(), 1);
  CUpdateFirmDlg& firm = dlg_->advancedPage.firmwarePage;
  // The firmware start has run once the detect text is no longer empty.
  auto started = [&] { return !firm.GetDlgItemText(kFirmDetectText).empty(); };
  desktop_.hotKeys.Press(kHotKeyFirmStart);
  ASSERT_TRUE(WaitUntil(started));
  EXPECT_EQ(dlg_->advancedPage.CurrentPage(), 1);
  // From another page the firmware page is brought up first.
  dlg_->ShowPage(0);
  // The text is cleared again so that the second wait sees a new start.
  firm.SetDlgItemText(kFirmDetectText, "");
  desktop_.hotKeys.Press(kHotKeyFirmStart);
  ASSERT_TRUE(WaitUntil(started));
  // Pressed from the home page, the hot key shows advanced child page 0, with the firmware button
  // in locked state 2.
  EXPECT_EQ(dlg_->advancedPage.CurrentPage(), 0);
  EXPECT_EQ(dlg_->advancedPage.firmwareButton.lockedState, 2);
}

TEST_F(MainWindowTest, HotKeysWaitWhileAModalDialogOrFullScreenViewIsOpen) {
  dlg_->ShowPage(0);
  bool ran = false;
  ui::Dialog::SetModalHook([&](ui::Dialog& about) {
    ran = true;
    // Both presses happen inside the about box's modal loop. Running the posted work there must
    // leave the home page showing.
    desktop_.hotKeys.Press(kHotKeyPenBox);
    desktop_.hotKeys.Press(kHotKeyStart);
    RunPosted();
    EXPECT_EQ(VisiblePage(), 0);
    about.EndDialog(ui::IDOK);
  });
  dlg_->ClickControl(1025);  // the about box, modal
  ASSERT_TRUE(ran);
  EXPECT_EQ(dlg_->aboutShown, 1);
  // Once the modal has ended, running the posted work again still changes neither the page nor
  // acquisition. The presses made during the modal leave no later effect.
  RunPosted();
  EXPECT_EQ(VisiblePage(), 0);
  EXPECT_EQ(dlg_->controlPanel.acquiring, 0);

  ui::Wnd view;
  // A shown full-screen view blocks the hot keys in the same way until it is hidden.
  view.SetFullScreenView(true);
  view.show();
  desktop_.hotKeys.Press(kHotKeyPenBox);
  RunPosted();
  EXPECT_EQ(VisiblePage(), 0);
  view.hide();
  desktop_.hotKeys.Press(kHotKeyPenBox);
  EXPECT_TRUE(WaitUntil([&] { return VisiblePage() == 3; }));
}

TEST_F(MainWindowTest, EscEnterAndWindowManagerCloseHandling) {
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Esc on the window and on the advanced page, and Enter on the home page, must neither close the
  // window, change the page nor stop the chart worker.
  QApplication::sendEvent(dlg_.get(), &esc);
  QApplication::sendEvent(&dlg_->homePage, &enter);
  QApplication::sendEvent(&dlg_->advancedPage, &esc);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(dlg_->homePage.isVisible());
  EXPECT_TRUE(dlg_->chartView.WorkerRunning());
  // A window-manager close is the close button: the chart worker is joined.
  EXPECT_FALSE(dlg_->close());
  EXPECT_FALSE(dlg_->chartView.WorkerRunning());
  EXPECT_FALSE(dlg_->isVisible());
}

TEST_F(MainWindowTest, TheAboutBoxEndsOnEveryClosePathAndTheWindowStillWorksAfter) {
  enum class By { OkButton, EscOnButton, EscOnBox, EnterOnButton, CloseEvent, Close };
  struct Case {
    const char* name;
    By by;
    int expected;
  };
  // OK and Enter give IDOK. Esc and both kinds of close give IDCANCEL.
  const Case cases[] = {
      {"OK button", By::OkButton, ui::IDOK},       {"Esc on its button", By::EscOnButton, ui::IDCANCEL},
      {"Esc on the box", By::EscOnBox, ui::IDCANCEL}, {"Enter on its button", By::EnterOnButton, ui::IDOK},
      {"QCloseEvent", By::CloseEvent, ui::IDCANCEL}, {"QWidget::close", By::Close, ui::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_->ShowPage(0);
    int result = -1;
    bool iconShown = false;
    ui::Dialog::SetModalHook([&](ui::Dialog& d) {
      auto* about = dynamic_cast<CAboutDlg*>(&d);
      ASSERT_NE(about, nullptr);
      ASSERT_EQ(d.parentWidget(), dlg_.get());
      // Checks that the about box's icon, in static 2061, has a non-null pixmap.
      iconShown = about->GetStatic(2061)->pixmap() && !about->GetStatic(2061)->pixmap()->isNull();
      switch (c.by) {
        case By::OkButton: d.ClickControl(1); break;
        case By::EscOnButton: QTest::keyClick(&about->okButton, Qt::Key_Escape); break;
        case By::EscOnBox: QTest::keyClick(about, Qt::Key_Escape); break;
        case By::EnterOnButton: QTest::keyClick(&about->okButton, Qt::Key_Return); break;
        case By::CloseEvent: {
          QCloseEvent close;
          QApplication::sendEvent(about, &close);
          break;
        }
        case By::Close: about->close(); break;
      }
      // Fallback: if a close path fails, this timer ends the still-running loop with -99 after a
      // scaled 30 seconds. The result check then fails instead of the test hanging.
      QTimer::singleShot(tool_test::Scaled(30000), about, [about] {
        if (about->InModalLoop()) about->EndDialog(-99);
      });
    });
    {
      // The scope destroys the about box before the window is checked.
      CAboutDlg about;
      result = about.DoModal(dlg_.get());
    }
    ui::Dialog::SetModalHook(nullptr);
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(iconShown);
    EXPECT_EQ(ui::ModalDepth(), 0);
    EXPECT_TRUE(dlg_->isVisible());
    // The window's hotkeys work again.
    desktop_.hotKeys.Press(kHotKeyPenBox);
    // Hot keys must work again after every close path.
    EXPECT_TRUE(WaitUntil([&] { return VisiblePage() == 3; }));
  }
  // Through the about button and F1 as well, closed by Esc.
  ui::Dialog::SetModalHook([](ui::Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  dlg_->ClickControl(1025);
  QTest::keyClick(dlg_.get(), Qt::Key_F1);
  ui::Dialog::SetModalHook(nullptr);
  EXPECT_EQ(dlg_->aboutShown, 2);
  EXPECT_EQ(ui::ModalDepth(), 0);
  // And the tool still closes through 1018, the chart worker joined.
  dlg_->ClickControl(1018);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->chartView.WorkerRunning());
}

TEST_F(MainWindowTest, AReadFailureDuringAcquisitionRunsThePanelsStopOnTheUiThread) {
  // The main window installs the panel's handler as the charts' callback.
  ASSERT_EQ(acquireFailedCallback.load(), &ColumnSelectDlg::OnAcquireFailed);
  dlg_->ShowPage(1);
  dlg_->controlPanel.OnBnClickedStart();
  ASSERT_EQ(dlg_->controlPanel.acquiring, 1);
  ASSERT_FALSE(dlg_->controlPanel.startButton.IsWindowEnabled());
  ASSERT_EQ(dlg_->chartView.running, 1);

  // A worker reads scan data from the frame; the frame fails after k reads.
  constexpr int k = 3;
  // The atomics are shared between the worker and the test thread, which reads them only after
  // join.
  std::atomic<int> reads{0};
  std::atomic<int> failedWith{0};
  std::atomic<bool> handlerOnWorker{false};
  std::thread worker([&] {
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    std::vector<int> values;
    for (int i = 0; i < 20; ++i) {
      // Once writes are refused, the k-th ReadScanData fails, so exactly k reads succeed.
      if (i == k) Sim().frame->SetRefuseWrites(true);
      const int rc = commands->ReadScanData(8, 0, values);
      if (rc != 0) {
        failedWith = rc;
        if (auto cb = acquireFailedCallback.load()) cb();
        // The Stop steps were posted, not run here.
        handlerOnWorker = dlg_->controlPanel.acquiring == 0;
        break;
      }
      ++reads;
    }
  });
  worker.join();
  // Writes are allowed again before the checks, so later commands still reach the frame.
  Sim().frame->SetRefuseWrites(false);
  EXPECT_EQ(reads, k);
  EXPECT_NE(failedWith, 0);
  EXPECT_FALSE(handlerOnWorker);
  ASSERT_TRUE(WaitUntil([&] { return dlg_->controlPanel.acquiring == 0; }));
  EXPECT_TRUE(dlg_->controlPanel.startButton.IsWindowEnabled());
  EXPECT_EQ(dlg_->chartView.running, 0);
  // The chart is asked to leave test mode (its worker may have sent it already).
  EXPECT_TRUE(WaitUntil([&] { return dlg_->chartView.testOffPending == 0; }));
  // Stopping acquisition leaves the chart's worker thread running.
  EXPECT_TRUE(dlg_->chartView.WorkerRunning());

  // Without the window the callback is gone; a late failure reaches nothing.
  dlg_.reset();
  EXPECT_EQ(acquireFailedCallback.load(), nullptr);
  // Called after the window is gone, the handler and its posted work must not touch the destroyed
  // window.
  ColumnSelectDlg::OnAcquireFailed();
  RunPosted();
}

TEST_F(MainWindowTest, IndicatorFollowsArrivalAndRemovalAndIgnoresOtherDevices) {
  const ui::Colour on(92, 193, 24);
  ASSERT_EQ(IndicatorPixel(), on);
  const std::string path = dlg_->homePage.info.devicePath;
  ASSERT_FALSE(path.empty());
  device::HidDevice* dev = device::DeviceCommands::Instance()->Device();
  ASSERT_TRUE(dev->IsOpen());

  // Another device's removal changes nothing.
  desktop_.devices.Remove(path + "-other");
  // A longer path that only starts with the frame's path, and an unrelated device, are both other
  // devices.
  desktop_.devices.Remove("/dev/hidraw-mouse");
  RunPosted();
  EXPECT_EQ(dlg_->connected, 1);
  EXPECT_EQ(IndicatorPixel(), on);

  // The frame's path in other letter case counts as its removal.
  QString upper = QString::fromStdString(path).toUpper();
  // The path must contain letters, or the upper-case form would be the same string and the case
  // check below would prove nothing.
  ASSERT_NE(upper.toStdString(), path);
  desktop_.devices.Remove(upper.toStdString());
  ASSERT_TRUE(WaitUntil([&] { return dlg_->connected == 0; }));
  EXPECT_EQ(dlg_->homePage.connected, 0);
  EXPECT_NE(IndicatorPixel(), on);
  // Removal also closes the device handle. The later arrival reconnects it.
  EXPECT_FALSE(dev->IsOpen());

  desktop_.devices.Arrive(path);
  ASSERT_TRUE(WaitUntil([&] { return dlg_->connected == 1; }));
  EXPECT_EQ(IndicatorPixel(), on);
}

TEST_F(MainWindowTest, HomeTabWhileUnpluggedShowsNotConnected) {
  Sim().frame->Unplug();
  // Clicking the home tab queries the connection again. The wait keeps clicking until the
  // replugged frame is seen.
  dlg_->ClickControl(1019);
  EXPECT_EQ(dlg_->connected, 0);
  EXPECT_NE(IndicatorPixel(), ui::Colour(92, 193, 24));
  Sim().frame->Plug();
  EXPECT_TRUE(WaitUntil([&] {
    dlg_->ClickControl(1019);
    return dlg_->connected == 1;
  }));
}

TEST(MainWindowBus, HidBusNotificationsReachTheHomePage) {
  // The real notification path: the HID bus's watcher, no fake.
  SetLanguage(Language::Chinese);
  tool_test::PlugBackIn(*Sim().frame);
  // This test has no FakeDesktop, so the plug and unplug of the simulated frame must reach the
  // window through the bus watcher alone.
  CNorvashTestDlg dlg;
  dlg.Create(nullptr);
  dlg.show();
  ASSERT_EQ(dlg.connected, 1);
  Sim().frame->Unplug();
  EXPECT_TRUE(WaitUntil([&] { return dlg.connected == 0; }));
  Sim().frame->Plug();
  EXPECT_TRUE(WaitUntil([&] { return dlg.connected == 1; }));
}

TEST(MainWindowModal, AWindowManagerCloseEndsTheModalMainWindow) {
  SetLanguage(Language::Chinese);
  ui::FakeDesktop desktop;
  CNorvashTestDlg dlg;
  bool workerRanInside = false;
  // The hook runs inside the main window's modal loop, where the chart worker must already be
  // running. A close event there must end the loop with IDCANCEL.
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    workerRanInside = dlg.chartView.WorkerRunning();
    QCloseEvent close;
    QApplication::sendEvent(&d, &close);
  });
  EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  ui::Dialog::SetModalHook(nullptr);
  EXPECT_TRUE(workerRanInside);
  // After DoModal returns, the chart worker is joined, no modal loop is left and the window has an
  // icon.
  EXPECT_FALSE(dlg.chartView.WorkerRunning());
  EXPECT_EQ(ui::ModalDepth(), 0);
  EXPECT_FALSE(dlg.windowIcon().isNull());
}

TEST(SingleInstance, ASecondInstanceExitsWithoutAWindow) {
  // This process already holds the instance lock, so InitInstance fails before any window is
  // shown.
  platform::SingleInstance first("NORVASH");
  ASSERT_TRUE(first.Acquired());
  CNorvashTestApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_FALSE(app.RanMainWindow());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
}

// An unusable lock folder is said once, in the build's language, naming the
// folder; the tool exits non-zero without its window.
TEST(SingleInstance, AnUnusableLockFolderIsShownAndTheToolExitsNonZero) {
  // The lock folder variable is saved and restored after each case, and each temporary path is
  // removed.
  const std::string saved = qgetenv("NORVASH_LOCK_DIR").toStdString();
  struct Case {
    const char* name;
    Language language;
    bool plainFile;  // else a folder others may write to
    const char* reasonSays;
  };
  const Case cases[] = {
      {"Chinese, a plain file", Language::Chinese, true, "无法打开锁文件夹"},
      {"Chinese, a folder others may write to", Language::Chinese, false, "不是本用户的私有文件夹"},
      {"English, a plain file", Language::English, true, "cannot open lock folder"},
      {"English, a folder others may write to", Language::English, false, "is not a private folder of this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLanguage(c.language);
    // mkstemp and mkdtemp replace the XXXXXX in place, so path ends up naming the file or folder
    // actually created.
    char path[] = "/tmp/norvash_lock_XXXXXX";
    if (c.plainFile) {
      const int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      close(fd);
    } else {
      ASSERT_NE(mkdtemp(path), nullptr);
      // The folder is made writable by everyone, which the tool must refuse.
      chmod(path, 0777);
    }
    qputenv("NORVASH_LOCK_DIR", path);
    ui::FakeDesktop desktop;
    bool windowRan = false;
    ui::Dialog::SetModalHook([&](ui::Dialog& d) {
      windowRan = true;
      d.EndDialog(ui::IDCANCEL);
    });
    CNorvashTestApp app;
    const int rc = app.Run(0, nullptr);
    ui::Dialog::SetModalHook(nullptr);
    qputenv("NORVASH_LOCK_DIR", saved.c_str());
    if (c.plainFile) unlink(path);
    else rmdir(path);
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(windowRan);
    EXPECT_FALSE(app.RanMainWindow());
    // The message appears exactly once. It must contain the case's reason and the folder's path.
    ASSERT_EQ(desktop.messages.texts.size(), 1u);
    std::string text = desktop.messages.texts[0];
    EXPECT_NE(text.find(c.reasonSays), std::string::npos) << text;
    const size_t at = text.find(path);
    ASSERT_NE(at, std::string::npos) << text;
    if (c.language == Language::Chinese) {
      // Apart from the folder's name, not one word of English.
      text.erase(at, std::string(path).size());
      // The cast keeps bytes above 127, such as those of the Chinese text, inside the range
      // isalpha accepts.
      EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }), 0)
          << text;
    }
  }
  SetLanguage(Language::Chinese);

  // Another instance holding the lock: silent, exit code 0.
  ui::FakeDesktop desktop;
  platform::SingleInstance first("NORVASH");
  ASSERT_TRUE(first.Acquired());
  CNorvashTestApp second;
  EXPECT_EQ(second.Run(0, nullptr), 0);
  EXPECT_FALSE(second.RanMainWindow());
  EXPECT_TRUE(desktop.messages.texts.empty());
}

// The helper is a separate process, so the lock it holds is not this process's own.
TEST(SingleInstance, ACrashedHolderDoesNotKeepTheToolFromStarting) {
  // Another process holds the instance lock and is killed.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reads its stdin from toChild and writes its stdout to fromChild. _exit(127) runs
    // only if execl fails.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execl(SYS_LOCK_HELPER, SYS_LOCK_HELPER, "instance", "NORVASH", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Each side closes the pipe ends it does not use.
  close(toChild[0]);
  close(fromChild[1]);
  char said[32] = {};
  // The read blocks until the helper speaks. Reading at most 31 bytes keeps said terminated by its
  // initial zeros.
  ASSERT_GT(read(fromChild[0], said, sizeof said - 1), 0);
  // The helper says "acquired" once it holds the lock, and from then on a second holder in this
  // process must fail.
  ASSERT_EQ(std::string(said).substr(0, 8), "acquired");
  {
    platform::SingleInstance second("NORVASH");
    EXPECT_FALSE(second.Acquired());
  }
  // SIGKILL gives the helper no chance to release the lock itself. waitpid reaps it before the
  // tool starts.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(toChild[1]);
  close(fromChild[0]);
  // The main window starts; the test hook closes it at once.
  bool shown = false;
  ui::FakeDesktop desktop;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    shown = d.isVisible();
    // The hook closes the main window from inside its modal loop.
    if (auto* main = dynamic_cast<CNorvashTestDlg*>(&d)) main->OnBnClickedClose();
  });
  CNorvashTestApp app;
  // InitInstance returns false after the main window has run and closed, unlike the
  // second-instance case where no window ran.
  EXPECT_FALSE(app.InitInstance());
  ui::Dialog::SetModalHook(nullptr);
  EXPECT_TRUE(app.RanMainWindow());
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tool
