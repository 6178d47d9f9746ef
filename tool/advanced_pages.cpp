/*
 * Builds the advanced page, a 1004×584 dialog with a left column of owner-drawn buttons and child
 * pages placed to its right. The template holds zero-size, unflagged OK and Cancel entries, the
 * column buttons, a hotkey button only when the profile enables a hotkey page, and a simulation
 * button whose id and y come from the profile. Each column click calls ShowPage, which shows the
 * matching page, hides the others and locks the matching button in state 2. Calibration and
 * settings clicks refresh their page first. OnInitDialog creates the pages, so they only exist
 * after it runs. The simulation button shows no page and runs a modal view.
 */
#include "tool/advanced_pages.h"

#include "device/device_commands.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/simulation_view.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

ui::DialogTemplate AdvancedTemplate() {
  using ui::ControlKind;
  const ToolProfile& profile = ToolProfile::Current();
  ui::DialogTemplate t;
  t.id = 110;
  t.width = 1004;
  t.height = 584;
  t.controls = {
      {1, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {2, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {1010, ControlKind::OwnerDrawButton, "固件更新", 8, 27, 168, 54, ui::kVisible},
      {1020, ControlKind::OwnerDrawButton, "设备校准", 8, 81, 168, 54, ui::kVisible},
      {1033, ControlKind::OwnerDrawButton, "功能设置", 8, 135, 168, 54, ui::kVisible},
  };
  // The hotkey button continues the column at a 54-pixel step: 27, 81, 135, 189.
  if (profile.hotKeyPage) t.controls.push_back({1038, ControlKind::OwnerDrawButton, "热键设置", 8, 189, 168, 54, ui::kVisible});
  // Unlike the other column buttons, this one carries no ui::kVisible flag in the template.
  t.controls.push_back(
      {profile.simulationButtonId, ControlKind::OwnerDrawButton, "算法模拟", 8, profile.simulationButtonY, 168, 54, 0});
  return Profiled(t);
}

}  // namespace

CAdvancecdDlg::CAdvancecdDlg() : Dialog(AdvancedTemplate()) {
  AttachControl(1010, firmwareButton);
  AttachControl(1020, calibrationButton);
  AttachControl(1033, settingsButton);
  const ToolProfile& profile = ToolProfile::Current();
  if (profile.hotKeyPage) AttachControl(1038, hotKeyButton);
  AttachControl(profile.simulationButtonId, simulationButton);
  OnClicked(1010, [this] { ShowPage(0); });
  OnClicked(1020, [this] {
    // The mode is refreshed before the page is shown, so the page appears with current data.
    calibrationPage.RefreshCalibrationMode();
    ShowPage(1);
  });
  OnClicked(1033, [this] {
    deviceSetupPage.RefreshSettings();
    ShowPage(2);
  });
  // Without a hotkey page no handler is registered; ShowPage(4) would return early in that case
  // anyway.
  if (profile.hotKeyPage) OnClicked(1038, [this] { ShowPage(4); });
  OnClicked(profile.simulationButtonId, [this] { OnBnClickedSimulation(); });
  OnClicked(1, [] {});
  SetBackgroundColour(kPageColour);
}

bool CAdvancecdDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  firmwarePage.Create(this);
  // The page area starts at x 178, right of the 175-pixel column and its separator. It spans 826 =
  // 1004 − 178 pixels, the rest of the dialog.
  firmwarePage.MoveWindow(178, 0, 826, 584, false);
  firmwarePage.show();
  const ToolProfile& profile = ToolProfile::Current();
  for (ui::Dialog* page : {static_cast<ui::Dialog*>(&calibrationPage), static_cast<ui::Dialog*>(&deviceSetupPage),
                           static_cast<ui::Dialog*>(&hotKeySetupPage)}) {
    // When the profile has no hotkey page, that page is never created; ShowPage nulls its slot to
    // match.
    if (page == &hotKeySetupPage && !profile.hotKeyPage) continue;
    page->Create(this);
    page->MoveWindow(178, 0, 826, 584, false);
    page->hide();
  }
  struct Place {
    CMybutton* button;
    int y;
    int bitmap;
  };
  // The bitmap heights and widths passed below (54, 168) equal one state of the column strips that
  // LoadBitmap draws.
  const Place places[] = {{&firmwareButton, 27, Res(570, 511)},
                          {&calibrationButton, 81, Res(551, 513)},
                          {&settingsButton, 135, Res(590, 592)},
                          {&hotKeyButton, 189, 599},
                          {&simulationButton, profile.simulationButtonY, 582}};
  for (const Place& p : places) {
    if (p.button == &hotKeyButton && !profile.hotKeyPage) continue;
    p.button->setGeometry(8, p.y, 168, 54);
    p.button->SetBitmap(p.bitmap, 54, 168);
  }
  ShowPage(0);
  return true;
}

void CAdvancecdDlg::OnBnClickedSimulation() {
  ShowPage(3);
  ++simulationRequests;
  // A simulation view set in the profile overrides RunSimulationView; either one gets this dialog.
  auto run = ToolProfile::Current().simulationView;
  (run ? run : &RunSimulationView)(this);
}

// Returns true for Escape and false for every other key.
bool CAdvancecdDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_ESCAPE; }

CMybutton& CAdvancecdDlg::ButtonOfPage(int index) {
  switch (index) {
    case 0: return firmwareButton;
    case 1: return calibrationButton;
    case 2: return settingsButton;
    case 3: return simulationButton;
    // Index 4 and any unexpected index fall through to the hotkey button.
    default: return hotKeyButton;
  }
}

void CAdvancecdDlg::ShowPage(int index) {
  // Slot 3 is null because the simulation has no child page, only a button.
  ui::Dialog* pages[5] = {&firmwarePage, &calibrationPage, &deviceSetupPage, nullptr, &hotKeySetupPage};
  if (!ToolProfile::Current().hotKeyPage) {
    // Without a hotkey page, a request for page 4 changes nothing at all.
    if (index == 4) return;
    pages[4] = nullptr;
  }
  // For example, ShowPage(1) shows only the calibration page, locks calibrationButton and unlocks
  // the other four buttons.
  for (int i = 0; i < 5; ++i) {
    if (pages[i]) pages[i]->setVisible(i == index);
    CMybutton& b = ButtonOfPage(i);
    if (i == index) b.Lock(2, true);
    else b.Unlock();
  }
  // Choosing the simulation records -1, so CurrentPage reports no child page afterwards.
  current_ = (index == 3) ? -1 : index;
}

void CAdvancecdDlg::OnPaint(ui::Dc& windowDc) {
  // The whole fixed 1004×584 area is drawn off screen, then copied to the window in one BitBlt.
  QImage offscreen(1004, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 1004, 584), kPageColour);
    // Paints the column band, x 0 to 174, then a one-pixel separator at x 175, just left of where
    // the pages begin.
    dc.FillSolidRect(ui::Rect(0, 0, 175, 584), ui::Colour(215, 231, 246));
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, ui::Colour(193, 213, 232)));
    dc.MoveTo(175, 0);
    dc.LineTo(175, 584);
  }
  windowDc.BitBlt(0, 0, 1004, 584, offscreen, 0, 0);
}

}  // namespace tool
