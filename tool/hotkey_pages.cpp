/*
 * Drives hot-key zones at the screen edges through two pages. The set-up page takes a hot-key
 * count for the left and right edges and previews that many zones. It also fills the zone of the
 * key the device last reported. The full-screen positioning view puts the device into test and
 * positioning mode and records four corners from the device's callback, in the order left top,
 * left bottom, right top, right bottom. Its 100 ms timer then splits each edge into equal zones,
 * writes them and leaves positioning. Both device callbacks run on the reader thread: they reach
 * the page and view through the global pointers under `g_mutex` and post repaints to the UI
 * thread.
 */
#include "tool/hotkey_pages.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "device/device_commands.h"
#include "device/report_layout.h"
#include "platform/ui/services.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/view_template.h"

namespace tool {

namespace layout = device::layout;
namespace hk = device::layout::hotkey;

namespace {

constexpr ui::Colour kZoneColour(25, 134, 199);
constexpr ui::Colour kZoneRuleColour(193, 213, 232);

// Guards the process-wide page and view pointers and the view's step and
// corners: the reader thread's callbacks and the UI thread meet here.
std::mutex g_mutex;
// The static callbacks get no instance, so they use these pointers. Each pointer is set in
// OnInitDialog and cleared by its own destructor, but only while it still points at that object.
CHotKeySetUpDlg* g_page = nullptr;
CHotKeyCalDlg* g_view = nullptr;

// The bottom and top count rows have no flags, so only the left and right counts are shown and
// editable.
ui::DialogTemplate PageTemplate() {
  using ui::ControlKind;
  const unsigned v = ui::kVisible;
  ui::DialogTemplate t;
  t.id = 122;
  t.width = 826;
  t.height = 584;
  t.controls = {
      {ui::IDOK, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {kZoneLeftLabel, ControlKind::Static, "左侧热键数量", 21, 24, 99, 24, v},
      {kZoneLeftCount, ControlKind::Edit, "", 130, 26, 40, 20, v | ui::kTabStop},
      {kZoneLeftLabel + 1, ControlKind::Static, "右侧热键数量", 21, 54, 99, 24, v},
      {kZoneRightCount, ControlKind::Edit, "", 130, 56, 40, 20, v | ui::kTabStop},
      {kZoneLeftLabel + 2, ControlKind::Static, "下方热键数量", 21, 84, 99, 24, 0},
      {kZoneBottomCount, ControlKind::Edit, "", 130, 86, 40, 20, 0},
      {kZoneLeftLabel + 3, ControlKind::Static, "上方热键数量", 21, 114, 99, 24, 0},
      {kZoneTopCount, ControlKind::Edit, "", 130, 116, 40, 20, 0},
      {kZoneConfirm, ControlKind::OwnerDrawButton, "确定", 210, 116, 75, 25, v | ui::kTabStop},
      {kZoneLocate, ControlKind::OwnerDrawButton, "定位", 600, 40, 128, 34, v | ui::kTabStop},
  };
  return t;
}

// One request of the zone set-up, 400 ms; `fill` sets the bytes from 5 on.
template <class Fill>
int Send(const layout::Command& c, Fill fill) {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  // Returns ERR_NO_DEVICE before building anything when there is no command object or no open
  // device.
  if (!commands || !commands->Device()) return device::ERR_NO_DEVICE;
  device::Report req{}, reply{};
  req[0] = device::kAppReport;
  req[layout::kGroupByte] = c.group;
  req[layout::kSubByte] = c.sub;
  req[layout::kSelectorByte] = c.selector;
  // `fill` runs after the header bytes are set, on the same buffer. Transact's status is returned,
  // and 0 means success for the callers.
  fill(req.data());
  return commands->Device()->Transact(req, reply, device::DeviceCommands::kDefaultTimeoutMs);
}

int SendByte(const layout::Command& c, uint8_t value) {
  return Send(c, [value](uint8_t* r) { r[5] = value; });
}

// The zone index is truncated to one byte. The coordinates are already in device units, as
// produced by ZoneUnits.
int WriteZone(int index, bool active, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  return Send(hk::kWriteZone, [&](uint8_t* r) {
    hk::kZoneSelect.Put(r, hk::kZoneWrite);
    hk::kZoneIndex.Put(r, uint8_t(index));
    hk::kZoneActive.Put(r, active ? 1 : 0);
    hk::kZoneX1.Put(r, x1);
    hk::kZoneY1.Put(r, y1);
    hk::kZoneX2.Put(r, x2);
    hk::kZoneY2.Put(r, y2);
  });
}

// Draws a circle of radius 5 + grow around the centre, so each pulse ring is 1 px wider.
void Marker(ui::Dc& dc, int cx, int cy, int grow) {
  dc.Ellipse(ui::Rect(cx - 5 - grow, cy - 5 - grow, cx + 5 + grow, cy + 5 + grow));
}

std::string PointText(const device::HotKeyPoint& p) {
  char text[32];
  // Formats a point as, for example, "(120,45)". Two ints always fit in 32 bytes.
  std::snprintf(text, sizeof text, "(%d,%d)", int(p.x), int(p.y));
  return text;
}

}  // namespace

// ------------------------------------------------------------ positioning

CHotKeyCalDlg::CHotKeyCalDlg() : Dialog(FullScreenViewTemplate(121, kZoneReset, kZoneExit)) {
  AttachControl(kZoneReset, resetButton);
  AttachControl(kZoneExit, exitButton);
  OnClicked(kZoneReset, [this] { OnBnClickedReset(); });
  OnClicked(kZoneExit, [this] { OnBnClickedExit(); });
  OnClicked(ui::IDOK, [] {});
  // Cancel takes the exit path, so the device leaves positioning mode before the view hides.
  OnClicked(ui::IDCANCEL, [this] { OnBnClickedExit(); });
  SetBackgroundColour(kPageColour);
}

// The callback is removed only if this view installed it. g_view is then cleared under the lock,
// so a later callback finds no view.
CHotKeyCalDlg::~CHotKeyCalDlg() {
  if (installed_) {
    if (device::HidDevice* dev = device::HidDevice::Instance()) dev->SetHotKeyCalPointCallBack(nullptr);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_view == this) g_view = nullptr;
}

bool CHotKeyCalDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // The layer's full-screen rule: Alt+F4 does not close the view.
  SetFullScreenView(true);
  CoverScreen();
  // Kept for the reader-thread callback, which uses it to post repaints onto the UI thread.
  poster_ = Poster();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_view = this;
  }
  // Timer 2 advances the pulse on the current corner every 150 ms.
  SetTimer(2, 150);
  resetButton.SetBitmap(Res(566, 522), 52, 152);
  exitButton.SetBitmap(Res(558, 523), 52, 152);
  return true;
}

