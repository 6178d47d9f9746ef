/*
 * Exercises TableObject through its public operations: dragged rects that fill with 80 by 40
 * cells, merge, break, insert and delete on a selection, cell text and the current cell,
 * rubber-band selection, grid-line moves, mouse input on a scene, and the record it writes and
 * reads. The operation cases build their tables by appending cells to a written empty record and
 * reading it back, so each case starts from exactly the cells it lists, in list order. Cell rects
 * are inclusive QRects, so the corners passed to cell() name the last pixel, and a fitted rect's
 * size is one less than the span of its cells. Expected lists compare cellRects() in order, which
 * shows that removed cells leave the list and new cells are appended at its end.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>

#include <functional>

#include "board/objects/table_object.h"
#include "board/objects/tests/object_test_util.h"

namespace {

// Both corners are inclusive, so cell(0, 0, 79, 39) has width 80 and height 40, the size of one
// grid cell.
QRect cell(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

// A fitted grid of 80 x 40 cells at the origin, row by row.
std::unique_ptr<TableObject> grid(int rows, int columns, QPointF at = QPointF(0, 0)) {
  auto t = std::make_unique<TableObject>();
  // The extra 10 keeps each side between whole cell counts, so the drag yields exactly rows by
  // columns cells: grid(2, 2) asks for 170 by 90, which holds 2 columns of 80 and 2 rows of 40,
  // and fitRect then shrinks the rect to the cells, 159 by 79.
  t->setRect(QRectF(at, QSizeF(columns * 80 + 10, rows * 40 + 10)));
  t->fitRect();
  return t;
}

// A table holding exactly these cells (built by reading a record, as the
// operations see any table).
std::unique_ptr<TableObject> tableOf(const QList<QRect>& rects) {
  auto t = std::make_unique<TableObject>();
  // A 10 by 10 rect is smaller than one cell, so the written record carries no cells and ends with
  // a zero cell count.
  t->setRect(QRectF(0, 0, 10, 10));
  QByteArray bytes = testutil::writeBytes(t.get());
  bytes.chop(4);  // the empty cell count
  QDataStream tail(&bytes, QIODevice::Append);
  // The tail uses the Qt 5.3 stream format, with each cell written as its rect followed by an
  // empty text, the layout RecordLayoutAfterTheBasePart expects after the count.
  tail.setVersion(QDataStream::Qt_5_3);
  tail << qint32(rects.size());
  for (const QRect& r : rects) tail << r << QString();
  bool ok = false;
  // A failed read is reported through EXPECT_TRUE, but whatever was read is still returned.
  std::unique_ptr<BaseObject> read = testutil::readBytes(bytes, &ok);
  EXPECT_TRUE(ok);
  return std::unique_ptr<TableObject>(static_cast<TableObject*>(read.release()));
}

// A, B, C and D are the four cells of a 2 by 2 grid at the origin: A top left, B top right, C
// bottom left, D bottom right.
const QRect A = cell(0, 0, 79, 39), B = cell(80, 0, 159, 39);
const QRect C = cell(0, 40, 79, 79), D = cell(80, 40, 159, 79);

TEST(Table, DraggedRectFillsWithCellsAndFits) {
  TableObject t;
  // 250 by 100 holds 3 whole columns of 80 and 2 whole rows of 40; the 10 and 20 left over are not
  // filled.
  t.setRect(QRectF(30, 50, 250, 100));
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(t.columns(), 3);
  ASSERT_EQ(t.cellCount(), 6);
  // Cells are numbered row by row, so cell 5 is row 1, column 2, at 30 + 160 and 50 + 40.
  EXPECT_EQ(t.cell(0).rect, cell(30, 50, 109, 89));
  EXPECT_EQ(t.cell(5).rect, cell(190, 90, 269, 129));
  EXPECT_FALSE(t.isSized());
  // Until fitRect the rect is the dragged one; fitting makes it span the cells exactly, 239 by 79
  // from the cells' top left.
  t.fitRect();
  EXPECT_TRUE(t.isSized());
  EXPECT_EQ(t.rect(), QRectF(30, 50, 239, 79));

  // Counts unchanged: the grid stays; a smaller drag rebuilds it.
  t.setRect(QRectF(30, 50, 255, 110));
  EXPECT_EQ(t.cellCount(), 6);
  // 79 is one short of a column width, so no column fits and the grid drops to zero cells; a
  // height of 39 does the same for rows.
  t.setRect(QRectF(30, 50, 79, 100));
  EXPECT_EQ(t.cellCount(), 0);
  t.setRect(QRectF(30, 50, 200, 39));
  EXPECT_EQ(t.cellCount(), 0);
  // Not a number, or a huge drag, never asks for unbounded cells.
  t.setRect(QRectF(0, 0, qQNaN(), 100));
  t.setRect(QRectF(0, 0, 1e12, 1e12));
  // Neither a NaN width nor a 1e12 drag takes the count past a million cells.
  EXPECT_LE(t.cellCount(), 1000 * 1000);
}

// Names the seven table operations so that each case row can pick one.
enum class Op { Merge, BreakRow, BreakColumn, InsertRow, InsertColumn, DeleteRow, DeleteColumn };

// Dispatches to the matching TableObject operation and returns its success flag; the trailing
// return covers a value outside the enum.
bool run(TableObject& t, Op op) {
  switch (op) {
    case Op::Merge: return t.mergeCells();
    case Op::BreakRow: return t.breakRow();
    case Op::BreakColumn: return t.breakColumn();
    case Op::InsertRow: return t.insertRow();
    case Op::InsertColumn: return t.insertColumn();
    case Op::DeleteRow: return t.deleteRow();
    case Op::DeleteColumn: return t.deleteColumn();
  }
  return false;
}

// One case: the starting cells, the indices selected before the operation, whether it must
// succeed, and the rects afterwards.
struct OpCase {
  const char* name;
  QList<QRect> cells;
  QList<int> selected;
  Op op;
  bool done;
  QList<QRect> expected;  // in list order; the cells themselves when refused
};

TEST(Table, OperationsOnTheGrid) {
  // The left column of the grid merged into one cell, 80 by 80.
  const QRect merged(cell(0, 0, 79, 79));
  // A break splits along a neighbouring line that crosses the cell, otherwise at (top + bottom) /
  // 2 in whole units: A's rows 0..39 split at 19 into 0..18 and 19..39, and the merged 0..79 with
  // no neighbour splits at 39. Cells one or two units across are refused, and a break needs
  // exactly one selected cell.
  const OpCase cases[] = {
      {"merge left column", {A, B, C, D}, {0, 2}, Op::Merge, true, {B, D, merged}},
      {"merge all", {A, B, C, D}, {0, 1, 2, 3}, Op::Merge, true, {cell(0, 0, 159, 79)}},
      {"merge needs two", {A, B}, {0}, Op::Merge, false, {A, B}},
      {"merge of nothing", {A, B}, {}, Op::Merge, false, {A, B}},
      {"break row at middle", {A}, {0}, Op::BreakRow, true, {cell(0, 0, 79, 18), cell(0, 19, 79, 39)}},
      {"break column at middle", {A}, {0}, Op::BreakColumn, true,
       {cell(0, 0, 38, 39), cell(39, 0, 79, 39)}},
      {"break row at neighbour", {B, D, merged}, {2}, Op::BreakRow, true,
       {B, D, cell(0, 0, 79, 39), cell(0, 40, 79, 79)}},
      {"break row without neighbour", {merged}, {0}, Op::BreakRow, true,
       {cell(0, 0, 79, 38), cell(0, 39, 79, 79)}},
      {"break column at neighbour", {cell(0, 0, 159, 39), C, D}, {0}, Op::BreakColumn, true,
       {C, D, A, B}},
      {"break one-unit row", {cell(0, 0, 79, 0)}, {0}, Op::BreakRow, false, {cell(0, 0, 79, 0)}},
      {"break two-unit row", {cell(0, 0, 79, 1)}, {0}, Op::BreakRow, false, {cell(0, 0, 79, 1)}},
      {"break one-unit column", {cell(5, 0, 5, 39)}, {0}, Op::BreakColumn, false, {cell(5, 0, 5, 39)}},
      {"break needs one", {A, B}, {0, 1}, Op::BreakRow, false, {A, B}},
      {"insert column after column 0", {A, B, C, D}, {0}, Op::InsertColumn, true,
       {A, B.translated(80, 0), C, D.translated(80, 0), B, D}},
      {"insert column widens a spanning cell", {cell(0, 0, 159, 39), C, D}, {1}, Op::InsertColumn, true,
       {cell(0, 0, 239, 39), C, D.translated(80, 0), D}},
      {"insert row after row 0", {A, B, C, D}, {1}, Op::InsertRow, true,
       {A, B, C.translated(0, 40), D.translated(0, 40), C, D}},
      {"insert row widens a spanning cell", {merged, B, D}, {1}, Op::InsertRow, true,
       {cell(0, 0, 79, 119), B, D.translated(0, 40), D}},
      {"insert needs one", {A, B}, {}, Op::InsertColumn, false, {A, B}},
      {"delete column 0", {A, B, C, D}, {2}, Op::DeleteColumn, true, {A, C}},
      {"delete column narrows a spanning cell", {cell(0, 0, 159, 39), C, D}, {2}, Op::DeleteColumn, true,
       {A, C}},
      {"delete row 0", {A, B, C, D}, {1}, Op::DeleteRow, true, {A, B}},
      {"delete row shortens a spanning cell", {merged, B, D}, {2}, Op::DeleteRow, true, {A, B}},
      {"delete last column", {A, C}, {0}, Op::DeleteColumn, false, {A, C}},
      {"delete last row", {A, B, cell(160, 0, 239, 39)}, {1}, Op::DeleteRow, false,
       {A, B, cell(160, 0, 239, 39)}},
      {"delete of a merged whole table", {merged}, {0}, Op::DeleteRow, false, {merged}},
      {"delete needs one", {A, B}, {0, 1}, Op::DeleteColumn, false, {A, B}},
  };
  // For insert and delete, the selected cell picks the row or column. In 'insert column after
  // column 0', A is selected, so B and D shift 80 right and new cells take their old places at the
  // end; a cell spanning the insertion line grows instead, as the wide top cell reaching 239
  // shows. Deleting column 0 through C removes A and C and shifts B and D onto their rects, so the
  // list reads A, C.
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own table, so selections and cells never carry over between rows.
    auto t = tableOf(c.cells);
    ASSERT_TRUE(t);
    for (int i : c.selected) t->setCellSelected(i, true);
    EXPECT_EQ(run(*t, c.op), c.done);
    // Refused cases expect the starting list, so a refusal leaves every cell untouched.
    EXPECT_EQ(t->cellRects(), c.expected);
    // Cells past the starting count are the new ones; after a success they begin unselected and
    // without text. Merges shrink the count, so for them the loop checks nothing.
    if (c.done) {
      for (int i = c.cells.size(); i < t->cellCount(); ++i) {
        EXPECT_FALSE(t->cell(i).selected);
        EXPECT_TRUE(t->cell(i).text.isEmpty());
      }
    }
  }
}

TEST(Table, InsertAndDeleteFitTheRect) {
  auto t = grid(2, 2);
  t->setCellSelected(0, true);
  // With A selected, a column is inserted after column 0 and the rect is refitted: 3 columns give
  // 3 * 80 - 1 = 239.
  ASSERT_TRUE(t->insertColumn());
  EXPECT_EQ(t->rect(), QRectF(0, 0, 239, 79));
  ASSERT_TRUE(t->insertRow());
  EXPECT_EQ(t->rect(), QRectF(0, 0, 239, 119));
  ASSERT_TRUE(t->deleteColumn());
  EXPECT_EQ(t->rect(), QRectF(0, 0, 159, 119));
  // Merge and break leave the rect as it is.
  t->clearSelection();
  t->setCellSelected(0, true);
  t->setCellSelected(1, true);
  ASSERT_TRUE(t->mergeCells());
  EXPECT_EQ(t->rect(), QRectF(0, 0, 159, 119));
}

TEST(Table, TextStaysWithItsCellAndGoesWithRemovedOnes) {
  auto t = grid(2, 2);
  const char* texts[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    // A cell's text is set by making it current through a point at its centre and then writing the
    // current cell's text.
    ASSERT_TRUE(t->setCurrentCellAt(t->cell(i).rect.center()));
    t->setCurrentCellText(QString::fromUtf8(texts[i]));
  }
  t->setCellSelected(0, true);
  // The new column goes between A and B, so B keeps index 1 and its text while its rect moves 80
  // right.
  ASSERT_TRUE(t->insertColumn());
  EXPECT_EQ(t->cell(1).text, "b");
  EXPECT_EQ(t->cell(1).rect, B.translated(80, 0));
  EXPECT_EQ(t->cell(3).text, "d");
  t->clearSelection();
  t->setCellSelected(0, true);
  t->setCellSelected(2, true);
  // Cells 0 and 2 are A and C, column 0; their texts go with them, and the merged cell appended
  // last starts empty.
  ASSERT_TRUE(t->mergeCells());
  EXPECT_TRUE(t->cell(t->cellCount() - 1).text.isEmpty());
  QStringList left;
  for (int i = 0; i < t->cellCount(); ++i) left << t->cell(i).text;
  // The six cells after the insert, less the two merged and plus one new: B and D with their
  // texts, the two inserted cells, then the merged one.
  EXPECT_EQ(left, QStringList({"b", "d", "", "", ""}));
}

TEST(Table, CurrentCellFollowsItsCellAndIsLetGoWhenRemoved) {
  auto t = grid(2, 2);
  // The item moves by (100, 200) in the scene, and currentCellSceneRect adds that offset to the
  // cell's item rect.
  t->moveItem(100, 200);
  // Without a current cell the rect is the null QRect, whose corners are (0, 0) and (-1, -1).
  EXPECT_EQ(t->currentCellSceneRect(), QRect());
  EXPECT_EQ(t->currentCellSceneRect(), QRect(QPoint(0, 0), QPoint(-1, -1)));
  EXPECT_TRUE(t->currentCellText().isEmpty());
  t->setCurrentCellText("nowhere");  // no current cell: nothing happens

  // (90, 10) falls in B, 80..159 by 0..39, so its scene rect is 180, 200, 80 by 40.
  ASSERT_TRUE(t->setCurrentCellAt(QPoint(90, 10)));  // cell B
  t->setCurrentCellText("kept");
  EXPECT_EQ(t->currentCellSceneRect(), QRect(180, 200, 80, 40));
  t->setCellSelected(0, true);
  // The current cell stays with B rather than with a place, so it moves on to 260 and keeps its
  // text.
  ASSERT_TRUE(t->insertColumn());  // B moves right by 80
  EXPECT_EQ(t->currentCellSceneRect(), QRect(260, 200, 80, 40));
  EXPECT_EQ(t->currentCellText(), "kept");

  // Removing the current cell lets it go; later use is safe.
  t->clearSelection();
  t->setCellSelected(1, true);  // B, now at 160..239
  // Deleting the column through B removes the current cell; afterwards every accessor reports that
  // no cell is current.
  ASSERT_TRUE(t->deleteColumn());
  EXPECT_FALSE(t->hasCurrentCell());
  EXPECT_EQ(t->currentCellSceneRect(), QRect());
  EXPECT_TRUE(t->currentCellText().isEmpty());
  t->setCurrentCellText("lost");

  // Each remover takes away cell 0, which (10, 10) makes current, by merging it, splitting it,
  // deleting its row, or dropping all cells through clearCells or a rebuild by createCells.
  const std::function<bool(TableObject&)> removers[] = {
      [](TableObject& x) { x.setCellSelected(0, true); x.setCellSelected(1, true); return x.mergeCells(); },
      [](TableObject& x) { x.setCellSelected(0, true); return x.breakRow(); },
      [](TableObject& x) { x.setCellSelected(0, true); return x.breakColumn(); },
      [](TableObject& x) { x.setCellSelected(0, true); return x.deleteRow(); },
      [](TableObject& x) { x.clearCells(); return true; },
      [](TableObject& x) { x.createCells(0, 0, 1, 1); return true; },
  };
  // A fresh grid per remover keeps the cases apart; writing text afterwards exercises the table
  // once its current cell is gone.
  for (const auto& remove : removers) {
    auto u = grid(2, 2);
    ASSERT_TRUE(u->setCurrentCellAt(QPoint(10, 10)));
    ASSERT_TRUE(remove(*u));
    EXPECT_FALSE(u->hasCurrentCell());
    u->setCurrentCellText("x");
  }
}

TEST(Table, RubberBandSelectsARectangleOfCells) {
  auto t = grid(3, 3);
  // The band from (10, 10) to (90, 50) touches columns 0 and 1 of rows 0 and 1, four cells; merge
  // takes several selected cells and break exactly one.
  t->selectCells(QRect(QPoint(10, 10), QPoint(90, 50)));
  EXPECT_EQ(t->selectedCellCount(), 4);
  EXPECT_TRUE(t->canMerge());
  EXPECT_FALSE(t->canBreak());
  t->clearSelection();
  // A one-point band at (100, 60) hits row 1, column 1, which is index 4 in the 3 by 3 grid.
  t->selectCells(QRect(QPoint(100, 60), QPoint(100, 60)));
  EXPECT_EQ(t->selectedCellCount(), 1);
  EXPECT_TRUE(t->cell(4).selected);
  EXPECT_TRUE(t->canBreak());

  // A merged top row reaches over all columns: the selection fills out.
  auto m = tableOf({cell(0, 0, 239, 39), cell(0, 40, 79, 79), cell(80, 40, 159, 79),
                    cell(160, 40, 239, 79), cell(0, 80, 79, 119)});
  // The band touches the top cell spanning all three columns and the cell at (0, 40). The
  // selection grows to the rectangle covering all columns of rows 0 and 1, four cells, and the row
  // 2 cell stays out.
  m->selectCells(QRect(QPoint(10, 30), QPoint(20, 50)));
  EXPECT_EQ(m->selectedCellCount(), 4);
  EXPECT_FALSE(m->cell(4).selected);
}

TEST(Table, GridLinesAreFoundExtendedAndMoved) {
  auto t = grid(2, 2);
  QLine line;
  int minX = -1, minY = -1;
  // (77, 60) is 2 from the vertical line at x = 79. The line found spans both rows, and minX is
  // the farthest left it may go, 20 past the left edge of the cells on its left.
  ASSERT_TRUE(t->gridLineAt(77, 60, line, minX, minY));
  EXPECT_EQ(line, QLine(79, 0, 79, 79));
  EXPECT_EQ(minX, 20);
  // (30, 41) is 2 below y = 39, the line between the rows, which spans both columns.
  ASSERT_TRUE(t->gridLineAt(30, 41, line, minX, minY));
  EXPECT_EQ(line, QLine(0, 39, 159, 39));
  EXPECT_EQ(minY, 20);
  // (30, 20) is well inside A, so no line is found.
  EXPECT_FALSE(t->gridLineAt(30, 20, line, minX, minY));

  // Moving the vertical line from 79 to 119 widens the cells on its left and shifts those on its
  // right by 40 without resizing them; the rect is refitted to 199 wide.
  t->moveGridLine(QLine(79, 0, 79, 79), QLine(119, 0, 119, 79));
  EXPECT_EQ(t->cellRects(), QList<QRect>({cell(0, 0, 119, 39), cell(120, 0, 199, 39),
                                          cell(0, 40, 119, 79), cell(120, 40, 199, 79)}));
  EXPECT_EQ(t->rect(), QRectF(0, 0, 199, 79));
  // Moving the horizontal line up 10 trims 10 from the top cells, and the bottom cells shift up
  // keeping their height of 40.
  t->moveGridLine(QLine(0, 39, 199, 39), QLine(0, 29, 199, 29));
  EXPECT_EQ(t->cell(0).rect, cell(0, 0, 119, 29));
  EXPECT_EQ(t->cell(2).rect, cell(0, 30, 119, 69));

  // A line shared by a wide and a narrow cell keeps the narrow one from
  // turning inside out.
  auto m = tableOf({cell(0, 0, 159, 39), cell(0, 40, 79, 79), cell(80, 40, 159, 79),
                    cell(160, 0, 239, 79)});
  // The line at x = 159 borders the wide top cell starting at 0 and the narrow bottom cell
  // starting at 80; minX comes from the narrow one, 80 + 20.
  ASSERT_TRUE(m->gridLineAt(158, 10, line, minX, minY));
  EXPECT_EQ(line, QLine(159, 0, 159, 79));
  EXPECT_EQ(minX, 100);
}

// Mouse events sent to the table on a scene, in item coordinates (the table
// stands at the origin untransformed).
class TableMouse : public ::testing::Test {
 protected:
  // The table is made selectable and selected, because losing the scene selection ends cell mode.
  void SetUp() override {
    table = grid(2, 2).release();
    table->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(table);
    table->setSelected(true);
  }
  // Builds a left-button event at p, with pos and scenePos equal because the table sits at the
  // origin, and keeps p as the last position for the next event; a release reports no buttons
  // held.
  void send(QEvent::Type type, QPointF p) {
    QGraphicsSceneMouseEvent e(type);
    e.setButton(Qt::LeftButton);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    e.setPos(p);
    e.setScenePos(p);
    e.setLastPos(last);
    e.setLastScenePos(last);
    last = p;
    scene.sendEvent(table, &e);
  }
  // A press, moves to the midpoint and then to the end, and a release, so the table sees the drag
  // in two steps.
  void drag(QPointF from, QPointF to) {
    send(QEvent::GraphicsSceneMousePress, from);
    send(QEvent::GraphicsSceneMouseMove, (from + to) / 2);
    send(QEvent::GraphicsSceneMouseMove, to);
    send(QEvent::GraphicsSceneMouseRelease, to);
  }
  QGraphicsScene scene;
  TableObject* table = nullptr;
  // Starts at (0, 0), so the first event's last position is the origin.
  QPointF last;
};

TEST_F(TableMouse, DoubleClickEntersCellModeThenEditsACell) {
  QSignalSpy edit(table, &TableObject::tableText);
  // The first double click only switches the table into cell mode; no edit request is emitted yet.
  send(QEvent::GraphicsSceneMouseDoubleClick, QPointF(90, 50));
  EXPECT_TRUE(table->isCellMode());
  EXPECT_EQ(edit.count(), 0);
  send(QEvent::GraphicsSceneMouseRelease, QPointF(90, 50));
  // In cell mode, a double click at (90, 50), inside D, emits tableText with the table and makes D
  // current, at 80, 40, 80 by 40 in the scene.
  send(QEvent::GraphicsSceneMouseDoubleClick, QPointF(90, 50));
  ASSERT_EQ(edit.count(), 1);
  EXPECT_EQ(edit.at(0).at(0).value<TableObject*>(), table);
  EXPECT_EQ(table->currentCellSceneRect(), QRect(80, 40, 80, 40));
}

TEST_F(TableMouse, RubberBandAndLineDragInCellMode) {
  table->setCellMode(true);
  // The band from (10, 10) to (100, 60) selects the whole 2 by 2 grid; the next drag replaces that
  // selection instead of adding to it.
  drag(QPointF(10, 10), QPointF(100, 60));
  EXPECT_EQ(table->selectedCellCount(), 4);
  drag(QPointF(10, 10), QPointF(30, 20));
  EXPECT_EQ(table->selectedCellCount(), 1);

  // The line stops 20 from the left edge of its cells.
  drag(QPointF(78, 60), QPointF(3, 60));
  EXPECT_EQ(table->cell(0).rect, cell(0, 0, 20, 39));
  EXPECT_EQ(table->cell(1).rect, cell(21, 0, 100, 39));
  EXPECT_EQ(table->rect(), QRectF(0, 0, 100, 79));

  // Losing the scene selection leaves cell mode and the cell selection.
  table->setSelected(false);
  EXPECT_FALSE(table->isCellMode());
  EXPECT_EQ(table->selectedCellCount(), 0);
}

TEST(Table, RoundTripKeepsCellsAndBytes) {
  auto t = grid(2, 3, QPointF(40, 60));
  t->setCellSelected(0, true);
  t->setCellSelected(1, true);
  // The merge leaves four cells followed by the merged one. (50, 110) falls in row 1, column 0 of
  // the table drawn from (40, 60), which is now index 1.
  ASSERT_TRUE(t->mergeCells());
  ASSERT_TRUE(t->setCurrentCellAt(QPoint(50, 110)));
  t->setCurrentCellText(QString::fromUtf8("Zelle \xe6\x96\x87\xe5\xad\x97"));
  // Selection, cell mode and the current cell come back cleared after the read, while rows,
  // columns and the fitted flag are kept.
  t->setCellSelected(2, true);
  t->setCellMode(true);
  t->setColor(QColor(10, 20, 30));
  t->moveItem(5, 7);

  const QByteArray bytes = testutil::writeBytes(t.get());
  bool ok = false, atEnd = false;
  auto read = testutil::readBytes(bytes, &ok, &atEnd);
  ASSERT_TRUE(read);
  EXPECT_TRUE(ok);
  // atEnd shows that the reader consumed every byte of the record.
  EXPECT_TRUE(atEnd);
  auto* u = qobject_cast<TableObject*>(read.get());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->cellRects(), t->cellRects());
  EXPECT_EQ(u->cell(1).text, QString::fromUtf8("Zelle \xe6\x96\x87\xe5\xad\x97"));
  EXPECT_EQ(u->selectedCellCount(), 0);
  EXPECT_FALSE(u->isCellMode());
  EXPECT_FALSE(u->hasCurrentCell());
  EXPECT_EQ(u->rows(), 2);
  EXPECT_EQ(u->columns(), 3);
  EXPECT_TRUE(u->isSized());
  // Writing the copy gives the same bytes, so the read neither loses nor adds anything the record
  // holds.
  EXPECT_EQ(testutil::writeBytes(u), bytes);
}

TEST(Table, RecordLayoutAfterTheBasePart) {
  auto t = grid(1, 1);
  t->setCurrentCellAt(QPoint(1, 1));
  t->setCurrentCellText("hi");
  const QByteArray bytes = testutil::writeBytes(t.get());
  // After the base part come rows, columns, the fitted flag and the cell count, then each cell's
  // rect as left, top, right and bottom, followed by its text.
  const QByteArray tail = testutil::Bytes()
                              .i32(1)
                              .i32(1)
                              .boolean(true)
                              .i32(1)
                              .i32(0).i32(0).i32(79).i32(39)
                              .string("hi")
                              .bytes();
  EXPECT_TRUE(bytes.endsWith(tail));
}

TEST(Table, HostileRecordsAreRefused) {
  auto t = grid(1, 2);
  const QByteArray good = testutil::writeBytes(t.get());
  // The cell count sits before two cells of 16 + 4 bytes.
  const int countAt = good.size() - 2 * 20 - 4;
  // Copies the good record with its count replaced. 2 reads back; a count past the cells present,
  // or near the 32-bit limits, is refused and clears ok.
  auto withCount = [&](quint32 n) {
    QByteArray b = good;
    const QByteArray v = testutil::Bytes().u32(n).bytes();
    b.replace(countAt, 4, v);
    return b;
  };
  ASSERT_TRUE(testutil::readBytes(withCount(2)));
  for (quint32 n : {0x7fffffffu, 0x80000000u, 0xffffffffu, 3u}) {
    bool ok = true;
    EXPECT_FALSE(testutil::readBytes(withCount(n), &ok)) << n;
    EXPECT_FALSE(ok);
  }
  // A coordinate that the operations could push past int.
  QByteArray far = good;
  // countAt + 4 is the first cell's left coordinate.
  far.replace(countAt + 4, 4, testutil::Bytes().i32(0x7ffffff0).bytes());
  EXPECT_FALSE(testutil::readBytes(far));
  // Every truncation is refused.
  for (int n = 0; n < good.size(); ++n) {
    bool ok = true;
    // Every prefix, the empty one included, fails and clears ok.
    EXPECT_FALSE(testutil::readBytes(good.left(n), &ok)) << n;
    EXPECT_FALSE(ok);
  }
}

TEST(Table, PaintsGridTextAndFallsBackFromTahoma) {
  auto t = grid(1, 2);
  t->setCurrentCellAt(QPoint(1, 1));
  t->setCurrentCellText("WWWW");
  t->setColor(Qt::black);
  // The named font may be missing from the system; with the sans-serif hint, QFontInfo still
  // resolves it to some family to paint with.
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setStyleHint(QFont::SansSerif);
  EXPECT_FALSE(QFontInfo(tahoma).family().isEmpty());

  // The 1 by 2 grid fits to 159 by 39, so (40, 0) lies on its top edge and (80, 20) on the line
  // between the cells.
  const QImage image = testutil::render(t.get(), QSize(200, 60));
  EXPECT_GT(testutil::alphaAt(image, QPointF(40, 0)), 0);   // top grid line
  EXPECT_GT(testutil::alphaAt(image, QPointF(80, 20)), 0);  // inner line
  int text = 0;
  // Counts painted pixels inside cell 0, away from its border, where the black text lands.
  for (int y = 8; y < 32; ++y) {
    for (int x = 6; x < 70; ++x) text += qAlpha(image.pixel(x, y)) != 0;
  }
  EXPECT_GT(text, 20);

  // Selected cells are tinted in cell mode.
  t->setCellMode(true);
  t->setCellSelected(1, true);
  const QImage tinted = testutil::render(t.get(), QSize(200, 60));
  // (120, 20) lies inside cell 1; in cell mode its selection tint has more red than green.
  const QRgb px = tinted.pixel(120, 20);
  EXPECT_GT(qAlpha(px), 0);
  EXPECT_GT(qRed(px), qGreen(px));
}

}  // namespace
