/*
 * Checks a firmware image held in memory against a bootloader version's size rule and builds the
 * 64-byte bootloader requests from it. ImageSizesForVersion picks a row from one of two tables by
 * revision. CheckImage applies that rule, decodes the payload length and checksum from header
 * bytes XORed with the key byte at offset 69, and sums the payload after the 256-byte header.
 */
#include "device/firmware/firmware_image.h"

#include <cstring>

namespace device {

namespace {

// Header offsets.
constexpr size_t kLengthLow3 = 63;  // lowest byte, 3-byte form only
constexpr size_t kLengthLow = 64;
constexpr size_t kLengthHigh = 65;
constexpr size_t kChecksumLow = 66;
constexpr size_t kChecksumHigh = 67;
constexpr size_t kPassThrough = 68;
constexpr size_t kKey = 69;
constexpr size_t kAnnounceTail = 70;
constexpr size_t kAnnounceTailSize = 20;

// A file passes when its size equals expected or alt; threeByte puts the length at offsets 63..65.
struct SizeRow {
  int version;
  int expected;
  int alt;
  bool threeByte;
};

constexpr SizeRow kToolSizes[] = {
    {0x1305, 0xD000, 0xD000, false},
    {0x1410, 0xD800, 0xD800, false},
    {0x1507, 0x10000, 0xD800, false},
    {0x1606, 0x20000, 0x20000, true},
};
constexpr SizeRow kEarlierSizes[] = {
    {0x1305, 0xD000, 0xD000, false},
    {0x1410, 0xD800, 0xD800, false},
    {0x1507, 0x10000, 0x10000, false},
};
// A version missing from its table gets this for both sizes, so only a file of exactly 0x7FFF
// bytes passes, with the two-byte length form.
constexpr int kUnknownVersionSize = 0x7FFF;

template <size_t N>
ImageSizes Lookup(const SizeRow (&rows)[N], int version) {
  ImageSizes s;
  s.expectedSize = s.altExpectedSize = kUnknownVersionSize;
  for (const SizeRow& r : rows) {
    if (r.version == version) {
      s.expectedSize = r.expected;
      s.altExpectedSize = r.alt;
      s.threeByteLength = r.threeByte;
    }
  }
  return s;
}

void Clear(uint8_t request[kFirmwareReportSize]) { std::memset(request, 0, kFirmwareReportSize); }

// Clearing first leaves every byte a builder does not set at zero, such as bytes 3 and 4.
void Start(uint8_t request[kFirmwareReportSize], uint8_t sub) {
  Clear(request);
  request[0] = 0xFB;
  request[1] = 0xA0;
  request[2] = sub;
}

}  // namespace

static_assert(kImageHeaderSize > kAnnounceTail + kAnnounceTailSize, "header holds the announcement");
static_assert(kImageBufferSize >= 0x20000, "the largest image fits the buffers");

ImageSizes ImageSizesForVersion(int versionNumber, FirmwareRevision revision) {
  if (revision == FirmwareRevision::Tool) return Lookup(kToolSizes, versionNumber);
  ImageSizes s = Lookup(kEarlierSizes, versionNumber);
  // Version 0x1503 is not in kEarlierSizes, so anySize alone lets its files through, and only on
  // the earlier revision.
  s.anySize = versionNumber == kEarlierAnySizeVersion;
  return s;
}

bool ImageSizeAccepted(const ImageSizes& sizes, size_t size) {
  if (size < kImageHeaderSize || size > kImageBufferSize) return false;
  if (sizes.anySize) return size <= static_cast<size_t>(kEarlierMaxImageSize);
  // want > 0 keeps kNoImageSize (-1) from matching; version 0x1507 on the tool build accepts
  // 0x10000 or 0xD800 bytes.
  auto is = [size](int want) { return want > 0 && size == static_cast<size_t>(want); };
  return is(sizes.expectedSize) || is(sizes.altExpectedSize);
}

uint16_t PayloadChecksum(const uint8_t* payload, size_t length) {
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + payload[i]);
  // Payload bytes summing to 0x0123 give 0xFEDD; a sum of 0 wraps to 0.
  return static_cast<uint16_t>(0x10000 - sum);
}

int CheckImage(const uint8_t* image, size_t size, const ImageSizes& sizes, ImageHeader* header) {
  if (!ImageSizeAccepted(sizes, size)) return ERR_IMAGE_FORMAT;
  const uint8_t key = image[kKey];
  // With key 0x5A, byte 65 = 0x5B and byte 64 = 0x5A decode to length 0x0100.
  uint32_t length = static_cast<uint32_t>(image[kLengthHigh] ^ key) << 8 |
                    static_cast<uint32_t>(image[kLengthLow] ^ key);
  // Offset 63 becomes the lowest byte. The bound check below cannot wrap, since the size rule
  // already required at least kImageHeaderSize bytes.
  if (sizes.threeByteLength) length = length << 8 | static_cast<uint32_t>(image[kLengthLow3] ^ key);
  // The 3-byte form reaches 16 MiB; the payload must lie inside the file.
  // An empty payload is what a blank file (erased flash, a zero-filled
  // download) decodes to, and its checksum 0 would pass: sending it would
  // leave the frame without firmware.
  if (length == 0 || length > size - kImageHeaderSize) return ERR_IMAGE_FORMAT;
  const uint16_t checksum = static_cast<uint16_t>((image[kChecksumHigh] ^ key) << 8 |
                                                  (image[kChecksumLow] ^ key));
  if (PayloadChecksum(image + kImageHeaderSize, length) != checksum) return ERR_IMAGE_FORMAT;
  if (header) {
    header->key = key;
    header->payloadLength = length;
    header->checksum = checksum;
  }
  return 0;
}

void BuildProbeRequest(uint8_t request[kFirmwareReportSize]) { Start(request, 0x00); }

// The header bytes are copied as stored, still XORed with the key, not decoded.
void BuildAnnounceRequest(const uint8_t* image, uint8_t request[kFirmwareReportSize]) {
  Start(request, 0x01);
  request[5] = image[kKey];
  request[6] = image[kChecksumLow];
  request[7] = image[kChecksumHigh];
  request[8] = image[kPassThrough];
  std::memcpy(request + 9, image + kAnnounceTail, kAnnounceTailSize);
}

// Rounds up: a 120-byte payload gives 3 blocks, of 56, 56 and 8 bytes.
size_t BlockCount(size_t payloadLength) { return (payloadLength + kBlockDataSize - 1) / kBlockDataSize; }

void BuildBlockRequest(const uint8_t* payload, size_t payloadLength, size_t index,
                       uint8_t request[kFirmwareReportSize]) {
  Start(request, 0x02);
  request[5] = static_cast<uint8_t>(index & 0xFF);
  // Byte 6 is 56 even for a short last block; the data fill bytes 8..63, and an index past the end
  // copies nothing.
  request[6] = static_cast<uint8_t>(kBlockDataSize);
  const size_t from = index * kBlockDataSize;
  if (from < payloadLength) {
    const size_t n = payloadLength - from < kBlockDataSize ? payloadLength - from : kBlockDataSize;
    std::memcpy(request + 8, payload + from, n);
  }
}

void BuildEndRequest(uint8_t request[kFirmwareReportSize]) { Start(request, 0x03); }

}  // namespace device
