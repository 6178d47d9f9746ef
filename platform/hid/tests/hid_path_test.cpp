/*
 * Checks that FormatHidPath and ParseHidPath agree on the backslash-prefixed
 * "hid#vid_XXXX&pid_XXXX[&colNN]#instance" shape, and that ParseHidPath rejects anything that
 * strays from it.
 */
#include <gtest/gtest.h>

#include "platform/hid/hid_util.h"

namespace platform {
namespace {

using hid_internal::FormatHidPath;
using hid_internal::HidPathParts;
using hid_internal::ParseHidPath;

// The third and fourth arguments match in each call here, so the tests show only that a count of 1
// leaves out the "&colNN" fragment and larger counts keep it.
TEST(HidPath, ShapeHoldsTheCollectionFragmentOnlyForSeveralCollections) {
  EXPECT_EQ(FormatHidPath(0x1101, 0x0001, 3, 3, "hidraw2"),
            "\\\\?\\hid#vid_1101&pid_0001&col03#hidraw2");
  EXPECT_EQ(FormatHidPath(0x1FF7, 0xFFFF, 1, 1, "sim-frame"),
            "\\\\?\\hid#vid_1ff7&pid_ffff#sim-frame");
  // A two-digit collection is written as is, and hex ids come out in lowercase: 0xABCD becomes
  // "abcd" and 0x00EF becomes "00ef".
  EXPECT_EQ(FormatHidPath(0xABCD, 0x00EF, 12, 12, "x"), "\\\\?\\hid#vid_abcd&pid_00ef&col12#x");
}

TEST(HidPath, ParsesWhatItFormats) {
  HidPathParts p;
  ASSERT_TRUE(ParseHidPath(FormatHidPath(0x1314, 0xBEEF, 3, 3, "hidraw17"), &p));
  EXPECT_EQ(p.vendorId, 0x1314);
  EXPECT_EQ(p.productId, 0xBEEF);
  EXPECT_EQ(p.collection, 3);
  EXPECT_EQ(p.instance, "hidraw17");
  ASSERT_TRUE(ParseHidPath(FormatHidPath(0x1314, 0xFFFF, 1, 1, "sim-a"), &p));
  // A path without a collection fragment parses to collection 0, not 1.
  EXPECT_EQ(p.collection, 0);
  EXPECT_EQ(p.instance, "sim-a");
}

// In order, the list holds: empty, a Linux path, a two-digit vid, a one-digit col, col00, no
// instance, an empty instance, parent-directory escapes, a slash, an extra '#', and a non-hex
// digit.
TEST(HidPath, RejectsForeignShapes) {
  const char* bad[] = {
      "",
      "/dev/hidraw0",
      "\\\\?\\hid#vid_11&pid_0001#hidraw0",
      "\\\\?\\hid#vid_1101&pid_0001&col3#hidraw0",
      "\\\\?\\hid#vid_1101&pid_0001&col00#hidraw0",
      "\\\\?\\hid#vid_1101&pid_0001",
      "\\\\?\\hid#vid_1101&pid_0001#",
      "\\\\?\\hid#vid_1101&pid_0001#../../etc/passwd",
      "\\\\?\\hid#vid_1101&pid_0001#a/b",
      "\\\\?\\hid#vid_1101&pid_0001#a#b",
      "\\\\?\\hid#vid_110g&pid_0001#hidraw0",
  };
  for (const char* s : bad) {
    HidPathParts p;
    EXPECT_FALSE(ParseHidPath(s, &p)) << s;
  }
}

}  // namespace
}  // namespace platform
