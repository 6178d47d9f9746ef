/*
 * Builds the earlier build's ToolProfile by overriding the tool's defaults, and moves controls in
 * its dialog templates by a fixed table kept in dialog units. SelectBuild wires it all in: it
 * picks the earlier device link and Chinese, then installs the profile and the calibration
 * profile, and pairs this build's bitmap numbers with the tool's. The profile's templateTable
 * points back at ApplyTemplateTable, so every Profiled template passes through the table.
 */
#include "tool_earlier/earlier_build.h"

#include "device/hid_device.h"
#include "device/link_profile.h"
#include "tool/bitmaps.h"
#include "tool/calibration_page.h"
#include "tool/calibration_profile.h"
#include "tool/device_setup_page.h"
#include "tool/language.h"
#include "tool_earlier/simulation_dlg.h"

namespace earlier {

namespace {

// A control of one of this build's templates, in dialog units.
struct Place {
  // templateId picks the template by its id and controlId the control in it; the four sizes are
  // dialog units, turned into pixels only when applied.
  int templateId;
  int controlId;
  int x, y, width, height;
  bool shown;
};

// Templates 106 (control panel: every radio and check shown), 111
// (calibration page texts) and 120 (settings page: reverse and rotation).
constexpr Place kPlaces[] = {
    {106, 2000, 14, 26, 68, 14, true},
    {106, 2001, 14, 44, 68, 14, true},
    {106, 2002, 14, 62, 68, 14, true},
    {106, 1500, 14, 102, 68, 14, true},
    {106, 1502, 14, 119, 68, 14, true},
    {106, 1503, 14, 136, 68, 14, true},
    {106, 1501, 14, 153, 68, 14, true},
    {106, 1504, 14, 170, 68, 14, true},
    {111, tool::kCalErrorText, 54, 72, 412, 16, true},
    {111, tool::kCalDeviceIdText, 176, 104, 128, 17, true},
    {111, tool::kCalDeviceDataText, 176, 127, 128, 17, true},
    {111, tool::kCalFilePathText, 54, 179, 412, 17, true},
    {111, tool::kCalFileIdText, 176, 214, 128, 17, true},
    {111, tool::kCalFileDataText, 176, 237, 128, 17, true},
    {120, tool::kSetReverse, 127, 36, 13, 16, true},
    {120, tool::kSetRotation0, 127, 61, 41, 15, true},
    {120, tool::kSetRotation90, 199, 61, 41, 15, true},
    {120, tool::kSetRotation180, 272, 61, 41, 15, true},
    {120, tool::kSetRotation270, 345, 61, 41, 15, true},
};

tool::ToolProfile MakeProfile() {
  tool::ToolProfile p;
  p.programName = kProgramName;
  p.versionMajor = 1;
  p.versionMinor = 9;
  p.build = 805;
  p.aboutHeaderBitmap = kAboutHeader;
  p.aboutOkBitmap = kAboutOk;
  p.headerBitmap = kHeader;
  p.homeDecoration = kHomeDecoration;
  p.hoverUsesBoardLists = false;
  p.panelSecondLineY = 319;
  p.drawExitButton = false;
  p.drawLineWidth = 3;
  p.drawGridOn = false;
  p.settingsModes = false;
  p.penSlots = 4;
  p.penSlotPositions[0] = {50, 100};
  p.penSlotPositions[1] = {285, 100};
  p.penSlotPositions[2] = {520, 100};
  p.penSlotPositions[3] = {750, 100};
  p.penLineY = 350;
  p.hotKeyPage = false;
  p.simulationButtonId = 1021;
  p.simulationButtonY = 189;
  // A captureless lambda converts to the plain function pointer the profile holds; the view exists
  // only for its one modal run.
  p.simulationView = [](QWidget* parent) {
    CSimulationDlg view;
    return view.DoModal(parent);
  };
  p.firmwareAutoJump = false;
  p.firmwareRestarts = 0;
  p.firmwareSelectsBootloader = true;
  p.templateTable = &ApplyTemplateTable;
  return p;
}

}  // namespace

const tool::ToolProfile& Profile() {
  static const tool::ToolProfile profile = MakeProfile();
  return profile;
}

// Scans the whole table for each template: rows of other templates and controls the template lacks
// are skipped. Example: row {106, 2000, 14, 26, 68, 14} puts control 2000 at DluX(14) = 86 / 4 =
// 21 and DluY(26) = 342 / 8 = 42, sized 102 by 23 pixels.
void ApplyTemplateTable(ui::DialogTemplate& t) {
  // This build registers no window class of its own.
  if (t.id == 102) t.windowClass = "";
  for (const Place& p : kPlaces) {
    if (p.templateId != t.id) continue;
    for (ui::ControlTemplate& c : t.controls) {
      if (c.id != p.controlId) continue;
      c.x = DluX(p.x);
      c.y = DluY(p.y);
      c.width = DluX(p.width);
      c.height = DluY(p.height);
      // Every row of kPlaces has shown set, so each placed control ends up visible.
      if (p.shown) c.style |= ui::kVisible;
      else c.style &= ~ui::kVisible;
    }
  }
}

// Order matters: the link profile is chosen before any device use, and the page profile before a
// page is built. This build's bitmaps 501, 587, 588 and 589 are paired with the tool's 529, 585,
// 565 and 586, the two headers with their own title texts.
void SelectBuild() {
  device::HidDevice::SelectProfile(device::LinkProfile::EarlierTool());
  tool::SetLanguage(tool::Language::Chinese);
  tool::ToolProfile::Set(Profile());
  tool::SetCalibrationProfile(tool::CalibrationProfile::EarlierTool());
  tool::AddBitmapLike(kHomeDecoration, 529);
  tool::AddBitmapLike(kAboutHeader, 585, "关于 NorvashTest", "About NorvashTest");
  tool::AddBitmapLike(kAboutOk, 565);
  tool::AddBitmapLike(kHeader, 586, "触摸框测试工具  1.9", "Touch Frame Test Tool  1.9");
}

}  // namespace earlier
