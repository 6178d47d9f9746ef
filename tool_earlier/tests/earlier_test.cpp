// The earlier build against the simulated frame: the tool's pages under this
// build's profile over the earlier link, its own simulation view, its
// firmware update through the bootloader filter and its program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "device/device_commands.h"
#include "device/firmware/calibration_file.h"
#include "device/firmware/firmware_updater.h"
#include "device/firmware/tests/image_builder.h"
#include "device/hid_device.h"
#include "device/report_layout.h"
#include "platform/sys/named_mutex.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "testing/sim/sim_bus_fixture.h"
#include "tool/about_dlg.h"
#include "tool/bitmaps.h"
#include "tool/calibration_page.h"
#include "tool/calibration_profile.h"
#include "tool/chart_view.h"
#include "tool/device_setup_page.h"
#include "tool/draw_dlg.h"
#include "tool/firmware_page.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_waits.h"
#include "tool_earlier/earlier_build.h"
#include "tool_earlier/simulation_dlg.h"

namespace earlier {
namespace {

using simframe::FrameModel;
using simframe::RequestKey;
using tool_test::RunPosted;
using tool_test::Scaled;
using tool_test::WaitUntil;

// Keys of the requests the tests count or look for, each made from a request's first three bytes,
// just as LoggedKeys builds keys from the log.
constexpr uint32_t kJump = RequestKey(0xFD, 0xA8, 0x00);
constexpr uint32_t kProbe = RequestKey(0xFB, 0xA0, 0x00);
constexpr uint32_t kAnnounce = RequestKey(0xFB, 0xA0, 0x01);
constexpr uint32_t kDeviceInfo = RequestKey(0xFD, 0xA3, 0x00);
constexpr uint32_t kCalMode = RequestKey(0xFD, 0xA1, 0x05);
constexpr uint32_t kWriteCal9 = RequestKey(0xFD, 0xA1, 0x01);
constexpr uint32_t kScanBlock = RequestKey(0xFD, 0xA5, 0x01);
constexpr uint32_t kInit = RequestKey(0xFD, 0xA2, 0x09);
constexpr uint32_t kLed = RequestKey(0xFD, 0xA8, 0x08);
// Colour of the settings page's rules in its reduced drawing, checked at four heights in the
// settings row.
constexpr ui::Colour kSettingsRule(193, 213, 232);

// The test process's one simulated frame: EarlierEnvironment::SetUp makes it, TearDown deletes it,
// and every helper below dereferences it.
simframe::ScopedSimFrame* g_sim = nullptr;

// The earlier link, profiles and bitmaps are chosen before any device use,
// as the program's main does; the frame is one of this build's: four pen
// slots and a bootloader from the earlier size table.
class EarlierEnvironment : public ::testing::Environment {
 public:
  // SelectBuild runs first so that the device object, made on its first use, takes the earlier
  // link; bootloader 0x1507 goes with the 0x10000 image size the firmware tests use.
  void SetUp() override {
    SelectBuild();
    simframe::FrameInfo info;
    info.penSlots = 4;
    info.bootloaderVersion = 0x1507;
    g_sim = new simframe::ScopedSimFrame(info);
    ASSERT_TRUE(g_sim->ok());
    // Answers nothing while it restarts, as every simulated frame does.
    ASSERT_TRUE(g_sim->frame->WithModel([](FrameModel& m) { return m.silentWhileRestarting(); }));
  }
  // The device objects go in the same order RunTool uses, and before the frame they talk to.
  void TearDown() override {
    device::FirmwareUpdater::DestroyInstance();
    device::DeviceCommands::DestroyInstance();
    device::HidDevice::DestroyInstance();
    delete g_sim;
    g_sim = nullptr;
  }
};
// Registered at static initialisation, so gtest runs SetUp before the first test and TearDown
// after the last.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EarlierEnvironment);

simframe::SimulatedFrame& Frame() { return *g_sim->frame; }

// Runs fn on the frame's model and returns its result; every helper reaching the model goes
// through here.
template <class F>
auto Model(F&& fn) {
  return Frame().WithModel(std::forward<F>(fn));
}
int Count(uint32_t key) {
  return Model([&](FrameModel& m) { return m.CountRequests(key); });
}
void ClearLog() {
  Model([](FrameModel& m) { m.ClearLog(); });
}
// Keys of the logged requests, in order.
std::vector<uint32_t> LoggedKeys() {
  return Model([](FrameModel& m) {
    std::vector<uint32_t> keys;
    // Only the first three bytes of each request go into its key.
    for (const auto& r : m.log()) keys.push_back(RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]));
    return keys;
  });
}
// Whether any logged request matches.
bool Logged(const std::function<bool(const simframe::Bytes64&)>& match) {
  return Model([&](FrameModel& m) {
    for (const auto& r : m.log())
      if (match(r.bytes)) return true;
    return false;
  });
}
// Matches any request with 0xAB as its second byte, or FD A4 followed by 0x16 or 0x17: the
// hotkey-zone and output-mode requests the walk-through requires never to be sent.
bool ForbiddenSent() {
  return Logged([](const simframe::Bytes64& b) {
    return b[1] == 0xAB || (b[0] == 0xFD && b[1] == 0xA4 && (b[2] == 0x16 || b[2] == 0x17));
  });
}

// Puts the frame back on the bus as its application and waits until the
// link answers through it.
void BackToApplication() {
  // Faults, the failing block and the announcement refusal that an earlier test left are cleared
  // before the frame goes back on the bus.
  Frame().ClearFaults();
  Model([](FrameModel& m) {
    m.SetFailBlock(std::nullopt);
    m.SetRejectAnnouncement(false);
  });
  // A frame left in another mode is taken off the bus, switched to its application, and plugged
  // back in below.
  if (Model([](FrameModel& m) { return m.mode(); }) != FrameModel::Mode::Application) {
    if (Frame().Plugged()) Frame().Unplug();
    Model([](FrameModel& m) { m.SetMode(FrameModel::Mode::Application); });
  }
  tool_test::PlugBackIn(Frame());
  // Done once a device-info read through the link returns 0.
  WaitUntil([] {
    device::DeviceInfo info;
    return device::DeviceCommands::Instance()->GetDeviceInfo(info) == 0;
  });
}

