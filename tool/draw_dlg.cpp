/*
 * Runs the full-screen drawing test and its settings dialog. Touch input arrives on the UI thread
 * in OnTouchInput, which adds points to one track per touch id under tracksMutex_ and wakes the
 * render thread. DrawThread loops: it handles the clear and redraw-all flags, waits up to 30 ms
 * for input, then RenderStrokes snapshots the settings and finished image, calls RenderPass,
 * stores both images under imageMutex_, presents the frame and counts the pass. Ended strokes are
 * drawn once into the finished image and marked done, so later passes only redraw strokes in
 * progress over it. OnInitDialog starts the thread, and StopRender must join it before the window
 * closes or is destroyed.
 */
#include "tool/draw_dlg.h"
#include "tool/view_template.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/ui/services.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/tool_profile.h"

namespace tool {

// The order matches the radio ids kSetupRed..kSetupBlue: OnCtlColor indexes this table with id -
// kSetupRed, and the radios pass 0..3 to OnBnClickedColour.
const ui::Colour kPenColours[4] = {ui::Colour(240, 64, 30), ui::Colour(92, 193, 24), ui::Colour(250, 138, 18),
                                   ui::Colour(25, 134, 199)};

// Linear search. A colour outside the table gives 0, so the red radio is shown checked, while
// CDrawSetupDlg keeps the original penColour until a radio is clicked.
int PenColourIndex(ui::Colour c) {
  for (int i = 0; i < 4; ++i) {
    if (kPenColours[i] == c) return i;
  }
  return 0;
}

namespace {

// Thin mode and the width to return to persist for the program run.
std::atomic<bool> g_thinMode{false};
// Set only by the first Z press of a run, to the width at that moment, and kept after that. Later
// presses that leave thin mode restore that first width until ResetProgramState clears it.
std::optional<int> g_rememberedWidth;  // UI thread

// Exit button size in pixels. The -76 and -26 offsets used to centre it are half of these.
constexpr int kExitWidth = 152;
constexpr int kExitHeight = 52;

// Template 113 holds only the exit button at the origin. OnInitDialog moves it to the screen
// centre.
ui::DialogTemplate DrawTemplate() {
  return ScreenPopupTemplate(
      113, 640, 480, {{kDrawExit, ui::ControlKind::OwnerDrawButton, "退出", 0, 0, kExitWidth, kExitHeight, ui::kVisible}});
}

ui::DialogTemplate SetupTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t;
  t.id = 114;
  t.style = ui::DialogStyle::Popup;
  t.width = 462;  // 308 x 140 dialog units
  t.height = 228;
  t.controls = {
      {ui::IDOK, ControlKind::OwnerDrawButton, "确定", 359, 185, 75, 25, ui::kVisible | ui::kTabStop},
      {ui::IDCANCEL, ControlKind::OwnerDrawButton, "取消", 260, 185, 75, 25, ui::kVisible | ui::kTabStop},
      {kSetupWidthUp, ControlKind::OwnerDrawButton, "+", 160, 43, 24, 24, ui::kVisible},
      {kSetupWidthDown, ControlKind::OwnerDrawButton, "-", 160, 71, 24, 24, ui::kVisible},
      {kSetupGridUp, ControlKind::OwnerDrawButton, "+", 370, 43, 24, 24, ui::kVisible},
      {kSetupGridDown, ControlKind::OwnerDrawButton, "-", 370, 71, 24, 24, ui::kVisible},
      {kSetupGridCheck, ControlKind::CheckBox, "GRID", 20, 108, 100, 24, ui::kVisible | ui::kGroup},
      {kSetupRed, ControlKind::RadioButton, "RED", 20, 138, 95, 24, ui::kVisible | ui::kGroup},
      {kSetupGreen, ControlKind::RadioButton, "GREEN", 125, 138, 95, 24, ui::kVisible},
      {kSetupYellow, ControlKind::RadioButton, "YELLOW", 230, 138, 95, 24, ui::kVisible},
      {kSetupBlue, ControlKind::RadioButton, "BLUE", 335, 138, 95, 24, ui::kVisible},
  };
  return t;
}

// Draws one stroke from start through its points and, once ended, to its end. In thin mode the
// start and end get single pixels, and each point gets a 1-pixel line and a small circle filled
// with the brush RenderPass selected. Otherwise one polyline joins the points. A stroke with no
// points that has not ended draws nothing.
void DrawOne(ui::Dc& dc, const DrawStroke& s, bool thin, ui::Colour colour) {
  auto dot = [&](ui::Point p) { dc.SetPixel(p.x, p.y, colour); };
  // 8x8 box around the point: for example, (100, 50) gives the rect 96,46 to 104,54.
  auto circle = [&](ui::Point p) { dc.Ellipse(ui::Rect(p.x - 4, p.y - 4, p.x + 4, p.y + 4)); };
  dc.MoveTo(s.start.x, s.start.y);
  if (thin) {
    dot(s.start);
    for (const ui::Point& p : s.points) {
      dc.LineTo(p.x, p.y);
      circle(p);
    }
  } else {
    dc.PolylineTo(s.points);
  }
  // Only ended strokes get their last segment. A stroke in progress stops at its latest move
  // point.
  if (s.Ended()) {
    dc.LineTo(s.end.x, s.end.y);
    if (thin) dot(s.end);
  }
}

}  // namespace

