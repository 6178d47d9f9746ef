/*
 * Draws per-channel bar charts for an embedded page and a full-screen zoom. Each chart dialog owns
 * a worker thread that loops: render a snapshot of the shared selection, device information and
 * its own data vectors, present it, then run one acquisition cycle that sends queued one-shot
 * requests (test mode on or off, init, LED) and reads the value, power and standard areas.
 * Fluctuation is tracked as maximum minus minimum over eight cycles in shared state. The
 * selection, device record, fluctuation state, hover flag and failure callback are file-level and
 * shared by both charts. A double-click on the embedded chart pauses it, lets its worker send
 * test-off, opens the zoom modally on the UI thread, then replays queued calls.
 */
#include "tool/chart_view.h"
#include "tool/view_template.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "device/device_commands.h"
#include "platform/ui/services.h"
#include "tool/language.h"
#include "tool/page_link.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

constexpr ui::Colour kStandardColour(250, 138, 18);
constexpr ui::Colour kPowerColour(92, 193, 24);
constexpr ui::Colour kFluctuationColour(163, 73, 164);
// The chart texts use the same face in both builds.
constexpr char kChartFace[] = "宋体";

// A grid line lies at value 256 / divisor above its baseline: the older set gives 204.8, 153.6 and
// 81.92 (labelled 200, 150, 80), the newer 204.8, 106.7 and 43.4 (labelled 200, 100, 40).
constexpr std::array<double, 3> kOldDivisors{1.25, 1.666667, 3.125};
constexpr std::array<double, 3> kNewDivisors{1.25, 2.4, 5.9};

// Guards the device record; ChartDeviceInfo hands out copies, so readers never hold the lock while
// they use it.
std::mutex g_infoMutex;
device::DeviceInfo& InfoRecord() {
  static device::DeviceInfo info;
  return info;
}

std::mutex g_fluctuationMutex;
FluctuationState& Fluctuation() {
  static FluctuationState state;
  return state;
}

// One request of the worker; the result is not looked at.
void SendSimple(uint8_t group, uint8_t sub, int byte5, bool setByte5, int timeoutMs) {
  device::HidDevice* dev = PageDevice();
  if (!dev) return;
  device::Report req{};
  device::Report reply{};
  req[0] = device::kAppReport;
  req[1] = group;
  req[2] = sub;
  // Byte 5 stays 0 from value-initialisation unless setByte5 is given.
  if (setByte5) req[5] = uint8_t(byte5);
  dev->Transact(req, reply, timeoutMs);
}

ui::DialogTemplate EmbeddedTemplate() {
  ui::DialogTemplate t;
  t.id = 104;
  t.width = 854;
  t.height = 584;
  t.controls = {
      {ui::IDOK, ui::ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ui::ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
  };
  return t;
}

ui::DialogTemplate ZoomTemplate() {
  return ScreenPopupTemplate(103, 480, 325);  // 320 x 200 dialog units
}

// The embedded chart's area of the first info values: a double-click there
// only re-reads the device.
bool InInfoArea(ui::Point p) { return p.x > 764 && p.y > 10 && p.y < 40; }

}  // namespace

// Atomic because the UI thread toggles the hover flag and the worker clears it after a failed
// read; the worker also loads the callback.
std::atomic<int> hoverLabelsOn{0};
std::atomic<AcquireFailedCallback> acquireFailedCallback{nullptr};

ChartSelection& CurrentChartSelection() {
  static ChartSelection selection;
  return selection;
}

device::DeviceInfo ChartDeviceInfo() {
  std::lock_guard<std::mutex> lock(g_infoMutex);
  return InfoRecord();
}

void SetChartDeviceInfo(const device::DeviceInfo& info) {
  std::lock_guard<std::mutex> lock(g_infoMutex);
  InfoRecord() = info;
}

void WithFluctuationState(const std::function<void(FluctuationState&)>& fn) {
  std::lock_guard<std::mutex> lock(g_fluctuationMutex);
  fn(Fluctuation());
}

