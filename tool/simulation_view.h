// The algorithm simulation view (template 118): a full-screen modal window
// that draws the frame's light paths across the screen, one straight path
// down from every top channel and the two slanted ones 30 channels to either
// side. A worker polls the frame's information and its middle-direction scan
// values each cycle and publishes each finished path list; the UI thread
// only ever paints a published list.
//
// The window owns its worker: Esc, a window-manager close and the
// destructor all ask it to stop and join it.
#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "tool/exit_stops.h"

namespace tool {

// (emitter, receiver) in channel positions.
using LightPath = std::pair<int, int>;
using LightPaths = std::vector<LightPath>;

struct SimulationLine {
  int x0, y0, x1, y1;
};

// Screen pixels per channel position.
constexpr int kSimulationPitch = 5;
// How far the slanted paths reach, in channel positions.
constexpr int kSimulationSlant = 30;
// A value below this is a blocked beam.
constexpr int kSimulationTouchLevel = 80;

// The paths of one cycle for a screen `width` pixels wide: (i, i) for every
// position from 1 that leaves one to spare at the right edge.
LightPaths SimulationPaths(int width);
// The lines the view draws for these paths on a w x h screen: the straight
// path of each pair, then its right and left slanted paths where the target
// position lies inside the screen.
std::vector<SimulationLine> SimulationLines(const LightPaths& paths, int w, int h);
// The view's picture (background and paths).
QImage RenderSimulation(const LightPaths& paths, int w, int h);
// The first index below `count` among `values` that reads below the touch
// level; 0 when none does.
int FirstTouchedChannel(const std::vector<int>& values, int count);

class CSimulationDlg : public ui::Dialog {
 public:
  CSimulationDlg();
  ~CSimulationDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  void OnCancel() override;
  void OnHelp() override {}

  // What the last finished cycle published (tests, painting).
  struct State {
    int xTouchChannel = 0;
    int yTouchChannel = 0;
    std::shared_ptr<const LightPaths> paths;
    std::vector<int> xValues;
    int xCount = 0;
    std::vector<int> yValues;
    int yCount = 0;
  };
  State Snapshot() const;
  // Cycles finished by this window's worker.
  int Cycles() const { return cycles_.load(); }
  bool WorkerRunning() const { return worker_.joinable(); }
  // Asks the worker to stop and joins it; safe on every close path.
  void StopWorker();

  std::atomic<int> stopRequested{0};

 private:
  void SimulationThread();
  void RunCycle();
  // Waits up to ms, or until a stop is asked.
  void Pause(int ms);

  mutable std::mutex stateMutex_;
  State state_;
  // The screen width, read on the UI thread when the view opens.
  std::atomic<int> screenWidth_{0};
  std::atomic<int> cycles_{0};
  ui::UiPoster poster_;
  std::thread worker_;
  ExitStop exitStop_;  // from the worker's start to its join
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
};

// Runs the simulation view modally over `parent`; its result.
int RunSimulationView(QWidget* parent);

}  // namespace tool
