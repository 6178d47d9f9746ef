#include "relay/board_sender.h"

namespace relay {

bool BoardSender::SendBoardCommand(int code) {
  // A 32-bit tick count that wraps, as the relay has always counted.
  const uint32_t now = static_cast<uint32_t>(clock_.NowMs());
  const uint32_t elapsed = now - lastSend_;
  lastSend_ = now;
  if (elapsed < kDebounceMs) return false;
  const int64_t board = bus_.FindWindow(platform::msgbus::kWhiteBoardTitle);
  if (board == 0) return false;
  return bus_
      .SendMessage(board, kBoardHotkeyMessage, static_cast<int64_t>(code), 0, {}, kSendTimeoutMs)
      .ok();
}

}  // namespace relay
