// The relay's hidden dialog: decodes each key report handed to it and sends
// the code to the board or opens the on-screen keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fd_wake.h"
#include "platform/hid/raw_input.h"
#include "platform/ui/dialog.h"
#include "relay/board_sender.h"
#include "relay/on_screen_keyboard.h"

namespace relay {

class CTabulonDlg : public ui::Dialog {
 public:
  // With a HID bus, the dialog reads the frame's key and touch collections
  // from OnInitDialog until it is destroyed; the bus must outlive it.
  CTabulonDlg(platform::msgbus::Bus& bus, platform::Clock& clock, OnScreenKeyboard& keyboard,
              platform::HidBus* hid = nullptr);
  ~CTabulonDlg() override;

  bool OnInitDialog() override;
  // One report, on the dialog's thread.
  void OnReport(const std::vector<uint8_t>& report);
  bool SendBoardCommand(int code) { return sender_.SendBoardCommand(code); }
  void ShowOnScreenKeyboard() { keyboard_.Show(); }
  // Interfaces being read (tests).
  size_t OpenInterfaces() { return input_ ? input_->OpenCount() : 0; }
  // Runs the reports the reader threads queued; on the dialog's thread.
  void DrainReports();
  // Ends the dialog once `folder` is gone or replaced: a relay on a
  // simulated bus ends with the session that made the bus.
  void EndWhenFolderGoes(const std::string& folder);

 private:
  BoardSender sender_;
  OnScreenKeyboard& keyboard_;
  platform::HidBus* hid_;
  std::unique_ptr<platform::FdWaker> waker_;
  std::unique_ptr<platform::RawInput> input_;
};

}  // namespace relay
