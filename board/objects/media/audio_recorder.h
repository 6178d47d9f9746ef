// AudioRecorder: records the microphone into a raw PCM file and turns it into
// a WAV file when the recording stops.
//
// The capture source is created and driven on the recorder's own (the UI)
// thread; only the PCM-to-WAV conversion runs on a worker thread, so no
// command blocks the caller. Commands given while the conversion runs are
// queued and carried out, in order, once it has finished.
//
// stateChange(active) is emitted only once capture has really begun (a
// source that cannot start gives startFailed instead), suspended after a
// pause, stopped after the WAV file has been written.
#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/exit_stops.h"

class AudioCaptureSource;
class QThread;

class AudioRecorder : public QObject {
  Q_OBJECT

 public:
  // Takes the source, or creates one through createAudioCaptureSource().
  explicit AudioRecorder(AudioCaptureSource* source = nullptr, QObject* parent = nullptr);
  // Ends a running capture and waits for a running conversion.
  ~AudioRecorder() override;

  void setFileNames(const QString& rawPath, const QString& wavPath);
  QString rawPath() const { return m_rawPath; }
  QString wavPath() const { return m_wavPath; }
  AudioCaptureSource* source() const { return m_source; }

  void startRecord();
  void pauseRecord();
  void stopRecord();

  // Capturing or paused.
  bool isRecording() const { return m_phase == Phase::Starting || m_phase == Phase::Recording || m_phase == Phase::Paused; }
  bool isConverting() const { return m_phase == Phase::Converting; }
  bool isIdle() const { return m_phase == Phase::Idle; }

  // Writes the WAV file for raw samples of the given PCM format: header from
  // the format, data in whole sample frames (a trailing partial frame is
  // dropped). False when either file cannot be opened or the format is not
  // PCM that a WAV file can describe.
  static bool pcmToWav(const QString& rawPath, const QString& wavPath, const QAudioFormat& format);

  // Runs on the worker before each conversion (tests hold the worker there).
  void setBeforeConversionHook(std::function<void()> hook) { m_beforeConversion = std::move(hook); }

 signals:
  void stateChange(QAudio::State state);
  void startFailed();

 private slots:
  void sourceStateChanged(QAudio::State state);
  void conversionFinished();

 private:
  enum class Phase { Idle, Starting, Recording, Paused, Converting };

  void runCommand(const QString& command);
  void runQueued();
  void finishCapture();

  AudioCaptureSource* m_source = nullptr;  // child
  QFile m_rawFile;
  QString m_rawPath;
  QString m_wavPath;
  Phase m_phase = Phase::Idle;
  QStringList m_queue;
  QThread* m_worker = nullptr;
  // Kept while the conversion runs: an exit() (the display gone) waits for
  // the whole file before the libraries are torn down.
  platform::ExitStop m_exitStop;
  std::function<void()> m_beforeConversion;
};
