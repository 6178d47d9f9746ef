#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/classroom/capture/video_editor.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/tests/big_png.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/installed.h"
#include "testing/support/small_fs.h"
#include "testing/support/timing.h"

using namespace capture_test;

namespace {

// A writer for the named pipe at `path` that comes and goes at once, so a
// reader waiting in its open reads the end; tried until a reader is there or
// `ms` passed.
void giveWriter(const QString& path, int ms) {
  testsupport::PollUntil([&] {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }, ms, [] { QThread::msleep(10); });
}

// A thread of this process waits in the open of a named pipe for a writer
// (the kernel names where each thread sleeps).
bool waitsForAPipeWriter() {
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(task));
    if (wchan.open(QIODevice::ReadOnly) && wchan.read(64).contains("wait_for_partner")) return true;
  }
  return false;
}

QByteArray contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class VideoEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setTempDir(dir.filePath(QStringLiteral("tmp")));
    FFMpegCmd::setProgram(QStringLiteral("/usr/bin/ffmpeg"));
  }
  void TearDown() override {
    VideoEditor::finishWorkers();
    FFMpegCmd::setProgram(QStringLiteral("/usr/bin/ffmpeg"));
    setTempDir(QString());
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QString frame(int n) const { return VideoEditor::frameFolder() + QStringLiteral("/image%1.jpg").arg(n); }
  QStringList frameFiles() const { return QDir(VideoEditor::frameFolder()).entryList(QDir::Files, QDir::Name); }

  // Writes a program standing in for ffmpeg, with ffprobe beside it: the
  // real one, or one that finds any file a whole video.
  QString fakeFfmpeg(const QByteArray& body, bool realProbe = false) {
    const QString p = path(QStringLiteral("fake-ffmpeg"));
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString probe = path(QStringLiteral("ffprobe"));
    QFile::remove(probe);
    if (realProbe) {
      EXPECT_TRUE(QFile::link(QStringLiteral("/usr/bin/ffprobe"), probe));
    } else {
      QFile q(probe);
      EXPECT_TRUE(q.open(QIODevice::WriteOnly));
      q.write("#!/bin/sh\necho 1000000\n");
      q.close();
      q.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return p;
  }
  void writeFrames(int count, const QColor& color = Qt::white) {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(color);
    for (int i = 1; i <= count; ++i) ASSERT_TRUE(img.save(frame(i), "JPG", 95));
  }
  // Frames of a size and variety a real clip has: the video made of them is
  // mostly frames, not its header.
  void writeClipFrames(int count) {
    QImage img(320, 240, QImage::Format_RGB32);
    for (int i = 1; i <= count; ++i) {
      img.fill(QColor::fromHsv(i * 11, 200, 220));
      QPainter p(&img);
      p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
      p.end();
      ASSERT_TRUE(img.save(frame(i), "JPG", 90));
    }
  }
  void loadAll(VideoEditor& editor) {
    editor.scene()->reload();
    while (editor.scene()->isLoading()) editor.scene()->timeout();
  }
  void openClip(VideoEditor& editor, const QString& clip) {
    prompts.files.push_back(clip);
    editor.openButton()->click();
    ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
    while (editor.scene()->isLoading()) editor.scene()->timeout();
  }
  void save(VideoEditor& editor, const QString& target) {
    prompts.saves.push_back(SaveChoice{target, QString()});
    editor.saveButton()->click();
    // A hang guard, not a speed goal.
    ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
  }

  QTemporaryDir dir;
  FakePrompts prompts;
};

TEST_F(VideoEditorTest, FramesLiveInThePrivateFolderAndLoadTenATick) {
  EXPECT_TRUE(VideoEditor::frameFolder().startsWith(tempDir()));
  EXPECT_TRUE(QDir(VideoEditor::frameFolder()).exists());
  writeFrames(25);
  VideoEditor editor;
  editor.scene()->reload();
  const auto& items = editor.scene()->items();
  for (int expected : {10, 20, 25, 25}) {
    editor.scene()->timeout();
    ASSERT_EQ(items.size(), expected);
  }
  EXPECT_FALSE(editor.scene()->isLoading());
  for (int i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->boundingRect(), QRectF(102 * i, 5, 100, 100));
    EXPECT_EQ(items[i]->fileName(), QStringLiteral("image%1.jpg").arg(i + 1));
  }
}

