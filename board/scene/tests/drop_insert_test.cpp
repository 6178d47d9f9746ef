// What a drop or paste puts on a page, format by format, and the media
// inserts with their dialogs answered by the fake prompts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsSceneDragDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/handed_text.h"
#include "board/objects/common/tests/handed_pages.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/small_fs.h"

namespace {

// Snapshot of one object on the page, its type and its rect, compared field by field against a
// row's expected list.
struct Placed {
  int type;
  QRectF rect;
};

// Each test gets a fresh PageScene in mode 2, with the board temp folder moved into a private
// temporary directory, and every openLinker signal recorded as a "type:path" string in opened.
class DropPage : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Saved so TearDown can put the temp folder back; tests that call TearDown then SetUp save the
    // restored folder again, so previousTemp keeps the folder from before the test.
    previousTemp = tempDir();
    setTempDir(dir.path() + QStringLiteral("/board/"));
    page = std::make_unique<PageScene>(&view);
    // Mode 2 is the mode tests expect to remain when nothing goes in; a successful insert leaves
    // 20.
    page->setMode(2);
    QObject::connect(page.get(), &PageScene::openLinker, [this](int type, QString& path) {
      opened.append(QStringLiteral("%1:%2").arg(type).arg(path));
    });
  }
  // The download is aborted before the page goes away, and posted deferred deletes are flushed so
  // objects released with deleteLater are destroyed while the temp folder still points at the test
  // directory.
  void TearDown() override {
    PageScene::abortDownload();
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setTempDir(previousTemp);
  }

  // Writes bytes (default one byte) to a file in the test directory and returns its path; an open
  // failure is only recorded, and the path is still returned. The QFile closes when it leaves
  // scope, before the caller reads the file.
  QString file(const QString& name, const QByteArray& bytes = "x") {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // A solid red PNG of the given size, so picture inserts have real dimensions to size their
  // objects by.
  QString picture(const QString& name, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // Keeps objectList order, since rows compare expected objects by index.
  QList<Placed> placed() const {
    QList<Placed> list;
    for (BaseObject* o : page->objectList()) list.append({o->objectType(), o->rect()});
    return list;
  }

  FakeView view;
  QTemporaryDir dir;
  QString previousTemp;
  std::unique_ptr<PageScene> page;
  QStringList opened;
};

// The "reslib" payload is nothing but the path written with the board stream.
QByteArray resLib(const QString& path) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  out << path;
  return bytes;
}

// The count is passed apart from the records so a payload can claim more records than it holds;
// the inner scope ends the stream before the raw records are appended.
QByteArray objectRecords(const QList<QByteArray>& records, int count) {
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(count);
  }
  for (const QByteArray& r : records) bytes += r;
  return bytes;
}

// Returns one serialized rectangle figure; id and rect report the object's own values, which tests
// compare against instead of r.
QByteArray figureRecord(const QRectF& r, int* id = nullptr, QRectF* rect = nullptr) {
  FigureObject f;
  f.buildFigure(FigureRectangle, r);
  if (id) *id = f.objectId();
  if (rect) *rect = f.rect();
  QByteArray b;
  BoardDataStream out(&b, QIODevice::WriteOnly);
  writeObject(out, &f);
  return b;
}

// The rectangle of the base record sits after the type id and the version.
QByteArray damaged(QByteArray record) {
  QByteArray nan;
  BoardDataStream out(&nan, QIODevice::WriteOnly);
  out << std::numeric_limits<double>::quiet_NaN();
  // Overwrites 8 bytes at offset 8, just past the type id and version, with a NaN double; the
  // record keeps its length, so a following record still starts where the reader expects.
  record.replace(8, 8, nan);
  return record;
}

// A null text leaves the text format unset; an empty but non-null string would set it.
QMimeData* withUrls(const QList<QUrl>& urls, const QString& text = QString()) {
  auto* d = new QMimeData;
  d->setUrls(urls);
  if (!text.isNull()) d->setText(text);
  return d;
}

