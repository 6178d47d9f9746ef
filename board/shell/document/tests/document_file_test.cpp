// The document frame without the view: the header checks, the end of the
// data, dropped records, and the save's temporary file.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "board/objects/combine_object.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/scene/base_tool.h"
#include "board/scene/command.h"
#include "board/scene/recorder.h"
#include "board/shell/document/document_file.h"
#include "board/shell/document/tests/document_test_util.h"

namespace {

using docfile::ReadStatus;

// Frees whatever pages a read returned when it goes out of scope, including when an ASSERT leaves
// the test early. Each read is handed to one of these right away.
struct Owned {
  explicit Owned(QList<PageScene*> p) : pages(std::move(p)) {}
  ~Owned() { qDeleteAll(pages); }
  QList<PageScene*> pages;
};

// Reads a document from memory through a read-only QBuffer, passing nullptr as readDocument's
// second argument.
docfile::ReadResult readBytes(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return docfile::readDocument(&buffer, nullptr);
}

// Two pages of one stroke each.
QByteArray twoPages() {
  QByteArray body;
  for (int i = 0; i < 2; ++i) {
    PageScene page;
    // The first point's y differs by i, so the two pages are not identical records.
    page.addObject(doctest::stroke({QPointF(10, 10 + i), QPointF(200, 120)}));
    body += doctest::pageBytes(&page);
  }
  return body;
}

// Each row pairs a header variant with the status the reader must give and the number of pages it
// must return. A refused header yields no pages even when a good body follows.
TEST(DocumentFile, HeaderIsCheckedBeforeAnyPage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    QByteArray bytes;
    ReadStatus status;
    int pages;
  };
  // The body is built once and shared by every row. So "count 5 over two pages" gets Damaged with
  // the two pages that exist, and cutting the last 20 bytes damages page 2 but still returns both
  // pages.
  const QByteArray body = twoPages();
  // "header cut" keeps only the first 13 header bytes. "count 10001" is one past
  // docfile::kMaxPages, which the limits test below checks at 10000. "count 0" with no body at all
  // is a valid empty document.
  const Case cases[] = {
      {"good", doctest::header(20160726, 1918, 1078, 2) + body, ReadStatus::Ok, 2},
      {"newer version", doctest::header(20160727, 1918, 1078, 2) + body, ReadStatus::NewerVersion, 0},
      {"older version", doctest::header(20160725, 1918, 1078, 2) + body, ReadStatus::Destroyed, 0},
      {"version 0", doctest::header(0, 1918, 1078, 2) + body, ReadStatus::Destroyed, 0},
      {"empty file", QByteArray(), ReadStatus::Destroyed, 0},
      {"header cut", doctest::header(20160726, 1918, 1078, 2).left(13), ReadStatus::Destroyed, 0},
      {"width 0", doctest::header(20160726, 0, 1078, 2) + body, ReadStatus::Destroyed, 0},
      {"height -1", doctest::header(20160726, 1918, -1, 2) + body, ReadStatus::Destroyed, 0},
      {"width NaN", doctest::header(20160726, nan, 1078, 2) + body, ReadStatus::Destroyed, 0},
      {"width infinite", doctest::header(20160726, HUGE_VAL, 1078, 2) + body, ReadStatus::Destroyed, 0},
      {"count 2^31-1", doctest::header(20160726, 1918, 1078, 2147483647) + body, ReadStatus::Destroyed, 0},
      {"count -1", doctest::header(20160726, 1918, 1078, -1) + body, ReadStatus::Destroyed, 0},
      {"count 10001", doctest::header(20160726, 1918, 1078, 10001) + body, ReadStatus::Destroyed, 0},
      {"count 5 over two pages", doctest::header(20160726, 1918, 1078, 5) + body, ReadStatus::Damaged, 2},
      {"count 0", doctest::header(20160726, 1918, 1078, 0), ReadStatus::Ok, 0},
      {"body cut in page 2", doctest::header(20160726, 1918, 1078, 2) + body.left(body.size() - 20),
       ReadStatus::Damaged, 2},
  };
  for (const Case& c : cases) {
    // Names the row in every failure message, since the loop otherwise gives no clue which case
    // broke.
    SCOPED_TRACE(c.name);
    docfile::ReadResult r = readBytes(c.bytes);
    Owned owned(r.pages);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.pages.size(), c.pages);
    // Only results that were not refused are checked for size. Those include the Damaged ones,
    // whose savedSize still comes from the header's 1918 x 1078.
    if (!r.refused()) EXPECT_EQ(r.savedSize, QSizeF(1918, 1078));
  }
}