TEST_F(VideoEditorTest, CutClipSavesRenumberedFramesAndSavesAgainOverIt) {
  NORVASH_NEEDS_INSTALLED(haveProgram("/usr/bin/ffmpeg"), "ffmpeg");
  const QString clip = path(QStringLiteral("clip.avi"));
  ASSERT_TRUE(makeClip(clip));
  VideoEditor editor;
  openClip(editor, clip);
  EXPECT_EQ(editor.preview()->text(), QString());  // the first frame is shown
  ASSERT_NE(editor.preview()->pixmap(), nullptr);
  const int frames = editor.scene()->items().size();
  ASSERT_EQ(frames, 50);
  EXPECT_EQ(editor.scene()->items()[1]->boundingRect().x(), 102);

  for (int n = 0; n < 2; ++n) {
    editor.scene()->items()[1]->setSelected(true);
    editor.scene()->deleteSelectedFrame();
  }
  EXPECT_FALSE(QFile::exists(frame(2)));
  EXPECT_FALSE(QFile::exists(frame(3)));

  const QString out = path(QStringLiteral("cut.mp4"));
  save(editor, out);
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("视频保存完毕"));
  EXPECT_EQ(editor.scene()->items()[1]->fileName(), QStringLiteral("image2.jpg"));
  EXPECT_EQ(frameFiles().size(), 48);
  EXPECT_TRUE(QFile::exists(frame(48)));
  EXPECT_FALSE(QFile::exists(frame(49)));
  EXPECT_EQ(frameCount(out), 48);

  // Over the file the dialog confirmed: no question from ffmpeg hangs it.
  save(editor, out);
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("视频保存完毕"));
  EXPECT_EQ(frameCount(out), 48);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
}

TEST_F(VideoEditorTest, FailuresShowAFailureText) {
  NORVASH_NEEDS_INSTALLED(haveProgram("/usr/bin/ffmpeg"), "ffmpeg");
  const QString damaged = path(QStringLiteral("damaged.avi"));
  QFile f(damaged);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  VideoEditor editor;
  openClip(editor, damaged);
  EXPECT_TRUE(editor.preview()->text().startsWith(QStringLiteral("视频解析失败"))) << editor.preview()->text().toStdString();
  EXPECT_TRUE(editor.scene()->items().isEmpty());

  writeFrames(5);
  loadAll(editor);
  save(editor, path(QStringLiteral("no-such-folder/out.avi")));
  EXPECT_TRUE(editor.preview()->text().startsWith(QStringLiteral("视频保存失败"))) << editor.preview()->text().toStdString();
}

TEST_F(VideoEditorTest, FailedEncodeKeepsTheOldTarget) {
  FFMpegCmd::setProgram(fakeFfmpeg("exit 1"));
  const QString target = path(QStringLiteral("old.avi"));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("old contents");
  f.close();
  writeFrames(3);
  VideoEditor editor;
  loadAll(editor);
  save(editor, target);
  EXPECT_TRUE(editor.preview()->text().startsWith(QStringLiteral("视频保存失败"))) << editor.preview()->text().toStdString();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old contents"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
}

