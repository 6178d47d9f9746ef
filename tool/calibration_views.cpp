/*
 * Holds the yes/no/cancel save question and the two full-screen calibration views, which share
 * CalibrationViewBase. A start reads the calibration record and the mounting (rotation, reverse
 * and, on a first start, the touch mode), records the way out with KeepCalibrationLeave, and sends
 * the enter requests. It then shows the view full screen with timer 1 at 20 ms for steps and timer
 * 2 for the blinking target. A press and later moves set pointX and pointY in screen coordinates.
 * Each step during a press waits until the point has stayed still for 800 ms of steps, then maps
 * its offset from the target through the rotation and reverse tables into the record and writes
 * the record to the frame. Exit asks the save question when anything was adjusted, then sends the
 * leave; Finish hides the view and calls the page back.
 */
#include "tool/calibration_views.h"

#include <QCursor>

#include <algorithm>
#include <cstdlib>

#include "device/device_commands.h"
#include "device/report_layout.h"
#include "tool/bitmaps.h"
#include "tool/calibration_leave.h"
#include "tool/calibration_profile.h"
#include "tool/language.h"
#include "tool/page_link.h"
#include "tool/view_template.h"

namespace tool {

namespace layout = device::layout;

namespace {

constexpr ui::Colour kRingColour(25, 134, 199);
constexpr ui::Colour kGuideColour(193, 213, 232);

// A popup with three buttons. Each button's id is what DoModal returns to the views' Exit.
ui::DialogTemplate SaveTemplate() {
  ui::DialogTemplate t;
  t.id = 112;
  t.style = ui::DialogStyle::Popup;
  t.width = 373;
  t.height = 175;
  t.controls = {
      {kSaveYes, ui::ControlKind::OwnerDrawButton, "是", 50, 130, 75, 25, ui::kVisible | ui::kTabStop},
      {kSaveNo, ui::ControlKind::OwnerDrawButton, "否", 149, 130, 75, 25, ui::kVisible | ui::kTabStop},
      {kSaveCancel, ui::ControlKind::OwnerDrawButton, "取消", 248, 130, 75, 25, ui::kVisible | ui::kTabStop},
  };
  return t;
}

device::DeviceCommands* Commands() { return device::DeviceCommands::Instance(); }

// Record values are written as 16 bits: a value driven past either end
// must stop there, not wrap to the other side of the screen.
int32_t Clamp16(int32_t v) { return std::clamp<int32_t>(v, 0, 0xFFFF); }

// FilledDot and Ring draw a circle of radius r around c: filled for the target dots, hollow for
// the rings.
void FilledDot(ui::Dc& dc, ui::Point c, int r) {
  dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRingColour));
  dc.SelectBrush(ui::Brush::Solid(kRingColour));
  dc.Ellipse(ui::Rect(c.x - r, c.y - r, c.x + r, c.y + r));
}

void Ring(ui::Dc& dc, ui::Point c, int r) {
  dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRingColour));
  dc.SelectBrush(ui::Brush::Hollow());
  dc.Ellipse(ui::Rect(c.x - r, c.y - r, c.x + r, c.y + r));
}

void Line(ui::Dc& dc, int x0, int y0, int x1, int y1) {
  dc.MoveTo(x0, y0);
  dc.LineTo(x1, y1);
}

}  // namespace

// ---------------------------------------------------------------- question

CSaveCaldataDlg::CSaveCaldataDlg() : Dialog(SaveTemplate()) {
  AttachControl(kSaveYes, yesButton);
  AttachControl(kSaveNo, noButton);
  AttachControl(kSaveCancel, cancelButton);
  // Each button ends the modal loop with its own id.
  OnClicked(kSaveYes, [this] { EndDialog(kSaveYes); });
  OnClicked(kSaveNo, [this] { EndDialog(kSaveNo); });
  OnClicked(kSaveCancel, [this] { EndDialog(kSaveCancel); });
  SetBackgroundColour(kPageColour);
}

bool CSaveCaldataDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  struct Place {
    CMybutton* button;
    int x, bitmap;
  };
  const Place places[] = {{&yesButton, 50, Res(572, 534)}, {&noButton, 149, Res(564, 533)}, {&cancelButton, 248, Res(549, 532)}};
  for (const Place& p : places) {
    p.button->setGeometry(p.x, 130, 75, 25);
    p.button->SetBitmap(p.bitmap, 25, 75);
  }
  return true;
}

