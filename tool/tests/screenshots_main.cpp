// Takes a screenshot of each page of the tool in one language, with the
// simulated frame attached: screenshots --lang ch|en --out DIR.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_commands.h"
#include "device/firmware/calibration_file.h"
#include "device/firmware/firmware_updater.h"
#include "device/firmware/tests/image_builder.h"
#include "device/hid_device.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/sim_bus_fixture.h"
#include "tool/about_dlg.h"
#include "tool/bitmaps.h"
#include "tool/calibration_page.h"
#include "tool/language.h"
#include "tool/draw_dlg.h"
#include "tool/firmware_page.h"
#include "tool/hotkey_pages.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_waits.h"
#include "tool/simulation_view.h"

namespace {

// Waits up to 60 s for the top-level window to be exposed, skipping the wait for a hidden window,
// which is never exposed. Then runs the posted events so pending paints are done. On xcb it grabs
// the screen area of the widget's frame geometry, so decorations and dialogs lying over it are
// included; elsewhere, or if that grab comes back null, the widget renders itself. Prints saved or
// FAILED with the path and returns whether the PNG was written.
bool Save(QWidget* w, const QString& path) {
  // Shown and painted: exposed, then what the exposure posted has run.
  QWidget* top = w->window();
  if (top->isVisible()) tool_test::WaitUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }, 60000);
  tool_test::RunPosted();
  QPixmap shot;
  // grabWindow with window id 0 grabs from the whole screen at the given coordinates.
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && QGuiApplication::platformName() == "xcb") {
    const QRect g = w->frameGeometry();
    shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  }
  if (shot.isNull()) shot = w->grab();
  const bool ok = shot.save(path, "PNG");
  std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
  return ok;
}

// The calibration page in both modes with frame and file data and an
// error line, both views and the save question. Returns the failures.
int CalibrationShots(tool::CNorvashTestDlg& dlg, ui::FakeDesktop& desktop, simframe::ScopedSimFrame& sim,
                     const QString& prefix) {
  int failures = 0;
  // The desktop is given the real primary screen's size, so the pages lay out for the screen the
  // shots are taken on.
  if (QScreen* screen = QGuiApplication::primaryScreen()) desktop.screen.size = screen->size();
  tool::CCalibrationDlg& page = dlg.advancedPage.calibrationPage;
  // Button 1020 shows the calibration child of the advanced page, the same mapping the page tests
  // check.
  dlg.advancedPage.ClickControl(1020);
  page.ClickControl(tool::kCalTwoPoint);
  // A file with a flipped byte: its values show with the format error.
  const std::string file = QDir::tempPath().toStdString() + "/Norvash_screenshot.cdat";
  device::CalData2 record{};
  record.x1 = 0x1F4;
  record.y1 = 0x2A0;
  record.x2 = 0x3E80;
  record.y2 = 0x2EE0;
  device::SetDeviceId(record.deviceId, 240, 160);
  uint8_t bytes[device::kCalFileSize];
  device::EncodeCalDataFile(record, bytes);
  bytes[20] ^= 0x01;
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
  }
  // The path is queued as the answer for the browse click that follows.
  desktop.files.answers.push_back(file);
  page.ClickControl(tool::kCalBrowse);
  failures += !Save(&dlg, prefix + "calibration_2point.png");
  // A file with a good checksum and values beyond the frame's 16 bits: the
  // same error.
  record.x1 = 0x12345;
  record.y1 = -1;
  record.x2 = 70000;
  record.y2 = 0x10000;
  device::EncodeCalDataFile(record, bytes);
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
  }
  desktop.files.answers.push_back(file);
  page.ClickControl(tool::kCalBrowse);
  failures += !Save(&dlg, prefix + "calibration_2point_wide.png");
  page.ClickControl(tool::kCalNinePoint);
  simframe::FaultKnobs drop;
  drop.dropReply = true;
  // The reply to this request key is dropped, so the reset fails and the page shows its error
  // line; faults are cleared right after so later steps get replies.
  sim.frame->SetFault(simframe::RequestKey(0xFD, 0xA1, 0x04), drop);
  page.ClickControl(tool::kCalReset);
  sim.frame->ClearFaults();
  failures += !Save(&dlg, prefix + "calibration_9point.png");

  page.ClickControl(tool::kCalTwoPoint);
  page.ClickControl(tool::kCalCalibrate);
  // Waits up to 2 s for five rings, then stops the view's timer 2 so the view stays in that state
  // for the grab.
  tool_test::WaitUntil([&] { return page.twoPointView.ringCount == 5; }, 2000);
  page.twoPointView.KillTimer(2);
  failures += !Save(&page.twoPointView, prefix + "calibration_view2.png");
  {
    // The question is created as a child of the two-point view and scoped, so it is destroyed
    // after its shot.
    tool::CSaveCaldataDlg question;
    question.Create(&page.twoPointView);
    question.show();
    failures += !Save(&question, prefix + "calibration_question.png");
    question.hide();
  }
  page.twoPointView.ClickControl(tool::kCalViewExit);
  page.ClickControl(tool::kCalNinePoint);
  page.ClickControl(tool::kCalCalibrate);
  // targetBlink is static on CCal9ViewDlg; set to 1 with timer 2 stopped, the nine-point view is
  // captured in one fixed phase.
  tool::CCal9ViewDlg::targetBlink = 1;
  page.ninePointView.KillTimer(2);
  failures += !Save(&page.ninePointView, prefix + "calibration_view9.png");
  page.ninePointView.ClickControl(tool::kCalViewExit);
  // The page is left in two-point mode, and the temporary file is removed.
  page.ClickControl(tool::kCalTwoPoint);
  std::remove(file.c_str());
  return failures;
}

