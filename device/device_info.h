// The frame's identity and geometry as the tool shows and uses it, and the
// calibration records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/firmware/calibration_file.h"

namespace device {

// Texts are UTF-8; bytes from the frame are widened one byte to one
// character (Latin-1).
struct DeviceInfo {
  int32_t xCount = 0;
  int32_t yCount = 0;
  std::string maxPoints;
  std::string vidPid;
  std::string model;
  std::string version;
  std::string subVersion;
  std::string checksum;
  std::string devicePath;
  std::string checksumDetail;
  std::string buildTime;
  int32_t infoByte10 = 0;
  int32_t infoByte11 = 0;
  int32_t infoByte12 = 0;
  int32_t infoByte13 = 0;
  int32_t warnLevelMiddle = 0;
  int32_t warnLevelOther = 0;
  int32_t infoByte36 = 0;
  int32_t infoByte37 = 0;
  int32_t xInfo1 = 0;
  int32_t yInfo1 = 0;
  int32_t xInfo2 = 0;
  int32_t yInfo2 = 0;
  int32_t xInfo3 = 0;
  int32_t yInfo3 = 0;
  std::vector<int32_t> xBoards;
  std::vector<int32_t> yBoards;
};

constexpr int kDeviceIdChars = 16;

// CalData2 (the 2-point record, also the calibration file's payload) comes
// with the file code; the 9-point record carries the same ID text.
struct CalData9 {
  int32_t values[18] = {};
  char16_t deviceId[kDeviceIdChars] = {};
};
static_assert(sizeof(CalData9) == 104, "CalData9 layout");

// The 9-point record's ID text, never reading past its 16 units (as
// CalDataDeviceId does for the 2-point record).
inline std::u16string CalDataDeviceId(const CalData9& record) {
  size_t n = 0;
  while (n < kDeviceIdChars && record.deviceId[n] != 0) ++n;
  return std::u16string(record.deviceId, n);
}

// Writes "%d-%d" into a device ID field, NUL-terminated and cut to fit.
void SetDeviceId(char16_t (&field)[kDeviceIdChars], int xCount, int yCount);
std::string DeviceIdText(const char16_t (&field)[kDeviceIdChars]);

}  // namespace device
