// The advanced page (template 110): a column of buttons that switches its
// child pages (firmware, calibration, settings, hotkeys) and opens the
// algorithm simulation view.
#pragma once

#include "platform/ui/dialog.h"
#include "tool/calibration_page.h"
#include "tool/device_setup_page.h"
#include "tool/firmware_page.h"
#include "tool/hotkey_pages.h"
#include "tool/mybutton.h"

namespace tool {

class CAdvancecdDlg : public ui::Dialog {
 public:
  CAdvancecdDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;

  // Shows page 3 and runs the build's simulation view modally.
  void OnBnClickedSimulation();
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
  // Simulation views run so far.
  int simulationRequests = 0;

 private:
  int current_ = -1;
};

}  // namespace tool
