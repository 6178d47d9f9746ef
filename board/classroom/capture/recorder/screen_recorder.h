// The screen recorder behind the board's recorder toolbar: answers the
// toolbar's commands and records the X display with ffmpeg into the file
// it was started with. Runs on the UI thread of its own small program.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>

class QProcess;

namespace platform::msgbus {
class Bus;
}

class ScreenRecorder : public QObject {
  Q_OBJECT
 public:
  static constexpr char kTitle[] = "KervinRecorder";

  // `display` is the X display (":0"); `size` its width x height ("1920x1080").
  ScreenRecorder(platform::msgbus::Bus& bus, const QString& output, const QString& display, const QString& size,
                 QObject* parent = nullptr);
  ~ScreenRecorder() override;

  // ffmpeg's arguments for a recording.
  QStringList arguments() const;
  bool isRecording() const;

 public slots:
  // A command (message 2127) with its parameters.
  void command(qint64 code, qint64 value);

 signals:
  // The toolbar went away: the program may end.
  void released();

 private:
  void notify(int64_t code, int64_t value);
  void finished();

  platform::msgbus::Bus& bus_;
  const QString output_;
  const QString display_;
  const QString size_;
  int64_t toolbar_ = 0;
  QProcess* ffmpeg_ = nullptr;
  bool releasing_ = false;
  bool announced_ = false;
};