// One table row per format: what insertMimeData places at (30, 40), how many undo steps, the mode
// after, which linkers open, and whether a download starts.
TEST_F(DropPage, EachFormatInsertsItsObjects) {
  const QPointF at(30, 40);
  const QString png = picture("a.png", QSize(20, 10));
  const QString png2 = picture("b.png", QSize(8, 6));
  const QString png3 = picture("c.png", QSize(4, 4));
  const QString html = file("page.html", "<b>hi</b>");
  const QString mp4 = file("film.MP4");
  const QString swf = file("anim.swf");
  const QString doc = file("letter.doc");
  const QString notPng = file("broken.png", "not a picture");
  const QString other = file("notes.txt");

  struct Row {
    const char* name;
    std::function<QMimeData*()> make;
    QList<Placed> objects;
    int steps;
    int mode;
    QStringList opens;
    bool download;
  };
  auto html_ = [](const QString& h) {
    auto* d = new QMimeData;
    d->setHtml(h);
    return d;
  };
  auto text_ = [](const QString& t) {
    auto* d = new QMimeData;
    d->setText(t);
    return d;
  };
  auto res = [](const QString& path) {
    auto* d = new QMimeData;
    d->setData(QStringLiteral("reslib"), resLib(path));
    return d;
  };
  auto objects = [](const QByteArray& bytes) {
    auto* d = new QMimeData;
    d->setData(QStringLiteral("object"), bytes);
    return d;
  };
  // Expected figure rects come from the figures themselves, not from the rects passed to
  // buildFigure.
  QRectF r1, r2, r3;
  const QByteArray fig1 = figureRecord(QRectF(1, 2, 3, 4), nullptr, &r1);
  const QByteArray fig2 = figureRecord(QRectF(5, 6, 7, 8), nullptr, &r2);
  const QByteArray fig3 = figureRecord(QRectF(9, 9, 9, 9), nullptr, &r3);
  // Web objects are 600x530 at the drop point; for text only the top-left is checked, so
  // textRect's size is never compared.
  const QRectF webRect(at, QSizeF(600, 530)), textRect(at, QSizeF(500, 10));

  // Multiple pictures step right from the drop point by 50 each regardless of width: 20-wide a.png
  // at x 30, 8-wide b.png at 80, 4-wide c.png at 130, one undo step each. An upper-case ".MP4"
  // file URL becomes a video, yet the same file through reslib becomes a linker. A pasted object
  // list is a single step but leaves the mode at 2.
  const QList<Row> rows = {
      {"html web picture", [&] { return html_("<p>http: <img src=\"http://127.0.0.1:1/p.png\"></p>"); }, {}, 0, 2,
       {}, true},
      {"html jpeg picture", [&] { return html_("<img src=\"http://x/p.jpeg\">"); },
       {{TextObjectType, textRect}}, 1, 20, {}, false},
      {"html address", [&] { return html_("http://x/<img src=\"http://x/p.jpeg\">"); },
       {{UrlObjectType, webRect}}, 1, 20, {}, false},
      {"three pictures",
       [&] { return withUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(png2), QUrl::fromLocalFile(png3)}); },
       {{ImageObjectType, QRectF(30, 40, 20, 10)},
        {ImageObjectType, QRectF(80, 40, 8, 6)},
        {ImageObjectType, QRectF(130, 40, 4, 4)}},
       3, 20, {}, false},
      {"link with text", [&] { return withUrls({QUrl(QStringLiteral("link"))}, QStringLiteral("words")); },
       {{TextObjectType, textRect}}, 1, 20, {}, false},
      {"html file", [&] { return withUrls({QUrl::fromLocalFile(html)}); }, {{TextObjectType, textRect}}, 1, 20, {},
       false},
      {"MP4 file", [&] { return withUrls({QUrl::fromLocalFile(mp4)}); },
       {{VideoObjectType, QRectF(at, QSizeF(500, 410))}}, 1, 20, {}, false},
      {"swf file", [&] { return withUrls({QUrl::fromLocalFile(swf)}); },
       {{FlashObjectType, QRectF(at, QSizeF(500, 440))}}, 1, 20, {}, false},
      {"doc file", [&] { return withUrls({QUrl::fromLocalFile(doc)}); },
       {{LinkerObjectType, QRectF(at, QSizeF(200, 10))}}, 1, 20, {QStringLiteral("2:") + doc}, false},
      {"undecodable picture", [&] { return withUrls({QUrl::fromLocalFile(notPng)}); }, {}, 0, 2, {}, false},
      {"web address", [&] { return withUrls({QUrl(QStringLiteral("http://host/file.doc"))}); }, {}, 0, 2, {},
       false},
      {"www text", [&] { return text_(QStringLiteral("www.x")); }, {{UrlObjectType, webRect}}, 1, 20, {}, false},
      {"www late in text", [&] { return text_(QStringLiteral("abcdewww.x")); }, {{TextObjectType, textRect}}, 1,
       20, {}, false},
      {"reslib picture", [&] { return res(png); }, {{ImageObjectType, QRectF(30, 40, 20, 10)}}, 1, 20, {}, false},
      {"reslib html", [&] { return res(html); }, {{TextObjectType, QRectF(at, QSizeF(200, 10))}}, 1, 20, {},
       false},
      {"reslib mp4", [&] { return res(file("clip.mp4")); },
       {{VideoObjectType, QRectF(at, QSizeF(500, 410))}}, 1, 20, {}, false},
      {"reslib MP4 is a link", [&] { return res(mp4); }, {{LinkerObjectType, QRectF(at, QSizeF(200, 10))}}, 1,
       20, {QStringLiteral("2:") + mp4}, false},
      {"reslib other", [&] { return res(other); }, {{LinkerObjectType, QRectF(at, QSizeF(200, 10))}}, 1, 20,
       {QStringLiteral("2:") + other}, false},
      {"reslib truncated",
       [&] {
         // Six bytes that do not make a complete serialized path, so nothing is inserted.
         auto* d = new QMimeData;
         d->setData(QStringLiteral("reslib"), QByteArray(6, '\x7f'));
         return d;
       },
       {}, 0, 2, {}, false},
      {"objects", [&] { return objects(objectRecords({fig1, fig2}, 2)); },
       {{FigureObjectType, r1}, {FigureObjectType, r2}}, 1, 2, {}, false},
      {"damaged middle object", [&] { return objects(objectRecords({fig1, damaged(fig2), fig3}, 3)); },
       {{FigureObjectType, r1}, {FigureObjectType, r3}}, 1, 2, {}, false},
      {"truncated objects", [&] { return objects(objectRecords({fig1, fig2.left(fig2.size() / 2)}, 2)); },
       {{FigureObjectType, r1}}, 1, 2, {}, false},
      {"no objects", [&] { return objects(objectRecords({}, 0)); }, {}, 0, 2, {}, false},
      {"unknown format",
       [&] {
         auto* d = new QMimeData;
         d->setData(QStringLiteral("application/x-other"), "x");
         return d;
       },
       {}, 0, 2, {}, false},
  };

  // TearDown then SetUp gives every row a fresh page and undo stack; opened is cleared by hand
  // because SetUp never empties it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    opened.clear();
    // The test owns the mime data and deletes it after the row.
    std::unique_ptr<QMimeData> data(row.make());
    page->insertMimeData(data.get(), at);
    const QList<Placed> got = placed();
    // On a count mismatch the ASSERT ends the whole test, skipping later rows, rather than
    // indexing past either list.
    ASSERT_EQ(got.size(), row.objects.size());
    for (int i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, row.objects[i].type) << i;
      EXPECT_EQ(got[i].rect.topLeft(), row.objects[i].rect.topLeft()) << i;
      // Text takes the size of its content once set.
      if (row.objects[i].type != TextObjectType && row.objects[i].type != LinkerObjectType) {
        EXPECT_EQ(got[i].rect.size(), row.objects[i].rect.size()) << i;
      }
    }
    // downloadRunning is static, which is why TearDown aborts it before the next row.
    EXPECT_EQ(page->undoStack()->count(), row.steps);
    EXPECT_EQ(page->mode(), row.mode);
    EXPECT_EQ(opened, row.opens);
    EXPECT_EQ(PageScene::downloadRunning(), row.download);
  }
}