void CSaveCaldataDlg::OnPaint(ui::Dc& dc) {
  const ui::Rect r = GetClientRect();
  // A 1-pixel ink border, an accent title band 40 pixels tall inside it, and the page colour
  // below.
  dc.FillSolidRect(r, kInkColour);
  const ui::Rect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  dc.FillSolidRect(inner, kAccentColour);
  dc.FillSolidRect(ui::Rect(inner.left, inner.top + 40, inner.right, inner.bottom), kPageColour);
  dc.DrawBitmap(LoadBitmap(Res(567, 530)), 1, 1);
  dc.SelectFont(ui::Font::Create(20, 10, 400, PageFace()));
  dc.SetBkMode(ui::BkMode::Transparent);
  dc.SetTextColor(kInkColour);
  dc.TextOut(50, 80, std::string(Tr("是否保存校准数据?", "Save the calibration data?")));
}

// Escape and Return are claimed here, so the answer comes from the three buttons' EndDialog calls.
bool CSaveCaldataDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_ESCAPE || vk == ui::VK_RETURN; }

// ---------------------------------------------------------------- shared

CalibrationViewBase::CalibrationViewBase(int templateId) : Dialog(FullScreenViewTemplate(templateId, kCalViewReset, kCalViewExit)) {
  AttachControl(kCalViewReset, resetButton);
  AttachControl(kCalViewExit, exitButton);
  // OK gets an empty handler; each subclass binds Cancel to its Exit.
  OnClicked(ui::IDOK, [] {});
  SetBackgroundColour(kPageColour);
}

bool CalibrationViewBase::OnInitDialog() {
  Dialog::OnInitDialog();
  // The layer's full-screen rule: a window-manager close (Alt+F4) is
  // ignored and global hotkeys wait while the view shows.
  SetFullScreenView(true);
  // The view shows a cross cursor, and SetButtonCursor gives the two buttons an arrow.
  setCursor(Qt::CrossCursor);
  SetButtonCursor();
  ComputeGeometry();
  CoverScreen();
  resetButton.SetBitmap(Res(566, 522), 52, 152);
  exitButton.SetBitmap(Res(558, 523), 52, 152);
  return true;
}

// Turns screen coordinates into client ones. Example: with the window's origin at (100, 50), the
// screen rectangle (0, 0, 300, 300) becomes (-100, -50, 200, 250).
void CalibrationViewBase::InvalidateScreenRect(const ui::Rect& screen) {
  const QPoint o = Origin();
  InvalidateRect(ui::Rect(screen.left - o.x(), screen.top - o.y(), screen.right - o.x(), screen.bottom - o.y()), false);
}

// The image is reallocated only when the window size changes. The size is at least 1×1, so a
// zero-sized window still gets a valid image.
QImage& CalibrationViewBase::Offscreen() {
  const QSize size(std::max(1, width()), std::max(1, height()));
  if (offscreen_.size() != size) offscreen_ = QImage(size, QImage::Format_RGB32);
  return offscreen_;
}

void CalibrationViewBase::SetButtonCursor() {
  resetButton.setCursor(Qt::ArrowCursor);
  exitButton.setCursor(Qt::ArrowCursor);
}

void CalibrationViewBase::ComputeGeometry() {
  screenWidth = ui::ScreenWidth();
  screenHeight = ui::ScreenHeight();
}

QPoint CalibrationViewBase::Origin() const { return mapToGlobal(QPoint(0, 0)); }

ui::Point CalibrationViewBase::ToScreen(ui::Point client) const {
  const QPoint g = mapToGlobal(client.ToQt());
  return ui::Point(g.x(), g.y());
}

// Point and reference both start at the press, and the counter is zeroed, so every press starts a
// new hold.
void CalibrationViewBase::OnLButtonDown(unsigned, ui::Point p) {
  const ui::Point s = ToScreen(p);
  pressed = 1;
  pointX = refX = s.x;
  pointY = refY = s.y;
  holdCounter = 0;
}

