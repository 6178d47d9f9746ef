/*
 * Turns a Message into bytes and back. Fields are fixed width and little-endian, and the payload
 * follows the header. A separate fixed-size reply carries a status and a result. Frames are read
 * through a caller-supplied exact-read function, so any byte source works.
 */
#include "platform/msgbus/frame.h"

#include <cstring>

namespace platform::msgbus {
namespace {

void Put(std::string& out, uint64_t v, int bytes) {
  // Low byte first: for example, 0x0102 with bytes 4 gives 02 01 00 00.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

std::string EncodeFrame(const Message& m) {
  std::string out;
  out.reserve(kHeaderSize + m.bytes.size());
  Put(out, kFrameMagic, 4);
  Put(out, m.msg, 4);
  Put(out, static_cast<uint64_t>(m.wParam), 8);
  Put(out, static_cast<uint64_t>(m.lParam), 8);
  Put(out, m.bytes.size(), 4);
  out += m.bytes;
  return out;
}

FrameError ReadFrame(const ReadExact& read, Message* out) {
  uint8_t h[kHeaderSize];
  if (!read(h, sizeof h)) return FrameError::Truncated;
  if (Get(h, 4) != kFrameMagic) return FrameError::BadMagic;
  // The byte count sits at offset 24, after the magic, msg, wParam and lParam fields (4+4+8+8).
  const uint64_t size = Get(h + 24, 4);
  if (size > kMaxBytes) return FrameError::TooLarge;
  out->msg = static_cast<uint32_t>(Get(h + 4, 4));
  out->wParam = static_cast<int64_t>(Get(h + 8, 8));
  out->lParam = static_cast<int64_t>(Get(h + 16, 8));
  // Sized only after the limit check, so at most kMaxBytes is allocated. A zero length skips the
  // second read.
  out->bytes.assign(size, '\0');
  if (size > 0 && !read(out->bytes.data(), size)) return FrameError::Truncated;
  return FrameError::None;
}

std::string EncodeReply(ReplyStatus status, int64_t result) {
  std::string out;
  Put(out, static_cast<uint32_t>(status), 4);
  Put(out, static_cast<uint64_t>(result), 8);
  return out;
}

bool DecodeReply(const uint8_t* data, size_t n, ReplyStatus* status, int64_t* result) {
  if (n != kReplySize) return false;
  const uint32_t s = static_cast<uint32_t>(Get(data, 4));
  // Any other status word is rejected, so an unknown value is never cast into the enum.
  if (s != static_cast<uint32_t>(ReplyStatus::Handled) &&
      s != static_cast<uint32_t>(ReplyStatus::Refused)) {
    return false;
  }
  *status = static_cast<ReplyStatus>(s);
  *result = static_cast<int64_t>(Get(data + 4, 8));
  return true;
}

}  // namespace platform::msgbus