// Pasting the same bytes twice must give four distinct ids, none reused from the source figures,
// and one undo must remove exactly the second paste's two objects.
TEST_F(DropPage, PastedObjectsGetFreshIdsAndUndoAsOne) {
  int id1 = 0, id2 = 0;
  const QByteArray bytes = objectRecords({figureRecord(QRectF(0, 0, 5, 5), &id1), figureRecord(QRectF(9, 9, 5, 5), &id2)}, 2);
  QMimeData data;
  data.setData(QStringLiteral("object"), bytes);
  ASSERT_TRUE(page->insertMimeData(&data, QPointF()));
  ASSERT_TRUE(page->insertMimeData(&data, QPointF()));
  const QList<BaseObject*> list = page->objectList();
  ASSERT_EQ(list.size(), 4);
  QSet<int> ids;
  for (BaseObject* o : list) ids.insert(o->objectId());
  EXPECT_EQ(ids.size(), 4);
  EXPECT_FALSE(ids.contains(id1));
  EXPECT_FALSE(ids.contains(id2));
  // The two objects of the last paste form one undo step.
  page->undo();
  EXPECT_EQ(page->objectList().size(), 2);
}

// Handed text, just within and just over the rule for handed text, as HTML
// and as plain text on the clipboard, as a link's text and as a file: over,
// nothing goes in, no step, the mode stays; within, one text object.
TEST_F(DropPage, HandedTextOverTheRuleInsertsNothing) {
  using handedtext::kMaxBlocks;
  using handedtext::kMaxChars;
  // over is added to the limit as 0 or 1, so each maker builds content exactly at the limit or one
  // past it, e.g. kMaxChars or kMaxChars + 1.
  const struct Row {
    const char* name;
    std::function<QMimeData*(bool over)> make;
  } rows[] = {
      {"HTML table rows",
       [](bool over) {
         auto* d = new QMimeData;
         d->setHtml(QString::fromUtf8(handedpages::tableRows(kMaxChars + over, "mark")));
         return d;
       }},
      {"HTML dense cells",
       [](bool over) {
         auto* d = new QMimeData;
         d->setHtml(QString::fromUtf8(handedpages::denseCells(kMaxBlocks + over, "mark")));
         return d;
       }},
      {"plain text",
       [](bool over) {
         auto* d = new QMimeData;
         d->setText(handedpages::plainLines(kMaxChars + over, "mark"));
         return d;
       }},
      {"a link's text",
       [](bool over) {
         auto* d = new QMimeData;
         d->setUrls({QUrl(QStringLiteral("link"))});
         d->setText(QString::fromUtf8(handedpages::denseCells(kMaxBlocks + over, "mark")));
         return d;
       }},
      {"a file of dense cells",
       [this](bool over) {
         auto* d = new QMimeData;
         d->setUrls({QUrl::fromLocalFile(file(QStringLiteral("cells%1.html").arg(over),
                                              handedpages::denseCells(kMaxBlocks + over, "mark")))});
         return d;
       }},
  };
  for (const Row& row : rows) {
    for (const bool over : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (over ? ", over" : ", within"));
      TearDown();
      SetUp();
      std::unique_ptr<QMimeData> data(row.make(over));
      // The return value must match whether an object went in.
      EXPECT_EQ(page->insertMimeData(data.get(), QPointF(10, 10)), !over);
      const QList<BaseObject*> list = page->objectList();
      ASSERT_EQ(list.size(), over ? 0 : 1);
      EXPECT_EQ(page->undoStack()->count(), over ? 0 : 1);
      EXPECT_EQ(page->mode(), over ? 2 : 20);
      if (!over) {
        auto* text = dynamic_cast<TextObjectBase*>(list.front());
        ASSERT_TRUE(text);
        // The marker must appear in the first 16 characters, showing the text object starts with
        // the handed content.
        EXPECT_TRUE(text->document()->toPlainText().left(16).contains(QLatin1String("mark")));
      }
    }
  }
}

