/*
 * Checks the settings dialog against its configuration file. The table test writes an ini (or
 * none) for each case, builds a BaseConfig, compares what its controls show, then saves and
 * compares what was stored. Further tests cover a language change, the colour prompt, the two ways
 * of rejecting, and the window flags and layout. Each test gets a private configuration folder and
 * fake prompts that answer colour requests from a queue.
 */
#include "board/shell/dialogs/base_config.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "board/shell/dialogs/tests/dialog_test_util.h"

namespace {

using dialogtest::DialogFixture;

// Samples one pixel of a 16 by 13 rendering of the colour button's icon.
QColor swatchColour(const BaseConfig& dialog) {
  const QImage image = dialog.colorButton()->icon().pixmap(16, 13).toImage();
  return image.pixelColor(8, 6);  // inside the black outline
}

TEST_F(DialogFixture, SettingsShowTheStoredValuesAndOkStoresWhatTheyShow) {
  // shownWidth is both the width the box must show and the width that must be stored back. By the
  // cases, 0 and -3 show 1, 7 shows 5, 3.7 shows 3, and "x" shows the default 2. A fill type of 9
  // shows the default, 2.
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no file
    int shownWidth;
    QColor colour;
    int fill;
    bool hotkey;
  } cases[] = {
      {"missing file", nullptr, 2, QColor(0, 0, 0), 2, true},
      {"red pen", "[BaseConfig]\nPenColor=4294901760\n", 2, QColor(255, 0, 0), 2, true},
      {"width 0", "[BaseConfig]\nPenWidth=0\n", 1, QColor(0, 0, 0), 2, true},
      {"width 7", "[BaseConfig]\nPenWidth=7\n", 5, QColor(0, 0, 0), 2, true},
      {"width x", "[BaseConfig]\nPenWidth=x\n", 2, QColor(0, 0, 0), 2, true},
      {"width -3", "[BaseConfig]\nPenWidth=-3\n", 1, QColor(0, 0, 0), 2, true},
      {"width 3.7", "[BaseConfig]\nPenWidth=3.7\n", 3, QColor(0, 0, 0), 2, true},
      {"full fill, no hotkeys", "[BaseConfig]\nFillType=0\nHotkey=false\n", 2, QColor(0, 0, 0), 0, false},
      {"centre fill", "[BaseConfig]\nFillType=1\n", 2, QColor(0, 0, 0), 1, true},
      {"fill out of range", "[BaseConfig]\nFillType=9\n", 2, QColor(0, 0, 0), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file saved by the case before.
    QFile::remove(configFile());
    if (c.ini) writeFile(configFile(), c.ini);
    BaseConfig dialog;
    // The width box lists widths from 1, so width w sits at index w - 1.
    EXPECT_EQ(dialog.widthBox()->currentIndex(), c.shownWidth - 1);
    EXPECT_EQ(dialog.penColor(), c.colour);
    EXPECT_EQ(swatchColour(dialog), c.colour);
    // Exactly one of the three fill buttons is checked: the expected one.
    for (int type = 0; type < 3; ++type) EXPECT_EQ(dialog.fillButton(type)->isChecked(), type == c.fill);
    EXPECT_EQ(dialog.hotkeyBox()->isChecked(), c.hotkey);

    // What is stored is what the dialog shows, not the raw ini value: "width 7" stores 5.
    dialog.saveConfig();
    QSettings stored(configFile(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("BaseConfig/PenWidth").toDouble(), double(c.shownWidth));
    EXPECT_EQ(stored.value("BaseConfig/PenColor").toString(), QString::number(c.colour.rgba()));
    EXPECT_EQ(stored.value("BaseConfig/FillType").toInt(), c.fill);
    EXPECT_EQ(stored.value("BaseConfig/Hotkey").toBool(), c.hotkey);
  }
}

// Choosing a language writes it to the language table's Description and to the configuration. Both
// are read back with UTF-8 so the non-ASCII name compares equal. The width is stored as number
// text and the hotkey flag as "false".
TEST_F(DialogFixture, SettingsOkStoresTheChoicesAndSelectsTheLanguage) {
  useLanguage("English");
  BaseConfig dialog;
  EXPECT_EQ(dialog.languageBox()->currentText(), "English");
  EXPECT_EQ(dialog.widthBox()->itemText(3), "Pen Width 4");

  dialog.widthBox()->setCurrentIndex(3);
  dialog.fillButton(1)->setChecked(true);
  dialog.hotkeyBox()->setChecked(false);
  // Queues blue as the fake colour prompt's answer to the next request.
  prompts.colors.push_back(QColor(0, 0, 255));
  dialog.clickedPenColor();
  dialog.languageBox()->setCurrentText(ZEV_CHINESE_LANGUAGE);
  dialog.saveConfig();

  EXPECT_EQ(currentLanguage(), ZEV_CHINESE_LANGUAGE);
  QSettings table(dir.filePath("Language/Language.ini"), QSettings::IniFormat);
  table.setIniCodec("UTF-8");
  EXPECT_EQ(table.value("Language/Description").toString(), ZEV_CHINESE_LANGUAGE);
  QSettings stored(configFile(), QSettings::IniFormat);
  stored.setIniCodec("UTF-8");
  EXPECT_EQ(stored.value("BaseConfig/Language").toString(), ZEV_CHINESE_LANGUAGE);
  bool isNumber = false;
  EXPECT_EQ(stored.value("BaseConfig/PenWidth").toString().toDouble(&isNumber), 4.0);
  EXPECT_TRUE(isNumber);
  EXPECT_EQ(stored.value("BaseConfig/PenColor").toString(), "4278190335");  // 0xFF0000FF
  EXPECT_EQ(stored.value("BaseConfig/FillType").toInt(), 1);
  EXPECT_EQ(stored.value("BaseConfig/Hotkey").toString(), "false");
  // The texts follow the language that is now in force.
  for (int round = 0; round < 2; ++round) QCoreApplication::processEvents();
  EXPECT_NE(dialog.okButton()->text(), "OK");
}

// The prompt starts at red whatever colour is stored. With no answer queued, the stored green
// stays in the dialog and in the saved file.
TEST_F(DialogFixture, SettingsColourDialogStartsAtRedAndACancelKeepsTheColour) {
  writeFile(configFile(), "[BaseConfig]\nPenColor=4278255360\n");  // opaque green
  BaseConfig dialog;
  dialog.clickedPenColor();  // no answer queued: cancelled
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Color), 1);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Color)->initial, QColor(Qt::red));
  EXPECT_EQ(dialog.penColor(), QColor(0, 255, 0));
  EXPECT_EQ(swatchColour(dialog), QColor(0, 255, 0));
  dialog.saveConfig();
  QSettings stored(configFile(), QSettings::IniFormat);
  EXPECT_EQ(stored.value("BaseConfig/PenColor").toString(), "4278255360");

  prompts.colors.push_back(QColor(10, 20, 30));
  dialog.clickedPenColor();
  EXPECT_EQ(swatchColour(dialog), QColor(10, 20, 30));
}

TEST_F(DialogFixture, SettingsCancelAndTheCloseBoxRejectAndWriteNothing) {
  // Road 0 rejects with Cancel, road 1 with the close box. After both, no configuration file
  // exists, although a colour and a width were changed.
  for (int road = 0; road < 2; ++road) {
    BaseConfig dialog;
    dialog.show();
    prompts.colors.push_back(QColor(255, 255, 0));
    dialog.clickedPenColor();
    dialog.widthBox()->setCurrentIndex(4);
    if (road == 0) QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    else pressCloseBox(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_FALSE(QFile::exists(configFile()));
}

// OK accepts but writes no file; the width box has five entries.
TEST_F(DialogFixture, SettingsWindowAndLayout) {
  BaseConfig dialog;
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(dialog.windowFlags() & (Qt::SplashScreen | Qt::FramelessWindowHint),
            Qt::SplashScreen | Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(40, 20, 40, 20));
  EXPECT_EQ(dialog.widthBox()->count(), 5);
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(QFile::exists(configFile()));  // the caller saves
}

}  // namespace