// ---------------- drawing test ----------------

CDrawDlg::CDrawDlg(const DrawSettings& initial) : Dialog(DrawTemplate()), settings_(initial) {
  AttachControl(kDrawExit, exitButton);
  OnClicked(kDrawExit, [this] { OnBnClickedExit(); });
  // IDOK and IDCANCEL get handlers that do nothing, so the test is closed through CloseTest.
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
  SetBackgroundColour(kPageColour);
  SetFullScreenView(true);
}

CDrawDlg::~CDrawDlg() {
  // The render thread must be joined before tracks_ is cleared, because it reads tracks_ in every
  // pass.
  StopRender();
  std::lock_guard<std::mutex> lock(tracksMutex_);
  tracks_.clear();
}

bool CDrawDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  CoverScreen();
  RegisterTouchWindow();
  // The render thread reads screenW_ and screenH_ without a lock, so they must be set before the
  // thread starts below.
  screenW_ = ui::ScreenWidth();
  screenH_ = ui::ScreenHeight();
  const bool withExit = ToolProfile::Current().drawExitButton;
  // Without the profile flag exitImage_ stays null, and RenderPass then skips the button strip.
  exitButton.setVisible(withExit);
  if (withExit) {
    // Centred with half the button size: on a 1920x1080 screen the button goes to (884, 514).
    exitButton.setGeometry(screenW_ / 2 - 76, screenH_ / 2 - 26, kExitWidth, kExitHeight);
    exitButton.SetBitmap(Res(558, 523), kExitHeight, kExitWidth);
    // The render thread draws the button's normal strip under the drawing; the
    // bitmap cache belongs to the UI thread, so it gets its own copy.
    exitImage_ = LoadBitmap(Res(558, 523)).Image().copy(0, 0, kExitWidth, kExitHeight);
  }
  // DrawThread returns at once while this is set, so it is cleared before each start.
  stopRequested = 0;
  render_ = std::thread([this] { DrawThread(); });
  // If the program ends through exit(), this stop joins the render thread. StopRender removes it
  // again.
  exitStop_.Keep([this] { StopRender(); });
  return true;
}

void CDrawDlg::OnPaint(ui::Dc& dc) {
  dc.FillSolidRect(GetClientRect(), kPageColour);
  Wnd::OnPaint(dc);  // the render thread's last frame
}

// Returns true for every key. The 'C' and 'X' cases match the upper-case key codes.
bool CDrawDlg::PreTranslateKeyDown(int vk) {
  switch (vk) {
    case ui::VK_ESCAPE: CloseTest(); break;
    case 'C': clearRequested = 1; break;
    case 'X': ShowSettings(); break;
    case 'Z': ToggleThinLine(); break;
    default: break;
  }
  // Set without a notify, so the render thread sees it at the latest when its 30 ms wait ends.
  inputArrived = 1;
  return true;
}

