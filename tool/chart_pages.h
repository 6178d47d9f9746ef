// The bar-chart page's two windows as far as the main window needs them:
// the embedded chart view (template 104) with its acquisition worker, and
// the test control panel (template 106). Charts, scan reads and the
// drawing test come with their own pages; until then the worker serves the
// pending test-mode, initialisation and LED requests and otherwise idles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/device_info.h"
#include "platform/ui/dialog.h"
#include "tool/mybutton.h"

namespace tool {

// The bar charts' process-wide device information record.
device::DeviceInfo& ChartDeviceInfo();

// Called by a chart worker when an acquisition cycle fails; the main window
// sets it to the panel's failure handler while both exist. Any thread.
extern std::atomic<void (*)()> acquireFailedCallback;

class CColumnNormalDlg : public ui::Dialog {
 public:
  CColumnNormalDlg();
  ~CColumnNormalDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;

  // Starts (or restarts) acquisition from ChartDeviceInfo().
  void UpdateBoardLayout();
  // The stop hand-shake: asks the worker to leave its loop and waits for
  // it. Safe to call more than once.
  void StopWorker();
  bool WorkerRunning() const { return worker_.joinable(); }

  // One cycle of the worker: pending requests, then a pause while paused.
  void AcquireOnce();

  std::atomic<int> running{0};
  std::atomic<int> testOnPending{0};
  std::atomic<int> testOffPending{0};
  std::atomic<int> initPending{0};
  std::atomic<int> ledPending{0};
  std::atomic<int> ledState{0};
  std::atomic<int> stopRequested{0};

 private:
  void ChartThread();
  void Pause(int ms);
  std::thread worker_;
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
};

class ColumnSelectDlg : public ui::Dialog {
 public:
  ColumnSelectDlg();
  ~ColumnSelectDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  bool PreTranslateKeyDown(int vk) override;

  void OnBnClickedStart();
  void OnBnClickedStop();
  void OnBnClickedInit();
  void OnBnClickedDraw();
  // The chart's failure callback (any thread): the Stop steps on the UI thread.
  static void OnAcquireFailed();
  void Publish();

  CMybutton drawButton, startButton, stopButton, initButton;
  int publishedDirection = 1;
  int publishedValue = 0, publishedFluctuation = 0, publishedPower = 0, publishedStandard = 0;
  int acquiring = 0;
  int directionChoice = 1;
  int valueChecked = 1, fluctuationChecked = 0, powerChecked = 1, standardChecked = 0, ledChecked = 1;
  CColumnNormalDlg* chart = nullptr;
  // Drawing tests asked for (the drawing test window comes with its page).
  int drawRequests = 0;
};

// What the panel publishes for the chart worker.
struct ChartSelection {
  std::atomic<int> direction{0};
  std::atomic<int> showValue{0};
  std::atomic<int> showFluctuation{0};
  std::atomic<int> showPower{0};
  std::atomic<int> showStandard{0};
};
ChartSelection& CurrentChartSelection();

}  // namespace tool
