// The calibration page (template 111), a child page of the advanced page:
// the frame's calibration data and device ID, the 2-/9-point mode, the
// full-screen calibration views, reset, and export and import of 2-point
// data through calibration data files. The page owns both views as hidden
// member windows; they report back through OnViewClosed.
#pragma once

#include <string>

#include "device/device_info.h"
#include "platform/ui/dialog.h"
#include "tool/calibration_views.h"
#include "tool/mybutton.h"

namespace tool {

// Control ids of template 111.
enum CalibrationPageId : int {
  kCalGetData = 1011,
  kCalExport = 1023,
  kCalBrowse = 1004,
  kCalImport = 1005,
  kCalCalibrate = 1006,
  kCalReset = 1007,
  kCalTwoPoint = 1031,
  kCalNinePoint = 1032,
  kCalErrorText = 2060,
  kCalDeviceIdText = 2056,
  kCalDeviceDataText = 2062,
  kCalFilePathText = 2065,
  kCalFileIdText = 2064,
  kCalFileDataText = 2052,
};

class CCalibrationDlg : public ui::Dialog {
 public:
  CCalibrationDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) override;
  bool PreTranslateKeyDown(int vk) override;
  void OnHelp() override {}

  // Reads the frame's mode (FD A1 05) and shows its data; the advanced page
  // calls it each time it shows this page.
  void RefreshCalibrationMode();
  // 1 on success or without a mode, 0 when the frame does not answer.
  int ShowCalibrationData();
  void OnBnClickedGetCalData();
  void OnBnClicked2Point();
  void OnBnClicked9Point();
  void OnBnClickedCalibrate();
  void OnBnClickedReset();
  void OnBnClickedExport();
  void OnBnClickedBrowse();
  void OnBnClickedImport();
  // The views' close callback.
  void OnViewClosed();
  // The tool is closing: a running view first takes the frame out of
  // calibration and back to its report mode.
  void LeaveRunningView();

  // "%0x-%0x-%0x-%0x" of four values, upper case.
  static std::string DataText(int32_t a, int32_t b, int32_t c, int32_t d);
  // A record counts as present when its ID text is not empty.
  static bool Present(const device::CalData2& r) { return r.deviceId[0] != 0; }

  CMybutton getDataButton, exportButton, browseButton, importButton, calibrateButton, resetButton, twoPointButton,
      ninePointButton;
  ui::Font textFont;
  device::CalData2 deviceCalData;
  device::CalData2 fileCalData;
  CCalViewDlg twoPointView;
  CCal9ViewDlg ninePointView;
  int calibrationMode = 0;

 private:
  void SetMode(int mode);
  void ConnectFailed(const char* chinese, const char* english);
  void SetError(const char* chinese, const char* english);
};

}  // namespace tool