void CDrawDlg::OnTouchInput(ui::Point p, const ui::TouchInput& in) {
  {
    std::lock_guard<std::mutex> lock(tracksMutex_);
    // A touch id seen for the first time gets a new track at the front.
    auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const DrawTrack& t) { return t.id == in.id; });
    if (it == tracks_.end()) {
      DrawTrack t;
      t.id = in.id;
      it = tracks_.insert(tracks_.begin(), std::move(t));
    }
    // A down starts a new stroke at the front of its track. Up and move act on that newest stroke
    // and are dropped if the track has none yet.
    if (in.down) {
      DrawStroke s;
      s.start = p;
      it->strokes.push_front(std::move(s));
    } else if (in.up && !it->strokes.empty()) {
      it->strokes.front().end = p;
    } else if (in.move && !it->strokes.empty()) {
      it->strokes.front().points.push_back(p);
    }
  }
  {
    // The flag is set under the wait mutex so the notify cannot fall between the render thread's
    // predicate check and its sleep.
    std::lock_guard<std::mutex> lock(waitMutex_);
    inputArrived = 1;
  }
  waitCv_.notify_all();
}

void CDrawDlg::OnBnClickedExit() { CloseTest(); }

void CDrawDlg::CloseTest() {
  // The thread is joined before EndDialog, so it never presents a frame to a closed window.
  StopRender();
  EndDialog(ui::IDCANCEL);
}

void CDrawDlg::StopRender() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    // The flag is set under waitMutex_ for the same reason as in OnTouchInput. The notify wakes a
    // thread sleeping in its 30 ms wait.
    stopRequested = 1;
  }
  waitCv_.notify_all();
  // A second call only sets the flag again, since the thread is no longer joinable after the first
  // join.
  if (render_.joinable()) render_.join();
  exitStop_.Clear();
}

DrawSettings CDrawDlg::Settings() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return settings_;
}

void CDrawDlg::SetSettings(const DrawSettings& s) {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  settings_ = s;
}

bool CDrawDlg::ThinMode() { return g_thinMode; }

void CDrawDlg::ResetProgramState() {
  g_thinMode = false;
  g_rememberedWidth.reset();
}

// Runs the settings dialog modally while the render thread keeps drawing. Only OK with a changed
// value publishes it, leaves thin mode and asks for a full redraw, so the finished strokes are
// drawn again with the new pen.
void CDrawDlg::ShowSettings() {
  const DrawSettings before = Settings();
  CDrawSetupDlg setup(before);
  if (setup.DoModal(this) != ui::IDOK) return;
  const DrawSettings after = setup.Settings();
  if (after == before) return;
  SetSettings(after);
  g_thinMode = false;
  redrawAllRequested = 1;
}

// Example: width 2 with thin mode off. The first Z remembers 2 and sets width 1 in thin mode, and
// the next Z restores 2.
void CDrawDlg::ToggleThinLine() {
  DrawSettings s = Settings();
  if (!g_rememberedWidth) g_rememberedWidth = s.lineWidth;
  if (!g_thinMode) {
    s.lineWidth = 1;
    g_thinMode = true;
  } else {
    s.lineWidth = *g_rememberedWidth;
    g_thinMode = false;
  }
  SetSettings(s);
  // Finished strokes are in the old width, so all of them are redrawn.
  redrawAllRequested = 1;
}

std::vector<DrawTrack> CDrawDlg::Tracks() const {
  std::lock_guard<std::mutex> lock(tracksMutex_);
  return tracks_;
}

QImage CDrawDlg::FinishedImage() const {
  std::lock_guard<std::mutex> lock(imageMutex_);
  return finishedImage_;
}

QImage CDrawDlg::LastFrame() const {
  std::lock_guard<std::mutex> lock(imageMutex_);
  return lastFrame_;
}

