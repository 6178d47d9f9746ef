// The pinyin tables: the reader on crafted GBK files, and the tables the
// build generates from the Unihan readings.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextCodec>
#include <gtest/gtest.h>

#include "board/shell/input/pinyin.h"

namespace {

// The UTF-8 literals are converted to GBK, so the files are in the encoding the reader decodes.
QByteArray gbk(const QString& text) { return QTextCodec::codecForName("GBK")->fromUnicode(text); }

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

struct ReaderCase {
  const char* name;
  const char* py;   // null: no file
  const char* dyz;  // null: no file
  const char* character;
  QStringList expected;
};

class PinYinReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PinYinReader, Lookup) {
  const ReaderCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A null field leaves the file out, so PinYin finds no file and that table stays empty.
  if (c.py) writeFile(dir.filePath("py.dat"), gbk(QString::fromUtf8(c.py)));
  if (c.dyz) writeFile(dir.filePath("dyz.dat"), gbk(QString::fromUtf8(c.dyz)));
  PinYin pinyin(dir.path());
  EXPECT_EQ(pinyin.pinyinOf(QString::fromUtf8(c.character)), c.expected) << c.name;
}

// Each row shows one reader rule. For example, "one field skipped" has no comma in "长zhang", so
// the split gives one field and the record is dropped. Tests are named by row index because the
// row names contain spaces, which gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Tables, PinYinReader,
    ::testing::Values(
        ReaderCase{"single", "啊,a:阿,a:爱,ai", nullptr, "爱", {"ai"}},
        ReaderCase{"polyphonic wins", "长,zhang", "长,chang,zhang", "长", {"chang", "zhang"}},
        ReaderCase{"polyphonic in file order", nullptr, "长,chang,zhang:行,xing,hang", "行", {"xing", "hang"}},
        ReaderCase{"one field skipped", "长zhang:啊,a", nullptr, "长zhang", {}},
        ReaderCase{"one field leaves others", "长zhang:啊,a", nullptr, "啊", {"a"}},
        ReaderCase{"three fields skipped", "长,zhang,chang:啊,a", nullptr, "长", {}},
        ReaderCase{"one-field polyphonic skipped", "长,zhang", "长:行,xing,hang", "长", {"zhang"}},
        ReaderCase{"white space kept in the key", "啊,a: 阿,a", nullptr, "阿", {}},
        ReaderCase{"white space kept in the key, found with it", "啊,a: 阿,a", nullptr, " 阿", {"a"}},
        ReaderCase{"line break kept in the reading", "啊,a\n:爱,ai", nullptr, "啊", {"a\n"}},
        ReaderCase{"later record replaces", "啊,a:啊,e", nullptr, "啊", {"e"}},
        ReaderCase{"later polyphonic record replaces", nullptr, "行,xing,hang:行,heng", "行", {"heng"}},
        ReaderCase{"empty readings are fields", nullptr, "行,,", "行", {"", ""}},
        ReaderCase{"missing files", nullptr, nullptr, "啊", {}},
        ReaderCase{"unknown character", "啊,a", "长,chang,zhang", "爱", {}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::to_string(info.index); });

TEST(PinYinReaderLimits, OversizedFileIsNotRead) {
  QTemporaryDir dir;
  QByteArray big = gbk(QStringLiteral("啊,a:"));
  // The file is kMaxFileBytes plus the first record's bytes. Its size is over the cap, so
  // readTable returns nothing even though a valid record sits at the start.
  big.append(QByteArray(PinYin::kMaxFileBytes, 'x'));
  writeFile(dir.filePath("py.dat"), big);
  PinYin pinyin(dir.path());
  EXPECT_TRUE(pinyin.pinyinOf(QStringLiteral("啊")).isEmpty());
}

TEST(PinYinReaderLimits, FolderInPlaceOfFileGivesEmptyTable) {
  QTemporaryDir dir;
  // A directory named py.dat gives readTable no content, so the single table stays empty.
  ASSERT_TRUE(QDir(dir.path()).mkdir("py.dat"));
  PinYin pinyin(dir.path());
  EXPECT_TRUE(pinyin.pinyinOf(QStringLiteral("啊")).isEmpty());
}

// The tables the build writes beside the programs.
class GeneratedTables : public ::testing::Test {
 protected:
  static QByteArray read(const char* name) {
    // A missing file reads as empty, which the size check in the tests below then fails.
    QFile f(QStringLiteral(ZEV_PINYIN_DIR "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(GeneratedTables, Readings) {
  PinYin pinyin(QStringLiteral(ZEV_PINYIN_DIR));
  EXPECT_EQ(pinyin.pinyinOf(QStringLiteral("啊")), QStringList{"a"});
  // kMandarin's reading comes first.
  EXPECT_EQ(pinyin.pinyinOf(QStringLiteral("长")), (QStringList{"zhang", "chang"}));
  const QStringList xing = pinyin.pinyinOf(QStringLiteral("行"));
  // Only membership is checked for 行, which leaves the order of its readings open.
  EXPECT_TRUE(xing.contains("xing") && xing.contains("hang")) << xing.join(',').toStdString();
  EXPECT_EQ(pinyin.pinyinOf(QStringLiteral("女")), QStringList{QStringLiteral("nü")});
  // U+4DB6 (CJK Extension A) is not in GBK; the Latin letter is in no table.
  EXPECT_TRUE(pinyin.pinyinOf(QString(QChar(0x4DB6))).isEmpty());
  EXPECT_TRUE(pinyin.pinyinOf(QStringLiteral("a")).isEmpty());
}

TEST_F(GeneratedTables, NoLineBreakOrTrailingSpace) {
  for (const char* name : {"py.dat", "dyz.dat"}) {
    const QByteArray bytes = read(name);
    // More than 1000 bytes keeps an empty or truncated table from passing the checks below.
    ASSERT_GT(bytes.size(), 1000) << name;
    // The reader trims nothing, so a line break or space would end up inside a key or a reading.
    EXPECT_FALSE(bytes.contains('\n')) << name;
    EXPECT_FALSE(bytes.contains('\r')) << name;
    EXPECT_FALSE(bytes.contains(' ')) << name;
    // A trailing ':' would make split give an empty last record. Its single field would fail the
    // field-count test.
    EXPECT_NE(bytes.back(), ':') << name;
  }
}

TEST_F(GeneratedTables, EveryCharacterInOneTableWithTheRightFieldCount) {
  QTextCodec* codec = QTextCodec::codecForName("GBK");
  QSet<QString> seen;
  for (const QByteArray& r : read("py.dat").split(':')) {
    // Exactly two fields, as loadSingle accepts. The decoded keys are collected to check against
    // dyz.dat.
    ASSERT_EQ(r.split(',').size(), 2) << r.toStdString();
    seen.insert(codec->toUnicode(r.split(',').first()));
  }
  for (const QByteArray& r : read("dyz.dat").split(':')) {
    const QList<QByteArray> f = r.split(',');
    // A key and at least two readings for each polyphonic record.
    ASSERT_GE(f.size(), 3) << r.toStdString();
    // No character may appear in both tables, because pinyinOf would never reach its py.dat
    // reading.
    EXPECT_FALSE(seen.contains(codec->toUnicode(f.first()))) << r.toStdString();
  }
}

}  // namespace
