// Sets the frame's hotkey zones up through the device library: one try per
// tick of a 2000 ms timer, at most three in a row, and one more whenever a
// frame of ours arrives on the HID bus. After stop() nothing runs again.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <cstdint>
#include <memory>

#include "board/shell/hotkeys/sdk_library.h"

namespace platform {
class HidBus;
class HidWatch;
}  // namespace platform

namespace hotkeys {

constexpr int kHotkeyIntervalMs = 2000;
// A frame of ours: this vendor, or this product id of any vendor.
constexpr uint16_t kFrameVendorId = 0x1101;
constexpr uint16_t kFrameProductId = 0xFFFF;

class FrameHotkeys : public QObject {
  Q_OBJECT
 public:
  // Starts the timer; with a bus, also watches it for arrivals. The bus must
  // outlive this object.
  FrameHotkeys(std::unique_ptr<SdkLibrary> library, platform::HidBus* bus,
               QObject* parent = nullptr);
  ~FrameHotkeys() override;

  // One try; true when the zones are set up and the callback installed.
  bool setupHotkey();
  // A device arrived: a frame of ours starts the timer again (one more try
  // once three have failed). Any thread may call it; it runs on this
  // object's thread.
  void deviceArrived(uint16_t vendorId, uint16_t productId);

  // Stops the timer and the arrival watch; queued ticks and arrivals do
  // nothing afterwards.
  void stop();
  // stop(), then unloads the library.
  void unloadLibrary();

  bool timerActive() const { return timer_.isActive(); }
  int tries() const { return tries_; }
  bool stopped() const { return stopped_; }
  // What the timer's tick runs (tests tick by hand).
  void tick() { setupHotkey(); }

 signals:
  // After each try, with its result.
  void tried(bool ok);

 private:
  void onArrival(uint16_t vendorId, uint16_t productId);

  std::unique_ptr<SdkLibrary> library_;
  platform::HidBus* bus_;
  std::unique_ptr<platform::HidWatch> watch_;
  QTimer timer_;
  int tries_ = 0;
  bool stopped_ = false;
};

}  // namespace hotkeys