bool CDrawDlg::WaitForPasses(int n, int timeoutMs) {
  // Example: passes_ 5 and n 1 give target 7. Pass 6 may have begun before the call, so pass 7 is
  // the first that surely ran wholly after it.
  const int target = passes_ + n + 1;  // the running pass may predate the call
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (passes_ < target) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Events are pumped for up to 5 ms per loop so UI-thread work, such as PresentFrame, keeps
    // going while the caller waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void CDrawDlg::DrawThread() {
  while (!stopRequested) {
    // Clears all tracks and the finished image, so the next pass starts again from background and
    // grid.
    if (clearRequested.exchange(0)) {
      std::lock_guard<std::mutex> lock(tracksMutex_);
      tracks_.clear();
      // Both flag branches lock tracks first and images second, in the same order.
      std::lock_guard<std::mutex> imageLock(imageMutex_);
      finishedImage_ = QImage();
    }
    if (redrawAllRequested.exchange(0)) {
      std::lock_guard<std::mutex> lock(tracksMutex_);
      // Marking every stroke not done makes RenderPass collect every ended stroke again and draw
      // it on a fresh background.
      for (DrawTrack& t : tracks_) {
        for (DrawStroke& s : t.strokes) s.done = 0;
      }
      std::lock_guard<std::mutex> imageLock(imageMutex_);
      finishedImage_ = QImage();
    }
    // exchange consumes the flag. With no new input the thread waits up to 30 ms, so an idle test
    // still renders about every 30 ms.
    if (!inputArrived.exchange(0)) {
      std::unique_lock<std::mutex> lock(waitMutex_);
      waitCv_.wait_for(lock, std::chrono::milliseconds(30),
                       [this] { return stopRequested.load() != 0 || inputArrived.load() != 0; });
    }
    // Checked again after the wait so no pass runs after a stop request.
    if (stopRequested) break;
    RenderStrokes();
    // The once_flag is static, so it is shared by every CDrawDlg: the exit handler is rearmed once
    // per program run, after the first finished pass.
    static std::once_flag drawn;
    ArmExitStops(drawn);
  }
}

void CDrawDlg::RenderStrokes() {
  RenderInput in;
  // Settings and thin mode are taken once per pass, so one pass never mixes two pens.
  in.settings = Settings();
  in.thin = g_thinMode;
  in.width = screenW_;
  in.height = screenH_;
  QImage finished;
  {
    std::lock_guard<std::mutex> lock(imageMutex_);
    finished = finishedImage_;
  }
  QImage frame;
  // RenderPass locks tracksMutex_ only while it collects strokes. The image lock is not held while
  // drawing, so tests can read the images during a pass.
  RenderPass(in, tracks_, &tracksMutex_, finished, frame, exitImage_);
  {
    std::lock_guard<std::mutex> lock(imageMutex_);
    finishedImage_ = finished;
    lastFrame_ = frame;
  }
  PresentFrame(frame);
  // Counted only after the frame is presented. WaitForPasses waits on this counter.
  ++passes_;
}

void CDrawDlg::RenderPass(const RenderInput& in, std::vector<DrawTrack>& tracks, std::mutex* tracksMutex,
                          QImage& finished, QImage& frame, const QImage& exitImage) {
  // Take the strokes still to draw, marking the ended ones done; the drawing
  // itself runs without the lock, so touch input never waits for a pass.
  std::vector<DrawStroke> ending, ongoing;
  {
    // A default-constructed unique_lock owns no mutex, so a null tracksMutex (private tracks, as
    // in benchmarks) draws without locking.
    std::unique_lock<std::mutex> lock;
    if (tracksMutex) lock = std::unique_lock<std::mutex>(*tracksMutex);
    for (DrawTrack& t : tracks) {
      for (DrawStroke& s : t.strokes) {
        // Tracks are walked newest first, and the walk stops at the first done stroke, taking it
        // and all strokes behind it as already in the finished image.
        if (s.done) break;
        if (s.Ended()) {
          ending.push_back(s);
          // Marked done while the lock is still held. This pass then draws the stroke into
          // finished, so no later pass draws it again.
          s.done = 1;
        } else {
          ongoing.push_back(s);
        }
      }
    }
  }
  // Clamped to 1 so a zero size, for example a benchmark passing width 0, still makes a valid
  // image.
  const int w = std::max(1, in.width), h = std::max(1, in.height);
  frame = QImage(w, h, QImage::Format_RGB32);
  ui::Dc dc(&frame);
  // The finished image is reused only when its size matches. After a clear, a redraw-all or on the
  // first pass it is null, and background and grid are drawn fresh.
  if (!finished.isNull() && finished.size() == frame.size()) {
    dc.BitBlt(0, 0, w, h, finished, 0, 0);
  } else {
    dc.FillSolidRect(ui::Rect(0, 0, w, h), kPageColour);
    // The step > 0 check keeps the loops from running forever. With step 20 and width 100,
    // vertical lines fall at x = 20, 40, 60 and 80.
    if (in.settings.gridOn && in.settings.gridStep > 0) {
      dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRuleColour));
      for (int x = in.settings.gridStep; x < w; x += in.settings.gridStep) {
        dc.MoveTo(x, 0);
        dc.LineTo(x, h);
      }
      for (int y = in.settings.gridStep; y < h; y += in.settings.gridStep) {
        dc.MoveTo(0, y);
        dc.LineTo(w, y);
      }
    }
  }
  dc.SelectPen(ui::Pen(ui::PenStyle::Solid, in.settings.lineWidth, in.settings.penColour));
  // The brush fills the circles DrawOne puts on each point in thin mode.
  if (in.thin) dc.SelectBrush(ui::Brush::Solid(in.settings.penColour));
  // Ended strokes go first, so the copy into finished holds them over the background but not the
  // strokes in progress or the exit strip drawn after it.
  for (const DrawStroke& s : ending) DrawOne(dc, s, in.thin, in.settings.penColour);
  // The finished drawing is this buffer, never the screen: nothing that
  // lies over the window can get into it.
  if (!ending.empty()) finished = frame.copy();
  // Strokes in progress exist only in this frame and are drawn again in every pass until they end.
  for (const DrawStroke& s : ongoing) DrawOne(dc, s, in.thin, in.settings.penColour);
  // Drawn last, so the strip stays above the strokes. The offsets are the ones OnInitDialog uses
  // to centre the real button.
  if (!exitImage.isNull()) {
    dc.BitBlt(w / 2 - 76, h / 2 - 26, exitImage.width(), exitImage.height(), exitImage, 0, 0);
  }
}

