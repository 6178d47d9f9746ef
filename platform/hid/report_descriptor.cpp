/*
 * Walks a HID report descriptor item by item, tracking the global state, the first local usage and
 * the collection depth. From these it lists the top-level collections with their usage, the ids of
 * their input and output reports, and their longest input report. Input bits are summed per report
 * id inside each top-level collection and turned into bytes only at the end. Any structural fault
 * returns an error and leaves *out untouched.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int kMaxCollectionDepth = 32;
constexpr int kMaxPushDepth = 16;

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Main item tags.
constexpr uint8_t kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB,
                  kEndCollection = 0xC;
// Global item tags.
constexpr uint8_t kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9,
                  kPush = 0xA, kPop = 0xB;
// Local item tags.
constexpr uint8_t kUsage = 0x0;

struct Globals {
  uint32_t usagePage = 0;
  uint32_t reportId = 0;
  uint32_t reportSize = 0;   // bits per field
  uint32_t reportCount = 0;  // fields
};

// Sums are clamped to this, so huge size-times-count declarations stay bounded.
constexpr uint64_t kMaxInputBits = uint64_t(kMaxInputReportSize) * 8;

void AddId(std::vector<uint8_t>* ids, uint32_t id) {
  // Keeps the low byte and skips duplicates, so each id appears once, in first-seen order.
  auto v = static_cast<uint8_t>(id);
  if (std::find(ids->begin(), ids->end(), v) == ids->end()) ids->push_back(v);
}

}  // namespace

HidDescriptorError ParseReportDescriptor(const uint8_t* data, size_t size, HidDescriptorInfo* out) {
  if (size == 0 || data == nullptr) return HidDescriptorError::Empty;
  if (size > kMaxReportDescriptorSize) return HidDescriptorError::TooLong;

  HidDescriptorInfo info;
  Globals globals;
  std::vector<Globals> stack;
  bool haveUsage = false;
  uint32_t firstUsage = 0;  // full 32-bit usage of the first local usage
  int depth = 0;
  // Input bits per report id of each top-level collection.
  std::vector<std::vector<std::pair<uint32_t, uint64_t>>> inputBits;

  size_t pos = 0;
  while (pos < size) {
    uint8_t prefix = data[pos];
    // Byte 1 is the data length and byte 2 the tag; the data is only bounds-checked and skipped.
    if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we need
      if (pos + 3 > size) return HidDescriptorError::Truncated;
      size_t len = data[pos + 1];
      if (pos + 3 + len > size) return HidDescriptorError::Truncated;
      pos += 3 + len;
      continue;
    }
    // Short item prefix: bits 0-1 are the size code (3 means 4 bytes), bits 2-3 the type, bits 4-7
    // the tag; e.g. 0x95 0x08 is a 1-byte global, tag 9 (Report Count), with value 8.
    size_t len = prefix & 0x3;
    if (len == 3) len = 4;
    int type = (prefix >> 2) & 0x3;
    uint8_t tag = prefix >> 4;
    if (pos + 1 + len > size) return HidDescriptorError::Truncated;
    uint32_t value = 0;
    for (size_t i = 0; i < len; ++i) value |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
    pos += 1 + len;

    switch (type) {
      case kMain:
        if (tag == kCollection) {
          if (depth >= kMaxCollectionDepth) return HidDescriptorError::TooDeep;
          if (depth == 0) {
            HidTopCollection c;
            uint32_t usage = haveUsage ? firstUsage : 0;
            // A 4-byte usage carries its own page.
            c.usagePage = static_cast<uint16_t>(usage >> 16 ? usage >> 16 : globals.usagePage);
            c.usage = static_cast<uint16_t>(usage);
            info.collections.push_back(std::move(c));
            inputBits.emplace_back();
          }
          ++depth;
        } else if (tag == kEndCollection) {
          if (depth == 0) return HidDescriptorError::Unbalanced;
          --depth;
        } else if (tag == kInput || tag == kOutput || tag == kFeature) {
          // Fields outside any collection are tolerated and belong to none.
          if (depth > 0 && tag == kInput) {
            auto& bits = inputBits.back();
            auto it = std::find_if(bits.begin(), bits.end(),
                                   [&](const auto& b) { return b.first == globals.reportId; });
            // The first input field of an id starts its sum; e.g. Report Size 8 with Report Count
            // 6 adds 48 bits.
            if (it == bits.end()) it = bits.insert(bits.end(), {globals.reportId, 0});
            const uint64_t add = uint64_t(globals.reportSize) * globals.reportCount;
            // Both the addend and the total are clamped, so the sum can't wrap.
            it->second = std::min(kMaxInputBits, it->second + std::min(add, kMaxInputBits));
          }
          // Ids are recorded only after the first Report ID item; feature fields go in neither
          // list.
          if (depth > 0 && info.usesReportIds && tag != kFeature) {
            auto& c = info.collections.back();
            AddId(tag == kInput ? &c.inputReportIds : &c.outputReportIds, globals.reportId);
          }
        }
        // Local items apply to the next main item only.
        haveUsage = false;
        firstUsage = 0;
        break;
      case kGlobal:
        if (tag == kUsagePage) {
          globals.usagePage = value & 0xFFFF;
        } else if (tag == kReportId) {
          // Id 0 is reserved and ids are one byte.
          if (value == 0 || value > 0xFF) return HidDescriptorError::BadReportId;
          globals.reportId = value;
          info.usesReportIds = true;
        } else if (tag == kReportSize) {
          globals.reportSize = value;
        } else if (tag == kReportCount) {
          globals.reportCount = value;
        } else if (tag == kPush) {
          if (stack.size() >= kMaxPushDepth) return HidDescriptorError::TooDeep;
          // Push saves the whole global state, including report id and page, and Pop restores it.
          stack.push_back(globals);
        } else if (tag == kPop) {
          if (stack.empty()) return HidDescriptorError::Unbalanced;
          globals = stack.back();
          stack.pop_back();
        }
        break;
      case kLocal:
        if (tag == kUsage && !haveUsage) {
          haveUsage = true;
          // Only the first Usage names a collection; a short usage takes the current page, e.g.
          // page 0x01 with usage 0x06 gives 0x00010006.
          firstUsage = len == 4 ? value : (globals.usagePage << 16) | (value & 0xFFFF);
        }
        break;
      default:
        return HidDescriptorError::ReservedItem;
    }
  }
  if (depth != 0) return HidDescriptorError::Unbalanced;
  if (info.collections.empty()) return HidDescriptorError::NoCollection;
  for (size_t i = 0; i < info.collections.size(); ++i) {
    for (const auto& [id, bits] : inputBits[i]) {
      // Bits round up to bytes, e.g. 13 bits give 2 bytes, or 3 with the id byte; the largest over
      // the collection's ids wins.
      const size_t bytes = std::min(kMaxInputReportSize, size_t((bits + 7) / 8)) +
                           (info.usesReportIds ? 1 : 0);
      info.collections[i].maxInputReportSize = std::max(info.collections[i].maxInputReportSize, bytes);
    }
  }
  *out = std::move(info);
  return HidDescriptorError::None;
}

}  // namespace platform
