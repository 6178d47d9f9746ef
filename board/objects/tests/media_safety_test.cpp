// Media objects against what a user or a record can do to them: file dialogs
// that list files, recordings that are kept and never play after removal,
// text that reads no local file, picture windows bounded in pixels and
// buttons.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <zlib.h>

#include "board/objects/audio_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/image_object.h"
#include "board/objects/media/audio_capture.h"
#include "board/objects/media/audio_recorder.h"
#include "board/objects/tests/media_test_util.h"
#include "board/objects/text_object.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/timing.h"

using mediatest::roundTrip;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

// A WAV of silence, enough for the player to take it.
QByteArray silentWav() {
  QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
  auto le32 = [&b](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i))); };
  auto le16 = [&b](quint16 v) { b.append(char(v)).append(char(v >> 8)); };
  le32(16); le16(1); le16(1); le32(8000); le32(16000); le16(2); le16(16);
  b.append("data", 4);
  le32(1600);
  b.append(QByteArray(1600, '\0'));
  const quint32 riff = quint32(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = char(riff >> (8 * i));
  return b;
}

// --- File dialogs ---------------------------------------------------------------------------

// The files a real (non-native) dialog lists with the filter given, once it
// lists `expected` (the folder is read on a thread of the model's), or what
// it lists at the deadline.
QStringList listedFiles(const QString& folder, const QString& filter, const QStringList& expected) {
  QFileDialog dialog(nullptr, QStringLiteral("t"), folder, qtFileFilter(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDirectory(folder);
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) return {};
  auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  if (!view || !view->model()) return {};
  QStringList names;
  QTest::qWaitFor([&] {
    names.clear();
    const QModelIndex viewRoot = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(viewRoot); ++r)
      names << view->model()->index(r, 0, viewRoot).data().toString();
    names.sort();
    return names == expected;
  }, testsupport::Scaled(60000));
  return names;
}

TEST(MediaFileDialogs, FiltersListEachPatternApart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.mp3", "b.wav", "c.png", "d.jpg", "e.txt"}) writeFile(dir.filePath(name), "x");
  writeFile(dir.filePath("song.wav"), silentWav());

  FakePrompts fake;
  AudioObject audio;
  fake.files.push_back(dir.filePath("song.wav"));
  audio.openFile();
  ImageWindowObject window;
  window.chooseImage();

  struct Case {
    QString filter;
    QString qtForm;
    QStringList shown;
  };
  const Case cases[] = {
      {fake.requests.value(0).filter, QStringLiteral("audio(*.mp3 *.wav)"),
       {QStringLiteral("a.mp3"), QStringLiteral("b.wav"), QStringLiteral("song.wav")}},
      {fake.requests.value(1).filter, QStringLiteral("image(*.png *.jpg *.bmp)"),
       {QStringLiteral("c.png"), QStringLiteral("d.jpg")}},
  };
  ASSERT_EQ(fake.count(FakePrompts::Kind::OpenFile), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.toStdString());
    EXPECT_EQ(qtFileFilter(c.filter), c.qtForm);
    EXPECT_EQ(listedFiles(dir.path(), c.filter, c.shown), c.shown);
  }
  EXPECT_EQ(audio.clipPath(), dir.filePath("song.wav"));
  EXPECT_EQ(window.pictureCount(), 0);  // cancelled: nothing added
}

// --- Recordings ------------------------------------------------------------------------------

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAudioCaptureFactory([this] {
      lastSource = new FakeAudioCaptureSource;
      return lastSource;
    });
  }
  void TearDown() override { setAudioCaptureFactory(nullptr); }

  // Records some sound, stops and waits (events running) for the WAV.
  void recordAndStop(AudioObject& audio, bool playBeforeStop = false) {
    audio.startRecording();
    ASSERT_TRUE(lastSource);
    lastSource->feed(QByteArray(3200, '\5'));
    QSignalSpy states(audio.recorder(), &AudioRecorder::stateChange);
    if (playBeforeStop) audio.play();
    audio.stop();
    for (int i = 0; i < 100 && !audio.recorder()->isIdle(); ++i) states.wait(50);
    QCoreApplication::processEvents();
    ASSERT_TRUE(audio.recorder()->isIdle());
  }

  FakeAudioCaptureSource* lastSource = nullptr;
};

