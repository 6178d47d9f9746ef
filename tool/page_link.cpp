#include "tool/page_link.h"

#include "device/hid_device.h"

namespace tool {

device::HidDevice* PageDevice() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  device::HidDevice* dev = commands ? commands->Device() : nullptr;
  if (dev && dev->Profile().filterDiscovery) commands->SelectDevice();
  return dev;
}

}  // namespace tool
