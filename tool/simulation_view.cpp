/*
 * Draws the simulation picture while a worker thread started in OnInitDialog loops RunCycle: it
 * reads the frame's counts and middle-direction scan values, builds a fresh path list for the
 * screen width, swaps the whole State in under stateMutex_ and posts a repaint. OnPaint takes only
 * the shared path pointer under the lock and renders from it. StopWorker sets the stop flag, wakes
 * the pause and joins; OnCancel, the destructor and the exit stop kept from the worker's start all
 * call it.
 */
#include "tool/simulation_view.h"
#include "tool/view_template.h"

#include <algorithm>
#include <chrono>

#include "device/device_commands.h"
#include "platform/ui/services.h"
#include "tool/language.h"

namespace tool {

namespace {

constexpr ui::Colour kPathColour(25, 134, 199);
constexpr int kPathWidth = 3;
constexpr int kCyclePauseMs = 5;
// The middle scan direction of each axis.
constexpr uint8_t kXMiddleArea = 2;
constexpr uint8_t kYMiddleArea = 3;

ui::DialogTemplate SimulationTemplate() {
  return ScreenPopupTemplate(118, 1379, 780);  // 919 x 480 dialog units
}

}  // namespace

LightPaths SimulationPaths(int width) {
  LightPaths paths;
  // Example: width 1920 gives 384 positions and paths (1,1) to (382,382); any width under 15
  // pixels gives no path.
  const int positions = width / kSimulationPitch;
  for (int i = 1; i < positions - 1; ++i) paths.emplace_back(i, i);
  return paths;
}

std::vector<SimulationLine> SimulationLines(const LightPaths& paths, int w, int h) {
  const int positions = w / kSimulationPitch;
  // 150 pixels. For path (10,10) on a 1920-wide screen: the straight line at x = 50, a right line
  // to x = 200 since 40 < 383, and no left line since -20 is not above 0.
  const int slant = kSimulationSlant * kSimulationPitch;
  std::vector<SimulationLine> lines;
  lines.reserve(paths.size() * 3);
  for (const LightPath& p : paths) {
    const int x0 = kSimulationPitch * p.first;
    const int x1 = kSimulationPitch * p.second;
    const int r = p.second;
    lines.push_back({x0, 0, x1, h});
    if (r + kSimulationSlant < positions - 1) lines.push_back({x0, 0, x1 + slant, h});
    if (r - kSimulationSlant > 0 && r - kSimulationSlant < positions - 1) lines.push_back({x0, 0, x1 - slant, h});
  }
  return lines;
}

QImage RenderSimulation(const LightPaths& paths, int w, int h) {
  // At least 1 x 1, so a zero-sized client still yields a valid image.
  QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  ui::Dc dc(&image);
  dc.FillSolidRect(ui::Rect(0, 0, image.width(), image.height()), kPageColour);
  dc.SelectPen(ui::Pen(ui::PenStyle::Solid, kPathWidth, kPathColour));
  for (const SimulationLine& l : SimulationLines(paths, w, h)) {
    dc.MoveTo(l.x0, l.y0);
    dc.LineTo(l.x1, l.y1);
  }
  return image;
}

int FirstTouchedChannel(const std::vector<int>& values, int count) {
  // A count beyond the values read is capped to their number; the result is an index, so channel 0
  // touched and no touch both give 0.
  const int n = std::min(count, static_cast<int>(values.size()));
  for (int i = 0; i < n; ++i) {
    if (values[size_t(i)] < kSimulationTouchLevel) return i;
  }
  return 0;
}

CSimulationDlg::CSimulationDlg() : Dialog(SimulationTemplate()) {
  SetBackgroundColour(kPageColour);
  // Enter must not close the window past its worker.
  OnClicked(ui::IDOK, [] {});
  // An empty list from the start, so OnPaint has a list to dereference before the first cycle.
  state_.paths = std::make_shared<const LightPaths>();
}

CSimulationDlg::~CSimulationDlg() { StopWorker(); }

bool CSimulationDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CoverScreen();
  // Read here on the UI thread and kept atomic for the worker's reads.
  screenWidth_ = ui::ScreenWidth();
  poster_ = Poster();
  stopRequested = 0;
  worker_ = std::thread([this] { SimulationThread(); });
  exitStop_.Keep([this] { StopWorker(); });
  return true;
}

void CSimulationDlg::OnCancel() {
  StopWorker();
  EndDialog(ui::IDCANCEL);
}

void CSimulationDlg::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    // Set under waitMutex_ so Pause cannot miss it between its check and its wait.
    stopRequested = 1;
  }
  waitCv_.notify_all();
  // Joins only a running worker, so stopping twice is harmless.
  if (worker_.joinable()) worker_.join();
  exitStop_.Clear();
}

void CSimulationDlg::Pause(int ms) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested.load() != 0; });
}

CSimulationDlg::State CSimulationDlg::Snapshot() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

void CSimulationDlg::SimulationThread() {
  do {
    RunCycle();
    static std::once_flag cycled;
    ArmExitStops(cycled);
    Pause(kCyclePauseMs);
  } while (!stopRequested);
}

void CSimulationDlg::RunCycle() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  State next;
  std::vector<int> xValues, yValues;
  if (commands) {
    device::DeviceInfo info{};
    // Counts are taken only from a successful read; otherwise they stay 0 and the touch channels
    // come out 0.
    if (commands->GetDeviceInfo(info) == device::kOk) {
      next.xCount = info.xCount;
      next.yCount = info.yCount;
    }
    // The reads take the counts the command object holds (its last good
    // read); a stop cuts them short, the window is going anyway.
    const device::DeviceInfo held = commands->Info();
    auto stop = [this] { return stopRequested.load() != 0; };
    commands->ReadScanData(held.xCount, kXMiddleArea, next.xValues, stop);
    commands->ReadScanData(held.yCount, kYMiddleArea, next.yValues, stop);
  }
  next.xTouchChannel = FirstTouchedChannel(next.xValues, next.xCount);
  next.yTouchChannel = FirstTouchedChannel(next.yValues, next.yCount);
  next.paths = std::make_shared<const LightPaths>(SimulationPaths(screenWidth_.load()));
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = std::move(next);
  }
  // Counted only after the state has been published.
  ++cycles_;
  poster_.Post([this] { Invalidate(false); });
}

void CSimulationDlg::OnPaint(ui::Dc& dc) {
  std::shared_ptr<const LightPaths> paths;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    paths = state_.paths;
  }
  const ui::Rect client = GetClientRect();
  dc.BitBlt(0, 0, client.Width(), client.Height(), RenderSimulation(*paths, client.Width(), client.Height()), 0, 0);
}

int RunSimulationView(QWidget* parent) {
  CSimulationDlg view;
  return view.DoModal(parent);
}

}  // namespace tool
