#pragma once
// The template every full-screen view of the tool shares: a popup with the
// hidden OK/Cancel pair and the owner-drawn Reset and Exit buttons, which the
// view places itself once it knows the screen.
#include "platform/ui/dialog.h"

#include <initializer_list>

// A popup that covers the screen once shown, with the hidden OK/Cancel pair
// (Enter and Esc reach the dialog through them) ahead of its own controls.
inline ui::DialogTemplate ScreenPopupTemplate(int id, int width, int height,
                                              std::initializer_list<ui::ControlTemplate> controls = {}) {
  ui::DialogTemplate t;
  t.id = id;
  t.style = ui::DialogStyle::Popup;
  t.width = width;
  t.height = height;
  t.controls = {
      {ui::IDOK, ui::ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ui::ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
  };
  t.controls.insert(t.controls.end(), controls);
  return t;
}

inline ui::DialogTemplate FullScreenViewTemplate(int id, int resetId, int exitId) {
  return ScreenPopupTemplate(id, 800, 600,
                             {{resetId, ui::ControlKind::OwnerDrawButton, "重置", 0, 0, 152, 52, ui::kVisible},
                              {exitId, ui::ControlKind::OwnerDrawButton, "退出", 0, 0, 152, 52, ui::kVisible}});
}
