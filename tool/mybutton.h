// The owner-drawn bitmap button of every page: four state strips, hover
// tracking with a 50 ms timer, and a lock that keeps one strip drawn.
#pragma once

#include "platform/ui/dialog.h"

namespace tool {

class CMybutton : public ui::Button {
 public:
  CMybutton() = default;

  // Loads bitmap `id` holding four strips of `width` x `height`.
  void SetBitmap(int id, int height, int width);
  // Draws strip `state` (0-3) over the whole button.
  void DrawStrip(int state, ui::Dc& dc);

  void DrawItem(const DrawItemStruct& dis) override;
  void OnMouseMove(unsigned flags, ui::Point p) override;
  void OnTimer(int id) override;

  // Sets the lock and redraws at once.
  void Lock(int state, bool passMoves);
  void Unlock();

  int loaded = 0;
  ui::Bitmap stripBitmap;
  int stripHeight = 0;
  int stripWidth = 0;
  int hover = 0;
  int passMouseMove = 1;
  int locked = 0;
  int lockedState = 0;
  // The strip drawn last (tests read it).
  int lastDrawnState = -1;
};

}  // namespace tool
