/*
 * Tests the language-table functions against a temporary folder of INI-style .dll text files. Each
 * SetUp clears the table with resetLanguageTable and writes four files: English, EnglishUK, a
 * Chinese file with an upper-case .DLL suffix, and a decoy notes.dll.txt. Each test then calls
 * loadLanguage or setLanguage and checks currentLanguage, languageList, translateText and the
 * Description saved in Language.ini. The functions take no object, so the table is shared state.
 * TearDown clears it again so no test inherits another test's choice.
 */
#include "board/objects/common/language.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace {

// The Chinese name comes from the macro ZEV_CHINESE_LANGUAGE. It serves as both the file's base
// name and its Description, so the two always agree.
const QString kChinese = ZEV_CHINESE_LANGUAGE;

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before any file is written, so a table left by an earlier test in the same process
    // cannot change the defaults checked here.
    resetLanguageTable();
    ASSERT_TRUE(base_.isValid());
    // The folder's own path holds a language name: matching must not look at it.
    folder_ = base_.path() + "/English/Language";
    ASSERT_TRUE(QDir().mkpath(folder_));
    // Key 578 is present but has an empty value, so a test can check that an empty entry still
    // falls back to the caller's text.
    write("English.dll", "[Title]\nDescription=English\n[Text]\n5=Open\n578=\n");
    write("EnglishUK.dll", "[Title]\nDescription=EnglishUK\n[Text]\n5=Open (UK)\n");
    // The upper-case .DLL suffix checks that the extension match ignores case; the listing test
    // expects this file to appear.
    write(kChinese + ".DLL", QString("[Title]\nDescription=" + kChinese + "\n[Text]\n5=\u6253\u5f00\n7=\u4fdd\u5b58\n"));
    // A decoy whose name only contains .dll and whose title says English; languageList must leave
    // it out, so exactly three names are expected.
    write("notes.dll.txt", "[Title]\nDescription=English\n");
  }
  void TearDown() override { resetLanguageTable(); }

  void write(const QString& name, const QString& text) {
    QFile f(folder_ + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  // Reads back the Description saved under Language/Description in Language.ini; this is empty
  // while nothing has been written.
  QString stored() const {
    return QSettings(folder_ + "/Language.ini", QSettings::IniFormat).value("Language/Description").toString();
  }

  QTemporaryDir base_;
  QString folder_;
};

TEST_F(LanguageTest, DefaultsBeforeAnyTable) {
  // With no table loaded, the name defaults to English, every lookup returns the caller's
  // fallback, and there is no list.
  EXPECT_EQ(currentLanguage(), "English");
  EXPECT_EQ(translateText(578, "Linker Setting"), "Linker Setting");
  EXPECT_TRUE(languageList().isEmpty());
}

TEST_F(LanguageTest, LoadsEnglishByDefaultAndWritesTheSelection) {
  ASSERT_FALSE(QFile::exists(folder_ + "/Language.ini"));
  loadLanguage(folder_);
  EXPECT_EQ(currentLanguage(), "English");
  EXPECT_FALSE(isChineseLanguage());
  // Names are base names without the suffix, in this order, and the decoy is absent.
  EXPECT_EQ(languageList(), (QStringList{"English", "EnglishUK", kChinese}));
  EXPECT_EQ(translateText(5, "Open it"), "Open");
  EXPECT_EQ(translateText(578, "Linker Setting"), "Linker Setting");  // present but empty
  EXPECT_EQ(translateText(9, "Missing"), "Missing");
  // Loading with no Language.ini writes the chosen English back, which is what lets a later load
  // find the choice.
  EXPECT_EQ(stored(), "English");
}

TEST_F(LanguageTest, MissingFolderFallsBackToDefaults) {
  // A folder that does not exist leaves every default in place instead of failing.
  loadLanguage(base_.path() + "/nowhere");
  EXPECT_EQ(currentLanguage(), "English");
  EXPECT_TRUE(languageList().isEmpty());
  EXPECT_EQ(translateText(5, "Open it"), "Open it");
}

TEST_F(LanguageTest, ChineseIsChosenByTheStoredName) {
  QSettings(folder_ + "/Language.ini", QSettings::IniFormat).setValue("Language/Description", kChinese);
  loadLanguage(folder_);
  EXPECT_EQ(currentLanguage(), kChinese);
  EXPECT_TRUE(isChineseLanguage());
  EXPECT_EQ(translateText(5, "Open"), QString::fromUtf8("\xe6\x89\x93\xe5\xbc\x80"));
  EXPECT_EQ(translateText(8, "Close"), "Close");
}

// A stored name with no matching file is still reported as current, but no table is loaded, so
// lookups fall back.
TEST_F(LanguageTest, UnmatchedStoredNameKeepsTheNameButDefaultTexts) {
  QSettings(folder_ + "/Language.ini", QSettings::IniFormat).setValue("Language/Description", "Klingon");
  loadLanguage(folder_);
  EXPECT_EQ(currentLanguage(), "Klingon");
  EXPECT_EQ(translateText(5, "Open it"), "Open it");
}

TEST_F(LanguageTest, FirstOfTwoEqualTitlesWinsAndUntitledCountsAsEnglish) {
  QFile::remove(folder_ + "/English.dll");
  // A file with no [Title] counts as English; the A prefix sorts it before BEnglish, and the first
  // of the two English titles is expected to win.
  write("AEnglishCopy.dll", "[Text]\n5=untitled\n");  // no title: English
  write("BEnglish.dll", "[Title]\nDescription=English\n[Text]\n5=second\n");
  loadLanguage(folder_);
  EXPECT_EQ(translateText(5, "x"), "untitled");
}

TEST_F(LanguageTest, SetLanguageMatchesTheBaseNameExactly) {
  loadLanguage(folder_);
  setLanguage("EnglishUK");
  EXPECT_EQ(translateText(5, "x"), "Open (UK)");
  // "English" is part of "EnglishUK.dll" and of the folder path; only English.dll is it.
  setLanguage("English");
  EXPECT_EQ(currentLanguage(), "English");
  EXPECT_EQ(translateText(5, "x"), "Open");
  EXPECT_EQ(stored(), "English");
  // A name no file carries changes nothing.
  setLanguage("Engl");
  EXPECT_EQ(currentLanguage(), "English");
  EXPECT_EQ(translateText(5, "x"), "Open");
  EXPECT_EQ(stored(), "English");
}

TEST_F(LanguageTest, ChoiceSurvivesARestartThroughLanguageIni) {
  loadLanguage(folder_);
  setLanguage(kChinese);
  EXPECT_EQ(stored(), kChinese);
  // Clears the table in memory, so the next load can only learn the choice from Language.ini.
  resetLanguageTable();
  loadLanguage(folder_);
  EXPECT_EQ(currentLanguage(), kChinese);
  EXPECT_EQ(translateText(7, "Save"), QString::fromUtf8("\xe4\xbf\x9d\xe5\xad\x98"));
}

// Counts QEvent::LanguageChange deliveries, so a test can see whether switching language reached a
// live window.
class LanguageWatcher : public QWidget {
 public:
  int changes = 0;

 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::LanguageChange) ++changes;
    // Passed on, so QWidget's own handling of the event still runs.
    QWidget::changeEvent(e);
  }
};

