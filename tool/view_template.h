#pragma once
// The template every full-screen view of the tool shares: a popup with the
// hidden OK/Cancel pair and the owner-drawn Reset and Exit buttons, which the
// view places itself once it knows the screen.
#include "platform/ui/dialog.h"

inline ui::DialogTemplate FullScreenViewTemplate(int id, int resetId, int exitId) {
  ui::DialogTemplate t;
  t.id = id;
  t.style = ui::DialogStyle::Popup;
  t.width = 800;
  t.height = 600;
  t.controls = {
      {ui::IDOK, ui::ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ui::ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {resetId, ui::ControlKind::OwnerDrawButton, "重置", 0, 0, 152, 52, ui::kVisible},
      {exitId, ui::ControlKind::OwnerDrawButton, "退出", 0, 0, 152, 52, ui::kVisible},
  };
  return t;
}
