/*
 * Checks the function chooser's two grids, offered and selected, whose items carry their function
 * id as a string in Qt::UserRole. A press on an item, or on empty space with an item current,
 * moves that item to the end of the other grid. The selected grid is capped at 20, with an
 * information prompt when the cap is reached. OK writes both id lists to a settings file beside
 * the configuration file, keeping ids the catalogue does not know; Cancel and the close box leave
 * the file as it was.
 */
#include "board/shell/dialogs/qup_config.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include "board/shell/dialogs/tests/dialog_test_util.h"

namespace {

class QupTest : public dialogtest::DialogFixture {
 protected:
  // Reads the ids in grid order.
  static QStringList ids(QListWidget* grid) {
    QStringList out;
    for (int i = 0; i < grid->count(); ++i) out << grid->item(i)->data(Qt::UserRole).toString();
    return out;
  }
  // Returns nullptr when the id is not in the grid, which lets tests show that an item has left
  // it.
  static QListWidgetItem* itemOf(QListWidget* grid, int id) {
    for (int i = 0; i < grid->count(); ++i)
      if (grid->item(i)->data(Qt::UserRole).toInt() == id) return grid->item(i);
    return nullptr;
  }
  // A real press on the grid at a point of its viewport.
  static void pressAt(QListWidget* grid, const QPoint& at) {
    // A press and release on the viewport go through the grid's own mouse handling, as a user's
    // press does.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  static void press(QListWidget* grid, int id) {
    QListWidgetItem* item = itemOf(grid, id);
    ASSERT_NE(item, nullptr) << id;
    pressAt(grid, grid->visualItemRect(item).center());
  }
};

// The eighteen ids offered by default, in order; with the five below there are 23 in all.
const QStringList kAll = QString("192,195,196,150,251,211,213,214,215,216,49,21,22,23,25,47,78,79").split(',');
const QStringList kSelected = QString("191,193,50,231,233").split(',');

TEST_F(QupTest, DefaultsOfferEighteenAndSelectFive) {
  QupConfig dialog;
  EXPECT_EQ(dialog.offeredList()->count(), 18);
  EXPECT_EQ(dialog.selectedList()->count(), 5);
  EXPECT_EQ(ids(dialog.offeredList()), kAll);
  EXPECT_EQ(ids(dialog.selectedList()), kSelected);
  EXPECT_EQ(dialog.offeredIds(), kAll);
  EXPECT_EQ(dialog.selectedIds(), kSelected);
  // Icon and caption from the catalogue, in the language's words.
  QListWidgetItem* pencil = itemOf(dialog.selectedList(), 191);
  ASSERT_NE(pencil, nullptr);
  EXPECT_FALSE(pencil->icon().isNull());
  EXPECT_EQ(pencil->text(), QString::fromUtf8("铅笔"));  // no language table: the caption
  // With an English table the same item reads "Pencil".
  useLanguage("English");
  QupConfig english;
  EXPECT_EQ(itemOf(english.selectedList(), 191)->text(), "Pencil");
  EXPECT_EQ(english.offeredList()->iconSize(), QSize(64, 64));
  EXPECT_EQ(english.offeredList()->gridSize(), QSize(82, 84));
}

TEST_F(QupTest, APressMovesAnItemToTheOtherGrid) {
  QupConfig dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  press(dialog.offeredList(), 150);
  EXPECT_EQ(itemOf(dialog.offeredList(), 150), nullptr);
  EXPECT_NE(itemOf(dialog.selectedList(), 150), nullptr);
  // A moved item is appended at the end of the other grid's list.
  EXPECT_EQ(dialog.selectedIds().last(), "150");
  EXPECT_FALSE(dialog.offeredIds().contains("150"));

  press(dialog.selectedList(), 191);
  EXPECT_EQ(dialog.offeredIds().last(), "191");
  EXPECT_EQ(ids(dialog.offeredList()).last(), "191");
  EXPECT_FALSE(dialog.selectedIds().contains("191"));
  // Moves never lose or duplicate an id: 18 + 5 = 23 throughout.
  EXPECT_EQ(dialog.offeredIds().size() + dialog.selectedIds().size(), 23);
}

TEST_F(QupTest, APressOnEmptySpaceMovesTheGridsCurrentItem) {
  QupConfig dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QListWidget* grid = dialog.selectedList();
  grid->setCurrentItem(itemOf(grid, 50));
  // A point 5 pixels inside the viewport's bottom-right corner; the assert makes sure no item lies
  // there.
  const QPoint empty(grid->viewport()->width() - 5, grid->viewport()->height() - 5);
  ASSERT_EQ(grid->itemAt(empty), nullptr);
  pressAt(grid, empty);
  EXPECT_FALSE(dialog.selectedIds().contains("50"));
  EXPECT_TRUE(dialog.offeredIds().contains("50"));
}

TEST_F(QupTest, TwentySelectedIsTheLimit) {
  // 20 of the catalogue selected, 3 offered.
  QStringList selected = kSelected + kAll.mid(0, 15);
  writeFile(qupFile(), QString("[QupConfig]\nAll=\"%1\"\nQupSelected=\"%2\"\n")
                           .arg(kAll.mid(15).join(','), selected.join(','))
                           .toUtf8());
  QupConfig dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(dialog.selectedList()->count(), 20);
  // At the cap, pressing 78 shows one prompt and moves nothing.
  press(dialog.offeredList(), 78);
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, "ZEVBoard");
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail, "Can only choose up to 20");
  EXPECT_EQ(dialog.selectedList()->count(), 20);
  EXPECT_EQ(dialog.offeredIds(), kAll.mid(15));

  // Moving 193 back leaves 19 selected, so 78 fits and the count returns to 20 with no second
  // prompt.
  press(dialog.selectedList(), 193);  // moving one back makes room
  press(dialog.offeredList(), 78);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_TRUE(dialog.selectedIds().contains("78"));
  EXPECT_EQ(dialog.selectedIds().size(), 20);
}

