// Stand-in used when the HID bus is not built: no notifications.
#include "platform/ui/services.h"

namespace ui {

namespace {
class NoSubscription : public DeviceNotifications::Subscription {};
class NoNotifications : public DeviceNotifications {
 public:
  std::unique_ptr<Subscription> Subscribe(Callback) override { return std::make_unique<NoSubscription>(); }
};
}  // namespace

std::unique_ptr<DeviceNotifications> MakeHidBusDeviceNotifications() { return std::make_unique<NoNotifications>(); }

}  // namespace ui
