#include "platform/ui/app.h"

#include <QApplication>

#include <memory>

#include "platform/ui/dc.h"

namespace ui {

namespace {
WinApp* g_app = nullptr;
}

WinApp::WinApp() { g_app = this; }
WinApp::~WinApp() {
  if (g_app == this) g_app = nullptr;
}
WinApp* WinApp::Current() { return g_app; }

int WinApp::Run(int argc, char** argv) {
  std::unique_ptr<QApplication> own;
  if (!QCoreApplication::instance()) {
    // The pages are laid out in pixels; keep them one to one.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    own = std::make_unique<QApplication>(argc, argv);
  }
  InstallFontSubstitutions();
  InitInstance();
  return exitCode;
}

}  // namespace ui
