// Turns one key report of the frame into what the relay does with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace relay {

struct KeyAction {
  enum Kind { Nothing, Code, Keyboard };
  Kind kind = Nothing;
  int code = 0;
  bool operator==(const KeyAction& o) const { return kind == o.kind && code == o.code; }
};

// `r` holds the first report of an input, `n` its size. Pure.
KeyAction DecodeKeyReport(const uint8_t* r, size_t n);

}  // namespace relay
