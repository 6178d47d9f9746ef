// The screen recorder's floating toolbar: Record, Stop and a clock. It drives
// the outside recorder ("KervinRecorder" on the message bus) and, when the
// recorder reports the end, offers to save the recording.
#pragma once

#include <QtWidgets/QToolBar>

#include <memory>

class QLabel;
class QTimer;

namespace platform::msgbus {
class Bus;
class Endpoint;
}  // namespace platform::msgbus

class RecordToolBar : public QToolBar {
  Q_OBJECT
 public:
  static constexpr uint32_t kRecorderCommand = 2127;
  static constexpr uint32_t kRecorderNotify = 2128;
  // About 30 s of polls at 1500 ms before a recorder that never appears is given up.
  static constexpr int kMaxPolls = 20;

  // `bus` (not owned) is the board's; null: the installed or the socket bus.
  RecordToolBar(const QString& title, QWidget* parent = nullptr, platform::msgbus::Bus* bus = nullptr);
  ~RecordToolBar() override;

  // The bus the toolbar talks on (not owned); null: the process's socket bus.
  static void setBus(platform::msgbus::Bus* bus);
  static platform::msgbus::Bus* bus();
  // The recording's path: "zev_vedio.avi" in the user's private temporary
  // folder, which outlives the board; empty when that folder is unsafe.
  static QString recordingPath();

  // The toolbar's bus endpoint id, which it passes as its window id (0: none).
  int64_t windowId() const;
  QAction* recordAction() const { return recordAction_; }
  QAction* stopAction() const { return stopAction_; }
  QLabel* clockLabel() const { return clockLabel_; }
  QTimer* clockTimer() const { return clockTimer_; }
  QTimer* pollTimer() const { return pollTimer_; }
  bool isStarted() const { return started_; }
  int elapsedSeconds() const { return seconds_; }
  static QString clockText(int hours, int minutes, int seconds);

 public slots:
  void recordStart();
  void recordStop();
  void recordTime();
  void recordOpen();
  void timeoutRunRecorder();
  // A notification from the recorder, on the UI thread.
  void recorderNotify(int code, qint64 value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int64_t findRecorder() const;
  platform::msgbus::Bus* bus_;
  void send(int64_t recorder, int64_t wParam, int64_t lParam);
  void showClock();

  QTimer* clockTimer_;
  QTimer* pollTimer_;
  QAction* recordAction_;
  QAction* stopAction_;
  QLabel* clockLabel_;
  int seconds_ = 0;
  int pressX_ = 0;
  int pressY_ = 0;
  bool started_ = false;
  int polls_ = 0;
  std::unique_ptr<platform::msgbus::Endpoint> endpoint_;
};
