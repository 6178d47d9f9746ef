/*
 * Runs the bar-chart control panel. A click on a direction or measure control reads all controls
 * into their members, copies the changed value into its published field and publishes every
 * published field into the shared chart selection that the chart worker reads. Start publishes all
 * measures, reads the device information and, only if that succeeds, lays out the chart and marks
 * the panel acquiring. Stop, Init and the LED box act on the embedded chart through `chart`. A
 * file-level panel pointer and poster let OnAcquireFailed, called on a worker thread, run the Stop
 * steps on the UI thread.
 */
#include "tool/chart_pages.h"

#include "device/device_commands.h"
#include "tool/bitmaps.h"
#include "tool/draw_dlg.h"
#include "tool/tool_profile.h"
#include "tool/language.h"

namespace tool {

namespace {

// The panel and its poster: set when the panel is made (before any chart
// worker can fail), cleared when it goes. The poster is read by workers.
ColumnSelectDlg* g_panel = nullptr;
// Guards only g_panelPoster, which workers copy; g_panel itself is read only inside the task
// posted to the UI thread.
std::mutex g_panelMutex;
ui::UiPoster g_panelPoster;

ui::DialogTemplate PanelTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t;
  t.id = 106;
  t.width = 148;
  t.height = 584;
  t.controls = {
      {2000, ControlKind::RadioButton, "Forward", 21, 42, 102, 24, ui::kGroup},
      {2001, ControlKind::RadioButton, "Middle", 21, 72, 102, 24, ui::kVisible},
      {2002, ControlKind::RadioButton, "Behind", 21, 102, 102, 24, 0},
      {1500, ControlKind::CheckBox, "Value", 21, 171, 102, 24, ui::kVisible | ui::kGroup},
      {1501, ControlKind::CheckBox, "Fluctuation", 21, 261, 102, 24, ui::kVisible},
      {1502, ControlKind::CheckBox, "Power", 21, 201, 102, 24, ui::kVisible},
      {1503, ControlKind::CheckBox, "Standard", 21, 231, 102, 24, 0},
      {1504, ControlKind::CheckBox, "LED_ON", 21, 291, 102, 24, 0},
      {1012, ControlKind::OwnerDrawButton, "画图", 10, 392, 128, 34, ui::kVisible},
      {1003, ControlKind::OwnerDrawButton, "初始化", 10, 441, 128, 34, ui::kVisible},
      {1000, ControlKind::OwnerDrawButton, "开始", 10, 490, 128, 34, ui::kVisible},
      {1001, ControlKind::OwnerDrawButton, "停止", 10, 539, 128, 34, ui::kVisible},
      {1, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {2, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
  };
  // OK and Cancel have zero size and no visible flag, and the constructor gives both click
  // handlers that do nothing.
  return Profiled(t);
}

}  // namespace

// ---------------- control panel ----------------

ColumnSelectDlg::ColumnSelectDlg() : Dialog(PanelTemplate()) {
  g_panel = this;
  {
    // Stored under the lock because OnAcquireFailed copies the poster from a worker thread.
    std::lock_guard<std::mutex> lock(g_panelMutex);
    g_panelPoster = Poster();
  }
  AttachControl(1012, drawButton);
  AttachControl(1000, startButton);
  AttachControl(1001, stopButton);
  AttachControl(1003, initButton);
  OnClicked(1000, [this] { OnBnClickedStart(); });
  OnClicked(1001, [this] { OnBnClickedStop(); });
  OnClicked(1003, [this] { OnBnClickedInit(); });
  OnClicked(1012, [this] { OnBnClickedDraw(); });
  // Shared by the three direction buttons: DDX_Radio on the group starting at 2000 sets
  // directionChoice to 0 (Forward), 1 (Middle) or 2 (Behind), and Publish rewrites all published
  // fields, of which only the direction has changed.
  auto publishDirection = [this] {
    UpdateData(true);
    publishedDirection = directionChoice;
    Publish();
  };
  OnClicked(2000, [this, publishDirection] {
    publishDirection();
    UpdateData(false);
  });
  OnClicked(2001, publishDirection);
  OnClicked(2002, publishDirection);
  OnClicked(1500, [this] { UpdateData(true); publishedValue = valueChecked; Publish(); });
  OnClicked(1501, [this] { UpdateData(true); publishedFluctuation = fluctuationChecked; Publish(); });
  OnClicked(1502, [this] { UpdateData(true); publishedPower = powerChecked; Publish(); });
  OnClicked(1503, [this] { UpdateData(true); publishedStandard = standardChecked; Publish(); });
  // The LED box is not published: it sets the chart's LED state and a one-shot flag that the
  // chart's worker takes and sends on its next cycle.
  OnClicked(1504, [this] {
    UpdateData(true);
    if (chart) {
      chart->ledState = ledChecked;
      chart->ledPending = 1;
    }
  });
  OnClicked(1, [] {});
  OnClicked(2, [] {});
  SetBackgroundColour(kPageColour);
}

ColumnSelectDlg::~ColumnSelectDlg() {
  // Only the registered panel clears the registration, so destroying a panel that a later one has
  // replaced leaves the later one reachable.
  if (g_panel != this) return;
  g_panel = nullptr;
  std::lock_guard<std::mutex> lock(g_panelMutex);
  g_panelPoster = ui::UiPoster();
}

bool ColumnSelectDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  drawButton.SetBitmap(Res(556, 535), 34, 128);
  initButton.SetBitmap(Res(563, 517), 34, 128);
  startButton.SetBitmap(Res(568, 515), 34, 128);
  stopButton.SetBitmap(Res(569, 516), 34, 128);
  return true;
}

bool ColumnSelectDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void ColumnSelectDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::DDX_Radio(dx, 2000, directionChoice);
  ui::DDX_Check(dx, 1500, valueChecked);
  ui::DDX_Check(dx, 1501, fluctuationChecked);
  ui::DDX_Check(dx, 1502, powerChecked);
  ui::DDX_Check(dx, 1503, standardChecked);
  ui::DDX_Check(dx, 1504, ledChecked);
}

