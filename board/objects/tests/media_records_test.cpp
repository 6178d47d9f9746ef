// Records of the media objects from outside: cut short or with bytes changed,
// they are refused or read, never a crash, and nothing lands outside the
// private folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "board/objects/audio_object.h"
#include "board/objects/image_object.h"
#include "board/objects/math_object.h"
#include "board/objects/media/audio_capture.h"
#include "board/objects/media/audio_recorder.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/objects/video_object.h"
#include "board/objects/tests/media_test_util.h"

namespace {

// A small plain picture keeps the records short.
QPixmap smallPicture() {
  QPixmap p(8, 6);
  p.fill(QColor(10, 200, 30));
  return p;
}

// One full record of every media type, media files embedded.
QList<QByteArray> sampleRecords(const QTemporaryDir& dir) {
  const QString file = dir.filePath(QStringLiteral("media.bin"));
  QFile f(file);
  // A 300-byte file that the audio, video and Flash objects below embed in their records.
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(300, 'm'));
  f.close();
  QList<QByteArray> records;
  {
    ImageObject o;
    o.setPixmap(smallPicture());
    o.setRect(QRectF(0, 0, 80, 60));
    o.eraseAt(QRectF(10, 10, 8, 8));
    records << testutil::writeBytes(&o);
  }
  {
    ImageWindowObject o;
    o.setRect(QRectF(0, 0, 300, 200));
    o.addImage(smallPicture());
    // An empty picture is added, so a window record with a null picture is covered as well.
    o.addImage(QPixmap());
    records << testutil::writeBytes(&o);
  }
  {
    MathObject o;
    o.setMathML(QStringLiteral("<math><mfrac><mn>1</mn><mn>2</mn></mfrac></math>"));
    o.setFontSize(20);
    o.setRect(QRectF(5, 5, 0, 0));
    records << testutil::writeBytes(&o);
  }
  {
    TextObject o;
    o.setHtml(QStringLiteral("<b>text</b>"));
    records << testutil::writeBytes(&o);
  }
  {
    LinkerObject o;
    o.setHtml(QStringLiteral("link"));
    records << testutil::writeBytes(&o);
  }
  {
    UrlObject o;
    o.setRect(QRectF(0, 0, 300, 200));
    o.setUrl(QStringLiteral("file:///etc/passwd"));
    records << testutil::writeBytes(&o);
  }
  {
    AudioObject o;
    o.setRect(QRectF(0, 0, 250, 46));
    o.setClipPath(file);
    records << testutil::writeBytes(&o);
  }
  {
    VideoObject o;
    o.setRect(QRectF(0, 0, 300, 200));
    o.setFile(file);
    records << testutil::writeBytes(&o);
  }
  {
    FlashObject o;
    o.setRect(QRectF(0, 0, 300, 200));
    o.setFile(file);
    records << testutil::writeBytes(&o);
  }
  return records;
}

using mediatest::removeRestored;
using mediatest::restoredMediaPath;

QStringList filesUnder(const QString& root) {
  QStringList files;
  // Files, hidden and system entries included, at any depth, so any file restored under the root
  // is found.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

TEST(MediaRecords, EveryTypeReadsBackWhole) {
  QTemporaryDir dir;
  for (const QByteArray& record : sampleRecords(dir)) {
    bool ok = false, atEnd = false;
    auto object = testutil::readBytes(record, &ok, &atEnd);
    ASSERT_TRUE(object);
    // Each record must read right to its end, and writing the object again gives back the same
    // bytes.
    EXPECT_TRUE(ok && atEnd) << object->objectType();
    EXPECT_EQ(testutil::writeBytes(object.get()), record) << object->objectType();
    // Reading restores embedded media into a file; removing it keeps later listings of the private
    // folder unchanged.
    removeRestored(restoredMediaPath(object.get()));
  }
}

TEST(MediaRecords, TruncatedRecordsAreRefusedAndLeaveNoFiles) {
  QTemporaryDir dir;
  const QString root = privateTempRoot();
  ASSERT_FALSE(root.isEmpty());
  for (const QByteArray& record : sampleRecords(dir)) {
    const QStringList before = filesUnder(root);
    // About 40 cut points per record, for example every 50 bytes of a 2000-byte record; below 80
    // bytes, every length is tried.
    const int step = qMax(1, record.size() / 40);
    for (int n = 0; n < record.size(); n += step) {
      bool ok = true;
      // Every prefix shorter than the whole record, the empty one included, is refused.
      EXPECT_FALSE(testutil::readBytes(record.left(n), &ok)) << n << " of " << record.size();
      EXPECT_FALSE(ok);
    }
    // A record cut inside its embedded file restores no half file.
    EXPECT_EQ(filesUnder(root), before);
  }
}

TEST(MediaRecords, ChangedBytesNeverCrash) {
  QTemporaryDir dir;
  // A fixed seed makes the same bytes change on every run.
  QRandomGenerator random(20161);
  for (const QByteArray& record : sampleRecords(dir)) {
    for (int i = 0; i < 80; ++i) {
      QByteArray bytes = record;
      // One to four bytes are changed on each try.
      const int changes = 1 + int(random.bounded(4));
      for (int c = 0; c < changes; ++c) {
        // Keep the type id, so the record reaches the class under test.
        const int at = 4 + int(random.bounded(bytes.size() - 4));
        bytes[at] = char(random.bounded(256));
      }
      bool ok = false;
      std::unique_ptr<BaseObject> object = testutil::readBytes(bytes, &ok);
      if (object) {
        // A record that reads to an object must also report success.
        EXPECT_TRUE(ok);
        testutil::render(object.get());  // whatever was read can be painted
        removeRestored(restoredMediaPath(object.get()));
      }
    }
  }
}

// The default source on a machine with or without a microphone: a start
// that fails is never reported active.
TEST(MediaRecords, RealCaptureSourceFailsCleanlyOrStarts) {
  QTemporaryDir dir;
  AudioRecorder recorder;
  recorder.setFileNames(dir.filePath(QStringLiteral("m.raw")), dir.filePath(QStringLiteral("m.wav")));
  QSignalSpy states(&recorder, &AudioRecorder::stateChange);
  QSignalSpy failed(&recorder, &AudioRecorder::startFailed);
  recorder.startRecord();
  // processEvents lets a queued failure or state change arrive before the checks.
  QCoreApplication::processEvents();
  if (failed.count() > 0) {
    // A failed start emits startFailed and no state change, and leaves the recorder idle.
    EXPECT_EQ(states.count(), 0);
    EXPECT_TRUE(recorder.isIdle());
  } else {
    EXPECT_TRUE(recorder.isRecording());
  }
  // The recorder is stopped whether or not it started.
  recorder.stopRecord();
}

}  // namespace
