// The screen recorder behind the board's recorder toolbar: answers the
// toolbar's commands and records the X display with ffmpeg into the file
// it was started with. Runs on the UI thread of its own small program.
// It lives only as long as the toolbar it answers to, and ffmpeg only as
// long as it does.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>

#include "board/classroom/capture/video_output.h"

class QProcess;
class QTimer;

namespace platform::msgbus {
class Bus;
}

class ScreenRecorder : public QObject {
  Q_OBJECT
 public:
  static constexpr char kTitle[] = "KervinRecorder";
  // The editor encodes frames at ffmpeg's default rate; recording at the same
  // rate keeps a recording's length through the editor.
  static constexpr int kFrameRate = 25;
  // How often the toolbar is looked for, and how long a recorder nobody
  // registered with waits before it ends.
  static constexpr int kCheckMs = 1000;
  static constexpr int kUnclaimedMs = 60000;
  // The value of the end (1006) when ffmpeg ended by itself or failed: what
  // it wrote may be cut short. 0 is an end that was asked for.
  static constexpr int64_t kEndedEarly = 1;
  // The value of the end when Stop ended it but the file is not whole (its
  // end could not be written: a full disk). The reason comes as the bytes.
  static constexpr int64_t kNotWhole = 2;

  // `display` is the X display (":0"); `size` its width x height ("1920x1080").
  ScreenRecorder(platform::msgbus::Bus& bus, const QString& output, const QString& display, const QString& size,
                 QObject* parent = nullptr);
  ~ScreenRecorder() override;

  // ffmpeg's arguments for a recording.
  QStringList arguments() const;
  bool isRecording() const;
  // ffmpeg by absolute path; tests point it elsewhere.
  void setProgram(const QString& path) { program_ = path; }
  void setUnclaimedMs(int ms) { unclaimedMs_ = ms; }
  // The process id of the guard ffmpeg runs below (it ends after ffmpeg), 0 when none.
  qint64 ffmpegPid() const;

 public slots:
  // A command (message 2127) with its parameters.
  void command(qint64 code, qint64 value);
  // The program is asked to end (a signal): a recording is finished and
  // written, the toolbar hears the end, and then `released` follows.
  void shutdown();
  // Looks for the toolbar; one gone, or none for too long, ends the program.
  void checkToolbar();

 signals:
  // The toolbar went away: the program may end.
  void released();

 private:
  void notify(int64_t code, int64_t value, const QString& reason = QString());
  void finished(int exitCode, int exitStatus);
  // ffmpeg is asked to end the recording: it writes the file's index and ends.
  void stopFfmpeg();
  void release();
  void endFfmpeg();

  platform::msgbus::Bus& bus_;
  const QString output_;
  const QString display_;
  const QString size_;
  QString program_;
  int64_t toolbar_ = 0;
  QProcess* ffmpeg_ = nullptr;
  // What ffmpeg said, and the frames it reported written.
  videooutput::FfmpegLog log_;
  qint64 frames_ = 0;
  QTimer* check_;
  QElapsedTimer unclaimed_;
  int unclaimedMs_ = kUnclaimedMs;
  bool releasing_ = false;
  bool announced_ = false;
  bool stopAsked_ = false;
};
