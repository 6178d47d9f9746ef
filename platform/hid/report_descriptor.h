// Parser of binary HID report descriptors: finds the top-level collections
// and the report ids each of them declares. Bounded and strict: anything
// malformed is rejected as a whole rather than guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The kernel never hands out more than this.
constexpr size_t kMaxReportDescriptorSize = 4096;
// Longest input report counted; larger declarations count as this.
constexpr size_t kMaxInputReportSize = 16384;

struct HidTopCollection {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  std::vector<uint8_t> inputReportIds;   // ids of the input reports declared inside it
  std::vector<uint8_t> outputReportIds;  // ids of the output reports declared inside it
  // Bytes of its longest input report, the report id byte included when the
  // device uses ids; 0 when it declares no input.
  size_t maxInputReportSize = 0;
};

struct HidDescriptorInfo {
  bool usesReportIds = false;
  std::vector<HidTopCollection> collections;
};

enum class HidDescriptorError {
  None,
  Empty,
  TooLong,
  Truncated,       // an item runs past the end
  ReservedItem,    // short item of the reserved type
  Unbalanced,      // End Collection without Collection, or a collection left open
  TooDeep,         // collection or push nesting beyond the limit
  BadReportId,     // report id 0
  NoCollection,    // no top-level collection at all
};

HidDescriptorError ParseReportDescriptor(const uint8_t* data, size_t size, HidDescriptorInfo* out);

}  // namespace platform
