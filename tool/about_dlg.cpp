/*
 * Builds and draws the about box: a popup template holding an icon, three static text lines and an
 * owner-drawn OK button whose click ends the dialog with ui::IDOK. OnInitDialog fills the three
 * lines and loads the icon and button bitmaps. A bitmap id taken from ToolProfile replaces the
 * built-in one only when it is nonzero. OnPaint draws a one-pixel ink border, a 40-pixel accent
 * band and a page-coloured body. OnNcHitTest makes that same band act as the caption, and
 * OnCtlColor draws the static texts in ink over the page colour.
 */
#include "tool/about_dlg.h"

#include <QPixmap>

#include <cstdio>

#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/tool_names.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

ui::DialogTemplate AboutTemplate() {
  ui::DialogTemplate t;
  t.id = 100;
  t.style = ui::DialogStyle::Popup;
  t.width = 370;
  t.height = 180;
  t.controls = {
      {2061, ui::ControlKind::Icon, "", 24, 58, 32, 32, ui::kVisible},
      {2057, ui::ControlKind::Static, "", 72, 55, 290, 20, ui::kVisible},
      {2058, ui::ControlKind::Static, "", 72, 80, 290, 20, ui::kVisible},
      {2059, ui::ControlKind::Static, "", 72, 105, 290, 20, ui::kVisible},
      {1, ui::ControlKind::OwnerDrawButton, "确定", 280, 140, 75, 25, ui::kVisible | ui::kTabStop},
  };
  return t;
}

}  // namespace

CAboutDlg::CAboutDlg() : Dialog(AboutTemplate()) {
  AttachControl(1, okButton);
  OnClicked(1, [this] { EndDialog(ui::IDOK); });
}

std::string CAboutDlg::VersionText() {
  char buf[64];
  const ToolProfile& p = ToolProfile::Current();
  // %04d pads the build to four digits, so programName "X" with 1, 12 and 7 gives "X(1.12.0007)";
  // snprintf cuts anything past 63 characters.
  std::snprintf(buf, sizeof buf, "%s(%d.%d.%04d)", p.programName, p.versionMajor, p.versionMinor, p.build);
  return buf;
}

bool CAboutDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  okButton.setGeometry(280, 140, 75, 25);
  const int ok = ToolProfile::Current().aboutOkBitmap;
  // The height and width passed here match the button's 75×25 geometry.
  okButton.SetBitmap(ok ? ok : Res(565, 531), 25, 75);
  SetDlgItemText(2057, VersionText());
  SetDlgItemText(2058, Tr("触摸框测试与维护工具", "Touch frame test and service tool"));
  SetDlgItemText(2059, Tr("按 F1 可随时打开本窗口", "Press F1 to open this box at any time"));
  if (auto* icon = GetStatic(2061)) icon->setPixmap(QPixmap::fromImage(LoadBitmap(kAppIconId).Image()));
  return true;
}

void CAboutDlg::OnPaint(ui::Dc& dc) {
  ui::Rect r = GetClientRect();
  dc.FillSolidRect(r, kInkColour);
  // Shrinking by one pixel on every side keeps a one-pixel ink frame around the window.
  r = ui::Rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  dc.FillSolidRect(r, kAccentColour);
  // The top 40 rows stay accent-coloured. The header bitmap at (1,1) is 39 rows high, so it fits
  // in rows 1 to 39, the same band OnNcHitTest treats as the caption.
  r.top += 40;
  dc.FillSolidRect(r, kPageColour);
  const int header = ToolProfile::Current().aboutHeaderBitmap;
  dc.DrawBitmap(LoadBitmap(header ? header : Res(585, 591)), 1, 1);
}

ui::HitTest CAboutDlg::OnNcHitTest(ui::Point screen) {
  const QPoint local = mapFromGlobal(screen.ToQt());
  // For example, a point 10 pixels below the top edge gives HitTest::Caption, and one 40 or more
  // pixels down gives HitTest::Client.
  return local.y() >= 0 && local.y() < 40 ? ui::HitTest::Caption : ui::HitTest::Client;
}

bool CAboutDlg::OnCtlColor(ui::CtlColour& cc, QWidget*, ui::CtlType type) {
  // Only static controls are coloured here; false leaves every other control type to its default
  // handling.
  if (type != ui::CtlType::Static) return false;
  cc.bkMode = ui::BkMode::Transparent;
  cc.textColour = kInkColour;
  cc.brush = ui::Brush::Solid(kPageColour);
  return true;
}

}  // namespace tool
