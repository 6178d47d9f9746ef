// The library's exported functions. Each runs the common prologue (the
// state built once, the library's device filter selected), sends its
// requests in order and stops at the first that fails.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "NorvashSDK.h"
#include "device/device_commands.h"
#include "device/hid_device.h"
#include "sdk/src/library_state.h"

namespace {

using device::Report;

// Returned for a null record before any library state is built, and by the calibration adjusters
// for an unknown type or an out-of-range sum, after their read.
constexpr int kRefused = 1;  // a refused argument or adjustment
// Device units per channel unit in hotkey zones: writes multiply by it and reads shift right by 5,
// which divides by the same 32. Example: channel 10 goes out as 320.
constexpr uint16_t kZoneScale = 32;

// A zero-filled frame with device::kAppReport in byte 0 and the group and subcommand in bytes 1
// and 2; every other byte stays zero.
Report Request(uint8_t group, uint8_t sub) {
  Report r{};
  r[0] = device::kAppReport;
  r[1] = group;
  r[2] = sub;
  return r;
}

// The one-byte argument goes at offset 5, the same offset from which the calibration-mode and
// touch-mode replies are read below.
Report Request(uint8_t group, uint8_t sub, uint8_t param) {
  Report r = Request(group, sub);
  r[5] = param;
  return r;
}

// A request whose reply only counts as success.
int Send(sdk::ExportCall& call, const Report& request) {
  // The reply buffer is local and discarded, so the caller gets only Transact's code.
  Report reply{};
  return call.Device().Transact(request, reply);
}

// Little-endian read of bytes at and at+1. Example: 0x40, 0x00 gives 64.
uint16_t Le16(const Report& r, size_t at) { return static_cast<uint16_t>(r[at] | (r[at + 1] << 8)); }

// Low byte first, the order Le16 reads back.
void PutLe16(Report& r, size_t at, uint16_t value) {
  r[at] = static_cast<uint8_t>(value & 0xFF);
  r[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Base-10 value of a text: leading white space, an optional sign, digits up
// to the first non-digit; 0 without digits. Held to the int32 range.
int32_t DecimalValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // Only one sign is taken: "+-5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // Example: "0216" gives 216, and "15a3" stops at 'a' and gives 15.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capping at 2^31 after each digit keeps long digit runs from overflowing int64. It also lets
    // "-2147483648" keep its exact value, while the positive side is clamped one lower below.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 31);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A UTF-8 text into a NUL-terminated UTF-16 field, cut to fit. The device
// texts hold one character per frame byte, so every character is one unit.
template <size_t N>
void CopyText(char16_t (&field)[N], const std::string& text) {
  size_t out = 0;
  // out + 1 < N keeps the last unit for the terminator: a 32-unit field takes at most 31
  // characters.
  for (size_t i = 0; i < text.size() && out + 1 < N;) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The fallback for a lead byte that fits no handled form, or a sequence cut short by the end
    // of the text. Such a byte consumes only itself.
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
      c = ((b & 0x1F) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
      c = ((b & 0x0F) << 12) | ((static_cast<uint8_t>(text[i + 1]) & 0x3F) << 6) |
          (static_cast<uint8_t>(text[i + 2]) & 0x3F);
      len = 3;
    }
    field[out++] = c > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(c);
    i += len;
  }
  // Fills from the terminator to the end, so none of the caller's earlier bytes remain after the
  // text.
  std::fill(field + out, field + N, u'\0');
}

// The value that a calibration adjustment leaves, or -1 when it would leave
// the frame's 16-bit range (it would wrap on the wire).
int32_t Adjusted(int32_t value, int delta) {
  // Widened to 64 bits so the sum cannot overflow before the range test.
  const int64_t sum = int64_t{value} + delta;
  // Example: 65530 + 6 = 65536 gives -1, 65530 + 5 = 65535 is kept, and 0 - 1 gives -1.
  return (sum < 0 || sum > 0xFFFF) ? -1 : static_cast<int32_t>(sum);
}

// Types 5-22 of the nine-point adjustment: the value index within CalData9.
int NinePointValue(int type) {
  static const int kPointOrder[9] = {0, 6, 1, 5, 4, 7, 3, 8, 2};
  // Types 5-13 pick the even value and types 14-22 the odd value of the point listed in
  // kPointOrder. Example: type 6 gives 2 * 6 = 12, and type 15 gives 13.
  if (type >= 5 && type <= 13) return 2 * kPointOrder[type - 5];
  if (type >= 14 && type <= 22) return 2 * kPointOrder[type - 14] + 1;
  // The caller turns -1 into kRefused, after its read.
  return -1;
}

}  // namespace

extern "C" {

NORVASH_SDK_API int DLLGetDeviceInfo(SdkDeviceInfo* info) {
  // Refused before ExportCall, so a null record builds no state and sends nothing.
  if (!info) return kRefused;
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceInfo got;
  // The record is written only after success, so on any failure the caller's contents stay as they
  // were.
  const int rc = call.Select().GetDeviceInfo(got);
  if (rc != device::kOk) return rc;
  info->xCount = got.xCount;
  info->yCount = got.yCount;
  // maxPoints and version arrive as text and are converted to numbers here.
  info->maxPoints = DecimalValue(got.maxPoints);
  CopyText(info->model, got.model);
  CopyText(info->checksum, got.checksum);
  info->version = DecimalValue(got.version);
  return device::kOk;
}

NORVASH_SDK_API int DLLGetHotKeyInfo(HotKeyInfo* info, int index) {
  if (!info) return kRefused;
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  Report reply{};
  // The index is cut to its low byte, so 256 reads zone 0.
  const int rc = call.Device().Transact(Request(0xAB, 0x01, static_cast<uint8_t>(index)), reply);
  if (rc != device::kOk) return rc;
  // Field by field: the pad byte is the caller's.
  info->enabled = reply[7];
  // Shifting right by 5 divides the wire word by kZoneScale. Example: 0xFFFF gives 2047 and 0x20
  // gives 1.
  info->x1 = static_cast<uint16_t>(Le16(reply, 8) >> 5);
  info->y1 = static_cast<uint16_t>(Le16(reply, 10) >> 5);
  info->x2 = static_cast<uint16_t>(Le16(reply, 12) >> 5);
  info->y2 = static_cast<uint16_t>(Le16(reply, 14) >> 5);
  return device::kOk;
}

NORVASH_SDK_API int DLLSetHotKeyInfo(const HotKeyInfo* info, int index) {
  if (!info) return kRefused;
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  // The zone index goes in byte 6 and the enabled byte in 7, the same offsets DLLGetHotKeyInfo
  // reads from the reply.
  Report request = Request(0xAB, 0x00, 1);
  request[6] = static_cast<uint8_t>(index);
  request[7] = info->enabled;
  // Channel units to device units, kept to 16 bits as the frame stores them.
  PutLe16(request, 8, static_cast<uint16_t>(info->x1 * kZoneScale));
  // Example: 2048 * 32 = 65536 goes out as 0, while 2047 * 32 = 65504 is kept, so large values
  // wrap instead of failing.
  PutLe16(request, 10, static_cast<uint16_t>(info->y1 * kZoneScale));
  PutLe16(request, 12, static_cast<uint16_t>(info->x2 * kZoneScale));
  PutLe16(request, 14, static_cast<uint16_t>(info->y2 * kZoneScale));
  return Send(call, request);
}

NORVASH_SDK_API int DLLOpenHotKey(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  // The same request as DLLCloseHotKey, with argument 1 instead of 0.
  return Send(call, Request(0xAB, 0x03, 1));
}

NORVASH_SDK_API int DLLCloseHotKey(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  return Send(call, Request(0xAB, 0x03, 0));
}

NORVASH_SDK_API int DLLStartHotKeyCal(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  // The second request goes out only after the first succeeds. Otherwise the first one's code is
  // returned.
  const int rc = Send(call, Request(0xA4, 0x00, 0xCC));
  if (rc != device::kOk) return rc;
  return Send(call, Request(0xAB, 0x04, 1));
}

NORVASH_SDK_API int DLLStopHotKeyCal(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  // Mirrors DLLStartHotKeyCal: arguments 0xFF and 0 instead of 0xCC and 1, in the same order.
  const int rc = Send(call, Request(0xA4, 0x00, 0xFF));
  if (rc != device::kOk) return rc;
  return Send(call, Request(0xAB, 0x04, 0));
}

NORVASH_SDK_API void DLLSetHotKeyCallBack(HotKeyCallBack callBack) {
  // A null callback is ignored and the earlier one stays in place; the void return cannot report
  // it.
  if (!callBack) return;
  sdk::ExportCall call;
  if (!call.ok()) return;
  call.Select();
  // Records the host function and installs the library's own entry point in the device object. A
  // later call replaces the earlier callback.
  sdk::StoreHotKeyCallBack(call.Device(), callBack);
}

NORVASH_SDK_API void DLLSetHotKeyCalPointCallBack(HotKeyCalPointCallBack callBack) {
  if (!callBack) return;
  sdk::ExportCall call;
  if (!call.ok()) return;
  call.Select();
  sdk::StoreHotKeyCalPointCallBack(call.Device(), callBack);
}

NORVASH_SDK_API void DLLSetPenStatusCallBack(PenStatusCallBack callBack) {
  if (!callBack) return;
  sdk::ExportCall call;
  if (!call.ok()) return;
  call.Select();
  sdk::StorePenStatusCallBack(call.Device(), callBack);
}

NORVASH_SDK_API int DLLGetPenStatus(PenStatus* status) {
  if (!status) return kRefused;
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::PenStatus got{};
  const int rc = call.Select().GetPenStatus(got);
  if (rc != device::kOk) return rc;
  // Slots are copied one by one into the host's record; on failure the record keeps its old
  // contents.
  for (int i = 0; i < 6; ++i) status->slot[i] = got.slot[i];
  return device::kOk;
}

NORVASH_SDK_API int DLLGetCalibrationMode(int* mode) {
  if (!mode) return kRefused;
  sdk::ExportCall call;
  // Unlike the other getters, *mode is written on every path past the null check: 0 with no state,
  // and 0 after a failed request.
  if (!call.ok()) {
    *mode = 0;
    return device::ERR_NO_DEVICE;
  }
  call.Select();
  Report reply{};
  // The mode is byte 5 of the reply. The code passes through unchanged.
  const int rc = call.Device().Transact(Request(0xA1, 0x05), reply);
  *mode = rc == device::kOk ? reply[5] : 0;
  return rc;
}

NORVASH_SDK_API int DLLSetCalibrationMode(int mode) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  // mode is cut to its low byte.
  return Send(call, Request(0xA1, 0x06, static_cast<uint8_t>(mode)));
}

NORVASH_SDK_API int DLLResetCalibration(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  call.Select();
  return Send(call, Request(0xA1, 0x04));
}

NORVASH_SDK_API int DLLDeviceCalibration(int type, int delta) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  device::CalData2 data{};
  // The values are read before the type is checked. So even a refused type costs one read, and a
  // failed read returns its own code rather than kRefused.
  const int rc = commands.ReadCalData2(data);
  if (rc != device::kOk) return rc;
  // Types 1-4 select x1, y1, x2, y2 in that order.
  int32_t* fields[4] = {&data.x1, &data.y1, &data.x2, &data.y2};
  if (type < 1 || type > 4) return kRefused;
  const int32_t value = Adjusted(*fields[type - 1], delta);
  // A refused sum returns before the write, leaving the device's values unchanged.
  if (value < 0) return kRefused;
  *fields[type - 1] = value;
  // Only writes; committing is left to DLLSaveCalibration.
  return commands.WriteCalData2(data);
}

