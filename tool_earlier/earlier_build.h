// The earlier build of the test tool: its profile over the tool's pages,
// its table of template positions and bitmap numbers, and the selection of
// the earlier device link.
#pragma once

#include "platform/ui/dialog.h"
#include "tool/tool_profile.h"

namespace earlier {

constexpr char kProgramName[] = "NorvashTest";

// Dialog units to pixels with the base units of the templates' font,
// "MS Shell Dlg" 8 at 96 dpi: 6 x 13 pixels for 4 x 8 units, rounded as
// the dialog manager rounds.
constexpr int DluX(int units) { return (units * 6 + 2) / 4; }
constexpr int DluY(int units) { return (units * 13 + 4) / 8; }

// Bitmaps of this build that the tool does not have.
constexpr int kHomeDecoration = 501;
constexpr int kAboutHeader = 587;
constexpr int kAboutOk = 588;
constexpr int kHeader = 589;

// This build's profile of the tool's pages.
const tool::ToolProfile& Profile();
// Places this build's controls in templates 102, 106, 111 and 120.
void ApplyTemplateTable(ui::DialogTemplate& t);
// Selects the earlier link (before any device use), the profiles of the
// pages, the Chinese texts and this build's bitmaps. Call before the main
// window is built.
void SelectBuild();

}  // namespace earlier
