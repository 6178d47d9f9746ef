// The advanced page (template 110) and its child pages. The children are
// placeholders until their own pages are built: each paints the page
// colour and carries the entry points the advanced page and the main
// window call. The settings page already reads the frame when it is
// chosen, as its page will; the calibration page is its own
// (calibration_page.h).
#pragma once

#include "platform/ui/dialog.h"
#include "tool/calibration_page.h"
#include "tool/mybutton.h"

namespace tool {

// A child page of the advanced section: 826 x 584, page colour, Esc and
// Enter swallowed.
class AdvancedChildPage : public ui::Dialog {
 public:
  explicit AdvancedChildPage(int templateId);
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;
};

class CUpdateFirmDlg : public AdvancedChildPage {
 public:
  CUpdateFirmDlg() : AdvancedChildPage(109) {}
  // Entry points of the main window's hotkeys Alt+X and Alt+Z.
  void OnBnClickedStart() { ++startRequests; }
  void OnBnClickedBrowse() { ++browseRequests; }
  int startRequests = 0;
  int browseRequests = 0;
};

class CDeviceSetUpDlg : public AdvancedChildPage {
 public:
  CDeviceSetUpDlg() : AdvancedChildPage(120) {}
  // Reads rotation, reverse mounting, touch mode and output mode.
  void RefreshSettings();
  int rotation = 0;
  int reverse = 0;
  int touchMode = 0;
  int outputMode = 0;
  int reads = 0;
};

class CHotKeySetUpDlg : public AdvancedChildPage {
 public:
  CHotKeySetUpDlg() : AdvancedChildPage(122) {}
};

class CAdvancecdDlg : public ui::Dialog {
 public:
  CAdvancecdDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;

  // 0 firmware, 1 calibration, 2 device settings, 3 simulation, 4 hotkeys.
  void ShowPage(int index);
  // The child page shown now (-1 when none: after the simulation).
  int CurrentPage() const { return current_; }
  CMybutton& ButtonOfPage(int index);

  CCalibrationDlg calibrationPage;
  CDeviceSetUpDlg deviceSetupPage;
  CHotKeySetUpDlg hotKeySetupPage;
  CMybutton firmwareButton, calibrationButton, simulationButton, settingsButton, hotKeyButton;
  CUpdateFirmDlg firmwarePage;
  // Simulation runs asked for (the simulation view comes with its page).
  int simulationRequests = 0;

 private:
  int current_ = -1;
};

}  // namespace tool