NORVASH_SDK_API int DLLDeviceCalibration9(int type, int delta) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  device::CalData9 data{};
  const int rc = commands.ReadCalData9(data);
  if (rc != device::kOk) return rc;
  // Same order as the two-point adjuster: read, type test, range test, then a single write.
  const int index = NinePointValue(type);
  if (index < 0) return kRefused;
  const int32_t value = Adjusted(data.values[index], delta);
  if (value < 0) return kRefused;
  data.values[index] = value;
  return commands.WriteCalData9(data);
}

NORVASH_SDK_API int DLLSaveCalibration(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  device::CalData2 data{};
  const int rc = commands.ReadCalData2(data);
  if (rc != device::kOk) return rc;
  // Saves exactly the values just read, unchanged. A failed read returns before any write or
  // commit.
  return commands.SaveCalData2(data);  // write, then commit
}

NORVASH_SDK_API int DLLSaveCalibration9(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  device::CalData9 data{};
  const int rc = commands.ReadCalData9(data);
  if (rc != device::kOk) return rc;
  return commands.SaveCalData9(data);
}

NORVASH_SDK_API int DLLStartCalibration(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  Report reply{};
  // If this read fails, nothing more is sent and the saved mode is left unchanged.
  int rc = call.Device().Transact(Request(0xA4, 0x04), reply);
  if (rc != device::kOk) return rc;
  // Stored before the requests below, so the mode stays saved even if one of them fails.
  sdk::SavedTouchMode().store(reply[5]);
  // The same request that DLLEndCalibration sends with the saved mode, here with 1.
  rc = Send(call, Request(0xA4, 0x00, 1));
  if (rc != device::kOk) return rc;
  rc = Send(call, Request(0x04, 0x00));
  if (rc != device::kOk) return rc;
  // State 0 is set last; DLLEndCalibration sets 1.
  return commands.SetCalibrationState(0);
}

NORVASH_SDK_API int DLLEndCalibration(void) {
  sdk::ExportCall call;
  if (!call.ok()) return device::ERR_NO_DEVICE;
  device::DeviceCommands& commands = call.Select();
  // If DLLStartCalibration never ran in this load, the atomic still holds its initial 0, and 0 is
  // sent.
  int rc = Send(call, Request(0xA4, 0x00, static_cast<uint8_t>(sdk::SavedTouchMode().load())));
  if (rc != device::kOk) return rc;
  rc = Send(call, Request(0x04, 0x01));
  if (rc != device::kOk) return rc;
  return commands.SetCalibrationState(1);
}

// Exported under its plain C name with the value 0.
NORVASH_SDK_API int nNorvashSDK = 0;

}  // extern "C"

// Outside extern "C", so it is exported under its C++ mangled name.
NORVASH_SDK_API int fnNorvashSDK(void) { return 42; }

CNorvashSDK::CNorvashSDK() = default;

// Copies nothing and returns the object itself.
CNorvashSDK& CNorvashSDK::operator=(const CNorvashSDK&) { return *this; }