void CalibrationViewBase::OnLButtonUp(unsigned, ui::Point) {
  pressed = 0;
  holdCounter = 0;
}

// Only the point moves; the reference stays, so HeldStill measures drift from where the hold
// began.
void CalibrationViewBase::OnMouseMove(unsigned flags, ui::Point p) {
  if (!MoveCounts(flags)) return;
  const ui::Point s = ToScreen(p);
  pointX = s.x;
  pointY = s.y;
}

bool CalibrationViewBase::PreTranslateKeyDown(int) { return false; }

// The geometry is always updated. A hidden view stops there, while a visible one stops stepping
// and restarts with restart = true, which keeps savedTouchMode and adjusted.
void CalibrationViewBase::OnScreenSizeChanged() {
  ComputeGeometry();
  if (!isVisible()) return;
  KillTimer(1);
  StartCalibrationAgain();
}

// Called once per 20 ms step. Each step within 3 pixels of the reference adds 20, and moving
// further starts over from the new point. After 40 still steps the counter reaches 800 but that
// call still returns false; the next one returns true. From then on every step returns true,
// whatever the movement, until a press or release zeroes the counter.
bool CalibrationViewBase::HeldStill() {
  if (holdCounter >= 800) return true;
  if (std::abs(pointX - refX) <= 3 && std::abs(pointY - refY) <= 3) {
    holdCounter += 20;
  } else {
    refX = pointX;
    refY = pointY;
    holdCounter = 0;
  }
  return false;
}

void CalibrationViewBase::ReadMounting(bool restart) {
  device::DeviceCommands* commands = Commands();
  // Fills rotation and reverse, which index the correction tables of both views.
  commands->GetRotation(rotation);
  commands->GetReverse(reverse);
  // A restart after a screen size change keeps the mode read at the first
  // start: the frame may already be in mouse mode by our doing.
  if (!restart) commands->GetTouchMode(savedTouchMode);
  // Before the first request that changes the frame: from here on the
  // program's end takes the frame out of calibration if no view does.
  KeepCalibrationLeave(savedTouchMode);
}

// Timer 1 at 20 ms drives the steps; OnTimer steps only while running_ is set, the view is visible
// and a press is held.
void CalibrationViewBase::ShowRunning() {
  ++starts;
  running_ = true;
  CoverScreen();
  showFullScreen();
  raise();
  activateWindow();
  SetTimer(1, 20);
}

// Restores savedTouchMode and forgets the kept leave.
void CalibrationViewBase::SendLeaveRequests() { SendCalibrationLeave(savedTouchMode); }

void CalibrationViewBase::BringToFront() {
  if (isMinimized()) showFullScreen();
  raise();
  activateWindow();
}

// For the tool's close: no save question, and nothing happens unless the view is running.
void CalibrationViewBase::LeaveWithoutQuestion() {
  if (!Running()) return;
  KillTimer(1);
  SendLeaveRequests();
  Finish();
}

void CalibrationViewBase::Finish() {
  // running_ is cleared before the callback, so the page's re-read runs with the view already
  // stopped.
  running_ = false;
  pressed = 0;
  if (closeCallback) closeCallback();
  KillTimer(1);
  hide();
}

// A failed record write leaves at once, without the question.
void CalibrationViewBase::AbortAfterFailedWrite() {
  KillTimer(1);
  SendLeaveRequests();
  Finish();
}

// ---------------------------------------------------------------- 2 points

int CCalViewDlg::nearMissCount2 = 0;

CCalViewDlg::CCalViewDlg() : CalibrationViewBase(117) {
  OnClicked(kCalViewExit, [this] { OnBnClickedExit(); });
  OnClicked(ui::IDCANCEL, [this] { OnBnClickedExit(); });  // Esc
  OnClicked(kCalViewReset, [this] { OnBnClickedReset(); });
}

void CCalViewDlg::ComputeGeometry() {
  CalibrationViewBase::ComputeGeometry();
  // Two 300-pixel squares at opposite corners. Example, 1920×1080: the second is (1620, 780, 1920,
  // 1080). Timer 2 invalidates only these squares.
  firstArea = ui::Rect(0, 0, 300, 300);
  secondArea = ui::Rect(screenWidth - 300, screenHeight - 300, screenWidth, screenHeight);
}

