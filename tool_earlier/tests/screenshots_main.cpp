// Screenshots of the earlier build's pages with the simulated frame
// attached: screenshots --out DIR.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "device/device_commands.h"
#include "device/firmware/firmware_updater.h"
#include "device/hid_device.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/sim_bus_fixture.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_waits.h"
#include "tool_earlier/earlier_build.h"
#include "tool_earlier/simulation_dlg.h"

namespace {

// Waits for the window to be exposed if it is visible, then runs posted events so the capture
// shows the painted page; prints "saved" or "FAILED" with the path and returns whether the PNG was
// written.
bool Save(QWidget* w, const QString& path) {
  // Shown and painted: exposed, then what the exposure posted has run.
  QWidget* top = w->window();
  if (top->isVisible()) tool_test::WaitUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }, 60000);
  tool_test::RunPosted();
  QPixmap shot;
  // On X11 the screen region under the widget's frame geometry is grabbed, so the window frame is
  // included; elsewhere, or if that grab is null, the code falls back below.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() == "xcb") {
    const QRect g = w->frameGeometry();
    shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  }
  // Renders the widget itself, which leaves out the window frame.
  if (shot.isNull()) shot = w->grab();
  const bool ok = shot.save(path, "PNG");
  std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
  return ok;
}

// Runs `inside` once the next modal dialog shows. Clearing the hook
// destroys the closure that runs: a copy runs instead.
void OnNextModal(std::function<void(ui::Dialog&)> inside) {
  ui::Dialog::SetModalHook([inside](ui::Dialog& d) {
    const std::function<void(ui::Dialog&)> run = inside;
    ui::Dialog::SetModalHook(nullptr);
    run(d);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "screenshots";
  // Only an "--out" followed by a value counts; a trailing "--out" is ignored, and the last one
  // given wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--out")) out = argv[++i];
  earlier::SelectBuild();
  // Qt requires this attribute before QApplication is constructed; it keeps captures at device
  // pixel size.
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
  QApplication app(argc, argv);
  QDir().mkpath(QString::fromStdString(out));
  const QString prefix = QString::fromStdString(out + "/earlier_");

  simframe::FrameInfo info;
  info.penSlots = 4;
  info.bootloaderVersion = 0x1507;
  simframe::ScopedSimFrame sim(info);
  // Without the simulated frame no page is captured and the exit code is 1.
  if (!sim.ok()) {
    std::fprintf(stderr, "screenshots: no simulated frame\n");
    return 1;
  }
  // Each failed save adds one; any failure makes main return 1.
  int failures = 0;
  {
    ui::FakeDesktop desktop;
    if (QScreen* screen = QGuiApplication::primaryScreen()) desktop.screen.size = screen->size();
    tool::CNorvashTestDlg dlg;
    dlg.Create(nullptr);
    dlg.move(20, 20);
    dlg.show();
    tool_test::WaitUntil([&] { return dlg.connected == 1; }, 5000);
    failures += !Save(&dlg, prefix + "home.png");

    dlg.ShowPage(1);
    dlg.controlPanel.CheckDlgButton(1501, 1);
    // Start is clicked again on each poll until acquisition reports 1, for up to 8000 ms.
    tool_test::WaitUntil([&] {
      dlg.controlPanel.OnBnClickedStart();
      return dlg.controlPanel.acquiring == 1;
    }, 8000);
    tool_test::WaitUntil([&] { return !dlg.chartView.Snapshot().valueX.empty(); }, 5000);
    const int drawn = dlg.chartView.FramesDrawn();
    // Waits for two more drawn frames after data arrives, e.g. drawn 5 means waiting for 7, so the
    // chart is painted with data.
    tool_test::WaitUntil([&] { return dlg.chartView.FramesDrawn() >= drawn + 2; }, 5000);
    failures += !Save(&dlg, prefix + "charts.png");
    dlg.controlPanel.OnBnClickedStop();

    dlg.ShowPage(3);
    // Waits until the page has shown the new slot state for slot 1 before saving.
    sim.frame->SetPenSlots({1, 0, 1, 0});
    tool_test::WaitUntil([&] { return dlg.penTestPage.slotBitmaps[1] == 575; }, 3000);
    failures += !Save(&dlg, prefix + "penbox.png");

    dlg.ShowPage(4);
    tool::CAdvancecdDlg& advanced = dlg.advancedPage;
    advanced.ClickControl(1010);
    advanced.firmwarePage.SetDlgItemText(tool::kFirmPathText, "/home/operator/firmware/NV-86T_1507.bin");
    failures += !Save(&dlg, prefix + "firmware.png");
    advanced.ClickControl(1020);
    failures += !Save(&dlg, prefix + "calibration.png");
    advanced.ClickControl(1033);
    failures += !Save(&dlg, prefix + "settings.png");

    // The hook is set before the click that opens the modal; ending the dialog inside it lets
    // ClickControl return.
    OnNextModal([&](ui::Dialog& d) {
      d.ClickControl(earlier::kSimStart);
      failures += !Save(&d, prefix + "simulation.png");
      d.EndDialog(ui::IDCANCEL);
    });
    advanced.ClickControl(1021);

    OnNextModal([&](ui::Dialog& d) {
      failures += !Save(&d, prefix + "about.png");
      d.EndDialog(ui::IDOK);
    });
    dlg.OnBnClickedAbout();
    // Clears any hook that never fired, so it cannot run on a later modal.
    ui::Dialog::SetModalHook(nullptr);
  }
  device::FirmwareUpdater::DestroyInstance();
  device::DeviceCommands::DestroyInstance();
  device::HidDevice::DestroyInstance();
  return failures ? 1 : 0;
}
