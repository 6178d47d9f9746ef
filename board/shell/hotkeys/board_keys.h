// What the frame's hotkeys and the key relay's codes do on the board, as
// tables, and the two runners over the window and view they act on.
#pragma once

#include <QtGui/QColor>

#include <cstdint>

namespace hotkeys {

// The window and view operations the keys use.
class BoardTarget {
 public:
  virtual ~BoardTarget() = default;
  // The view's command dispatcher.
  virtual void dispatch(int id) = 0;
  // The test tool of the UI language, when its program is there.
  virtual void startTestTool() = 0;
  // Closes the main window through its exit question.
  virtual void closeWindow() = 0;
  virtual void toggleDock() = 0;
  // Straight on the current page, not through the dispatcher.
  virtual void setPageMode(int mode) = 0;
  virtual void resetRoam() = 0;
  virtual void newPage(const QColor& color) = 0;
  virtual bool fullScreenMode() const = 0;
  virtual void toggleFloatToolbar() = 0;
  virtual void showMinimized() = 0;
  virtual void showMaximized() = 0;
  virtual void setPenWidth(double width) = 0;
  virtual int drawMode() const = 0;
  virtual void setDrawMode(int mode) = 0;
  virtual void togglePopupMenus() = 0;
};

// Frame hotkeys 1-16 (30-33 have rows too).
enum class HotkeyEffect { None, Dispatch, StartTestTool, CloseWindow };
struct HotkeyRow {
  HotkeyEffect effect = HotkeyEffect::None;
  int ids[2] = {0, 0};  // dispatched in order; 0 ends the list
};
HotkeyRow hotkeyRow(int key);
void runHotkey(int key, BoardTarget& target);

// Key relay codes, also Shift+B..Z from the keyboard.
enum class BoardEffect {
  None,
  ToggleDock,
  RoamPage,
  ResetRoam,
  Dispatch,
  NewPage,             // colour
  FloatToolbarOrSize,  // full screen: the floating toolbar; else minimise/maximise
  PencilWidth,         // pencil, then the pen width
  RememberAndErase,
  RestoreMode,
  TogglePopupMenus,
};
struct BoardCodeRow {
  BoardEffect effect = BoardEffect::None;
  int ids[2] = {0, 0};
  double width = 0;
  QColor color;
};
BoardCodeRow boardCodeRow(uint32_t code);

// The state the codes keep: the mode code 123 remembers for 124 (per
// window), and whether code 11 last maximised (per process).
class BoardCommands {
 public:
  void run(uint32_t code, BoardTarget& target);
  int rememberedMode() const { return rememberedMode_; }
  static bool maximisedFlag();
  static void setMaximisedFlagForTesting(bool maximised);

 private:
  int rememberedMode_ = 2;
};

}  // namespace hotkeys
