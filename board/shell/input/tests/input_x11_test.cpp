// Screenshots of the rich-text window and the formula panel on a real X
// server, saved under ZEV_SCREENSHOT_DIR for a person to look at. Each is
// taken once the window shows what it is judged on (a minute at most,
// widened by NORVASH_TIMING_SCALE).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

#include "board/objects/common/language.h"
#include "board/shell/input/formula_panel.h"
#include "board/shell/input/text_input.h"
#include "testing/support/timing.h"

namespace {

// Distinct colours in the picture: a blank or black window has one or two.
int colourCount(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
  return seen.size();
}

const int kDeadlineMs = 60000;

bool exposed(QWidget* window) { return QTest::qWaitForWindowExposed(window, testsupport::Scaled(kDeadlineMs)); }

// The window as the X server shows it, once it has more than `colours`
// colours (or the deadline passed).
QImage shoot(QWidget* window, const QString& name, int colours) {
  QImage image;
  testsupport::PollUntil(
      [&] {
        image = window->screen()->grabWindow(0, window->x(), window->y(), window->width(), window->height()).toImage();
        return colourCount(image) > colours;
      },
      testsupport::Scaled(kDeadlineMs), [] { QTest::qWait(20); });
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + ".png"));
  }
  return image;
}

TEST(InputScreens, TextWindow) {
  QWidget owner;
  TextInput window(&owner);
  window.move(100, 100);
  window.resize(700, 420);
  window.show();
  ASSERT_TRUE(exposed(&window));
  window.editor()->setHtml(QStringLiteral(
      "<p>Plain text, <b>bold</b>, <i>italic</i> and <u>underlined</u>.</p>"
      "<ol style=\"list-style-type: upper-roman\"><li>First</li><li>Second</li></ol>"
      "<p style=\"font-size:16pt\">Sixteen points 十六点</p>"));
  const QImage image = shoot(&window, QStringLiteral("text_input"), 20);
  EXPECT_GT(colourCount(image), 20);
}

TEST(InputScreens, FormulaPanel) {
  QWidget owner;
  owner.resize(900, 700);
  owner.show();
  FormulaPanel panel;
  panel.setPlacement(QRect(200, 100, 600, 500), &owner);
  panel.show();
  ASSERT_TRUE(exposed(panel.window()));
  panel.field()->setPlainText(QStringLiteral(
      "<math><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>&#xB1;</mo>"
      "<msqrt><msup><mi>b</mi><mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow>"
      "<mrow><mn>2</mn><mi>a</mi></mrow></mfrac></math>"));
  const QImage image = shoot(panel.window(), QStringLiteral("formula_panel"), 20);
  EXPECT_GT(colourCount(image), 20);
}

// The panel's own buttons and hints in Chinese, chosen by the language's name.
TEST(InputScreens, FormulaPanelInChinese) {
  QTemporaryDir dir;
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, dir.filePath(name)));
  loadLanguage(dir.path());
  setLanguage(ZEV_CHINESE_LANGUAGE);
  QWidget owner;
  owner.resize(900, 700);
  owner.show();
  FormulaPanel panel;
  panel.setPlacement(QRect(200, 100, 600, 500), &owner);
  panel.show();
  ASSERT_TRUE(exposed(panel.window()));
  panel.field()->setPlainText(QStringLiteral("<b>x</b>"));
  EXPECT_EQ(panel.insertButton()->text(), QString::fromUtf8("插入"));
  const QImage image = shoot(panel.window(), QStringLiteral("formula_panel_chinese"), 5);
  EXPECT_GT(colourCount(image), 5);
  resetLanguageTable();
}

}  // namespace
