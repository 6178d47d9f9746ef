/*
 * Builds the device settings page and keeps its controls in step with the device. The template
 * comes from the kPlaces table: the touch- and output-mode controls are dropped when the profile
 * has no settings modes, and each group's first radio starts a group. RefreshSettings reads each
 * setting over HID and pushes it into the controls through DoDataExchange. Each click handler
 * pulls the controls, sends one set request, and on failure puts back the last value the device
 * accepted. OnPaint draws the headings and separator lines into an off-screen image and then blits
 * it to the window.
 */
#include "tool/device_setup_page.h"

#include "device/device_commands.h"
#include "device/report_layout.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/page_link.h"
#include "tool/tool_profile.h"

namespace tool {

namespace settings = device::layout::settings;

namespace {

// One control of the page: its id, caption and geometry in pixels. `mode` marks the controls that
// are left out without the settings modes.
struct Place {
  int id;
  const char* text;
  int x, y, width, height;
  bool mode;  // one of the touch- or output-mode controls
};

// Template order: the output radios stand 2014, 2015, 2017, 2016, so a
// radio's index is the value it sends.
constexpr Place kPlaces[] = {
    {kSetReverse, "", 190, 57, 20, 26, false},
    {kSetRotation0, "0°", 190, 98, 61, 25, false},
    {kSetRotation90, "90°", 299, 98, 61, 25, false},
    {kSetRotation180, "180°", 408, 98, 61, 25, false},
    {kSetRotation270, "270°", 517, 98, 61, 25, false},
    {kSetMouse, "Mouse", 190, 172, 61, 26, true},
    {kSetTouch, "Touch", 299, 172, 61, 26, true},
    {kSetMultiTouch, "Muli-Touch", 408, 172, 91, 26, true},
    {kSetOutputOff, "OFF", 140, 262, 61, 26, true},
    {kSetOutputGeneral, "General", 249, 262, 91, 26, true},  // 61 wide cuts the text in our font
    {kSetOutputGeneralW, "General-W", 358, 262, 91, 26, true},
    {kSetOutputFct, "FCT", 467, 262, 91, 26, true},
    {kSetOutputKm, "KM", 576, 262, 89, 26, true},
    {kSetOutputCw, "CW", 685, 262, 74, 26, true},
};

ui::DialogTemplate PageTemplate() {
  using ui::ControlKind;
  const bool modes = ToolProfile::Current().settingsModes;
  ui::DialogTemplate t;
  t.id = 120;
  t.width = 826;
  t.height = 584;
  t.controls = {
      {ui::IDOK, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
  };
  // The controls keep table order, so each radio group's position, and with it its DDX index,
  // follows kPlaces.
  for (const Place& p : kPlaces) {
    if (p.mode && !modes) continue;
    unsigned style = ui::kVisible | ui::kTabStop;
    // Starting a group at Rotation0, Mouse and OutputOff keeps each DDX_Radio index counting from
    // 0 within its own group.
    if (p.id == kSetRotation0 || p.id == kSetMouse || p.id == kSetOutputOff) style |= ui::kGroup;
    const ControlKind kind = p.id == kSetReverse ? ControlKind::CheckBox : ControlKind::RadioButton;
    t.controls.push_back({p.id, kind, p.text, p.x, p.y, p.width, p.height, style});
  }
  return Profiled(t);
}

// One request with byte 5 = `value` (-1: none), 400 ms; 0 on success.
int Request(const device::layout::Command& c, device::Report& reply, int value = -1) {
  // With no page device the request returns ERR_NO_DEVICE, so every caller takes its failure path.
  device::HidDevice* dev = PageDevice();
  if (!dev) return device::ERR_NO_DEVICE;
  device::Report req{};
  req[0] = device::kAppReport;
  req[device::layout::kGroupByte] = c.group;
  req[device::layout::kSubByte] = c.sub;
  req[device::layout::kSelectorByte] = c.selector;
  // With the default -1 the report is sent with byte 5 left at zero, which is how the get requests
  // go out.
  if (value >= 0) req[5] = uint8_t(value);
  return dev->Transact(req, reply, device::DeviceCommands::kDefaultTimeoutMs);
}

}  // namespace

CDeviceSetUpDlg::CDeviceSetUpDlg() : Dialog(PageTemplate()) {
  // All four rotation radios share one handler, which reads the whole group's index through
  // UpdateData rather than the clicked id.
  for (int id : {kSetRotation0, kSetRotation90, kSetRotation180, kSetRotation270})
    OnClicked(id, [this] { OnBnClickedRotation(); });
  OnClicked(kSetReverse, [this] { OnBnClickedReverse(); });
  for (int id : {kSetMouse, kSetTouch, kSetMultiTouch}) OnClicked(id, [this] { OnBnClickedTouchMode(); });
  for (int id : {kSetOutputOff, kSetOutputGeneral, kSetOutputGeneralW, kSetOutputFct, kSetOutputKm, kSetOutputCw})
    OnClicked(id, [this] { OnBnClickedOutputMode(); });
  // OK and Cancel have zero size in the template, and clicking them does nothing.
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
  SetBackgroundColour(kPageColour);
}

bool CDeviceSetUpDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // A build without the mode groups leaves its controls where its
  // template puts them.
  if (ToolProfile::Current().settingsModes) {
    for (const Place& p : kPlaces) {
      if (QWidget* w = GetDlgItem(p.id)) w->setGeometry(p.x, p.y, p.width, p.height);
    }
  }
  RefreshSettings();
  return true;
}

void CDeviceSetUpDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::DDX_Check(dx, kSetReverse, reverse);
  ui::DDX_Radio(dx, kSetRotation0, rotationIndex);
  // Without the settings modes those radios are absent from the template, so their indices are
  // never exchanged.
  if (!ToolProfile::Current().settingsModes) return;
  ui::DDX_Radio(dx, kSetMouse, touchModeIndex);
  ui::DDX_Radio(dx, kSetOutputOff, outputModeIndex);
}

