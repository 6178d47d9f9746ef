// Types shared by everything that talks to the touch frame: result codes,
// report constants, the device filter and the callback records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace device {

constexpr size_t kReportSize = 64;
using Report = std::array<uint8_t, kReportSize>;

// Result codes of every device operation (never thrown).
enum : int {
  kOk = 0,
  ERR_DEVICE_BUSY = 37,   // "Calibration.exe" is running
  ERR_WRITE_FAILED = 38,
  ERR_NO_REPLY = 39,
  ERR_NO_DEVICE = 40,     // none found or opened; also after Shutdown
  ERR_LOCK_TIMEOUT = 41,  // "DEVICESEVICE" not acquired in time
  ERR_BAD_STATUS = 42,    // identity reply whose status is not 0x80
};

constexpr uint8_t kAppReport = 0xFD;
constexpr uint8_t kBootReport = 0xFB;

constexpr uint16_t kBootloaderPid = 0xFFFF;
constexpr uint16_t kVendorIds[] = {0x1101, 0x1FF7, 0x1314};
constexpr char kVendorCollection[] = "&col03";
constexpr char kDeviceMutexName[] = "DEVICESEVICE";
constexpr char kCalibrationProgram[] = "Calibration.exe";

// Device selection and the identity of the opened device. In the tool
// revision discovery fills it; in the library revision the caller sets
// throttle, productId, vendorId and pathFragment as the selection.
struct DeviceFilter {
  int32_t throttle = 0;       // non-zero: discovery at most once per 3 s
  int32_t productId = 0;
  int32_t vendorId = 0;
  int32_t versionNumber = 0;
  std::string pathFragment;   // UTF-8 on this platform
  std::string devicePath;
};

struct HotKeyPoint {
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(HotKeyPoint) == 4, "HotKeyPoint crosses the library boundary");

// Six pen-box slot states, each the frame's byte plus 1. With four slots
// (earlier tool) the last two stay 0.
struct PenStatus {
  int32_t slot[6];
};
static_assert(sizeof(PenStatus) == 24, "PenStatus crosses the library boundary");

// Called on the reader thread. A callback must not run a transaction: its
// reply could only arrive through the thread that is running the callback.
typedef void (*HotKeyCallBack)(int action, int key, HotKeyPoint* point);
typedef void (*HotKeyCalPointCallBack)(int state, HotKeyPoint point);
typedef void (*PenStatusCallBack)(PenStatus status);

}  // namespace device
