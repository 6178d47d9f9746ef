/*
 * Keeps one signal object for the whole process and turns library callbacks into its signal.
 */
#include "board/shell/hotkeys/hotkey_message.h"

#include <atomic>

namespace hotkeys {
namespace {

std::atomic<HotkeyMessage*> gInstance{nullptr};

}  // namespace

HotkeyMessage* HotkeyMessage::instance() {
  HotkeyMessage* m = gInstance.load();
  if (!m) {
    m = new HotkeyMessage;
    HotkeyMessage* expected = nullptr;
    // If two first callers race, the loser deletes its own object and returns the winner's.
    if (!gInstance.compare_exchange_strong(expected, m)) {
      delete m;
      m = expected;
    }
  }
  return m;
}

void NORVASH_STDCALL hotkeyCallback(int action, int key, HotKeyPoint*) {
  if (action != 1 || key < 0 || key > 31) return;
  HotkeyMessage* m = gInstance.load();
  if (!m) return;
  // Key 20 gives 5, and key 3 gives 4.
  emit m->hotKey((key >= 16 ? key - 16 : key) + 1);
}

}  // namespace hotkeys
