// The document frame without the view: the header checks, the end of the
// data, dropped records, and the save's temporary file.
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "board/objects/common/file_helpers.h"
#include "board/shell/document/document_file.h"
#include "board/shell/document/tests/document_test_util.h"

namespace {

using docfile::ReadStatus;

struct Owned {
  explicit Owned(QList<PageScene*> p) : pages(std::move(p)) {}
  ~Owned() { qDeleteAll(pages); }
  QList<PageScene*> pages;
};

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
    page.addObject(doctest::stroke({QPointF(10, 10 + i), QPointF(200, 120)}));
    body += doctest::pageBytes(&page);
  }
  return body;
}

TEST(DocumentFile, HeaderIsCheckedBeforeAnyPage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    QByteArray bytes;
    ReadStatus status;
    int pages;
  };
  const QByteArray body = twoPages();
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
    SCOPED_TRACE(c.name);
    docfile::ReadResult r = readBytes(c.bytes);
    Owned owned(r.pages);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.pages.size(), c.pages);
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
  const QByteArray body = doctest::withNaN(plain, 12345.5);
  ASSERT_NE(body, plain);

  docfile::ReadResult r = readBytes(doctest::header(20160726, 800, 600, 1) + body);
  Owned owned(r.pages);
  EXPECT_EQ(r.status, ReadStatus::Damaged);
  EXPECT_EQ(r.droppedRecords, 1);
  ASSERT_EQ(r.pages.size(), 1);
  EXPECT_EQ(r.pages.first()->objectList().size(), 1);
}

TEST(DocumentFile, WrittenDocumentReadsBackByteForByte) {
  PageScene a, b;
  a.addObject(doctest::stroke({QPointF(1, 2), QPointF(30, 40), QPointF(80, 20)}, Qt::red));
  b.setPageColor(Qt::yellow);
  QByteArray first;
  {
    BoardDataStream out(&first, QIODevice::WriteOnly);
    ASSERT_TRUE(docfile::writeDocument(out, QSizeF(1278, 718), {&a, &b}));
  }
  docfile::ReadResult r = readBytes(first);
  Owned owned(r.pages);
  ASSERT_EQ(r.status, ReadStatus::Ok);
  QByteArray again;
  BoardDataStream out(&again, QIODevice::WriteOnly);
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

  auto open = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return docfile::readDocument(&file, nullptr);
  };
  docfile::ReadResult r = open(first);
  Owned owned(r.pages);
  ASSERT_EQ(r.status, ReadStatus::Ok);
  ASSERT_EQ(r.pages.size(), 2);
  ASSERT_TRUE(docfile::saveDocumentFile(second, r.savedSize, r.pages));
  EXPECT_EQ(doctest::readFile(second), saved);

  auto* changed = dynamic_cast<CurveObject*>(r.pages[0]->objectList().value(1));
  ASSERT_NE(changed, nullptr);
  const QImage old = changed->cache();
  changed->setColor(Qt::darkGreen);
  ASSERT_NE(changed->cache(), old);
  ASSERT_TRUE(docfile::saveDocumentFile(second, r.savedSize, r.pages));
  docfile::ReadResult again = open(second);
  Owned ownedAgain(again.pages);
  ASSERT_EQ(again.status, ReadStatus::Ok);
  auto* reread = dynamic_cast<CurveObject*>(again.pages[0]->objectList().value(1));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->cache(), changed->cache());
  EXPECT_EQ(reread->color(), QColor(Qt::darkGreen));
}

class SaveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    page.addObject(doctest::stroke({QPointF(5, 5), QPointF(60, 90)}));
  }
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
  ASSERT_TRUE(doctest::writeFile(dir.filePath("plain"), "x"));
  struct Case {
    const char* name;
    QString path;
    docfile::SaveFaults faults;
  };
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
    EXPECT_EQ(doctest::readFile(target), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
  }
  docfile::setSaveFaultsForTesting({});
  EXPECT_TRUE(docfile::saveDocumentFile(target, QSizeF(800, 600), {&page}));
  EXPECT_EQ(doctest::readFile(target).left(4), QByteArray::fromHex("0133A0D6"));
}

// The fuzzer's seeds: the golden three-page document, a page holding every
// object type (the page fuzzer's own "full" seed in a document frame) and a
// cut one. ZEV_WRITE_DOCUMENT_SEEDS=folder (the seeds root) writes them afresh.
QMap<QString, QByteArray> documentSeeds() {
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
    seeds["damaged_cut"] = bytes.left(bytes.size() * 2 / 3);
  }
  QFile full(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/page_record/full"));
  if (full.open(QIODevice::ReadOnly)) seeds["every_object"] = doctest::header(20160726, 1278, 718, 1) + full.readAll();
  return seeds;
}

TEST(DocumentFile, FuzzSeedsReadAsTheyShould) {
  const QString writeTo = qEnvironmentVariable("ZEV_WRITE_DOCUMENT_SEEDS");
  const QString folder = QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/document");
  const QMap<QString, QByteArray> made = documentSeeds();
  if (!writeTo.isEmpty()) {
    ASSERT_TRUE(QDir().mkpath(writeTo + "/document"));
    for (auto it = made.begin(); it != made.end(); ++it) ASSERT_TRUE(doctest::writeFile(writeTo + "/document/" + it.key(), it.value()));
  }
  const QStringList names = QDir(folder).entryList(QDir::Files);
  EXPECT_EQ(names, made.keys());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    docfile::ReadResult r = readBytes(doctest::readFile(folder + "/" + name));
    Owned owned(r.pages);
    EXPECT_EQ(r.status, name.startsWith("damaged_") ? ReadStatus::Damaged : ReadStatus::Ok);
    if (name == "golden") EXPECT_EQ(r.pages.size(), 3);
    if (name == "every_object") {
      ASSERT_EQ(r.pages.size(), 1);
      EXPECT_GE(r.pages.first()->objectList().size(), 14);
    }
  }
}

}  // namespace
