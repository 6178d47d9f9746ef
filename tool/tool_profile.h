// What one build of the tool does differently from another, as data: the
// pages read it instead of carrying a copy per build. The current build's
// profile is set once at start-up, before any page is created.
#pragma once

#include <QWidget>

#include "platform/ui/dialog.h"
#include "tool/tool_names.h"

namespace tool {

struct ToolProfile {
  // The program's name: window title, about box and start-up messages.
  const char* programName = kAboutName;
  // Version and build the about box shows, and its own bitmaps (0: the
  // language's default header and OK button).
  int versionMajor = kVersionMajor, versionMinor = kVersionMinor, build = kBuild;
  int aboutHeaderBitmap = 0;
  // The main window's header picture.
  int headerBitmap = 586;
  int aboutOkBitmap = 0;
  // Home page: the first decoration picture.
  int homeDecoration = 529;
  // Hover labels place a channel by the frame's board lists from firmware
  // 4110 on; false: always boards of 64 channels with the direction rule.
  bool hoverUsesBoardLists = true;
  // The control panel's second separator line.
  int panelSecondLineY = 325;
  // The drawing test has an exit button (and draws its image).
  bool drawExitButton = true;
  // Settings the Draw button opens the drawing test with.
  int drawLineWidth = 2;
  bool drawGridOn = true;
  // The settings page has the touch-mode and output-mode groups; false:
  // only the reverse box and the rotation radios, left where the template
  // puts them.
  bool settingsModes = true;
  // Pen box: slots shown (at most 6), their places and the rule's height.
  int penSlots = 6;
  ui::Point penSlotPositions[6] = {{50, 50}, {285, 50}, {520, 50}, {750, 50}, {50, 350}, {285, 350}};
  int penLineY = 300;
  // Advanced page: the hotkey page and its button, and the hidden
  // simulation button's id and height.
  bool hotKeyPage = true;
  int simulationButtonId = 1042;
  int simulationButtonY = 243;
  // The firmware page's AutoJump button, and how many times a failed send
  // starts the update again by itself.
  bool firmwareAutoJump = true;
  int firmwareRestarts = 5;
  // Runs the advanced page's simulation view modally over `parent` and
  // returns its result; null: the algorithm simulation view.
  int (*simulationView)(QWidget* parent) = nullptr;
  // Each bootloader poll points the link at the frame's application for
  // the jump and at the bootloader for the probe (filter-driven links).
  bool firmwareSelectsBootloader = false;
  // This build's own control places for a template (by template id);
  // null: the templates as the tool builds them.
  void (*templateTable)(ui::DialogTemplate& t) = nullptr;

  static const ToolProfile& Current();
  static void Set(const ToolProfile& profile);
};

// `t` with the current build's own control places applied.
ui::DialogTemplate Profiled(ui::DialogTemplate t);

}  // namespace tool
