#include "device/firmware/hid_firmware_link.h"

#include <memory>
#include <mutex>

#include "platform/exit_stops.h"
#include "device/hid_device.h"

namespace device {

HidDevice& HidFirmwareLink::Device() { return device_ ? *device_ : *HidDevice::Instance(); }

int HidFirmwareLink::Transact(const uint8_t* request, uint8_t* reply, int timeoutMs) {
  return Device().Transact(request, reply, timeoutMs);
}

DeviceFilter HidFirmwareLink::Identity() { return Device().Filter(); }

void HidFirmwareLink::SelectBootloader() {
  DeviceFilter bootloader;
  bootloader.throttle = 0;
  bootloader.productId = kBootloaderPid;
  bootloader.vendorId = 0x1101;
  bootloader.versionNumber = 0;
  Device().SetFilter(bootloader);
}

namespace {

std::mutex gInstanceMutex;
FirmwareUpdater* gInstance = nullptr;

// Frees the process's engine at exit. Constructed after the device object's
// own teardown, so it runs before it; a send on the program's worker may
// still use the engine, so the program's workers are stopped first.
struct EngineReaper {
  ~EngineReaper() {
    platform::RunKeptExitStops();
    FirmwareUpdater::DestroyInstance();
  }
};
}  // namespace

FirmwareUpdater* FirmwareUpdater::Instance() {
  std::lock_guard<std::mutex> l(gInstanceMutex);
  if (!gInstance) {
    const HidDevice* device = HidDevice::Instance();
    if (!device) return nullptr;
    const FirmwareRevision revision = device->Profile().revision == Revision::EarlierTool
                                          ? FirmwareRevision::Earlier
                                          : FirmwareRevision::Tool;
    auto link = std::make_unique<HidFirmwareLink>();
    gInstance = new FirmwareUpdater(*link, revision);
    gInstance->ownedLink_ = std::move(link);
    static EngineReaper reaper;
    (void)reaper;
  }
  return gInstance;
}

void FirmwareUpdater::DestroyInstance() {
  std::lock_guard<std::mutex> l(gInstanceMutex);
  delete gInstance;
  gInstance = nullptr;
}

}  // namespace device