void CCalViewDlg::StartCalibration() { Start(false); }
void CCalViewDlg::StartCalibrationAgain() { Start(true); }

void CCalViewDlg::Start(bool restart) {
  // Set before any check, so a failed start still leaves the first target current.
  currentTarget = 1;
  if (!IsCreated()) return;
  ComputeGeometry();  // the screen may have changed while the view was hidden
  device::DeviceCommands* commands = Commands();
  // A failed read returns before ReadMounting, so nothing is kept and no request reaches the
  // frame.
  if (!commands || commands->ReadCalData2(calData) != 0) return;
  ReadMounting(restart);
  PageRequest(layout::settings::kSetReportMode, layout::settings::kMouseMode);
  PageRequest(layout::cal::kEnter);
  PageRequest(layout::cal::kStateFlag, 0);
  // Only a first start clears adjusted; a restart keeps the adjustments made so far.
  if (!restart) adjusted = 0;
  ShowRunning();
  SetTimer(2, 150);
  // Centres both buttons 120 pixels either side of the middle. Example, 1920×1080: bx = 884 and by
  // = 514, so Exit is at x 764 and Reset at x 1004.
  const int bx = (screenWidth - 152) / 2, by = (screenHeight - 52) / 2;
  exitButton.setGeometry(bx - 120, by, 152, 52);
  resetButton.setGeometry(bx + 120, by, 152, 52);
}

void CCalViewDlg::OnBnClickedReset() {
  PageRequest(layout::cal::kReset);
  // Reads the reset record back into calData so later corrections start from it. adjusted stays as
  // it was.
  Commands()->ReadCalData2(calData);
}

void CCalViewDlg::OnBnClickedExit() {
  if (adjusted) {
    CSaveCaldataDlg question;
    running_ = false;  // no steps while the question is open
    const int answer = question.DoModal(this);
    // The tool closed under the question: the view has left already.
    if (!Running()) return;
    running_ = true;
    // Yes saves the record and No resets it; both then leave. Cancel goes back to the first target
    // and keeps the view running.
    if (answer == kSaveYes) {
      Commands()->SaveCalData2(calData);
    } else if (answer == kSaveNo) {
      OnBnClickedReset();
    } else {
      currentTarget = 1;
      return;
    }
  }
  SendLeaveRequests();
  Finish();
}

void CCalViewDlg::OnTimer(int id) {
  if (id == 2) {
    // ringCount cycles 0 to 5, so between zero and five rings are drawn around the current target.
    ringCount = (ringCount + 1) % 6;
    // Only the two target areas change; a whole-screen redraw at this rate
    // left no time for the 20 ms steps on a large screen.
    InvalidateScreenRect(firstArea);
    InvalidateScreenRect(secondArea);
    return;
  }
  if (id == 1 && running_ && isVisible() && pressed == 1) StepCalibration();
}

void CCalViewDlg::StepCalibration() {
  const int x = pointX, y = pointY, w = screenWidth, h = screenHeight;
  // The accepted squares are 200 pixels wide, 50 pixels inside each 300-pixel area. Example, with
  // w = 1920: the second target accepts 1670 < x < 1870. A point outside both squares does not
  // advance the hold counter.
  const bool inFirst = x > 50 && x < 250 && y > 50 && y < 250;
  const bool inSecond = x > w - 250 && x < w - 50 && y > h - 250 && y < h - 50;
  if (!inFirst && !inSecond) return;
  // The current target follows whichever square the finger is in.
  currentTarget = inFirst ? 1 : 0;
  if (!HeldStill()) return;
  const ui::Point t = currentTarget == 1 ? FirstTarget() : SecondTarget();
  int dx = pointX - t.x, dy = pointY - t.y;
  if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
    // An exact hit lifts the finger, so stepping stops until the next press. On the first target
    // it moves on to the second; on the second it exits, asking the save question if anything was
    // adjusted.
    if (dx == 0 && dy == 0) {
      nearMissCount2 = 0;
      pressed = 0;
      if (currentTarget == 1) currentTarget = 0;
      else OnBnClickedExit();
      return;
    }
    // Counts hits within one pixel. Only an exact hit or the twelfth such hit resets the count,
    // and the count is static, shared by every 2-point view.
    if (nearMissCount2++ > 10) {
      // Twelve near misses in a row: take the point as one pixel up-left.
      pointX -= 1;
      pointY -= 1;
      nearMissCount2 = 0;
      dx = pointX - t.x;
      dy = pointY - t.y;
    }
  }
  const int rc = currentTarget == 1 ? AdjustFirstPoint(dx, dy) : AdjustSecondPoint(dx, dy);
  if (rc != 0) {
    AbortAfterFailedWrite();
    return;
  }
  adjusted = 1;
}

