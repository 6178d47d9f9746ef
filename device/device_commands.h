// The process's command object: the frame's requests turned into typed
// operations (device information, scan data, calibration data, touch mode,
// rotation, reverse). Each is one or more HidDevice transactions and returns
// a result code.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "device/device_info.h"
#include "device/hid_device.h"

namespace device {

class DeviceCommands {
 public:
  // Tests give their own device; the process's object uses HidDevice::Instance().
  explicit DeviceCommands(HidDevice* device);

  // Created on first use together with the process's HidDevice; destroyed
  // at exit (or library unload) before it.
  static DeviceCommands* Instance();
  static void DestroyInstance();

  HidDevice* Device() const { return device_; }
  // Library and earlier-tool revisions: select the frame by the library's
  // filter (throttle on, VID 0x1101, any PID, "&col03"). Every operation
  // below runs it first in those revisions.
  void SelectDevice();

  int GetDeviceInfo(DeviceInfo& out);
  // count values of one scan area (0-17), block by block. A short list is
  // possible when the frame sends fewer values than asked for. `stop` is
  // asked before each block: once it says true the read ends with what it
  // has (the caller, who owns the flag, knows the list is cut).
  int ReadScanData(int count, uint8_t area, std::vector<int>& out,
                   const std::function<bool()>& stop = {});
  int ReadCalData2(CalData2& out);
  int ReadCalData9(CalData9& out);
  int WriteCalData2(const CalData2& in);
  int WriteCalData9(const CalData9& in);
  int SaveCalData2(const CalData2& in);
  int SaveCalData9(const CalData9& in);
  int GetTouchMode(int& out);
  int GetRotation(int& out);
  int GetReverse(int& out);
  // Library-only requests.
  int SetCalibrationState(int flag);
  int GetPenStatus(PenStatus& out);
  // Closes the device when it is open (the home page on removal).
  void CloseDevice();

  // Copy of the last device information read successfully.
  DeviceInfo Info() const;

  static constexpr int kDefaultTimeoutMs = 400;
  static constexpr int kScanTimeoutMs = 2000;
  static constexpr int kScanBlock = 55;

 private:
  void Prologue();
  int Send(uint8_t group, uint8_t sub, uint8_t selector, Report& reply,
           int timeoutMs = kDefaultTimeoutMs);
  int ReadSizeText(char16_t (&field)[kDeviceIdChars]);

  HidDevice* device_;
  mutable std::mutex infoMutex_;
  DeviceInfo info_;
};

// Board layout string parse of an FD A5 00 reply (from byte 16): fills the
// X and Y lists. Exposed for tests.
void ParseBoardStrings(const uint8_t* reply, std::vector<int32_t>& xBoards,
                       std::vector<int32_t>& yBoards);

}  // namespace device