bool CHotKeyCalDlg::PreTranslateKeyDown(int vk) {
  if (vk == ui::VK_ESCAPE) {
    OnBnClickedExit();
    return true;
  }
  return vk == ui::VK_RETURN;
}

int CHotKeyCalDlg::Step() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return step_;
}

device::HotKeyPoint CHotKeyCalDlg::Point(int corner) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The mask keeps any corner argument inside the four entries.
  return points_[size_t(corner) & 3];
}

void CHotKeyCalDlg::SetStep(int step) {
  std::lock_guard<std::mutex> lock(g_mutex);
  step_ = step;
}

void CHotKeyCalDlg::ClearPoints() {
  std::lock_guard<std::mutex> lock(g_mutex);
  points_ = {};
}

uint16_t CHotKeyCalDlg::ZoneUnits(long long channels) {
  // Converts channels to units and clamps the result: a negative product becomes 0 and one above
  // 0xFFFF becomes 0xFFFF.
  return uint16_t(std::clamp<long long>(channels * hk::kUnitsPerChannel, 0, 0xFFFF));
}

void CHotKeyCalDlg::SwitchPositioning(bool on) {
  // Both results are ignored. Switching on sets the report mode first and the positioning flag
  // second.
  SendByte(layout::settings::kSetReportMode, on ? hk::kEnterTestMode : hk::kLeaveTestMode);
  SendByte(hk::kPositioning, on ? 1 : 0);
}

