/*
 * Records audio from a capture source into a raw PCM file, then converts that file to WAV on a
 * worker thread. A phase value moves from Idle to Starting, then to Recording or Paused, then to
 * Converting and back to Idle. runCommand moves it on user commands, and sourceStateChanged moves
 * it on the source's own reports. finishCapture closes the raw file and starts the worker, which
 * runs the static pcmToWav on copies of the paths and format. conversionFinished deletes the
 * worker and replays, in order, any commands queued while the conversion ran.
 */
#include "board/objects/media/audio_recorder.h"

#include <QDebug>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/objects/media/audio_capture.h"

namespace {

// Largest data chunk a WAV header can describe (RIFF size = data + 36).
constexpr quint64 kMaxWavData = 0xFFFFFFFFull - 36;

void putLe32(char* p, quint32 v) { qToLittleEndian(v, p); }
void putLe16(char* p, quint16 v) { qToLittleEndian(v, p); }

}  // namespace

AudioRecorder::AudioRecorder(AudioCaptureSource* source, QObject* parent) : QObject(parent) {
  m_source = source ? source : createAudioCaptureSource();
  // Reparenting makes the recorder own the source, whether it was passed in or created, so the
  // source is deleted with the recorder.
  m_source->setParent(this);
  connect(m_source, &AudioCaptureSource::stateChanged, this, &AudioRecorder::sourceStateChanged);
}

AudioRecorder::~AudioRecorder() {
  if (isRecording()) {
    // Disconnecting first keeps the StoppedState that stop() reports from reaching
    // sourceStateChanged, which would otherwise start a conversion during destruction.
    m_source->disconnect(this);
    m_source->stop();
    m_rawFile.close();
  }
  if (m_worker) {
    m_worker->disconnect(this);
    // The worker is disconnected so no queued conversionFinished reaches a destroyed recorder. The
    // exit stop is cleared before the delete because its wait refers to this thread.
    m_worker->wait();
    m_exitStop.Clear();
    delete m_worker;
  }
}

void AudioRecorder::setFileNames(const QString& rawPath, const QString& wavPath) {
  m_rawPath = rawPath;
  m_wavPath = wavPath;
  // An open file keeps its name, so a running capture goes on writing where it began; the new raw
  // path takes effect at the next record.
  if (!m_rawFile.isOpen()) m_rawFile.setFileName(rawPath);
}

void AudioRecorder::startRecord() { runCommand(QStringLiteral("record")); }
void AudioRecorder::pauseRecord() { runCommand(QStringLiteral("pause")); }
void AudioRecorder::stopRecord() { runCommand(QStringLiteral("stop")); }

// Commands that do not fit the current phase are ignored; for example, pause while Paused or stop
// while Idle does nothing.
void AudioRecorder::runCommand(const QString& command) {
  if (m_phase == Phase::Converting) {
    m_queue.append(command);
    return;
  }
  if (command == QLatin1String("record")) {
    if (m_phase == Phase::Idle) {
      qDebug() << "record";
      m_rawFile.setFileName(m_rawPath);
      // An empty path or a failed open leaves the phase at Idle.
      if (m_rawPath.isEmpty() || !m_rawFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit startFailed();
        return;
      }
      // Starting is set before start() because a source may emit stateChanged from inside start(),
      // and sourceStateChanged only promotes Starting to Recording.
      m_phase = Phase::Starting;
      if (!m_source->start(&m_rawFile)) {
        m_phase = Phase::Idle;
        m_rawFile.close();
        // A failed start leaves no raw file behind.
        m_rawFile.remove();
        emit startFailed();
        return;
      }
      // Some sources are active as soon as start() returns.
      if (m_phase == Phase::Starting && m_source->state() == QAudio::ActiveState) {
        // The phase is checked again because a synchronous signal may already have moved it to
        // Recording, so stateChange(Active) is emitted only once.
        m_phase = Phase::Recording;
        emit stateChange(QAudio::ActiveState);
      }
    } else if (m_phase == Phase::Paused) {
      qDebug() << "contine";
      // The phase becomes Recording only when the source reports ActiveState back.
      m_source->resume();
    }
  } else if (command == QLatin1String("pause")) {
    if (m_phase == Phase::Recording) {
      qDebug() << "pause";
      // The phase becomes Paused only when the source reports SuspendedState back.
      m_source->suspend();
    }
  } else if (command == QLatin1String("stop")) {
    if (m_phase == Phase::Starting || m_phase == Phase::Recording || m_phase == Phase::Paused) {
      qDebug() << "stop";
      // Stop is also accepted while Starting; finishCapture then discards the attempt instead of
      // converting.
      finishCapture();
    }
  }
}

