/*
 * Builds the main window from template 102, puts the home, pen-box, advanced, chart and
 * control-panel pages in one client area under the tab bar, and switches them with ShowPage. Alt
 * hotkeys registered in OnInitDialog reach OnHotKey, which runs the chart or firmware actions
 * after showing their page. Device notifications go to the home page, which reports the link state
 * back to redraw the indicator. While the chart's zoom is opening or open, ShowPage and OnHotKey
 * queue themselves with RunWhenIdle and run in order afterwards. Closing waits out a firmware
 * send, then stops the chart worker before the window ends.
 */
#include "tool/main_dlg.h"

#include "tool/about_dlg.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

// The window's fixed size; OnInitDialog applies it with MoveWindow, and the right-hand window
// buttons are placed from it.
constexpr int kWidth = 1006;
constexpr int kHeight = 713;
// The connection indicator's area, the only part repainted when the link state changes.
const ui::Rect kIndicator(975, 100, 995, 120);

struct WindowHotKey {
  int id;
  int vk;
};
// One table both registers and unregisters the window hotkeys, so the two sets always match.
const WindowHotKey kHotKeys[] = {{kHotKeyDraw, 'A'},      {kHotKeyInit, 'S'},   {kHotKeyStart, 'D'},
                                 {kHotKeyStop, 'F'},      {kHotKeyBrowse, 'Z'}, {kHotKeyFirmStart, 'X'},
                                 {kHotKeyHome, 'Q'},      {kHotKeyPenBox, 'E'}};

ui::DialogTemplate MainTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t;
  t.id = 102;
  t.style = ui::DialogStyle::Popup;
  t.width = kWidth;
  t.height = kHeight;
  t.windowClass = "Norvash";
  // OK (1) and Cancel (2) take no space; their handlers in the constructor decide what Enter and a
  // cancel do.
  t.controls = {
      {1, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {2, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {1022, ControlKind::PushButton, "波形图", 0, 0, 0, 0, ui::kDisabled},
      {1025, ControlKind::OwnerDrawButton, "关于", kWidth - 102, 0, 30, 27, ui::kVisible},
      {1009, ControlKind::OwnerDrawButton, "最小化", kWidth - 72, 0, 30, 27, ui::kVisible},
      {1018, ControlKind::OwnerDrawButton, "关闭", kWidth - 42, 0, 42, 27, ui::kVisible},
      {1019, ControlKind::OwnerDrawButton, "首页", 0, 83, 121, 44, ui::kVisible},
      {1021, ControlKind::OwnerDrawButton, "柱形图", 121, 83, 121, 44, ui::kVisible},
      {1027, ControlKind::OwnerDrawButton, "笔盒测试", 242, 83, 121, 44, ui::kVisible},
      {1024, ControlKind::OwnerDrawButton, "高级功能", 363, 83, 121, 44, ui::kVisible},
  };
  return Profiled(t);
}

}  // namespace

CNorvashTestDlg::CNorvashTestDlg() : Dialog(MainTemplate()) {
  AttachControl(1025, aboutButton);
  AttachControl(1009, minimiseButton);
  AttachControl(1018, closeButton);
  AttachControl(1019, homeTab);
  AttachControl(1021, chartTab);
  AttachControl(1027, penTab);
  AttachControl(1024, advancedTab);
  // Tab indices follow ShowPage: 0 home, 1 charts, 3 pen box, 4 advanced; no tab leads to 2.
  OnClicked(1019, [this] { ShowPage(0); });
  OnClicked(1021, [this] { ShowPage(1); });
  OnClicked(1027, [this] { ShowPage(3); });
  OnClicked(1024, [this] { ShowPage(4); });
  OnClicked(1025, [this] { OnBnClickedAbout(); });
  OnClicked(1009, [this] { ShowWindow(SW_MINIMIZE); });
  OnClicked(1018, [this] { OnBnClickedClose(); });
  // Enter does nothing, and a cancel goes through the same close path as the close button.
  OnClicked(1, [] {});
  OnClicked(2, [this] { OnBnClickedClose(); });
  SetBackgroundColour(kAccentColour);
  setWindowTitle(ToolProfile::Current().programName);
}

CNorvashTestDlg::~CNorvashTestDlg() {
  // UnregisterHotKeys checks its flag, so this is harmless when nothing was registered.
  UnregisterHotKeys();
  UnregisterDeviceNotification();
  // Whichever way the window closed, the chart worker ends before its window.
  chartView.CloseZoom();
  chartView.StopWorker();
  acquireFailedCallback = nullptr;
}