// Runs `inside` once the next modal dialog shows, then takes the hook away.
void OnNextModal(std::function<void(ui::Dialog&)> inside) {
  // Catches only the next modal dialog: the hook removes itself before running inside, so a dialog
  // opened from inside goes uncaught.
  ui::Dialog::SetModalHook([inside](ui::Dialog& d) {
    // Clearing the hook destroys this closure: run a copy.
    const std::function<void(ui::Dialog&)> run = inside;
    ui::Dialog::SetModalHook(nullptr);
    run(d);
  });
}

// Only the key press is sent, straight to w; that is enough for the dialogs under test to close.
void PressEscape(QWidget* w) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &down);
}

// Pixel rectangle of a control placed in dialog units, converted as ApplyTemplateTable does:
// Dlu(14, 26, 68, 14) is (21, 42, 102, 23).
QRect Dlu(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }

// Both sides go to RGB32 first, so a bare difference in image format cannot fail the comparison.
bool SameImage(const QImage& painted, int x, int y, const QImage& bitmap) {
  return painted.copy(x, y, bitmap.width(), bitmap.height()).convertToFormat(QImage::Format_RGB32) ==
         bitmap.convertToFormat(QImage::Format_RGB32);
}

ui::Colour Pixel(const QImage& img, int x, int y) { return ui::Colour::FromQt(img.pixelColor(x, y)); }

class EarlierTest : public ::testing::Test {
 protected:
  // Each test starts from the application answering on the bus, an empty log and a new main
  // window, created and shown.
  void SetUp() override {
    BackToApplication();
    ClearLog();
    dlg = std::make_unique<tool::CNorvashTestDlg>();
    dlg->Create(nullptr);
    dlg->show();
  }
  // The hook is cleared first so that a pending OnNextModal cannot fire in a later test.
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    dlg.reset();
    BackToApplication();
  }
  tool::CAdvancecdDlg& Advanced() { return dlg->advancedPage; }

  // Its file dialogs answer from desktop.files.answers, which the calibration tests fill with
  // paths.
  ui::FakeDesktop desktop;
  std::unique_ptr<tool::CNorvashTestDlg> dlg;
};

// ---------------------------------------------------------------------------
// One row per difference from the tool.