void ResetChartState() {
  WithFluctuationState([](FluctuationState& s) { s = FluctuationState(); });
  SetChartDeviceInfo(device::DeviceInfo());
  hoverLabelsOn = 0;
  ChartSelection& sel = CurrentChartSelection();
  sel.direction = 0;
  sel.showValue = sel.showFluctuation = sel.showPower = sel.showStandard = 0;
}

// ---------------- pure parts ----------------

int VersionNumber(const std::string& version) {
  // Takes only the leading digits: "4110" gives 4110, "4.1.10" gives 4, and an empty string or one
  // starting with a letter gives 0.
  long long n = 0;
  for (char c : version) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000000000) break;  // far past every threshold
  }
  return int(n);
}

std::string BoardText(const device::DeviceInfo& info) {
  auto join = [](const std::vector<int32_t>& boards) {
    std::string s;
    for (size_t i = 0; i < boards.size(); ++i) {
      if (i) s += "+";
      s += std::to_string(boards[i]);
    }
    return s;
  };
  // Board sizes are joined with "+", so X boards {64, 64} show as "64+64" and an empty list shows
  // nothing.
  return info.model + "|" + info.version + "|" + info.checksum + "|" + info.maxPoints + "    [X:" +
         join(info.xBoards) + "·Y:" + join(info.yBoards) + "]";
}

std::string HoverText(const device::DeviceInfo& info, int axis, int index, int direction,
                      const std::vector<int>& axisValues, bool boardLists) {
  int sb = 0, sp = 0, rb = 0, rp = 0;
  // With board lists, index 100 on boards {64, 48} steps past the first board (100 > 64, leaving
  // 36) and stops at board 2 point 36; an index past the total gives the board count plus one,
  // point 0.
  if (boardLists && VersionNumber(info.version) >= 4110) {
    const std::vector<int32_t>& boards = axis == 0 ? info.xBoards : info.yBoards;
    long long n = index;
    size_t b = 0;
    while (b < boards.size() && n > boards[b]) {
      n -= boards[b];
      ++b;
    }
    if (b == boards.size()) {
      sb = int(boards.size()) + 1;
      sp = 0;
    } else {
      sb = int(b) + 1;
      sp = int(n);
    }
    rb = sb;
    rp = sp;
  } else {
    // Legacy numbering assumes 64 points per board and shifts the receiver by k, the count of
    // values equal to 2: Forward adds k, Behind subtracts it, Middle keeps it. Index 2 with k 3
    // and Behind gives q -1, so receiver board 0 and point 63 by the floor division and wrapped
    // remainder.
    sb = (index - 1) / 64 + 1;
    sp = (index - 1) % 64 + 1;
    const int k = int(std::count(axisValues.begin(), axisValues.end(), 2));
    const int q = direction == 0 ? sp + k : direction == 2 ? sp - k : sp;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    rb = sb + floorDiv(q - 1, 64);
    rp = ((q - 1) % 64 + 64) % 64 + 1;
  }
  char text[96];
  std::snprintf(text, sizeof text, "S(Baord%02d-%02d)->R(Board%02d-%02d)", sb, sp, rb, rp);
  return text;
}

void ComputeVertical(ChartLayout& l, int width, int height, const std::array<double, 3>& divisors) {
  l.width = width;
  l.height = height;
  // For height 584: baselineX 263, baselineY 555, span 256 and scale 1.0 pixel per value, so the
  // old divisors put the upper grid lines at 57, 108 and 180.
  l.baselineX = height / 2 - 29;
  l.baselineY = height - 29;
  const int span = l.baselineX - 7;
  l.scale = float(span) / 256.0f;
  for (int k = 0; k < 3; ++k) {
    l.gridLineY[size_t(k)] = int((l.baselineX - 1) - span / divisors[size_t(k)]);
    l.gridLineY[size_t(k + 3)] = int((l.baselineY - 1) - span / divisors[size_t(k)]);
  }
}

