// The 32 hotkey zones along the frame's two side edges, in the frame's units.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "NorvashSDK.h"

namespace hotkeys {

constexpr int kZoneCount = 32;
constexpr int kBandWidth = 6;

// The model text of a device information record: up to its NUL, never past
// its 32 units.
std::u16string modelText(const SdkDeviceInfo& info);

// Zones 0-15 on the first edge from the top value down, 16-31 the same on
// the second. Nothing when a coordinate would leave 0..65535: the record
// holds unsigned 16-bit values, and a wrapped one would put a zone elsewhere.
std::optional<std::array<HotKeyInfo, kZoneCount>> hotkeyLayout(int xCount, int yCount,
                                                               const std::u16string& model);

}  // namespace hotkeys
