// Feeds arbitrary bytes to the bus's frame reader and reply decoder.
#include <cstring>

#include "platform/msgbus/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::msgbus;
  size_t pos = 0;
  // Reads up to four frames back to back from one input, stopping at the first error. pos carries
  // the read position across them.
  for (int i = 0; i < 4; ++i) {
    Message m;
    FrameError e = ReadFrame([&](void* buf, size_t n) {
      // Written as size - pos so that adding n cannot overflow. Short input makes ReadFrame report
      // Truncated.
      if (size - pos < n) return false;
      std::memcpy(buf, data + pos, n);
      pos += n;
      return true;
    }, &m);
    if (e != FrameError::None) break;
    if (m.bytes.size() > kMaxBytes) __builtin_trap();
  }
  ReplyStatus status;
  int64_t result;
  DecodeReply(data, size, &status, &result);
  return 0;
}