QImage RenderChart(const ChartFrame& f) {
  const ChartLayout& l = f.layout;
  QImage img(std::max(1, l.width), std::max(1, l.height), QImage::Format_RGB32);
  ui::Dc dc(&img);
  dc.FillSolidRect(ui::Rect(0, 0, l.width, l.height), kPageColour);
  dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 2, kInkColour));
  for (int y : {l.baselineX, l.baselineY}) {
    dc.MoveTo(0, y);
    dc.LineTo(l.width, y);
  }
  dc.SetTextColor(kInkColour);
  dc.TextOut(5, l.baselineX + 1, std::string("X--->"));
  dc.TextOut(5, l.baselineY + 1, std::string("Y--->"));
  // Channel numbers 10, 30, 50 and so on are placed at the left edge of their bar, up to the
  // larger channel count.
  const int channels = std::max(f.info.xCount, f.info.yCount);
  for (int n = 10; n <= channels; n += 20) {
    const std::string text = std::to_string(n);
    dc.TextOut(l.barWidth * (n - 1), l.baselineX + 1, text);
    dc.TextOut(l.barWidth * (n - 1), l.baselineY + 1, text);
  }

  auto bars = [&](const std::vector<int>& values, int baseline, int axis, bool valueBars, ui::Colour colour) {
    if (l.barWidth <= 0) return;
    // The warning threshold doubles the warn level of the current direction: a Middle level of 30
    // paints value bars below 60 in the warning colour.
    const int t = 2 * (f.direction == 1 ? f.info.warnLevelMiddle : f.info.warnLevelOther);
    for (size_t i = 0; i < values.size(); ++i) {
      const int v = values[i];
      const int h = int(float(v) * l.scale);
      ui::Colour c = colour;
      if (valueBars) {
        const bool hovered = f.hoverOn && f.hoverAxis == axis && int(i) + 1 == f.hoverIndex;
        c = hovered ? kInkColour : v < t ? kWarnColour : kAccentColour;
      }
      const int x = 2 + int(i) * l.barWidth;
      dc.FillSolidRect(ui::Rect(x, baseline - h - 1, x + l.barWidth, baseline - 1), c);
    }
  };
  // Series are drawn in this order at the same x positions, so a later series covers an earlier
  // one where it is taller.
  if (f.showValue) {
    bars(f.valueX, l.baselineX, 0, true, kAccentColour);
    bars(f.valueY, l.baselineY, 1, true, kAccentColour);
  }
  if (f.showStandard) {
    bars(f.standardX, l.baselineX, 0, false, kStandardColour);
    bars(f.standardY, l.baselineY, 1, false, kStandardColour);
  }
  if (f.showPower) {
    bars(f.powerX, l.baselineX, 0, false, kPowerColour);
    bars(f.powerY, l.baselineY, 1, false, kPowerColour);
  }
  if (f.showFluctuation) {
    bars(f.fluctuationX, l.baselineX, 0, false, kFluctuationColour);
    bars(f.fluctuationY, l.baselineY, 1, false, kFluctuationColour);
  }

  dc.SetBkColor(kPageColour);
  dc.SelectPen(ui::Pen(ui::PenStyle::Dot, 1, kInkColour));
  // Grid lines are drawn after the bars so they stay visible; both charts reuse the same three
  // labels through k % 3.
  for (int k = 0; k < 6; ++k) {
    const int y = l.gridLineY[size_t(k)];
    dc.MoveTo(1, y);
    dc.LineTo(l.width, y);
    dc.TextOut(l.width - 30, y - 16, l.gridLabel[size_t(k % 3)]);
  }
  if (f.hoverOn) {
    dc.SetTextColor(kWarnColour);
    dc.SelectFont(ui::Font::CreatePoint(160, kChartFace));
    dc.TextOut(5, f.hoverAxis == 0 ? 20 : l.baselineX + 30, f.hoverText);
  }
  dc.SetTextColor(kStandardColour);
  dc.SelectFont(ui::Font::CreatePoint(150, kChartFace));
  char text[64];
  std::snprintf(text, sizeof text, "%d·%d·%d", f.info.xInfo1, f.info.xInfo2, f.info.xInfo3);
  dc.TextOut(l.width - 90, 15, std::string(text));
  std::snprintf(text, sizeof text, "%d·%d·%d", f.info.yInfo1, f.info.yInfo2, f.info.yInfo3);
  dc.TextOut(l.width - 90, l.baselineX + 30, std::string(text));
  dc.TextOut(5, 0, l.boardText);
  return img;
}