// The charts acquiring every measure with a hover label, the zoomed chart,
// and the drawing test with strokes and grid, in thin mode and with its
// settings dialog. Returns the failures.
int ChartAndDrawShots(tool::CNorvashTestDlg& dlg, ui::FakeDesktop& desktop, const QString& prefix) {
  int failures = 0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) desktop.screen.size = screen->size();
  // Page 1 is the chart page; checking 1500 to 1503 selects every measure before Start.
  dlg.ShowPage(1);
  for (int id : {1500, 1501, 1502, 1503}) dlg.controlPanel.CheckDlgButton(id, 1);
  dlg.controlPanel.OnBnClickedStart();
  tool::CColumnNormalDlg& chart = dlg.chartView;
  // Waits up to 20 s until both power and fluctuation data for X have arrived.
  tool_test::WaitUntil([&] { return !chart.Snapshot().powerX.empty() && !chart.Snapshot().fluctuationX.empty(); }, 20000);
  chart.OnRButtonDblClk(0, ui::Point(10, 10));
  // The mouse move at x = 2 + 3*70 = 212 gives the hover label; waiting for two more drawn frames
  // makes sure a painted frame shows it.
  chart.OnMouseMove(0, ui::Point(2 + 3 * 70, 200));
  const int drawn = chart.FramesDrawn();
  tool_test::WaitUntil([&] { return chart.FramesDrawn() >= drawn + 2; }, 3000);
  failures += !Save(&dlg, prefix + "charts_acquiring.png");

  // The zoom opens as a modal dialog, so this hook runs inside it: it waits for three frames and
  // some data, saves the shot and cancels, which lets the double click return.
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* zoom = dynamic_cast<tool::CColumnZoomDlg*>(&d);
    if (!zoom) return;
    tool_test::WaitUntil([&] { return zoom->FramesDrawn() >= 3 && !zoom->Snapshot().valueX.empty(); }, 8000);
    failures += !Save(zoom, prefix + "charts_zoom.png");
    zoom->OnBnClickedCancel();
  });
  chart.OnLButtonDblClk(0, ui::Point(300, 300));
  // The hook is removed only after one zoom has opened and the chart no longer reports it busy.
  tool_test::WaitUntil([&] { return chart.zoomsOpened == 1 && !chart.ZoomBusy(); }, 15000);
  ui::Dialog::SetModalHook(nullptr);
  dlg.controlPanel.OnBnClickedStop();
  chart.OnRButtonDblClk(0, ui::Point(10, 10));

  tool::CDrawDlg draw(tool::DrawSettings{});
  draw.Create(nullptr);
  draw.show();
  draw.raise();
  // Sends one touch stroke: a down at (x0,y0), then 40 moves stepping dx in x along a sine of the
  // given amplitude, then an up one step further if lift is set. For example, stroke 1 moves x
  // from 112 to 580 with y within 150 plus or minus 40, and lifts at x 592.
  auto stroke = [&](int id, int x0, int y0, int dx, int amplitude, bool lift) {
    ui::TouchInput in;
    in.id = id;
    in.down = true;
    draw.OnTouchInput(ui::Point(x0, y0), in);
    in.down = false;
    in.move = true;
    for (int i = 1; i <= 40; ++i) {
      const int y = y0 + int(amplitude * std::sin(i * 0.25));
      draw.OnTouchInput(ui::Point(x0 + i * dx, y), in);
    }
    if (lift) {
      in.move = false;
      in.up = true;
      draw.OnTouchInput(ui::Point(x0 + 41 * dx, y0), in);
    }
  };
  stroke(1, 100, 150, 12, 40, true);
  stroke(2, 120, 450, 10, 80, true);
  // Id 1 is used again after its first stroke was lifted.
  stroke(1, 700, 250, 6, 30, true);
  // Stroke 3 is never lifted, so the shot shows a touch still down.
  stroke(3, 200, 650, 14, 20, false);
  draw.WaitForPasses(3, tool_test::Scaled(3000));
  failures += !Save(&draw, prefix + "draw.png");
  // Thin mode is on for one extra unlifted stroke and its shot, then switched off again before the
  // settings dialog.
  draw.ToggleThinLine();
  stroke(4, 600, 500, 8, 50, false);
  draw.WaitForPasses(3, tool_test::Scaled(3000));
  failures += !Save(&draw, prefix + "draw_thin.png");
  draw.ToggleThinLine();
  {
    // The settings dialog starts from the drawing test's current settings and is scoped, so it is
    // destroyed after its shot.
    tool::CDrawSetupDlg setup(draw.Settings());
    setup.Create(&draw);
    setup.move(300, 200);
    setup.show();
    setup.raise();
    failures += !Save(&setup, prefix + "draw_settings.png");
    setup.hide();
  }
  draw.CloseTest();
  return failures;
}

