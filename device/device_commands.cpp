/*
 * Turns the frame's requests into typed operations over one HidDevice: each builds a report whose
 * first bytes are kAppReport, group, sub and selector, sends it through Transact, and decodes
 * fixed reply bytes or layout fields into the caller's struct. One process-wide instance is
 * created lazily and torn down at exit after the kept exit stops have run. When the device profile
 * asks for filter discovery, every public operation first narrows the device filter through
 * SelectDevice. GetDeviceInfo also keeps a copy of its result under infoMutex_ for Info() to hand
 * out.
 */
#include "device/device_commands.h"

#include "platform/exit_stops.h"
#include "device/report_layout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "device/report_layout.h"

namespace device {
namespace {

// Serialises creation and destruction; the atomic below lets an already created instance be read
// without taking it.
std::mutex g_instanceMutex;
std::atomic<DeviceCommands*> g_instance{nullptr};

// At exit: the program's workers that use the object are stopped first.
struct InstanceReaper {
  // Stopping the workers first means none of them can still be using the object when it is
  // deleted.
  ~InstanceReaper() {
    platform::RunKeptExitStops();
    DeviceCommands::DestroyInstance();
  }
};

// One byte from the frame as one character (Latin-1), in UTF-8.
void AppendByte(std::string& s, uint8_t b) {
  // Bytes from 0x80 up become two UTF-8 bytes, for example 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
  // (0x80 | 0x29).
  if (b < 0x80) {
    s.push_back(static_cast<char>(b));
  } else {
    s.push_back(static_cast<char>(0xC0 | (b >> 6)));
    s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

// The high byte is printed first, so a little-endian pair with r[22]=0x10 and r[23]=0x02 gives
// "0210". Eight chars hold the four digits and the NUL.
std::string Hex2(uint8_t hi, uint8_t lo) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x", hi, lo);
  return text;
}

// Every byte after the selector stays zero.
Report Request(uint8_t group, uint8_t sub, uint8_t selector = 0) {
  Report r{};
  r[0] = kAppReport;
  r[1] = group;
  r[2] = sub;
  r[3] = selector;
  return r;
}

// Model text count (byte 3 of A3 01) can reach at most the end of the report.
constexpr int kMaxModelChars = static_cast<int>(kReportSize) - 5;
// Byte offset in the FD A5 00 reply where the X board string begins.
constexpr size_t kBoardStringStart = 16;

}  // namespace

// Example: 120 and 68 give "120-68". The field is zeroed first and at most 15 units are copied, so
// it always ends in a NUL.
void SetDeviceId(char16_t (&field)[kDeviceIdChars], int xCount, int yCount) {
  char text[32];
  std::snprintf(text, sizeof text, "%d-%d", xCount, yCount);
  std::fill(std::begin(field), std::end(field), u'\0');
  for (int i = 0; i < kDeviceIdChars - 1 && text[i]; ++i) field[i] = static_cast<char16_t>(text[i]);
}

// Stops at the first NUL or after 16 units; any unit outside ASCII becomes '?'.
std::string DeviceIdText(const char16_t (&field)[kDeviceIdChars]) {
  std::string s;
  for (int i = 0; i < kDeviceIdChars && field[i]; ++i) {
    s.push_back(field[i] < 0x80 ? static_cast<char>(field[i]) : '?');
  }
  return s;
}

// Two NUL-terminated strings lie back to back. 'A', 'B' and 'C' stand for 64, 32 and 48, and
// anything else is read as up to two decimal characters. Example "A12B\0C\0" gives X [64, 12, 32]
// and Y [48]. With "x5" the digit loop stops at once, so 0 is pushed and both characters are
// skipped. Each pass advances at least one byte, so the loop ends.
void ParseBoardStrings(const uint8_t* reply, std::vector<int32_t>& xBoards,
                       std::vector<int32_t>& yBoards) {
  size_t pos = kBoardStringStart;
  auto parseOne = [&](std::vector<int32_t>& boards) {
    while (pos < kReportSize && reply[pos] != 0) {
      switch (reply[pos]) {
        case 'A': boards.push_back(64); ++pos; continue;
        case 'B': boards.push_back(32); ++pos; continue;
        case 'C': boards.push_back(48); ++pos; continue;
        default: break;
      }
      // A two-character decimal number: at most two characters, never past
      // the string's NUL or the report's end.
      size_t len = 0;
      while (len < 2 && pos + len < kReportSize && reply[pos + len] != 0) ++len;
      int32_t value = 0;
      for (size_t i = 0; i < len; ++i) {
        const uint8_t c = reply[pos + i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
      }
      boards.push_back(value);
      pos += len;
    }
    // With no NUL before the report's end, pos stays at kReportSize and the Y list comes out
    // empty.
    if (pos < kReportSize) ++pos;  // the terminating NUL
  };
  parseOne(xBoards);
  parseOne(yBoards);
}

DeviceCommands::DeviceCommands(HidDevice* device) : device_(device) {}

// The acquire load pairs with the release store below, and the second load under the lock stops
// two threads from both creating an instance. The reaper is constructed only when the first
// instance is made.
DeviceCommands* DeviceCommands::Instance() {
  DeviceCommands* commands = g_instance.load(std::memory_order_acquire);
  if (commands) return commands;
  // The device first, so that its teardown runs after this object's.
  HidDevice* device = HidDevice::Instance();
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  commands = g_instance.load();
  if (!commands) {
    commands = new DeviceCommands(device);
    g_instance.store(commands, std::memory_order_release);
    static InstanceReaper reaper;
    (void)reaper;
  }
  return commands;
}

// The exchange under the lock means a second call deletes nullptr. The delete itself runs outside
// the lock.
void DeviceCommands::DestroyInstance() {
  DeviceCommands* commands;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    commands = g_instance.exchange(nullptr);
  }
  delete commands;
}

// Fields not set here keep their current values from the device's filter.
void DeviceCommands::SelectDevice() {
  DeviceFilter filter = device_->Filter();
  const bool open = device_->IsOpen();
  filter.throttle = 1;
  filter.productId = 0;
  filter.vendorId = 0x1101;
  filter.pathFragment = kVendorCollection;
  // The identity of a device that is already open stays readable.
  if (!open) {
    filter.versionNumber = 0;
    filter.devicePath.clear();
  }
  device_->SetFilter(filter);
}

void DeviceCommands::Prologue() {
  if (device_->Profile().filterDiscovery) SelectDevice();
}

int DeviceCommands::Send(uint8_t group, uint8_t sub, uint8_t selector, Report& reply,
                         int timeoutMs) {
  return device_->Transact(Request(group, sub, selector), reply, timeoutMs);
}

// Sends A3 00, A3 01, A5 00 and A8 10 in that order. Any failing step returns at once, leaving out
// partly filled and info_ unchanged.
int DeviceCommands::GetDeviceInfo(DeviceInfo& out) {
  Prologue();
  Report r{};
  int rc = Send(0xA3, 0x00, 0, r);
  if (rc != kOk) return rc;
  if (r[2] != 0x80) return ERR_BAD_STATUS;

  char text[40];
  // Example: r18=0x11, r19=0x01, r20=0x34, r21=0x12 give "1101&1234", with the second pair's bytes
  // swapped.
  std::snprintf(text, sizeof text, "%02x%02x&%02x%02x", r[18], r[19], r[21], r[20]);
  out.vidPid = text;
  out.version = Hex2(r[23], r[22]);
  out.checksum = Hex2(r[9], r[8]);
  std::transform(out.checksum.begin(), out.checksum.end(), out.checksum.begin(),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
  out.maxPoints = std::to_string(r[11]);
  // A count byte of 0 or 0xFF marks the point count with "(F)".
  if (r[10] == 0 || r[10] == 0xFF) out.maxPoints += "(F)";
  out.buildTime.clear();
  for (int i = 24; i < 44 && r[i]; ++i) AppendByte(out.buildTime, r[i]);
  out.subVersion = Hex2(r[47], r[46]);

  r.fill(0);
  rc = Send(0xA3, 0x01, 0, r);
  if (rc != kOk) return rc;
  out.model.clear();
  // A count byte of 200 is clamped so that the index 5 + i stays inside the report.
  const int chars = std::min<int>(r[3], kMaxModelChars);
  for (int i = 0; i < chars && r[5 + i]; ++i) AppendByte(out.model, r[5 + i]);

  r.fill(0);
  rc = Send(0xA5, 0x00, 0, r);
  if (rc != kOk) return rc;
  // Little-endian 16-bit counts, for example r6=0x78 and r7=0 give 120.
  out.xCount = r[6] + 256 * r[7];
  out.yCount = r[8] + 256 * r[9];
  out.infoByte10 = r[10];
  out.infoByte11 = r[11];
  out.infoByte12 = r[12];
  out.infoByte13 = r[13];
  out.warnLevelMiddle = r[14];
  out.warnLevelOther = r[15];
  out.xBoards.clear();
  out.yBoards.clear();
  ParseBoardStrings(r.data(), out.xBoards, out.yBoards);
  out.infoByte36 = r[36];
  out.infoByte37 = r[37];

  out.devicePath = device_->Filter().devicePath;

  r.fill(0);
  rc = Send(0xA8, 0x10, 0, r);
  if (rc != kOk) return rc;
  out.checksumDetail.clear();
  // Only a 0x90 status adds the detail; its four bytes are printed in decimal with no separators,
  // so 1, 2, 3, 4 give " | 1234".
  if (r[2] == 0x90) {
    std::snprintf(text, sizeof text, " | %d%d%d%d", r[5], r[6], r[7], r[8]);
    out.checksumDetail = text;
  }
  out.xInfo1 = r[10];
  out.yInfo1 = r[12];
  out.xInfo2 = r[6];
  out.yInfo2 = r[8];
  out.xInfo3 = r[9];
  out.yInfo3 = r[11];

  // info_ changes only after every request has succeeded.
  std::lock_guard<std::mutex> lock(infoMutex_);
  info_ = out;
  return kOk;
}

int DeviceCommands::ReadScanData(int count, uint8_t area, std::vector<int>& out,
                                 const std::function<bool()>& stop) {
  namespace scan = layout::scan;
  Prologue();
  out.clear();
  // Example: count 120 gives blocks at offsets 0, 55 and 110, asking for 55, 55 and 10 values.
  for (int offset = 0; offset < count; offset += kScanBlock) {
    // A stop returns kOk with the values read so far.
    if (stop && stop()) return kOk;
    const int n = std::min(kScanBlock, count - offset);
    Report request = Request(scan::kGroup, scan::kSub);
    scan::kArea.Put(request.data(), area);
    scan::kFirst.Put(request.data(), static_cast<uint16_t>(offset));
    scan::kCount.Put(request.data(), static_cast<uint16_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    Report r{};
    const int rc = device_->Transact(request, r, kScanTimeoutMs);
    if (rc != kOk) return rc;
    // An unexpected status also ends the read with kOk and a short list.
    if (r[layout::kStatusByte] != scan::kReplyStatus) return kOk;
    // The frame's own count is trusted no further than the request and the report.
    const int values = std::min({static_cast<int>(scan::kValueCount.Get(r.data())), n, scan::kMaxValues});
    for (int i = 0; i < values; ++i) out.push_back(r[scan::kValuesAt + i]);
  }
  return kOk;
}

// Runs no Prologue of its own; its callers have already run it.
int DeviceCommands::ReadSizeText(char16_t (&field)[kDeviceIdChars]) {
  Report r{};
  const int rc = Send(layout::geometry::kRead.group, layout::geometry::kRead.sub, 0, r);
  if (rc != kOk) return rc;
  SetDeviceId(field, layout::geometry::kXCount.Get(r.data()), layout::geometry::kYCount.Get(r.data()));
  return kOk;
}

int DeviceCommands::ReadCalData2(CalData2& out) {
  Prologue();
  Report r{};
  namespace cal = layout::cal;
  int rc = Send(cal::kRead2.group, cal::kRead2.sub, cal::kRead2.selector, r);
  if (rc != kOk) return rc;
  out.x1 = cal::kX1.Get(r.data());
  out.y1 = cal::kY1.Get(r.data());
  out.x2 = cal::kX2.Get(r.data());
  out.y2 = cal::kY2.Get(r.data());
  // The ID text comes from a separate geometry read, whose result code becomes the method's
  // result.
  return ReadSizeText(out.deviceId);
}

int DeviceCommands::ReadCalData9(CalData9& out) {
  Prologue();
  Report r{};
  namespace cal = layout::cal;
  int rc = Send(cal::kRead9.group, cal::kRead9.sub, cal::kRead9.selector, r);
  if (rc != kOk) return rc;
  for (int i = 0; i < cal::kValues9; ++i) out.values[i] = cal::Value9(i).Get(r.data());
  return ReadSizeText(out.deviceId);
}

int DeviceCommands::WriteCalData2(const CalData2& in) {
  Prologue();
  namespace cal = layout::cal;
  Report request = Request(cal::kWrite2.group, cal::kWrite2.sub, cal::kWrite2.selector);
  // Expands the two points into four corners: (x1,y1), (x2,y1), (x2,y2), (x1,y2).
  const int32_t corners[cal::kCorners2Words] = {in.x1, in.y1, in.x2, in.y1, in.x2, in.y2, in.x1, in.y2};
  for (int i = 0; i < cal::kCorners2Words; ++i) cal::Corner2Word(i).Put(request.data(), uint16_t(corners[i]));
  Report r{};
  return device_->Transact(request, r, kDefaultTimeoutMs);
}

int DeviceCommands::WriteCalData9(const CalData9& in) {
  Prologue();
  namespace cal = layout::cal;
  Report request = Request(cal::kWrite9.group, cal::kWrite9.sub, cal::kWrite9.selector);
  for (int i = 0; i < cal::kValues9; ++i) cal::Value9(i).Put(request.data(), uint16_t(in.values[i]));
  Report r{};
  return device_->Transact(request, r, kDefaultTimeoutMs);
}

// The commit request is sent only after the write has succeeded.
int DeviceCommands::SaveCalData2(const CalData2& in) {
  int rc = WriteCalData2(in);
  if (rc != kOk) return rc;
  Report r{};
  return Send(layout::cal::kCommit2.group, layout::cal::kCommit2.sub, layout::cal::kCommit2.selector, r);
}

int DeviceCommands::SaveCalData9(const CalData9& in) {
  int rc = WriteCalData9(in);
  if (rc != kOk) return rc;
  Report r{};
  return Send(layout::cal::kCommit9.group, layout::cal::kCommit9.sub, layout::cal::kCommit9.selector, r);
}

int DeviceCommands::GetTouchMode(int& out) {
  Prologue();
  Report r{};
  const int rc = Send(layout::settings::kGetReportMode.group, layout::settings::kGetReportMode.sub, 0, r);
  // out is left untouched when the request fails.
  if (rc == kOk) out = layout::settings::kReportMode.Get(r.data());
  return rc;
}

int DeviceCommands::GetRotation(int& out) {
  Prologue();
  Report r{};
  const int rc = Send(layout::settings::kGetRotation.group, layout::settings::kGetRotation.sub, 0, r);
  // out is taken from the reply whatever rc is, so only rc says whether it holds a value.
  out = layout::settings::kRotation.Get(r.data());
  return rc;
}

int DeviceCommands::GetReverse(int& out) {
  Prologue();
  Report r{};
  const int rc = Send(layout::settings::kGetReverse.group, layout::settings::kGetReverse.sub, 0, r);
  // 0x83: the frame has no reverse setting (recognised by the echo in 5-6).
  out = r[layout::kStatusByte] == layout::settings::kNoReverseStatus ? 0 : layout::settings::kReverse.Get(r.data());
  return rc;
}

int DeviceCommands::SetCalibrationState(int flag) {
  Prologue();
  Report request = Request(layout::cal::kStateFlag.group, layout::cal::kStateFlag.sub);
  layout::cal::kStateValue.Put(request.data(), uint8_t(flag));
  Report r{};
  return device_->Transact(request, r, kDefaultTimeoutMs);
}

int DeviceCommands::GetPenStatus(PenStatus& out) {
  Prologue();
  Report r{};
  const int rc = Send(0xAC, 0x01, 0, r);
  // Each slot is reply byte 5 + i plus one, so a 0 byte gives 1. The slots are filled whatever rc
  // is.
  for (int i = 0; i < 6; ++i) out.slot[i] = r[5 + i] + 1;
  return rc;
}

void DeviceCommands::CloseDevice() {
  if (device_->IsOpen()) device_->Disconnect();
}

// Returns a copy taken under the lock, so it never shows a half-written record.
DeviceInfo DeviceCommands::Info() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return info_;
}

}  // namespace device