TEST_F(EarlierTest, DifferencesFromTheTool) {
  // Each row names one difference; the name is the trace shown with any failure inside that row.
  struct Row {
    const char* name;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"main window: no window class; about box with its name, version and bitmaps",
       [&] {
         EXPECT_TRUE(dlg->objectName().isEmpty());
         // Name and version come from the profile: 1, 9 and build 805, printed as 0805.
         EXPECT_EQ(tool::CAboutDlg::VersionText(), "NorvashTest(1.9.0805)");
         QImage header;
         // The about box is modal: the hook grabs its picture while it shows and ends it with OK,
         // so OnBnClickedAbout returns.
         OnNextModal([&](ui::Dialog& d) {
           header = d.grab().toImage();
           d.EndDialog(ui::IDOK);
         });
         dlg->OnBnClickedAbout();
         ASSERT_FALSE(header.isNull());
         const QImage own = tool::LoadBitmap(kAboutHeader).Image();
         ASSERT_FALSE(own.isNull());
         // At (1, 1) the header is this build's bitmap 587, not the tool's 585.
         EXPECT_TRUE(SameImage(header, 1, 1, own));
         EXPECT_FALSE(SameImage(header, 1, 1, tool::LoadBitmap(585).Image()));
         EXPECT_FALSE(tool::LoadBitmap(kAboutOk).Image().isNull());
       }},
      {"home: bitmap 501 as the first decoration",
       [&] {
         const QImage painted = dlg->homePage.grab().toImage();
         const QImage bitmap = tool::LoadBitmap(kHomeDecoration).Image();
         ASSERT_FALSE(bitmap.isNull());
         // (100, 80) is where the home page paints its first decoration.
         EXPECT_TRUE(SameImage(painted, 100, 80, bitmap));
       }},
      {"advanced: no hotkey page or button 1038; hidden simulation button 1021 at y 189 runs the older view",
       [&] {
         // The hotkey button 1038 and the tool's simulation button 1042 are both absent; 1021
         // stands in for the latter.
         EXPECT_EQ(Advanced().GetDlgItem(1038), nullptr);
         EXPECT_EQ(Advanced().GetDlgItem(1042), nullptr);
         EXPECT_FALSE(Advanced().hotKeySetupPage.IsCreated());
         QWidget* sim = Advanced().GetDlgItem(1021);
         ASSERT_NE(sim, nullptr);
         EXPECT_EQ(sim->geometry().y(), 189);
         EXPECT_FALSE(sim->isVisibleTo(&Advanced()));
         bool older = false;
         OnNextModal([&](ui::Dialog& d) {
           older = dynamic_cast<CSimulationDlg*>(&d) != nullptr;
           d.EndDialog(ui::IDCANCEL);
         });
         // Clicking 1021 runs the profile's simulationView; the hook checks the dialog's type and
         // cancels it at once.
         dlg->ShowPage(4);
         Advanced().ClickControl(1021);
         EXPECT_TRUE(older);
         EXPECT_EQ(Advanced().simulationRequests, 1);
         Advanced().ShowPage(4);  // no hotkey page to show: the firmware page stays
         EXPECT_EQ(Advanced().CurrentPage(), -1);
       }},
      {"charts: the hover label counts boards of 64 channels, whatever the firmware",
       [&] {
         // Firmware 4200 with boards of 32: the board lists would say board 3.
         Model([](FrameModel& m) {
           m.info().firmwareVersion = 0x4200;
           m.info().xBoards = "BBBB";
           m.info().xCount = 128;
         });
         // Start may not take before the link is ready, so it is clicked again at each poll until
         // acquiring reads 1.
         dlg->ShowPage(1);
         ASSERT_TRUE(WaitUntil([&] {
           dlg->controlPanel.OnBnClickedStart();
           return dlg->controlPanel.acquiring == 1;
         }));
         ASSERT_TRUE(WaitUntil([&] { return !dlg->chartView.Snapshot().valueX.empty(); }));
         dlg->chartView.OnRButtonDblClk(0, ui::Point(10, 10));
         // Moves along y 200, at most 850 steps, until the hover lands on index 65; counted in
         // boards of 64, that index falls on board 02, whatever the board lists say.
         for (int x = 0; x < 850 && dlg->chartView.hoverIndex != 65; ++x)
           dlg->chartView.OnMouseMove(0, ui::Point(x, 200));
         ASSERT_EQ(dlg->chartView.hoverIndex, 65);
         EXPECT_EQ(dlg->chartView.FormatHoverLabel(), "S(Baord02-01)->R(Board02-01)");
         dlg->chartView.OnRButtonDblClk(0, ui::Point(10, 10));
         dlg->controlPanel.OnBnClickedStop();
         // Puts back the frame info the environment set, so later rows again see four pen slots
         // and bootloader 0x1507.
         Model([](FrameModel& m) { m.info() = simframe::FrameInfo(); m.info().penSlots = 4; m.info().bootloaderVersion = 0x1507; });
       }},
      {"panel: every radio and check shown at its template place; second line at y 319",
       [&] {
         dlg->ShowPage(1);
         const struct {
           int id, x, y;
         } places[] = {{2000, 14, 26},  {2001, 14, 44},  {2002, 14, 62},  {1500, 14, 102},
                       {1502, 14, 119}, {1503, 14, 136}, {1501, 14, 153}, {1504, 14, 170}};
         // Each radio and check must be visible and sit where kPlaces puts it, converted by Dlu.
         for (const auto& p : places) {
           QWidget* w = dlg->controlPanel.GetDlgItem(p.id);
           ASSERT_NE(w, nullptr) << p.id;
           EXPECT_TRUE(w->isVisibleTo(&dlg->controlPanel)) << p.id;
           EXPECT_EQ(w->geometry(), Dlu(p.x, p.y, 68, 14)) << p.id;
         }
         // The panel is painted into a 150 x 584 image: the rule is at y 319, while y 325, the
         // tool's place for it, stays page colour.
         QImage img(150, 584, QImage::Format_RGB32);
         ui::Dc dc(&img);
         dlg->controlPanel.OnPaint(dc);
         EXPECT_EQ(Pixel(img, 70, 319), tool::kRuleColour);
         EXPECT_EQ(Pixel(img, 70, 325), tool::kPageColour);
       }},
      {"drawing test: Draw opens it with width 3 and no grid; no exit button; Esc closes it",
       [&] {
         dlg->ShowPage(1);
         tool::DrawSettings settings;
         bool exitShown = true, closed = false;
         // Reads the settings and the exit button while the view is up, then closes it by Escape
         // so OnBnClickedDraw returns.
         OnNextModal([&](ui::Dialog& d) {
           auto* draw = dynamic_cast<tool::CDrawDlg*>(&d);
           ASSERT_NE(draw, nullptr);
           settings = draw->Settings();
           exitShown = draw->exitButton.isVisible();
           PressEscape(draw);
         });
         dlg->controlPanel.OnBnClickedDraw();
         closed = true;
         EXPECT_TRUE(closed);
         EXPECT_EQ(settings.lineWidth, 3);
         EXPECT_EQ(settings.gridOn, 0);
         EXPECT_FALSE(exitShown);
       }},
      {"calibration page: texts at their template places; import in one SaveCalData2",
       [&] {
         tool::CCalibrationDlg& page = Advanced().calibrationPage;
         const struct {
           int id, x, y, w, h;
         } places[] = {{tool::kCalErrorText, 54, 72, 412, 16},     {tool::kCalDeviceIdText, 176, 104, 128, 17},
                       {tool::kCalDeviceDataText, 176, 127, 128, 17}, {tool::kCalFilePathText, 54, 179, 412, 17},
                       {tool::kCalFileIdText, 176, 214, 128, 17},  {tool::kCalFileDataText, 176, 237, 128, 17}};
         // Each text sits at its kPlaces position; this build's page runs no timer 1.
         for (const auto& p : places) EXPECT_EQ(page.GetDlgItem(p.id)->geometry(), Dlu(p.x, p.y, p.w, p.h)) << p.id;
         EXPECT_FALSE(page.HasTimer(1));
         // Import: the file's record ends up saved in the frame.
         device::CalData2 record{};
         // Corner values within the frame's 16 bits, plus device id 240 x 160, so the encoded file
         // passes every check on import.
         record.x1 = 0x1F4;
         record.y1 = 0x2A0;
         record.x2 = 0x3E80;
         record.y2 = 0x2EE0;
         device::SetDeviceId(record.deviceId, 240, 160);
         uint8_t bytes[device::kCalFileSize];
         device::EncodeCalDataFile(record, bytes);
         // mkstemp fills in the XXXXXX and opens the file; the record is written whole and closed
         // before the page reads it.
         char path[] = "/tmp/norvash_earlier_calXXXXXX";
         const int fd = mkstemp(path);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, bytes, sizeof bytes), ssize_t(sizeof bytes));
         close(fd);
         // Mode 1 is set before button 1020 opens the calibration page, which reads it then.
         Model([](FrameModel& m) { m.SetCalibrationMode(1); });
         dlg->ShowPage(4);
         Advanced().ClickControl(1020);
         // The fake file dialog answers Browse with path; Import then saves the file's record in
         // the frame.
         desktop.files.answers.push_back(std::string(path));
         page.ClickControl(tool::kCalBrowse);
         page.ClickControl(tool::kCalImport);
         const auto saved = Model([](FrameModel& m) { return m.savedCalData2(); });
         EXPECT_EQ(saved.x1(), 0x1F4);
         EXPECT_EQ(saved.y1(), 0x2A0);
         EXPECT_EQ(saved.x2(), 0x3E80);
         EXPECT_EQ(saved.y2(), 0x2EE0);
         unlink(path);
       }},
      {"9-point view: mouse mode, state 0, targets by region, exact hits and near misses",
       [&] {
         // The 9-point view is driven by setting its touch state and stepping it, without real
         // touches.
         tool::CCal9ViewDlg& view = Advanced().calibrationPage.ninePointView;
         ClearLog();
         view.StartCalibration();
         // Start puts the frame into mouse mode: a request FD A4 00 with 1 at byte 5.
         EXPECT_TRUE(Logged([](const simframe::Bytes64& b) {
           return b[0] == 0xFD && b[1] == 0xA4 && b[2] == 0x00 && b[5] == 1;
         }));
         EXPECT_EQ(view.targetState, 0);
         const int w = view.screenWidth, h = view.screenHeight;
         // RegionOf gives a target index: corners (0, 0) and (w, h) are 0 and 4, and a target's
         // zone reaches 100 pixels from its point, so xMid + 100 is in target 8's zone and xMid +
         // 101 gives -1.
         EXPECT_EQ(view.RegionOf(0, 0), 0);
         EXPECT_EQ(view.RegionOf(w, h), 4);
         EXPECT_EQ(view.RegionOf(view.xLeft + 100, view.yMid), 7);
         EXPECT_EQ(view.RegionOf(view.xMid + 100, view.yMid - 100), 8);
         EXPECT_EQ(view.RegionOf(view.xRight - 100, 0), 2);
         // Checked only when the gap between the centre zone and the right zone leaves xMid + 101
         // free.
         if (view.xMid + 101 < view.xRight - 100) {
           EXPECT_EQ(view.RegionOf(view.xMid + 101, view.yMid), -1);
         }
         // One held press at p: pressed set, holdCounter at 800, then a single StepCalibration.
         auto step = [&](ui::Point p) {
           view.pointX = p.x;
           view.pointY = p.y;
           view.pressed = 1;
           view.holdCounter = 800;
           view.StepCalibration();
         };
         // An exact hit on a corner only lifts the finger.
         ClearLog();
         // Target 3's exact point: no calibration write, the view stays open and the press is
         // lifted.
         step(view.Target(3));
         EXPECT_EQ(view.targetState, 3);
         EXPECT_EQ(view.pressed, 0);
         EXPECT_TRUE(view.isVisible());
         EXPECT_EQ(Count(kWriteCal9), 0);
         // Eleven near misses are corrected; the twelfth takes the point as (-1, -1) away.
         const ui::Point t = view.Target(5);
         // Each near miss by (1, 1) sends one kWriteCal9 and keeps the touched point; the twelfth
         // moves the point back onto the target, 12 writes in all.
         for (int i = 0; i < 11; ++i) {
           step(ui::Point(t.x + 1, t.y + 1));
           EXPECT_EQ(view.pointX, t.x + 1);
         }
         step(ui::Point(t.x + 1, t.y + 1));
         EXPECT_EQ(view.pointX, t.x);
         EXPECT_EQ(view.pointY, t.y);
         EXPECT_EQ(view.targetState, 5);
         EXPECT_EQ(Count(kWriteCal9), 12);
         EXPECT_TRUE(view.isVisible());
         // An exact hit on the centre leaves the view (nothing adjusted: no question).
         view.adjusted = 0;
         // With adjusted at 0 there is no save question, so the exact centre hit ends the view at
         // once.
         step(view.Target(8));
         EXPECT_FALSE(view.isVisible());
         // A restart after a screen size change keeps the touch mode read at
         // the first start, which leaving puts back.
         Model([](FrameModel& m) { m.SetTouchMode(2); });
         view.StartCalibration();
         // Start switched the frame from 2 to mouse mode 1; the size change restarts at state 0
         // and keeps 1; Exit puts back 2.
         EXPECT_EQ(Model([](FrameModel& m) { return m.touchMode(); }), 1);
         view.OnScreenSizeChanged();
         EXPECT_EQ(view.targetState, 0);
         EXPECT_EQ(Model([](FrameModel& m) { return m.touchMode(); }), 1);
         view.adjusted = 0;
         view.OnBnClickedExit();
         EXPECT_FALSE(view.isVisible());
         EXPECT_EQ(Model([](FrameModel& m) { return m.touchMode(); }), 2);
       }},
      {"settings page: reverse and rotation only, at their template places, reduced drawing, two reads",
       [&] {
         tool::CDeviceSetUpDlg& page = Advanced().deviceSetupPage;
         // With settingsModes off, none of ids 2011 to 2019 exists.
         for (int id = 2011; id <= 2019; ++id) EXPECT_EQ(page.GetDlgItem(id), nullptr) << id;
         EXPECT_EQ(page.GetDlgItem(tool::kSetReverse)->geometry(), Dlu(127, 36, 13, 16));
         EXPECT_EQ(page.GetDlgItem(tool::kSetRotation0)->geometry(), Dlu(127, 61, 41, 15));
         EXPECT_EQ(page.GetDlgItem(tool::kSetRotation270)->geometry(), Dlu(345, 61, 41, 15));
         ClearLog();
         // A refresh sends at least two reads and neither the report-mode nor the output-mode
         // read.
         page.RefreshSettings();
         for (uint32_t key : LoggedKeys()) {
           EXPECT_NE(key, RequestKey(0xFD, device::layout::settings::kGetReportMode.group,
                                     device::layout::settings::kGetReportMode.sub));
           EXPECT_NE(key, RequestKey(0xFD, device::layout::settings::kGetOutputMode.group,
                                     device::layout::settings::kGetOutputMode.sub));
         }
         EXPECT_GE(LoggedKeys().size(), 2u);
         QImage img(829, 584, QImage::Format_RGB32);
         ui::Dc dc(&img);
         page.OnPaint(dc);
         // Rules at 130, 240, 340 and 440 in kSettingsRule; y 220 and 310 stay page colour.
         for (int y : {130, 240, 340, 440}) EXPECT_EQ(Pixel(img, 400, y), kSettingsRule) << y;
         EXPECT_EQ(Pixel(img, 400, 220), tool::kPageColour);
         EXPECT_EQ(Pixel(img, 400, 310), tool::kPageColour);
       }},
      {"pen box: four grey slots at y 100, line at y 350; a four-slot frame drives them",
       [&] {
         tool::CPenTestDlg& page = dlg->penTestPage;
         // All four slots start on 576, the grey bitmap, which the paint check below compares
         // against.
         for (int i = 0; i < 4; ++i) EXPECT_EQ(page.slotBitmaps[size_t(i)], 576);
         QImage img(1004, 584, QImage::Format_RGB32);
         {
           ui::Dc dc(&img);
           page.OnPaint(dc);
         }
         const QImage grey = tool::LoadBitmap(576).Image();
         for (int x : {50, 285, 520, 750}) EXPECT_TRUE(SameImage(img, x, 100, grey)) << x;
         EXPECT_EQ(Pixel(img, 500, 350), tool::kRuleColour);
         EXPECT_EQ(Pixel(img, 500, 300), tool::kPageColour);
         // Slots follow the frame asynchronously, so the test waits until slot 1 turns 575 before
         // checking the rest.
         Frame().SetPenSlots({1, 0, 1, 0});  // the link adds 1: grey, dark, grey, dark
         ASSERT_TRUE(WaitUntil([&] { return page.slotBitmaps[1] == 575; }));
         EXPECT_EQ(page.slotBitmaps[0], 576);
         EXPECT_EQ(page.slotBitmaps[2], 576);
         EXPECT_EQ(page.slotBitmaps[3], 575);
       }},
      {"firmware page: no AutoJump; a tick selects the frame, jumps, selects the bootloader and probes",
       [&] {
         tool::CUpdateFirmDlg& page = Advanced().firmwarePage;
         // firmwareAutoJump is off, so the page has no AutoJump button.
         EXPECT_EQ(page.GetDlgItem(tool::kFirmAutoJump), nullptr);
         device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
         // Progress set to 50 beforehand shows that the poll resets it to 0.
         engine->SetProgress(50);
         simframe::FaultKnobs ignore;
         ignore.ignore = true;
         // With the jump ignored, the frame stays its application, so the filter the poll sets can
         // be read without a bootloader answering.
         Frame().SetFault(kJump, ignore);
         ClearLog();
         page.PollBootloader();
         const auto keys = LoggedKeys();
         ASSERT_GE(keys.size(), 1u);
         EXPECT_EQ(keys.front(), kJump);
         EXPECT_EQ(engine->Progress(), 0.0f);
         // After the poll the link looks for product 0xFFFF and vendor 0x1101, with no throttle
         // and no path fragment.
         const device::DeviceFilter f = device::HidDevice::Instance()->Filter();
         EXPECT_EQ(f.productId, 0xFFFF);
         EXPECT_EQ(f.vendorId, 0x1101);
         EXPECT_EQ(f.throttle, 0);
         EXPECT_TRUE(f.pathFragment.empty());
         Frame().ClearFaults();
       }},
  };
  // Rows run in order on the same main window; the hook is cleared after each one, and a fatal
  // failure stops the rows after it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check();
    ui::Dialog::SetModalHook(nullptr);
    if (HasFatalFailure()) return;
  }
}

