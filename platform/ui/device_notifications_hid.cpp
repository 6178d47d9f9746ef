// Device arrival and removal from the HID bus's change watcher. The bus
// reports interface paths, the same strings the device link keeps as the
// device path.
#include "platform/hid/hid_bus.h"
#include "platform/ui/services.h"

namespace ui {

namespace {

class HidBusSubscription : public DeviceNotifications::Subscription {
 public:
  explicit HidBusSubscription(std::unique_ptr<platform::HidWatch> w) : watch_(std::move(w)) {}

 private:
  std::unique_ptr<platform::HidWatch> watch_;
};

class HidBusNotifications : public DeviceNotifications {
 public:
  std::unique_ptr<Subscription> Subscribe(Callback cb) override {
    auto watch = platform::DefaultHidBus().Watch([cb](platform::HidChange change, const std::string& path) {
      cb(change == platform::HidChange::Arrival ? DeviceEvent::Arrival : DeviceEvent::RemoveComplete, path);
    });
    return std::make_unique<HidBusSubscription>(std::move(watch));
  }
};

}  // namespace

std::unique_ptr<DeviceNotifications> MakeHidBusDeviceNotifications() {
  return std::make_unique<HidBusNotifications>();
}

}  // namespace ui