// ffmpeg's exit says little: it exits with 0 when the disk filled while it
// wrote the file's end. The save judges what ffmpeg said and the file itself
// before it replaces the earlier video, and says why it did not.
TEST_F(VideoEditorTest, OnlyAWholeVideoReplacesTheEarlierOne) {
  NORVASH_NEEDS_INSTALLED(haveProgram("/usr/bin/ffmpeg") && haveProgram("/usr/bin/ffprobe"), "ffmpeg");
  // 30 frames, whole; and the same cut off after its first half, as a full
  // disk leaves it.
  writeClipFrames(30);
  const QString whole = path(QStringLiteral("whole.avi"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-nostdin", "-v", "error", "-f", "image2", "-i", frame(1).replace("image1", "image%d"), whole}),
            0);
  ASSERT_EQ(frameCount(whole), 30);
  const QString cut = path(QStringLiteral("cut.avi"));
  {
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    out.write(in.read(in.size() / 2));
  }
  const QByteArray trailer = "Error writing trailer of $last: No space left on device";
  const struct {
    const char* name;
    QString written;    // what the stand-in leaves at its output
    QByteArray said;    // on its error output
    int exit;
    const char* reason;  // in the failure text; null: saved
  } cases[] = {
      {"whole", whole, "", 0, nullptr},
      {"end not written, exit 0", cut, trailer, 0, "No space left on device"},
      {"cut short without a word", cut, "", 0, "of 30 frames"},
      {"whole, but ffmpeg failed", whole, "Conversion failed!", 1, "Conversion failed!"},
  };
  VideoEditor editor;
  loadAll(editor);
  ASSERT_EQ(editor.scene()->items().size(), 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FFMpegCmd::setProgram(fakeFfmpeg("for last; do :; done\ncp '" + QFile::encodeName(c.written) + "' \"$last\"\n" +
                                         (c.said.isEmpty() ? QByteArray() : "echo \"" + c.said + "\" >&2\n") +
                                         "exit " + QByteArray::number(c.exit),
                                     true));
    const QString target = path(QStringLiteral("earlier.avi"));
    {
      QFile t(target);
      ASSERT_TRUE(t.open(QIODevice::WriteOnly));
      t.write("earlier video");
    }
    save(editor, target);
    const QString text = editor.preview()->text();
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QByteArray now = t.readAll();
    if (!c.reason) {
      EXPECT_EQ(text, QStringLiteral("视频保存完毕"));
      EXPECT_EQ(frameCount(target), 30);
    } else {
      EXPECT_TRUE(text.startsWith(QStringLiteral("视频保存失败\n"))) << text.toStdString();
      EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
      EXPECT_FALSE(text.contains(QStringLiteral(".part"))) << "the temporary name means nothing to a person";
      EXPECT_EQ(now, QByteArray("earlier video"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")).size(), 0);
  }
}

// The real ffmpeg onto a small file system that has too little room for the
// video: the earlier one stays and the full disk is named. With the room
// back the same save replaces it.
TEST_F(VideoEditorTest, ASaveOntoAFullDiskKeepsTheEarlierVideo) {
  NORVASH_NEEDS_INSTALLED(haveProgram("/usr/bin/ffmpeg") && haveProgram("/usr/bin/ffprobe"), "ffmpeg");
  writeClipFrames(30);
  const QString whole = path(QStringLiteral("whole.avi"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-nostdin", "-v", "error", "-f", "image2", "-i", frame(1).replace("image1", "image%d"), whole}),
            0);
  const qint64 size = QFileInfo(whole).size();
  ASSERT_GT(size, 8192);
  // Room for the earlier video and two thirds of the new one.
  testsupport::SmallFs small(size_t(size + size * 2 / 3));
  ASSERT_TRUE(small.ok()) << small.error();
  const QString target = QString::fromStdString(small.path()) + QStringLiteral("/lesson.avi");
  {
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(QByteArray(int(size - 4096), 'e'));
    ASSERT_TRUE(t.flush());
  }
  const QByteArray earlier = [&] {
    QFile t(target);
    return t.open(QIODevice::ReadOnly) ? t.readAll() : QByteArray();
  }();
  VideoEditor editor;
  loadAll(editor);
  save(editor, target);
  const QString text = editor.preview()->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("视频保存失败\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_TRUE(t.readAll() == earlier) << "the earlier video was replaced";
  t.close();
  EXPECT_EQ(QDir(QString::fromStdString(small.path())).entryList(QDir::Files | QDir::Hidden), QStringList{"lesson.avi"});
  // Room enough again: saved.
  ASSERT_TRUE(QFile::remove(target));
  save(editor, target);
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("视频保存完毕"));
  EXPECT_EQ(frameCount(target), 30);
}

TEST_F(VideoEditorTest, WatermarkFillsEachFramesBottomRightCorner) {
  writeFrames(3);
  const QString logo = path(QStringLiteral("logo.png"));
  QImage mark(16, 12, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(logo));
  VideoEditor editor;
  loadAll(editor);
  prompts.files.push_back(logo);
  editor.logoButton()->click();
  ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("添加水印完成"));
  for (int i = 1; i <= 3; ++i) {
    const QImage img(frame(i));
    ASSERT_FALSE(img.isNull());
    const QColor corner = img.pixelColor(64 - 8, 48 - 6);
    EXPECT_GT(corner.red(), 200) << i;
    EXPECT_LT(corner.green(), 60) << i;
    const QColor outside = img.pixelColor(64 - 24, 48 - 6);
    EXPECT_GT(outside.green(), 200) << i;
    EXPECT_GT(img.pixelColor(4, 4).green(), 200) << i;
  }
}

// The frames' bytes, by name, and the strip's thumbnails as pictures.
QMap<QString, QByteArray> framesIn(const QString& folder) {
  QMap<QString, QByteArray> out;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    QFile f(folder + "/" + name);
    out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
  }
  return out;
}

QList<QImage> strip(VideoEditor& editor) {
  QList<QImage> out;
  for (const PixItem* item : editor.scene()->items()) out << item->thumbnail().toImage();
  return out;
}

// The watermark where the frames' folder has room for only a few of the
// new frames: it says why it failed, every frame keeps its bytes, nothing
// is left beside them, and the strip still shows them. Save Video then
// writes the clip whole over an earlier video. With room, the watermark
// goes on every frame and the strip and the preview show it.
TEST_F(VideoEditorTest, AWatermarkIsAddedWholeOrNotAtAll) {
  CAPTURE_NEED_PROGRAM("/usr/bin/ffmpeg");
  testsupport::SmallFs fs(2 * 1024 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  setTempDir(QString::fromStdString(fs.path()) + "/board");
  writeClipFrames(30);
  const QString folder = VideoEditor::frameFolder();
  const QMap<QString, QByteArray> before = framesIn(folder);
  ASSERT_EQ(before.size(), 30);
  const QString logo = path(QStringLiteral("logo.png"));
  QImage mark(80, 60, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(logo));
  const QString target = path(QStringLiteral("lesson.avi"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25",
                               target}),
            0);

  VideoEditor editor;
  loadAll(editor);
  const QList<QImage> shown = strip(editor);
  // Room for three new frames and a part of the fourth.
  const QString room = QString::fromStdString(fs.path()) + "/room";
  {
    QFile r(room);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    ASSERT_EQ(r.write(QByteArray(int(before.first().size() * 3.5), 'r')), qint64(before.first().size() * 3.5));
  }
  ASSERT_TRUE(fs.fill()) << fs.error();
  ASSERT_TRUE(QFile::remove(room));
  prompts.files.push_back(logo);
  editor.logoButton()->click();
  ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("添加水印失败\nNo space left on device"));
  EXPECT_EQ(framesIn(folder), before);
  EXPECT_EQ(strip(editor), shown);

  save(editor, target);
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("视频保存完毕"));
  EXPECT_EQ(frameCount(target), 30);

  ASSERT_TRUE(fs.unfill());
  prompts.files.push_back(logo);
  editor.logoButton()->click();
  ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("添加水印完成"));
  EXPECT_EQ(framesIn(folder).keys(), before.keys());
  const QList<QImage> marked = strip(editor);
  ASSERT_EQ(marked.size(), 30);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const QImage frameNow(frame(i + 1));
    EXPECT_GT(frameNow.pixelColor(320 - 10, 240 - 10).red(), 200);
    EXPECT_LT(frameNow.pixelColor(320 - 10, 240 - 10).green(), 60);
    EXPECT_GT(marked[i].pixelColor(95, 95).red(), 200);
    EXPECT_LT(marked[i].pixelColor(95, 95).green(), 60);
    EXPECT_NE(marked[i], shown[i]);
  }
  editor.scene()->items().at(4)->setSelected(true);
  ASSERT_NE(editor.preview()->pixmap(), nullptr);
  const QImage preview = editor.preview()->pixmap()->toImage();
  ASSERT_FALSE(preview.isNull());
  EXPECT_GT(preview.pixelColor(preview.width() - 4, preview.height() - 4).red(), 200);
}

