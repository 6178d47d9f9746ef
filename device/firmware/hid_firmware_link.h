// The firmware engine's view of a HidDevice.
#pragma once

#include "device/firmware/firmware_updater.h"

namespace device {

class HidDevice;

class HidFirmwareLink : public FirmwareLink {
 public:
  // Null: the process's HidDevice, looked up on each call, so the engine
  // never holds on to an object that was destroyed and created again.
  explicit HidFirmwareLink(HidDevice* device = nullptr) : device_(device) {}
  int Transact(const uint8_t* request, uint8_t* reply, int timeoutMs) override;
  DeviceFilter Identity() override;
  // Throttle off, PID 0xFFFF, VID 0x1101, version 0, no path fragment, no
  // device path: the next discovery finds the frame in its bootloader.
  void SelectBootloader() override;

 private:
  HidDevice& Device();
  HidDevice* const device_;
};

}  // namespace device
