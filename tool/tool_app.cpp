#include "tool/tool_app.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "device/device_commands.h"
#include "device/firmware/firmware_updater.h"
#include "device/hid_device.h"
#include "platform/end_signals.h"
#include "platform/frame/touch_focus.h"
#include "platform/frame/window_place.h"
#include "platform/sys/named_mutex.h"
#include "platform/ui/services.h"
#include "tool/bitmaps.h"
#include "tool/calibration_leave.h"
#include "tool/main_dlg.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

// Why the lock folder could not be used, in the build's language.
std::string LockProblemText(const platform::LockProblem& p) {
  return English() ? platform::DescribeLockProblem(p) : platform::DescribeLockProblemInChinese(p);
}

// Cancels every modal window open over `main` (the tool's own questions,
// message boxes, file dialogs), as a window-manager close would: their
// loops return once the caller's turn of the event loop is over.
void CancelOpenModals(const ui::Wnd* main) {
  std::vector<QPointer<QWidget>> open;
  for (QWidget* w : QApplication::topLevelWidgets()) open.emplace_back(w);
  for (const QPointer<QWidget>& w : open) {
    if (!w || w == main) continue;
    if (auto* dialog = dynamic_cast<ui::Dialog*>(w.data())) {
      if (dialog->InModalLoop()) dialog->OnCancel();
    } else if (auto* box = qobject_cast<QDialog*>(w.data())) {
      if (box->isVisible()) box->reject();
    }
  }
}

}  // namespace

void CNorvashTestApp::EndBySignal() {
  // The close button's path: a running calibration view leaves without its
  // save question; during a firmware send the close waits for its end.
  if (auto* main = dynamic_cast<CNorvashTestDlg*>(mainWnd)) main->OnBnClickedClose();
  // A question still open would keep its loop, and the main window's under
  // it, running for good.
  CancelOpenModals(mainWnd);
}

CNorvashTestApp::CNorvashTestApp() = default;
CNorvashTestApp::~CNorvashTestApp() = default;

bool CNorvashTestApp::InitInstance() {
  ranMainWindow_ = false;
  // A lock that the system drops with its holder, so a crashed tool never
  // keeps the next one from starting.
  exitCode = 0;
  instance_ = std::make_unique<platform::SingleInstance>("NORVASH");
  if (!instance_->Acquired()) {
    // Only a lock held by another process means another instance runs;
    // anything else (an unusable lock folder) is said, not hidden.
    const std::string error = LockProblemText(instance_->Problem());
    instance_.reset();
    if (!error.empty()) {
      ui::MessageBox(nullptr, std::string(Tr("无法启动：", "Cannot start: ")) + error, ToolProfile::Current().programName,
                     ui::MB_OK | ui::MB_ICONERROR);
      exitCode = 1;
    }
    return false;
  }
  // The toolkit ends the program by exit() when its display goes away, past
  // every close path: a running calibration is then left at exit.
  if (leaveCalibrationAtExit) LeaveCalibrationAtExit();
  // The registry key of the original start-up has no use here: the tool
  // stores no settings.
  {
    CNorvashTestDlg dlg;
    mainWnd = &dlg;
    ranMainWindow_ = true;
    dlg.DoModal();
    mainWnd = nullptr;
  }
  instance_.reset();
  return false;
}

int RunTool(int argc, char** argv, Language language) {
  platform::ignoreBrokenPipes();
  SetLanguage(language);
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Norvash");
  QApplication::setQuitOnLastWindowClosed(false);
  // Message boxes and file dialogs carry the tool's icon too.
  QApplication::setWindowIcon(AppIcon());
  platform::WindowPlaceKeeper placeKeeper;
  app.installEventFilter(&placeKeeper);
  platform::TouchFocus touchFocus;
  app.installEventFilter(&touchFocus);
  int rc = 0;
  {
    CNorvashTestApp theApp;
    theApp.leaveCalibrationAtExit = true;
    // TERM, INT and HUP (a log-out, Ctrl+C, a script's clean-up) end the
    // tool as its close button does: otherwise a calibration view would
    // leave the frame in its mouse mode and in calibration.
    std::unique_ptr<QSocketNotifier> signalled(platform::watchEndSignals(nullptr));
    if (signalled)
      QObject::connect(signalled.get(), &QSocketNotifier::activated, [&theApp] { theApp.EndBySignal(); });
    rc = theApp.Run(argc, argv);
    // A view that went with its window without leaving (the loops ended by
    // a quit of the toolkit's own) is left here, while the link is up.
    SendKeptCalibrationLeave();
    // No loop reads the pipe any more: a later signal ends the program.
    signalled.reset();
    for (int sig : platform::kEndSignals) std::signal(sig, SIG_DFL);
  }
  // The device link's objects go in their fixed order before exit.
  device::FirmwareUpdater::DestroyInstance();
  device::DeviceCommands::DestroyInstance();
  device::HidDevice::DestroyInstance();
  return rc;
}

}  // namespace tool
