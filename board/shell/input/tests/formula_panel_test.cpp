// The formula panel: Insert only for accepted markup, and the events of its
// three buttons.
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include "board/objects/common/file_helpers.h"
#include "board/shell/input/formula_panel.h"

namespace {

const QString kMarkup = QStringLiteral("<math><msup><mi>x</mi><mn>2</mn></msup></math>");

TEST(FormulaPanel, ButtonsEmitTheirEvents) {
  QWidget owner;
  FormulaPanel panel;
  panel.setPlacement(QRect(200, 100, 600, 500), &owner);
  panel.show();
  ASSERT_TRUE(panel.window());
  EXPECT_EQ(panel.window()->geometry(), QRect(200, 100, 600, 500));
  EXPECT_TRUE(panel.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(panel.window()->parentWidget(), &owner);
  QSignalSpy events(&panel, &FormulaInput::event);

  // Not accepted: Insert stays off and a click emits nothing.
  panel.field()->setPlainText(QStringLiteral("<b>x</b>"));
  EXPECT_FALSE(panel.insertButton()->isEnabled());
  panel.insertButton()->click();
  EXPECT_EQ(events.count(), 0);

  panel.field()->setPlainText(kMarkup);
  EXPECT_TRUE(panel.insertButton()->isEnabled());
  panel.insertButton()->click();
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events.at(0).at(0).toInt(), 0);
  EXPECT_EQ(events.at(0).at(1).toString(), kMarkup);

  panel.closeButton()->click();
  ASSERT_EQ(events.count(), 2);
  EXPECT_EQ(events.at(1).at(0).toInt(), 1);

  panel.clearButton()->click();
  ASSERT_EQ(events.count(), 3);
  EXPECT_EQ(events.at(2).at(0).toInt(), 3);
  EXPECT_TRUE(panel.field()->toPlainText().isEmpty());
  EXPECT_FALSE(panel.insertButton()->isEnabled());
}

TEST(FormulaPanel, MakerAndAnnouncement) {
  setFormulaInputAvailable(false);
  announceFormulaInput();
  EXPECT_TRUE(formulaInputAvailable());
  QObject parent;
  FormulaInput* made = createFormulaInput(&parent);
  EXPECT_NE(qobject_cast<FormulaPanel*>(made), nullptr);
  setFormulaInputMaker([](QObject*) -> FormulaInput* { return nullptr; });
  EXPECT_EQ(createFormulaInput(&parent), nullptr);
  setFormulaInputMaker(nullptr);
}

}  // namespace
