/*
 * Runs the firmware update page. The user picks a .bin by browsing or dropping, and Start checks
 * that the file exists and starts timer 1. Every 200 ms PollBootloader sends the jump report and
 * probes the bootloader. Once it is found, it verifies the image, starts a worker thread that
 * sends it, and starts timer 2, which copies the engine's progress into the bar every 10 ms. The
 * worker posts SendFinished to the UI thread. SendFinished joins the worker, shows the result,
 * enables the buttons again, and then runs a pending close, restarts after a failure, or stops.
 * The detecting, firmwareMatched and updateDone flags decide in OnCtlColor which status lines turn
 * red.
 */
#include "tool/firmware_page.h"

#include <QLabel>

#include <cstdio>
#include <sys/stat.h>

#include "device/device_commands.h"
#include "device/firmware/firmware_updater.h"
#include "device/report_layout.h"
#include "platform/ui/services.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/tool_profile.h"

namespace tool {

namespace layout = device::layout;

// Static, so the dot animation is shared by every instance of the page.
int CUpdateFirmDlg::probeCounter = 0;

namespace {

constexpr ui::Colour kFailColour(240, 64, 30);
constexpr ui::Colour kBarColour(25, 134, 199);
// Status lines from top to bottom. OnInitDialog places them by index using its matching ys table.
constexpr int kStatusIds[] = {kFirmDetectText, kFirmConnectText, kFirmVerifyText, kFirmSendText, kFirmResultText};

ui::DialogTemplate PageTemplate() {
  using ui::ControlKind;
  const unsigned v = ui::kVisible;
  ui::DialogTemplate t;
  t.id = 109;
  t.width = 826;
  t.height = 584;
  // OK and Cancel have zero size and no visible flag. The auto-jump button is added only with the
  // profile flag.
  t.controls = {
      {ui::IDOK, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {kFirmPathText, ControlKind::Static, "", 170, 32, 470, 28, v},
      {kFirmDetectText, ControlKind::Static, "Static", 24, 110, 554, 28, v},
      {kFirmConnectText, ControlKind::Static, "Static", 24, 145, 554, 28, v},
      {kFirmVerifyText, ControlKind::Static, "Static", 24, 180, 554, 28, v},
      {kFirmSendText, ControlKind::Static, "Static", 24, 215, 554, 28, v},
      {kFirmResultText, ControlKind::Static, "Static", 24, 285, 554, 28, v},
      {kFirmBrowse, ControlKind::OwnerDrawButton, "浏览", 670, 30, 128, 34, v | ui::kTabStop},
      {kFirmStart, ControlKind::OwnerDrawButton, "开始", 670, 120, 128, 34, v | ui::kTabStop},
      {kFirmStop, ControlKind::OwnerDrawButton, "停止", 670, 170, 128, 34, v | ui::kTabStop},
  };
  if (ToolProfile::Current().firmwareAutoJump)
    t.controls.push_back({kFirmAutoJump, ControlKind::OwnerDrawButton, "AutoJump", 670, 220, 128, 34, v | ui::kTabStop});
  return t;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // An empty path returns false without calling stat. Only regular files count, so a directory
  // named *.bin fails.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CUpdateFirmDlg::CUpdateFirmDlg() : Dialog(PageTemplate()) {
  AttachControl(kFirmBrowse, browseButton);
  AttachControl(kFirmStart, startButton);
  AttachControl(kFirmStop, stopButton);
  if (ToolProfile::Current().firmwareAutoJump) AttachControl(kFirmAutoJump, autoJumpButton);
  OnClicked(kFirmBrowse, [this] { OnBnClickedBrowse(); });
  OnClicked(kFirmStart, [this] { OnBnClickedStart(); });
  OnClicked(kFirmStop, [this] { OnBnClickedStop(); });
  // Registered whatever the profile says, though the control exists only with the profile flag.
  OnClicked(kFirmAutoJump, [this] { OnBnClickedAutoJump(); });
  OnClicked(ui::IDOK, [] {});
  OnClicked(ui::IDCANCEL, [] {});
  SetBackgroundColour(kPageColour);
}

CUpdateFirmDlg::~CUpdateFirmDlg() { JoinWorker(); }

// Blocks until a running send returns, then removes the exit stop. It runs before each new send
// and in SendFinished.
void CUpdateFirmDlg::JoinWorker() {
  if (worker_.joinable()) worker_.join();
  exitStop_.Clear();
}

bool CUpdateFirmDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  DragAcceptFiles(true);
  struct Place {
    CMybutton* button;
    int y, bitmap;
  };
  const Place places[] = {{&browseButton, 30, Res(548, 514)},
                          {&startButton, 120, Res(568, 515)},
                          {&stopButton, 170, Res(569, 516)},
                          {&autoJumpButton, 220, 597}};
  for (const Place& p : places) {
    // Skipped without the profile flag, because the button was never attached.
    if (p.button == &autoJumpButton && !ToolProfile::Current().firmwareAutoJump) continue;
    p.button->setGeometry(670, p.y, 128, 34);
    p.button->SetBitmap(p.bitmap, 34, 128);
  }
  statusFont = ui::Font::Create(17, 9, 400, PageFace());
  if (QLabel* path = GetStatic(kFirmPathText)) path->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  if (QWidget* w = GetDlgItem(kFirmPathText)) {
    w->setFont(statusFont.Qt());
    w->setGeometry(170, 32, 470, 28);
  }
  SetDlgItemText(kFirmPathText, "");
  ResetStatusTexts();
  // The same 580x25 area at (28, 250) where OnPaint draws the progress bar, so invalidating it
  // repaints only the bar.
  progressRect = ui::Rect(28, 250, 608, 275);
  const int ys[] = {110, 145, 180, 215, 285};
  for (int i = 0; i < 5; ++i) {
    if (QWidget* w = GetDlgItem(kStatusIds[i])) {
      w->setFont(statusFont.Qt());
      w->setGeometry(24, ys[i], 554, 28);
    }
  }
  return true;
}

// Return and Escape are reported as handled. Other keys go on to normal processing.
bool CUpdateFirmDlg::PreTranslateKeyDown(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CUpdateFirmDlg::OnBnClickedBrowse() {
  // The file dialog runs modally inside this call, so a second click while it is open returns
  // here.
  if (fileDialogOpen_) return;
  fileDialogOpen_ = true;
  ui::FileDialogRequest request;
  request.title = Tr("选择固件文件", "Select the firmware file");
  request.filterDescription = "FirmWare";
  request.pattern = "*.bin";
  request.defaultExtension = "*.bin";
  const std::optional<std::string> path = ui::Files().Run(this, request);
  if (path) SetDlgItemText(kFirmPathText, *path);
  fileDialogOpen_ = false;
}

void CUpdateFirmDlg::OnDropFiles(const std::vector<std::string>& paths) {
  // Only the first dropped path is used.
  if (paths.empty()) return;
  // The whole path: a cut one would name another file.
  const std::string& path = paths.front();
  const size_t at = path.find(".bin");
  // Any path with ".bin" at index 2 or later is taken: "/x.bin" has it at 2 and is accepted, while
  // "a.bin" has it at 1 and is dropped.
  if (at == std::string::npos || at < 2) return;
  SetDlgItemText(kFirmPathText, path);
}

void CUpdateFirmDlg::ResetStatusTexts() {
  for (int id : kStatusIds) SetDlgItemText(id, "");
  shownProgress = 0;
  // Clearing deviceFound lets Stop work again.
  deviceFound = 0;
  InvalidateRect(progressRect, false);
}

void CUpdateFirmDlg::OnBnClickedStart() {
  // Ignored while a send has the button disabled.
  if (!startButton.isEnabled()) return;
  ResetStatusTexts();
  const std::string path = GetDlgItemText(kFirmPathText);
  if (!FileExists(path)) {
    // detecting = 0 turns the detect line red to show the missing-file message.
    detecting = 0;
    SetDlgItemText(kFirmDetectText, Tr("固件文件不存在, 请重新选择。",
                                       "Firmware file does not exist, please re-select the firmware."));
    return;
  }
  detecting = 1;
  SetTimer(1, 200);
}

void CUpdateFirmDlg::OnBnClickedStop() {
  // Once the bootloader is found, Stop does nothing. Otherwise it clears the status lines and
  // stops polling.
  if (deviceFound) return;
  ResetStatusTexts();
  KillTimer(1);
}

void CUpdateFirmDlg::OnBnClickedAutoJump() {
  autoJump = autoJump ? 0 : 1;
  // Disabled after one click, so auto jump can be chosen once per page.
  autoJumpButton.setEnabled(false);
}

void CUpdateFirmDlg::PollBootloader() {
  const bool selects = ToolProfile::Current().firmwareSelectsBootloader;
  if (device::DeviceCommands* commands = device::DeviceCommands::Instance()) {
    // The jump goes to the frame's application, the probe to its bootloader.
    if (selects) commands->SelectDevice();
    if (device::HidDevice* dev = commands->Device()) {
      device::Report req{}, reply{};
      req[0] = device::kAppReport;
      req[layout::kGroupByte] = layout::boot::kJump.group;
      req[layout::kSubByte] = layout::boot::kJump.sub;
      layout::boot::kJumpValue.Put(req.data(), 1);
      dev->Transact(req, reply, device::DeviceCommands::kDefaultTimeoutMs);
    }
  }
  device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
  if (engine && selects) engine->SelectBootloader();
  if (engine) engine->SetProgress(0);
  const char* detectText = Tr("检测设备", "Detecting Equipment  . . .");
  // While no bootloader answers, the dots cycle. The counter goes 1, 2, 3 to show one to three
  // dots, and then is set to -1, so the next tick gives 0 and no dots. Any value outside 0..3 also
  // shows no dots.
  if (!engine || engine->ProbeBootloader() != 0) {
    static const char* const kSuffixes[] = {"", "  .", "  . .", "  . . ."};
    ++probeCounter;
    const int n = probeCounter >= 0 && probeCounter <= 3 ? probeCounter : 0;
    SetDlgItemText(kFirmDetectText, std::string(detectText) + kSuffixes[n]);
    if (probeCounter >= 3) probeCounter = -1;
    return;
  }
  // From here Stop is ignored until ResetStatusTexts clears this.
  deviceFound = 1;
  SetDlgItemText(kFirmDetectText, std::string(detectText) + "  . . .");
  const int version = engine->SelectImageSize();
  char line[160];
  // SelectImageSize's result is shown in hex, padded with spaces to four digits.
  std::snprintf(line, sizeof line,
                Tr("设备连接成功, BOOTLOAD版本号:0x%4x  . . .", "The device is connected, BOOTLOAD version:0x%4x  . . ."),
                unsigned(version));
  SetDlgItemText(kFirmConnectText, line);
  // The worker sends the file verified here; the engine refuses it if it
  // changed since.
  const std::string path = GetDlgItemText(kFirmPathText);
  // 0 means the image matches, and 60, 61 and 62 get their own messages. Any other code leaves the
  // verify line empty. In every case timer 1 is killed below, so a failed check needs another
  // Start.
  const int rc = engine->VerifyImage(path);
  firmwareMatched = 0;
  if (rc == 0) {
    // Disabling Start makes Sending() true for as long as the worker runs.
    stopButton.setEnabled(false);
    startButton.setEnabled(false);
    firmwareMatched = 1;
    SetDlgItemText(kFirmVerifyText, Tr("固件匹配成功  . . .", "Matching the correct firmware  . . ."));
    SetDlgItemText(kFirmSendText, Tr("正在更新固件到设备  . . .", "Updating data to the device  . . ."));
    StartSend(path);
    SetTimer(2, 10);
  } else if (rc == 60) {
    SetDlgItemText(kFirmVerifyText, Tr("打开固件文件失败  . . .", "Failed to open the firmware file  . . ."));
  } else if (rc == 61) {
    SetDlgItemText(kFirmVerifyText, Tr("固件文件格式错误  . . .", "Firmware malformed  . . ."));
  } else if (rc == 62) {
    SetDlgItemText(kFirmVerifyText, Tr("固件与设备匹配错误  . . .", "Firmware and device mismatch  . . ."));
  }
  KillTimer(1);
}

void CUpdateFirmDlg::StartSend(const std::string& path) {
  // Assigning to a joinable std::thread terminates the program, so any earlier worker is joined
  // first.
  JoinWorker();
  ++sends;
  device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
  const ui::UiPoster poster = Poster();
  // The worker gets its own copies of path and poster. Its result reaches SendFinished on the UI
  // thread through the poster.
  worker_ = std::thread([this, engine, path, poster] {
    const int rc = engine->SendImage(path);
    poster.Post([this, rc] { SendFinished(rc); });
  });
  // If the program ends through exit(), this stop waits for the send to return.
  exitStop_.Keep([this] { JoinWorker(); });
}

bool CUpdateFirmDlg::Sending() const { return !startButton.isEnabled() && firmwareMatched && worker_.joinable(); }

// While a send runs, stores close to be run by SendFinished and returns true. Otherwise it returns
// false and stores nothing.
bool CUpdateFirmDlg::CloseAfterSend(std::function<void()> close) {
  if (!Sending()) return false;
  closeAfterSend_ = std::move(close);
  return true;
}

void CUpdateFirmDlg::SendFinished(int rc) {
  JoinWorker();
  if (rc != 0) {
    // Stops the progress timer. updateDone = 0 turns the result line red.
    KillTimer(2);
    updateDone = 0;
    SetDlgItemText(kFirmResultText, Tr("设备连接异常, 请重试。", "Devices are connected correctly, please try again."));
  } else {
    // On success timer 2 keeps running until progress reaches 100.
    retryCount = 0;
    updateDone = 1;
    SetDlgItemText(kFirmResultText, Tr("固件更新完成  . . .", "The firmware update is complete  . . ."));
  }
  startButton.setEnabled(true);
  stopButton.setEnabled(true);
  if (closeAfterSend_) {
    // The tool is closing: no restart, whatever the result.
    KillTimer(2);
    retryCount = 0;
    // The callback is moved out and the member cleared before the call, so it runs at most once
    // even if close re-enters this page.
    const std::function<void()> close = std::move(closeAfterSend_);
    closeAfterSend_ = nullptr;
    close();
    return;
  }
  if (rc == 0) return;
  // Example: with firmwareRestarts 2, the first two failures call Start again, and the third
  // resets retryCount to 0 and stops. Start works because the buttons were enabled again above.
  if (retryCount < ToolProfile::Current().firmwareRestarts) {
    ++retryCount;
    OnBnClickedStart();
  } else {
    retryCount = 0;
  }
}

void CUpdateFirmDlg::OnTimer(int id) {
  if (id == 1) {
    PollBootloader();
  } else if (id == 2) {
    device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
    // Shows 0 without an engine. Only a value of exactly 100 stops the timer.
    shownProgress = engine ? engine->Progress() : 0.0f;
    if (shownProgress == 100.0f) {
      KillTimer(2);
      // AutoJump: the home page a second later, without blocking the UI.
      if (autoJump && ToolProfile::Current().firmwareAutoJump) SetTimer(3, 1000);
    }
    InvalidateRect(progressRect, false);
  } else if (id == 3) {
    KillTimer(3);
    // showHome may be empty, in which case the timer only ends.
    if (showHome) showHome();
  }
}

bool CUpdateFirmDlg::OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) {
  // Statics get the page background and ink colour. Other control types return false and keep
  // their defaults.
  if (type != ui::CtlType::Static) return false;
  colours.brush = ui::Brush::Solid(kPageColour);
  colours.bkMode = ui::BkMode::Transparent;
  colours.textColour = kInkColour;
  const int id = control ? control->property("ctrlId").toInt() : 0;
  // Turns red: the detect line after a missing file, the verify line while no image has matched,
  // and the result line while no update is done, including before any run.
  if ((id == kFirmDetectText && !detecting) || (id == kFirmVerifyText && !firmwareMatched) ||
      (id == kFirmResultText && !updateDone))
    colours.textColour = kFailColour;
  return true;
}

void CUpdateFirmDlg::OnPaint(ui::Dc& windowDc) {
  QImage offscreen(829, 584, QImage::Format_RGB32);
  {
    ui::Dc dc(&offscreen);
    dc.FillSolidRect(ui::Rect(0, 0, 829, 584), kPageColour);
    dc.SetBkMode(ui::BkMode::Transparent);
    dc.SetTextColor(kInkColour);
    dc.SelectFont(ui::Font::Create(20, 10, 700, PageFace()));
    dc.TextOut(20, 38, std::string(Tr("选择固件文件", "Select Firmware")));
    dc.SelectPen(ui::Pen(ui::PenStyle::Solid, 1, kRuleColour));
    dc.MoveTo(5, 90);
    dc.LineTo(820, 90);
    dc.MoveTo(635, 90);
    dc.LineTo(635, 579);
    for (int y : {140, 175, 210, 245, 280, 315}) {
      dc.MoveTo(20, y);
      dc.LineTo(615, y);
    }
    if (shownProgress > 0) {
      // 580 pixels at 100%: 50% gives 290 pixels. The percent text needs more than 40 pixels, so
      // 7% (40 px) shows none and 8% (46 px) shows it.
      const int w = int(shownProgress * 580 / 100);
      dc.FillSolidRect(ui::Rect::FromSize(28, 250, w, 25), kBarColour);
      if (w > 40) {
        dc.SelectFont(statusFont);
        dc.SetTextColor(kPageColour);
        dc.TextOut(40, 255, std::to_string(int(shownProgress)) + "%");
      }
    }
  }
  windowDc.BitBlt(0, 0, 829, 584, offscreen, 0, 0);
}

}  // namespace tool
