/*
 * Supplies microphone samples through a common interface: a source backed by the default input
 * device, a hand-driven source for tests, and a replaceable factory that chooses which one a
 * recorder gets. Sources report state changes through one signal. The test source enforces a
 * stopped-to-active order and can defer turning active to the next event-loop turn.
 */
#include "board/objects/media/audio_capture.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QIODevice>
#include <QTimer>

AudioCaptureSource::~AudioCaptureSource() = default;

QAudioFormat AudioCaptureSource::requestedFormat() {
  QAudioFormat f;
  f.setSampleRate(8000);
  f.setChannelCount(2);
  f.setSampleSize(16);
  f.setCodec(QStringLiteral("audio/pcm"));
  f.setByteOrder(QAudioFormat::LittleEndian);
  f.setSampleType(QAudioFormat::SignedInt);
  return f;
}

// --- QtAudioCaptureSource -------------------------------------------------------------

QtAudioCaptureSource::QtAudioCaptureSource(QObject* parent) : AudioCaptureSource(parent) {
  const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
  m_format = requestedFormat();
  m_hasDevice = !device.isNull();
  // When the device cannot give the asked format its nearest one is used, and format() reports
  // that.
  if (m_hasDevice && !device.isFormatSupported(m_format)) m_format = device.nearestFormat(m_format);
  // Without a device no input is made: start then fails and state stays stopped.
  if (m_hasDevice) {
    m_input = new QAudioInput(device, m_format, this);
    connect(m_input, &QAudioInput::stateChanged, this, &AudioCaptureSource::stateChanged);
  }
}

QtAudioCaptureSource::~QtAudioCaptureSource() {
  if (m_input) m_input->stop();
}

bool QtAudioCaptureSource::start(QIODevice* sink) {
  if (!m_input || !sink) return false;
  m_input->start(sink);
  // A start that errors or stays stopped is stopped again, so a false result leaves nothing
  // running.
  if (m_input->error() != QAudio::NoError || m_input->state() == QAudio::StoppedState) {
    m_input->stop();
    return false;
  }
  return true;
}

void QtAudioCaptureSource::suspend() {
  if (m_input) m_input->suspend();
}

void QtAudioCaptureSource::resume() {
  if (m_input) m_input->resume();
}

void QtAudioCaptureSource::stop() {
  if (m_input) m_input->stop();
}

QAudio::State QtAudioCaptureSource::state() const {
  return m_input ? m_input->state() : QAudio::StoppedState;
}

// --- FakeAudioCaptureSource ---------------------------------------------------------------

FakeAudioCaptureSource::FakeAudioCaptureSource(QObject* parent)
    : AudioCaptureSource(parent), m_format(requestedFormat()) {}

FakeAudioCaptureSource::~FakeAudioCaptureSource() = default;

void FakeAudioCaptureSource::setState(QAudio::State s) {
  if (m_state == s) return;
  m_state = s;
  emit stateChanged(s);
}

bool FakeAudioCaptureSource::start(QIODevice* sink) {
  // Every call counts, failed ones included.
  ++m_startCount;
  // A source that is not stopped refuses a second start.
  if (m_startFails || !sink || m_state != QAudio::StoppedState) return false;
  m_sink = sink;
  if (m_deferred) {
    // Opened, but the first samples have not come yet.
    m_state = QAudio::IdleState;
    QTimer::singleShot(0, this, [this] {
      if (m_state == QAudio::IdleState) setState(QAudio::ActiveState);
    });
  } else {
    setState(QAudio::ActiveState);
  }
  return true;
}

void FakeAudioCaptureSource::suspend() {
  // Idle is included so a deferred start can be suspended before it turns active.
  if (m_state == QAudio::ActiveState || m_state == QAudio::IdleState) setState(QAudio::SuspendedState);
}

void FakeAudioCaptureSource::resume() {
  if (m_state == QAudio::SuspendedState) setState(QAudio::ActiveState);
}

void FakeAudioCaptureSource::stop() {
  m_sink = nullptr;
  setState(QAudio::StoppedState);
}

bool FakeAudioCaptureSource::feed(const QByteArray& samples) {
  if (m_state != QAudio::ActiveState || !m_sink) return false;
  // True only when the sink took every byte.
  return m_sink->write(samples) == samples.size();
}

// --- Factory ------------------------------------------------------------------------------

namespace {
AudioCaptureFactory& captureFactory() {
  // One factory for the process; empty until set.
  static AudioCaptureFactory factory;
  return factory;
}
}  // namespace

void setAudioCaptureFactory(AudioCaptureFactory factory) { captureFactory() = std::move(factory); }

AudioCaptureSource* createAudioCaptureSource() {
  // An empty factory falls back to the device source, which is created without a parent.
  if (captureFactory()) return captureFactory()();
  return new QtAudioCaptureSource;
}