// Hands the frame's next corner report to the positioning view and waits
// until the view has taken it.
void Corner(simframe::ScopedSimFrame& sim, tool::CHotKeyCalDlg& view, int state, int x, int y) {
  const int before = view.Step();
  // Positions travel in units of 32, so screen cell x is sent as (x-1)*32; cell 3 goes out as 64.
  sim.frame->SendCalibrationPoint(uint8_t(state), uint16_t((x - 1) * 32), uint16_t((y - 1) * 32));
  // Waits up to 2 s until the view has moved to another step, or the point of the step it was on
  // holds the sent cell, so a report taken without advancing also ends the wait.
  tool_test::WaitUntil([&] {
    const device::HotKeyPoint p = view.Point(before - tool::CHotKeyCalDlg::kLeftTop);
    return view.Step() != before || (p.x == x && p.y == y);
  }, 2000);
}

// The hotkey page with a key lit in its preview, the positioning view with
// two corners taken and a third on its way, and the simulation view.
int HotKeyAndSimulationShots(tool::CNorvashTestDlg& dlg, ui::FakeDesktop& desktop, simframe::ScopedSimFrame& sim,
                             const QString& prefix) {
  int failures = 0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) desktop.screen.size = screen->size();
  // Button 1038 shows the hotkey page; the zone counts 8 and 6 are entered and confirmed before
  // the preview is captured.
  dlg.advancedPage.ClickControl(1038);
  tool::CHotKeySetUpDlg& page = dlg.advancedPage.hotKeySetupPage;
  page.SetDlgItemText(tool::kZoneLeftCount, "8");
  page.SetDlgItemText(tool::kZoneRightCount, "6");
  page.ClickControl(tool::kZoneConfirm);
  // Key 3 is pressed on the frame, and the shot waits until the page has recorded it as the
  // pressed key.
  sim.frame->PressHotkey(3, 1, 100, 100);
  tool_test::WaitUntil([&] { return page.pressedKey == 3; }, 2000);
  failures += !Save(&dlg, prefix + "hotkey.png");

  page.ClickControl(tool::kZoneLocate);
  tool::CHotKeyCalDlg& view = page.positioningView;
  // h is the screen height in cells of 32 pixels: a 1080 pixel screen gives h = 33, so the second
  // corner is at cell 30.
  const int h = desktop.screen.size.height() / 32;
  Corner(sim, view, 3, 3, 4);
  Corner(sim, view, 3, 3, h - 3);
  // The third report uses state 1 where the first two used 3, at cell width/32 - 4 across.
  Corner(sim, view, 1, desktop.screen.size.width() / 32 - 4, 5);
  view.KillTimer(2);
  failures += !Save(&view, prefix + "hotkey_positioning.png");
  view.ClickControl(tool::kZoneExit);
  page.pressedKey = 50;

  // The simulation dialog is also modal: the hook waits for three cycles, saves and cancels, so
  // the click on 1042 returns. Inside the hook, sim names the dialog and hides the frame
  // parameter.
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* sim = dynamic_cast<tool::CSimulationDlg*>(&d);
    if (!sim) return;
    tool_test::WaitUntil([&] { return sim->Cycles() >= 3; }, 10000);
    failures += !Save(sim, prefix + "simulation.png");
    sim->OnCancel();
  });
  dlg.advancedPage.ClickControl(1042);
  ui::Dialog::SetModalHook(nullptr);
  return failures;
}

