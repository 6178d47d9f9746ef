// Sends a command code to the board window, at most one per 100 ms.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/msgbus/msgbus.h"

namespace relay {

constexpr uint32_t kBoardHotkeyMessage = 3127;
constexpr int64_t kDebounceMs = 100;
// A hung board must not stall the relay for good.
constexpr int kSendTimeoutMs = 1000;

class BoardSender {
 public:
  BoardSender(platform::msgbus::Bus& bus, platform::Clock& clock) : bus_(bus), clock_(clock) {}
  // True when the board's handler ran. Every call, sent or dropped, starts
  // the next 100 ms.
  bool SendBoardCommand(int code);

 private:
  platform::msgbus::Bus& bus_;
  platform::Clock& clock_;
  uint32_t lastSend_ = 0;
};

}  // namespace relay