bool CNorvashTestDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // Alt+F4 as a thread hotkey: no window closes by it, and nothing is
  // grabbed system-wide; window-manager closes are handled in OnClose.
  ui::RegisterHotKey(nullptr, kHotKeyAltF4, ui::MOD_ALT, ui::VK_F4);
  for (const WindowHotKey& k : kHotKeys) ui::RegisterHotKey(this, k.id, ui::MOD_ALT, k.vk);
  hotKeysRegistered_ = true;

  appIcon = AppIcon();
  setWindowIcon(appIcon);

  MoveWindow(x(), y(), kWidth, kHeight, true);

  // Set before Create, so the home page has its callback from creation on.
  homePage.connectionCallBack = [this](int state) { OnConnectionState(state); };
  homePage.Create(this);
  homePage.MoveWindow(ui::Rect(2, 127, 1004, 711), false);
  homePage.show();
  penTestPage.Create(this);
  penTestPage.MoveWindow(ui::Rect(2, 127, 1004, 711), false);
  penTestPage.hide();
  advancedPage.firmwarePage.showHome = [this] { ShowPage(0); };
  advancedPage.Create(this);
  advancedPage.MoveWindow(ui::Rect(2, 127, 1004, 711), false);
  advancedPage.hide();
  chartView.Create(this);
  // The chart view and the control panel split the shared page area at x = 150; both show only on
  // page 1.
  chartView.MoveWindow(ui::Rect(150, 127, 1004, 711), false);
  chartView.hide();
  controlPanel.Create(this);
  controlPanel.MoveWindow(ui::Rect(2, 127, 150, 711), false);
  controlPanel.hide();
  controlPanel.chart = &chartView;
  // The chart asks the control panel whether acquisition is still running.
  chartView.stillAcquiring = [this] { return controlPanel.acquiring != 0; };
  acquireFailedCallback = &ColumnSelectDlg::OnAcquireFailed;

  // Places come from the width after MoveWindow; each bitmap holds four strips of the button's own
  // size, chosen per language by Res.
  const int w = width();
  struct Place {
    CMybutton* button;
    int x, y, width, height, bitmap;
  };
  const Place places[] = {
      {&aboutButton, w - 102, 0, 30, 27, 524},
      {&minimiseButton, w - 72, 0, 30, 27, 505},
      {&closeButton, w - 42, 0, 42, 27, 506},
      {&homeTab, 0, 83, 121, 44, Res(561, 507)},
      {&chartTab, 121, 83, 121, 44, Res(553, 508)},
      {&penTab, 242, 83, 121, 44, Res(573, 574)},
      {&advancedTab, 363, 83, 121, 44, Res(547, 512)},
  };
  for (const Place& p : places) {
    p.button->setGeometry(p.x, p.y, p.width, p.height);
    p.button->SetBitmap(p.bitmap, p.height, p.width);
  }
  // The first page is shown before device notifications start, so arrivals meet a created home
  // page.
  ShowPage(0);
  RegisterDeviceNotification();
  return true;
}

void CNorvashTestDlg::UnregisterHotKeys() {
  // The flag keeps a second call from unregistering again.
  if (!hotKeysRegistered_) return;
  for (const WindowHotKey& k : kHotKeys) ui::UnregisterHotKey(this, k.id);
  ui::UnregisterHotKey(nullptr, kHotKeyAltF4);
  hotKeysRegistered_ = false;
}

CMybutton& CNorvashTestDlg::TabOfPage(int index) {
  // Any index other than 0, 1 and 3, including 2 and out-of-range ones, yields the advanced tab.
  switch (index) {
    case 0: return homeTab;
    case 1: return chartTab;
    case 3: return penTab;
    default: return advancedTab;
  }
}

void CNorvashTestDlg::ShowPage(int index) {
  // ShowPage(2) or ShowPage(7) returns at once and changes nothing.
  if (index == 2 || index < 0 || index > 4) return;
  // A page switch stops acquisition: while a zoom is opening or open it
  // waits, so the embedded chart never sends under it.
  if (chartView.ZoomBusy()) {
    // The deferred call runs ShowPage again, so its checks are repeated when the zoom has closed.
    chartView.RunWhenIdle([this, index] { ShowPage(index); });
    return;
  }
  homePage.setVisible(index == 0);
  penTestPage.setVisible(index == 3);
  advancedPage.setVisible(index == 4);
  chartView.setVisible(index == 1);
  controlPanel.setVisible(index == 1);
  // No acquisition survives a page switch.
  controlPanel.OnBnClickedStop();
  for (int i : {0, 1, 3, 4}) {
    CMybutton& tab = TabOfPage(i);
    // The current tab keeps its pressed strip (2) and takes no mouse moves; every other tab is
    // freed.
    if (i == index) tab.Lock(2, false);
    else tab.Unlock();
  }
  // Showing the home page always starts a fresh detection.
  if (index == 0) homePage.OnBnClickedRedetect();
}

