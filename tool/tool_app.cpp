#include "tool/tool_app.h"

#include <QApplication>

#include <string>

#include "device/device_commands.h"
#include "device/firmware/firmware_updater.h"
#include "device/hid_device.h"
#include "platform/sys/named_mutex.h"
#include "platform/ui/services.h"
#include "tool/bitmaps.h"
#include "tool/main_dlg.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

// Why the lock folder could not be used, in the build's language.
std::string LockProblemText(const platform::LockProblem& p) {
  return English() ? platform::DescribeLockProblem(p) : platform::DescribeLockProblemInChinese(p);
}

}  // namespace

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
  SetLanguage(language);
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Norvash");
  QApplication::setQuitOnLastWindowClosed(false);
  // Message boxes and file dialogs carry the tool's icon too.
  QApplication::setWindowIcon(AppIcon());
  int rc = 0;
  {
    CNorvashTestApp theApp;
    rc = theApp.Run(argc, argv);
  }
  // The device link's objects go in their fixed order before exit.
  device::FirmwareUpdater::DestroyInstance();
  device::DeviceCommands::DestroyInstance();
  device::HidDevice::DestroyInstance();
  return rc;
}

}  // namespace tool