TEST_F(QupTest, UnknownIdsStayInTheStoredListsAcrossOk) {
  // Written without quotes, as a hand-edited file would be.
  writeFile(qupFile(), "[QupConfig]\nAll=9999,192\nQupSelected=191,,079,193\n");
  QupConfig dialog;
  EXPECT_EQ(ids(dialog.offeredList()), QStringList{"192"});
  // Unknown and empty ids are not shown, and "079" is read as 79.
  EXPECT_EQ(ids(dialog.selectedList()), (QStringList{"191", "79", "193"}));
  // Calls the press handler directly, moving 79 to the offered grid.
  dialog.mousePress(dialog.selectedList(), itemOf(dialog.selectedList(), 79));
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The stored lists keep the unshown ids in their places: 9999 before 192 and 79 appended, the
  // empty entry between 191 and 193.
  EXPECT_EQ(qupOfferedIds(), (QStringList{"9999", "192", "79"}));
  EXPECT_EQ(qupSelectedIds(), (QStringList{"191", "", "193"}));
}

TEST_F(QupTest, CancelAndTheCloseBoxLeaveTheFileAsItWas) {
  // The comment line in the file shows that nothing was rewritten: the bytes must match exactly
  // after both roads.
  const QByteArray before = "; the teacher's choice\n[QupConfig]\nAll=192,195\nQupSelected=191\n";
  writeFile(qupFile(), before);
  for (int road = 0; road < 2; ++road) {
    QupConfig dialog;
    dialog.show();
    dialog.mousePress(dialog.offeredList(), itemOf(dialog.offeredList(), 195));
    dialog.mousePress(dialog.selectedList(), itemOf(dialog.selectedList(), 191));
    if (road == 0) QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    else pressCloseBox(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_EQ(readFile(qupFile()), before);
}

TEST_F(QupTest, AMissingCatalogueShowsNothingAndOkWritesTheListsBack) {
  // Three catalogues: no file at all, a file with another root element, and truncated XML.
  for (const QByteArray& catalogue : {QByteArray(), QByteArray("<menus><action id=\"191\"/></menus>"),
                                      QByteArray("<functions><action id=\"191\" icon=\"a.png\"")}) {
    const QString path = dir.filePath("catalogue.xml");
    QFile::remove(path);
    if (!catalogue.isEmpty()) writeFile(path, catalogue);
    QFile::remove(qupFile());
    QupConfig dialog(nullptr, path);
    // Each leaves both grids empty, yet OK still writes the default lists.
    EXPECT_EQ(dialog.offeredList()->count(), 0);
    EXPECT_EQ(dialog.selectedList()->count(), 0);
    dialog.clickedOK();
    EXPECT_EQ(qupOfferedIds(), kAll);
    EXPECT_EQ(qupSelectedIds(), kSelected);
    QSettings stored(qupFile(), QSettings::IniFormat);
    // The selected list is stored as one comma-joined string.
    EXPECT_EQ(stored.value("QupConfig/QupSelected").toString(), "191,193,50,231,233");
  }
}

TEST_F(QupTest, TheFileLiesBesideTheConfigurationFile) {
  // The chooser's file path is the one the fixture uses beside the configuration file.
  EXPECT_EQ(qupConfigPath(), qupFile());
}

}  // namespace
