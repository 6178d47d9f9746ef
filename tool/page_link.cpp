/*
 * Builds application requests from a command's group, sub and selector bytes and sends them on the
 * command object's device, first setting the application filter where discovery follows it.
 */
#include "tool/page_link.h"

#include "device/hid_device.h"

namespace tool {

device::HidDevice* PageDevice() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  device::HidDevice* dev = commands ? commands->Device() : nullptr;
  if (dev && dev->Profile().filterDiscovery) commands->SelectDevice();
  return dev;
}

int PageRequest(const device::layout::Command& c, int value, device::Report* reply) {
  namespace layout = device::layout;
  device::HidDevice* dev = PageDevice();
  if (!dev) return device::ERR_NO_DEVICE;
  device::Report req{};
  req[0] = device::kAppReport;
  req[layout::kGroupByte] = c.group;
  req[layout::kSubByte] = c.sub;
  req[layout::kSelectorByte] = c.selector;
  // A negative value leaves byte 5 zero; a value above 255 keeps only its low byte, so 300 sends
  // 44.
  if (value >= 0) req[5] = uint8_t(value);
  device::Report ignored{};
  return dev->Transact(req, reply ? *reply : ignored, device::DeviceCommands::kDefaultTimeoutMs);
}

}  // namespace tool