// ---------------- settings dialog ----------------

CDrawSetupDlg::CDrawSetupDlg(const DrawSettings& from)
    : Dialog(SetupTemplate()),
      lineWidth(from.lineWidth),
      gridOn(from.gridOn),
      gridStep(from.gridStep),
      penColour(from.penColour),
      colourIndex(PenColourIndex(from.penColour)) {
  // The constructor copies the settings into editable fields. colourIndex drives the radios
  // through DoDataExchange.
  AttachControl(ui::IDOK, okButton);
  AttachControl(ui::IDCANCEL, cancelButton);
  AttachControl(kSetupWidthUp, widthUpButton);
  AttachControl(kSetupWidthDown, widthDownButton);
  AttachControl(kSetupGridUp, gridUpButton);
  AttachControl(kSetupGridDown, gridDownButton);
  OnClicked(kSetupWidthUp, [this] { OnBnClickedWidthUp(); });
  OnClicked(kSetupWidthDown, [this] { OnBnClickedWidthDown(); });
  OnClicked(kSetupGridUp, [this] { OnBnClickedGridUp(); });
  OnClicked(kSetupGridDown, [this] { OnBnClickedGridDown(); });
  OnClicked(kSetupGridCheck, [this] { OnBnClickedGridCheck(); });
  OnClicked(kSetupRed, [this] { OnBnClickedColour(0); });
  OnClicked(kSetupGreen, [this] { OnBnClickedColour(1); });
  OnClicked(kSetupYellow, [this] { OnBnClickedColour(2); });
  OnClicked(kSetupBlue, [this] { OnBnClickedColour(3); });
  SetBackgroundColour(kPageColour);
}

bool CDrawSetupDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  struct Place {
    CMybutton* button;
    int x, y, w, h, bitmap;
  };
  const Place places[] = {
      {&cancelButton, 260, 185, 75, 25, Res(549, 532)}, {&okButton, 359, 185, 75, 25, Res(565, 531)},
      {&widthUpButton, 160, 43, 24, 24, 537},           {&widthDownButton, 160, 71, 24, 24, 538},
      {&gridUpButton, 370, 43, 24, 24, 537},            {&gridDownButton, 370, 71, 24, 24, 538},
  };
  for (const Place& p : places) {
    p.button->setGeometry(p.x, p.y, p.w, p.h);
    p.button->SetBitmap(p.bitmap, p.h, p.w);
  }
  // Pushes gridOn and colourIndex into the check box and the radios.
  UpdateData(false);
  return true;
}

// Only the check box and the radios are exchanged. Width, step and penColour are plain fields that
// OnPaint shows as text.
void CDrawSetupDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::DDX_Check(dx, kSetupGridCheck, gridOn);
  ui::DDX_Radio(dx, kSetupRed, colourIndex);
}

// Read by CDrawDlg::ShowSettings after DoModal returns OK.
DrawSettings CDrawSetupDlg::Settings() const {
  DrawSettings s;
  s.lineWidth = lineWidth;
  s.gridOn = gridOn;
  s.gridStep = gridStep;
  s.penColour = penColour;
  return s;
}

