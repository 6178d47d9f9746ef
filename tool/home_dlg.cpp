/*
 * Builds the home page and keeps its connection state. A re-detection asks the shared command
 * object for the device information, stores it in `info`, sets `connected` to 1 or 0, passes that
 * value to the main window's callback and repaints. Device events feed the same path: an arrival
 * re-detects, and a finished removal of the detected device's path marks the page disconnected and
 * closes the device. The paint shows the identity table only while connected.
 */
#include "tool/home_dlg.h"

#include <QString>

#include "device/device_commands.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

// The OK and Cancel entries have no size and no flags, and their click handlers do nothing, so
// only the re-detect button is visible.
ui::DialogTemplate HomeTemplate() {
  ui::DialogTemplate t;
  t.id = 105;
  t.style = ui::DialogStyle::Child;
  t.width = 1004;
  t.height = 584;
  t.controls = {
      {1, ui::ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {2, ui::ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {1002, ui::ControlKind::OwnerDrawButton, "重新检测", 100, 250, 152, 52, ui::kVisible | ui::kTabStop},
  };
  return t;
}

// Joins board numbers with '+' and drops the trailing one: {3, 4} gives "3+" then "3+4+", which
// becomes "3+4". An empty list gives an empty string.
std::string JoinBoards(const std::vector<int32_t>& boards) {
  std::string s;
  for (int32_t b : boards) s += std::to_string(b) + "+";
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

CHomeDlg::CHomeDlg() : Dialog(HomeTemplate()) {
  AttachControl(1002, redetectButton);
  OnClicked(1002, [this] { OnBnClickedRedetect(); });
  OnClicked(1, [] {});
  OnClicked(2, [] {});
  SetBackgroundColour(kPageColour);
}

bool CHomeDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  redetectButton.setGeometry(100, 250, 152, 52);
  redetectButton.SetBitmap(Res(560, 510), 52, 152);
  // Detects once when the page starts, so the first paint already shows the real state.
  OnBnClickedRedetect();
  return true;
}

// Reports Return and Escape as handled, so these keys never act as OK or Cancel on the page.
bool CHomeDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CHomeDlg::OnBnClickedRedetect() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  // Connected only when the command object exists and GetDeviceInfo returns 0. `info` is filled by
  // that same call.
  connected = commands && commands->GetDeviceInfo(info) == 0 ? 1 : 0;
  if (connectionCallBack) connectionCallBack(connected);
  Invalidate(false);
}

void CHomeDlg::HandleDeviceChange(ui::DeviceEvent event, const std::string& path) {
  if (event == ui::DeviceEvent::Arrival) {
    OnBnClickedRedetect();
    return;
  }
  // Events other than arrival and finished removal are ignored.
  if (event != ui::DeviceEvent::RemoveComplete) return;
  // A removal counts only when it names the detected device's path, compared without case. An
  // empty path on either side never matches.
  if (path.empty() || info.devicePath.empty()) return;
  if (QString::fromStdString(path).compare(QString::fromStdString(info.devicePath), Qt::CaseInsensitive) != 0) {
    return;
  }
  connected = 0;
  if (connectionCallBack) connectionCallBack(0);
  Invalidate(false);
  if (device::DeviceCommands* commands = device::DeviceCommands::Instance()) commands->CloseDevice();
}

std::string CHomeDlg::FormatBoards(const device::DeviceInfo& d) {
  // For X boards {3, 4} and Y boards {2}, this gives "[X:3+4", then the separator bytes, then
  // "Y:2]".
  return "[X:" + JoinBoards(d.xBoards) + "\xC2\xB7" "Y:" + JoinBoards(d.yBoards) + "]";
}

std::string CHomeDlg::FormatBoards() const { return FormatBoards(info); }

void CHomeDlg::OnPaint(ui::Dc& windowDc) {
  // The page is drawn into an off-screen image and copied to the window in one step, so the window
  // never shows a half-drawn page.
  QImage offscreen(1004, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 1004, 584), kPageColour);
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRuleColour));
    dc.DrawBitmap(LoadBitmap(ToolProfile::Current().homeDecoration), 100, 80);
    dc.DrawBitmap(LoadBitmap(504), 750, 65);
    dc.DrawBitmap(LoadBitmap(connected ? Res(554, 502) : Res(555, 503)), 390, 110);
    if (connected) {
      const ui::Font titleFont = ui::Font::Create(20, 10, 700, PageFace());
      const ui::Font rowFont = ui::Font::Create(16, 9, 400, PageFace());
      struct Row {
        int y;
        const char* chinese;
        const char* english;
        std::string value;
      };
      const Row rows[] = {
          {250, "设备信息", "Device Information", ""},
          {280, "型号", "Model", info.model},
          {310, "版本", "Version", info.version + " | " + info.subVersion},
          {340, "识别码", "CheckSum", info.checksum + info.checksumDetail},
          {370, "最大点数", "MAX Point", info.maxPoints},
          {400, "拼版", "Board", FormatBoards()},
          {430, "编译时间", "Bulid Time", info.buildTime},
          {460, "VID&PID", "VID&PID", info.vidPid},
      };
      dc.SetTextColor(ui::Colour(0, 0, 0));
      dc.SetBkColor(kPageColour);
      // The first row is the heading: it uses the bold font (weight 700) and has an empty value.
      bool first = true;
      for (const Row& row : rows) {
        // Each row gets a rule 7 px above its text. The rule at 483 closes the table under the
        // last row at 460.
        dc.MoveTo(310, row.y - 7);
        dc.LineTo(730, row.y - 7);
        dc.SelectFont(first ? titleFont : rowFont);
        dc.TextOut(370, row.y, std::string(Tr(row.chinese, row.english)));
        dc.TextOut(515, row.y, row.value);
        first = false;
      }
      dc.MoveTo(310, 483);
      dc.LineTo(730, 483);
    }
  }
  windowDc.BitBlt(0, 0, 1004, 584, offscreen, 0, 0);
}

}  // namespace tool
