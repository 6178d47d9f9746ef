// The earlier build's simulation view (template 118): a full-screen window
// in the page colour with a start button and three scan switches, and no
// simulation work behind them.
#pragma once

#include "device/device_info.h"
#include "platform/ui/dialog.h"

namespace earlier {

enum SimulationControl : int {
  kSimStart = 1000,
  kSimXFront = 1034,
  kSimXBack = 1035,
  kSimXMiddle = 1036,
};

class CSimulationDlg : public ui::Dialog {
 public:
  CSimulationDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  void OnCancel() override;

  void OnBnClickedStart();
  void OnBnClickedXFront() { frontScan = !frontScan; }
  void OnBnClickedXBack() { backScan = !backScan; }
  void OnBnClickedXMiddle() { middleScan = !middleScan; }

  device::DeviceInfo info;
  bool running = false;
  bool stopRequested = false;
  bool frontScan = true, backScan = true, middleScan = true;
  static constexpr int kGridWidth = 192, kGridHeight = 108;
  // Set at each start.
  int clientWidth = 0, clientHeight = 0;
  float scaleX = 0.0f, scaleY = 0.0f;
};

}  // namespace earlier
