// The screen recorder's floating toolbar: Record, Stop and a clock. It drives
// the outside recorder ("KervinRecorder" on the message bus) and, when the
// recorder reports the end, offers to save the recording.
#pragma once

#include <QtCore/QElapsedTimer>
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
  // How often the recorder is looked for while it records, and how long its
  // ffmpeg is given to finish the file once the recorder is gone.
  static constexpr int kWatchMs = 1000;
  static constexpr int kFfmpegEndMs = 10000;
  // The values of the end (1006): the recorder's own (screen_recorder.h).
  static constexpr qint64 kEndedEarly = 1;
  static constexpr qint64 kNotWhole = 2;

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
  QTimer* watchTimer() const { return watchTimer_; }
  bool isStarted() const { return started_; }
  int elapsedSeconds() const { return seconds_; }
  static QString clockText(int hours, int minutes, int seconds);

 public slots:
  void recordStart();
  void recordStop();
  void recordTime();
  void recordOpen();
  void timeoutRunRecorder();
  // A notification from the recorder, on the UI thread; `reason` is what
  // the recorder said of an end that did not go as asked.
  void recorderNotify(int code, qint64 value, const QString& reason = QString());
  // Looks for the recorder while it records; one that is gone is said.
  void watchRecorder();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int64_t findRecorder() const;
  platform::msgbus::Bus* bus_;
  void send(int64_t recorder, int64_t wParam, int64_t lParam);
  void showClock();
  void startWatching();
  // The recorder went without its end: said, and what it recorded offered.
  void recorderGone();
  bool ffmpegRunning() const;

  QTimer* clockTimer_;
  QTimer* pollTimer_;
  QTimer* watchTimer_;
  QAction* recordAction_;
  QAction* stopAction_;
  QLabel* clockLabel_;
  int seconds_ = 0;
  int pressX_ = 0;
  int pressY_ = 0;
  bool started_ = false;
  int polls_ = 0;
  // From the start told to the recorder until its end is heard or said.
  bool watching_ = false;
  // Since when the recorder is found gone; not valid while it is there.
  QElapsedTimer goneSince_;
  // Its ffmpeg, as the recorder reported with the start; 0: not known.
  qint64 ffmpegPid_ = 0;
  // The recorder's death was said: its end, should it still come, is not said again.
  bool goneSaid_ = false;
  std::unique_ptr<platform::msgbus::Endpoint> endpoint_;
};