void CHotKeyCalDlg::PlaceButtons() {
  const int w = ui::ScreenWidth(), h = ui::ScreenHeight();
  // The buttons sit at mid-height, 120 px either side of centre. On a 1920 px screen, (1920 − 152)
  // / 2 = 884, so Exit goes at x 764 and Reset at x 1004.
  exitButton.setGeometry((w - 152) / 2 - 120, (h - 52) / 2, 152, 52);
  resetButton.setGeometry((w - 152) / 2 + 120, (h - 52) / 2, 152, 52);
}

void CHotKeyCalDlg::StartPositioning(int left, int right) {
  // Positioning divides each edge's span by its count.
  if (left < 1 || right < 1) return;
  const int w = ui::ScreenWidth(), h = ui::ScreenHeight();
  leftCount = left;
  rightCount = right;
  // The screen height, less a 5 px gap per zone and a 155 px margin, is divided by the count. With
  // a height of 1080 and 4 zones: (1080 − 20 − 155) / 4 = 226.
  leftPitch = (h - 5 * left - 155) / left;
  rightPitch = (h - 5 * right - 155) / right;
  leftRect = ui::Rect(0, 0, 160, h);
  rightRect = ui::Rect(w - 160, 0, w, h);
  SetStep(kLeftTop);
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  // If reading the device information fails, the step returns to idle and the view stays hidden.
  // The counts and pitches are already updated.
  if (!commands || commands->GetDeviceInfo(info) != 0) {
    SetStep(kIdle);
    return;
  }
  // Old corners are cleared before positioning starts, so the labels show only points from this
  // run.
  ClearPoints();
  SwitchPositioning(true);
  if (device::HidDevice* dev = commands->Device()) {
    // `installed_` tells the destructor to remove this callback.
    dev->SetHotKeyCalPointCallBack(&CHotKeyCalDlg::OnHotKeyCalPoint);
    installed_ = true;
  }
  CoverScreen();
  showFullScreen();
  raise();
  activateWindow();
  // Timer 1 polls ApplyHotKeyZones every 100 ms. The call does nothing until all four corners are
  // taken.
  SetTimer(1, 100);
  PlaceButtons();
  Invalidate();
}

// Runs on the reader thread. Each report overwrites the current corner, so its label follows the
// touch. Only state 3 moves to the next corner, and after right bottom the step becomes kAllTaken.
// Reports outside the four corner steps are dropped. The repaint is posted while the lock is held,
// so the view cannot be cleared in between.
void CHotKeyCalDlg::OnHotKeyCalPoint(int state, device::HotKeyPoint point) {
  std::lock_guard<std::mutex> lock(g_mutex);
  CHotKeyCalDlg* view = g_view;
  if (!view) return;
  const int step = view->step_;
  if (step < kLeftTop || step > kRightBottom) return;
  view->points_[size_t(step - kLeftTop)] = point;
  if (state == 3) view->step_ = step == kRightBottom ? kAllTaken : step + 1;
  view->poster_.Post([view] { view->InvalidateBands(); });
}

void CHotKeyCalDlg::InvalidateBands() {
  InvalidateRect(leftRect, false);
  InvalidateRect(rightRect, false);
}

void CHotKeyCalDlg::OnTimer(int id) {
  if (id == 2) {
    pulse = (pulse + 1) % 5;
    InvalidateBands();
  } else if (id == 1 && isVisible()) {
    ApplyHotKeyZones();
  }
}

