// Tabulon: runs hidden beside the board and relays the frame's keys to it.
// A second start ends at once.
#include "platform/clock.h"
#include "platform/hid/hid_bus.h"
#include "platform/msgbus/msgbus.h"
#include "platform/sys/named_mutex.h"
#include "platform/ui/app.h"
#include "relay/tabulon_dlg.h"

namespace relay {

class CTabulonApp : public ui::WinApp {
 public:
  bool InitInstance() override {
    platform::SingleInstance instance("Tabulon_Vrk");
    if (!instance.Acquired()) return false;
    auto bus = platform::msgbus::OpenSocketBus();
    OnScreenKeyboard keyboard;
    CTabulonDlg dlg(*bus, platform::DefaultClock(), keyboard, &platform::DefaultHidBus());
    mainWnd = nullptr;
    dlg.DoModal();
    return false;
  }
};

}  // namespace relay

int main(int argc, char** argv) {
  relay::CTabulonApp app;
  return app.Run(argc, argv);
}
