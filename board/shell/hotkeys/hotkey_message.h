// The signal the frame's hotkey presses arrive by. The device library calls
// hotkeyCallback on its reader thread; the signal reaches the main window
// queued, on the UI thread.
#pragma once

#include <QtCore/QObject>

#include "NorvashSDK.h"

namespace hotkeys {

class HotkeyMessage : public QObject {
  Q_OBJECT
 public:
  // Made on first use (on the UI thread, by the main window) and kept for the
  // life of the process, so it outlives the library and every callback.
  static HotkeyMessage* instance();

 signals:
  void hotKey(int keyID);

 private:
  HotkeyMessage() = default;
};

// The library's hotkey callback: a press (action 1) in zone 0-31 emits
// hotKey with the zone folded onto one edge, plus one (1-16). Other actions,
// and zones the board never laid out, do nothing.
void NORVASH_STDCALL hotkeyCallback(int action, int key, HotKeyPoint* point);

}  // namespace hotkeys
