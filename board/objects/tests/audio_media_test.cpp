/*
 * Drives the audio recorder, the audio panel, and the video and flash objects through their public
 * calls, using a fake capture source in place of a microphone. Recorder tests start, feed bytes,
 * pause and stop a FakeAudioCaptureSource, then read the WAV file that the conversion worker
 * writes next to the raw file. Gate lets a test hold that worker through setBeforeConversionHook,
 * so it can show that calls return at once and that commands given meanwhile are queued. The
 * AudioObject fixture installs a capture factory so every panel gets a fake source. Round trips
 * compare the first and second written records and remove restored files afterwards.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QSignalSpy>
#include <QWebFrame>
#include <QtEndian>

#include <condition_variable>
#include <mutex>

#include "board/objects/audio_object.h"
#include "board/objects/media/audio_capture.h"
#include "board/objects/media/audio_recorder.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/slider_ctrl.h"
#include "board/objects/video_object.h"
#include "board/objects/tests/media_test_util.h"

using mediatest::roundTrip;

namespace {

// There is no bounds check, so callers assert the WAV's total size before reading header fields at
// fixed offsets.
quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// Gives an empty array when the file cannot be opened, so a missing WAV shows up as size 0 in the
// size assertions.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts from the recorder's requested format so sample type and byte order keep their defaults,
// and only rate, channels and sample size vary.
QAudioFormat pcm(int rate, int channels, int bits) {
  QAudioFormat f = AudioCaptureSource::requestedFormat();
  f.setSampleRate(rate);
  f.setChannelCount(channels);
  f.setSampleSize(bits);
  return f;
}

// Holds the conversion worker until released, so a test can show that
// nothing waits for it.
class Gate {
 public:
  // Runs on the conversion worker through the hook and blocks it until open(). The predicate
  // covers spurious wakeups and the case where open() has already happened.
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }
  // The flag is set under the lock before notifying, so a waiter cannot check it, miss the notify
  // and sleep forever.
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The fixture keeps a plain pointer to the source so each test can steer the fake, making it
    // fail, defer, or accept fed bytes.
    source = new FakeAudioCaptureSource;
    recorder = std::make_unique<AudioRecorder>(source);
    // Both files live in the temporary directory and disappear with it.
    recorder->setFileNames(dir.filePath(QStringLiteral("r.raw")), dir.filePath(QStringLiteral("r.wav")));
  }
  // Waits (events running) for the given number of stateChange signals.
  static bool waitFor(QSignalSpy& spy, int count) {
    // At most 100 waits of 100 ms, about ten seconds. Events keep running, so signals queued from
    // the worker are delivered.
    for (int i = 0; i < 100 && spy.count() < count; ++i) spy.wait(100);
    return spy.count() >= count;
  }
  QTemporaryDir dir;
  FakeAudioCaptureSource* source = nullptr;
  std::unique_ptr<AudioRecorder> recorder;
};

TEST_F(RecorderTest, FailedStartNeverReportsActive) {
  QSignalSpy states(recorder.get(), &AudioRecorder::stateChange);
  QSignalSpy failed(recorder.get(), &AudioRecorder::startFailed);
  // Because the fake's start fails, the recorder must report startFailed and never an active
  // state.
  source->setStartFails(true);
  recorder->startRecord();
  QCoreApplication::processEvents();
  EXPECT_EQ(states.count(), 0);
  EXPECT_EQ(failed.count(), 1);
  EXPECT_TRUE(recorder->isIdle());
  recorder->stopRecord();  // nothing to stop: no stopped state either
  QCoreApplication::processEvents();
  EXPECT_EQ(states.count(), 0);
  // A recording that never started must leave no WAV behind.
  EXPECT_FALSE(QFile::exists(recorder->wavPath()));

  // A source that opens but only begins later reports active only then.
  source->setStartFails(false);
  // The fake opens but reports active only later, so no state may be emitted synchronously, as the
  // check on the next line shows.
  source->setDeferredStart(true);
  recorder->startRecord();
  EXPECT_EQ(states.count(), 0);
  ASSERT_TRUE(waitFor(states, 1));
  EXPECT_EQ(states.at(0).at(0).value<QAudio::State>(), QAudio::ActiveState);
}

TEST_F(RecorderTest, HeaderFollowsTheSourceFormatAndFramesAreWhole) {
  // rawBytes is what the source is fed. dataBytes is the expected data chunk after trimming to
  // whole frames, where a frame is channels times bits/8 bytes.
  struct Case {
    int rate, channels, bits;
    int rawBytes;
    quint32 dataBytes;
  };
  // Worked cases: 8000 Hz stereo 16-bit has 4-byte frames, so 320002 trims to 320000. Mono 16-bit
  // has 2-byte frames, so 320001 trims to 320000. 32-bit stereo has 8-byte frames and 1000 is
  // already whole.
  const Case cases[] = {
      {8000, 2, 16, 320002, 320000},   // a trailing half frame is dropped
      {8000, 2, 16, 320000, 320000},
      {44100, 1, 16, 320001, 320000},
      {44100, 1, 16, 320002, 320002},  // 2-byte frames: nothing to drop
      {48000, 2, 32, 1000, 1000 - 1000 % 8},
  };
  for (const Case& c : cases) {
    source->setFormat(pcm(c.rate, c.channels, c.bits));
    // Each case gets a fresh spy, so indexes 0 to 3 are this case's active, suspended, active and
    // stopped states.
    QSignalSpy states(recorder.get(), &AudioRecorder::stateChange);
    recorder->startRecord();
    // A source that starts at once makes startRecord report active synchronously.
    ASSERT_EQ(states.count(), 1);
    QByteArray samples(c.rawBytes, '\0');
    // A varying byte pattern lets the data comparison catch any shifted or reordered bytes.
    for (int i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
    // Splitting at the odd offset 1001 puts the pause inside a frame. Framing must count the whole
    // raw file across the resume, not each piece.
    ASSERT_TRUE(source->feed(samples.left(1001)));
    recorder->pauseRecord();  // pause and resume into the same raw file
    recorder->startRecord();
    ASSERT_TRUE(source->feed(samples.mid(1001)));
    recorder->stopRecord();
    // Stopped arrives only after the worker has converted, so the test waits with events running.
    ASSERT_TRUE(waitFor(states, 4));
    EXPECT_EQ(states.at(1).at(0).value<QAudio::State>(), QAudio::SuspendedState);
    EXPECT_EQ(states.at(3).at(0).value<QAudio::State>(), QAudio::StoppedState);

    const QByteArray wav = readAll(recorder->wavPath());
    // Expected header: RIFF size is data + 36, the fmt chunk is 16 bytes with PCM tag 1, then
    // channels, rate, byte rate, block align, bits, and the data size. For 8000 Hz stereo 16-bit,
    // byte rate is 32000 and block align is 4.
    ASSERT_EQ(wav.size(), int(44 + c.dataBytes)) << c.rate << " " << c.rawBytes;
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(le32(wav, 4), c.dataBytes + 36);
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);
    EXPECT_EQ(le16(wav, 22), c.channels);
    EXPECT_EQ(le32(wav, 24), quint32(c.rate));
    EXPECT_EQ(le32(wav, 28), quint32(c.rate * c.channels * c.bits / 8));
    EXPECT_EQ(le16(wav, 32), c.channels * c.bits / 8);
    EXPECT_EQ(le16(wav, 34), c.bits);
    EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(le32(wav, 40), c.dataBytes);
    EXPECT_EQ(wav.mid(44), samples.left(int(c.dataBytes)));
    // Only the WAV is trimmed. The raw file keeps every fed byte, including a partial frame.
    EXPECT_EQ(readAll(recorder->rawPath()).size(), c.rawBytes);  // the raw file stays
  }
}

TEST_F(RecorderTest, PauseWhileStoppedAndStopWhileStoppedDoNothing) {
  QSignalSpy states(recorder.get(), &AudioRecorder::stateChange);
  recorder->pauseRecord();
  recorder->stopRecord();
  QCoreApplication::processEvents();
  EXPECT_EQ(states.count(), 0);
  EXPECT_EQ(source->startCount(), 0);
}

// The conversion runs on a worker; commands given meanwhile wait their turn
// instead of being dropped, and no call waits for the worker.
TEST_F(RecorderTest, ConversionNeverBlocksAndCommandsQueue) {
  Gate gate;
  Qt::HANDLE workerThread = nullptr;
  // The hook runs on the worker before it converts. It records the worker's thread id and holds
  // the worker until the gate opens.
  recorder->setBeforeConversionHook([&] {
    workerThread = QThread::currentThreadId();
    gate.wait();
  });
  QSignalSpy states(recorder.get(), &AudioRecorder::stateChange);
  recorder->startRecord();
  source->feed(QByteArray(4000, '\1'));
  QElapsedTimer clock;
  clock.start();
  // stopRecord hands the conversion to the worker and returns. The startRecord after it arrives
  // mid-conversion and must be queued, not dropped.
  recorder->stopRecord();
  recorder->startRecord();  // while converting: queued
  const qint64 blocked = clock.elapsed();
  // Both calls stay under 100 ms even though the worker is held indefinitely.
  EXPECT_LT(blocked, 100);
  EXPECT_TRUE(recorder->isConverting());
  QCoreApplication::processEvents();
  // Stopped is reported only after conversion, and the queued start has not yet touched the
  // source.
  EXPECT_EQ(states.count(), 1);  // active only; the worker is still held
  EXPECT_EQ(source->startCount(), 1);
  // Releasing the worker lets the conversion finish, then stopped is reported, then the queued
  // start runs.
  gate.open();
  ASSERT_TRUE(waitFor(states, 3));
  EXPECT_EQ(states.at(1).at(0).value<QAudio::State>(), QAudio::StoppedState);
  EXPECT_EQ(states.at(2).at(0).value<QAudio::State>(), QAudio::ActiveState);  // the queued record
  EXPECT_EQ(source->startCount(), 2);
  EXPECT_NE(workerThread, QThread::currentThreadId());
  // The WAV holds the first recording: 44 header bytes plus the 4000 bytes fed.
  EXPECT_EQ(readAll(recorder->wavPath()).size(), 44 + 4000);
}

TEST_F(RecorderTest, DestroyedWhileConvertingJoinsTheWorker) {
  recorder->startRecord();
  // A large feed gives the worker real work, so the recorder is probably still converting when it
  // is destroyed.
  source->feed(QByteArray(400000, '\2'));
  recorder->stopRecord();
  recorder.reset();  // waits for the worker; no signal reaches anyone afterwards
  // Reaching this line means destruction neither crashed nor hung.
  SUCCEED();
}

// pcmToWav takes the raw path, the WAV path and the format, and returns false instead of writing a
// partial file on any of the refusals below.
TEST(PcmToWav, RefusesWhatAWavCannotHoldAndMissingFiles) {
  QTemporaryDir dir;
  const QString raw = dir.filePath(QStringLiteral("a.raw"));
  QFile f(raw);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(10, '\0'));
  f.close();
  const QString wav = dir.filePath(QStringLiteral("a.wav"));
  // The raw input does not exist.
  EXPECT_FALSE(AudioRecorder::pcmToWav(dir.filePath(QStringLiteral("none.raw")), wav, pcm(8000, 2, 16)));
  // Zero channels give a zero frame size.
  EXPECT_FALSE(AudioRecorder::pcmToWav(raw, wav, pcm(8000, 0, 16)));
  // 12-bit samples are not a whole number of bytes.
  EXPECT_FALSE(AudioRecorder::pcmToWav(raw, wav, pcm(8000, 2, 12)));
  // The output folder does not exist.
  EXPECT_FALSE(AudioRecorder::pcmToWav(raw, dir.filePath(QStringLiteral("no/such/dir.wav")), pcm(8000, 2, 16)));
  // 8-bit signed samples become WAV's unsigned form; big-endian becomes little.
  QAudioFormat s8 = pcm(8000, 1, 8);
  s8.setSampleType(QAudioFormat::SignedInt);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Three 8-bit mono frames.
  f.write(QByteArray::fromHex("00ff80"));
  f.close();
  ASSERT_TRUE(AudioRecorder::pcmToWav(raw, wav, s8));
  // Worked: the top bit is flipped, so 0x00 becomes 0x80, 0xff (-1) becomes 0x7f, and 0x80 (-128)
  // becomes 0x00.
  EXPECT_EQ(readAll(wav).mid(44), QByteArray::fromHex("807f00"));
  QAudioFormat be16 = pcm(8000, 1, 16);
  be16.setByteOrder(QAudioFormat::BigEndian);
  ASSERT_TRUE(AudioRecorder::pcmToWav(raw, wav, be16));
  // The same three bytes read as 16-bit mono form one whole frame, 00ff, which is byte-swapped to
  // ff00. The trailing byte is dropped as a partial frame.
  EXPECT_EQ(readAll(wav).mid(44), QByteArray::fromHex("ff00"));
}

// --- AudioObject ----------------------------------------------------------------------------

class AudioObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each capture request builds a new fake and remembers the latest one so the test can feed it.
    // noMicrophone is read at creation, so tests set it before constructing the panel.
    setAudioCaptureFactory([this] {
      lastSource = new FakeAudioCaptureSource;
      lastSource->setStartFails(noMicrophone);
      return lastSource;
    });
  }
  // Clears the factory installed in SetUp so later tests do not receive this fixture's fakes.
  void TearDown() override { setAudioCaptureFactory(nullptr); }
  bool noMicrophone = false;
  FakeAudioCaptureSource* lastSource = nullptr;
};

TEST_F(AudioObjectTest, PanelIsAlways250By46) {
  AudioObject audio;
  // The position is kept, but the size is forced to 250 by 46 whatever is asked for.
  audio.setRect(QRectF(12.5, 30.9, 999, 999));
  EXPECT_EQ(audio.rect(), QRectF(12.5, 30.9, 250, 46));
  // Buttons sit 4.5 right of and 1.1 below the panel origin (12.5 + 4.5 = 17), and button 5 is 124
  // further right. The slider starts 5 right and 33 down, 240 by 10.
  EXPECT_EQ(audio.button(1)->pos(), QPointF(17, 32));
  EXPECT_EQ(audio.button(5)->pos(), QPointF(17 + 124, 32));
  EXPECT_EQ(audio.timeTextPos(), QPointF(172, 52));
  EXPECT_EQ(audio.slider()->geometry(), QRectF(17.5, 63.9, 240, 10));
}

TEST_F(AudioObjectTest, ElapsedTimeText) {
  AudioObject audio;
  // Each timeout counts one second: 3725 s is 1 h 2 min 5 s, shown as space-padded fields.
  for (int i = 0; i < 3725; ++i) audio.timeout();
  EXPECT_EQ(audio.timeText(), QStringLiteral(" 1: 2: 5"));
}

TEST_F(AudioObjectTest, WithoutMicrophoneRecordingNeverLooksActive) {
  noMicrophone = true;
  AudioObject audio;
  audio.startRecording();
  QCoreApplication::processEvents();
  // Mode stays 0 because the failed start is never treated as recording, and the elapsed text
  // stays empty.
  EXPECT_EQ(audio.mode(), 0);
  EXPECT_TRUE(audio.timeText().isEmpty());
  audio.play();  // nothing recorded, nothing to wait for
  EXPECT_FALSE(audio.isWaitingToPlay());
}

// Play during a recording stops it and plays the WAV once the recorder says
// it is written; the UI thread keeps running meanwhile.
TEST_F(AudioObjectTest, PlayAfterRecordingWaitsForTheStoppedSignal) {
  AudioObject audio;
  audio.setRect(QRectF(20, 30, 250, 46));
  ASSERT_FALSE(audio.wavPath().isEmpty());
  audio.startRecording();
  ASSERT_EQ(audio.mode(), 1);
  ASSERT_TRUE(lastSource);
  // Starting a recording resets the elapsed text to zero.
  EXPECT_EQ(audio.timeText(), QStringLiteral(" 0: 0: 0"));
  Gate gate;
  // Holding the conversion lets the test observe play waiting for the stopped signal.
  audio.recorder()->setBeforeConversionHook([&] { gate.wait(); });
  lastSource->feed(QByteArray(32000, '\0'));
  QElapsedTimer clock;
  clock.start();
  // Play while recording stops the recording and defers playback until the recorder reports
  // stopped, so it returns at once.
  audio.play();
  EXPECT_LT(clock.elapsed(), 100);
  EXPECT_TRUE(audio.isWaitingToPlay());
  // The panel stays in recording mode until the stopped signal arrives.
  EXPECT_EQ(audio.mode(), 1);
  gate.open();
  QSignalSpy states(audio.recorder(), &AudioRecorder::stateChange);
  // The loop ends on isWaitingToPlay. The spy is only used to run events in 100 ms slices.
  for (int i = 0; i < 100 && audio.isWaitingToPlay(); ++i) states.wait(100);
  EXPECT_FALSE(audio.isWaitingToPlay());
  EXPECT_EQ(audio.mode(), 0);
  // Playback uses the freshly written WAV as its clip.
  EXPECT_EQ(audio.clipPath(), audio.wavPath());
  EXPECT_EQ(readAll(audio.wavPath()).size(), 44 + 32000);
  ASSERT_TRUE(audio.player());

  // Its record carries the recording.
  auto r = roundTrip(&audio);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<AudioObject*>(r.copy.get());
  EXPECT_EQ(readAll(copy->clipPath()), readAll(audio.wavPath()));
  EXPECT_NE(copy->clipPath(), audio.wavPath());
  mediatest::removeRestored(copy->clipPath());
  // The recorder's files lie outside any temporary directory, so they are removed by hand.
  QFile::remove(audio.wavPath());
  QFile::remove(audio.rawPath());
}

// Record pressed while a play still waits for the last recording: the new
// recording wins, and starts once the conversion has finished.
TEST_F(AudioObjectTest, RecordDuringAPendingPlayRecordsAgain) {
  AudioObject audio;
  audio.startRecording();
  ASSERT_TRUE(lastSource);
  Gate gate;
  audio.recorder()->setBeforeConversionHook([&] { gate.wait(); });
  lastSource->feed(QByteArray(800, '\3'));
  audio.play();
  ASSERT_TRUE(audio.isWaitingToPlay());
  // Recording again cancels the pending play at once, before the conversion ends.
  audio.startRecording();
  EXPECT_FALSE(audio.isWaitingToPlay());
  gate.open();
  QSignalSpy states(audio.recorder(), &AudioRecorder::stateChange);
  // Expected states: stopped, when the held conversion finishes, then active for the new
  // recording.
  for (int i = 0; i < 100 && states.count() < 2; ++i) states.wait(100);
  ASSERT_EQ(states.count(), 2);
  EXPECT_EQ(states.at(1).at(0).value<QAudio::State>(), QAudio::ActiveState);
  EXPECT_EQ(audio.mode(), 1);
  EXPECT_TRUE(audio.recorder()->isRecording());
  // No player is built because the play was cancelled.
  EXPECT_FALSE(audio.player());
  EXPECT_FALSE(QFile::exists(audio.wavPath()));  // the new recording replaces it
  // Waiting for the third state, stopped, lets the worker finish before the files are removed and
  // the panel is destroyed.
  audio.stop();
  for (int i = 0; i < 100 && states.count() < 3; ++i) states.wait(100);
  QFile::remove(audio.wavPath());
  QFile::remove(audio.rawPath());
}

TEST_F(AudioObjectTest, RoundTripWithoutFileAndZeroDurations) {
  AudioObject audio;
  audio.setRect(QRectF(1, 2, 3, 4));
  // A missing clip has nothing to embed, so the copy comes back with an empty clip path.
  audio.setClipPath(QStringLiteral("/no/such/file.wav"));
  auto r = roundTrip(&audio);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  EXPECT_TRUE(static_cast<AudioObject*>(r.copy.get())->clipPath().isEmpty());
  // A zero duration and position must still leave the slider handle at a finite x.
  audio.durationChanged(0);
  audio.positionChanged(0);
  audio.sliderChanged(1, 0);
  EXPECT_TRUE(std::isfinite(audio.slider()->handleRect().x()));
}

// --- Video and Flash ------------------------------------------------------------------------------

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  // The path is returned even if opening fails, and the test's later checks then see a missing
  // file.
  const QString path = dir.filePath(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

TEST(VideoObject, ControlBarFollowsSelectionAndLayout) {
  QGraphicsScene scene;
  auto* video = new VideoObject;
  video->setFlag(QGraphicsItem::ItemIsSelectable);
  scene.addItem(video);
  video->setRect(QRectF(10, 20, 400, 300));
  // The control bar stays hidden until the object is selected.
  EXPECT_FALSE(video->button(1)->isVisible());
  video->setSelected(true);
  EXPECT_TRUE(video->button(1)->isVisible());
  EXPECT_TRUE(video->slider()->isVisible());
  EXPECT_TRUE(video->bar()->isVisible());
  video->setSelected(false);
  EXPECT_FALSE(video->slider()->isVisible());
  // The bar is the bottom 30 of the rect: 20 + 300 - 30 = 290, and it is one pixel narrower than
  // the rect. The slider starts 107 right of the left edge.
  EXPECT_EQ(video->bar()->rect(), QRectF(10, 290, 399, 30));
  EXPECT_EQ(video->button(3)->pos(), QPointF(15 + 62, 291));
  EXPECT_EQ(video->slider()->geometry(), QRectF(117, 293, 280, 24));
  EXPECT_EQ(video->videoItem()->size(), QSizeF(400, 300));
  // Scaling keeps the top-left corner: 400 by 300 times 0.5 gives 200 by 150.
  video->scaleItem(0.5, 0.5);
  EXPECT_EQ(video->rect(), QRectF(10, 20, 200, 150));
  // From 200 by 150 a 0.9 step is accepted (180 by 135). From below that size, a further shrink is
  // refused.
  video->scaleItem(0.9, 0.9);
  EXPECT_EQ(video->rect(), QRectF(10, 20, 180, 135));
  video->scaleItem(0.9, 0.9);  // already below 200 x 150: no smaller
  EXPECT_EQ(video->rect(), QRectF(10, 20, 180, 135));
  // A NaN factor changes nothing, and the video item keeps the rect's size.
  video->scaleItem(std::nan(""), 1.2);
  EXPECT_EQ(video->rect(), QRectF(10, 20, 180, 135));
  EXPECT_EQ(video->videoItem()->size(), QSizeF(180, 135));
}

TEST(VideoObject, RoundTripRestoresTheFileIntoThePrivateFolder) {
  QTemporaryDir dir;
  VideoObject video;
  video.setRect(QRectF(0, 0, 320, 240));
  video.setFile(writeFile(dir, QStringLiteral("clip.mp4"), QByteArray("not really a video")));
  auto r = roundTrip(&video);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<VideoObject*>(r.copy.get());
  // The restored file lands in its own folder under the private root and keeps the original file
  // name.
  EXPECT_TRUE(copy->filePath().startsWith(privateTempRoot() + QLatin1Char('/')));
  EXPECT_TRUE(copy->filePath().endsWith(QStringLiteral("/clip.mp4")));
  EXPECT_EQ(readAll(copy->filePath()), QByteArray("not really a video"));
  EXPECT_EQ(copy->rect(), video.rect());
  copy->durationChanged(0);  // a clip of length 0
  copy->positionChanged(0);
  EXPECT_TRUE(std::isfinite(copy->slider()->handleRect().x()));
  mediatest::removeRestored(copy->filePath());
}

// Records naming "../" or a path instead of a file name restore nothing and
// stay readable; nothing appears outside the private folder.
TEST(MediaRecords, HostileEmbeddedNamesRestoreNothing) {
  QTemporaryDir dir;
  // A file outside the private folder that a traversing name could reach. It is removed first so
  // its later absence means something.
  const QString victim = QDir::tempPath() + QStringLiteral("/zev-media-escape-test.swf");
  QFile::remove(victim);
  for (const QString& name : {QStringLiteral("../zev-media-escape-test.swf"),
                              QStringLiteral("../../tmp/zev-media-escape-test.swf"), QStringLiteral("/etc/x.swf"),
                              QStringLiteral(".."), QString()}) {
    for (int type : {AudioObjectType, VideoObjectType, FlashObjectType}) {
      std::unique_ptr<BaseObject> object(createObject(type));
      object->setRect(QRectF(0, 0, 300, 200));
      QByteArray bytes;
      {
        // Hand-built record: the type tag, the base record, then a true flag, the file name under
        // test and its payload bytes.
        BoardDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(type);
        object->BaseObject::write(out);
        out << true << name << QByteArray("payload");
      }
      bool ok = false, atEnd = false;
      auto copy = testutil::readBytes(bytes, &ok, &atEnd);
      ASSERT_TRUE(copy) << type << " " << name.toStdString();
      // The whole record is consumed even when the name is refused, so the stream stays aligned
      // for what follows.
      EXPECT_TRUE(ok && atEnd);
      EXPECT_FALSE(QFile::exists(victim));
      QString file;
      if (auto* a = qobject_cast<AudioObject*>(copy.get())) file = a->clipPath();
      if (auto* v = qobject_cast<VideoObject*>(copy.get())) file = v->filePath();
      if (auto* f = qobject_cast<FlashObject*>(copy.get())) file = f->filePath();
      // A refused name leaves the object with no file at all.
      EXPECT_TRUE(file.isEmpty()) << type << " " << name.toStdString();
    }
  }
}

TEST(FlashObject, EmbedPageEncodesAndEscapesTheFileName) {
  // A file name carrying quotes, tags and an ampersand.
  const QString hostile = QStringLiteral("/tmp/a' onload='alert(1)'><script>alert(2)</script> &b.swf");
  const QString page = FlashObject::embedPage(hostile);
  // Only the page's own script tag may remain.
  EXPECT_EQ(page.count(QStringLiteral("<script")), 1);  // the page's own
  // The same quote count as for a plain name shows that the name's quotes were encoded.
  EXPECT_EQ(page.count(QLatin1Char('\'')), FlashObject::embedPage(QStringLiteral("/tmp/x.swf")).count(QLatin1Char('\'')));
  EXPECT_FALSE(page.contains(QStringLiteral("<script>alert")));
  EXPECT_TRUE(page.contains(QStringLiteral("src='file:///tmp/a")));
  // Spaces are percent-encoded in the file URL.
  EXPECT_TRUE(FlashObject::embedPage(QStringLiteral("/tmp/x y.swf")).contains(QStringLiteral("file:///tmp/x%20y.swf")));
  // An empty name gives an empty src rather than a broken attribute.
  EXPECT_TRUE(FlashObject::embedPage(QString()).contains(QStringLiteral("src=''")));
}

TEST(FlashObject, PlayStopLayoutAndRoundTrip) {
  QTemporaryDir dir;
  FlashObject flash;
  flash.setRect(QRectF(10, 20.5, 400, 300));
  // The play button sits 100 left of the right edge. The web view starts 30 below the top and is
  // 269 high.
  EXPECT_EQ(flash.button(1)->pos(), QPointF(310, 21));
  EXPECT_EQ(flash.webView()->pos(), QPointF(10, 50.5));
  EXPECT_EQ(flash.webView()->size(), QSizeF(400, 269));
  flash.setFile(writeFile(dir, QStringLiteral("movie.swf"), QByteArray("FWS")));
  flash.play();
  EXPECT_TRUE(flash.isPlaying());
  EXPECT_TRUE(flash.webView()->page()->mainFrame()->toHtml().contains(QStringLiteral("movie.swf")));
  // Pause leaves the flash movie running. Only stop ends it.
  flash.pause();
  EXPECT_TRUE(flash.isPlaying());
  flash.stop();
  EXPECT_FALSE(flash.isPlaying());

  auto r = roundTrip(&flash);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<FlashObject*>(r.copy.get());
  // A restored flash object does not start on its own.
  EXPECT_FALSE(copy->isPlaying());  // waits stopped until play is pressed
  EXPECT_EQ(readAll(copy->filePath()), QByteArray("FWS"));
  mediatest::removeRestored(copy->filePath());
  EXPECT_EQ(copy->rect(), flash.rect());
}

}  // namespace
