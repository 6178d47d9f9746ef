// The full-screen calibration views: two targets (CCalViewDlg, template
// 117) or nine (CCal9ViewDlg, template 119). The operator touches a target
// and holds still; the view compares where the frame, in mouse mode, puts
// the pointer with the target and corrects the frame's record until they
// meet. The calibration page owns both views as hidden member windows and
// hears back through closeCallback.
//
// Everything runs on the UI thread (timers and mouse messages). Positions
// are screen coordinates: the pointer's screen position is compared with
// the screen targets, and the targets are drawn mapped into the window, so
// a window manager that keeps the view off (0, 0) cannot shift the result.
#pragma once

#include <functional>

#include "device/device_info.h"
#include "platform/ui/dialog.h"
#include "tool/mybutton.h"

namespace tool {

// Control ids of templates 117 and 119.
enum CalViewId : int {
  kCalViewReset = 1007,
  kCalViewExit = 1008,
};

// Yes, No and Cancel of the save question (template 112).
enum SaveCaldataId : int {
  kSaveYes = ui::IDOK,
  kSaveNo = ui::IDNO,
  kSaveCancel = ui::IDCANCEL,
};

// "Save the calibration data?": ends with 1 (Yes), 7 (No) or 2 (Cancel).
class CSaveCaldataDlg : public ui::Dialog {
 public:
  CSaveCaldataDlg();
  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool PreTranslateKeyDown(int vk) override;

  CMybutton yesButton, noButton, cancelButton;
};

// What the two views share: the leave sequence, the stillness test, the
// mouse rules, the cursor and the full-screen window.
class CalibrationViewBase : public ui::Dialog {
 public:
  explicit CalibrationViewBase(int templateId);

  bool OnInitDialog() override;
  void OnLButtonDown(unsigned flags, ui::Point p) override;
  void OnLButtonUp(unsigned flags, ui::Point p) override;
  void OnMouseMove(unsigned flags, ui::Point p) override;
  void OnHelp() override {}
  void OnScreenSizeChanged() override;
  bool PreTranslateKeyDown(int vk) override;

  // The three requests that take the frame out of calibration: the report
  // mode read at the start, FD 04 01 and FD A2 12 with 1.
  void SendLeaveRequests();
  // Whether the view is up (started and not yet left).
  bool Running() const { return isVisible(); }
  // Brings the running view back in front of the tool's other windows.
  void BringToFront();
  // The tool closes under a running view: it leaves as its Exit does, but
  // asks nothing; corrections already written stay on the frame as written.
  void LeaveWithoutQuestion();

  std::function<void()> closeCallback;
  int savedTouchMode = 0;
  int screenWidth = 0, screenHeight = 0;
  int pressed = 0;
  int pointX = 0, pointY = 0;  // screen coordinates
  int refX = 0, refY = 0;
  int holdCounter = 0;
  int adjusted = 0;
  int rotation = 0;
  int reverse = 0;
  CMybutton resetButton, exitButton;
  // Starts so far, restarts after a screen size change included (tests).
  int starts = 0;

 protected:
  // Reads the screen size and recomputes the targets.
  virtual void ComputeGeometry();
  virtual void StartCalibrationAgain() = 0;
  // Which buttons may be down for a mouse move to count.
  virtual bool MoveCounts(unsigned flags) const { return (flags & (ui::MK_LBUTTON | ui::MK_RBUTTON)) == ui::MK_LBUTTON; }
  // One step of the stillness test; true once the touch is held.
  bool HeldStill();
  // The common part of a start: rotation, reverse and (on a first start)
  // the operator's report mode, which is kept for the program's end.
  void ReadMounting(bool restart);
  void ShowRunning();
  // After a failed write: out of calibration, the page told, the view gone.
  void AbortAfterFailedWrite();
  // Leaves: callback, timer 1 stopped, hidden.
  void Finish();
  // The pointer's screen position for a client point.
  ui::Point ToScreen(ui::Point client) const;
  // Window origin in screen coordinates (targets are drawn shifted by it).
  QPoint Origin() const;
  void SetButtonCursor();
  // Marks a screen rectangle for redrawing, where it lies in the window.
  void InvalidateScreenRect(const ui::Rect& screen);
  // The view's screen-sized bitmap: made at the first paint, then reused
  // while the window keeps its size.
  QImage& Offscreen();
  bool running_ = false;

 private:
  QImage offscreen_;
};

class CCalViewDlg : public CalibrationViewBase {
 public:
  CCalViewDlg();

  void StartCalibration();
  void OnBnClickedExit();
  void OnBnClickedReset();
  // Correction by the table of rotation and reverse; the write's result.
  int AdjustFirstPoint(int dx, int dy);
  int AdjustSecondPoint(int dx, int dy);
  void StepCalibration();

  void OnTimer(int id) override;
  void OnPaint(ui::Dc& dc) override;

  // Targets and their touch areas in screen coordinates.
  ui::Point FirstTarget() const { return ui::Point(150, 150); }
  ui::Point SecondTarget() const { return ui::Point(screenWidth - 150, screenHeight - 150); }

  int currentTarget = 1;  // 1 first (top-left), 0 second (bottom-right)
  int ringCount = 0;
  ui::Rect firstArea, secondArea;
  device::CalData2 calData;
  static int nearMissCount2;

 protected:
  void ComputeGeometry() override;
  void StartCalibrationAgain() override;

 private:
  void Start(bool restart);
  int Adjust(bool first, int dx, int dy);
};

class CCal9ViewDlg : public CalibrationViewBase {
 public:
  CCal9ViewDlg();

  void StartCalibration();
  void OnBnClickedExit();
  void OnBnClickedReset();
  void StepCalibration();
  // The step of state s (0..8): 0 when nothing was written, else the
  // write's result.
  int AdjustPoint(int state);
  // Earlier build: the step of the target whose region holds the point.
  int AdjustPointInRegion(int state);
  // The first state whose region holds (x, y), or -1.
  int RegionOf(int x, int y) const;

  void OnTimer(int id) override;
  void OnPaint(ui::Dc& dc) override;
  void OnTouchInput(ui::Point, const ui::TouchInput&) override {}

  ui::Point Target(int state) const;
  // The pair (0..8) that state s corrects with the present mounting.
  int PairOf(int state) const;

  int xLeft = 0, xMid = 0, xRight = 0;
  int yTop = 0, yMid = 0, yBottom = 0;
  int targetState = 8;
  ui::Rect targetArea[9];
  device::CalData9 calData9;
  static int nearMissCount9;
  static int targetBlink;
  // The order of targets; after the last the view is left.
  static constexpr int kOrder[9] = {8, 1, 5, 7, 3, 0, 2, 4, 6};

 protected:
  void ComputeGeometry() override;
  void StartCalibrationAgain() override;
  bool MoveCounts(unsigned flags) const override {
    const unsigned b = flags & (ui::MK_LBUTTON | ui::MK_RBUTTON);
    return b == ui::MK_LBUTTON || b == ui::MK_RBUTTON;
  }

 private:
  void Start(bool restart);
  void NextState();
  int WriteCorrection(int state, int dx, int dy);
};

}  // namespace tool
