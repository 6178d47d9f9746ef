// The firmware update page (template 109), a child page of the advanced
// page: the operator picks an image (file dialog or drop), Start sends the
// frame into its bootloader and probes for it every 200 ms; once it
// answers, the image is verified here on the UI thread and a worker sends
// exactly that file while a 10 ms timer shows the progress.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/dialog.h"
#include "tool/exit_stops.h"
#include "tool/mybutton.h"

namespace tool {

enum UpdateFirmId : int {
  kFirmStart = 1000,
  kFirmStop = 1001,
  kFirmBrowse = 1004,
  kFirmAutoJump = 1041,
  kFirmPathText = 2050,
  kFirmConnectText = 2051,
  kFirmSendText = 2053,
  kFirmResultText = 2054,
  kFirmDetectText = 2055,
  kFirmVerifyText = 2063,
};

class CUpdateFirmDlg : public ui::Dialog {
 public:
  CUpdateFirmDlg();
  // Waits for a send in progress: the worker uses the page and the engine.
  ~CUpdateFirmDlg() override;

  bool OnInitDialog() override;
  void OnPaint(ui::Dc& dc) override;
  bool OnCtlColor(ui::CtlColour& colours, QWidget* control, ui::CtlType type) override;
  bool PreTranslateKeyDown(int vk) override;
  void OnTimer(int id) override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  void OnHelp() override {}

  void OnBnClickedBrowse();
  void OnBnClickedStart();
  void OnBnClickedStop();
  void OnBnClickedAutoJump();
  void ResetStatusTexts();
  // Timer 1: the jump request and one probe of the bootloader.
  void PollBootloader();
  // True while a send runs on the worker.
  bool Sending() const;
  // A close asked for during a send: `close` runs once the send has ended,
  // with no automatic restart after a failure. False (and `close` dropped)
  // when no send runs.
  bool CloseAfterSend(std::function<void()> close);

  // Shows the home page (the main window sets it); AutoJump calls it.
  std::function<void()> showHome;

  CMybutton browseButton, startButton, stopButton, autoJumpButton;
  ui::Font statusFont;
  int deviceFound = 0;
  int detecting = 0;
  int firmwareMatched = 0;
  int updateDone = 0;
  int autoJump = 0;
  int retryCount = 0;
  float shownProgress = 0;
  ui::Rect progressRect{28, 250, 608, 275};
  // Sends started (tests).
  int sends = 0;

  // The probe counter of the detection animation (process-wide).
  static int probeCounter;

 private:
  void StartSend(const std::string& path);
  void SendFinished(int rc);
  void JoinWorker();

  std::thread worker_;
  ExitStop exitStop_;  // from a send's start to its join: the exit waits for the send
  bool fileDialogOpen_ = false;
  std::function<void()> closeAfterSend_;
};

}  // namespace tool