// ---------------- chart base ----------------

CTestViewBaseDlg::CTestViewBaseDlg(const ui::DialogTemplate& t) : Dialog(t) {
  SetBackgroundColour(kPageColour);
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
}

CTestViewBaseDlg::~CTestViewBaseDlg() { StopWorker(); }

void CTestViewBaseDlg::StartWorker() {
  // Starting twice is a no-op; stopRequested is cleared before the thread exists, so the new loop
  // cannot see an earlier stop.
  if (worker_.joinable()) return;
  stopRequested = 0;
  worker_ = std::thread([this] { ChartThread(); });
  exitStop_.Keep([this] { StopWorker(); });
}

void CTestViewBaseDlg::StopWorker() {
  {
    // Set under the wait mutex so a Pause that has just tested its predicate cannot miss the
    // notify. Calling this with no worker skips the join, which makes repeat calls from the
    // destructors harmless.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested = 1;
  }
  waitCv_.notify_all();
  if (worker_.joinable()) worker_.join();
  exitStop_.Clear();
}

void CTestViewBaseDlg::Pause(int ms) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // Ends early on a stop or a Wake; woken_ is consumed, and a Wake that comes before the wait
  // still ends the next Pause at once because the predicate is checked first.
  waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested.load() != 0 || woken_; });
  woken_ = false;
}

void CTestViewBaseDlg::Wake() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    woken_ = true;
  }
  waitCv_.notify_all();
}

void CTestViewBaseDlg::ChartThread() {
  while (!stopRequested) {
    // Each frame shows the data of the previous cycle, since the draw comes before the read; the
    // once_flag is static, so it is one flag for every chart window.
    DrawChart();
    static std::once_flag drawn;
    ArmExitStops(drawn);
    if (stopRequested) break;
    AcquireOnce();
  }
}

void CTestViewBaseDlg::ComputeScale(int width, int height) {
  std::lock_guard<std::mutex> lock(dataMutex_);
  // Uses the older divisors until UpdateBoardLayout chooses by firmware version.
  ComputeVertical(layout_, width, height, kOldDivisors);
}

void LayoutForDevice(ChartLayout& l, const device::DeviceInfo& info) {
  const int channels = std::max(info.xCount, info.yCount);
  // No channels: no bars, only axes, grid and texts.
  l.barWidth = channels > 0 ? std::max(0, (l.width - 30) / channels) : 0;
  const bool newer = VersionNumber(info.version) >= 4100;
  ComputeVertical(l, l.width, l.height, newer ? kNewDivisors : kOldDivisors);
  l.gridLabel = newer ? std::array<std::string, 3>{"200", "100", "40"} : std::array<std::string, 3>{"200", "150", "80"};
  l.boardText = BoardText(info);
}

void CTestViewBaseDlg::UpdateBoardLayout() {
  const device::DeviceInfo info = ChartDeviceInfo();
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    LayoutForDevice(layout_, info);
  }
  // The worker sends test-on on its next cycle and starts reading once it sees running set.
  running = 1;
  RequestTestMode(true);
}

void CTestViewBaseDlg::RequestTestMode(bool on) {
  // Cleared before set: a worker that takes the set flag finds the other
  // already cleared, so nothing it sends afterwards undoes this request.
  if (on) {
    testOffPending = 0;
    testOnPending = 1;
  } else {
    testOnPending = 0;
    testOffPending = 1;
  }
}

// Everything the renderer needs is copied here, so RenderChart runs without any lock.
ChartFrame CTestViewBaseDlg::Snapshot() {
  ChartFrame f;
  f.info = ChartDeviceInfo();
  const ChartSelection& sel = CurrentChartSelection();
  f.direction = sel.direction;
  f.showValue = sel.showValue != 0;
  f.showFluctuation = sel.showFluctuation != 0;
  f.showPower = sel.showPower != 0;
  f.showStandard = sel.showStandard != 0;
  f.hoverOn = hoverLabelsOn != 0;
  f.hoverAxis = hoverAxis;
  f.hoverIndex = hoverIndex;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    f.layout = layout_;
    f.valueX = valueX_;
    f.valueY = valueY_;
    f.fluctuationX = fluctuationX_;
    f.fluctuationY = fluctuationY_;
    f.powerX = powerX_;
    f.powerY = powerY_;
    f.standardX = standardX_;
    f.standardY = standardY_;
  }
  if (f.hoverOn && f.hoverIndex != 0) {
    f.hoverText = HoverText(f.info, f.hoverAxis, f.hoverIndex, f.direction, f.hoverAxis == 0 ? f.valueX : f.valueY,
                            ToolProfile::Current().hoverUsesBoardLists);
  }
  return f;
}

