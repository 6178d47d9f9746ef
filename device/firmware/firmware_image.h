// Firmware image file ("*.bin") and the bootloader requests built from it.
// Everything here is pure: no files, no device. The engine in
// firmware_updater.h does the file reading and the traffic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device {

// Result codes of the firmware engine (beside the transaction codes 37-41).
constexpr int ERR_IMAGE_OPEN = 60;      // the file cannot be opened
constexpr int ERR_IMAGE_FORMAT = 61;    // wrong size, length or checksum
constexpr int ERR_IMAGE_REJECTED = 62;  // the bootloader refused the announcement

constexpr size_t kFirmwareReportSize = 64;
// The engine's two buffers; no image may ever exceed them.
constexpr size_t kImageBufferSize = 0xE0000;
// Payload starts after this header.
constexpr size_t kImageHeaderSize = 256;
// Data bytes carried by one FB A0 02 block.
constexpr size_t kBlockDataSize = 56;

// Time-outs of the bootloader requests, in ms.
constexpr int kProbeTimeoutMs = 1000;
constexpr int kAnnounceTimeoutMs = 10000;
constexpr int kBlockTimeoutMs = 400;
constexpr int kEndTimeoutMs = 2000;
constexpr int kEndPauseMs = 100;

// The earlier tool build (NorvashTest) differs in its size table and length
// form; the tool build is the current one.
enum class FirmwareRevision { Tool, Earlier };

// No size selected yet: nothing can match it.
constexpr int kNoImageSize = -1;
// The earlier build skips the size check for this bootloader version ...
constexpr int kEarlierAnySizeVersion = 0x1503;
// ... but never takes a file larger than the largest image it knows.
constexpr int kEarlierMaxImageSize = 0x10000;

struct ImageSizes {
  int expectedSize = kNoImageSize;
  int altExpectedSize = kNoImageSize;
  bool threeByteLength = false;  // length at offsets 63..65 instead of 64..65
  bool anySize = false;          // earlier build, version 0x1503
};

// Sizes that a bootloader of this HID version number accepts.
ImageSizes ImageSizesForVersion(int versionNumber, FirmwareRevision revision);

// True when a file of `size` bytes passes the size rule (nothing about content).
bool ImageSizeAccepted(const ImageSizes& sizes, size_t size);

// Header fields of a checked image.
struct ImageHeader {
  uint8_t key = 0;
  uint32_t payloadLength = 0;
  uint16_t checksum = 0;
};

// Checks an image held in memory: size rule, payload length within the file,
// checksum. Returns 0 (and fills *header) or ERR_IMAGE_FORMAT.
int CheckImage(const uint8_t* image, size_t size, const ImageSizes& sizes, ImageHeader* header);

// Two's complement of the 16-bit sum: payload plus checksum add up to 0.
uint16_t PayloadChecksum(const uint8_t* payload, size_t length);

// FB A0 00: is the bootloader there.
void BuildProbeRequest(uint8_t request[kFirmwareReportSize]);
// FB A0 01 from a checked image (at least kImageHeaderSize bytes): key byte
// and the header bytes 66..68 and 70..89 as stored.
void BuildAnnounceRequest(const uint8_t* image, uint8_t request[kFirmwareReportSize]);
// Number of FB A0 02 blocks for a payload.
size_t BlockCount(size_t payloadLength);
// FB A0 02 for block `index`: number modulo 256, 56 data bytes, zeros past
// the end of the payload.
void BuildBlockRequest(const uint8_t* payload, size_t payloadLength, size_t index,
                       uint8_t request[kFirmwareReportSize]);
// FB A0 03: end of image.
void BuildEndRequest(uint8_t request[kFirmwareReportSize]);

}  // namespace device