// Every page, walked as an operator would: neither hotkey-zone requests nor
// the output-mode requests ever reach the frame.
TEST_F(EarlierTest, AWalkThroughEveryPageSendsNoHotkeyOrOutputModeRequest) {
  // Goes through home, panel, page 3 and the advanced pages in turn, waiting at each step for its
  // requests, so the log holds real traffic before the check.
  dlg->ShowPage(0);
  dlg->homePage.OnBnClickedRedetect();
  dlg->ShowPage(1);
  ASSERT_TRUE(WaitUntil([&] {
    dlg->controlPanel.OnBnClickedStart();
    return dlg->controlPanel.acquiring == 1;
  }));
  // Two scan blocks show that acquisition runs before 1504 is clicked and Init is sent.
  ASSERT_TRUE(WaitUntil([] { return Count(kScanBlock) >= 2; }));
  dlg->controlPanel.ClickControl(1504);
  dlg->controlPanel.OnBnClickedInit();
  ASSERT_TRUE(WaitUntil([] { return Count(kInit) >= 1 && Count(kLed) >= 1; }));
  dlg->controlPanel.OnBnClickedStop();
  dlg->ShowPage(3);
  // RunPosted lets the work posted on showing the page run, so its requests go out before the next
  // step.
  RunPosted();
  dlg->ShowPage(4);
  for (int id : {1010, 1020, 1033}) {
    Advanced().ClickControl(id);
    RunPosted();
  }
  // Rotation and reverse are each changed and then changed back, so the frame ends as it began.
  Advanced().deviceSetupPage.ClickControl(tool::kSetRotation90);
  Advanced().deviceSetupPage.ClickControl(tool::kSetReverse);
  Advanced().deviceSetupPage.ClickControl(tool::kSetRotation0);
  Advanced().deviceSetupPage.ClickControl(tool::kSetReverse);
  Advanced().calibrationPage.ClickControl(tool::kCalGetData);
  // The simulation view that 1021 opens is cancelled by the hook at once.
  OnNextModal([](ui::Dialog& d) { d.EndDialog(ui::IDCANCEL); });
  Advanced().ClickControl(1021);
  dlg->ShowPage(0);
  // More than ten logged requests show the walk did reach the frame, so a false ForbiddenSent has
  // weight.
  EXPECT_GT(LoggedKeys().size(), 10u);
  EXPECT_FALSE(ForbiddenSent());
}