void CTestViewBaseDlg::DrawChart() {
  PresentFrame(RenderChart(Snapshot()));
  ++framesDrawn_;
}

std::string CTestViewBaseDlg::FormatHoverLabel() { return Snapshot().hoverText; }

device::DeviceInfo CTestViewBaseDlg::Counts() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  return commands ? commands->Info() : device::DeviceInfo();
}

int CTestViewBaseDlg::ReadArea(int count, int area, std::vector<int>& into) {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  if (!commands) return device::ERR_NO_DEVICE;
  // A stop or a pause ends the read between two blocks: a cycle is many
  // blocks, each of which may wait up to the scan time-out.
  auto cut = [this] { return stopRequested.load() != 0 || running.load() == 0; };
  std::vector<int> values;
  const int rc = commands->ReadScanData(count, uint8_t(area), values, cut);
  // A cut read returns kReadCut even if the device answered, and `into` is replaced only on full
  // success, so a failed read keeps the earlier data.
  if (cut()) return kReadCut;
  if (rc != device::kOk) return rc;
  std::lock_guard<std::mutex> lock(dataMutex_);
  into = std::move(values);
  return rc;
}

int CTestViewBaseDlg::ReadValueAreas() {
  const ChartSelection& sel = CurrentChartSelection();
  if (sel.showValue) {
    const device::DeviceInfo counts = Counts();
    const int d = sel.direction;
    // Direction d (0 to 2) selects areas 2d and 2d + 1 for values, 2d + 6 and 2d + 7 for standard,
    // 2d + 12 and 2d + 13 for power. Fluctuation is tracked even with Value off, from whatever
    // values are kept.
    if (ReadArea(counts.xCount, 2 * d, valueX_) != device::kOk) return 0;
    if (ReadArea(counts.yCount, 2 * d + 1, valueY_) != device::kOk) return 0;
  }
  return TrackFluctuation();
}

int CTestViewBaseDlg::ReadPowerAreas() {
  const ChartSelection& sel = CurrentChartSelection();
  if (!sel.showPower) return 1;
  bool due = false;
  WithFluctuationState([&](FluctuationState& s) {
    // The counter runs 0 to 15, so power is read on every 16th cycle, the first time on the 16th;
    // standard below reads every 6th.
    if (s.powerCycle++ >= 15) {
      s.powerCycle = 0;
      due = true;
    }
  });
  if (!due) return 1;
  const device::DeviceInfo counts = Counts();
  const int d = sel.direction;
  if (ReadArea(counts.xCount, 2 * d + 12, powerX_) != device::kOk) return 0;
  if (ReadArea(counts.yCount, 2 * d + 13, powerY_) != device::kOk) return 0;
  return 1;
}

int CTestViewBaseDlg::ReadStandardAreas() {
  const ChartSelection& sel = CurrentChartSelection();
  if (!sel.showStandard) return 1;
  bool due = false;
  WithFluctuationState([&](FluctuationState& s) {
    if (s.standardCycle++ >= 5) {
      s.standardCycle = 0;
      due = true;
    }
  });
  if (!due) return 1;
  const device::DeviceInfo counts = Counts();
  const int d = sel.direction;
  if (ReadArea(counts.xCount, 2 * d + 6, standardX_) != device::kOk) return 0;
  if (ReadArea(counts.yCount, 2 * d + 7, standardY_) != device::kOk) return 0;
  return 1;
}

