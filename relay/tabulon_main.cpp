// Tabulon: runs hidden beside the board and relays the frame's keys to it.
// A second start ends at once.
#include "platform/clock.h"
#include "platform/end_signals.h"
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
    const std::string simulated = platform::DefaultSimulatedBusFolder();
    CTabulonDlg dlg(*bus, platform::DefaultClock(), keyboard, &platform::DefaultHidBus());
    // On a simulated bus the relay belongs to the session that made it: when
    // that session removes its bus, the relay ends and frees the single
    // instance for the next session's relay. On the real bus it follows
    // arrivals for as long as it runs.
    if (!simulated.empty()) dlg.EndWhenFolderGoes(simulated);
    mainWnd = nullptr;
    dlg.DoModal();
    return false;
  }
};

}  // namespace relay

int main(int argc, char** argv) {
  platform::ignoreBrokenPipes();
  relay::CTabulonApp app;
  return app.Run(argc, argv);
}
