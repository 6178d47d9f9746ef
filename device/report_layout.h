// Where each field of a frame request and reply sits: offset, width and
// byte order, named once for the command layer, the simulated frame and the
// tests. Bytes 0-2 of every report are the report id, the group and the
// sub-command (the reply's status in byte 2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace device::layout {

// A little-endian 16-bit field.
struct Le16Field {
  size_t at;
  uint16_t Get(const uint8_t* report) const { return uint16_t(report[at] | (report[at + 1] << 8)); }
  void Put(uint8_t* report, uint16_t v) const {
    report[at] = uint8_t(v & 0xFF);
    report[at + 1] = uint8_t(v >> 8);
  }
};

struct ByteField {
  size_t at;
  uint8_t Get(const uint8_t* report) const { return report[at]; }
  void Put(uint8_t* report, uint8_t v) const { report[at] = v; }
};

constexpr size_t kStatusByte = 2;

// FD A5 01: one block of a scan-data area.
namespace scan {
constexpr uint8_t kGroup = 0xA5;
constexpr uint8_t kSub = 0x01;
constexpr uint8_t kReplyStatus = 0x81;
constexpr int kAreas = 18;
// Request.
constexpr ByteField kArea{5};
constexpr Le16Field kFirst{6};   // first channel of the block
constexpr Le16Field kCount{8};   // values asked for
// Reply.
constexpr ByteField kValueCount{8};
constexpr size_t kValuesAt = 9;  // one unsigned byte per channel
constexpr int kMaxValues = 64 - int(kValuesAt);
}  // namespace scan

}  // namespace device::layout