int CTestViewBaseDlg::TrackFluctuation() {
  if (!CurrentChartSelection().showFluctuation) return 1;
  std::vector<int> vx, vy;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    vx = valueX_;
    vy = valueY_;
  }
  bool published = false;
  std::vector<int> fx, fy;
  WithFluctuationState([&](FluctuationState& s) {
    // Extremes of another length than the values (first call, Value off
    // then, a new channel count) start again from the values.
    if (s.fluctuationMinX.size() != vx.size() || s.fluctuationMaxX.size() != vx.size()) {
      s.fluctuationMinX = s.fluctuationMaxX = vx;
    }
    if (s.fluctuationMinY.size() != vy.size() || s.fluctuationMaxY.size() != vy.size()) {
      s.fluctuationMinY = s.fluctuationMaxY = vy;
    }
    for (size_t i = 0; i < vx.size(); ++i) {
      s.fluctuationMaxX[i] = std::max(s.fluctuationMaxX[i], vx[i]);
      s.fluctuationMinX[i] = std::min(s.fluctuationMinX[i], vx[i]);
    }
    for (size_t i = 0; i < vy.size(); ++i) {
      s.fluctuationMaxY[i] = std::max(s.fluctuationMaxY[i], vy[i]);
      s.fluctuationMinY[i] = std::min(s.fluctuationMinY[i], vy[i]);
    }
    // After eight cycles a channel that saw 10, 14 and 9 publishes 14 - 9 = 5; the extremes then
    // restart from the current values, so the next window includes this sample.
    if (++s.fluctuationCycle != 8) return;
    fx.resize(vx.size());
    fy.resize(vy.size());
    for (size_t i = 0; i < vx.size(); ++i) fx[i] = s.fluctuationMaxX[i] - s.fluctuationMinX[i];
    for (size_t i = 0; i < vy.size(); ++i) fy[i] = s.fluctuationMaxY[i] - s.fluctuationMinY[i];
    if (!vx.empty()) s.fluctuationMinX = s.fluctuationMaxX = vx;
    if (!vy.empty()) s.fluctuationMinY = s.fluctuationMaxY = vy;
    s.fluctuationCycle = 0;
    published = true;
  });
  if (published) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    fluctuationX_ = std::move(fx);
    fluctuationY_ = std::move(fy);
  }
  return 1;
}

void CTestViewBaseDlg::AcquireOnce() {
  // exchange(0) takes each one-shot flag, so every queued request is sent once, in this fixed
  // order, before any reads.
  if (testOnPending.exchange(0)) SendSimple(0xA4, 0x00, 0xCC, true, 400);
  if (testOffPending.exchange(0)) {
    SendSimple(0xA4, 0x00, 0xFF, true, 400);
    SendSimple(0xA8, 0x08, 1, true, 400);
  }
  if (initPending.exchange(0)) SendSimple(0xA2, 0x09, 0, false, 8000);
  if (ledPending.exchange(0)) SendSimple(0xA8, 0x08, ledState & 0xFF, true, 400);
  AfterPendingRequests();
  if (!running) {
    // Paused charts wait 300 ms per cycle, cut short by Wake or a stop, so hand-overs and replays
    // are served promptly.
    Pause(300);
    return;
  }
  // Short-circuit: a failed value read skips the power and standard reads.
  if (ReadValueAreas() && ReadPowerAreas() && ReadStandardAreas()) return;
  // A read cut short by a stop or a pause is no failure: the window is
  // going, or whoever paused it has taken over.
  if (stopRequested || !running) return;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    // On a real failure every series is emptied, the callback runs, the worker waits a second and
    // hover labels are turned off.
    for (std::vector<int>* v : {&valueX_, &valueY_, &fluctuationX_, &fluctuationY_, &powerX_, &powerY_, &standardX_,
                                &standardY_}) {
      v->clear();
    }
  }
  OnReadFailed();
  Pause(1000);
  hoverLabelsOn = 0;
}

void CTestViewBaseDlg::OnReadFailed() {
  if (AcquireFailedCallback cb = acquireFailedCallback.load()) cb();
}

void CTestViewBaseDlg::RefreshDeviceInfo() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  if (!commands) return;
  device::DeviceInfo info;
  if (commands->GetDeviceInfo(info) == device::kOk) SetChartDeviceInfo(info);
}

