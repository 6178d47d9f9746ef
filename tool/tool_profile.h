// What one build of the tool does differently from another, as data: the
// pages read it instead of carrying a copy per build. The current build's
// profile is set once at start-up, before any page is created.
#pragma once

class QWidget;

namespace tool {

struct ToolProfile {
  // Hover labels place a channel by the frame's board lists from firmware
  // 4110 on; false: always boards of 64 channels with the direction rule.
  bool hoverUsesBoardLists = true;
  // The drawing test has an exit button (and draws its image).
  bool drawExitButton = true;
  // Settings the Draw button opens the drawing test with.
  int drawLineWidth = 2;
  bool drawGridOn = true;
  // The settings page has the touch-mode and output-mode groups; false:
  // only the reverse box and the rotation radios.
  bool settingsModes = true;
  // The firmware page's AutoJump button, and how many times a failed send
  // starts the update again by itself.
  bool firmwareAutoJump = true;
  int firmwareRestarts = 5;
  // Runs the advanced page's simulation view modally over `parent` and
  // returns its result; null: the algorithm simulation view.
  int (*simulationView)(QWidget* parent) = nullptr;

  static const ToolProfile& Current();
  static void Set(const ToolProfile& profile);
};

}  // namespace tool
