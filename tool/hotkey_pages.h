// Hotkey zones along the frame's left and right edges: the set-up page
// (template 122) with its preview, and the full-screen positioning view
// (template 121) that takes the four corners from the frame and writes the
// zones. The frame's reports reach both through callbacks on the device
// reader thread; those only store values and post the redraw.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "device/device_info.h"
#include "device/link_types.h"
#include "platform/ui/dialog.h"
#include "tool/mybutton.h"

namespace tool {

enum HotKeyPageId : int {
  kZoneReset = 1007,
  kZoneExit = 1008,
  kZoneLocate = 1039,
  kZoneConfirm = 1040,
  kZoneLeftLabel = 2066,
  kZoneLeftCount = 2500,
  kZoneRightCount = 2501,
  kZoneBottomCount = 2502,
  kZoneTopCount = 2503,
};

class CHotKeyCalDlg : public ui::Dialog {
 public:
  // Positioning steps.
  enum : int { kIdle = 0, kAllTaken = 1, kLeftTop = 2, kLeftBottom = 3, kRightTop = 4, kRightBottom = 5 };

  CHotKeyCalDlg();
  ~CHotKeyCalDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  void OnTimer(int id) override;
  bool PreTranslateKeyDown(int vk) override;
  void OnHelp() override {}

  // Puts the frame into positioning and shows the view; does nothing when
  // an edge has no zone or the frame's information cannot be read.
  void StartPositioning(int left, int right);
  // Writes the zones once all four corners are taken; 0 or the first
  // failure's code.
  int ApplyHotKeyZones();
  int OnBnClickedExit();
  int OnBnClickedReset();
  // The positioning-point callback (reader thread).
  static void OnHotKeyCalPoint(int state, device::HotKeyPoint point);

  int Step() const;
  device::HotKeyPoint Point(int corner) const;
  // A zone coordinate in the frame's units: channels x 32, kept in 16 bits.
  static uint16_t ZoneUnits(long long channels);

  CMybutton resetButton, exitButton;
  device::DeviceInfo info{};
  int pulse = 0;
  int leftCount = 0;
  int leftPitch = 0;
  ui::Rect leftRect;
  int rightCount = 0;
  int rightPitch = 0;
  ui::Rect rightRect;

 private:
  void SetStep(int step);
  void ClearPoints();
  void SwitchPositioning(bool on);
  void PlaceButtons();
  void InvalidateBands();
  QImage offscreen_;

  int step_ = kIdle;  // guarded by the callback lock
  std::array<device::HotKeyPoint, 4> points_{};
  ui::UiPoster poster_;
  bool installed_ = false;
};

class CHotKeySetUpDlg : public ui::Dialog {
 public:
  CHotKeySetUpDlg();
  ~CHotKeySetUpDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) override;
  bool PreTranslateKeyDown(int vk) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnHelp() override {}

  void OnBnClickedConfirm();
  void OnBnClickedLocate();
  // The hotkey callback (reader thread).
  static void OnHotKeyPressed(int action, int key, device::HotKeyPoint* point);

  // The preview zone a key falls on: {edge 0 left / 1 right, index}, or
  // {-1, -1} when none.
  std::pair<int, int> PreviewZoneOf(int key) const;
  ui::Rect PreviewZoneRect(int edge, int index) const;

  CMybutton locateButton, confirmButton;
  CHotKeyCalDlg positioningView;
  std::atomic<int> pressedKey{50};
  int leftCount = 17;
  int rightCount = 17;
  int bottomCount = 0;
  int topCount = 0;
  ui::Rect previewRect{0, 160, 829, 584};
  int leftPreviewPitch = 19;
  int rightPreviewPitch = 19;

 private:
  ui::UiPoster poster_;
  bool installed_ = false;
};

}  // namespace tool