// Sends the frame into its bootloader and waits until the link has it open
// as the bootloader.
bool EnterBootloader() {
  // The frame counts as in its bootloader when the probe returns 0 and the opened device reports
  // product id 0xFFFF.
  auto inBootloader = [] {
    device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
    return engine->ProbeBootloader() == 0 && engine->Device().Identity().productId == 0xFFFF;
  };
  // Up to 20 attempts, each checking first, then sending the request below with a 400 ms timeout
  // and waiting 1.5 s, so about 38 s at most.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (inBootloader()) return true;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    if (commands && commands->Device()) {
      device::Report req{}, reply{};
      req[0] = device::kAppReport;
      req[1] = 0xA8;
      req[5] = 1;
      // The reply is not examined; success is judged only by inBootloader.
      commands->Device()->Transact(req, reply, 400);
    }
    if (tool_test::WaitUntil(inBootloader, 1500)) return true;
  }
  return false;
}

// Puts the frame back on the bus as its application.
void BackToApplication(simframe::ScopedSimFrame& sim) {
  // Undoes the faults and the announcement rejection that FirmwareShots may have set.
  sim.frame->ClearFaults();
  sim.frame->WithModel([](simframe::FrameModel& m) { m.SetRejectAnnouncement(false); });
  // The mode is changed only while unplugged, so the frame joins the bus again as the application.
  if (sim.frame->WithModel([](simframe::FrameModel& m) { return m.mode(); }) != simframe::FrameModel::Mode::Application) {
    if (sim.frame->Plugged()) sim.frame->Unplug();
    sim.frame->WithModel([](simframe::FrameModel& m) { m.SetMode(simframe::FrameModel::Mode::Application); });
  }
  if (!sim.frame->Plugged()) sim.frame->Plug();
  // Waits up to 5 s for a rotation read to succeed, which shows the application link is open
  // again.
  tool_test::WaitUntil([] {
    int rotation = 0;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    return commands && commands->GetRotation(rotation) == 0;
  }, 5000);
}