// Frames that do not decode whole (cut short, as a full disk leaves them)
// are no video: Save Video says so and the earlier video at the name stays.
TEST_F(VideoEditorTest, FramesThatDoNotDecodeAreNotSavedOverAnEarlierVideo) {
  CAPTURE_NEED_PROGRAM("/usr/bin/ffmpeg");
  writeClipFrames(30);
  const QString target = path(QStringLiteral("lesson.avi"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                              {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25",
                               target}),
            0);
  const QByteArray earlier = contentOf(target);
  for (int n : {1, 17, 30}) {
    QFile f(frame(n));
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  VideoEditor editor;
  loadAll(editor);
  save(editor, target);
  const QString text = editor.preview()->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("视频保存失败\na frame does not decode"))) << text.toStdString();
  EXPECT_EQ(contentOf(target), earlier);
  EXPECT_EQ(QDir(path(QString())).entryList({"*.part*"}, QDir::Files | QDir::Hidden), QStringList());
}

// Chosen files that are no picture the board takes: refused at the choice
// with the failure text, no worker started, the frames as they were. A pipe
// that no one writes would otherwise hold the worker, and the program's end
// with it.
TEST_F(VideoEditorTest, WatermarkThatIsNoPictureWithinTheLimitsIsRefusedAtOnce) {
  writeFrames(2, Qt::green);
  QFile first(frame(1));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray before = first.readAll();
  first.close();
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
  };
  const Case cases[] = {
      {"pipe.png", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
      {"folder.png", [](const QString& p) { return QDir().mkpath(p); }},
      {"zero.png", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
      {"wide.png",
       [](const QString& p) {
         // Small on disk, wider than any picture the board takes.
         QFile f(p);
         bigpng::Picture wide;
         wide.width = StreamLimits::kMaxImageSide + 1;
         wide.height = 4;
         wide.ground = Qt::red;
         return f.open(QIODevice::WriteOnly) && f.write(bigpng::encode(wide, false)) > 0;
       }},
      {"huge.png",
       [](const QString& p) {
         QFile f(p);
         return f.open(QIODevice::WriteOnly) && f.resize(FileCaps::kPicture + 1);  // sparse
       }},
  };
  VideoEditor editor;
  loadAll(editor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString mark = path(QString::fromLatin1(c.name));
    ASSERT_TRUE(c.make(mark));
    editor.preview()->setText(QString());
    prompts.files.push_back(mark);
    editor.logoButton()->click();
    EXPECT_EQ(editor.preview()->text().toStdString(), "添加水印失败");
    EXPECT_FALSE(VideoEditor::workerRunning());
    if (VideoEditor::workerRunning()) {
      // A worker left waiting on the pipe is given a writer, so that it ends.
      if (std::string(c.name) == "pipe.png") giveWriter(mark, testsupport::Scaled(60000));
      ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
    }
  }
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), before);
  EXPECT_EQ(editor.scene()->items().size(), 2);
}