int CHotKeyCalDlg::ApplyHotKeyZones() {
  std::array<device::HotKeyPoint, 4> p;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The step is reset under the lock before any writes, so a later timer tick cannot apply the
    // zones twice. The call returns 0 when the corners are not all taken.
    if (step_ != kAllTaken) return 0;
    step_ = kIdle;
    p = points_;
  }
  SwitchPositioning(false);
  // Zones are switched off while they are rewritten. A failed write returns its code at once, with
  // zones still off and the view still open.
  SendByte(hk::kZonesOnOff, 0);
  struct Edge {
    device::HotKeyPoint top, bottom;
    int count, firstIndex;
    bool left;
  };
  // Left zones take indices 0 to leftCount−1, and right zones follow from leftCount.
  const Edge edges[2] = {{p[0], p[1], leftCount, 0, true}, {p[2], p[3], rightCount, leftCount, false}};
  for (const Edge& e : edges) {
    // The span between the two corners is split evenly. With top y 900, bottom y 100 and 4 zones,
    // the pitch is 200, so zone 0 runs from 900 to 700 and zone 1 from 700 to 500.
    const double pitch = double(int(e.top.y) - int(e.bottom.y)) / e.count;
    // Left zones run from x 0 to the mean x of the two corners. Right zones run from that mean to
    // the device's xCount.
    const int x = (int(e.top.x) + int(e.bottom.x)) / 2;
    const long long outer = e.left ? 0 : info.xCount;
    for (int i = 0; i < e.count; ++i) {
      const long long y1 = static_cast<long long>(e.top.y - pitch * i);
      const long long y2 = static_cast<long long>(e.top.y - pitch * (i + 1));
      const long long x1 = e.left ? 0 : x;
      const long long x2 = e.left ? x : outer;
      const int rc = WriteZone(e.firstIndex + i, true, ZoneUnits(x1), ZoneUnits(y1), ZoneUnits(x2), ZoneUnits(y2));
      if (rc != 0) return rc;
    }
  }
  SendByte(hk::kZonesOnOff, 1);
  // Finishes through the exit path, which stops timer 1, hides the view and leaves test mode.
  return OnBnClickedExit();
}

int CHotKeyCalDlg::OnBnClickedExit() {
  // The timer is stopped before the step goes idle, so no apply runs while the view is leaving.
  KillTimer(1);
  SetStep(kIdle);
  hide();
  SendByte(layout::settings::kSetReportMode, hk::kLeaveTestMode);
  return SendByte(hk::kPositioning, 0);
}

int CHotKeyCalDlg::OnBnClickedReset() {
  // Every zone is cleared with zero corners. The loop stops at the first failed write and returns
  // its code, without restarting capture.
  for (int i = 0; i < leftCount + rightCount; ++i) {
    const int rc = WriteZone(i, false, 0, 0, 0, 0);
    if (rc != 0) return rc;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    step_ = kLeftTop;
    points_ = {};
  }
  Invalidate();
  SendByte(layout::settings::kSetReportMode, hk::kEnterTestMode);
  return SendByte(hk::kPositioning, 1);
}