// A complete stroke record with a coordinate that is not a number: the page
// opens without it, the rest stays, and the document says it lost something.
TEST(DocumentFile, ADroppedRecordOpensTheRestAndIsReported) {
  PageScene page;
  page.addObject(doctest::stroke({QPointF(12345.5, 100), QPointF(300, 200)}));
  page.addObject(doctest::stroke({QPointF(50, 60), QPointF(70, 80)}));
  const QByteArray plain = doctest::pageBytes(&page);
  // Replaces the 12345.5 coordinate of the first stroke with NaN in the serialized bytes. The
  // ASSERT_NE stops the test with a clear cause if no substitution happened.
  const QByteArray body = doctest::withNaN(plain, 12345.5);
  ASSERT_NE(body, plain);

  docfile::ReadResult r = readBytes(doctest::header(20160726, 800, 600, 1) + body);
  Owned owned(r.pages);
  EXPECT_EQ(r.status, ReadStatus::Damaged);
  // Exactly one record was dropped, and the second stroke survives as the page's only object.
  EXPECT_EQ(r.droppedRecords, 1);
  ASSERT_EQ(r.pages.size(), 1);
  EXPECT_EQ(r.pages.first()->objectList().size(), 1);
}

TEST(DocumentFile, WrittenDocumentReadsBackByteForByte) {
  PageScene a, b;
  a.addObject(doctest::stroke({QPointF(1, 2), QPointF(30, 40), QPointF(80, 20)}, Qt::red));
  // Page b holds no objects, only a non-default colour, so an empty page's own fields are
  // round-tripped too.
  b.setPageColor(Qt::yellow);
  QByteArray first;
  {
    // The stream lives in this inner scope so it is finished with `first` before the bytes are
    // read back.
    BoardDataStream out(&first, QIODevice::WriteOnly);
    ASSERT_TRUE(docfile::writeDocument(out, QSizeF(1278, 718), {&a, &b}));
  }
  docfile::ReadResult r = readBytes(first);
  Owned owned(r.pages);
  ASSERT_EQ(r.status, ReadStatus::Ok);
  QByteArray again;
  BoardDataStream out(&again, QIODevice::WriteOnly);
  // Rewrites what was read, using the header size it reported. Equal bytes mean the reader
  // restored every field the writer emits, for both pages.
  ASSERT_TRUE(docfile::writeDocument(out, r.savedSize, r.pages));
  EXPECT_EQ(again, first);
}

// Pages drawn and left (their strokes keep only the PNG made when the pen
// lifted), saved, opened and saved again: the same bytes. A stroke changed
// after opening is saved as changed.
TEST(DocumentFile, DrawnPagesLeftSaveOpenAndSaveAgainAlike) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PageScene a, b;
  a.addObject(doctest::stroke({QPointF(10, 20), QPointF(60, 45), QPointF(120, 30)}, Qt::red));
  a.addObject(doctest::stroke({QPointF(200, 200), QPointF(260, 150)}, Qt::blue, 3));
  b.addObject(doctest::stroke({QPointF(40, 40), QPointF(90, 140)}));
  a.deactivate();
  b.deactivate();
  const QString first = dir.filePath("first.lmz"), second = dir.filePath("second.lmz");
  ASSERT_TRUE(docfile::saveDocumentFile(first, QSizeF(1918, 1078), {&a, &b}));
  const QByteArray saved = doctest::readFile(first);

  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning void
  // and this lambda returns the read result.
  auto open = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return docfile::readDocument(&file, nullptr);
  };
  docfile::ReadResult r = open(first);
  Owned owned(r.pages);
  ASSERT_EQ(r.status, ReadStatus::Ok);
  ASSERT_EQ(r.pages.size(), 2);
  // A second save of the pages as read must match the first file exactly.
  ASSERT_TRUE(docfile::saveDocumentFile(second, r.savedSize, r.pages));
  EXPECT_EQ(doctest::readFile(second), saved);

  // value(1) is the second object of page 0, the blue width-3 stroke. value() gives a null pointer
  // if the list is shorter, which the ASSERT_NE catches.
  auto* changed = dynamic_cast<CurveObject*>(r.pages[0]->objectList().value(1));
  ASSERT_NE(changed, nullptr);
  // Keeps the image from before the colour change to prove that setColor redraws it.
  const QImage old = changed->cache();
  changed->setColor(Qt::darkGreen);
  ASSERT_NE(changed->cache(), old);
  // Overwrites `second`, so the next read sees only the changed save.
  ASSERT_TRUE(docfile::saveDocumentFile(second, r.savedSize, r.pages));
  docfile::ReadResult again = open(second);
  Owned ownedAgain(again.pages);
  ASSERT_EQ(again.status, ReadStatus::Ok);
  auto* reread = dynamic_cast<CurveObject*>(again.pages[0]->objectList().value(1));
  ASSERT_NE(reread, nullptr);
  // The reread image must equal the redrawn one, not the image that was first saved.
  EXPECT_EQ(reread->cache(), changed->cache());
  EXPECT_EQ(reread->color(), QColor(Qt::darkGreen));
}

// Fixture for save failures. Every test starts with one stroke on a page in a fresh temporary
// folder.
class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    page.addObject(doctest::stroke({QPointF(5, 5), QPointF(60, 90)}));
  }
  // Clears injected faults even when a case fails, so they cannot leak into later tests.
  void TearDown() override { docfile::setSaveFaultsForTesting({}); }
  QTemporaryDir dir;
  PageScene page;
};