// A clip that is no regular file (a pipe no one writes, a folder) is refused
// at the choice: ffmpeg would wait on the pipe for good, and the editor with
// it. The frames there stay.
TEST_F(VideoEditorTest, ClipThatIsNoRegularFileIsRefusedAtOnce) {
  writeFrames(2);
  const QString pipe = path(QStringLiteral("pipe.avi"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString folder = path(QStringLiteral("folder.avi"));
  ASSERT_TRUE(QDir().mkpath(folder));
  FFMpegCmd::setProgram(fakeFfmpeg("exec cat \"$2\" > /dev/null"));
  VideoEditor editor;
  for (const QString& clip : {pipe, folder}) {
    SCOPED_TRACE(clip.toStdString());
    prompts.files.push_back(clip);
    editor.openButton()->click();
    EXPECT_EQ(editor.preview()->text().toStdString(), "视频解析失败");
    EXPECT_FALSE(VideoEditor::workerRunning());
    // A worker left on the pipe is ended as the program's end ends it.
    VideoEditor::finishWorkers();
  }
  EXPECT_EQ(frameFiles().size(), 2);
}

// A worker stuck where its cancel does not reach (a frame that became a
// pipe): the end of the program waits for it a while, then leaves it running
// to the process's end; it is freed only once it has ended.
TEST_F(VideoEditorTest, EndOfTheProgramLeavesAStuckWorkerRunning) {
  writeFrames(3);
  const QString logo = path(QStringLiteral("logo.png"));
  QImage mark(8, 8, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(logo));
  auto* editor = new VideoEditor;
  loadAll(*editor);
  // After the thumbnails are in: the second frame becomes a pipe.
  const QString stuck = frame(2);
  ASSERT_TRUE(QFile::remove(stuck));
  ASSERT_EQ(::mkfifo(QFile::encodeName(stuck).constData(), 0600), 0);
  prompts.files.push_back(logo);
  editor->logoButton()->click();
  ASSERT_TRUE(VideoEditor::workerRunning());
  // Stuck in the open of the second frame before the end comes.
  ASSERT_TRUE(testsupport::PollUntil(waitsForAPipeWriter, testsupport::Scaled(60000), [] { QThread::msleep(10); }));
  // Closed while it runs: the worker is the program's to free once it ends.
  delete editor;

  // The pipe gets its writer once the end has returned; without a bound on
  // the end, only after the guard's minute.
  std::mutex mutex;
  std::condition_variable ended;
  bool returned = false;
  std::thread writer([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      ended.wait_for(lock, std::chrono::milliseconds(testsupport::Scaled(60000)), [&] { return returned; });
    }
    giveWriter(stuck, testsupport::Scaled(60000));
  });
  VideoEditor::finishWorkers();
  const bool leftRunning = VideoEditor::workerRunning();
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
  }
  ended.notify_all();
  writer.join();
  EXPECT_TRUE(leftRunning) << "the end waited for the stuck worker";
  // Once it ends it is joined and freed (freed while running, it would abort).
  EXPECT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
}