void CDrawSetupDlg::OnBnClickedWidthUp() {
  // Keeps lineWidth within 1..10: 9 may still grow to 10. Invalidate makes OnPaint redraw the
  // width text.
  if (lineWidth <= 9) {
    ++lineWidth;
    Invalidate();
  }
}

void CDrawSetupDlg::OnBnClickedWidthDown() {
  if (lineWidth >= 2) {
    --lineWidth;
    Invalidate();
  }
}

void CDrawSetupDlg::OnBnClickedGridUp() {
  // The step changes only while the grid is on, and stays within 10..100.
  if (!gridOn) return;
  if (gridStep < 100) {
    ++gridStep;
    Invalidate();
  }
}

void CDrawSetupDlg::OnBnClickedGridDown() {
  if (!gridOn) return;
  if (gridStep > 10) {
    --gridStep;
    Invalidate();
  }
}

// Pulls the check state into gridOn, which the grid buttons test, and also re-reads the radio into
// colourIndex.
void CDrawSetupDlg::OnBnClickedGridCheck() { UpdateData(true); }

void CDrawSetupDlg::OnBnClickedColour(int index) {
  // Reads the checked radio into colourIndex first. penColour comes from the clicked index,
  // clamped to 0..3.
  UpdateData(true);
  penColour = kPenColours[std::clamp(index, 0, 3)];
}

ui::HitTest CDrawSetupDlg::OnNcHitTest(ui::Point screen) {
  const QPoint local = mapFromGlobal(screen.ToQt());
  // The top 40 pixels, the accent header OnPaint draws, are reported as caption, so the popup can
  // be dragged by them.
  return local.y() >= 0 && local.y() < 40 ? ui::HitTest::Caption : ui::HitTest::Client;
}

// Drawn into an offscreen image and copied to the window in one blit.
void CDrawSetupDlg::OnPaint(ui::Dc& windowDc) {
  const ui::Rect r = GetClientRect();
  QImage offscreen(std::max(1, r.Width()), std::max(1, r.Height()), QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(r, kAccentColour);
    // Leaves a 1-pixel accent border and a 40-pixel accent header around the page-coloured body.
    dc.FillSolidRect(ui::Rect(r.left + 1, r.top + 40, r.right - 1, r.bottom - 1), kPageColour);
    dc.DrawBitmap(LoadBitmap(Res(557, 536)), 1, 1);
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRuleColour));
    // Horizontal rules at y 100 and 170 separate the rows, and the rule at x 230 splits the width
    // and grid columns.
    dc.MoveTo(5, 100);
    dc.LineTo(r.right - 5, 100);
    dc.MoveTo(230, 45);
    dc.LineTo(230, 95);
    dc.MoveTo(5, 170);
    dc.LineTo(r.right - 5, 170);
    dc.SelectFont(ui::Font::Create(20, 10, 400, PageFace()));
    dc.SetTextColor(kInkColour);
    dc.SetBkColor(kPageColour);
    char text[64];
    // %02d pads to two digits: width 5 is shown as "Width( 05 )".
    std::snprintf(text, sizeof text, Tr("线宽( %02d )", "Width( %02d )"), lineWidth);
    dc.TextOut(40, 60, std::string(text));
    std::snprintf(text, sizeof text, Tr("网格( %02d )", "Grid( %02d )"), gridStep);
    dc.TextOut(250, 60, std::string(text));
  }
  windowDc.BitBlt(0, 0, r.Width(), r.Height(), offscreen, 0, 0);
}

bool CDrawSetupDlg::OnCtlColor(ui::CtlColour& cc, QWidget* control, ui::CtlType type) {
  // Other control types return false and keep their default colours.
  if (type != ui::CtlType::Static) return false;
  const int id = control->property("ctrlId").toInt();
  cc.bkMode = ui::BkMode::Transparent;
  // Each colour radio gets its own pen colour as background. Any other static, such as the grid
  // check box, gets green.
  if (id >= kSetupRed && id <= kSetupBlue) {
    cc.brush = ui::Brush::Solid(kPenColours[id - kSetupRed]);
  } else {
    cc.brush = ui::Brush::Solid(ui::Colour(92, 193, 24));
  }
  return true;
}

}  // namespace tool
