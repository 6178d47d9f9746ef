/*
 * Checks how firmware images are judged and how requests are built from them, using images made by
 * MakeImage from an ImageSpec. ImageSizesForVersion turns a bootloader version and a
 * FirmwareRevision into the file sizes to accept and the form of the length field; CheckImage then
 * applies those rules to an image's bytes. PayloadChecksum, BuildAnnounceRequest,
 * BuildBlockRequest and BlockCount are tested on their own, with no link or device involved.
 */
#include "device/firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "device/firmware/tests/image_builder.h"

namespace device {
namespace {

using testing::ImageSpec;
using testing::MakeImage;

// One table row: the sizes the given version and revision must accept, and whether they expect the
// 3-byte length form.
struct SizeRowCase {
  FirmwareRevision revision;
  int version;
  bool threeByte;
  std::set<size_t> accepted;  // among the candidate sizes below
};

// Sizes placed around each row's limits: 0x7FFF, 0xD000, 0xD800, 0x10000 and 0x20000 are accepted
// by some row, while 0x10001 lies one byte past 0x10000.
const size_t kCandidates[] = {0x300, 0x7FFF, 0x9000, 0xD000, 0xD800, 0x10000, 0x10001, 0x20000};

TEST(FirmwareImageSizes, VersionSelectsSizesAndLengthForm) {
  const FirmwareRevision T = FirmwareRevision::Tool, E = FirmwareRevision::Earlier;
  // Under Tool, the versions 0x1503 and 0x0000 have no row of their own, and only 0x7FFF is
  // accepted for them.
  const SizeRowCase rows[] = {
      {T, 0x1305, false, {0xD000}},
      {T, 0x1410, false, {0xD800}},
      {T, 0x1507, false, {0x10000, 0xD800}},
      {T, 0x1606, true, {0x20000}},
      {T, 0x1503, false, {0x7FFF}},
      {T, 0x0000, false, {0x7FFF}},
      {E, 0x1305, false, {0xD000}},
      {E, 0x1410, false, {0xD800}},
      {E, 0x1507, false, {0x10000}},        // no second size in the earlier build
      {E, 0x1606, false, {0x7FFF}},         // nor an entry for 0x1606
      {E, 0x1503, false, {0x300, 0x7FFF, 0x9000, 0xD000, 0xD800, 0x10000}},  // any size up to 0x10000
  };
  for (const SizeRowCase& row : rows) {
    SCOPED_TRACE(::testing::Message() << "revision " << static_cast<int>(row.revision) << " version 0x"
                                      << std::hex << row.version);
    const ImageSizes sizes = ImageSizesForVersion(row.version, row.revision);
    EXPECT_EQ(sizes.threeByteLength, row.threeByte);
    for (size_t size : kCandidates) {
      SCOPED_TRACE(::testing::Message() << "size 0x" << std::hex << size);
      ImageSpec spec;
      spec.fileSize = size;
      // With a 256-byte header, 0x200 exactly fills the smallest candidate (0x100 + 0x200 =
      // 0x300). 0x1F000 fits in 0x20000 and needs more than 16 bits, so the third length byte is
      // really read.
      spec.payloadLength = row.threeByte ? 0x1F000 : 0x200;  // 3-byte form: more than 16 bits
      spec.threeByteLength = row.threeByte;
      const std::vector<uint8_t> img = MakeImage(spec);
      ImageHeader h;
      // Only the file size varies here, so any size outside the row's accepted set must give
      // ERR_IMAGE_FORMAT.
      const int want = row.accepted.count(size) ? 0 : ERR_IMAGE_FORMAT;
      EXPECT_EQ(CheckImage(img.data(), img.size(), sizes, &h), want);
      if (want == 0) {
        EXPECT_EQ(h.payloadLength, spec.payloadLength);
      }
    }
  }
}

// A default ImageSizes accepts no size at all, so an image checked before any size selection is
// refused.
TEST(FirmwareImageSizes, NothingAcceptedBeforeSelection) {
  const ImageSizes none;
  for (size_t size : kCandidates) EXPECT_FALSE(ImageSizeAccepted(none, size)) << size;
}

TEST(FirmwareImageCheck, HeaderFaults) {
  const ImageSizes two = ImageSizesForVersion(0x1305, FirmwareRevision::Tool);
  const ImageSizes three = ImageSizesForVersion(0x1606, FirmwareRevision::Tool);
  struct Case {
    const char* name;
    ImageSpec spec;
    const ImageSizes* sizes;
    int want;
  };
  auto spec = [](size_t file, size_t len, bool three, int delta) {
    ImageSpec s;
    s.fileSize = file;
    s.payloadLength = len;
    s.threeByteLength = three;
    s.checksumDelta = delta;
    return s;
  };
  // Bounds worked from the 256-byte header: 0xD000 - 256 fills the file, and 0xD000 - 255 runs one
  // byte past it. A checksum off by 0x100 shows that its high byte is compared too. An empty
  // payload is refused, but a single byte is accepted.
  const Case cases[] = {
      {"good", spec(0xD000, 5000, false, 0), &two, 0},
      {"checksum off by one", spec(0xD000, 5000, false, 1), &two, ERR_IMAGE_FORMAT},
      {"checksum off by 0x100", spec(0xD000, 5000, false, 0x100), &two, ERR_IMAGE_FORMAT},
      {"payload fills the file", spec(0xD000, 0xD000 - 256, false, 0), &two, 0},
      {"length one past the file", spec(0xD000, 0xD000 - 255, false, 0), &two, ERR_IMAGE_FORMAT},
      {"2-byte length at its maximum", spec(0xD000, 0xFFFF, false, 0), &two, ERR_IMAGE_FORMAT},
      {"empty payload", spec(0xD000, 0, false, 0), &two, ERR_IMAGE_FORMAT},
      {"one payload byte", spec(0xD000, 1, false, 0), &two, 0},
      {"3-byte length fills the file", spec(0x20000, 0x20000 - 256, true, 0), &three, 0},
      {"3-byte length past the file", spec(0x20000, 0x20000 - 255, true, 0), &three, ERR_IMAGE_FORMAT},
      {"3-byte length near 16 MiB", spec(0x20000, 0xFFFFFF, true, 0), &three, ERR_IMAGE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> img = MakeImage(c.spec);
    ImageHeader h;
    EXPECT_EQ(CheckImage(img.data(), img.size(), *c.sizes, &h), c.want);
    if (c.want == 0) {
      EXPECT_EQ(h.payloadLength, c.spec.payloadLength);
      // On success the header also carries the spec's key.
      EXPECT_EQ(h.key, c.spec.key);
    }
  }
}

TEST(FirmwareImageCheck, BlankFilesAreRefused) {
  for (const ImageSizes& sizes : {ImageSizesForVersion(0x1305, FirmwareRevision::Tool),
                                  ImageSizesForVersion(0x1606, FirmwareRevision::Tool)}) {
    for (uint8_t fill : {0x00, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << "size " << sizes.expectedSize << " fill " << int(fill));
      const std::vector<uint8_t> img(size_t(sizes.expectedSize), fill);
      // A blank image of the right size must be refused even without a header out-parameter.
      EXPECT_EQ(CheckImage(img.data(), img.size(), sizes, nullptr), ERR_IMAGE_FORMAT);
    }
  }
}

// The length 0x10203 has its high byte at offset 63, so it decodes right only if the 3-byte form
// reads that offset.
TEST(FirmwareImageCheck, TwoByteFormIgnoresOffset63AndThreeByteFormReadsIt) {
  ImageSpec s;
  s.fileSize = 0x20000;
  s.payloadLength = 0x10203;
  s.threeByteLength = true;
  std::vector<uint8_t> img = MakeImage(s);
  ImageHeader h;
  ASSERT_EQ(CheckImage(img.data(), img.size(), ImageSizesForVersion(0x1606, FirmwareRevision::Tool), &h), 0);
  EXPECT_EQ(h.payloadLength, 0x10203u);

  // Same bytes under a 2-byte rule: the length is offsets 64-65 only.
  ImageSizes two;
  // Both sizes are set to 0x20000 to make a 2-byte rule for a size that only the 3-byte row
  // accepts.
  two.expectedSize = two.altExpectedSize = 0x20000;
  s.threeByteLength = false;
  s.payloadLength = 0x0102;
  img = MakeImage(s);
  img[63] ^= 0xFF;  // not part of the 2-byte form
  ASSERT_EQ(CheckImage(img.data(), img.size(), two, &h), 0);
  EXPECT_EQ(h.payloadLength, 0x0102u);
}

// The checksum is 0x10000 minus the 16-bit byte sum, so a sum of 0 gives 0 and not 0x10000.
TEST(FirmwareImageCheck, ChecksumIsTwosComplementOfTheByteSum) {
  EXPECT_EQ(PayloadChecksum(nullptr, 0), 0);
  const uint8_t zeroSum[] = {0x80, 0x80, 0xFF, 0xFF, 0x02};  // 0x300 -> 0xFD00
  EXPECT_EQ(PayloadChecksum(zeroSum, 5), 0xFD00);
  std::vector<uint8_t> wraps(0x101, 0xFF);  // 0x101 * 0xFF = 0xFFFF -> 1
  EXPECT_EQ(PayloadChecksum(wraps.data(), wraps.size()), 1);
  wraps.push_back(0x01);  // the sum is now 0 modulo 65536: checksum 0
  EXPECT_EQ(PayloadChecksum(wraps.data(), wraps.size()), 0);
}

TEST(FirmwareRequests, AnnouncementCarriesStoredHeaderBytes) {
  ImageSpec s;
  const std::vector<uint8_t> img = MakeImage(s);
  uint8_t req[kFirmwareReportSize];
  // Request bytes 5 to 28 come from header offsets 69, 66 to 68 and 70 to 89, taken as stored in
  // the file. All other bytes after the 3-byte command are zero.
  BuildAnnounceRequest(img.data(), req);
  std::vector<uint8_t> want(kFirmwareReportSize, 0);
  want[0] = 0xFB;
  want[1] = 0xA0;
  want[2] = 0x01;
  want[5] = img[69];
  want[6] = img[66];  // still masked
  want[7] = img[67];
  want[8] = img[68];
  for (int i = 0; i < 20; ++i) want[9 + i] = img[70 + i];
  EXPECT_EQ(std::vector<uint8_t>(req, req + kFirmwareReportSize), want);
}

// 57 bytes make two 56-byte blocks. The second block starts with byte value 57 and is padded with
// 55 zeros.
TEST(FirmwareRequests, BlocksCarry56BytesAndZeroPadTheLast) {
  std::vector<uint8_t> payload(57);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(BlockCount(57), 2u);
  EXPECT_EQ(BlockCount(56), 1u);
  EXPECT_EQ(BlockCount(0), 0u);
  uint8_t req[kFirmwareReportSize];
  BuildBlockRequest(payload.data(), payload.size(), 0, req);
  EXPECT_EQ(req[0], 0xFB);
  EXPECT_EQ(req[1], 0xA0);
  EXPECT_EQ(req[2], 0x02);
  EXPECT_EQ(req[5], 0);
  EXPECT_EQ(req[6], 56);
  EXPECT_EQ(req[7], 0);
  EXPECT_EQ(std::vector<uint8_t>(req + 8, req + 64), std::vector<uint8_t>(payload.begin(), payload.begin() + 56));
  BuildBlockRequest(payload.data(), payload.size(), 1, req);
  EXPECT_EQ(req[5], 1);
  EXPECT_EQ(req[8], 57);
  EXPECT_EQ(std::vector<uint8_t>(req + 9, req + 64), std::vector<uint8_t>(55, 0));
}

// 600 * 56 - 3 bytes round up to 600 blocks. Byte 5 holds the block number modulo 256, so it runs
// through 0 to 255 twice and then 0 to 87 (256 + 256 + 88 = 600).
TEST(FirmwareRequests, BlockNumbersWrapAt256) {
  const size_t length = 600 * 56 - 3;
  std::vector<uint8_t> payload(length, 0xAA);
  ASSERT_EQ(BlockCount(length), 600u);
  std::vector<int> numbers;
  uint8_t req[kFirmwareReportSize];
  for (size_t i = 0; i < 600; ++i) {
    BuildBlockRequest(payload.data(), length, i, req);
    numbers.push_back(req[5]);
  }
  std::vector<int> want;
  for (int i = 0; i < 256; ++i) want.push_back(i);
  for (int i = 0; i < 256; ++i) want.push_back(i);
  for (int i = 0; i < 88; ++i) want.push_back(i);
  EXPECT_EQ(numbers, want);
}

}  // namespace
}  // namespace device
