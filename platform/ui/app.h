// The application object: one per program, constructed before main runs
// its start-up, as the tool's design expects.
#pragma once

namespace ui {

class Wnd;

class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // Start-up; returning false ends the program after it.
  virtual bool InitInstance() = 0;
  static WinApp* Current();

  // Creates the Qt application (unless one exists), installs the font
  // faces and runs InitInstance. Returns the exit code.
  int Run(int argc, char** argv);

  Wnd* mainWnd = nullptr;
  // What Run returns; start-up sets it when it fails.
  int exitCode = 0;
};

}  // namespace ui
