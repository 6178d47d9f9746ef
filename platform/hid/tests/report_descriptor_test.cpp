/*
 * Exercises ParseReportDescriptor, which walks HID report descriptor items and fills
 * HidDescriptorInfo with one entry per top-level collection: its usage page and usage, its input
 * and output report ids, and its longest input report. Each malformed input maps to its own
 * HidDescriptorError value, and on any error the output struct is left as it was. Sizes are
 * clamped rather than allowed to wrap. Every prefix of a good descriptor is parsed without reading
 * past its end.
 */
#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptors.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Passes the vector's data and length so each test can build descriptors as plain byte lists.
HidDescriptorError Parse(const Bytes& b, HidDescriptorInfo* info) {
  return ParseReportDescriptor(b.data(), b.size(), info);
}

TEST(ReportDescriptor, SingleCollectionWithoutReportIds) {
  HidDescriptorInfo info;
  ASSERT_EQ(Parse(FromString(hidtest::MouseDescriptor()), &info), HidDescriptorError::None);
  ASSERT_EQ(info.collections.size(), 1u);
  // With no report id item at all, usesReportIds is false.
  EXPECT_FALSE(info.usesReportIds);
  EXPECT_EQ(info.collections[0].usagePage, 0x01);
  EXPECT_EQ(info.collections[0].usage, 0x02);
  EXPECT_EQ(info.collections[0].maxInputReportSize, 3u);  // no id byte
}

TEST(ReportDescriptor, FrameHasThreeCollectionsWithTheirReportIds) {
  HidDescriptorInfo info;
  ASSERT_EQ(Parse(FromString(hidtest::FrameDescriptor()), &info), HidDescriptorError::None);
  ASSERT_EQ(info.collections.size(), 3u);
  EXPECT_TRUE(info.usesReportIds);
  EXPECT_EQ(info.collections[0].usagePage, 0x01);
  // Report ids are listed per collection in the order they first appear.
  EXPECT_EQ(info.collections[0].inputReportIds, Bytes({0x01}));
  EXPECT_EQ(info.collections[1].usagePage, 0x0D);
  EXPECT_EQ(info.collections[1].usage, 0x04);
  // The feature report 3 is not an input report.
  EXPECT_EQ(info.collections[1].inputReportIds, Bytes({0x02}));
  EXPECT_EQ(info.collections[2].usagePage, 0xFF00);
  // Input and output id lists are kept apart, even though the vendor collection here uses the same
  // two ids for both.
  EXPECT_EQ(info.collections[2].inputReportIds, Bytes({0xFD, 0xFB}));
  EXPECT_EQ(info.collections[2].outputReportIds, Bytes({0xFD, 0xFB}));
  // Id byte plus the fields; the feature and output reports do not count.
  EXPECT_EQ(info.collections[0].maxInputReportSize, 6u);
  EXPECT_EQ(info.collections[1].maxInputReportSize, 6u);
  EXPECT_EQ(info.collections[2].maxInputReportSize, 64u);
}

TEST(ReportDescriptor, LongestInputReportIsBounded) {
  // One item per group below; the bytes follow the HID short-item encoding, with the low two bits
  // of the first byte giving the data size.
  Bytes d = {
      0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor collection
      0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,              // id 1: 4 bytes
      0x85, 0x02, 0x77, 0xFF, 0xFF, 0xFF, 0xFF,                    // id 2: 2^32-1 bits per field
      0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02,        // times 2^32-1, twice
      0xC0,
      0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0xC0,  // a collection without input
  };
  HidDescriptorInfo info;
  ASSERT_EQ(Parse(d, &info), HidDescriptorError::None);
  ASSERT_EQ(info.collections.size(), 2u);
  // Two fields of (2^32-1) bits times (2^32-1) each would overflow 64 bits, so the running size
  // stops at kMaxInputReportSize + 1, just over the limit, instead of wrapping.
  EXPECT_EQ(info.collections[0].maxInputReportSize, kMaxInputReportSize + 1);
  // A collection with no input items reports 0, not an error.
  EXPECT_EQ(info.collections[1].maxInputReportSize, 0u);
}

