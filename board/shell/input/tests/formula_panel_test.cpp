// The formula panel: Insert only for accepted markup, and the events of its
// three buttons.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/shell/input/formula_panel.h"

namespace {

// An accepted markup with a <math> root, and also the exact string the Insert event must carry.
const QString kMarkup = QStringLiteral("<math><msup><mi>x</mi><mn>2</mn></msup></math>");

TEST(FormulaPanel, ButtonsEmitTheirEvents) {
  QWidget owner;
  FormulaPanel panel;
  // Placement comes before show: the shown window must take exactly this rectangle, be frameless
  // and have owner as its parent.
  panel.setPlacement(QRect(200, 100, 600, 500), &owner);
  panel.show();
  ASSERT_TRUE(panel.window());
  EXPECT_EQ(panel.window()->geometry(), QRect(200, 100, 600, 500));
  EXPECT_TRUE(panel.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(panel.window()->parentWidget(), &owner);
  // Records each emission with its arguments. The first argument is checked as 0 for Insert, 1 for
  // Close and 3 for Clear, and for Insert the second is the markup.
  QSignalSpy events(&panel, &FormulaInput::event);

  // Not accepted: Insert stays off and a click emits nothing.
  panel.field()->setPlainText(QStringLiteral("<b>x</b>"));
  EXPECT_FALSE(panel.insertButton()->isEnabled());
  panel.insertButton()->click();
  EXPECT_EQ(events.count(), 0);

  // Setting the field's text re-judges the markup with no further call, so Insert is on at once.
  panel.field()->setPlainText(kMarkup);
  EXPECT_TRUE(panel.insertButton()->isEnabled());
  panel.insertButton()->click();
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events.at(0).at(0).toInt(), 0);
  EXPECT_EQ(events.at(0).at(1).toString(), kMarkup);

  panel.closeButton()->click();
  ASSERT_EQ(events.count(), 2);
  EXPECT_EQ(events.at(1).at(0).toInt(), 1);

  // Clear both emits its event and empties the field, which turns Insert off again.
  panel.clearButton()->click();
  ASSERT_EQ(events.count(), 3);
  EXPECT_EQ(events.at(2).at(0).toInt(), 3);
  EXPECT_TRUE(panel.field()->toPlainText().isEmpty());
  EXPECT_FALSE(panel.insertButton()->isEnabled());
}

TEST(FormulaPanel, MakerAndAnnouncement) {
  // Starts from false so that the check below shows announceFormulaInput sets the flag itself.
  setFormulaInputAvailable(false);
  announceFormulaInput();
  EXPECT_TRUE(formulaInputAvailable());
  QObject parent;
  FormulaInput* made = createFormulaInput(&parent);
  EXPECT_NE(qobject_cast<FormulaPanel*>(made), nullptr);
  // A maker that returns null makes createFormulaInput return null. It is set back to nullptr at
  // the end so that no test-only maker stays installed.
  setFormulaInputMaker([](QObject*) -> FormulaInput* { return nullptr; });
  EXPECT_EQ(createFormulaInput(&parent), nullptr);
  setFormulaInputMaker(nullptr);
}

// The panel's own buttons and hints have no text ids: they follow the
// current language by its name, also when it changes between two showings.
TEST(FormulaPanel, TextsFollowTheCurrentLanguage) {
  // The language files are copied into a temporary folder, so loadLanguage works on a copy and not
  // on the source directory.
  QTemporaryDir dir;
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, dir.filePath(name)));
  loadLanguage(dir.path());
  struct Row {
    QString language;
    QStringList texts;  // title, insert, clear, close, empty hint, refused hint
  } rows[] = {
      {"English",
       {"Formula Input", "Insert", "Clear", "Close", "Type or paste MathML.",
        "Not MathML: the markup needs a <math> root element."}},
      {ZEV_CHINESE_LANGUAGE,
       {QString::fromUtf8("公式输入"), QString::fromUtf8("插入"), QString::fromUtf8("清除"),
        QString::fromUtf8("关闭"), QString::fromUtf8("请输入或粘贴 MathML。"),
        QString::fromUtf8("不是 MathML：标记需要 <math> 根元素。")}},
  };
  // kept is built before any language in the loop is set and is shown again under each one, so it
  // must pick up a change between showings. fresh is built under the language already set.
  FormulaPanel kept;
  for (const Row& row : rows) {
    setLanguage(row.language);
    ASSERT_EQ(currentLanguage(), row.language);
    FormulaPanel fresh;
    for (FormulaPanel* panel : {&fresh, &kept}) {
      panel->show();
      // Emptying the field first gives the empty hint. Non-MathML text then gives the refused
      // hint, which is read when the comparison list is built.
      panel->field()->clear();
      const QString empty = panel->statusLabel()->text();
      panel->field()->setPlainText(QStringLiteral("<b>x</b>"));
      EXPECT_EQ((QStringList{panel->titleLabel()->text(), panel->insertButton()->text(),
                             panel->clearButton()->text(), panel->closeButton()->text(), empty,
                             panel->statusLabel()->text()}),
                row.texts);
      panel->hide();
    }
  }
  // Undoes the loaded and selected languages so that they do not carry into other tests.
  resetLanguageTable();
}

}  // namespace
