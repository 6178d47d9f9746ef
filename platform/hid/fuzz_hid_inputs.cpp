// Outside bytes the HID bus reads: report descriptors from sysfs,
// description files from the simulated bus folder, interface paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid/hid_util.h"
#include "platform/hid/report_descriptor.h"
#include "platform/hid/sim_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::HidDescriptorInfo info;
  if (platform::ParseReportDescriptor(data, size, &info) == platform::HidDescriptorError::None) {
    if (info.collections.empty()) __builtin_trap();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::SimDeviceIdentity id;
  if (platform::sim_internal::ParseDescription(text, &id) &&
      !platform::sim_internal::IsValidIdentity(id))
    __builtin_trap();
  platform::hid_internal::HidPathParts parts;
  platform::hid_internal::ParseHidPath(text, &parts);
  return 0;
}
