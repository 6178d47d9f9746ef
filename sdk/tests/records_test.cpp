// Layouts of the records at the library boundary, as C++ and C hosts see them.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "NorvashSDK.h"

extern "C" {
// Defined in the C file, so the layouts they report come from the C compiler.
size_t sdk_c_record_size(const char* record);
size_t sdk_c_field_count(void);
const char* sdk_c_field(size_t i, size_t* offset, size_t* size);
}

namespace {

struct Field {
  size_t offset;
  size_t size;
};

// The C++ counterpart of the C file's FIELD, built as a map entry keyed by name.
#define CXX_FIELD(rec, f) {#rec "." #f, Field{offsetof(rec, f), sizeof(rec::f)}}

// The boundary layouts: offset and size of every field.
const std::map<std::string, Field> kExpected = {
    {"SdkDeviceInfo.xCount", {0, 4}},  {"SdkDeviceInfo.yCount", {4, 4}},
    {"SdkDeviceInfo.maxPoints", {8, 4}}, {"SdkDeviceInfo.model", {12, 64}},
    {"SdkDeviceInfo.checksum", {76, 16}}, {"SdkDeviceInfo.version", {92, 4}},
    {"HotKeyInfo.enabled", {0, 1}},    {"HotKeyInfo.reserved", {1, 1}},
    {"HotKeyInfo.x1", {2, 2}},         {"HotKeyInfo.y1", {4, 2}},
    {"HotKeyInfo.x2", {6, 2}},         {"HotKeyInfo.y2", {8, 2}},
    {"HotKeyPoint.x", {0, 2}},         {"HotKeyPoint.y", {2, 2}},
    {"PenStatus.slot", {0, 24}},
};

// Every expected field must exist with its offset and size. The record sizes are checked as well,
// since trailing padding shows in no field.
TEST(Records, CxxLayoutMatchesTheBoundary) {
  const std::map<std::string, Field> cxx = {
      CXX_FIELD(SdkDeviceInfo, xCount), CXX_FIELD(SdkDeviceInfo, yCount),
      CXX_FIELD(SdkDeviceInfo, maxPoints), CXX_FIELD(SdkDeviceInfo, model),
      CXX_FIELD(SdkDeviceInfo, checksum), CXX_FIELD(SdkDeviceInfo, version),
      CXX_FIELD(HotKeyInfo, enabled), CXX_FIELD(HotKeyInfo, reserved),
      CXX_FIELD(HotKeyInfo, x1), CXX_FIELD(HotKeyInfo, y1),
      CXX_FIELD(HotKeyInfo, x2), CXX_FIELD(HotKeyInfo, y2),
      CXX_FIELD(HotKeyPoint, x), CXX_FIELD(HotKeyPoint, y),
      CXX_FIELD(PenStatus, slot),
  };
  // Equal counts plus every expected name being present means both maps hold the same names.
  ASSERT_EQ(cxx.size(), kExpected.size());
  for (const auto& [name, want] : kExpected) {
    // Names the field in any failure reported below.
    SCOPED_TRACE(name);
    ASSERT_TRUE(cxx.count(name));
    EXPECT_EQ(cxx.at(name).offset, want.offset);
    EXPECT_EQ(cxx.at(name).size, want.size);
  }
  EXPECT_EQ(sizeof(SdkDeviceInfo), 96u);
  EXPECT_EQ(sizeof(HotKeyInfo), 10u);
  EXPECT_EQ(sizeof(HotKeyPoint), 4u);
  EXPECT_EQ(sizeof(PenStatus), 24u);
}

// Walks the C table by index, so a field that exists in C but is not expected here fails the name
// check.
TEST(Records, CLayoutMatchesTheBoundary) {
  ASSERT_EQ(sdk_c_field_count(), kExpected.size());
  for (size_t i = 0; i < sdk_c_field_count(); ++i) {
    size_t offset = 0, size = 0;
    const std::string name = sdk_c_field(i, &offset, &size);
    SCOPED_TRACE(name);
    ASSERT_TRUE(kExpected.count(name));
    EXPECT_EQ(offset, kExpected.at(name).offset);
    EXPECT_EQ(size, kExpected.at(name).size);
  }
  // These names differ at the first or seventh character, the only ones sdk_c_record_size looks
  // at.
  EXPECT_EQ(sdk_c_record_size("SdkDeviceInfo"), 96u);
  EXPECT_EQ(sdk_c_record_size("HotKeyInfo"), 10u);
  EXPECT_EQ(sdk_c_record_size("HotKeyPoint"), 4u);
  EXPECT_EQ(sdk_c_record_size("PenStatus"), 24u);
}

}  // namespace
