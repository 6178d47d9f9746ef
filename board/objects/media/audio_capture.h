// Microphone capture behind an interface, so the recorder can be driven by a
// fake source where there is no microphone (tests, machines without sound).
//
// A source lives on the thread that created it and is driven only from
// there. It writes raw PCM into the sink it is started with.
#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAudioInput;
class QIODevice;

class AudioCaptureSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~AudioCaptureSource() override;

  // The format the samples arrive in: the one asked for, or the device's
  // nearest when it cannot give that.
  virtual QAudioFormat format() const = 0;
  // Starts capturing into sink. False when there is no usable device or it
  // cannot be opened; then nothing was started. Capture has really begun
  // once the state turns active.
  virtual bool start(QIODevice* sink) = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // Stops and hands every sample captured so far to the sink.
  virtual void stop() = 0;
  virtual QAudio::State state() const = 0;

  // 8000 Hz, 2 channels, 16-bit signed little-endian PCM.
  static QAudioFormat requestedFormat();

 signals:
  void stateChanged(QAudio::State state);
};

// The default input device through QtMultimedia.
class QtAudioCaptureSource : public AudioCaptureSource {
  Q_OBJECT

 public:
  explicit QtAudioCaptureSource(QObject* parent = nullptr);
  ~QtAudioCaptureSource() override;

  QAudioFormat format() const override { return m_format; }
  bool start(QIODevice* sink) override;
  void suspend() override;
  void resume() override;
  void stop() override;
  QAudio::State state() const override;

 private:
  QAudioFormat m_format;
  bool m_hasDevice = false;
  QAudioInput* m_input = nullptr;  // child
};

// A source for tests: a chosen format, a start that can fail, samples fed by
// hand, and a start that may turn active only on the next event-loop turn.
class FakeAudioCaptureSource : public AudioCaptureSource {
  Q_OBJECT

 public:
  explicit FakeAudioCaptureSource(QObject* parent = nullptr);
  ~FakeAudioCaptureSource() override;

  void setFormat(const QAudioFormat& format) { m_format = format; }
  void setStartFails(bool fails) { m_startFails = fails; }
  // Active state reported from the event loop instead of inside start().
  void setDeferredStart(bool deferred) { m_deferred = deferred; }
  // Writes the samples to the sink while active; false otherwise.
  bool feed(const QByteArray& samples);
  int startCount() const { return m_startCount; }

  QAudioFormat format() const override { return m_format; }
  bool start(QIODevice* sink) override;
  void suspend() override;
  void resume() override;
  void stop() override;
  QAudio::State state() const override { return m_state; }

 private:
  void setState(QAudio::State s);

  QAudioFormat m_format;
  bool m_startFails = false;
  bool m_deferred = false;
  int m_startCount = 0;
  QAudio::State m_state = QAudio::StoppedState;
  QPointer<QIODevice> m_sink;
};

// Makes the source a new recorder uses; the default makes a QtAudioCaptureSource.
using AudioCaptureFactory = std::function<AudioCaptureSource*()>;
void setAudioCaptureFactory(AudioCaptureFactory factory);
AudioCaptureSource* createAudioCaptureSource();
