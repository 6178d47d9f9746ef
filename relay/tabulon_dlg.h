// The relay's hidden dialog: decodes each key report handed to it and sends
// the code to the board or opens the on-screen keyboard.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog.h"
#include "relay/board_sender.h"
#include "relay/on_screen_keyboard.h"

namespace relay {

class CTabulonDlg : public ui::Dialog {
 public:
  CTabulonDlg(platform::msgbus::Bus& bus, platform::Clock& clock, OnScreenKeyboard& keyboard);

  bool OnInitDialog() override;
  // One report, on the dialog's thread.
  void OnReport(const std::vector<uint8_t>& report);
  bool SendBoardCommand(int code) { return sender_.SendBoardCommand(code); }
  void ShowOnScreenKeyboard() { keyboard_.Show(); }

 private:
  BoardSender sender_;
  OnScreenKeyboard& keyboard_;
};

}  // namespace relay
