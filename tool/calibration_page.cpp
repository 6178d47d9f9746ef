/*
 * Builds the calibration page from a fixed template, attaches the owner-drawn buttons and sends
 * each click to its handler. The page keeps three pieces of state. calibrationMode is read from
 * the frame by RefreshCalibrationMode or set by SetMode. deviceCalData is filled by a successful
 * 2-point read in ShowCalibrationData. fileCalData is filled by a successful Browse. Export and
 * Import act only on those two records, and only in mode 1. Device requests go through
 * PageRequest, and a failure puts a Chinese or English text, chosen by Tr, in the error field.
 * Calibrate starts one of the two member views, and each view calls OnViewClosed when it finishes
 * so that the frame's data is shown again.
 */
#include "tool/calibration_page.h"

#include <QString>

#include <atomic>
#include <cctype>
#include <cstdio>

#include "device/device_commands.h"
#include "device/report_layout.h"
#include "tool/bitmaps.h"
#include "tool/calibration_profile.h"
#include "tool/language.h"
#include "tool/page_link.h"
#include "tool/tool_profile.h"

namespace tool {

namespace layout = device::layout;

namespace {

// Stays null until SetCalibrationProfile runs, and readers then fall back to the tool profile.
// Because the pointer is atomic, a read on another thread sees either null or a whole pointer.
std::atomic<const CalibrationProfile*> g_profile{nullptr};

// The rectangles here are the same ones OnInitDialog gives the buttons. OK and Cancel have zero
// size and no kVisible flag, and the constructor gives them empty handlers.
ui::DialogTemplate BaseTemplate() {
  using ui::ControlKind;
  ui::DialogTemplate t;
  t.id = 111;
  t.width = 826;
  t.height = 584;
  const unsigned v = ui::kVisible;
  t.controls = {
      {ui::IDOK, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {kCalTwoPoint, ControlKind::OwnerDrawButton, "2点", 80, 28, 168, 54, v},
      {kCalNinePoint, ControlKind::OwnerDrawButton, "9点", 248, 28, 168, 54, v},
      {kCalErrorText, ControlKind::Static, "错误信息", 80, 116, 620, 26, v},
      {kCalGetData, ControlKind::OwnerDrawButton, "获取校准数据", 620, 160, 129, 34, v},
      {kCalDeviceIdText, ControlKind::Static, "设备ID", 264, 168, 192, 28, v},
      {kCalDeviceDataText, ControlKind::Static, "校准数据", 264, 205, 192, 28, v},
      {kCalExport, ControlKind::OwnerDrawButton, "导出到文件", 620, 210, 129, 34, v},
      {kCalFilePathText, ControlKind::Static, "校准数据文件名", 80, 290, 620, 28, v},
      {kCalBrowse, ControlKind::OwnerDrawButton, "浏览", 620, 335, 129, 34, v},
      {kCalFileIdText, ControlKind::Static, "设备ID", 264, 347, 192, 29, v},
      {kCalFileDataText, ControlKind::Static, "校准数据", 264, 385, 192, 28, v},
      {kCalImport, ControlKind::OwnerDrawButton, "导入到设备", 620, 385, 129, 34, v},
      {kCalCalibrate, ControlKind::OwnerDrawButton, "校准", 230, 490, 152, 52, v},
      {kCalReset, ControlKind::OwnerDrawButton, "重置", 432, 490, 152, 52, v},
  };
  return t;
}

ui::DialogTemplate PageTemplate() { return Profiled(BaseTemplate()); }

// The six static texts; OnInitDialog gives each the page font and clears it.
constexpr int kTextIds[] = {kCalErrorText,    kCalDeviceIdText, kCalDeviceDataText,
                            kCalFilePathText, kCalFileIdText,   kCalFileDataText};

// One request of the page with an optional byte-5 value, 400 ms.
int Request(const layout::Command& c, device::Report& reply, int value = -1) { return PageRequest(c, value, &reply); }

// The device ID arrives as UTF-16 and SetDlgItemText takes a std::string, so the conversion goes
// through QString to UTF-8.
std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

}  // namespace

const CalibrationProfile& ActiveCalibrationProfile() {
  const CalibrationProfile* p = g_profile.load();
  return p ? *p : CalibrationProfile::Tool();
}

// Only the address is stored, so the profile must outlive every later read. Tool() and
// EarlierTool() return function-local statics, which meet that.
void SetCalibrationProfile(const CalibrationProfile& profile) { g_profile = &profile; }

CCalibrationDlg::CCalibrationDlg() : Dialog(PageTemplate()) {
  AttachControl(kCalGetData, getDataButton);
  AttachControl(kCalExport, exportButton);
  AttachControl(kCalBrowse, browseButton);
  AttachControl(kCalImport, importButton);
  AttachControl(kCalCalibrate, calibrateButton);
  AttachControl(kCalReset, resetButton);
  AttachControl(kCalTwoPoint, twoPointButton);
  AttachControl(kCalNinePoint, ninePointButton);
  OnClicked(kCalGetData, [this] { OnBnClickedGetCalData(); });
  OnClicked(kCalExport, [this] { OnBnClickedExport(); });
  OnClicked(kCalBrowse, [this] { OnBnClickedBrowse(); });
  OnClicked(kCalImport, [this] { OnBnClickedImport(); });
  OnClicked(kCalCalibrate, [this] { OnBnClickedCalibrate(); });
  OnClicked(kCalReset, [this] { OnBnClickedReset(); });
  OnClicked(kCalTwoPoint, [this] { OnBnClicked2Point(); });
  OnClicked(kCalNinePoint, [this] { OnBnClicked9Point(); });
  // Empty handlers, so activating OK or Cancel does nothing on this page.
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
  SetBackgroundColour(kPageColour);
}

bool CCalibrationDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // Both views get this page as parent and stay hidden until StartCalibration shows one. Their
  // close callbacks re-read the frame's data.
  twoPointView.Create(this);
  ninePointView.Create(this);
  twoPointView.closeCallback = [this] { OnViewClosed(); };
  ninePointView.closeCallback = [this] { OnViewClosed(); };
  struct Place {
    CMybutton* button;
    int x, y, w, h, bitmap;
  };
  const Place places[] = {
      {&twoPointButton, 80, 28, 168, 54, Res(580, 583)},  {&ninePointButton, 248, 28, 168, 54, Res(581, 584)},
      {&getDataButton, 620, 160, 129, 34, Res(550, 518)}, {&exportButton, 620, 210, 129, 34, Res(559, 519)},
      {&browseButton, 620, 335, 129, 34, Res(548, 514)},  {&importButton, 620, 385, 129, 34, Res(562, 520)},
      {&calibrateButton, 230, 490, 152, 52, Res(552, 521)}, {&resetButton, 432, 490, 152, 52, Res(566, 522)},
  };
  // SetBitmap takes height then width, the reverse of setGeometry's order.
  for (const Place& p : places) {
    p.button->setGeometry(p.x, p.y, p.w, p.h);
    p.button->SetBitmap(p.bitmap, p.h, p.w);
  }
  textFont = ui::Font::Create(17, 9, 400, PageFace());
  for (int id : kTextIds) {
    if (QWidget* w = GetDlgItem(id)) w->setFont(textFont.Qt());
    SetDlgItemText(id, "");
  }
  // Runs once the buttons exist, because a successful read calls SetMode, which locks and unlocks
  // the mode buttons.
  RefreshCalibrationMode();
  // No OnTimer is defined here: the timer only exists for the profile's pageTimer flag.
  if (ActiveCalibrationProfile().pageTimer) SetTimer(1, 1000);
  if (English()) SetWindowText("Equipment Calibration");
  return true;
}

// Claims Return and Escape and nothing else.
bool CCalibrationDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

// "%0x" acts as plain %x, since a 0 flag without a width pads nothing. Negative values print as
// 32-bit two's complement through the unsigned cast. Example: 0x1a2b, 0, 255 and -1 give
// "1A2B-0-FF-FFFFFFFF". The longest possible text is 4×8 digits plus 3 dashes, which fits in 64
// bytes.
std::string CCalibrationDlg::DataText(int32_t a, int32_t b, int32_t c, int32_t d) {
  char text[64];
  std::snprintf(text, sizeof text, "%0x-%0x-%0x-%0x", unsigned(a), unsigned(b), unsigned(c), unsigned(d));
  std::string s = text;
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

void CCalibrationDlg::SetError(const char* chinese, const char* english) {
  SetDlgItemText(kCalErrorText, Tr(chinese, english));
}

// Clears the device ID and data so old values do not stay beside the error.
void CCalibrationDlg::ConnectFailed(const char* chinese, const char* english) {
  SetError(chinese, english);
  SetDlgItemText(kCalDeviceDataText, "");
  SetDlgItemText(kCalDeviceIdText, "");
}

// If the frame does not answer, the mode becomes 0 and both mode buttons are unlocked. Mode 1 or 2
// is sent back through SetMode, which locks the matching button and reads the data; the data is
// then read once more here. Any other mode value leaves the buttons as they are, and
// ShowCalibrationData returns 1 without reading.
void CCalibrationDlg::RefreshCalibrationMode() {
  device::Report reply{};
  const int rc = Request(layout::cal::kGetMode, reply);
  calibrationMode = rc == 0 ? layout::cal::kMode.Get(reply.data()) : 0;
  if (rc != 0) {
    twoPointButton.Unlock();
    ninePointButton.Unlock();
    ConnectFailed("请连接设备", "Please connect the device");
    return;
  }
  if (calibrationMode == 1) OnBnClicked2Point();
  else if (calibrationMode == 2) OnBnClicked9Point();
  OnBnClickedGetCalData();
}

void CCalibrationDlg::OnBnClicked2Point() { SetMode(1); }
void CCalibrationDlg::OnBnClicked9Point() { SetMode(2); }

void CCalibrationDlg::SetMode(int mode) {
  device::Report reply{};
  // A failed write leaves calibrationMode and both buttons as they were.
  if (Request(layout::cal::kSetMode, reply, mode) != 0) {
    ConnectFailed("请连接设备", "Please connect the device");
    return;
  }
  calibrationMode = mode;
  CMybutton& chosen = mode == 1 ? twoPointButton : ninePointButton;
  CMybutton& other = mode == 1 ? ninePointButton : twoPointButton;
  chosen.Lock(2, true);
  other.Unlock();
  OnBnClickedGetCalData();
}

// Returns 0 when there is no DeviceCommands instance or the read fails. Only the 2-point branch
// stores its record, in deviceCalData, which Export uses. Mode 0 reads nothing and returns 1.
int CCalibrationDlg::ShowCalibrationData() {
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  if (calibrationMode == 1) {
    device::CalData2 record{};
    if (!commands || commands->ReadCalData2(record) != 0) return 0;
    SetDlgItemText(kCalDeviceDataText, DataText(record.x1, record.y1, record.x2, record.y2));
    SetDlgItemText(kCalDeviceIdText, Utf8(device::CalDataDeviceId(record)));
    SetDlgItemText(kCalErrorText, "");
    deviceCalData = record;
  } else if (calibrationMode == 2) {
    device::CalData9 record{};
    if (!commands || commands->ReadCalData9(record) != 0) return 0;
    const int32_t* v = record.values;
    // Of the 9-point record, only values 0, 1, 4 and 5 are shown.
    SetDlgItemText(kCalDeviceDataText, DataText(v[0], v[1], v[4], v[5]));
    SetDlgItemText(kCalDeviceIdText, Utf8(device::CalDataDeviceId(record)));
    SetDlgItemText(kCalErrorText, "");
  }
  return 1;
}

void CCalibrationDlg::OnBnClickedGetCalData() {
  if (ShowCalibrationData() == 0) ConnectFailed("获取校准数据失败", "Get Device calibration data failed");
}

void CCalibrationDlg::OnViewClosed() { OnBnClickedGetCalData(); }

// Each view's LeaveWithoutQuestion does nothing unless that view is running, so calling both is
// enough.
void CCalibrationDlg::LeaveRunningView() {
  twoPointView.LeaveWithoutQuestion();
  ninePointView.LeaveWithoutQuestion();
}

void CCalibrationDlg::OnBnClickedCalibrate() {
  // A second start would read the report mode the view itself set and
  // restore that on leaving: the running view comes back instead.
  for (CalibrationViewBase* view : {static_cast<CalibrationViewBase*>(&twoPointView),
                                    static_cast<CalibrationViewBase*>(&ninePointView)}) {
    if (view->Running()) {
      view->BringToFront();
      return;
    }
  }
  // Reads the data again so that a frame that stopped answering gives an error instead of a
  // started view. In mode 0 the read succeeds but neither view starts.
  if (ShowCalibrationData() == 0) {
    ConnectFailed("请连接设备", "Please connect the device");
    return;
  }
  if (calibrationMode == 1) twoPointView.StartCalibration();
  else if (calibrationMode == 2) ninePointView.StartCalibration();
}

void CCalibrationDlg::OnBnClickedReset() {
  device::Report reply{};
  // On success the reset data is read back and shown.
  if (Request(layout::cal::kReset, reply) != 0) SetError("校准数据重置失败", "Calibration data reset failed");
  else OnBnClickedGetCalData();
}

void CCalibrationDlg::OnBnClickedExport() {
  // 2-point mode only. Present needs a non-empty ID, and only a successful 2-point read sets
  // deviceCalData.
  if (calibrationMode != 1) return;
  SetDlgItemText(kCalErrorText, "");
  if (!Present(deviceCalData)) {
    SetError("请先获取校准数据", "Please obtain equipment calibration data");
    return;
  }
  ui::FileDialogRequest request;
  request.save = true;
  request.overwritePrompt = true;
  request.title = Tr("导出校准数据", "Export calibration data");
  request.filterDescription = Tr("校准数据", "Calibration");
  request.pattern = "*.cdat";
  request.defaultExtension = "*.cdat";
  // The proposed name is the device ID between a fixed prefix and ".cdat".
  request.fileName = "Norvash_" + Utf8(device::CalDataDeviceId(deviceCalData)) + ".cdat";
  // The chosen path is taken whole, however long.
  const std::optional<std::string> path = ui::Files().Run(this, request);
  if (!path) return;
  // The error field was cleared above, so a successful export leaves it empty.
  if (device::WriteCalDataFile(*path, deviceCalData) != 0) SetError("导出校准数据失败", "Export calibration data failed");
}

void CCalibrationDlg::OnBnClickedBrowse() {
  // Returns in 9-point mode only, so browsing works in modes 0 and 1.
  if (calibrationMode == 2) return;
  ui::FileDialogRequest request;
  request.filterDescription = "Norvash";
  request.pattern = "*.cdat";
  request.defaultExtension = "*.cdat";
  const std::optional<std::string> path = ui::Files().Run(this, request);
  if (!path) return;
  // The record starts zeroed, and the three texts show it whatever rc is. fileCalData is replaced
  // only on success, so a failed browse keeps the previously loaded record for Import.
  device::CalData2 record{};
  const int rc = device::ReadCalDataFile(*path, &record);
  SetDlgItemText(kCalFilePathText, *path);
  SetDlgItemText(kCalFileDataText, DataText(record.x1, record.y1, record.x2, record.y2));
  SetDlgItemText(kCalFileIdText, Utf8(device::CalDataDeviceId(record)));
  if (rc == device::ERR_CALFILE_FORMAT) {
    SetError("数据文件格式错误", "Calibration data file format error");
  } else if (rc != 0) {
    SetError("打开校准数据文件失败", "Calibration data file open failed");
  } else {
    SetDlgItemText(kCalErrorText, "");
    fileCalData = record;
  }
}

void CCalibrationDlg::OnBnClickedImport() {
  if (calibrationMode != 1) return;
  if (!Present(fileCalData)) {
    SetError("请选择校准数据文件", "Please select the calibration file");
    return;
  }
  // The file's ID is not compared with the frame's: a file of another
  // frame size is imported all the same.
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  // Starts as ERR_NO_DEVICE, so without a DeviceCommands instance the import reports failure.
  int rc = device::ERR_NO_DEVICE;
  if (commands && ActiveCalibrationProfile().importInOneCall) {
    rc = commands->SaveCalData2(fileCalData);
  } else if (commands) {
    rc = commands->WriteCalData2(fileCalData);
    device::Report reply{};
    // The commit is sent only after a successful write.
    if (rc == 0) rc = Request(layout::cal::kCommit2, reply);
  }
  if (rc == 0) OnBnClickedGetCalData();
  else SetError("校准数据导入失败", "Calibration data import failed");
}

bool CCalibrationDlg::OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) {
  // Returning false leaves all other control types to the default colours.
  if (type != ui::CtlType::Static) return false;
  colours.brush = ui::Brush::Solid(kPageColour);
  colours.bkMode = ui::BkMode::Transparent;
  // The "ctrlId" property tells the error text apart, so only it is drawn in the warning colour.
  colours.textColour = control->property("ctrlId").toInt() == kCalErrorText ? kWarnColour : kInkColour;
  return true;
}

void CCalibrationDlg::OnPaint(ui::Dc& windowDc) {
  // Everything is drawn into one image and copied to the window in a single BitBlt.
  QImage offscreen(829, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 829, 584), kPageColour);
    dc.SelectFont(ui::Font::Create(20, 10, 700, PageFace()));
    dc.SetBkMode(ui::BkMode::Transparent);
    dc.SetTextColor(kInkColour);
    dc.TextOut(40, 167, std::string(Tr("设备校准数据", "Equipment Cal Data")));
    dc.TextOut(40, 347, std::string(Tr("文件校准数据", "File Cal Data")));
    // The header band covers y 0 to 82, above the two labels drawn at y 167 and 347.
    dc.FillSolidRect(ui::Rect(0, 0, 829, 82), ui::Colour(215, 231, 246));
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, ui::Colour(193, 213, 232)));
    // Two full-width separators at y 260 and 440, and two crosses beside the device-data and
    // file-data texts.
    const int lines[6][4] = {{10, 260, 814, 260}, {10, 440, 814, 440}, {220, 200, 450, 200},
                             {245, 160, 245, 240}, {220, 380, 450, 380}, {245, 330, 245, 420}};
    for (const auto& l : lines) {
      dc.MoveTo(l[0], l[1]);
      dc.LineTo(l[2], l[3]);
    }
  }
  windowDc.BitBlt(0, 0, 829, 584, offscreen, 0, 0);
}

}  // namespace tool