// Only Enter and Escape are claimed here, and every other key goes on.
bool CDeviceSetUpDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CDeviceSetUpDlg::RefreshSettings() {
  ++reads;
  const bool modes = ToolProfile::Current().settingsModes;
  device::Report reply{};
  // A failed read shows rotation 0.
  rotation = Request(settings::kGetRotation, reply) == 0 ? settings::kRotation.Get(reply.data()) : 0;
  int rev = 0;
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  // Reverse is read through the command object rather than Request; when it is missing or fails,
  // the box shows unchecked.
  if (!commands || commands->GetReverse(rev) != 0) rev = 0;
  reverse = rev ? 1 : 0;
  if (modes) {
    // A failed read leaves touchMode at its previous value, unlike rotation and output mode, which
    // fall back to 0.
    if (Request(settings::kGetReportMode, reply) == 0) touchMode = settings::kReportMode.Get(reply.data());
    outputMode = Request(settings::kGetOutputMode, reply) == 0 ? settings::kOutputMode.Get(reply.data()) : 0;
  }
  rotationIndex = rotation;
  // The device counts touch modes from 1 and the radios from 0. For example, device value 2 gives
  // index 1, which selects Touch.
  touchModeIndex = touchMode - 1;
  outputModeIndex = outputMode;
  UpdateData(false);
}

void CDeviceSetUpDlg::OnBnClickedRotation() {
  // The controls hold the new choice; if the device refuses it, the last accepted rotation goes
  // back into the radios.
  UpdateData(true);
  device::Report reply{};
  if (Request(settings::kSetRotation, reply, rotationIndex) == 0) {
    rotation = rotationIndex;
  } else {
    rotationIndex = rotation;
    UpdateData(false);
  }
}

void CDeviceSetUpDlg::OnBnClickedReverse() {
  UpdateData(true);
  device::Report reply{};
  if (Request(settings::kSetReverse, reply, reverse) != 0) {
    // The click has just toggled the box, so toggling again restores the state from before the
    // click. For example, checking sets 1, a failed send sets 0, and the box is unchecked again.
    reverse = reverse ? 0 : 1;
    UpdateData(false);
  }
}

void CDeviceSetUpDlg::OnBnClickedTouchMode() {
  UpdateData(true);
  device::Report reply{};
  // The 0-based radio index is sent as the device's 1-based mode value.
  if (Request(settings::kSetReportMode, reply, touchModeIndex + 1) == 0) {
    touchMode = touchModeIndex + 1;
  } else {
    touchModeIndex = touchMode - 1;
    UpdateData(false);
  }
}

void CDeviceSetUpDlg::OnBnClickedOutputMode() {
  UpdateData(true);
  device::Report reply{};
  if (Request(settings::kSetOutputMode, reply, outputModeIndex) == 0) {
    outputMode = outputModeIndex;
  } else {
    outputModeIndex = outputMode;
    UpdateData(false);
  }
}

bool CDeviceSetUpDlg::OnCtlColor(ui::CtlColour& colours, QWidget*, ui::CtlType type) {
  // Only static controls get the page background and ink; returning false leaves the other kinds
  // with their default colours.
  if (type != ui::CtlType::Static) return false;
  colours.brush = ui::Brush::Solid(kPageColour);
  colours.bkMode = ui::BkMode::Transparent;
  colours.textColour = kInkColour;
  return true;
}

void CDeviceSetUpDlg::OnPaint(ui::Dc& windowDc) {
  const bool modes = ToolProfile::Current().settingsModes;
  // The page is drawn in full off screen and then copied in a single BitBlt.
  QImage offscreen(829, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 829, 584), kPageColour);
    dc.SetBkMode(ui::BkMode::Transparent);
    dc.SetTextColor(kInkColour);
    dc.SelectFont(ui::Font::Create(20, 10, 700, PageFace()));
    dc.TextOut(20, 20, std::string(Tr("旋转设置", "Rotation settings")));
    if (modes) {
      dc.TextOut(20, 150, std::string(Tr("触摸模式", "Touch Mode")));
      dc.TextOut(20, 240, std::string(Tr("串口模式", "UART Mode")));
    }
    dc.SelectFont(ui::Font::Create(16, 9, 400, PageFace()));
    dc.TextOut(110, 63, std::string(Tr("反向:", "Reverse:")));
    dc.TextOut(210, 63, std::string(Tr("（灯管朝上请选择）", "(Lamp upward please select)")));
    dc.TextOut(110, 103, std::string(Tr("旋转：", "Rotation:")));
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, ui::Colour(193, 213, 232)));
    dc.MoveTo(70, 90);
    dc.LineTo(404, 90);
    // The separators sit at different heights depending on whether the mode headings are drawn.
    const int modesLines[] = {130, 220, 310, 440};
    const int earlierLines[] = {130, 240, 340, 440};
    for (int y : modes ? modesLines : earlierLines) {
      dc.MoveTo(10, y);
      dc.LineTo(814, y);
    }
  }
  windowDc.BitBlt(0, 0, 829, 584, offscreen, 0, 0);
}

}  // namespace tool
