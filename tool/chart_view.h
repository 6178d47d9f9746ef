// The signal bar charts: the chart base (acquisition, fluctuation, layout,
// drawing, hover), the embedded chart (template 104) and its full-screen
// zoom (template 103, modal).
//
// Each chart window owns one worker thread that draws a frame into a QImage
// (handed over with PresentFrame) and runs one acquisition cycle, over and
// over; the window asks it to stop and joins it on every close path and in
// its destructor. The worker touches no widget: what it shares with the UI
// thread is atomics (flags, hover), the chart's data under its own lock
// (drawn from a per-cycle copy), the process-wide device record and the
// fluctuation state, each under one lock.
#pragma once

#include <QImage>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_info.h"
#include "platform/ui/dialog.h"
#include "tool/exit_stops.h"

namespace tool {

// --- process-wide chart state ---

// What the panel publishes for the chart workers.
struct ChartSelection {
  std::atomic<int> direction{0};  // 0 Forward, 1 Middle, 2 Behind
  std::atomic<int> showValue{0};
  std::atomic<int> showFluctuation{0};
  std::atomic<int> showPower{0};
  std::atomic<int> showStandard{0};
};
ChartSelection& CurrentChartSelection();

// The bar charts' device record, replaced whole under its lock.
device::DeviceInfo ChartDeviceInfo();
void SetChartDeviceInfo(const device::DeviceInfo& info);

// Hover labels and highlight shown (both windows).
extern std::atomic<int> hoverLabelsOn;

// Called by a worker when an acquisition cycle fails (any thread).
using AcquireFailedCallback = void (*)();
extern std::atomic<AcquireFailedCallback> acquireFailedCallback;

// Cycle counters and fluctuation extremes: shared by both windows and kept
// across Stop and Start, under one lock.
struct FluctuationState {
  int fluctuationCycle = 0;
  int powerCycle = 0;
  int standardCycle = 0;
  std::vector<int> fluctuationMinX, fluctuationMaxX, fluctuationMinY, fluctuationMaxY;
};
// Runs fn with the state locked.
void WithFluctuationState(const std::function<void(FluctuationState&)>& fn);
// Back to a fresh process (tests).
void ResetChartState();

// --- pure parts, for the worker and for tests ---

// The leading decimal digits of a version text (0 when it starts with none).
int VersionNumber(const std::string& version);

// "model|version|checksum|maxPoints    [X:a+b·Y:c+d]".
std::string BoardText(const device::DeviceInfo& info);

// The channel a hovered bar stands for, as "S(Baord..)->R(Board..)".
// `axisValues` are the hovered axis' current values (the direction rule
// counts the channels at 2). `boardLists` allows the board-list rule.
std::string HoverText(const device::DeviceInfo& info, int axis, int index, int direction,
                      const std::vector<int>& axisValues, bool boardLists);

// The layout fields of one chart.
struct ChartLayout {
  int width = 0, height = 0;
  int baselineX = 0, baselineY = 0;
  float scale = 0;
  int barWidth = 0;
  std::array<int, 6> gridLineY{};
  std::array<std::string, 3> gridLabel;
  std::string boardText;
};
// Vertical layout for a drawing area (`divisors` of the reference lines).
void ComputeVertical(ChartLayout& l, int width, int height, const std::array<double, 3>& divisors);

// Bar width, reference lines and their labels, and the board text for a
// device (the vertical layout's size stays).
void LayoutForDevice(ChartLayout& l, const device::DeviceInfo& info);

// Everything one DrawChart pass reads, copied at the start of the pass.
struct ChartFrame {
  ChartLayout layout;
  device::DeviceInfo info;
  int direction = 1;
  bool showValue = false, showFluctuation = false, showPower = false, showStandard = false;
  bool hoverOn = false;
  int hoverAxis = 0, hoverIndex = 0;
  std::string hoverText;
  std::vector<int> valueX, valueY, fluctuationX, fluctuationY, powerX, powerY, standardX, standardY;
};
QImage RenderChart(const ChartFrame& f);

// --- the windows ---

class CTestViewBaseDlg : public ui::Dialog {
 public:
  explicit CTestViewBaseDlg(const ui::DialogTemplate& t);
  ~CTestViewBaseDlg() override;

  // Starts (or restarts) acquisition from the chart device record.
  void UpdateBoardLayout();
  void ComputeScale(int width, int height);
  // One cycle: pending requests, then the reads while running.
  void AcquireOnce();
  void DrawChart();
  int ReadValueAreas();
  int ReadPowerAreas();
  int ReadStandardAreas();
  int TrackFluctuation();
  std::string FormatHoverLabel();
  void RefreshDeviceInfo();
  int RefreshLayout();

  void OnMouseMove(unsigned flags, ui::Point p) override;
  void OnRButtonDblClk(unsigned flags, ui::Point p) override;