int CTestViewBaseDlg::RefreshLayout() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  if (!commands) return device::ERR_NO_DEVICE;
  device::DeviceInfo info;
  const int rc = commands->GetDeviceInfo(info);
  if (rc != device::kOk) return rc;
  SetChartDeviceInfo(info);
  UpdateBoardLayout();
  return rc;
}

void CTestViewBaseDlg::OnMouseMove(unsigned, ui::Point p) {
  if (!hoverLabelsOn) return;
  ChartLayout l;
  {
    std::lock_guard<std::mutex> lock(dataMutex_);
    l = layout_;
  }
  if (l.barWidth == 0) return;
  const device::DeviceInfo info = ChartDeviceInfo();
  hoverIndex = 0;
  if (p.x <= 2) return;
  // With bar width 6, x = 20 gives (20 - 2) / 6 + 1 = channel 4; the upper band is y 61 to
  // baselineX - 1, the lower starts 80 pixels below baselineX, and a point in neither band leaves
  // hoverIndex 0, so no hover text.
  if (p.x <= l.barWidth * info.xCount && p.y > 60 && p.y < l.baselineX) {
    hoverAxis = 0;
    hoverIndex = (p.x - 2) / l.barWidth + 1;
  }
  if (p.x <= l.barWidth * info.yCount && p.y > l.baselineX + 80 && p.y < l.baselineY) {
    hoverAxis = 1;
    hoverIndex = (p.x - 2) / l.barWidth + 1;
  }
}

void CTestViewBaseDlg::OnRButtonDblClk(unsigned, ui::Point) {
  hoverIndex = 0;
  // Clearing the index means labels switched on show nothing until the mouse moves.
  hoverLabelsOn = hoverLabelsOn ? 0 : 1;
}

// ---------------- embedded chart ----------------

CColumnNormalDlg::CColumnNormalDlg() : CTestViewBaseDlg(EmbeddedTemplate()) {}

CColumnNormalDlg::~CColumnNormalDlg() {
  // The zoom is closed before this worker stops.
  CloseZoom();
  StopWorker();
}

bool CColumnNormalDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // Taken before the worker starts, because the worker posts hand-over and replay tasks through
  // it.
  poster_ = Poster();
  ComputeScale(854, 584);
  StartWorker();
  return true;
}

bool CColumnNormalDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CColumnNormalDlg::PauseAcquisition() {
  // Ignored while the zoom is handing over or open: this chart is already paused and must not
  // queue a test-off while the zoom owns the device.
  if (zoomPhase_ == ZoomPhase::HandingOver || zoomPhase_ == ZoomPhase::Open) return;
  running = 0;
  RequestTestMode(false);
}

void CColumnNormalDlg::RunWhenIdle(std::function<void()> fn) {
  // Calls made while ZoomBusy() is true wait in held_ until ReplayHeld runs them.
  if (ZoomBusy()) held_.push_back(std::move(fn));
  else fn();
}

void CColumnNormalDlg::OnLButtonDblClk(unsigned, ui::Point p) {
  if (InInfoArea(p)) {
    RefreshDeviceInfo();
    return;
  }
  if (!running || ZoomBusy() || !WorkerRunning()) return;
  // The zoom opens once this worker has finished its cycle and sent its
  // test-off: two windows never read at once, and the zoom's test-on comes
  // after the embedded chart's test-off. The UI stays live meanwhile.
  zoomPhase_ = ZoomPhase::HandingOver;
  running = 0;
  RequestTestMode(false);
  handOverRequested_ = 1;
  Wake();
}

void CColumnNormalDlg::AfterPendingRequests() {
  // Runs on the worker after this cycle's requests were sent, so the zoom is opened only after the
  // test-off has gone out.
  if (handOverRequested_.exchange(0)) poster_.Post([this] { RunZoom(); });
  if (replayWaiting_.exchange(0)) {
    poster_.Post([this] {
      if (zoomPhase_ == ZoomPhase::Replaying) ReplayHeld();
    });
  }
}

bool CColumnNormalDlg::RequestsPending() const {
  return testOnPending || testOffPending || initPending || ledPending;
}

