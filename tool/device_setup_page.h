// The device settings page (template 120), a child page of the advanced
// page: reverse mounting, rotation, touch mode and output mode. Each click
// is sent to the frame at once; a choice the frame does not take springs
// back to what the page showed before.
#pragma once

#include "platform/ui/dialog.h"

namespace tool {

enum DeviceSetUpId : int {
  kSetReverse = 1525,
  kSetRotation0 = 2007,
  kSetRotation90 = 2008,
  kSetRotation180 = 2009,
  kSetRotation270 = 2010,
  kSetMouse = 2011,
  kSetTouch = 2012,
  kSetMultiTouch = 2013,
  kSetOutputOff = 2014,
  kSetOutputGeneral = 2015,
  kSetOutputFct = 2016,
  kSetOutputGeneralW = 2017,
  kSetOutputKm = 2018,
  kSetOutputCw = 2019,
};

class CDeviceSetUpDlg : public ui::Dialog {
 public:
  CDeviceSetUpDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) override;
  bool PreTranslateKeyDown(int vk) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnHelp() override {}

  // Reads rotation, reverse mounting, touch mode and output mode and shows
  // them; the advanced page calls it each time it shows this page.
  void RefreshSettings();
  void OnBnClickedRotation();
  void OnBnClickedReverse();
  void OnBnClickedTouchMode();
  void OnBnClickedOutputMode();

  int reverse = 0;
  int rotation = 0;
  int rotationIndex = 0;
  int touchMode = 0;  // 0 until a read succeeded
  int touchModeIndex = -1;
  int outputMode = 0;
  int outputModeIndex = 0;
  // Times the settings were read (one per showing).
  int reads = 0;
};

}  // namespace tool