// Enter must be accepted even though it arrives unaccepted; the drop, not the earlier move to (70,
// 80), decides where the text lands.
TEST_F(DropPage, DragFromAnotherWidgetIsAcceptedAndDropsAtItsScenePosition) {
  QMimeData data;
  data.setText(QStringLiteral("hello"));
  QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
  enter.setMimeData(&data);
  enter.setAccepted(false);
  QCoreApplication::sendEvent(page.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());

  QGraphicsSceneDragDropEvent move(QEvent::GraphicsSceneDragMove);
  move.setMimeData(&data);
  move.setScenePos(QPointF(70, 80));
  QCoreApplication::sendEvent(page.get(), &move);

  QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
  drop.setMimeData(&data);
  drop.setScenePos(QPointF(120, 90));
  QCoreApplication::sendEvent(page.get(), &drop);
  ASSERT_EQ(page->objectList().size(), 1);
  EXPECT_EQ(page->objectList().first()->objectType(), TextObjectType);
  EXPECT_EQ(page->objectList().first()->rect().topLeft(), QPointF(120, 90));
}

// --- Media inserts ---

TEST_F(DropPage, ChoosingInsertsNeedAnExistingFileAndKeepTheModeOtherwise) {
  // A flash file used as a picture answer, and a path that is never created, for the vanished
  // video.
  const QString swf = file("a.swf");
  const QString gone = dir.filePath("gone.mp4");
  // Each row calls one insert and answers its single file dialog; nullopt answers as a cancel.
  struct Row {
    const char* name;
    std::function<void(PageScene*)> call;
    std::optional<QString> answer;
  };
  const QList<Row> rows = {
      {"flash cancelled", &PageScene::openFlash, std::nullopt},
      {"video vanished", &PageScene::openVideo, gone},
      {"picture window cancelled", &PageScene::openImageWindow, std::nullopt},
      {"picture window not a picture", &PageScene::openImageWindow, swf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh FakePrompts per row, holding just that row's answer.
    FakePrompts fake;
    fake.files.push_back(row.answer);
    row.call(page.get());
    // Every case must show exactly one open-file dialog and then add nothing, record no step and
    // keep mode 2.
    EXPECT_EQ(fake.count(FakePrompts::Kind::OpenFile), 1);
    EXPECT_TRUE(page->objectList().isEmpty());
    EXPECT_EQ(page->undoStack()->count(), 0);
    EXPECT_EQ(page->mode(), 2);
  }
  // An empty answer to the web address prompt inserts nothing and keeps the mode.
  FakePrompts fake;
  fake.texts.push_back(QString());
  page->promptUrl();
  EXPECT_TRUE(page->objectList().isEmpty());
  EXPECT_EQ(page->mode(), 2);
}

// The rows show the limits: 2000x30 becomes 1000x60, 40x800 becomes 60x600, and 300x200 stays as
// it is.
TEST_F(DropPage, PictureWindowsKeepTheirSideLimits) {
  struct Row {
    QSize picture;
    QSizeF window;
  };
  for (const Row& row : {Row{{2000, 30}, {1000, 60}}, Row{{40, 800}, {60, 600}}, Row{{300, 200}, {300, 200}}}) {
    SCOPED_TRACE(row.picture.width());
    FakePrompts fake;
    fake.files.push_back(picture(QStringLiteral("w%1.png").arg(row.picture.width()), row.picture));
    // The window goes at pressPos; the mode is reset to 2 each row, so seeing 20 proves each
    // insert changed it.
    page->pressPos = QPointF(15, 25);
    page->setMode(2);
    page->openImageWindow();
    // last(), because windows from earlier rows stay on the page.
    auto* window = dynamic_cast<ImageWindowObject*>(page->objectList().last());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rect(), QRectF(QPointF(15, 25), row.window));
    EXPECT_EQ(window->pictureCount(), 1);
    EXPECT_EQ(page->mode(), 20);
  }
}

