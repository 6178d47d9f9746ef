// The main window (template 102, window class "Norvash"): page tabs,
// window buttons, global hotkeys and device notifications.
#pragma once

#include "platform/ui/dialog.h"
#include "tool/advanced_pages.h"
#include "tool/chart_pages.h"
#include "tool/home_dlg.h"
#include "tool/mybutton.h"
#include "tool/pentest_dlg.h"

namespace tool {

// Hotkey identifiers of the main window.
enum HotKeyId : int {
  kHotKeyStart = 1025,      // Alt+D
  kHotKeyInit = 1026,       // Alt+S
  kHotKeyDraw = 1027,       // Alt+A
  kHotKeyStop = 1028,       // Alt+F
  kHotKeyFirmStart = 1045,  // Alt+X
  kHotKeyBrowse = 1046,     // Alt+Z
  kHotKeyPenBox = 1055,     // Alt+E
  kHotKeyHome = 1056,       // Alt+Q
  kHotKeyAltF4 = 83,
};

class CNorvashTestDlg : public ui::Dialog {
 public:
  CNorvashTestDlg();
  ~CNorvashTestDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;
  ui::HitTest OnNcHitTest(ui::Point screen) override;
  void OnHotKey(int id) override;
  void OnDeviceChange(ui::DeviceEvent event, const std::string& path) override;
  void OnClose() override;
  void OnHelp() override;

  // 0 home, 1 bar charts, 2 nothing, 3 pen-box test, 4 advanced.
  void ShowPage(int index);
  void OnConnectionState(int state);
  // The close button: stops the chart worker, then closes. During a
  // firmware send the window stays, showing the send, and closes once it
  // has ended.
  void OnBnClickedClose();
  void OnBnClickedAbout();
  CMybutton& TabOfPage(int index);

  CHomeDlg homePage;
  ColumnSelectDlg controlPanel;
  CColumnNormalDlg chartView;
  CPenTestDlg penTestPage;
  CAdvancecdDlg advancedPage;
  CMybutton minimiseButton, aboutButton, closeButton, homeTab, chartTab, advancedTab, penTab;
  // Icon resource 128, the window's big and small icon.
  QIcon appIcon;
  int connected = 0;
  // About boxes shown (tests).
  int aboutShown = 0;

 private:
  void UnregisterHotKeys();
  bool hotKeysRegistered_ = false;
  bool closeWaiting_ = false;
};

}  // namespace tool
