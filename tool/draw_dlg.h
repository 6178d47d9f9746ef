// The drawing test (template 113): a full-screen modal window that keeps one
// track of strokes per touch id and a render thread that draws the grid, the
// finished drawing and the strokes in progress into its own image, handed to
// the window with PresentFrame. Its settings dialog (template 114) sets pen
// colour, line width and grid.
//
// The window owns its render thread, asks it to stop and joins it on Esc,
// on the exit button and in its destructor. The tracks are shared under one
// lock; the settings are published as one value.
#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "tool/exit_stops.h"
#include "tool/mybutton.h"

namespace tool {

// Control ids of the drawing test and its settings dialog.
enum DrawControlId : int {
  kDrawExit = 1037,
  kSetupWidthUp = 1014,
  kSetupWidthDown = 1015,
  kSetupGridUp = 1016,
  kSetupGridDown = 1017,
  kSetupGridCheck = 1524,
  kSetupRed = 2003,  // the colour radios, in the order of kPenColours
  kSetupGreen = 2004,
  kSetupYellow = 2005,
  kSetupBlue = 2006,
};

// Red, green, yellow, blue.
extern const ui::Colour kPenColours[4];
// Index of a pen colour (0 when it is none of them).
int PenColourIndex(ui::Colour c);

struct DrawSettings {
  int lineWidth = 2;   // 1..10
  int gridOn = 1;
  int gridStep = 20;   // 10..100
  ui::Colour penColour = ui::Colour(240, 64, 30);
  bool operator==(const DrawSettings& o) const {
    return lineWidth == o.lineWidth && gridOn == o.gridOn && gridStep == o.gridStep && penColour == o.penColour;
  }
  bool operator!=(const DrawSettings& o) const { return !(*this == o); }
};

struct DrawStroke {
  int done = 0;  // already in the finished image
  ui::Point start;
  ui::Point end{-1, -1};  // (-1, -1) while the finger is down
  std::vector<ui::Point> points;
  bool Ended() const { return end.x != -1 || end.y != -1; }
};

struct DrawTrack {
  int id = 0;
  std::list<DrawStroke> strokes;  // newest first
};

// The pen and grid of one render pass, and what it draws.
struct RenderInput {
  DrawSettings settings;
  bool thin = false;
  int width = 0, height = 0;
};

class CDrawSetupDlg : public ui::Dialog {
 public:
  explicit CDrawSetupDlg(const DrawSettings& from);

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) override;
  ui::HitTest OnNcHitTest(ui::Point screen) override;
  void DoDataExchange(ui::DataExchange& dx) override;

  void OnBnClickedWidthUp();
  void OnBnClickedWidthDown();
  void OnBnClickedGridUp();
  void OnBnClickedGridDown();
  void OnBnClickedGridCheck();
  void OnBnClickedColour(int index);

  DrawSettings Settings() const;

  CMybutton okButton, cancelButton, widthUpButton, widthDownButton, gridUpButton, gridDownButton;
  int lineWidth;
  int gridOn;
  int gridStep;
  ui::Colour penColour;
  int colourIndex;
};

class CDrawDlg : public ui::Dialog {
 public:
  explicit CDrawDlg(const DrawSettings& initial);
  ~CDrawDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;
  void OnTouchInput(ui::Point p, const ui::TouchInput& input) override;
  void OnBnClickedExit();
  void ShowSettings();
  void ToggleThinLine();

  // Stops and joins the render thread, then closes (Esc and exit).
  void CloseTest();
  void StopRender();
  bool RenderRunning() const { return render_.joinable(); }

  DrawSettings Settings() const;
  void SetSettings(const DrawSettings& s);
  static bool ThinMode();
  // Back to a fresh program run (tests).
  static void ResetProgramState();

  // Tests: a copy of the tracks, the finished image, the last frame and the
  // number of passes so far.
  std::vector<DrawTrack> Tracks() const;
  QImage FinishedImage() const;
  QImage LastFrame() const;
  int Passes() const { return passes_.load(); }
  // Waits (pumping events) until a pass has begun after this call and ended.
  bool WaitForPasses(int n, int timeoutMs);

  // One pass over the given tracks (the render thread; benchmarks): draws
  // into `frame` over `finished`, marks ended strokes done and, when one
  // was, updates `finished`. `exitImage` is the exit button's normal strip.
  static void RenderPass(const RenderInput& in, std::vector<DrawTrack>& tracks, std::mutex* tracksMutex,
                         QImage& finished, QImage& frame, const QImage& exitImage);

  CMybutton exitButton;

  std::atomic<int> stopRequested{0};
  std::atomic<int> clearRequested{0};
  std::atomic<int> redrawAllRequested{0};
  std::atomic<int> inputArrived{0};

 private:
  void DrawThread();
  void RenderStrokes();

  mutable std::mutex settingsMutex_;
  DrawSettings settings_;

  mutable std::mutex tracksMutex_;
  std::vector<DrawTrack> tracks_;  // newest first

  mutable std::mutex imageMutex_;  // the two images, for tests
  QImage finishedImage_;
  QImage lastFrame_;
  QImage exitImage_;  // loaded on the UI thread before the render thread starts

  int screenW_ = 0, screenH_ = 0;
  std::thread render_;
  ExitStop exitStop_;  // from the render thread's start to its join
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  std::atomic<int> passes_{0};
};

}  // namespace tool