  // Starts the worker (OnInitDialog of the windows).
  void StartWorker();
  // Asks the worker to stop and joins it. Safe to call more than once and
  // from every close path.
  void StopWorker();
  bool WorkerRunning() const { return worker_.joinable(); }

  // A copy of the chart's data and layout (tests, screenshots).
  ChartFrame Snapshot();
  // Frames drawn so far.
  int FramesDrawn() const { return framesDrawn_.load(); }

  std::atomic<int> running{0};
  std::atomic<int> testOnPending{0};
  std::atomic<int> testOffPending{0};
  std::atomic<int> initPending{0};
  std::atomic<int> ledPending{0};
  std::atomic<int> ledState{0};
  std::atomic<int> stopRequested{0};
  std::atomic<int> hoverAxis{0};
  std::atomic<int> hoverIndex{0};

 protected:
  // Queues the request to enter (on) or leave test mode for the next cycle,
  // dropping the opposite one not yet taken: the worker sends on before off,
  // so both pending at once would end out of test mode after a Stop then
  // Start. The frame ends as the last request asked.
  void RequestTestMode(bool on);
  // A failed read, on the worker after the vectors were emptied.
  virtual void OnReadFailed();
  // After the pending requests of a cycle were sent (worker).
  virtual void AfterPendingRequests() {}
  // Waits up to ms, until a stop is asked or Wake.
  void Pause(int ms);
  void Wake();
  void ChartThread();

 private:
  // A device result, or kReadCut when a stop or pause ended the read.
  int ReadArea(int count, int area, std::vector<int>& into);
  static constexpr int kReadCut = -1;
  // Channel counts of the command object's last device information.
  static device::DeviceInfo Counts();

  std::mutex dataMutex_;  // the vectors and the layout
  ChartLayout layout_;
  std::vector<int> valueX_, valueY_, fluctuationX_, fluctuationY_, powerX_, powerY_, standardX_, standardY_;

  std::thread worker_;
  ExitStop exitStop_;  // from the worker's start to its join
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  bool woken_ = false;  // under waitMutex_
  std::atomic<int> framesDrawn_{0};
};

class CColumnZoomDlg;

class CColumnNormalDlg : public CTestViewBaseDlg {
 public:
  CColumnNormalDlg();
  ~CColumnNormalDlg() override;

  bool OnInitDialog() override;
  bool PreTranslateKeyDown(int vk) override;
  void OnLButtonDblClk(unsigned flags, ui::Point p) override;

  // Pauses acquisition with a pending request to leave test mode; while a
  // zoom is being opened or open the embedded chart is already paused and
  // has left test mode, so nothing is sent under the zoom.
  void PauseAcquisition();
  // Runs fn now, or after the zoom has closed when one is being opened or
  // is open (hotkeys and page switches must not act under it).
  void RunWhenIdle(std::function<void()> fn);
  // Also while the held presses are replayed after the zoom.
  bool ZoomBusy() const { return zoomPhase_ != ZoomPhase::Idle; }
  // The zoom window while it is open (tests), else null.
  CColumnZoomDlg* OpenZoom() const { return zoom_; }
  // Ends an open zoom as its Esc does (the main window's close paths).
  void CloseZoom();
  // Whether the panel still acquires: the zoom's close restarts the chart
  // only then. Set by the panel.
  std::function<bool()> stillAcquiring;
  // Zoom windows opened (tests).
  int zoomsOpened = 0;
  // Presses held until the zoom has closed (tests).
  size_t HeldCount() const { return held_.size(); }

 protected:
  void OnReadFailed() override;
  void AfterPendingRequests() override;

 private:
  enum class ZoomPhase { Idle, HandingOver, Open, Replaying };
  void RunZoom();
  // Runs the held presses in their order, each once the worker has taken
  // the requests of the one before.
  void ReplayHeld();
  bool RequestsPending() const;
  ZoomPhase zoomPhase_ = ZoomPhase::Idle;  // UI thread
  std::atomic<int> handOverRequested_{0};
  std::atomic<int> replayWaiting_{0};
  ui::UiPoster poster_;
  CColumnZoomDlg* zoom_ = nullptr;
  std::vector<std::function<void()>> held_;
};

class CColumnZoomDlg : public CTestViewBaseDlg {
 public:
  CColumnZoomDlg();
  ~CColumnZoomDlg() override;

  bool OnInitDialog() override;
  bool PreTranslateKeyDown(int vk) override;
  void OnLButtonDblClk(unsigned flags, ui::Point p) override;
  void OnBnClickedCancel();
  void OnCancel() override { OnBnClickedCancel(); }
  void OnOK() override {}

 protected:
  void OnReadFailed() override;
};

}  // namespace tool