void CNorvashTestDlg::OnHotKey(int id) {
  // While the window waits to close after a firmware send, hotkeys are ignored.
  if (closeWaiting_) return;
  // Presses while the zoom opens or is open wait until it has closed, in
  // the order they came.
  if (chartView.ZoomBusy()) {
    chartView.RunWhenIdle([this, id] { OnHotKey(id); });
    return;
  }
  switch (id) {
    case kHotKeyStart:
    case kHotKeyInit:
    case kHotKeyDraw:
    case kHotKeyStop:
      // Example: Alt+D on the home page first shows page 1, whose switch stops acquisition, and
      // then starts it.
      if (!controlPanel.isVisible()) ShowPage(1);
      // Alt+S only sets the chart's initPending flag; the chart view acts on it.
      if (id == kHotKeyStart) controlPanel.OnBnClickedStart();
      else if (id == kHotKeyInit) chartView.initPending = 1;
      else if (id == kHotKeyDraw) controlPanel.OnBnClickedDraw();
      else controlPanel.OnBnClickedStop();
      break;
    case kHotKeyFirmStart:
    case kHotKeyBrowse:
      // Only when the advanced page is hidden is its sub-page 0 shown, the one the close path also
      // shows for the firmware page.
      if (!advancedPage.isVisible()) {
        ShowPage(4);
        advancedPage.ShowPage(0);
      }
      if (id == kHotKeyFirmStart) advancedPage.firmwarePage.OnBnClickedStart();
      else advancedPage.firmwarePage.OnBnClickedBrowse();
      break;
    case kHotKeyPenBox:
      ShowPage(3);
      break;
    case kHotKeyHome:
      ShowPage(0);
      break;
    default:
      break;
  }
}

void CNorvashTestDlg::OnConnectionState(int state) {
  // The value is stored as given; OnPaint treats any non-zero state as connected.
  connected = state;
  InvalidateRect(kIndicator, false);
}

void CNorvashTestDlg::OnDeviceChange(ui::DeviceEvent event, const std::string& path) {
  homePage.HandleDeviceChange(event, path);
}

void CNorvashTestDlg::OnBnClickedClose() {
  // A close asked again while waiting for the send does nothing.
  if (closeWaiting_) return;
  CUpdateFirmDlg& firmware = advancedPage.firmwarePage;
  if (firmware.Sending()) {
    // A send cut short leaves the frame in its bootloader: the window stays
    // in sight with the send's progress and closes when the send has ended.
    chartView.CloseZoom();
    if (!advancedPage.isVisible()) ShowPage(4);
    if (!firmware.isVisible()) advancedPage.ShowPage(0);
    if (isMinimized()) showNormal();
    raise();
    // CloseAfterSend's result says whether the wait began; when it did not, the close goes on
    // below at once. Its callback clears the flag and calls this method again, which then finds no
    // send.
    closeWaiting_ = firmware.CloseAfterSend([this] {
      closeWaiting_ = false;
      OnBnClickedClose();
    });
    if (closeWaiting_) {
      // Nothing takes the firmware page out of view meanwhile.
      for (CMybutton* b : {&homeTab, &chartTab, &penTab, &advancedTab, &advancedPage.calibrationButton,
                           &advancedPage.simulationButton, &advancedPage.settingsButton, &advancedPage.hotKeyButton})
        b->setEnabled(false);
      return;
    }
  }
  // A calibration view left up would keep the frame in its mouse mode and
  // in calibration for good.
  advancedPage.calibrationPage.LeaveRunningView();
  chartView.CloseZoom();
  chartView.StopWorker();
  EndDialog(ui::IDCANCEL);
  // Outside a modal loop EndDialog alone would leave the window up, so it is hidden as well.
  if (!InModalLoop()) hide();
}

void CNorvashTestDlg::OnClose() { OnBnClickedClose(); }

void CNorvashTestDlg::OnBnClickedAbout() {
  // Counts About boxes for tests.
  ++aboutShown;
  CAboutDlg about;
  about.DoModal(this);
}

void CNorvashTestDlg::OnHelp() { OnBnClickedAbout(); }

bool CNorvashTestDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_ESCAPE; }

ui::HitTest CNorvashTestDlg::OnNcHitTest(ui::Point screen) {
  const QPoint local = mapFromGlobal(screen.ToQt());
  // Any point inside the window reports Caption, so the window can be dragged from anywhere on it.
  return rect().contains(local) ? ui::HitTest::Caption : ui::HitTest::Client;
}

void CNorvashTestDlg::OnPaint(ui::Dc& dc) {
  dc.FillSolidRect(GetClientRect(), kAccentColour);
  dc.DrawBitmap(LoadBitmap(ToolProfile::Current().headerBitmap), 5, 5);
  // Bitmap 542 when connected, 543 otherwise, at the indicator's corner.
  dc.DrawBitmap(LoadBitmap(connected ? 542 : 543), kIndicator.left, kIndicator.top);
}

}  // namespace tool