TEST_F(VideoEditorTest, CommandsAreIgnoredWhileAWorkerRuns) {
  FFMpegCmd::setProgram(fakeFfmpeg("sleep 1"));
  writeFrames(4);
  VideoEditor editor;
  loadAll(editor);
  prompts.saves.push_back(SaveChoice{path(QStringLiteral("a.avi")), QString()});
  editor.saveButton()->click();
  ASSERT_TRUE(VideoEditor::workerRunning());
  const int asked = prompts.requests.size();

  // A second editor shares the frame folder: it is held off too.
  VideoEditor other;
  for (VideoEditor* e : {&editor, &other}) {
    prompts.files.push_back(path(QStringLiteral("x.avi")));
    e->openButton()->click();
    e->logoButton()->click();
    e->saveButton()->click();
    prompts.files.clear();
  }
  editor.scene()->items()[0]->setSelected(true);
  // On the thumbnail: a double click elsewhere would clear the selection.
  QGraphicsSceneMouseEvent dbl(QEvent::GraphicsSceneMouseDoubleClick);
  dbl.setButton(Qt::LeftButton);
  dbl.setButtons(Qt::LeftButton);
  dbl.setScenePos(QPointF(50, 55));
  QCoreApplication::sendEvent(editor.scene(), &dbl);
  EXPECT_EQ(prompts.requests.size(), asked);
  EXPECT_EQ(editor.scene()->items().size(), 4);
  EXPECT_EQ(frameFiles().size(), 4);
  ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));

  // Once it is done, a double click deletes the selected frame.
  editor.scene()->items()[0]->setSelected(true);
  QCoreApplication::sendEvent(editor.scene(), &dbl);
  EXPECT_EQ(editor.scene()->items().size(), 3);
  EXPECT_FALSE(QFile::exists(frame(1)));
}

TEST_F(VideoEditorTest, ClosingDuringAnEncodeLetsItFinish) {
  // Writes its last argument after a while, like an encode.
  FFMpegCmd::setProgram(fakeFfmpeg("for a; do last=$a; done; sleep 1; echo encoded > \"$last\""));
  writeFrames(2);
  const QString target = path(QStringLiteral("late.avi"));
  {
    auto* editor = new VideoEditor;
    loadAll(*editor);
    prompts.saves.push_back(SaveChoice{target, QString()});
    editor->saveButton()->click();
    ASSERT_TRUE(VideoEditor::workerRunning());
    delete editor;
  }
  ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(60000)));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("encoded\n"));
}

TEST_F(VideoEditorTest, ExitEndsARunningFfmpeg) {
  FFMpegCmd::setProgram(fakeFfmpeg("exec sleep 60"));
  const QString clip = path(QStringLiteral("clip.avi"));
  QFile f(clip);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  auto* editor = new VideoEditor;
  prompts.files.push_back(clip);
  editor->openButton()->click();
  ASSERT_TRUE(VideoEditor::workerRunning());
  delete editor;
  VideoEditor::finishWorkers();
  EXPECT_FALSE(VideoEditor::workerRunning());
}

TEST_F(VideoEditorTest, CancelledDialogsChangeNothing) {
  writeFrames(2);
  VideoEditor editor;
  loadAll(editor);
  editor.openButton()->click();
  editor.saveButton()->click();
  editor.logoButton()->click();
  EXPECT_FALSE(VideoEditor::workerRunning());
  EXPECT_EQ(editor.preview()->text(), QStringLiteral("请选择编辑的视频"));
  EXPECT_EQ(frameFiles().size(), 2);
  EXPECT_EQ(prompts.requests.size(), 3);
}

}  // namespace