// Choosing movies/a.swf on one page must make a second, separate PageScene open its flash dialog
// in that folder with the swf filter.
TEST_F(DropPage, FlashFolderIsRememberedAcrossPages) {
  QDir(dir.path()).mkpath(QStringLiteral("movies"));
  const QString swf = file(QStringLiteral("movies/a.swf"));
  {
    FakePrompts fake;
    fake.files.push_back(swf);
    page->pressPos = QPointF(5, 6);
    page->openFlash();
    ASSERT_EQ(page->objectList().size(), 1);
    // A flash object is 500x440 at pressPos.
    EXPECT_EQ(page->objectList().first()->rect(), QRectF(5, 6, 500, 440));
    EXPECT_EQ(page->mode(), 20);
  }
  PageScene other(&view);
  FakePrompts fake;
  // No file answer is queued here; only the dialog's folder and filter are checked.
  other.openFlash();
  ASSERT_EQ(fake.count(FakePrompts::Kind::OpenFile), 1);
  EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->detail, dir.filePath(QStringLiteral("movies")));
  EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->filter, QStringLiteral("flash(*.swf)"));
}

// The prompted address lands at a fixed 600x530 rect at (200, 100), not at pressPos.
TEST_F(DropPage, WebAddressPromptInsertsAtItsFixedPlace) {
  FakePrompts fake;
  fake.texts.push_back(QStringLiteral("http://127.0.0.1/"));
  page->promptUrl();
  ASSERT_EQ(page->objectList().size(), 1);
  EXPECT_EQ(page->objectList().first()->objectType(), UrlObjectType);
  EXPECT_EQ(page->objectList().first()->rect(), QRectF(200, 100, 600, 530));
  EXPECT_EQ(page->mode(), 20);
}

// Undo removes the audio object, and redo must bring back the same object pointer at the same
// scene rect, not a new one.
TEST_F(DropPage, AudioUndoAndRedoKeepItsPlace) {
  page->pressPos = QPointF(33, 44);
  page->insertAudio();
  EXPECT_EQ(page->mode(), 20);
  ASSERT_EQ(page->objectList().size(), 1);
  BaseObject* audio = page->objectList().first();
  EXPECT_EQ(audio->objectType(), AudioObjectType);
  const QRectF placed = audio->sceneRect();
  EXPECT_EQ(placed.topLeft(), QPointF(33, 44));
  page->undo();
  EXPECT_TRUE(page->objectList().isEmpty());
  page->redo();
  ASSERT_EQ(page->objectList().size(), 1);
  EXPECT_EQ(page->objectList().first(), audio);
  EXPECT_EQ(audio->sceneRect(), placed);
}