void CHotKeyCalDlg::OnPaint(ui::Dc& windowDc) {
  // At least 1 px each way, so the off-screen image is never empty.
  const int w = std::max(1, ui::ScreenWidth()), h = std::max(1, ui::ScreenHeight());
  int step;
  std::array<device::HotKeyPoint, 4> p;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    step = step_;
    p = points_;
  }
  // Made once per screen size; a paint draws and copies only its dirty
  // area (the two bands at every pulse of timer 2).
  if (offscreen_.size() != QSize(w, h)) offscreen_ = QImage(w, h, QImage::Format_RGB32);
  QImage& offscreen = offscreen_;
  const QRegion dirty = windowDc.PaintRegion();
  {
    ui::Dc dc(&offscreen);
    // Clipping limits the full fill and all drawing to the dirty area.
    dc.SetClipRegion(dirty);
    dc.FillSolidRect(ui::Rect(0, 0, w, h), kPageColour);
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kZoneRuleColour));
    dc.SelectBrush(ui::Brush::Solid(ui::Colour(255, 255, 255)));
    for (int i = 0; i < leftCount; ++i) {
      const int top = 80 + i * (leftPitch + 5);
      dc.Rectangle(ui::Rect(10, top, 90, top + leftPitch));
    }
    for (int i = 0; i < rightCount; ++i) {
      const int top = 80 + i * (rightPitch + 5);
      dc.Rectangle(ui::Rect(w - 90, top, w - 10, top + rightPitch));
    }
    // A bottom marker sits at the lower edge of the last zone: 80 + count·(pitch + 5) − 5. With 4
    // zones of pitch 226, that is 999.
    const ui::Point centres[4] = {{90, 80},
                                  {90, (leftPitch + 5) * leftCount + 75},
                                  {w - 90, 80},
                                  {w - 90, (rightPitch + 5) * rightCount + 75}};
    const ui::Point labels[4] = {{105, 65},
                                 {105, (leftPitch + 5) * leftCount + 60},
                                 {w - 150, 65},
                                 {w - 150, (rightPitch + 5) * rightCount + 60}};
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kZoneColour));
    dc.SelectBrush(ui::Brush::Solid(kZoneColour));
    for (const ui::Point& c : centres) Marker(dc, c.x, c.y, 0);
    dc.SetBkMode(ui::BkMode::Transparent);
    dc.SetTextColor(kInkColour);
    dc.SelectFont(ui::Font::Create(16, 8, 400, PageFace()));
    for (int i = 0; i < 4; ++i) dc.TextOut(labels[i].x, labels[i].y, PointText(p[size_t(i)]));
    if (step >= kLeftTop && step <= kRightBottom) {
      const ui::Point& c = centres[step - kLeftTop];
      // The current corner gets `pulse` extra rings, from 0 to 4, growing by 1 px each.
      for (int i = 0; i < pulse; ++i) Marker(dc, c.x, c.y, i);
    }
  }
  windowDc.BitBltRegion(dirty, offscreen);
}

// ------------------------------------------------------------ set-up page

CHotKeySetUpDlg::CHotKeySetUpDlg() : Dialog(PageTemplate()) {
  AttachControl(kZoneLocate, locateButton);
  AttachControl(kZoneConfirm, confirmButton);
  OnClicked(kZoneLocate, [this] { OnBnClickedLocate(); });
  OnClicked(kZoneConfirm, [this] { OnBnClickedConfirm(); });
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
  SetBackgroundColour(kPageColour);
}

CHotKeySetUpDlg::~CHotKeySetUpDlg() {
  if (installed_) {
    if (device::HidDevice* dev = device::HidDevice::Instance()) dev->SetHotKeyCallBack(nullptr);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_page == this) g_page = nullptr;
}

bool CHotKeySetUpDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // The positioning view stays hidden until Locate starts it.
  positioningView.Create(this);
  positioningView.hide();
  confirmButton.setGeometry(210, 116, 75, 25);
  confirmButton.SetBitmap(Res(565, 531), 25, 75);
  locateButton.setGeometry(600, 40, 128, 34);
  locateButton.SetBitmap(600, 34, 128);
  poster_ = Poster();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_page = this;
  }
  if (device::DeviceCommands* commands = device::DeviceCommands::Instance()) {
    if (device::HidDevice* dev = commands->Device()) {
      // The key callback is installed only when a device is open at page start.
      dev->SetHotKeyCallBack(&CHotKeySetUpDlg::OnHotKeyPressed);
      installed_ = true;
    }
  }
  for (int k = 0; k < 4; ++k) {
    // Places the four label and edit rows 30 px apart, starting at y 24 and 26.
    if (QWidget* label = GetDlgItem(kZoneLeftLabel + k)) label->setGeometry(21, 24 + 30 * k, 99, 24);
    if (QWidget* edit = GetDlgItem(kZoneLeftCount + k)) edit->setGeometry(130, 26 + 30 * k, 40, 20);
  }
  // Copies the counts into the edit fields.
  UpdateData(false);
  return true;
}

void CHotKeySetUpDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::DDX_Text(dx, kZoneLeftCount, leftCount);
  // Each count must be between 0 and 50, the same limit PreviewZoneOf uses for keys.
  ui::DDV_MinMaxInt(dx, leftCount, 0, 50);
  ui::DDX_Text(dx, kZoneRightCount, rightCount);
  ui::DDV_MinMaxInt(dx, rightCount, 0, 50);
  ui::DDX_Text(dx, kZoneBottomCount, bottomCount);
  ui::DDV_MinMaxInt(dx, bottomCount, 0, 50);
  ui::DDX_Text(dx, kZoneTopCount, topCount);
  ui::DDV_MinMaxInt(dx, topCount, 0, 50);
}

