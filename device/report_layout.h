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

// A big-endian 16-bit field (the calibration records). Put stores the
// value's low 16 bits.
struct Be16Field {
  size_t at;
  uint16_t Get(const uint8_t* report) const { return uint16_t((report[at] << 8) | report[at + 1]); }
  void Put(uint8_t* report, uint16_t v) const {
    report[at] = uint8_t(v >> 8);
    report[at + 1] = uint8_t(v & 0xFF);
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

// A request: group, sub-command and, where one command serves both
// calibration records, the selector in byte 3.
struct Command {
  uint8_t group;
  uint8_t sub;
  uint8_t selector;
};
constexpr size_t kGroupByte = 1;
constexpr size_t kSubByte = 2;
constexpr size_t kSelectorByte = 3;

// FD 04, FD A1, FD A2 12: calibration records, mode and state.
namespace cal {
constexpr uint8_t kSelect2Point = 0x01;
constexpr uint8_t kSelect9Point = 0x02;
constexpr Command kEnter{0x04, 0x00, 0};
constexpr Command kLeave{0x04, 0x01, 0};
constexpr Command kWrite2{0xA1, 0x01, kSelect2Point};
constexpr Command kWrite9{0xA1, 0x01, kSelect9Point};
constexpr Command kCommit2{0xA1, 0x02, kSelect2Point};
constexpr Command kCommit9{0xA1, 0x02, kSelect9Point};
constexpr Command kRead2{0xA1, 0x03, kSelect2Point};
constexpr Command kRead9{0xA1, 0x03, kSelect9Point};
constexpr Command kReset{0xA1, 0x04, 0};
constexpr Command kGetMode{0xA1, 0x05, 0};
constexpr Command kSetMode{0xA1, 0x06, 0};
constexpr Command kStateFlag{0xA2, 0x12, 0};
// The 2-point record travels as its four corners, eight words from byte 6
// in the order x1, y1, x2, y1, x2, y2, x1, y2 (write request and read reply
// alike); a reader takes x1, y1 from the first corner and x2, y2 from the
// third.
constexpr int kCorners2Words = 8;
constexpr Be16Field Corner2Word(int i) { return Be16Field{size_t(6 + 2 * i)}; }
constexpr Be16Field kX1 = Corner2Word(0);
constexpr Be16Field kY1 = Corner2Word(1);
constexpr Be16Field kX2 = Corner2Word(4);
constexpr Be16Field kY2 = Corner2Word(5);
// The 9-point record: 18 values from byte 6.
constexpr int kValues9 = 18;
constexpr Be16Field Value9(int i) { return Be16Field{size_t(6 + 2 * i)}; }
// 1 = 2-point, 2 = 9-point (reply of kGetMode, request of kSetMode).
constexpr ByteField kMode{5};
// kStateFlag's value: 0 while a calibration view runs, 1 after.
constexpr ByteField kStateValue{5};
}  // namespace cal

// FD A5 00: the channel counts behind the calibration records' ID text.
namespace geometry {
constexpr Command kRead{0xA5, 0x00, 0};
constexpr Le16Field kXCount{6};
constexpr Le16Field kYCount{8};
}  // namespace geometry

// One-byte settings, each in byte 5 of its request or reply.
namespace settings {
constexpr Command kSetReportMode{0xA4, 0x00, 0};
constexpr Command kGetReportMode{0xA4, 0x04, 0};
constexpr Command kGetRotation{0xA7, 0x02, 0};
constexpr Command kGetReverse{0xA7, 0x04, 0};
constexpr Command kSetRotation{0xA7, 0x00, 0x02};
constexpr Command kSetReverse{0xA7, 0x05, 0};
constexpr Command kSetOutputMode{0xA4, 0x16, 0};
constexpr Command kGetOutputMode{0xA4, 0x17, 0};
constexpr ByteField kOutputMode{5};  // 0 off, 1 general, 2 general-W, 3 FCT, 4 KM, 5 CW
constexpr ByteField kReportMode{5};  // 1 mouse, 2 single touch, 3 multi-touch
constexpr ByteField kRotation{5};    // 0..3
constexpr ByteField kReverse{5};     // 1 = mounted reversed
constexpr uint8_t kMouseMode = 1;
// Status of kGetReverse from a frame without the reverse setting.
constexpr uint8_t kNoReverseStatus = 0x83;
}  // namespace settings

// FD A8 00: the application jumps to its bootloader (byte 5 = 1).
namespace boot {
constexpr Command kJump{0xA8, 0x00, 0};
constexpr ByteField kJumpValue{5};
}  // namespace boot

// FD AB: hotkey zones along the frame's left and right edges.
namespace hotkey {
constexpr Command kWriteZone{0xAB, 0x00, 0};
constexpr Command kZonesOnOff{0xAB, 0x03, 0};
constexpr Command kPositioning{0xAB, 0x04, 0};
// kWriteZone: byte 5 is always 1, then the zone's index and whether it is
// active, and its corners in channels x 32.
constexpr uint8_t kZoneWrite = 1;
constexpr ByteField kZoneSelect{5};
constexpr ByteField kZoneIndex{6};
constexpr ByteField kZoneActive{7};
constexpr Le16Field kZoneX1{8};
constexpr Le16Field kZoneY1{10};
constexpr Le16Field kZoneX2{12};
constexpr Le16Field kZoneY2{14};
constexpr int kUnitsPerChannel = 32;
// kZonesOnOff, kPositioning: 1 on, 0 off.
constexpr ByteField kSwitch{5};
// Byte 5 of settings::kSetReportMode that enters and leaves the test mode.
constexpr uint8_t kEnterTestMode = 0xCC;
constexpr uint8_t kLeaveTestMode = 0xFF;
}  // namespace hotkey

}  // namespace device::layout
