/*
 * Draws one of four side-by-side strips of a loaded bitmap, picked from the disabled, pressed,
 * hover and lock states. Hover begins on a mouse move inside the button and ends through a 50 ms
 * timer that checks the cursor.
 */
#include "tool/mybutton.h"

#include <QCursor>

#include "tool/bitmaps.h"

namespace tool {

void CMybutton::SetBitmap(int id, int height, int width) {
  stripBitmap = LoadBitmap(id);
  stripHeight = height;
  stripWidth = width;
  loaded = 1;
  update();
}

void CMybutton::DrawStrip(int state, ui::Dc& dc) {
  if (loaded != 1) return;
  // A locked button draws its lock strip whatever state is asked; strip 2 starts at x = 2 *
  // stripWidth.
  if (locked) state = lockedState;
  if (state < 0 || state > 3) return;
  lastDrawnState = state;
  dc.StretchBlt(ui::Rect(0, 0, width(), height()), stripBitmap.Image(),
                ui::Rect::FromSize(state * stripWidth, 0, stripWidth, stripHeight));
}

void CMybutton::DrawItem(const DrawItemStruct& dis) {
  if (!loaded) return;
  if (dis.disabled) {
    DrawStrip(locked ? lockedState : 3, *dis.dc);
  } else if (dis.selected) {
    DrawStrip(2, *dis.dc);
  } else if (hover) {
    DrawStrip(1, *dis.dc);
  } else {
    DrawStrip(0, *dis.dc);
  }
}

void CMybutton::OnMouseMove(unsigned, ui::Point p) {
  if (rect().contains(p.ToQt()) && hover == 0) {
    hover = 1;
    Invalidate();
    // No move arrives once the cursor has left, so the timer polls it until it is outside or the
    // button is hidden.
    SetTimer(1, 50);
  }
  if (passMouseMove) DefaultMouseMove();
}

void CMybutton::OnTimer(int id) {
  if (id != 1) return;
  const QRect windowRect(mapToGlobal(QPoint(0, 0)), size());
  if (!windowRect.contains(QCursor::pos()) || !isVisible()) {
    hover = 0;
    Invalidate();
    KillTimer(1);
  }
}

void CMybutton::Lock(int state, bool passMoves) {
  locked = 1;
  lockedState = state;
  passMouseMove = passMoves ? 1 : 0;
  RedrawNow();
}

void CMybutton::Unlock() {
  locked = 0;
  lockedState = 0;
  passMouseMove = 1;
  RedrawNow();
}

}  // namespace tool