void CColumnNormalDlg::RunZoom() {
  if (zoomPhase_ != ZoomPhase::HandingOver) return;
  if (!stopRequested) {
    // The zoom lives on this stack frame for its modal run; zoom_ lets CloseZoom reach it
    // meanwhile.
    CColumnZoomDlg zoom;
    zoom_ = &zoom;
    zoomPhase_ = ZoomPhase::Open;
    ++zoomsOpened;
    zoom.DoModal(window());
    zoom.StopWorker();
    zoom_ = nullptr;
    // RefreshLayout re-reads the device and, through UpdateBoardLayout, sets this chart running
    // and queues test-on, but only when not stopping and stillAcquiring is unset or says yes.
    if (!stopRequested && (!stillAcquiring || stillAcquiring())) RefreshLayout();
  }
  zoomPhase_ = ZoomPhase::Idle;
  ReplayHeld();
}

void CColumnNormalDlg::ReplayHeld() {
  // A press drops the opposite test-mode request not yet taken, and the
  // worker sends one cycle's requests in a fixed order. So a press runs only
  // once the requests before it were taken: the frame gets every held key's
  // requests, in order, as keys typed apart would.
  while (!held_.empty()) {
    // Waits for the worker to take the pending requests; its next AfterPendingRequests posts the
    // replay back here.
    if (RequestsPending() && WorkerRunning() && !stopRequested) {
      zoomPhase_ = ZoomPhase::Replaying;
      replayWaiting_ = 1;
      Wake();
      return;
    }
    std::function<void()> fn = std::move(held_.front());
    held_.erase(held_.begin());
    zoomPhase_ = ZoomPhase::Idle;
    const int modalsBefore = ui::HotKeyHoldingModalsBegun();
    fn();
    // A press that opened something of its own leaves the rest held.
    if (zoomPhase_ != ZoomPhase::Idle) return;
    // A press that opened a modal window (the drawing test, a file dialog)
    // ran it to its close here. Typed without the zoom, the presses after it
    // would have come while it was open, and that window refuses them.
    if (ui::HotKeyHoldingModalsBegun() != modalsBefore) held_.clear();
  }
  zoomPhase_ = ZoomPhase::Idle;
}

void CColumnNormalDlg::CloseZoom() {
  if (zoom_) zoom_->OnBnClickedCancel();
}

void CColumnNormalDlg::OnReadFailed() { CTestViewBaseDlg::OnReadFailed(); }

// ---------------- zoom ----------------

CColumnZoomDlg::CColumnZoomDlg() : CTestViewBaseDlg(ZoomTemplate()) {
  OnClicked(ui::IDCANCEL, [this] { OnBnClickedCancel(); });
  OnClicked(ui::IDOK, [] {});
  // SetFullScreenView(true) makes the zoom a full-screen view.
  SetFullScreenView(true);
  // The main window holds the hotkeys pressed under the zoom and runs them
  // once it has closed.
  SetLetsHotKeysThrough(true);
}

CColumnZoomDlg::~CColumnZoomDlg() { StopWorker(); }

bool CColumnZoomDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CoverScreen();
  // Scaled to the screen, then UpdateBoardLayout picks divisors from the device record, sets
  // running and queues test-on before the worker starts.
  ComputeScale(ui::ScreenWidth(), ui::ScreenHeight());
  UpdateBoardLayout();
  StartWorker();
  return true;
}

bool CColumnZoomDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN; }

void CColumnZoomDlg::OnBnClickedCancel() {
  // The worker is stopped before the dialog ends; RunZoom's later StopWorker then finds nothing to
  // join.
  StopWorker();
  EndDialog(ui::IDCANCEL);
}

void CColumnZoomDlg::OnLButtonDblClk(unsigned, ui::Point) {
  StopWorker();
  EndDialog(ui::IDOK);
}

void CColumnZoomDlg::OnReadFailed() {
  // The failure pauses this window (leaving test mode), and the panel shows
  // stopped, so the embedded chart is not restarted when the zoom closes.
  running = 0;
  RequestTestMode(false);
  CTestViewBaseDlg::OnReadFailed();
}

}  // namespace tool