TEST_F(RecordingTest, FilesLiveUnderTheTempFolderAndGoWithTheObject) {
  QString raw, wav;
  {
    AudioObject audio;
    raw = audio.rawPath();
    wav = audio.wavPath();
    ASSERT_FALSE(tempDir().isEmpty());
    EXPECT_TRUE(raw.startsWith(tempDir())) << raw.toStdString();
    EXPECT_TRUE(wav.startsWith(tempDir())) << wav.toStdString();
    recordAndStop(audio);
    EXPECT_TRUE(QFile::exists(wav));
  }
  EXPECT_FALSE(QFile::exists(raw));
  EXPECT_FALSE(QFile::exists(wav));
}

TEST_F(RecordingTest, StoppedRecordingIsSavedWithoutBeingPlayed) {
  AudioObject audio;
  audio.setRect(QRectF(20, 30, 250, 46));
  recordAndStop(audio);
  EXPECT_FALSE(audio.player());
  EXPECT_EQ(audio.clipPath(), audio.wavPath());
  auto r = roundTrip(&audio);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<AudioObject*>(r.copy.get());
  EXPECT_EQ(readAll(copy->clipPath()).size(), 44 + 3200);
  EXPECT_EQ(readAll(copy->clipPath()), readAll(audio.wavPath()));
  mediatest::removeRestored(copy->clipPath());
}

TEST_F(RecordingTest, ChosenFileAfterARecordingIsWhatPlays) {
  QTemporaryDir dir;
  const QString song = writeFile(dir.filePath("song.wav"), silentWav());
  FakePrompts fake;
  AudioObject audio;
  recordAndStop(audio);
  ASSERT_EQ(audio.mode(), 1);
  fake.files.push_back(song);
  audio.openFile();
  EXPECT_EQ(audio.mode(), 0);
  EXPECT_EQ(audio.clipPath(), song);
  ASSERT_TRUE(audio.player());
  EXPECT_EQ(audio.player()->media().request().url(), QUrl::fromLocalFile(song));
  // Play again: still the song, not the recording.
  audio.stop();
  audio.play();
  EXPECT_EQ(audio.player()->media().request().url(), QUrl::fromLocalFile(song));
  audio.stop();
}

// Play pressed during a recording waits for the WAV; stop (what removing the
// object or leaving its page does) and pause cancel that wait for good.
TEST_F(RecordingTest, StopOrPauseCancelsAPendingPlay) {
  for (const bool viaPause : {false, true}) {
    SCOPED_TRACE(viaPause ? "pause" : "stop");
    QString raw, wav;
    {
      AudioObject audio;
      audio.startRecording();
      ASSERT_TRUE(lastSource);
      lastSource->feed(QByteArray(1600, '\7'));
      audio.play();
      ASSERT_TRUE(audio.isWaitingToPlay());
      if (viaPause) {
        audio.pause();
      } else {
        audio.stop();
      }
      EXPECT_FALSE(audio.isWaitingToPlay());
      if (viaPause) audio.stop();  // pause leaves the recorder running
      // Once the recorder has wound down: no play comes after it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return audio.recorder()->isIdle(); }, testsupport::Scaled(60000)));
      // A window for a late play to show itself: a slow machine can only hide
      // the fault, never fail the test.
      QTest::qWait(300);
      EXPECT_TRUE(audio.recorder()->isIdle());
      EXPECT_TRUE(!audio.player() || audio.player()->state() == QMediaPlayer::StoppedState);
      raw = audio.rawPath();
      wav = audio.wavPath();
    }
    EXPECT_FALSE(QFile::exists(raw));
    EXPECT_FALSE(QFile::exists(wav));
  }
}