TEST_F(DropPage, MediaInsertsAreOneRecordedStepEach) {
  int updates = 0;
  // Counts updatePage signals for this page only; the bool adds 0 or 1.
  QObject::connect(page.get(), &PageScene::updatePage, [&](PageScene* p) { updates += p == page.get(); });
  page->insertText(QStringLiteral("<i>x</i>"), QPointF(1, 1));
  page->insertLinker(QStringLiteral("name"), QStringLiteral("/tmp/name.doc"), QPointF(2, 2));
  page->insertUrl(QStringLiteral("http://127.0.0.1/"), QRectF(3, 3, 600, 530));
  // Three direct inserts make three undo steps, three page updates and three recorder commands.
  EXPECT_EQ(page->undoStack()->count(), 3);
  EXPECT_EQ(updates, 3);
  BaseObject* linker = page->objectList().at(1);
  EXPECT_EQ(linker->objectType(), LinkerObjectType);
  EXPECT_EQ(linker->linker(), QStringLiteral("/tmp/name.doc"));
  // A linker inserted from a path gets linker type 2, the same type the drop rows see in
  // openLinker.
  EXPECT_EQ(linker->linkerType(), 2);
  EXPECT_EQ(page->recorder()->commands().size(), 3);
}

// Writing an inserted linker must embed the linked file's bytes; the distinctive content string
// makes the search unambiguous.
TEST_F(DropPage, AnInsertedFileLinkCarriesItsFileWhenWritten) {
  const QByteArray content("inserted link content 7f3a");
  const QString path = file(QStringLiteral("lesson-notes.doc"), content);
  page->insertLinker(QStringLiteral("lesson-notes"), path, QPointF(2, 2));
  ASSERT_EQ(page->objectList().size(), 1);
  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The plain QDataStream is set up for board writing before writeObject uses it.
    setupBoardStream(out);
    writeObject(out, page->objectList().first());
  }
  EXPECT_TRUE(bytes.contains(content));
}

// A pasted object whose file cannot be restored (a full temporary folder)
// is said once, naming the file and why, and the pasted
// object still carries the file's bytes when written again.
TEST_F(DropPage, APastedFileThatCannotBeRestoredIsSaidAndKept) {
  const QByteArray content("pasted link content 5c1e");
  // The source linker is written to a record while the temp folder is still the test directory.
  page->insertLinker(QStringLiteral("notes"), file(QStringLiteral("notes.doc"), content), QPointF(2, 2));
  ASSERT_EQ(page->objectList().size(), 1);
  QByteArray record;
  {
    BoardDataStream out(&record, QIODevice::WriteOnly);
    writeObject(out, page->objectList().first());
  }
  QMimeData data;
  data.setData(QStringLiteral("object"), objectRecords({record}, 1));
  FakePrompts fake;
  // A 256 KiB filesystem, filled up, so writing the pasted file fails with ENOSPC.
  testsupport::SmallFs fs(256 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString full = QString::fromStdString(fs.path()) + QStringLiteral("/board");
  ASSERT_TRUE(QDir().mkpath(full));
  ASSERT_TRUE(fs.fill()) << fs.error();
  // The temp folder points at the full filesystem only for the paste and is cleared right after,
  // before any ASSERT can end the test.
  setTempDir(full);
  const bool pasted = page->insertMimeData(&data, QPointF());
  setTempDir(QString());
  ASSERT_TRUE(pasted);
  ASSERT_EQ(page->objectList().size(), 2);
  // Exactly one information prompt, listing the file name and the system's text for ENOSPC.
  ASSERT_EQ(fake.count(FakePrompts::Kind::Information), 1);
  const QString said = fake.last(FakePrompts::Kind::Information)->detail;
  EXPECT_EQ(said, QStringLiteral("These files of the lesson could not be restored:\nnotes.doc: ") +
                     QString::fromLocal8Bit(std::strerror(ENOSPC)));
  QByteArray again;
  {
    BoardDataStream out(&again, QIODevice::WriteOnly);
    writeObject(out, page->objectList().last());
  }
  // The pasted copy, the last object, must still carry the original bytes.
  EXPECT_TRUE(again.contains(content));
}

}  // namespace