int CCalViewDlg::AdjustFirstPoint(int dx, int dy) { return Adjust(true, dx, dy); }
int CCalViewDlg::AdjustSecondPoint(int dx, int dy) { return Adjust(false, dx, dy); }

// The table is indexed by reverse (0 or 1), then rotation, then target, and gives two terms.
// Example, reverse 0, rotation 1, first target: x1 += dy and y2 += -dx. A rotation outside 0 to 3
// changes nothing, but the record is still clamped and written.
int CCalViewDlg::Adjust(bool first, int dx, int dy) {
  // Record value (0 x1, 1 y1, 2 x2, 3 y2) and source (+1 dx, -1 -dx,
  // +2 dy, -2 -dy) of the two terms, by reverse, rotation and target.
  struct Term {
    int value;
    int source;
  };
  struct Row {
    Term first[2];
    Term second[2];
  };
  static constexpr Row kTable[2][4] = {
      {
          {{{0, +1}, {1, +2}}, {{2, +1}, {3, +2}}},
          {{{0, +2}, {3, -1}}, {{2, +2}, {1, -1}}},
          {{{2, -1}, {3, -2}}, {{0, -1}, {1, -2}}},
          {{{2, -2}, {1, +1}}, {{0, -2}, {3, +1}}},
      },
      {
          {{{2, -1}, {1, +2}}, {{0, -1}, {3, +2}}},
          {{{2, -2}, {3, -1}}, {{0, -2}, {1, -1}}},
          {{{0, +1}, {3, -2}}, {{2, +1}, {1, -2}}},
          {{{0, +2}, {1, +1}}, {{2, +2}, {3, +1}}},
      },
  };
  // Pointers, so a term's value index selects the record field.
  int32_t* values[4] = {&calData.x1, &calData.y1, &calData.x2, &calData.y2};
  if (rotation >= 0 && rotation <= 3) {
    const Row& row = kTable[reverse == 1 ? 1 : 0][rotation];
    for (const Term& term : first ? row.first : row.second) {
      const int d = term.source == 1 ? dx : term.source == -1 ? -dx : term.source == 2 ? dy : -dy;
      *values[term.value] += d;
    }
  }
  // Example: x1 = 65530 plus dx = 10 gives 65540, which is stored as 65535.
  for (int32_t* v : values) *v = Clamp16(*v);
  return Commands()->WriteCalData2(calData);
}

void CCalViewDlg::OnPaint(ui::Dc& windowDc) {
  QImage& offscreen = Offscreen();
  const QRegion dirty = windowDc.PaintRegion();
  {
    ui::Dc dc(&offscreen);
    // The clip keeps the full-size fill and drawing inside the invalidated region.
    dc.SetClipRegion(dirty);
    dc.FillSolidRect(ui::Rect(0, 0, offscreen.width(), offscreen.height()), kPageColour);
    // Screen positions drawn where they are on the screen, whatever the
    // window's place.
    const QPoint o = Origin();
    auto at = [&](int x, int y) { return ui::Point(x - o.x(), y - o.y()); };
    const int w = screenWidth, h = screenHeight;
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kGuideColour));
    // Two 290-pixel crosses, centred at (150, 150) and at (w - 150, h - 150).
    const int lines[4][4] = {{5, 150, 295, 150}, {150, 5, 150, 295}, {w - 295, h - 150, w - 5, h - 150}, {w - 150, h - 295, w - 150, h - 5}};
    for (const auto& l : lines) {
      const ui::Point a = at(l[0], l[1]), b = at(l[2], l[3]);
      Line(dc, a.x, a.y, b.x, b.y);
    }
    const ui::Point t1 = at(FirstTarget().x, FirstTarget().y), t2 = at(SecondTarget().x, SecondTarget().y);
    const ui::Point current = currentTarget == 1 ? t1 : t2;
    // Radii 20, 35, 50 and so on; at ringCount 5 the largest is 80, inside the 300-pixel area.
    for (int k = 0; k < ringCount; ++k) Ring(dc, current, 20 + 15 * k);
    FilledDot(dc, t1, 5);
    FilledDot(dc, t2, 5);
  }
  windowDc.BitBltRegion(dirty, offscreen);  // the rest already shows it
}

