// Wire form of one message: a fixed little-endian header (magic, message,
// wParam, lParam, byte count) followed by the bytes; the answer is a status
// and the handler's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/msgbus/msgbus.h"

namespace platform::msgbus {

constexpr uint32_t kFrameMagic = 0x424d564e;  // "NVMB"
constexpr size_t kHeaderSize = 4 + 4 + 8 + 8 + 4;
constexpr size_t kReplySize = 4 + 8;

enum class ReplyStatus : uint32_t { Handled = 1, Refused = 2 };

std::string EncodeFrame(const Message& m);

// Reads exactly n bytes into buf; false when the source ended or failed.
using ReadExact = std::function<bool(void* buf, size_t n)>;

enum class FrameError { None, Truncated, BadMagic, TooLarge };

// Reads one frame. Never allocates more than kMaxBytes for the payload, and
// only after the header has declared no more than that.
FrameError ReadFrame(const ReadExact& read, Message* out);

std::string EncodeReply(ReplyStatus status, int64_t result);
bool DecodeReply(const uint8_t* data, size_t n, ReplyStatus* status, int64_t* result);

}  // namespace platform::msgbus