// Failures that no user, root included, gets past: the old file stays whole
// and no temporary file is left behind.
TEST_F(SaveFile, AFailedSaveKeepsTheOldFile) {
  const QString target = dir.filePath("lesson.lmz");
  const QByteArray old("old document bytes");
  ASSERT_TRUE(doctest::writeFile(target, old));
  // A regular file named "plain", used below as if it were a folder.
  ASSERT_TRUE(doctest::writeFile(dir.filePath("plain"), "x"));
  struct Case {
    const char* name;
    QString path;
    docfile::SaveFaults faults;
  };
  // The row names give the meaning of the fault pair: the first value is where writing fails (100
  // bytes in, at once, or -1 for never) and the second makes the final commit fail.
  const Case cases[] = {
      {"write fails midway", target, {100, false}},
      {"write fails at once", target, {0, false}},
      {"commit fails", target, {-1, true}},
      {"folder is a regular file", dir.filePath("plain/lesson.lmz"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    docfile::setSaveFaultsForTesting(c.faults);
    QString error;
    EXPECT_FALSE(docfile::saveDocumentFile(c.path, QSizeF(800, 600), {&page}, &error));
    EXPECT_FALSE(error.isEmpty());
    // Whatever went wrong, the target keeps its old bytes.
    EXPECT_EQ(doctest::readFile(target), old);
    // Exactly two files, lesson.lmz and plain. Hidden files are listed too, so a leftover
    // dot-named temporary file would raise the count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
  }
  // Without this the final save would still hit the last row's faults.
  docfile::setSaveFaultsForTesting({});
  EXPECT_TRUE(docfile::saveDocumentFile(target, QSizeF(800, 600), {&page}));
  // The save that succeeds replaces the old text with a real document, which starts with the
  // format's fixed four bytes.
  EXPECT_EQ(doctest::readFile(target).left(4), QByteArray::fromHex("0133A0D6"));
}

// The fuzzer's seeds: the golden three-page document, a page holding every
// object type (the page fuzzer's own "full" seed in a document frame) and a
// cut one. ZEV_WRITE_DOCUMENT_SEEDS=folder (the seeds root) writes them afresh.
QMap<QString, QByteArray> documentSeeds() {
  // Page ids 1001 to 1003 and object ids 2001 to 2003 are set explicitly, so the seeds come out
  // the same on every run.
  QMap<QString, QByteArray> seeds;
  {
    PageScene pages[3];
    for (int i = 0; i < 3; ++i) {
      pages[i].setPageId(1001 + i);
      auto* s = doctest::stroke({QPointF(100, 100 + 300 * i), QPointF(500, 100 + 300 * i)}, Qt::blue, 12);
      s->setObjectId(2001 + i);
      pages[i].addObject(s);
    }
    QByteArray bytes;
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    docfile::writeDocument(out, QSizeF(1918, 1078), {&pages[0], &pages[1], &pages[2]});
    seeds["golden"] = bytes;
    // Keeps the first two thirds of the golden bytes. A 900-byte document, for example, is cut to
    // 600, which ends partway through a page.
    seeds["damaged_cut"] = bytes.left(bytes.size() * 2 / 3);
  }
  QFile full(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/page_record/full"));
  // This seed needs the page fuzzer's "full" file. When it cannot be opened the entry is missing,
  // and the folder comparison in the test fails.
  if (full.open(QIODevice::ReadOnly)) seeds["every_object"] = doctest::header(20160726, 1278, 718, 1) + full.readAll();
  return seeds;
}

// Optionally rewrites the seeds, then checks that the checked-in seed folder holds exactly the
// seeds this code makes and that each reads with the expected status.
TEST(DocumentFile, FuzzSeedsReadAsTheyShould) {
  const QString writeTo = qEnvironmentVariable("ZEV_WRITE_DOCUMENT_SEEDS");
  const QString folder = QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/document");
  const QMap<QString, QByteArray> made = documentSeeds();
  if (!writeTo.isEmpty()) {
    // Seeds are written under writeTo, while the checks below read the source tree's folder. So
    // writing to some other root does not change what is checked.
    ASSERT_TRUE(QDir().mkpath(writeTo + "/document"));
    for (auto it = made.begin(); it != made.end(); ++it) ASSERT_TRUE(doctest::writeFile(writeTo + "/document/" + it.key(), it.value()));
  }
  const QStringList names = QDir(folder).entryList(QDir::Files);
  // Both lists come out in name order for these lower-case names, so the comparison finds extra,
  // missing and renamed seeds.
  EXPECT_EQ(names, made.keys());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    docfile::ReadResult r = readBytes(doctest::readFile(folder + "/" + name));
    Owned owned(r.pages);
    // The "damaged_" prefix alone decides whether a seed must read as Damaged or Ok.
    EXPECT_EQ(r.status, name.startsWith("damaged_") ? ReadStatus::Damaged : ReadStatus::Ok);
    if (name == "golden") EXPECT_EQ(r.pages.size(), 3);
    if (name == "every_object") {
      ASSERT_EQ(r.pages.size(), 1);
      // "At least" 14 objects, so a seed that gains more object types still passes.
      EXPECT_GE(r.pages.first()->objectList().size(), 14);
    }
  }
}


// A plain instrument (type 100) whose outline is `shape`.
class ShapedTool : public BaseTool {
 public:
  // Sets the protected outline directly. No drawing is needed to give a tool a shape.
  explicit ShapedTool(const QPainterPath& shape) { m_shapePath = shape; }
};

// `object`'s record with its end (`tailBytes`: the count of something and
// what it counts) replaced by `tail`, read back into `into`: an object of
// more members or corners than the board makes one at a time in a test's
// time (each addition redraws or refits the whole object).
bool readForged(const BaseObject& object, int tailBytes, const std::function<void(QDataStream&)>& tail,
                BaseObject* into) {
  // Serializes `object` normally, removes its last tailBytes bytes and appends `tail` in their
  // place. Success needs the read, the stream status and full consumption together.
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    object.write(out);
  }
  bytes.chop(tailBytes);
  {
    // Append mode makes this second stream continue after the chopped bytes instead of overwriting
    // from the start.
    BoardDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    tail(out);
  }
  BoardDataStream in(bytes);
  // atEnd() rejects a forged tail that the reader stopped short of.
  return into->read(in) && ok(in) && in.atEnd();
}

// Every limit of the reader, just within and just past it, written through
// the board's writer: within, the lesson reads back whole; past, the write
// is refused and names the limit, where before it wrote a file that reads
// back destroyed or with the object dropped.
TEST(DocumentFile, TheWriterKeepsEveryLimitOfTheReader) {
  // `over` rows must be refused with a message containing `limit`. An empty `limit` matches any
  // text, so those rows only require a non-empty refusal. The other rows are saved, read back and
  // handed to `judge`.
  struct Case {
    const char* name;
    bool over;
    QString limit;  // the most, as the refusal names it
    std::function<void(QList<PageScene*>&)> build;
    std::function<void(const QList<PageScene*>&)> judge;  // the lesson read back
  };
  // Builds n empty pages, which is enough to test the page count.
  const auto pages = [](int n) {
    return [n](QList<PageScene*>& out) {
      for (int i = 0; i < n; ++i) out.append(new PageScene);
    };
  };
  const auto onePage = [](std::function<void(PageScene*)> fill) {
    return [fill](QList<PageScene*>& out) {
      out.append(new PageScene);
      fill(out.first());
    };
  };
  // Gives null when there is no page or no object, so every judge can ASSERT on the result.
  const auto firstObject = [](const QList<PageScene*>& read) -> BaseObject* {
    return read.isEmpty() || read.first()->objectList().isEmpty() ? nullptr : read.first()->objectList().first();
  };
  // 1024 x 1024 = 1048576 characters, the number the cell rows expect in the refusal.
  constexpr int kCellChars = 1024 * 1024;
  const auto cellText = [&](int chars) {
    return onePage([chars](PageScene* page) {
      auto* table = new TableObject;
      table->createCells(0, 0, 1, 1);
      // The cell under the pointer becomes current, which setCurrentCellText needs.
      EXPECT_TRUE(table->setCurrentCellAt(table->cell(0).rect.center()));
      // Words: a run without a break is judged by its layout, not this cap.
      QString words;
      words.reserve(chars + 8);
      while (words.size() < chars) words += QLatin1String("cell ");
      words.truncate(chars);
      table->setCurrentCellText(words);
      page->addObject(table);
    });
  };
  const auto judgeCell = [&](int chars) {
    return [&, chars](const QList<PageScene*>& read) {
      auto* table = qobject_cast<TableObject*>(firstObject(read));
      ASSERT_TRUE(table);
      EXPECT_EQ(table->cell(0).text.size(), chars);
    };
  };
  // A 1 x 1 picture adds one pixel per copy.
  const QPixmap tiny = QPixmap::fromImage(QImage(1, 1, QImage::Format_RGB32));
  const auto windowOf = [&](int pictures, bool large) {
    return onePage([&, pictures, large](PageScene* page) {
      auto* window = new ImageWindowObject;
      window->setRect(QRectF(0, 0, 100, 80));
      if (large) {
        // Four of the largest pictures fill the window's pixels to the limit.
        QImage big(8192, 8192, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        const QPixmap largest = QPixmap::fromImage(big);
        for (int i = 0; i < 4; ++i) window->addImage(largest);
      }
      for (int i = 0; i < pictures; ++i) window->addImage(tiny);
      page->addObject(window);
    });
  };
  const auto judgeWindow = [&](int pictures) {
    return [&, pictures](const QList<PageScene*>& read) {
      auto* window = qobject_cast<ImageWindowObject*>(firstObject(read));
      ASSERT_TRUE(window);
      EXPECT_EQ(window->pictureCount(), pictures);
    };
  };
  constexpr qint64 kStringChars = StreamLimits::kMaxStringChars;
  const auto linkOf = [&](qint64 chars) {
    return onePage([chars](PageScene* page) {
      CurveObject* stroke = doctest::stroke({QPointF(10, 10), QPointF(60, 40)});
      // A linker text made of exactly `chars` copies of 'l'.
      stroke->setLinker(QString(int(chars), QLatin1Char('l')));
      page->addObject(stroke);
    });
  };
  const auto strokeAt = [&](double x) {
    return onePage([x](PageScene* page) {
      CurveObject* stroke = doctest::stroke({QPointF(10, 10), QPointF(60, 40)});
      // The rows place the stroke 100 inside and 100 beyond kMaxCoordinate.
      stroke->setPos(x, 0);
      page->addObject(stroke);
    });
  };
  const auto judgeStrokeAt = [&](double x) {
    return [&, x](const QList<PageScene*>& read) {
      BaseObject* stroke = firstObject(read);
      ASSERT_TRUE(stroke);
      EXPECT_EQ(stroke->pos().x(), x);
    };
  };
  constexpr int kStepObjects = int(StreamLimits::kMaxCount);
  const auto stepOver = [&](int objects) {
    return onePage([objects](PageScene* page) {
      CurveObject* stroke = doctest::stroke({QPointF(10, 10), QPointF(60, 40)});
      page->addObject(stroke);
      // One move of the same stroke named again and again: as long as a
      // move of that many objects, without making them.
      page->recorder()->addCommand(new MoveCommand(QVector<BaseObject*>(objects, stroke).toList(), 5, 5));
    });
  };
  // The lesson must come back as one page with its single recorded step.
  const auto judgeStep = [](const QList<PageScene*>& read) {
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->recorder()->commands().size(), 1);
  };
  // A brush stroke drawn by a contact `wide` pixels across, its last point
  // a recorded step: the point carries the width, as the stroke's do.
  const auto brushStep = [&](int wide) {
    return onePage([wide](PageScene* page) {
      auto* brush = new MaobiCurve;
      // The 8 x 8 image serves only as the painter's target while the brush lays its segments.
      QImage ink(8, 8, QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&ink);
      for (const QPointF& p : {QPointF(100, 100), QPointF(180, 140), QPointF(260, 120)}) {
        // Every drawn point carries a 150 x 150 contact. Only the recorded step's width changes
        // between the two rows, from 150 to 10000.
        brush->addPoint(encodeWidthPoint(p, 150, 150));
        brush->drawNewSegments(&painter);
      }
      brush->finishStroke();
      page->addObject(brush);
      page->recorder()->addCommand(new AddPointCommand(brush, encodeWidthPoint(QPointF(300, 130), wide, wide)));
    });
  };
  // A stroke linked to a file of `bytes` (sparse: nothing to read but
  // zeros), which the lesson embeds.
  QTemporaryDir linked;
  ASSERT_TRUE(linked.isValid());
  const auto linkedFile = [&](qint64 bytes) {
    return onePage([&, bytes](PageScene* page) {
      const QString path = linked.filePath(QStringLiteral("clip-%1.wav").arg(bytes));
      QFile file(path);
      // resize() sets the size without writing data, so even 1 GiB costs little disk.
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(bytes));
      file.close();
      // The path is allowed for embedding before the stroke links to it. Without that the write
      // could not embed the file.
      allowEmbedding(path);
      CurveObject* stroke = doctest::stroke({QPointF(10, 10), QPointF(60, 40)});
      stroke->setLinkerType(LinkerFile);
      stroke->setLinker(path);
      page->addObject(stroke);
    });
  };
  const auto judgeLinkedFile = [&](qint64 bytes) {
    return [&, bytes](const QList<PageScene*>& read) {
      BaseObject* stroke = firstObject(read);
      ASSERT_TRUE(stroke);
      EXPECT_NE(stroke->linker(), linked.filePath(QStringLiteral("clip-%1.wav").arg(bytes)));  // restored
      // The restored copy must be the same size as the original, up to kEmbedded bytes.
      EXPECT_EQ(QFileInfo(stroke->linker()).size(), bytes);
    };
  };
  constexpr qint64 kEmbedded = StreamLimits::kMaxByteArray;
  // Groups `depth` inside each other around a stroke. Grouping takes in no
  // group that would pass the depth the reader takes, but a group already
  // inside another deepens the outer one past it: the deepest are made so.
  const auto nestOf = [&](int depth) {
    return onePage([depth](PageScene* page) {
      BaseObject* inner = doctest::stroke({QPointF(10, 10), QPointF(60, 40)});
      // For depth 32 this wraps the stroke in 30 groups, and holder and outer make 32.
      for (int level = 0; level < depth - 2; ++level) {
        auto* group = new CombineObject;
        ASSERT_TRUE(group->addChild(inner));
        inner = group;
      }
      auto* outer = new CombineObject;
      auto* holder = new CombineObject;
      // The holder goes into outer while it is still empty, so that step is shallow enough.
      // Filling it afterwards carries outer to `depth`.
      ASSERT_TRUE(outer->addChild(holder));
      ASSERT_TRUE(holder->addChild(inner));
      ASSERT_EQ(outer->nestingDepth(), depth);
      page->addObject(outer);
    });
  };
  const auto judgeNest = [&](int depth) {
    return [&, depth](const QList<PageScene*>& read) {
      auto* group = qobject_cast<CombineObject*>(firstObject(read));
      ASSERT_TRUE(group);
      EXPECT_EQ(group->nestingDepth(), depth);
    };
  };
  // A group of `members` strokes, each with no points yet: all but the last
  // put in its record, the last added as grouping adds a member.
  const auto groupOf = [&](int members) {
    return onePage([members](PageScene* page) {
      CombineObject one;
      CurveObject member;
      // A one-member group whose record ends in a qint32 count (4 bytes) plus that member's bytes.
      // readForged removes exactly those bytes.
      ASSERT_TRUE(one.addChild(&member));
      QByteArray memberBytes;
      {
        BoardDataStream out(&memberBytes, QIODevice::WriteOnly);
        writeObject(out, &member);
      }
      auto* group = new CombineObject;
      ASSERT_TRUE(readForged(
          one, 4 + memberBytes.size(),
          [&](QDataStream& out) {
            out << qint32(members - 1);
            // Repeats the member record members - 1 times. For 1048577 members that is 1048576
            // forged copies, and addChild then adds the last.
            for (int i = 0; i < members - 1; ++i) out.writeRawData(memberBytes.constData(), memberBytes.size());
          },
          group));
      ASSERT_TRUE(group->addChild(new CurveObject));
      ASSERT_EQ(group->childObjects().size(), members);
      page->addObject(group);
    });
  };
  const auto judgeGroup = [&](int members) {
    return [&, members](const QList<PageScene*>& read) {
      BaseObject* group = firstObject(read);
      ASSERT_TRUE(group);
      EXPECT_EQ(group->childObjects().size(), members);
    };
  };
  // A table of 1024 x 1024 cells, the most a table holds: the largest grid
  // a table is drawn with, rows and columns inserted; one cell broken in two
  // for one more.
  const auto tableOf = [&](bool oneMore) {
    return onePage([oneMore](PageScene* page) {
      auto* table = new TableObject;
      // 1000 x 1000 cells, then 24 rows and 24 columns inserted, make 1024 x 1024 = 1048576.
      // breakRow adds one cell for the 1048577 row.
      table->createCells(0, 0, 1000, 1000);
      // A selected cell gives insertRow and insertColumn a place to insert.
      table->setCellSelected(0, true);
      for (int i = 0; i < 24; ++i) ASSERT_TRUE(table->insertRow() && table->insertColumn());
      ASSERT_EQ(table->cellCount(), 1024 * 1024);
      if (oneMore) ASSERT_TRUE(table->breakRow());
      page->addObject(table);
    });
  };
  const auto judgeTable = [&](int cells) {
    return [&, cells](const QList<PageScene*>& read) {
      auto* table = qobject_cast<TableObject*>(firstObject(read));
      ASSERT_TRUE(table);
      EXPECT_EQ(table->cellCount(), cells);
    };
  };
  // A figure of `corners` corners: all but the last put in its record, the
  // last added as the board adds a corner.
  const auto figureOf = [&](int corners) {
    return onePage([corners](PageScene* page) {
      // Lays the corners out 500 to a row, so no two corners coincide.
      const auto corner = [](int i) { return QPointF(10 + i % 500, 10 + i / 500); };
      FigureObject one;
      one.setAnglePoint(0, corner(0));
      auto* figure = new FigureObject;
      ASSERT_TRUE(readForged(
          one, 4 + 16,
          [&](QDataStream& out) {
            out << qint32(corners - 1);
            for (int i = 0; i < corners - 1; ++i) out << corner(i);
          },
          figure));
      // The last corner goes through the ordinary setter. The count is then `corners`, for example
      // 65537 in the row that goes over.
      figure->setAnglePoint(corners - 1, corner(corners - 1));
      ASSERT_EQ(figure->anglePoints().size(), corners);
      page->addObject(figure);
    });
  };
  const auto judgeFigure = [&](int corners) {
    return [&, corners](const QList<PageScene*>& read) {
      auto* figure = qobject_cast<FigureObject*>(firstObject(read));
      ASSERT_TRUE(figure);
      EXPECT_EQ(figure->anglePoints().size(), corners);
    };
  };
  // An instrument whose outline has `elements` elements.
  const auto toolOf = [&](int elements) {
    return onePage([elements](PageScene* page) {
      QPainterPath outline(QPointF(0, 0));
      // The path's starting move is one element and each lineTo adds one, so the total is
      // `elements`.
      for (int i = 1; i < elements; ++i) outline.lineTo(i % 1000, i / 1000);
      page->addTool(new ShapedTool(outline));
    });
  };
  const auto judgeTool = [&](int elements) {
    return [&, elements](const QList<PageScene*>& read) {
      ASSERT_EQ(read.size(), 1);
      ASSERT_EQ(read.first()->toolList().size(), 1);
      EXPECT_EQ(read.first()->toolList().first()->shape().elementCount(), elements);
    };
  };
  // A stroke of `points` points, its pen still down: a finished stroke's
  // hit outline holds more elements than the stroke has points and meets
  // its own limit first.
  const auto strokeOf = [&](int points) {
    return onePage([points](PageScene* page) {
      auto* stroke = new CurveObject;
      // Points are spread 1000 to a row. The stroke is never finished, so the point limit is the
      // one that applies.
      for (int i = 0; i < points; ++i) stroke->addPoint(QPointF(10 + i % 1000, 10 + i / 1000));
      page->addObject(stroke);
    });
  };
  const auto judgeStroke = [&](int points) {
    return [&, points](const QList<PageScene*>& read) {
      auto* stroke = qobject_cast<CurveObject*>(firstObject(read));
      ASSERT_TRUE(stroke);
      EXPECT_EQ(stroke->points().size(), points);
    };
  };
  // A dropped link carrying `font`.
  const auto linkFont = [&](const QFont& font) {
    return onePage([font](PageScene* page) {
      auto* link = new LinkerObject;
      link->setRect(QRectF(10, 10, 200, 30));
      link->setFont(font);
      page->addObject(link);
    });
  };
  const auto judgeFont = [&](const QFont& font) {
    return [&, font](const QList<PageScene*>& read) {
      auto* link = qobject_cast<LinkerObject*>(firstObject(read));
      ASSERT_TRUE(link);
      EXPECT_EQ(link->font().pixelSize(), font.pixelSize());
      EXPECT_EQ(link->font().pointSizeF(), font.pointSizeF());
      EXPECT_EQ(link->font().family(), font.family());
    };
  };
  const auto fontOf = [](int pixels, double points, int familyChars) {
    QFont font(QString(familyChars, QLatin1Char('f')));
    // A positive `pixels` sets a pixel size, otherwise `points` sets a point size. The family name
    // is familyChars copies of 'f'.
    if (pixels > 0) font.setPixelSize(pixels);
    else font.setPointSizeF(points);
    return font;
  };
  constexpr int kDeepest = CombineObject::kMaxNesting;
  constexpr int kMembers = int(StreamLimits::kMaxCount);
  constexpr int kCells = int(StreamLimits::kMaxCount);
  constexpr int kCorners = 65536;
  constexpr int kElements = int(StreamLimits::kMaxPathElements);
  constexpr int kPoints = int(StreamLimits::kMaxPoints);
  const int kFontSize = int(StreamLimits::kMaxFontSize);
  // The two sizing styles are tested apart: one pixel over, and a quarter point over.
  const QFont largestPixels = fontOf(kFontSize, 0, 8), largerPixels = fontOf(kFontSize + 1, 0, 8);
  const QFont largestPoints = fontOf(0, kFontSize, 8), largerPoints = fontOf(0, kFontSize + 0.25, 8);
  // Family names of 1024 and 1025 characters straddle the name limit, as the refusal text "1025"
  // shows.
  const QFont longestName = fontOf(20, 0, 1024), longerName = fontOf(20, 0, 1025);
  // Rows come in pairs, just within and just past one limit. Only the rows within have a judge,
  // since refused rows are never read.
  const Case cases[] = {
      {"10000 pages", false, "10000", pages(docfile::kMaxPages),
       [](const QList<PageScene*>& read) { EXPECT_EQ(read.size(), docfile::kMaxPages); }},
      {"10001 pages", true, "10000", pages(docfile::kMaxPages + 1), nullptr},
      {"a table cell of 1 MiB characters", false, "1048576", cellText(kCellChars), judgeCell(kCellChars)},
      {"a table cell of one more", true, "1048576", cellText(kCellChars + 1), nullptr},
      {"4096 pictures in a window", false, "4096", windowOf(4096, false), judgeWindow(4096)},
      {"4097 pictures in a window", true, "4096", windowOf(4097, false), nullptr},
      {"a window of four largest pictures", false, "268435456", windowOf(0, true), judgeWindow(4)},
      {"a window of four largest pictures and a pixel", true, "268435456", windowOf(1, true), nullptr},
      {"a link of the longest text", false, "67108864", linkOf(kStringChars),
       [&](const QList<PageScene*>& read) {
         ASSERT_TRUE(firstObject(read));
         EXPECT_EQ(firstObject(read)->linker().size(), kStringChars);
       }},
      {"a link of one character more", true, "67108864", linkOf(kStringChars + 1), nullptr},
      {"a stroke at the farthest place", false, QString(), strokeAt(StreamLimits::kMaxCoordinate - 100),
       judgeStrokeAt(StreamLimits::kMaxCoordinate - 100)},
      {"a stroke beyond it", true, QString(), strokeAt(StreamLimits::kMaxCoordinate + 100), nullptr},
      {"a recorded brush point of a contact 150 wide", false, QString(), brushStep(150), judgeStep},
      {"a recorded brush point of a contact wider than any screen", true, QString(), brushStep(10000), nullptr},
      {"a linked file of 1 GiB", false, QString(), linkedFile(kEmbedded), judgeLinkedFile(kEmbedded)},
      {"a linked file of a byte more", true, "1073741824", linkedFile(kEmbedded + 1), nullptr},
      {"a recorded step of the most objects", false, "1048576", stepOver(kStepObjects), judgeStep},
      {"a recorded step of one more", true, "1048576", stepOver(kStepObjects + 1), nullptr},
      {"groups 32 deep", false, QString(), nestOf(kDeepest), judgeNest(kDeepest)},
      {"groups 33 deep", true, "Groups inside each other: 33, more than the 32", nestOf(kDeepest + 1), nullptr},
      {"a group of the most members", false, QString(), groupOf(kMembers), judgeGroup(kMembers)},
      {"a group of one more", true, "Objects of one group: 1048577", groupOf(kMembers + 1), nullptr},
      {"a table of the most cells", false, QString(), tableOf(false), judgeTable(kCells)},
      {"a table of one more", true, "Cells of one table: 1048577", tableOf(true), nullptr},
      {"a figure of the most corners", false, QString(), figureOf(kCorners), judgeFigure(kCorners)},
      {"a figure of one more", true, "Corners of one figure: 65537", figureOf(kCorners + 1), nullptr},
      {"an instrument of the longest outline", false, QString(), toolOf(kElements), judgeTool(kElements)},
      {"an instrument of one element more", true, "Elements of one outline: 4194305", toolOf(kElements + 1),
       nullptr},
      {"a stroke of the most points", false, QString(), strokeOf(kPoints), judgeStroke(kPoints)},
      {"a stroke of one more", true, "Points of one stroke: 4194305", strokeOf(kPoints + 1), nullptr},
      {"a link's font of the largest pixel size", false, QString(), linkFont(largestPixels), judgeFont(largestPixels)},
      {"a link's font a pixel larger", true, "A font larger than a lesson can hold", linkFont(largerPixels),
       nullptr},
      {"a link's font of the largest point size", false, QString(), linkFont(largestPoints), judgeFont(largestPoints)},
      {"a link's font a quarter point larger", true, "A font larger than a lesson can hold", linkFont(largerPoints),
       nullptr},
      {"a link's font of the longest name", false, QString(), linkFont(longestName), judgeFont(longestName)},
      {"a link's font of a name a character longer", true, "Characters of one font's name: 1025",
       linkFont(longerName), nullptr},
  };
  QTemporaryDir saves;
  ASSERT_TRUE(saves.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = saves.filePath(QStringLiteral("lesson.lmz"));
    // Removes the previous row's file, so the exists check below concerns only this row's save.
    QFile::remove(path);
    {
      // Gone before the lesson is read back: the largest rows hold hundreds of megabytes.
      Owned written({});
      c.build(written.pages);
      // A failed ASSERT inside a builder only leaves the lambda. This stops the row before it
      // saves a half-built lesson.
      ASSERT_FALSE(HasFatalFailure());
      QString refused;
      const bool wrote = docfile::saveDocumentFile(path, QSizeF(1278, 718), written.pages, &refused);
      if (c.over) {
        EXPECT_FALSE(wrote);
        EXPECT_FALSE(refused.isEmpty());
        EXPECT_TRUE(refused.contains(c.limit)) << refused.toStdString();
        // A refused save leaves no file at the target.
        EXPECT_FALSE(QFileInfo::exists(path));
        // Refused rows have nothing to read back.
        continue;
      }
      ASSERT_TRUE(wrote) << refused.toStdString();
    }
    docfile::ReadResult r;
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // The file closes at the end of this scope, before the pages are judged.
      r = docfile::readDocument(&file, nullptr);
    }
    Owned owned(r.pages);
    EXPECT_EQ(r.status, ReadStatus::Ok);
    // Ok alone is not enough: the read must also not have dropped a single record.
    EXPECT_EQ(r.droppedRecords, 0);
    // Within rows always carry a judge, and this check only guards against a missing one.
    if (c.judge) c.judge(r.pages);
  }
}

// A save of a lesson past a limit says which, and leaves the earlier file
// as it was, with nothing beside it.
TEST(DocumentFile, ASaveRefusedAtALimitKeepsTheEarlierFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("lesson.lmz");
  PageScene earlier;
  earlier.addObject(doctest::stroke({QPointF(5, 5), QPointF(50, 50)}));
  // A first good save, whose bytes the refused save must leave intact.
  ASSERT_TRUE(docfile::saveDocumentFile(path, QSizeF(1278, 718), {&earlier}));
  const QByteArray before = doctest::readFile(path);
  ASSERT_FALSE(before.isEmpty());

  Owned many({});
  // The <= gives kMaxPages + 1, that is 10001 pages.
  for (int i = 0; i <= docfile::kMaxPages; ++i) many.pages.append(new PageScene);
  QString error;
  EXPECT_FALSE(docfile::saveDocumentFile(path, QSizeF(1278, 718), many.pages, &error));
  EXPECT_EQ(error, "Pages: 10001, more than the 10000 a lesson can hold");
  EXPECT_EQ(doctest::readFile(path), before);
  // Only the earlier lesson remains, with no temporary file beside it, hidden or not.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lesson.lmz"});
}

}  // namespace
