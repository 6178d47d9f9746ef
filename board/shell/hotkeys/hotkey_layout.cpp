/*
 * Works out the 32 hotkey zones from the frame's counts and model text. Each side edge gets one
 * band of 16 zones, stacked downward from a top value near half the height. Every coordinate is
 * truncated and range-checked before it narrows to 16 bits.
 */
#include "board/shell/hotkeys/hotkey_layout.h"

#include <cmath>

namespace hotkeys {
namespace {

// Both layouts put the 16 zones of an edge, 8 pitches each way, around half
// the frame height; the "QM64" frames have a wider pitch.
constexpr double kWideHalfSpan = 56.45161290322581;
constexpr double kWidePitch = 7.056451612903226;
constexpr double kHalfSpan = 50.92213114754099;
constexpr double kPitch = 6.3652663934426235;

// This is the range of the record's unsigned 16-bit fields, checked on the double before any cast.
bool fits(double v) { return v >= 0 && v <= 65535; }

}  // namespace

std::u16string modelText(const SdkDeviceInfo& info) {
  std::u16string text;
  for (char16_t c : info.model) {
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::optional<std::array<HotKeyInfo, kZoneCount>> hotkeyLayout(int xCount, int yCount,
                                                               const std::u16string& model) {
  const bool wide = model.find(u"QM64") != std::u16string::npos;
  const double halfSpan = wide ? kWideHalfSpan : kHalfSpan;
  const double pitch = wide ? kWidePitch : kPitch;
  const int half = yCount / 2;
  // Example: 1920 by 1080 with model NV-86T gives half 540 and top trunc(590.92) = 590, so zone 0
  // runs from 590 to 583 and zone 15 from 494 to 488.
  const double top = std::trunc(half + halfSpan);
  const double x1 = double(xCount) - kBandWidth;
  const double x2 = double(xCount);
  if (!fits(x1) || !fits(x2)) return std::nullopt;
  // Value-initialised, so any field the loop leaves alone stays zero.
  std::array<HotKeyInfo, kZoneCount> zones{};
  for (int i = 0; i < 16; ++i) {
    const double y1 = std::trunc(top - i * pitch);
    const double y2 = std::trunc(top - i * pitch - pitch);
    if (!fits(y1) || !fits(y2)) return std::nullopt;
    HotKeyInfo& a = zones[size_t(i)];
    a.enabled = 1;
    a.x1 = 0;
    a.y1 = uint16_t(y1);
    a.x2 = kBandWidth;
    a.y2 = uint16_t(y2);
    HotKeyInfo& b = zones[size_t(16 + i)];
    b.enabled = 1;
    b.x1 = uint16_t(x1);
    b.y1 = uint16_t(y1);
    b.x2 = uint16_t(x2);
    b.y2 = uint16_t(y2);
  }
  return zones;
}

}  // namespace hotkeys