// ---------------------------------------------------------------- 9 points

int CCal9ViewDlg::nearMissCount9 = 0;
// Static, so it is shared by every 9-point view; each paint flips it.
int CCal9ViewDlg::targetBlink = 0;
// Namespace-scope definition of the static array, which NextState's std::find uses by address. It
// is required before C++17 and allowed since.
constexpr int CCal9ViewDlg::kOrder[9];

CCal9ViewDlg::CCal9ViewDlg() : CalibrationViewBase(119) {
  // Touches reaching the window are taken and dropped (OnTouchInput), so
  // Qt makes no mouse events of them: only the frame's pointer drives it.
  RegisterTouchWindow();
  OnClicked(kCalViewExit, [this] { OnBnClickedExit(); });
  OnClicked(ui::IDCANCEL, [this] { OnBnClickedExit(); });  // Esc
  OnClicked(kCalViewReset, [this] { OnBnClickedReset(); });
}

void CCal9ViewDlg::ComputeGeometry() {
  CalibrationViewBase::ComputeGeometry();
  const int w = screenWidth, h = screenHeight;
  // Targets sit 1/32 of the screen in from each edge and at the middle. Example, 1920×1080: x 60,
  // 960 and 1860; y 33, 540 and 1047. The 30-pixel squares around them are what timer 2 redraws.
  xLeft = w / 32;
  xMid = w / 2;
  xRight = w - w / 32;
  yTop = h / 32;
  yMid = h / 2;
  yBottom = h - h / 32;
  for (int s = 0; s < 9; ++s) {
    const ui::Point t = Target(s);
    targetArea[s] = ui::Rect(t.x - 15, t.y - 15, t.x + 15, t.y + 15);
  }
}

ui::Point CCal9ViewDlg::Target(int state) const {
  // States 0 to 7 go clockwise from the top-left corner; 8, or any other value, is the centre.
  switch (state) {
    case 0: return ui::Point(xLeft, yTop);
    case 1: return ui::Point(xMid, yTop);
    case 2: return ui::Point(xRight, yTop);
    case 3: return ui::Point(xRight, yMid);
    case 4: return ui::Point(xRight, yBottom);
    case 5: return ui::Point(xMid, yBottom);
    case 6: return ui::Point(xLeft, yBottom);
    case 7: return ui::Point(xLeft, yMid);
    default: return ui::Point(xMid, yMid);
  }
}

// Gives the index p of the x,y pair values[2p], values[2p + 1] that a target corrects. The centre
// is always pair 4. Out-of-range input gives -1, and then nothing is added. Example: state 0 with
// reverse 0 and rotation 1 gives pair 3, which is values[6] and values[7].
int CCal9ViewDlg::PairOf(int state) const {
  // By state (0..7), then not reversed rotation 0..3 and reversed 0..3.
  static constexpr int kPairs[8][8] = {
      {0, 3, 2, 1, 1, 2, 3, 0}, {6, 5, 8, 7, 6, 7, 8, 5}, {1, 0, 3, 2, 0, 1, 2, 3}, {7, 6, 5, 8, 5, 6, 7, 8},
      {2, 1, 0, 3, 3, 0, 1, 2}, {8, 7, 6, 5, 8, 5, 6, 7}, {3, 2, 1, 0, 2, 3, 0, 1}, {5, 8, 7, 6, 7, 8, 5, 6},
  };
  if (state == 8) return 4;
  if (state < 0 || state > 7 || rotation < 0 || rotation > 3) return -1;
  return kPairs[state][(reverse == 1 ? 4 : 0) + rotation];
}

void CCal9ViewDlg::StartCalibration() { Start(false); }
void CCal9ViewDlg::StartCalibrationAgain() { Start(true); }

