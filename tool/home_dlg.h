// The home page (template 105): detects the frame, shows its identity and
// reports the connection state to the main window.
#pragma once

#include <functional>
#include <string>

#include "device/device_info.h"
#include "platform/ui/dialog.h"
#include "tool/mybutton.h"

namespace tool {

class CHomeDlg : public ui::Dialog {
 public:
  CHomeDlg();

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;

  // Re-detection: reads the device information afresh.
  void OnBnClickedRedetect();
  // Every device change the main window receives.
  void HandleDeviceChange(ui::DeviceEvent event, const std::string& path);
  std::string FormatBoards() const;
  static std::string FormatBoards(const device::DeviceInfo& info);

  std::function<void(int)> connectionCallBack;
  CMybutton redetectButton;
  device::DeviceInfo info;
  int connected = 0;
};

}  // namespace tool
