// What one build of the tool does differently from another, as data: the
// pages read it instead of carrying a copy per build. The current build's
// profile is set once at start-up, before any page is created.
#pragma once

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

  static const ToolProfile& Current();
  static void Set(const ToolProfile& profile);
};

}  // namespace tool
