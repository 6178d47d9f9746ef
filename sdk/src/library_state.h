// The library's state: the command object and the process's HidDevice of
// the library revision, the saved touch mode and the host's callbacks.
// Built once on first use; torn down at unload and at process exit.
#pragma once

#include <atomic>

#include "device/device_commands.h"
#include "NorvashSDK.h"

namespace sdk {

// One export's use of the library state. While any call is inside, the
// teardown waits; once the teardown has begun, new calls are refused.
class ExportCall {
 public:
  ExportCall();
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

  // False once the library is being unloaded (the export then gives 40).
  bool ok() const { return commands_ != nullptr; }
  // The command object with the library's device filter selected.
  device::DeviceCommands& Select();
  device::HidDevice& Device() { return *commands_->Device(); }

 private:
  device::DeviceCommands* commands_ = nullptr;
  bool entered_ = false;
};

// The touch mode read by DLLStartCalibration, restored by DLLEndCalibration.
std::atomic<int>& SavedTouchMode();

// Host callbacks, called from the device object's reader thread through
// the library's own entry points.
void StoreHotKeyCallBack(device::HidDevice& device, HotKeyCallBack cb);
void StoreHotKeyCalPointCallBack(device::HidDevice& device, HotKeyCalPointCallBack cb);
void StorePenStatusCallBack(device::HidDevice& device, PenStatusCallBack cb);

}  // namespace sdk
