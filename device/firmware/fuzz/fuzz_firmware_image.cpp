// Feeds arbitrary bytes to the image checker under every size rule, and
// builds the requests of any image it accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/firmware/firmware_image.h"

using namespace device;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the image is caught.
  std::vector<uint8_t> image(data, data + size);
  ImageSizes rules[6];
  rules[0] = ImageSizesForVersion(0x1305, FirmwareRevision::Tool);
  rules[1] = ImageSizesForVersion(0x1606, FirmwareRevision::Tool);
  rules[2] = ImageSizesForVersion(0x1503, FirmwareRevision::Earlier);
  // This input's own size, in both length forms, to reach the content checks.
  rules[3].expectedSize = rules[3].altExpectedSize = static_cast<int>(size);
  rules[4] = rules[3];
  rules[4].threeByteLength = true;
  rules[5] = ImageSizesForVersion(0x1507, FirmwareRevision::Tool);
  for (const ImageSizes& rule : rules) {
    ImageHeader header;
    if (CheckImage(image.data(), image.size(), rule, &header) != 0) continue;
    if (header.payloadLength > image.size() - kImageHeaderSize) __builtin_trap();
    uint8_t request[kFirmwareReportSize];
    BuildAnnounceRequest(image.data(), request);
    const uint8_t* payload = image.data() + kImageHeaderSize;
    const size_t blocks = BlockCount(header.payloadLength);
    for (size_t i = 0; i < blocks; ++i) BuildBlockRequest(payload, header.payloadLength, i, request);
    // One block beyond the end carries only zeros.
    BuildBlockRequest(payload, header.payloadLength, blocks, request);
    for (size_t i = 8; i < kFirmwareReportSize; ++i)
      if (request[i] != 0) __builtin_trap();
  }
  return 0;
}
