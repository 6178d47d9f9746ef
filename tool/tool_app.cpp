#include "tool/tool_app.h"

#include <QApplication>

#include <cerrno>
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

// The reason of a system call's failure as the Chinese build says it.
std::string ChineseReason(int err) {
  switch (err) {
    case EACCES: return "权限不足";
    case EPERM: return "不允许的操作";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EEXIST: return "已存在同名的项";
    case ELOOP: return "符号链接层数过多";
    case ENAMETOOLONG: return "路径过长";
    case EROFS: return "文件系统只读";
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出磁盘配额";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENOMEM: return "内存不足";
    case EIO: return "输入输出错误";
    default: return "错误 " + std::to_string(err);
  }
}

// Why the lock folder could not be used, in the build's language.
std::string LockProblemText(const platform::LockProblem& p) {
  if (English()) return platform::DescribeLockProblem(p);
  using Kind = platform::LockProblem::Kind;
  const std::string reason = "：" + ChineseReason(p.err);
  switch (p.kind) {
    case Kind::None: return {};
    case Kind::FolderNotPrivate: return "锁文件夹 " + p.path + " 不是本用户的私有文件夹，拒绝使用";
    case Kind::FolderNotInspected: return "无法检查锁文件夹 " + p.path + reason;
    case Kind::FolderNotCreated: return "无法创建锁文件夹 " + p.path + reason;
    case Kind::FolderNotOpened: return "无法打开锁文件夹 " + p.path + reason;
    case Kind::FileNotOpened: return "无法打开锁文件 " + p.path + reason;
    case Kind::FileNotRegular: return "锁文件 " + p.path + " 不是普通文件";
    case Kind::FileNotLocked: return "无法锁定 " + p.path + reason;
  }
  return {};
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
