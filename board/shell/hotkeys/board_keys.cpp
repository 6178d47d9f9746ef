/*
 * Maps the frame's hotkeys and the key relay's codes to board actions through two static lookup
 * tables. Each row holds an effect and up to two dispatcher ids, and an unknown number yields a
 * row whose effect is None, which the runners ignore. runHotkey and BoardCommands::run look up the
 * row and call the matching BoardTarget operation. BoardCommands keeps the draw mode that code 123
 * saves for code 124. Whether code 11 last maximised is a file-level flag that every instance
 * shares.
 */
#include "board/shell/hotkeys/board_keys.h"

namespace hotkeys {
namespace {

// While the draw mode equals this, code 123 returns without remembering the mode or dispatching.
constexpr int kEraseMode = 21;
constexpr int kRoamMode = 26;

// Shared by the whole process and true at start, so the first code 11 outside full screen
// minimises.
bool gMaximised = true;

// Dispatches the ids in order and stops at the first 0. For example, {191, 297} dispatches 191
// then 297, {119, 0} dispatches only 119, and {0, 0} dispatches nothing.
void dispatchAll(const int (&ids)[2], BoardTarget& target) {
  for (int id : ids) {
    if (id == 0) break;
    target.dispatch(id);
  }
}

}  // namespace

// A linear scan of the table. A key with no row, such as 17 to 29, gets the default row with
// effect None.
HotkeyRow hotkeyRow(int key) {
  struct Entry {
    int key;
    HotkeyRow row;
  };
  static const Entry kTable[] = {
      {1, {HotkeyEffect::Dispatch, {119, 0}}},      // document camera
      {2, {HotkeyEffect::StartTestTool, {0, 0}}},
      {3, {HotkeyEffect::Dispatch, {49, 0}}},       // select
      {4, {HotkeyEffect::Dispatch, {191, 0}}},      // pencil
      {5, {HotkeyEffect::Dispatch, {196, 0}}},      // shape-recognising pen
      {6, {HotkeyEffect::Dispatch, {194, 0}}},      // texture pen
      {7, {HotkeyEffect::Dispatch, {193, 0}}},      // highlighter
      {8, {HotkeyEffect::Dispatch, {231, 0}}},      // object eraser
      {9, {HotkeyEffect::Dispatch, {112, 0}}},      // curtain
      {10, {HotkeyEffect::Dispatch, {21, 0}}},      // undo
      {11, {HotkeyEffect::Dispatch, {91, 0}}},      // new white page
      {12, {HotkeyEffect::Dispatch, {72, 0}}},      // previous page
      {13, {HotkeyEffect::Dispatch, {73, 0}}},      // next page
      {14, {HotkeyEffect::Dispatch, {3, 0}}},       // open document
      {15, {HotkeyEffect::Dispatch, {50, 0}}},      // roam
      {16, {HotkeyEffect::CloseWindow, {0, 0}}},
      {30, {HotkeyEffect::Dispatch, {191, 297}}},   // pencil, red
      {31, {HotkeyEffect::Dispatch, {191, 292}}},   // pencil, black
      {32, {HotkeyEffect::Dispatch, {191, 293}}},   // pencil, blue
      {33, {HotkeyEffect::Dispatch, {231, 0}}},     // object eraser
  };
  for (const Entry& e : kTable)
    if (e.key == key) return e.row;
  return {};
}

void runHotkey(int key, BoardTarget& target) {
  const HotkeyRow row = hotkeyRow(key);
  switch (row.effect) {
    case HotkeyEffect::None: return;
    case HotkeyEffect::Dispatch: return dispatchAll(row.ids, target);
    case HotkeyEffect::StartTestTool: return target.startTestTool();
    case HotkeyEffect::CloseWindow: return target.closeWindow();
  }
}

// A linear scan of the table. Codes 21 to 119, and those above 125, have no row and yield effect
// None.
BoardCodeRow boardCodeRow(uint32_t code) {
  struct Entry {
    uint32_t code;
    BoardCodeRow row;
  };
  static const Entry kTable[] = {
      {1, {BoardEffect::ToggleDock, {0, 0}, 0, {}}},
      {2, {BoardEffect::RoamPage, {0, 0}, 0, {}}},
      {3, {BoardEffect::ResetRoam, {0, 0}, 0, {}}},
      {4, {BoardEffect::Dispatch, {78, 0}, 0, {}}},    // zoom in
      {5, {BoardEffect::Dispatch, {79, 0}, 0, {}}},    // zoom out
      {6, {BoardEffect::Dispatch, {72, 0}, 0, {}}},    // previous page
      {7, {BoardEffect::Dispatch, {73, 0}, 0, {}}},    // next page
      {8, {BoardEffect::NewPage, {0, 0}, 0, QColor(0, 70, 15)}},
      {9, {BoardEffect::NewPage, {0, 0}, 0, QColor(0, 0, 0)}},
      {10, {BoardEffect::Dispatch, {91, 0}, 0, {}}},   // new white page
      {11, {BoardEffect::FloatToolbarOrSize, {0, 0}, 0, {}}},
      {12, {BoardEffect::Dispatch, {231, 0}, 0, {}}},  // object eraser
      {13, {BoardEffect::Dispatch, {191, 0}, 0, {}}},  // pencil
      {14, {BoardEffect::Dispatch, {195, 0}, 0, {}}},  // flat brush
      {15, {BoardEffect::Dispatch, {192, 0}, 0, {}}},  // soft pen
      {16, {BoardEffect::Dispatch, {193, 0}, 0, {}}},  // highlighter
      {17, {BoardEffect::Dispatch, {191, 292}, 0, {}}},
      {18, {BoardEffect::Dispatch, {191, 293}, 0, {}}},
      {19, {BoardEffect::PencilWidth, {191, 0}, 2.0, {}}},
      {20, {BoardEffect::PencilWidth, {191, 0}, 6.0, {}}},
      {120, {BoardEffect::Dispatch, {191, 297}, 0, {}}},
      {121, {BoardEffect::Dispatch, {191, 292}, 0, {}}},
      {122, {BoardEffect::Dispatch, {191, 293}, 0, {}}},
      {123, {BoardEffect::RememberAndErase, {233, 0}, 0, {}}},
      {124, {BoardEffect::RestoreMode, {0, 0}, 0, {}}},
      {125, {BoardEffect::TogglePopupMenus, {0, 0}, 0, {}}},
  };
  for (const Entry& e : kTable)
    if (e.code == code) return e.row;
  return {};
}

void BoardCommands::run(uint32_t code, BoardTarget& target) {
  const BoardCodeRow row = boardCodeRow(code);
  switch (row.effect) {
    case BoardEffect::None: return;
    case BoardEffect::ToggleDock: return target.toggleDock();
    case BoardEffect::RoamPage: return target.setPageMode(kRoamMode);
    case BoardEffect::ResetRoam: return target.resetRoam();
    case BoardEffect::Dispatch: return dispatchAll(row.ids, target);
    case BoardEffect::NewPage: return target.newPage(row.color);
    // In full screen this only toggles the floating toolbar and leaves the flag alone. Otherwise
    // it alternates with the flag: starting from true, the first press minimises and the second
    // maximises.
    case BoardEffect::FloatToolbarOrSize:
      if (target.fullScreenMode()) return target.toggleFloatToolbar();
      if (gMaximised) {
        target.showMinimized();
        gMaximised = false;
      } else {
        target.showMaximized();
        gMaximised = true;
      }
      return;
    // Dispatches pencil id 191 first and then sets the width, 2.0 for code 19 or 6.0 for code 20,
    // so the width applies to the tool just chosen.
    case BoardEffect::PencilWidth:
      dispatchAll(row.ids, target);
      return target.setPenWidth(row.width);
    case BoardEffect::RememberAndErase:
      if (target.drawMode() == kEraseMode) return;
      // Saved before dispatching 233, so code 124 can return to the mode in use before erasing.
      rememberedMode_ = target.drawMode();
      return dispatchAll(row.ids, target);
    // Uses the remembered mode, or 2 if code 123 never ran. The mode is not cleared, so repeated
    // 124s restore the same mode.
    case BoardEffect::RestoreMode: return target.setDrawMode(rememberedMode_);
    case BoardEffect::TogglePopupMenus: return target.togglePopupMenus();
  }
}

bool BoardCommands::maximisedFlag() { return gMaximised; }
void BoardCommands::setMaximisedFlagForTesting(bool maximised) { gMaximised = maximised; }

}  // namespace hotkeys