bool CHotKeySetUpDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CHotKeySetUpDlg::OnBnClickedConfirm() {
  // The four counts are saved first, because a refused exchange may already have stored some
  // fields.
  const int before[4] = {leftCount, rightCount, bottomCount, topCount};
  if (!UpdateData(true)) {
    // A refused entry changes neither the counts nor the preview.
    leftCount = before[0];
    rightCount = before[1];
    bottomCount = before[2];
    topCount = before[3];
    return;
  }
  // The preview column is 409 px high: with 4 zones, (409 − 20) / 4 = 97. A count of 0 keeps the
  // old pitch and draws no zones.
  if (leftCount > 0) leftPreviewPitch = (409 - 5 * leftCount) / leftCount;
  if (rightCount > 0) rightPreviewPitch = (409 - 5 * rightCount) / rightCount;
  Invalidate();
}

// StartPositioning ignores the click when either count is below 1.
void CHotKeySetUpDlg::OnBnClickedLocate() { positioningView.StartPositioning(leftCount, rightCount); }

// Runs on the reader thread. It stores the key atomically and posts a repaint of the preview area
// to the UI thread.
void CHotKeySetUpDlg::OnHotKeyPressed(int, int key, device::HotKeyPoint*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  CHotKeySetUpDlg* page = g_page;
  if (!page) return;
  page->pressedKey.store(key);
  page->poster_.Post([page] { page->InvalidateRect(page->previewRect, false); });
}

// Keys map to left zones first, then right. With 3 left and 2 right, key 4 gives (1, 1) and key 5
// gives (−1, −1).
std::pair<int, int> CHotKeySetUpDlg::PreviewZoneOf(int key) const {
  if (key < 0 || key >= 50) return {-1, -1};
  if (key < leftCount) return {0, key};
  if (key - leftCount < rightCount) return {1, key - leftCount};
  return {-1, -1};
}

ui::Rect CHotKeySetUpDlg::PreviewZoneRect(int edge, int index) const {
  const int pitch = edge == 0 ? leftPreviewPitch : rightPreviewPitch;
  // Zones stack from y 160 with 5 px gaps. With pitch 97, index 2 spans 364 to 461.
  const int top = 160 + index * (pitch + 5);
  return edge == 0 ? ui::Rect(30, top, 70, top + pitch) : ui::Rect(759, top, 799, top + pitch);
}

bool CHotKeySetUpDlg::OnCtlColor(ui::CtlColour& colours, QWidget*, ui::CtlType type) {
  // Only static controls get the page background, transparent text and the ink colour. All others
  // keep their defaults.
  if (type != ui::CtlType::Static) return false;
  colours.brush = ui::Brush::Solid(kPageColour);
  colours.bkMode = ui::BkMode::Transparent;
  colours.textColour = kInkColour;
  return true;
}

void CHotKeySetUpDlg::OnPaint(ui::Dc& windowDc) {
  QImage offscreen(829, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 829, 584), kPageColour);
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kZoneRuleColour));
    dc.MoveTo(10, 150);
    dc.LineTo(814, 150);
    dc.SelectBrush(ui::Brush::Solid(ui::Colour(255, 255, 255)));
    for (int i = 0; i < leftCount; ++i) dc.Rectangle(PreviewZoneRect(0, i));
    for (int i = 0; i < rightCount; ++i) dc.Rectangle(PreviewZoneRect(1, i));
    const auto zone = PreviewZoneOf(pressedKey.load());
    // The zone of the last reported key is filled over its outline. A key outside the counts fills
    // nothing.
    if (zone.first >= 0) dc.FillSolidRect(PreviewZoneRect(zone.first, zone.second), kZoneColour);
  }
  windowDc.BitBlt(0, 0, 829, 584, offscreen, 0, 0);
}

}  // namespace tool
