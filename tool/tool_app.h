// The application object and the programs' shared start-up.
#pragma once

#include <memory>

#include "platform/ui/app.h"
#include "tool/language.h"

namespace platform {
class SingleInstance;
}

namespace tool {

class CNorvashTestDlg;

class CNorvashTestApp : public ui::WinApp {
 public:
  CNorvashTestApp();
  ~CNorvashTestApp() override;
  // Start-up: single instance "NORVASH", then the main window, modally.
  // Returns false: the program ends when the main window closes.
  bool InitInstance() override;
  // Whether the last InitInstance ran the main window.
  bool RanMainWindow() const { return ranMainWindow_; }
  // An end signal: the main window closes as by its close button, and
  // whatever modal window is open over it is cancelled.
  void EndBySignal();

  // The programs: a running calibration is left at exit too
  // (LeaveCalibrationAtExit). Off for the tests that run the application in
  // their own process.
  bool leaveCalibrationAtExit = false;

 private:
  std::unique_ptr<platform::SingleInstance> instance_;
  bool ranMainWindow_ = false;
};

// main() of both programs.
int RunTool(int argc, char** argv, Language language);

}  // namespace tool
