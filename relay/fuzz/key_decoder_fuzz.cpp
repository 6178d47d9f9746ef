// Any report decodes to nothing, a code or the keyboard, without reading
// past its end.
#include <vector>

#include "relay/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exact-size heap block
  relay::KeyAction a = relay::DecodeKeyReport(copy.data(), copy.size());
  if (a.kind == relay::KeyAction::Code && (a.code < -4 || a.code > 251)) __builtin_trap();
  return 0;
}