void ColumnSelectDlg::Publish() {
  ChartSelection& s = CurrentChartSelection();
  s.direction = publishedDirection;
  s.showValue = publishedValue;
  s.showFluctuation = publishedFluctuation;
  s.showPower = publishedPower;
  s.showStandard = publishedStandard;
}

void ColumnSelectDlg::OnBnClickedStart() {
  // Measures are published before the device is asked, so a failed read below still keeps the new
  // selection while acquiring stays 0 and Start stays enabled.
  UpdateData(true);
  publishedValue = valueChecked;
  publishedFluctuation = fluctuationChecked;
  publishedPower = powerChecked;
  publishedStandard = standardChecked;
  Publish();
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  device::DeviceInfo info;
  if (!commands || commands->GetDeviceInfo(info) != device::kOk) return;
  SetChartDeviceInfo(info);
  // Lays the chart out for this device, sets it running and queues the test-mode-on request.
  if (chart) chart->UpdateBoardLayout();
  acquiring = 1;
  startButton.EnableWindow(false);
}

void ColumnSelectDlg::OnBnClickedStop() {
  // A no-op unless Start succeeded; the chart may ignore the pause while its zoom is handing over
  // or open, yet the panel still shows stopped.
  if (!acquiring) return;
  acquiring = 0;
  startButton.EnableWindow(true);
  if (chart) chart->PauseAcquisition();
}

void ColumnSelectDlg::OnBnClickedInit() {
  if (chart) chart->initPending = 1;
}

void ColumnSelectDlg::OnBnClickedDraw() {
  // The drawing test runs modally, so this returns only after it closes; the grid step is fixed at
  // 20.
  if (acquiring) OnBnClickedStop();
  ++drawRequests;
  const ToolProfile& profile = ToolProfile::Current();
  DrawSettings settings;
  settings.lineWidth = profile.drawLineWidth;
  settings.gridOn = profile.drawGridOn ? 1 : 0;
  settings.gridStep = 20;
  settings.penColour = kPenColours[0];
  CDrawDlg draw(settings);
  draw.DoModal(window());
}

void ColumnSelectDlg::OnAcquireFailed() {
  // Runs on the chart's worker: the panel and its button belong to the UI thread.
  ui::UiPoster poster;
  {
    std::lock_guard<std::mutex> lock(g_panelMutex);
    poster = g_panelPoster;
  }
  // The task looks g_panel up when it runs, so a panel destroyed in between is skipped.
  poster.Post([] {
    if (g_panel) g_panel->OnBnClickedStop();
  });
}

void ColumnSelectDlg::OnPaint(ui::Dc& windowDc) {
  // Drawn into a bitmap first and copied in one blit.
  QImage offscreen(150, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 150, 584), kPageColour);
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRuleColour));
    dc.MoveTo(147, 0);
    dc.LineTo(147, 584);
    dc.MoveTo(5, 135);
    dc.LineTo(142, 135);
    const int secondLine = ToolProfile::Current().panelSecondLineY;
    dc.MoveTo(5, secondLine);
    dc.LineTo(142, secondLine);
    dc.SelectFont(ui::Font::Create(16, 9, 400, PageFace()));
    dc.SetBkColor(kPageColour);
    dc.TextOut(10, 15, std::string(Tr("扫描方向", "Scan Direction")));
    dc.TextOut(10, 145, std::string(Tr("扫描值", "Scan Samples")));
  }
  windowDc.BitBlt(0, 0, 150, 584, offscreen, 0, 0);
}

bool ColumnSelectDlg::OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) {
  // Green when checked, orange otherwise; radio ids count any nonzero state as checked, the other
  // boxes only a state of exactly 1.
  if (type != ui::CtlType::Static) return false;
  const int id = control->property("ctrlId").toInt();
  bool on = false;
  if (id >= 2000 && id <= 2002) on = IsDlgButtonChecked(id) != 0;
  else on = IsDlgButtonChecked(id) == 1;
  cc.bkMode = ui::BkMode::Transparent;
  cc.brush = ui::Brush::Solid(on ? ui::Colour(92, 193, 24) : ui::Colour(250, 138, 18));
  return true;
}

}  // namespace tool