// The firmware page half way through a send, and after the frame refused
// the image.
int FirmwareShots(tool::CNorvashTestDlg& dlg, simframe::ScopedSimFrame& sim, const QString& prefix) {
  int failures = 0;
  dlg.advancedPage.ClickControl(1010);
  tool::CUpdateFirmDlg& page = dlg.advancedPage.firmwarePage;
  device::testing::ImageSpec spec;
  spec.fileSize = 0x20000;
  // The payload is 200*56 + 9 = 11209 bytes inside a 0x20000 byte file.
  spec.payloadLength = 200 * 56 + 9;
  spec.threeByteLength = true;
  const std::string file = QDir::tempPath().toStdString() + "/Norvash_screenshot_firmware.bin";
  device::testing::WriteFile(file, device::testing::MakeImage(spec));

  // The send needs the frame in its bootloader; without it no firmware shot is taken and one
  // failure is counted.
  if (!EnterBootloader()) {
    std::printf("FAILED bootloader for the firmware shots\n");
    return 1;
  }
  simframe::FaultKnobs slow;
  slow.delayMs = 15;
  // A 15 ms delay on each reply to this request key slows the send enough for the wait for 45%
  // progress to catch it half way.
  sim.frame->SetFault(simframe::RequestKey(0xFB, 0xA0, 0x02), slow);
  page.SetDlgItemText(tool::kFirmPathText, file);
  page.ClickControl(tool::kFirmStart);
  tool_test::WaitUntil([&] { return page.shownProgress >= 45.0f; }, 30000);
  failures += !Save(&dlg, prefix + "firmware_sending.png");
  // Waits for the result text so the send is over before the frame is returned to the application.
  tool_test::WaitUntil([&] { return !page.GetDlgItemText(tool::kFirmResultText).empty(); }, 60000);
  sim.frame->ClearFaults();
  BackToApplication(sim);

  if (!EnterBootloader()) {
    std::printf("FAILED bootloader for the firmware shots\n");
    return failures + 1;
  }
  // The frame now refuses the image; the verify text is cleared first, so the wait below only sees
  // the new message.
  sim.frame->WithModel([](simframe::FrameModel& m) { m.SetRejectAnnouncement(true); });
  page.SetDlgItemText(tool::kFirmVerifyText, "");
  page.ClickControl(tool::kFirmStart);
  tool_test::WaitUntil([&] { return !page.GetDlgItemText(tool::kFirmVerifyText).empty(); }, 30000);
  failures += !Save(&dlg, prefix + "firmware_failed.png");
  BackToApplication(sim);
  std::remove(file.c_str());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::string lang = "ch";
  std::string out = "screenshots";
  // i + 1 < argc keeps the value read after a flag inside argv; a trailing flag with no value and
  // any unknown argument are skipped.
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--lang")) lang = argv[++i];
    else if (!std::strcmp(argv[i], "--out")) out = argv[++i];
  }
  // Only "en" selects English; any other value gives Chinese pictures but keeps its own text in
  // the prefix, so --lang fr writes files starting fr_.
  tool::SetLanguage(lang == "en" ? tool::Language::English : tool::Language::Chinese);
  // This attribute must be set before QApplication is constructed; it keeps widget pixels one to
  // one with the saved images.
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
  QApplication app(argc, argv);
  QDir().mkpath(QString::fromStdString(out));
  // For example, --out shots --lang en gives files such as shots/en_home.png.
  const QString prefix = QString::fromStdString(out + "/" + lang + "_");

  simframe::ScopedSimFrame sim;
  // Without a simulated frame no shot is taken, and the exit code is 1.
  if (!sim.ok()) {
    std::fprintf(stderr, "screenshots: no simulated frame\n");
    return 1;
  }
  int failures = 0;
  {
    ui::FakeDesktop desktop;  // no system-wide grabs while taking pictures
    tool::CNorvashTestDlg dlg;
    dlg.Create(nullptr);
    dlg.move(0, 0);
    dlg.show();
    dlg.raise();
    failures += !Save(&dlg, prefix + "home.png");
    dlg.ShowPage(1);
    failures += !Save(&dlg, prefix + "charts.png");
    dlg.ShowPage(3);
    // Bytes 1,0,0,0,0,1 give bitmap 576 in slot 0 and 575 in slot 1, the pair the wait looks for.
    sim.frame->SetPenSlots({1, 0, 0, 0, 0, 1});
    tool_test::WaitUntil([&] { return dlg.penTestPage.slotBitmaps[0] == 576 && dlg.penTestPage.slotBitmaps[1] == 575; }, 3000);
    failures += !Save(&dlg, prefix + "penbox.png");
    dlg.ShowPage(4);
    failures += !Save(&dlg, prefix + "advanced.png");
    // Button 1033 shows the settings child of the advanced page.
    dlg.advancedPage.ClickControl(1033);
    failures += !Save(&dlg, prefix + "advanced_settings.png");
    failures += HotKeyAndSimulationShots(dlg, desktop, sim, prefix);
    failures += FirmwareShots(dlg, sim, prefix);
    failures += CalibrationShots(dlg, desktop, sim, prefix);
    failures += ChartAndDrawShots(dlg, desktop, prefix);
    // With the frame unplugged, the home page is shown again for its no-frame picture; the frame
    // is then plugged back in and home shown once more.
    sim.frame->Unplug();
    dlg.ShowPage(0);
    failures += !Save(&dlg, prefix + "home_unplugged.png");
    sim.frame->Plug();
    dlg.ShowPage(0);
    tool::CAboutDlg about;
    about.Create(&dlg);
    about.show();
    failures += !Save(&about, prefix + "about.png");
    about.hide();
    // The window icon as the window manager gets it, at two sizes.
    {
      // A 96 by 48 white canvas: the 48 px icon at the left edge, and the 16 px icon at (64,16),
      // vertically centred since (48-16)/2 = 16.
      QImage icons(96, 48, QImage::Format_ARGB32);
      icons.fill(Qt::white);
      QPainter p(&icons);
      p.drawPixmap(0, 0, dlg.windowIcon().pixmap(48, 48));
      p.drawPixmap(64, 16, dlg.windowIcon().pixmap(16, 16));
      p.end();
      const QString path = prefix + "window_icon.png";
      const bool ok = icons.save(path, "PNG");
      std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
      failures += !ok;
    }
    dlg.OnBnClickedClose();
  }
  // The device singletons are destroyed only after the dialog that used them is gone.
  device::DeviceCommands::DestroyInstance();
  device::HidDevice::DestroyInstance();
  // The exit code is 1 if any shot failed, otherwise 0.
  return failures == 0 ? 0 : 1;
}