void AudioRecorder::sourceStateChanged(QAudio::State state) {
  switch (state) {
    case QAudio::ActiveState:
      if (m_phase == Phase::Starting || m_phase == Phase::Paused) {
        m_phase = Phase::Recording;
        emit stateChange(QAudio::ActiveState);
      }
      break;
    case QAudio::SuspendedState:
      if (m_phase == Phase::Recording) {
        m_phase = Phase::Paused;
        emit stateChange(QAudio::SuspendedState);
      }
      break;
    case QAudio::StoppedState:
      // The device went away under a running capture: keep what was taken.
      if (m_phase == Phase::Recording || m_phase == Phase::Paused) {
        finishCapture();
      } else if (m_phase == Phase::Starting) {
        // A stop before the source ever became active is handled like a failed start.
        m_phase = Phase::Idle;
        m_rawFile.close();
        m_rawFile.remove();
        emit startFailed();
      }
      break;
    default: break;
  }
}

void AudioRecorder::finishCapture() {
  // Starting at this point means the source never reported ActiveState.
  const bool started = m_phase != Phase::Starting;
  m_phase = Phase::Converting;  // set first: stop() reports StoppedState back to us
  m_source->stop();
  m_rawFile.close();
  if (!started) {
    // Nothing was captured, so there is nothing to convert or report.
    m_phase = Phase::Idle;
    // The phase is Idle again, so queued commands run now; no stateChange is emitted for this
    // path.
    runQueued();
    return;
  }
  // Copies are taken so the worker never reads members that setFileNames may change on this
  // thread.
  const QString raw = m_rawPath;
  const QString wav = m_wavPath;
  const QAudioFormat format = m_source->format();
  const std::function<void()> hook = m_beforeConversion;
  m_worker = QThread::create([raw, wav, format, hook] {
    if (hook) hook();
    AudioRecorder::pcmToWav(raw, wav, format);
  });
  // finished is emitted on the worker thread; the queued connection runs conversionFinished on the
  // recorder's thread.
  connect(m_worker, &QThread::finished, this, &AudioRecorder::conversionFinished, Qt::QueuedConnection);
  QThread* worker = m_worker;
  // The exit stop holds a wait on this worker until conversionFinished or the destructor clears
  // it.
  m_exitStop.Keep([worker] { worker->wait(); });
  m_worker->start();
}

void AudioRecorder::conversionFinished() {
  if (m_worker) {
    // Waiting makes sure the thread has fully returned before it is deleted.
    m_worker->wait();
    m_exitStop.Clear();
    delete m_worker;
    m_worker = nullptr;
  }
  qDebug() << "complete";
  m_phase = Phase::Idle;
  emit stateChange(QAudio::StoppedState);
  runQueued();
}

// Replay stops when a command puts the phase back into Converting. With the queue [record, stop,
// record], the stop begins a new conversion and the last record waits for the next
// conversionFinished.
void AudioRecorder::runQueued() {
  while (!m_queue.isEmpty() && m_phase != Phase::Converting) runCommand(m_queue.takeFirst());
}