// A calibration file with a good checksum but values beyond the frame's 16
// bits: the format error shows, the one-call save never runs, and import
// takes the last good file.
TEST_F(EarlierTest, ACalibrationFileBeyondSixteenBitsIsNeitherSavedNorKept) {
  // Folder for the two calibration files, removed at the end with them.
  char folder[] = "/tmp/norvash_earlier_calXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Writes a record with the given corners and device id 240 x 160 into folder and returns its
  // path.
  auto write = [&](const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    device::CalData2 record{};
    record.x1 = x1;
    record.y1 = y1;
    record.x2 = x2;
    record.y2 = y2;
    device::SetDeviceId(record.deviceId, 240, 160);
    uint8_t bytes[device::kCalFileSize];
    device::EncodeCalDataFile(record, bytes);
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return path;
  };
  // Every value of wide lies outside 16 bits; good carries the same values as the import row.
  const std::string wide = write("wide.cdat", 0x12345, -1, 70000, 0x10000);
  const std::string good = write("good.cdat", 0x1F4, 0x2A0, 0x3E80, 0x2EE0);
  Model([](FrameModel& m) { m.SetCalibrationMode(1); });
  dlg->ShowPage(4);
  Advanced().ClickControl(1020);
  tool::CCalibrationDlg& page = Advanced().calibrationPage;
  ASSERT_EQ(page.calibrationMode, 1);
  const auto savedBefore = Model([](FrameModel& m) { return m.savedCalData2(); });
  // Counts FD A1 01 and FD A1 02 requests: 0 means nothing was written, while a good import sends
  // one of each, 2 in all.
  auto writesAndCommits = [] { return Count(RequestKey(0xFD, 0xA1, 0x01)) + Count(RequestKey(0xFD, 0xA1, 0x02)); };

  desktop.files.answers.push_back(wide);
  page.ClickControl(tool::kCalBrowse);
  // Browsing shows the raw values in hex: -1 as FFFFFFFF and 70000 as 11170.
  EXPECT_EQ(page.GetDlgItemText(tool::kCalFileDataText), "12345-FFFFFFFF-11170-10000");
  EXPECT_EQ(page.GetDlgItemText(tool::kCalErrorText), "数据文件格式错误");
  ClearLog();
  // Import with only the bad file chosen: the page asks for a file and nothing reaches the frame.
  page.ClickControl(tool::kCalImport);
  EXPECT_EQ(page.GetDlgItemText(tool::kCalErrorText), "请选择校准数据文件");
  EXPECT_EQ(writesAndCommits(), 0);
  EXPECT_EQ(Model([](FrameModel& m) { return m.savedCalData2(); }).corners, savedBefore.corners);

  // Good, then wide: wide is refused, but good stays the file to import, and Import saves it.
  desktop.files.answers.push_back(good);
  page.ClickControl(tool::kCalBrowse);
  desktop.files.answers.push_back(wide);
  page.ClickControl(tool::kCalBrowse);
  EXPECT_EQ(page.GetDlgItemText(tool::kCalErrorText), "数据文件格式错误");
  ClearLog();
  page.ClickControl(tool::kCalImport);
  EXPECT_EQ(writesAndCommits(), 2);
  const auto saved = Model([](FrameModel& m) { return m.savedCalData2(); });
  EXPECT_EQ(saved.corners, simframe::CalData2Wire::FromPoints(0x1F4, 0x2A0, 0x3E80, 0x2EE0).corners);
  // A successful import clears the error text.
  EXPECT_EQ(page.GetDlgItemText(tool::kCalErrorText), "");
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------
// The older simulation view.

TEST_F(EarlierTest, OlderSimulationViewTogglesItsFlagsAndClosesOnEscape) {
  // The hook makes every check while the view runs modally; its Escape at the end makes DoModal
  // return IDCANCEL.
  CSimulationDlg view;
  int result = -1;
  OnNextModal([&](ui::Dialog& d) {
    auto& v = static_cast<CSimulationDlg&>(d);
    // CoverScreen fills the fake desktop's 1920 x 1080 screen.
    EXPECT_EQ(v.geometry(), QRect(0, 0, 1920, 1080));
    const struct {
      int id, y;
      const char* text;
    } buttons[] = {{kSimStart, 454, "开始"}, {kSimXFront, 431, "X前扫描"}, {kSimXBack, 408, "X后扫描"},
                   {kSimXMiddle, 386, "X中扫描"}};
    for (const auto& b : buttons) {
      EXPECT_EQ(v.GetDlgItem(b.id)->geometry(), Dlu(842, b.y, 70, 19)) << b.id;
      EXPECT_TRUE(v.GetDlgItem(b.id)->isVisible()) << b.id;
      EXPECT_EQ(v.GetDlgItemText(b.id), b.text);
    }
    EXPECT_EQ(DluX(842), 1263);  // beyond a 1280-pixel screen's reach
    EXPECT_FALSE(v.GetDlgItem(ui::IDOK)->isVisible());
    EXPECT_FALSE(v.GetDlgItem(ui::IDCANCEL)->isVisible());
    // Only the page colour is painted.
    const QImage img = v.grab().toImage();
    EXPECT_EQ(Pixel(img, 10, 10), tool::kPageColour);
    EXPECT_EQ(Pixel(img, 960, 540), tool::kPageColour);

    v.ClickControl(kSimStart);
    EXPECT_TRUE(v.running);
    EXPECT_EQ(v.GetDlgItemText(kSimStart), "停止");
    EXPECT_EQ(v.clientWidth, 1920);
    EXPECT_EQ(v.clientHeight, 1080);
    // 6208 / 1920 ≈ 3.233 and 3520 / 1080 ≈ 3.259.
    EXPECT_FLOAT_EQ(v.scaleX, 6208.0f / 1920);
    EXPECT_FLOAT_EQ(v.scaleY, 3520.0f / 1080);
    v.ClickControl(kSimStart);
    EXPECT_FALSE(v.running);
    EXPECT_EQ(v.GetDlgItemText(kSimStart), "开始");
    // A resize while stopped shows that the next start measures again: 6208 / 1280 = 4.85.
    v.resize(1280, 800);
    v.ClickControl(kSimStart);
    EXPECT_FLOAT_EQ(v.scaleX, 6208.0f / 1280);  // recomputed at each start
    // All three flags start true: one click each clears them, and a second click sets back's
    // again.
    for (int id : {kSimXFront, kSimXBack, kSimXMiddle}) v.ClickControl(id);
    EXPECT_FALSE(v.frontScan);
    EXPECT_FALSE(v.backScan);
    EXPECT_FALSE(v.middleScan);
    v.ClickControl(kSimXBack);
    EXPECT_TRUE(v.backScan);
    // Escape closes it at once, running or not.
    PressEscape(&v);
    EXPECT_TRUE(v.stopRequested);
  });
  result = view.DoModal(dlg.get());
  EXPECT_EQ(result, ui::IDCANCEL);
}

// ---------------------------------------------------------------------------
// Firmware update through the bootloader filter.

class EarlierFirmwareTest : public EarlierTest {
 protected:
  // probeCounter is static, so it is zeroed for each test; showHome is replaced by a counter, so a
  // move to home is counted rather than shown.
  void SetUp() override {
    EarlierTest::SetUp();
    tool::CUpdateFirmDlg::probeCounter = 0;
    dlg->advancedPage.firmwarePage.showHome = [this] { ++homes; };
    dlg->ShowPage(4);
    Advanced().ShowPage(0);
  }
  tool::CUpdateFirmDlg& Page() { return Advanced().firmwarePage; }
  std::string Text(int id) { return Page().GetDlgItemText(id); }
  // Writes image to a temp file, types its path into the page and presses Start.
  void StartWith(const std::vector<uint8_t>& image) {
    path = dir.File("frame.bin");
    device::testing::WriteFile(path, image);
    Page().SetDlgItemText(tool::kFirmPathText, path);
    Page().ClickControl(tool::kFirmStart);
  }
  // Allows up to 60 seconds for the result text, since an update sends many blocks through the
  // simulated bootloader.
  bool WaitForResult() {
    return WaitUntil([&] { return !Text(tool::kFirmResultText).empty(); }, 60000);
  }

  int homes = 0;
  device::testing::TempDir dir;
  std::string path;
};

TEST_F(EarlierFirmwareTest, AnUpdateReachesTheBootloaderThroughTheFilterAndSendsThePayload) {
  device::testing::ImageSpec spec;
  // 40 * 56 = 2240 bytes of payload.
  spec.fileSize = 0x10000;  // the size of bootloader 0x1507
  spec.payloadLength = 40 * 56;  // the frame keeps whole blocks
  spec.threeByteLength = false;
  const std::vector<uint8_t> image = device::testing::MakeImage(spec);
  StartWith(image);
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(Text(tool::kFirmResultText), "固件更新完成  . . .");
  EXPECT_EQ(Text(tool::kFirmConnectText), "设备连接成功, BOOTLOAD版本号:0x1507  . . .");
  EXPECT_EQ(Model([](FrameModel& m) { return m.firmwarePayload(); }),
            device::testing::PayloadOf(image, spec.payloadLength));
  // The jump came first, then the probe, which the bootloader (PID 0xFFFF) answered.
  const auto keys = LoggedKeys();
  // The probe is searched for only after the jump, so the test checks their order, not merely that
  // both were sent.
  const auto jump = std::find(keys.begin(), keys.end(), kJump);
  ASSERT_NE(jump, keys.end());
  EXPECT_NE(std::find(jump, keys.end(), kProbe), keys.end());
  EXPECT_EQ(device::FirmwareUpdater::Instance()->Device().Identity().productId, 0xFFFF);
  // One announcement; no timer 3 and homes at 0 show that this build stays on the advanced page
  // after an update.
  EXPECT_EQ(Count(kAnnounce), 1);
  EXPECT_FALSE(Page().HasTimer(3));  // no home page to come
  EXPECT_EQ(homes, 0);
  EXPECT_TRUE(dlg->advancedPage.isVisible());
}

TEST_F(EarlierFirmwareTest, AFailingBlockEndsTheUpdateWithOneAnnouncementAndNoRestart) {
  device::testing::ImageSpec spec;
  spec.fileSize = 0x10000;
  spec.payloadLength = 20 * 56;
  const std::vector<uint8_t> image = device::testing::MakeImage(spec);
  // Block 2 fails; with firmwareRestarts at 0 the update ends after its single send.
  Model([](FrameModel& m) { m.SetFailBlock(2); });
  StartWith(image);
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(Text(tool::kFirmResultText), "设备连接异常, 请重试。");
  EXPECT_FALSE(Page().HasTimer(1));  // no restart to come
  EXPECT_EQ(Count(kAnnounce), 1);
  EXPECT_EQ(Page().sends, 1);
  EXPECT_EQ(homes, 0);
  // Start is enabled again, so the operator can retry by hand.
  EXPECT_TRUE(Page().startButton.isEnabled());
}

// A Start whose jump the frame ignores leaves the bootloader filter behind;
// the pages' own requests still find the frame.
TEST_F(EarlierFirmwareTest, AfterAnUnansweredStartAndStopTheCalibrationPageReadsTheMode) {
  // The frame ignores the jump and stays its application while the link looks for the bootloader.
  simframe::FaultKnobs ignore;
  ignore.ignore = true;
  Frame().SetFault(kJump, ignore);
  device::testing::ImageSpec spec;
  spec.fileSize = 0x10000;
  StartWith(device::testing::MakeImage(spec));
  // Two ticks: the probes find no bootloader through the filter.
  ASSERT_TRUE(WaitUntil([] { return Count(kJump) >= 2; }));
  EXPECT_EQ(Count(kProbe), 0);
  Page().ClickControl(tool::kFirmStop);
  // Stop leaves the bootloader filter in place.
  EXPECT_EQ(device::HidDevice::Instance()->Filter().productId, 0xFFFF);
  // The link may have closed the frame after the unanswered probes.
  const int infoReads = Count(kDeviceInfo);
  const int modeReads = Count(kCalMode);
  Model([](FrameModel& m) { m.SetCalibrationMode(2); });
  Advanced().ClickControl(1020);
  // The calibration page's mode read still reaches the frame (one more kCalMode) and shows mode 2,
  // with no new device-info read.
  EXPECT_EQ(Count(kCalMode), modeReads + 1);
  EXPECT_EQ(Advanced().calibrationPage.calibrationMode, 2);
  EXPECT_NE(Advanced().calibrationPage.GetDlgItemText(tool::kCalErrorText), "请连接设备");
  EXPECT_EQ(Count(kDeviceInfo), infoReads);
}

// ---------------------------------------------------------------------------
// The engine and the program.

TEST(EarlierEngine, SelectBootloaderAsTheFirstDeviceUseCreatesTheDeviceObject) {
  // The threadsafe style runs the test binary again for the child, so the child starts from fresh
  // process state, environment included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child checks SelectBootloader as the first device use: it must make the device object with
  // the earlier profile, reset progress to 0 and set the bootloader filter; it exits 0 only if all
  // of these hold.
  EXPECT_EXIT(
      {
        // A fresh process: no device object yet.
        device::FirmwareUpdater::DestroyInstance();
        device::DeviceCommands::DestroyInstance();
        device::HidDevice::DestroyInstance();
        device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
        engine->SetProgress(30);
        engine->SelectBootloader();
        const device::DeviceFilter f = device::HidDevice::Instance()->Filter();
        const bool ok = engine->Progress() == 0.0f && f.productId == 0xFFFF && f.vendorId == 0x1101 &&
                        f.throttle == 0 && f.pathFragment.empty() && f.devicePath.empty() &&
                        device::HidDevice::Instance()->Profile().revision == device::Revision::EarlierTool;
        // This process set up a simulated frame of its own: _Exit skips the
        // teardown that would remove its folder.
        device::FirmwareUpdater::DestroyInstance();
        device::DeviceCommands::DestroyInstance();
        device::HidDevice::DestroyInstance();
        delete g_sim;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The program starts offscreen; a second start while it runs ends at once.
TEST(EarlierProgram, StartsAndASecondStartExitsAtOnce) {
  // NORVASH_LOCK_DIR points the program's lock files at a new temp folder, so the two starts share
  // only this folder's lock.
  char dir[] = "/tmp/norvash_earlier_program_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Forks and runs the program offscreen; the child exits 127 if exec fails.
  auto start = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("NORVASH_LOCK_DIR", dir, 1);
      execl(NORVASH_TEST_PROGRAM, NORVASH_TEST_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  bool gone = false;
  int status = 0;
  // Polls a non-blocking waitpid for up to waitMs; status keeps the result of the last reap.
  auto exited = [&](pid_t pid, int waitMs) {
    return testsupport::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, waitMs);
  };
  // Whether `pid` holds the single-instance lock in `dir` (the kernel's
  // record of flock locks: "n: FLOCK ADVISORY WRITE pid maj:min:inode ...").
  auto holdsInstanceLock = [&](pid_t pid) {
    struct stat st;
    const std::string file = std::string(dir) + "/" + platform::LockFileNameForTesting("NORVASH", ".instance");
    if (stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream in(line);
      std::string n, kind, mode, access, owner, where;
      in >> n >> kind >> mode >> access >> owner >> where;
      if (kind == "->") continue;  // a waiter
      // The last field is maj:min:inode: the part after the last colon must equal the lock file's
      // inode.
      const size_t colon = where.rfind(':');
      if (kind == "FLOCK" && owner == std::to_string(pid) && colon != std::string::npos &&
          where.substr(colon + 1) == std::to_string(st.st_ino))
        return true;
    }
    return false;
  };
  const pid_t first = start();
  ASSERT_GT(first, 0);
  // Waits until the first start holds the lock or has exited; gone records an exit, which fails
  // the test.
  ASSERT_TRUE(testsupport::PollUntil([&] { return holdsInstanceLock(first) || (gone = exited(first, 0)); },
                                     Scaled(60000)))
      << "the first start never took the lock";
  ASSERT_FALSE(gone) << "the first start ended by itself";
  const pid_t second = start();
  ASSERT_GT(second, 0);
  // The second start finds the lock held by another process, so InitInstance leaves exitCode at 0
  // and the program ends at once.
  ASSERT_TRUE(exited(second, Scaled(60000))) << "the second start kept running";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The first start must still be running; SIGTERM ends it as its close button would, with SIGKILL
  // if it has not ended within the wait.
  EXPECT_FALSE(exited(first, 0));
  kill(first, SIGTERM);
  if (!exited(first, Scaled(60000))) {
    kill(first, SIGKILL);
    waitpid(first, &status, 0);
  }
  std::error_code ec;
  // The error_code form ignores a failure to remove the folder.
  std::filesystem::remove_all(dir, ec);  // with the program's lock files
}

}  // namespace
}  // namespace earlier