void CCal9ViewDlg::Start(bool restart) {
  // The first target comes from the profile. Mouse report mode is requested only when the
  // profile's nineSetsMouseMode is set.
  targetState = ActiveCalibrationProfile().nineFirstState;
  if (!IsCreated()) return;
  ComputeGeometry();
  device::DeviceCommands* commands = Commands();
  // As in the 2-point view, a failed read keeps nothing and sends nothing.
  if (!commands || commands->ReadCalData9(calData9) != 0) return;
  ReadMounting(restart);
  if (ActiveCalibrationProfile().nineSetsMouseMode) {
    PageRequest(layout::settings::kSetReportMode, layout::settings::kMouseMode);
  }
  PageRequest(layout::cal::kEnter);
  PageRequest(layout::cal::kStateFlag, 0);
  if (!restart) adjusted = 0;
  ShowRunning();
  SetTimer(2, 200);
  // 101×34 buttons, 120 pixels either side of the centre and 180 pixels below it.
  const int bx = (screenWidth - 101) / 2, by = (screenHeight - 34) / 2 + 180;
  exitButton.setGeometry(bx - 120, by, 101, 34);
  resetButton.setGeometry(bx + 120, by, 101, 34);
}

void CCal9ViewDlg::OnBnClickedReset() {
  PageRequest(layout::cal::kReset);
  Commands()->ReadCalData9(calData9);
}

void CCal9ViewDlg::OnBnClickedExit() {
  if (adjusted) {
    CSaveCaldataDlg question;
    running_ = false;
    const int answer = question.DoModal(this);
    if (!Running()) return;  // left while the question was open
    running_ = true;
    if (answer == kSaveYes) {
      Commands()->SaveCalData9(calData9);
    } else if (answer == kSaveNo) {
      OnBnClickedReset();
    } else {
      // Cancel goes back to state 0, whatever first state the profile gives.
      targetState = 0;
      return;
    }
  }
  SendLeaveRequests();
  Finish();
}

void CCal9ViewDlg::OnTimer(int id) {
  if (id == 2) {
    // At 200 ms the nine target squares are redrawn, and each paint flips targetBlink, so the
    // current ring blinks.
    for (const ui::Rect& square : targetArea) InvalidateScreenRect(square);
    return;
  }
  if (id == 1 && running_ && isVisible() && pressed == 1) StepCalibration();
}

void CCal9ViewDlg::StepCalibration() {
  const bool byRegion = ActiveCalibrationProfile().nineByRegion;
  if (byRegion) {
    // In region mode the target follows the finger, and a point outside every region does nothing.
    const int state = RegionOf(pointX, pointY);
    if (state < 0) return;
    targetState = state;
  }
  if (!HeldStill()) return;
  const int rc = byRegion ? AdjustPointInRegion(targetState) : AdjustPoint(targetState);
  if (rc != 0) {
    AbortAfterFailedWrite();
    return;
  }
  adjusted = 1;
}

void CCal9ViewDlg::NextState() {
  const int* at = std::find(std::begin(kOrder), std::end(kOrder), targetState);
  // After the last entry of kOrder, or for a state not in it, the view exits instead of moving on.
  if (at == std::end(kOrder) || at + 1 == std::end(kOrder)) {
    OnBnClickedExit();
    return;
  }
  targetState = *(at + 1);
}

// Returns the first state, from 0 to 8, whose region holds the point, so where regions overlap the
// lower state wins. A region reaches 100 pixels each way from its target, but the outer columns
// and rows run to the screen edge. Example, 1920×1080: state 0 covers x 0 to 160 and y 0 to 133.
int CCal9ViewDlg::RegionOf(int x, int y) const {
  for (int s = 0; s <= 8; ++s) {
    const ui::Point t = Target(s);
    // The outer columns and rows reach to the screen's edges.
    const int left = t.x == xLeft ? 0 : t.x - 100;
    const int right = t.x == xRight ? screenWidth : t.x + 100;
    const int top = t.y == yTop ? 0 : t.y - 100;
    const int bottom = t.y == yBottom ? screenHeight : t.y + 100;
    if (x >= left && x <= right && y >= top && y <= bottom) return s;
  }
  return -1;
}

