// The about box (template 100).
#pragma once

#include "platform/ui/dialog.h"
#include "tool/mybutton.h"

namespace tool {

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  ui::HitTest OnNcHitTest(ui::Point screen) override;
  bool OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) override;

  // The version line of static 2057.
  static std::string VersionText();

  CMybutton okButton;
};

}  // namespace tool