// --- Text reads no local file ---------------------------------------------------------------

QByteArray pngBytes(const QImage& image) {
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return b;
}

// The picture a document has for an address (a placeholder is 1 x 1).
QImage loaded(QTextDocument* doc, const QUrl& url) {
  const QVariant v = doc->resource(QTextDocument::ImageResource, url);
  if (v.userType() == QMetaType::QByteArray) return QImage::fromData(v.toByteArray());
  if (v.userType() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
  return v.value<QImage>();
}

TEST(TextRecords, ImagesNamingLocalFilesLoadNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QImage red(60, 40, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QString png = writeFile(dir.filePath("secret.png"), pngBytes(red));
  const QString embedded =
      QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(red).toBase64());

  const QStringList sources = {fifo, QStringLiteral("/dev/zero"), png, QUrl::fromLocalFile(png).toString(),
                               QStringLiteral("secret.png")};
  for (const QString& src : sources) {
    SCOPED_TRACE(src.toStdString());
    for (int type : {int(TextObjectType), int(LinkerObjectType)}) {
      std::unique_ptr<TextObjectBase> text;
      if (type == TextObjectType) {
        text = std::make_unique<TextObject>();
      } else {
        text = std::make_unique<LinkerObject>();
      }
      text->document()->setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
      text->setHtml(QStringLiteral("<p>before<img src=\"%1\">after</p>").arg(src.toHtmlEscaped()));
      // The record, then a second object: both read.
      QByteArray bytes = testutil::writeBytes(text.get());
      TextObject next;
      next.setHtml(QStringLiteral("<p>next</p>"));
      bytes += testutil::writeBytes(&next);

      BoardDataStream in(bytes);
      std::unique_ptr<BaseObject> first(readObject(in));
      std::unique_ptr<BaseObject> second(readObject(in));
      ASSERT_TRUE(first);
      ASSERT_TRUE(second);
      EXPECT_EQ(in.status(), QDataStream::Ok);
      EXPECT_TRUE(in.atEnd());
      auto* read = static_cast<TextObjectBase*>(first.get());
      read->document()->setBaseUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
      // Laying out and painting asks for the picture: it stays empty.
      (void)read->document()->documentLayout()->documentSize();
      testutil::render(read);
      EXPECT_LE(loaded(read->document(), QUrl(src)).width(), 1);
      EXPECT_LE(loaded(read->document(), QUrl::fromLocalFile(png)).width(), 1);
      EXPECT_TRUE(read->document()->toPlainText().contains(QStringLiteral("after")));
      EXPECT_EQ(static_cast<TextObjectBase*>(second.get())->document()->toPlainText(), QStringLiteral("next"));
    }
  }

  // A picture carried in the record itself still shows.
  TextObject text;
  text.setHtml(QStringLiteral("<img src=\"%1\">").arg(embedded));
  auto r = roundTrip(&text);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(loaded(static_cast<TextObject*>(r.copy.get())->document(), QUrl(embedded)).size(), QSize(60, 40));
}

QString dataAddress(const QByteArray& png) {
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Pictures inside a text are held to the board's picture caps on the size
// they declare, before anything is decoded: a 20000 x 20000 one is a small
// record and would decode to gigabytes. One over them shows as missing.
TEST(TextRecords, PicturesOverThePictureCapsShowAsMissing) {
  struct Case {
    quint32 w, h;
    bool shown;
  } cases[] = {
      {20000, 20000, false}, {32768, 1, false}, {1, 32768, false},
      {8193, 8193, false},  // 67.1 Mpx, each side under the cap
      {32767, 2, true},     {300, 200, true},
  };
  for (const Case& c : cases) {
    const QString src = dataAddress(testutil::blankPng(c.w, c.h));
    for (bool fromRecord : {false, true}) {
      SCOPED_TRACE(QStringLiteral("%1 x %2%3").arg(c.w).arg(c.h).arg(fromRecord ? " read" : "").toStdString());
      QElapsedTimer clock;
      clock.start();
      TextObject text;
      text.setHtml(QStringLiteral("<p>before<img src=\"%1\">after</p>").arg(src));
      TextObjectBase* shown = &text;
      std::unique_ptr<BaseObject> copy;
      if (fromRecord) {
        copy = testutil::readBytes(testutil::writeBytes(&text));
        ASSERT_TRUE(copy);
        shown = static_cast<TextObjectBase*>(copy.get());
      }
      testutil::render(shown);
      if (c.w == 20000 && fromRecord)
        std::printf("a text with a 20000 x 20000 picture written, read and drawn in %lld ms\n",
                    static_cast<long long>(clock.elapsed()));
      EXPECT_EQ(loaded(shown->document(), QUrl(src)).size(), c.shown ? QSize(c.w, c.h) : QSize(1, 1));
      EXPECT_TRUE(shown->document()->toPlainText().contains(QStringLiteral("after")));
    }
  }
}

// All the pictures of one text together are held to the pixel cap too; a
// picture used twice is decoded once.
TEST(TextRecords, ATextsPicturesShareOnePixelBudget) {
  const QString a = dataAddress(testutil::blankPng(6000, 6000));
  const QString b = dataAddress(testutil::blankPng(6001, 6000));
  ASSERT_GT(2 * qint64(6000) * 6000, SafeTextDocument::kMaxPixels);
  TextObject text;
  text.setHtml(QStringLiteral("<img src=\"%1\"><img src=\"%1\"><img src=\"%2\">").arg(a, b));
  testutil::render(&text);
  EXPECT_EQ(loaded(text.document(), QUrl(a)).size(), QSize(6000, 6000));
  EXPECT_EQ(loaded(text.document(), QUrl(b)).size(), QSize(1, 1));
}

// Edits hand the object a new document each time; it keeps one copy, and the
// copy reads no local file either.
TEST(TextRecords, EditsKeepOneSafeCopy) {
  TextObject text;
  text.setHtml(QStringLiteral("start"));
  for (int i = 0; i < 20; ++i) {
    QTextDocument edited;
    edited.setPlainText(QStringLiteral("edit %1").arg(i));
    text.setDocument(&edited);
  }
  // The object's own document handed back (edited in place) is also fine.
  text.setDocument(text.document());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(text.textItem()->findChildren<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_TRUE(qobject_cast<SafeTextDocument*>(text.document()));
  EXPECT_TRUE(text.document()->toPlainText().startsWith(QStringLiteral("edit 19")));
  EXPECT_LE(loaded(text.document(), QUrl(QStringLiteral("/dev/zero"))).width(), 1);
}

// --- Picture windows ---------------------------------------------------------------------------

// A picture whose header declares w x h, with no pixel data (it does not
// decode, so only its header costs anything).
QByteArray declaredPicture(quint32 w, quint32 h) {
  QByteArray out;
  auto be32 = [](QByteArray& b, quint32 v) { for (int i = 3; i >= 0; --i) b.append(char(v >> (8 * i))); };
  auto chunk = [&](const char* type, const QByteArray& data) {
    be32(out, quint32(data.size()));
    QByteArray body(type, 4);
    body += data;
    out += body;
    be32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
  };
  be32(out, 1);
  out += QByteArray("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", QByteArray());
  chunk("IEND", QByteArray());
  return out;
}

// A picture-window record with the pictures given.
QByteArray windowRecord(const QList<QByteArray>& pictures) {
  ImageWindowObject window;
  window.setRect(QRectF(0, 0, 400, 300));
  QByteArray bytes = testutil::writeBytes(&window);
  bytes.chop(4);  // the picture count, 0
  const qint32 n = qToBigEndian(qint32(pictures.size()));
  bytes.append(reinterpret_cast<const char*>(&n), 4);
  for (const QByteArray& p : pictures) bytes += p;
  return bytes;
}

TEST(PictureWindowRecords, DecodedPixelsAreBoundedPerRecord) {
  const QByteArray big = declaredPicture(8192, 8192);  // the most one picture may have
  struct Case {
    int bigPictures;
    bool refused;
  };
  for (const Case& c : {Case{1, false}, Case{4, false}, Case{5, true}, Case{8, true}, Case{4000, true}}) {
    SCOPED_TRACE(c.bigPictures);
    QList<QByteArray> pictures;
    for (int i = 0; i < c.bigPictures; ++i) pictures << big;
    bool ok = false;
    // Inside the budget the undecodable pictures cost only their record;
    // over it the record is refused before anything more is decoded.
    testutil::readBytes(windowRecord(pictures), &ok);
    EXPECT_EQ(!ok, c.refused);
  }
  // Small pictures, many of them: well inside the budget.
  ImageWindowObject window;
  window.setRect(QRectF(0, 0, 400, 300));
  QPixmap blue(30, 20);
  blue.fill(Qt::blue);
  for (int i = 0; i < 12; ++i) window.addImage(blue);
  auto r = roundTrip(&window);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  EXPECT_EQ(static_cast<ImageWindowObject*>(r.copy.get())->pictureCount(), 12);
}

TEST(PictureWindowButtons, AllInsideAndThePlusAlwaysThere) {
  QGraphicsScene scene;
  for (const int n : {0, 1, 5, 10, 30}) {
    for (const double width : {400.0, 120.0, 20.0}) {
      SCOPED_TRACE(QStringLiteral("%1 pictures, %2 wide").arg(n).arg(width).toStdString());
      auto* window = new ImageWindowObject;
      scene.addItem(window);
      window->setRect(QRectF(50, 40, width, 300));
      QPixmap p(10, 10);
      p.fill(Qt::green);
      for (int i = 0; i < n; ++i) window->addImage(p);
      const QList<QRectF> buttons = window->buttonRects();
      ASSERT_FALSE(buttons.isEmpty());
      if (width == 400) EXPECT_EQ(buttons.size(), qMin(n, 11) + 1);
      for (const QRectF& b : buttons) {
        if (width >= 22) EXPECT_TRUE(window->rect().contains(b)) << b.x() << " " << b.right();
        EXPECT_EQ(window->hitTest(b.center()), HandleGrip);
      }
      // The last button adds a picture.
      FakePrompts fake;
      QTemporaryDir dir;
      QImage img(8, 8, QImage::Format_ARGB32);
      img.fill(Qt::black);
      const QString path = dir.filePath("more.png");
      ASSERT_TRUE(img.save(path));
      fake.files.push_back(path);
      const QPointF plus = window->mapToScene(buttons.last().center());
      mediatest::sendMouse(scene, window, QEvent::GraphicsSceneMousePress, plus);
      mediatest::sendMouse(scene, window, QEvent::GraphicsSceneMouseRelease, plus);
      EXPECT_EQ(window->pictureCount(), n + 1);
      delete window;
    }
  }
}

TEST(PictureWindowButtons, HandlesAnswerOnlyWhenSelected) {
  QGraphicsScene scene;
  auto* window = new ImageWindowObject;
  scene.addItem(window);
  window->setRect(QRectF(50, 40, 400, 300));
  window->setFlag(QGraphicsItem::ItemIsSelectable, true);
  // Every point around and over the window: unselected, only the body and
  // the paging buttons answer; selected, the handles do too.
  auto handlesFound = [window] {
    QSet<int> found;
    const QRectF around = window->boundingRect().adjusted(-30, -30, 30, 30);
    for (double x = around.left(); x <= around.right(); x += 3)
      for (double y = around.top(); y <= around.bottom(); y += 3) found.insert(window->hitTest(QPointF(x, y)));
    return found;
  };
  window->setSelected(false);
  const QSet<int> unselected = handlesFound();
  for (int h : unselected)
    EXPECT_TRUE(h == HandleBody || h == HandleGrip) << h;
  window->setSelected(true);
  ASSERT_TRUE(window->isSelected());
  EXPECT_TRUE(handlesFound().contains(HandleScale));
}

}  // namespace