// Validates the format, writes a 44-byte header with zero sizes, streams the raw data in whole
// frames while fixing byte order and sign, and then rewrites the header with the real sizes.
bool AudioRecorder::pcmToWav(const QString& rawPath, const QString& wavPath, const QAudioFormat& format) {
  const int channels = format.channelCount();
  const int bits = format.sampleSize();
  const int rate = format.sampleRate();
  if (format.codec() != QLatin1String("audio/pcm") || channels <= 0 || channels > 64 || rate <= 0 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return false;
  }
  const bool isFloat = format.sampleType() == QAudioFormat::Float;
  if (isFloat && bits != 32) return false;
  const int bytesPerSample = bits / 8;
  const int frameBytes = channels * bytesPerSample;
  // WAV holds 8-bit samples unsigned and wider ones signed, little-endian.
  const bool flipSign = (bits == 8 && format.sampleType() == QAudioFormat::SignedInt) ||
                        (bits > 8 && format.sampleType() == QAudioFormat::UnSignedInt);
  // 8-bit samples have no byte order, so only wider samples are reversed.
  const bool swap = bits > 8 && format.byteOrder() == QAudioFormat::BigEndian;

  QFile raw(rawPath);
  QFile wav(wavPath);
  if (!raw.open(QIODevice::ReadOnly)) return false;
  if (!wav.open(QIODevice::ReadWrite | QIODevice::Truncate)) return false;

  char header[44];
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  putLe32(header + 16, 16);
  putLe16(header + 20, isFloat ? 3 : 1);
  putLe16(header + 22, quint16(channels));
  putLe32(header + 24, quint32(rate));
  // Byte rate is rate times frame size; for example, 44100 Hz stereo at 16 bits gives 44100 × 4 =
  // 176400.
  putLe32(header + 28, quint32(rate) * quint32(frameBytes));
  putLe16(header + 32, quint16(frameBytes));
  putLe16(header + 34, quint16(bits));
  std::memcpy(header + 36, "data", 4);
  // Sizes are provisional, for empty data, and are rewritten once the data length is known.
  putLe32(header + 4, 36);
  putLe32(header + 40, 0);
  if (wav.write(header, 44) != 44) return false;

  // Whole frames only, in blocks of frames.
  const qint64 blockFrames = qMax<qint64>(1, (64 * 1024) / frameBytes);
  std::vector<char> buf(size_t(blockFrames * frameBytes));
  // The cap is rounded down to a multiple of frameBytes, so the data never ends mid-frame.
  const quint64 cap = kMaxWavData - kMaxWavData % quint64(frameBytes);
  quint64 count = 0;
  qint64 pending = 0;  // bytes of an incomplete frame at the start of buf
  for (;;) {
    // New bytes land after the partial frame kept from the previous read.
    const qint64 got = raw.read(buf.data() + pending, qint64(buf.size()) - pending);
    if (got <= 0) break;
    const qint64 have = pending + got;
    qint64 whole = have - have % frameBytes;
    // cap − count is a multiple of frameBytes, so the clamp still leaves whole frames.
    if (quint64(whole) > cap - count) whole = qint64(cap - count);
    char* p = buf.data();
    for (qint64 i = 0; i < whole; i += bytesPerSample) {
      if (swap) std::reverse(p + i, p + i + bytesPerSample);
      // The sign bit sits in the last (most significant) byte once little-endian.
      if (flipSign) p[i + bytesPerSample - 1] = char(p[i + bytesPerSample - 1] ^ 0x80);
    }
    if (whole > 0 && wav.write(p, whole) != whole) return false;
    count += quint64(whole);
    // Raw data beyond the cap is not read.
    if (count >= cap) break;
    // If have is 65535 with 4-byte frames, whole is 65532 and the 3 leftover bytes move to the
    // front for the next read.
    pending = have - whole;
    if (pending > 0) std::memmove(buf.data(), buf.data() + whole, size_t(pending));
  }
  raw.close();
  // count is at most cap, so count + 36 fits in 32 bits.
  putLe32(header + 4, quint32(count + 36));
  putLe32(header + 40, quint32(count));
  if (!wav.seek(0) || wav.write(header, 44) != 44) return false;
  return wav.flush();
}