TEST(ReportDescriptor, LongItemsFourByteUsagesAndPushPop) {
  Bytes d = {
      0xFE, 0x02, 0x10, 0xAA, 0xBB,              // long item, skipped
      0x0B, 0x05, 0x00, 0x0C, 0x00,              // usage 0x000C:0005 as one 4-byte item
      0xA1, 0x01, 0x85, 0x07, 0xA4,              // collection, report id 7, push
      0x85, 0x09, 0x81, 0x02, 0xB4,              // id 9 input, pop (back to 7)
      0x81, 0x02, 0xC0,                          // id 7 input
  };
  HidDescriptorInfo info;
  ASSERT_EQ(Parse(d, &info), HidDescriptorError::None);
  ASSERT_EQ(info.collections.size(), 1u);
  // No usage page item is present, so the page comes from the high half of the four-byte usage and
  // the usage from the low half.
  EXPECT_EQ(info.collections[0].usagePage, 0x0C);
  EXPECT_EQ(info.collections[0].usage, 0x05);
  // Id 9 is seen first inside the push, then the pop restores id 7 for the last input; the order
  // of first use is kept.
  EXPECT_EQ(info.collections[0].inputReportIds, Bytes({0x09, 0x07}));
}

TEST(ReportDescriptor, GarbageIsRejected) {
  struct Case {
    const char* what;
    Bytes bytes;
    HidDescriptorError want;
  };
  // One byte over the limit is enough to get TooLong, before any item is read.
  Bytes tooLong(kMaxReportDescriptorSize + 1, 0x00);
  // Sixty-six bytes form 33 collection openings (0xA1 0x00), none closed; the expected error is
  // TooDeep rather than Unbalanced, so the depth limit is hit during the walk, before the
  // end-of-data check.
  Bytes tooDeep(33 * 2, 0);
  for (size_t i = 0; i < tooDeep.size(); i += 2) tooDeep[i] = 0xA1;
  const Case cases[] = {
      {"empty", {}, HidDescriptorError::Empty},
      {"too long", tooLong, HidDescriptorError::TooLong},
      {"short item cut off", {0xA1, 0x01, 0x05}, HidDescriptorError::Truncated},
      {"four-byte item cut off", {0xA1, 0x01, 0x07, 0x01, 0x02}, HidDescriptorError::Truncated},
      {"long item cut off", {0xFE, 0x10, 0x01, 0x00}, HidDescriptorError::Truncated},
      {"end without collection", {0xC0, 0xA1, 0x01, 0xC0}, HidDescriptorError::Unbalanced},
      {"collection left open", {0xA1, 0x01, 0xA1, 0x00, 0xC0}, HidDescriptorError::Unbalanced},
      {"pop without push", {0xA1, 0x01, 0xB4, 0xC0}, HidDescriptorError::Unbalanced},
      {"report id 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}, HidDescriptorError::BadReportId},
      {"report id above 255", {0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}, HidDescriptorError::BadReportId},
      {"reserved item type", {0x0C, 0xA1, 0x01, 0xC0}, HidDescriptorError::ReservedItem},
      {"nesting too deep", tooDeep, HidDescriptorError::TooDeep},
      {"no collection", {0x05, 0x01, 0x09, 0x02}, HidDescriptorError::NoCollection},
      {"text", FromString("hello, world\n"), HidDescriptorError::ReservedItem},
  };
  for (const auto& c : cases) {
    HidDescriptorInfo info;
    // Five placeholder entries make any partial write on failure show up as a changed size.
    info.collections.resize(5);  // must stay untouched on failure
    EXPECT_EQ(Parse(c.bytes, &info), c.want) << c.what;
    EXPECT_EQ(info.collections.size(), 5u) << c.what;
  }
}

// A cut descriptor never reads past its end (checked under the address
// sanitizer) and never yields more than the collections it holds whole.
TEST(ReportDescriptor, EveryPrefixOfAGoodDescriptorIsHandled) {
  Bytes full = FromString(hidtest::FrameDescriptor());
  // Lengths 0 through size-1 are tried, so the full descriptor itself is never included; length 0
  // gives Empty.
  for (size_t n = 0; n < full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + n);
    HidDescriptorInfo info;
    // A prefix may still parse when it ends just after a collection closes; errors are expected
    // otherwise and are not checked.
    if (Parse(cut, &info) == HidDescriptorError::None) {
      // The third collection is always cut in a strict prefix, so at most two can be whole.
      EXPECT_LT(info.collections.size(), 3u) << n;
    }
  }
}

}  // namespace
}  // namespace platform