TEST_F(LanguageTest, SwitchingTellsTheWindows) {
  loadLanguage(folder_);
  LanguageWatcher w;
  w.show();
  // Lets the events caused by show settle before the baseline count is taken.
  QApplication::processEvents();
  const int before = w.changes;
  setLanguage(kChinese);
  QApplication::processEvents();
  // A second pass delivers any events posted while the first pass ran.
  QApplication::processEvents();
  // Only growth is required, so any number of LanguageChange deliveries passes.
  EXPECT_GT(w.changes, before);
}

}  // namespace

// Language texts hold commas, semicolons and quotes: each comes back whole,
// from the English and the Chinese file alike, quoted or not.
TEST_F(LanguageTest, ValuesComeBackWhole) {
  // Key 12 is wrapped in double quotes that must be stripped, and key 13 holds backslash-escaped
  // quotes that must come back as plain quotes.
  const QString body = QStringLiteral(
      "[Text]\n10=Hello, world\n11=Save the page; then close\n12=\"Quoted, with ; both\"\n"
      "13=Say \\\"hi\\\", then go\n14=a, b, c\n");
  write("English.dll", "[Title]\nDescription=English\n" + body);
  write(kChinese + ".DLL", "[Title]\nDescription=" + kChinese + "\n" + body);
  // Both files carry the same body, so each expected value holds for either language.
  for (const QString& language : {QStringLiteral("English"), kChinese}) {
    SCOPED_TRACE(language.toStdString());
    // The folder is reloaded on each pass, and setLanguage then picks which file supplies the
    // texts.
    loadLanguage(folder_);
    setLanguage(language);
    EXPECT_EQ(translateText(10, "x"), "Hello, world");
    EXPECT_EQ(translateText(11, "x"), "Save the page; then close");
    EXPECT_EQ(translateText(12, "x"), "Quoted, with ; both");
    EXPECT_EQ(translateText(13, "x"), "Say \"hi\", then go");
    EXPECT_EQ(translateText(14, "x"), "a, b, c");
  }
}
