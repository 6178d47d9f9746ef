// Calibration data file (".cdat"): one 2-point calibration record, saved so
// that a calibration can be carried to another frame of the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace device {

constexpr int ERR_CALFILE_OPEN = 80;    // the file cannot be opened, read or written
constexpr int ERR_CALFILE_FORMAT = 82;  // wrong version or checksum, or a value the frame cannot hold

// The 2-point calibration record, 48 bytes as in the file: two corner points
// in device units and the "%d-%d" channel-count text (UTF-16, NUL-terminated
// when shorter than 16 units).
struct CalData2 {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
  char16_t deviceId[16] = {};
};
static_assert(sizeof(CalData2) == 48, "CalData2 is 48 bytes in memory and in the file");
static_assert(sizeof(char16_t) == 2, "device ID units are UTF-16");

constexpr int32_t kCalFileVersion = 1;
// Each of x1, y1, x2, y2 lies in 0..kCalValueMax: the frame takes 16 bits.
constexpr int32_t kCalValueMax = 0xFFFF;
constexpr size_t kCalFileSize = 56;  // version, checksum, 48 scrambled record bytes

// Sum of the 48 record bytes, each taken as a signed 8-bit value.
int32_t CalDataChecksum(const CalData2& record);

// The 56 file bytes of a record. Units after the ID's terminator are written
// as zeros, so the same values always give the same file.
void EncodeCalDataFile(const CalData2& record, uint8_t out[kCalFileSize]);
// Decodes file bytes: 0; 82 with the record untouched (no whole version, or
// not version 1); 82 with the record filled (checksum mismatch, or a value
// outside 0..kCalValueMax). Stored bytes
// missing at the end of a shorter file count as 0; bytes after the first 56
// are ignored.
int DecodeCalDataFile(const uint8_t* data, size_t size, CalData2* record);

// Writes through a temporary file in the same folder that replaces `path`
// only when every byte was written: 0 or 80, and on 80 the old file stays.
int WriteCalDataFile(const std::string& path, const CalData2& record);
// 0, 80 or 82 as DecodeCalDataFile.
int ReadCalDataFile(const std::string& path, CalData2* record);

// The ID text, never reading past the 16 units.
std::u16string CalDataDeviceId(const CalData2& record);

}  // namespace device