int CCal9ViewDlg::AdjustPointInRegion(int state) {
  const ui::Point t = Target(state);
  int dx = pointX - t.x, dy = pointY - t.y;
  if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
    // An exact hit writes nothing and keeps the target, since the finger's region chooses the next
    // one; only the centre exits.
    if (dx == 0 && dy == 0) {
      pressed = 0;
      nearMissCount9 = 0;
      if (state == 8) OnBnClickedExit();
      return 0;
    }
    if (nearMissCount9++ > 10) {
      // Twelve near misses in a row: take the point as one pixel up-left.
      pointX -= 1;
      pointY -= 1;
      nearMissCount9 = 0;
      dx = pointX - t.x;
      dy = pointY - t.y;
    }
  }
  return WriteCorrection(state, dx, dy);
}

int CCal9ViewDlg::AdjustPoint(int state) {
  const ui::Point t = Target(state);
  const int dx = pointX - t.x, dy = pointY - t.y;
  if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
    const bool exact = dx == 0 && dy == 0;
    // An exact hit, or the twelfth hit within one pixel, moves on to the next target without a
    // write.
    if (exact || nearMissCount9++ > 10) {
      pressed = 0;
      nearMissCount9 = 0;
      NextState();
      return 0;
    }
  }
  return WriteCorrection(state, dx, dy);
}

// Rotates (dx, dy) into the frame's axes for the mounting. Example: reverse 0, rotation 1, dx = 3
// and dy = -2 give ax = -2 and ay = -3. With an unknown rotation only the centre gets the raw
// offset. The whole record is clamped and written either way.
int CCal9ViewDlg::WriteCorrection(int state, int dx, int dy) {
  int ax = 0, ay = 0;
  bool change = true;
  if (rotation < 0 || rotation > 3) {
    change = state == 8;
    ax = dx;
    ay = dy;
  } else if (reverse == 1) {
    const int table[4][2] = {{-dx, dy}, {-dy, -dx}, {dx, -dy}, {dy, dx}};
    ax = table[rotation][0];
    ay = table[rotation][1];
  } else {
    const int table[4][2] = {{dx, dy}, {dy, -dx}, {-dx, -dy}, {-dy, dx}};
    ax = table[rotation][0];
    ay = table[rotation][1];
  }
  const int pair = PairOf(state);
  if (change && pair >= 0) {
    calData9.values[2 * pair] += ax;
    calData9.values[2 * pair + 1] += ay;
  }
  for (int32_t& v : calData9.values) v = Clamp16(v);
  return Commands()->WriteCalData9(calData9);
}

void CCal9ViewDlg::OnPaint(ui::Dc& windowDc) {
  QImage& offscreen = Offscreen();
  const QRegion dirty = windowDc.PaintRegion();
  {
    ui::Dc dc(&offscreen);
    dc.SetClipRegion(dirty);
    dc.FillSolidRect(ui::Rect(0, 0, offscreen.width(), offscreen.height()), kPageColour);
    const QPoint o = Origin();
    auto at = [&](int x, int y) { return ui::Point(x - o.x(), y - o.y()); };
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 2, kGuideColour));
    for (int s = 0; s < 9; ++s) {
      const ui::Point t = Target(s);
      // State 0's lines start at the screen edge; the other states' lines reach 220 pixels across
      // and 175 pixels down on either side of their target.
      const int x0 = s == 0 ? 0 : t.x - 220, y0 = s == 0 ? 0 : t.y - 175;
      ui::Point a = at(x0, t.y), b = at(t.x + 220, t.y);
      Line(dc, a.x, a.y, b.x, b.y);
      a = at(t.x, y0);
      b = at(t.x, t.y + 175);
      Line(dc, a.x, a.y, b.x, b.y);
    }
    if (targetBlink) {
      const ui::Point c = Target(targetState);
      Ring(dc, at(c.x, c.y), 15);
    }
    // Flipped on every paint, including paints caused by other invalidations.
    targetBlink = !targetBlink;
    for (int s = 0; s < 9; ++s) {
      const ui::Point t = Target(s);
      FilledDot(dc, at(t.x, t.y), 5);
    }
  }
  windowDc.BitBltRegion(dirty, offscreen);  // the rest already shows it
}

}  // namespace tool
