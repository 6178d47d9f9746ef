// The bar-chart page's control panel (template 106): scan direction and
// measures, Start, Stop, Init and the drawing test. The charts themselves
// are in chart_view.h.
#pragma once

#include "platform/ui/dialog.h"
#include "tool/chart_view.h"
#include "tool/mybutton.h"

namespace tool {

class ColumnSelectDlg : public ui::Dialog {
 public:
  ColumnSelectDlg();
  ~ColumnSelectDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  bool PreTranslateKeyDown(int vk) override;

  void OnBnClickedStart();
  void OnBnClickedStop();
  void OnBnClickedInit();
  void OnBnClickedDraw();
  // The chart's failure callback (any thread): the Stop steps on the UI thread.
  static void OnAcquireFailed();
  void Publish();

  CMybutton drawButton, startButton, stopButton, initButton;
  int publishedDirection = 1;
  int publishedValue = 0, publishedFluctuation = 0, publishedPower = 0, publishedStandard = 0;
  int acquiring = 0;
  int directionChoice = 1;
  int valueChecked = 1, fluctuationChecked = 0, powerChecked = 1, standardChecked = 0, ledChecked = 1;
  CColumnNormalDlg* chart = nullptr;
  // Drawing tests run (tests).
  int drawRequests = 0;
};

}  // namespace tool
