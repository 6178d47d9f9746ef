// Page switch and shared settings without hidden edits, the command enabling
// table, the playback bar, the configuration values, the guarded objects of
// the pop-up menus and the table cell editor.
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QUndoStack>

#include "board/objects/common/toolbar_ex.h"
#include "board/objects/figure_object.h"
#include "board/objects/table_object.h"
#include "board/scene/recorder.h"
#include "platform/clock.h"
#include "board/shell/view/board_config.h"
#include "board/shell/view/tests/view_test_util.h"

namespace {

using viewtest::ViewFixture;

// The figure goes through pushAddObject, so each helper call adds one undo step that the enabling
// and state checks can see.
FigureObject* addFigure(PageScene* p, QRectF r) {
  FigureObject* f = p->createFigure(0, r);
  p->pushAddObject(f, true);
  return f;
}

// What a page's objects look like, and its history.
QString pageState(PageScene* p) {
  // For each object, records its id, ARGB colour, width, transparence, line style, lock and
  // visibility, and the fill colour for figures, then the undo and recorder counts. Any restyle,
  // added object or recorded command changes the string.
  QString s;
  for (BaseObject* o : p->objectList()) {
    s += QString("[%1 %2 w%3 a%4 s%5 l%6 v%7")
             .arg(o->objectId())
             .arg(o->color().name(QColor::HexArgb))
             .arg(o->penWidth())
             .arg(o->transparence())
             .arg(o->lineStyle())
             .arg(o->isLocked())
             .arg(o->isVisible());
    // dynamic_cast picks out figures, the only objects whose fill colour is recorded.
    if (auto* f = dynamic_cast<FigureObject*>(o)) s += " f" + f->fillColor().name(QColor::HexArgb);
    s += "]";
  }
  return s + QString(" undo %1 rec %2").arg(p->undoStack()->count()).arg(p->recorder()->commands().size());
}

// --- No hidden edits ---------------------------------------------------------------------

TEST_F(ViewFixture, SettingsRestyleOnlyTheSelectionOfThePageShown) {
  PageScene* first = page(0);
  FigureObject* f = addFigure(first, QRectF(10, 10, 40, 40));
  PageScene* second = view->newPage();
  // Every id is dispatched while page 1 is shown, and page 0's selected figure must come through
  // unchanged.
  const int commands[] = {291, 297, 300, 311, 312, 319, 320, 261, 264, 269,
                          281, 283, 285, 332, 336, 341, 49,  190, 210, 250};
  for (int id : commands) {
    // The figure is selected again on its own page before each snapshot, so every command finds
    // the same selection.
    view->gotoPage(0);
    first->clearSelection();
    f->setSelected(true);
    const QString before = pageState(first);
    view->gotoPage(1);
    // Gives an answer to any command that asks for a colour, so the test is not left waiting on a
    // prompt.
    prompts.colors = {QColor(1, 2, 3)};
    view->dispatchAction(id);
    view->gotoPage(0);
    // The snapshot is compared after returning to page 0; the id in the message names the command
    // that changed the page not shown.
    EXPECT_EQ(pageState(first), before) << "id " << id;
  }
  // The page shown does restyle its selection, as one undo step.
  FigureObject* g = addFigure(second, QRectF(10, 10, 40, 40));
  view->gotoPage(1);
  g->setSelected(true);
  const int steps = second->undoStack()->count();
  // With page 1 shown, 297 turns g red (255, 0, 0) and adds exactly one undo step.
  view->dispatchAction(297);
  EXPECT_EQ(g->color(), QColor(255, 0, 0));
  EXPECT_EQ(second->undoStack()->count(), steps + 1);
  view->dispatchAction(266);
  EXPECT_EQ(g->penWidth(), 9);
}

TEST_F(ViewFixture, SwitchingToThePageShownDoesNothing) {
  PageScene* p = page(0);
  addFigure(p, QRectF(0, 0, 9, 9));
  p->startPlayback();
  enabled.clear();
  // A switch from a page to itself must leave its running replay alone.
  view->pageSwitch(p, p);
  view->gotoPage(0);
  EXPECT_TRUE(p->isPlaybackRunning());  // not deactivated
  // gotoPage still refreshes the enabling; the switch itself emitted nothing.
  enabled.clear();
  view->pageSwitch(p, p);
  EXPECT_TRUE(enabled.isEmpty());
  p->stopPlayback();
}

TEST_F(ViewFixture, LeavingAPageStopsItsReplay) {
  PageScene* p = page(0);
  addFigure(p, QRectF(0, 0, 9, 9));
  p->startPlayback();
  // newPage moves the view off p, and that must stop p's replay.
  view->newPage();
  EXPECT_TRUE(p->isPlaybackStopped());
}

// --- Command enabling --------------------------------------------------------------------

enum class Selection { None, OneUnlocked, OneLocked, OneGroup, Two, Hidden };

TEST_F(ViewFixture, EnablingFollowsSelectionAndPosition) {
  // The order in which enabling states are expected; comparing whole lists also checks this order.
  const int order[] = {53, 21, 22, 72, 71, 73, 74, 23, 24, 26, 28, 29, 46, 52, 35, 55, 47, 48, 30, 31, 32, 33, 34};
  // Commands that are on for a single unlocked object; a group adds 48.
  const QList<int> single = {23, 24, 26, 28, 29, 46, 52, 35, 55};
  const struct {
    Selection selection;
    const char* name;
    QList<int> on;
  } selections[] = {
      {Selection::None, "none", {}},
      {Selection::OneUnlocked, "one unlocked", single},
      {Selection::OneLocked, "one locked", {}},
      {Selection::OneGroup, "one group", single + QList<int>{48}},
      {Selection::Two, "two", {23, 24, 26, 28, 29, 46, 52, 47, 30, 31, 32, 33, 34}},
      {Selection::Hidden, "hidden object", {53}},
  };
  const struct {
    const char* name;
    int pages;
    int index;
    QList<int> on;
  } positions[] = {
      {"single", 1, 0, {}},
      {"first", 3, 0, {73, 74}},
      {"middle", 3, 1, {72, 71, 73, 74}},
      {"last", 3, 2, {72, 71}},
  };
  for (const auto& pos : positions) {
    for (const auto& sel : selections) {
      // A fresh document of the size wanted.
      while (view->pages().size() > 1) view->deletePage(view->pages().last());
      view->deletePage(view->currentPage());
      while (view->pages().size() < pos.pages) view->newPage();
      view->gotoPage(pos.index);
      PageScene* p = view->currentPage();
      // Undo is expected on whenever a figure was added, which is every selection except None.
      bool undo = true;
      switch (sel.selection) {
        case Selection::None: undo = false; break;
        case Selection::OneUnlocked: addFigure(p, QRectF(0, 0, 20, 20))->setSelected(true); break;
        case Selection::OneLocked: {
          FigureObject* f = addFigure(p, QRectF(0, 0, 20, 20));
          f->setLocked(true);
          f->setSelected(true);
          break;
        }
        case Selection::OneGroup: {
          addFigure(p, QRectF(0, 0, 20, 20))->setSelected(true);
          addFigure(p, QRectF(50, 0, 20, 20))->setSelected(true);
          // The two figures are combined and only the last object is selected again; the assertion
          // makes sure it is the group.
          p->combineSelected();
          p->clearSelection();
          p->objectList().last()->setSelected(true);
          ASSERT_EQ(p->objectList().last()->objectType(), CombineObjectType);
          break;
        }
        case Selection::Two:
          addFigure(p, QRectF(0, 0, 20, 20))->setSelected(true);
          addFigure(p, QRectF(50, 0, 20, 20))->setSelected(true);
          break;
        case Selection::Hidden: {
          addFigure(p, QRectF(0, 0, 20, 20))->setSelected(true);
          // After hiding and clearing, nothing is selected, yet 53 is expected on for the hidden
          // object.
          p->hideSelected();
          p->clearSelection();
          break;
        }
      }
      enabled.clear();
      view->resetActionEnable();
      QList<QPair<int, bool>> expected;
      for (int id : order) {
        // A command is on when the selection table or the position table lists it. For example,
        // the middle page with two selected gets 72, 71, 73 and 74 plus the thirteen from "two".
        // 21 follows undo, and 22 stays off because nothing has been undone.
        bool on = sel.on.contains(id) || pos.on.contains(id);
        if (id == 21) on = undo;
        if (id == 22) on = false;
        expected.append({id, on});
      }
      EXPECT_EQ(enabled, expected) << pos.name << " / " << sel.name;
    }
  }
}

TEST_F(ViewFixture, UndoAndRedoEnablingFollowTheCurrentPage) {
  PageScene* p = page(0);
  enabled.clear();
  addFigure(p, QRectF(0, 0, 9, 9));
  // Adding a figure turns undo on; undoing it turns undo off and redo on, from the current page's
  // stack.
  EXPECT_TRUE(enabled.contains({21, true}));
  enabled.clear();
  view->dispatchAction(21);
  EXPECT_TRUE(enabled.contains({21, false}));
  EXPECT_TRUE(enabled.contains({22, true}));
}

// --- Playback toolbar --------------------------------------------------------------------

TEST_F(ViewFixture, PlaybackBarFollowsTheReplay) {
  // A manual clock makes the replay's waits pass only when Advance is called.
  platform::ManualClock clock;
  platform::SetDefaultClockForTesting(&clock);
  startClock();
  // The destructor runs on any exit, including a failed ASSERT, so later tests get the default
  // clock back.
  struct Restore {
    ~Restore() {
      platform::SetDefaultClockForTesting(nullptr);
      startClock();
    }
  } restore;
  window->show();
  PageScene* p = page(0);
  for (int i = 0; i < 3; ++i) addFigure(p, QRectF(10 * i, 0, 9, 9));
  const int w = view->width();
  const int h = view->height();
  enabled.clear();
  view->dispatchAction(242);  // state 0
  EXPECT_TRUE(enabled.contains({242, false}));
  ToolbarEx* bar = view->playToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->id(), 240);
  EXPECT_TRUE(bar->isVisible());
  // The bar runs from x 100 to w - 101 and from 50 to 21 px above the bottom. QRect's corners are
  // inclusive, so for w = 800 the right edge is 699 and the width is 600.
  EXPECT_EQ(bar->geometry(), QRect(QPoint(100, h - 50), QPoint(w - 101, h - 21)));
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
  for (int id : {242, 243, 244}) {
    ASSERT_NE(bar->findAction(id), nullptr);
    EXPECT_EQ(bar->findAction(id)->text(), "play");
  }
  EXPECT_FALSE(bar->findAction(242)->isEnabled());  // playing
  EXPECT_TRUE(bar->findAction(243)->isEnabled());
  EXPECT_TRUE(bar->findAction(244)->isEnabled());
  const struct {
    int command;
    bool visible;
    bool play, pause, stop;
  } states[] = {
      {243, true, true, false, true},  // paused
      {242, true, false, true, true},  // playing again
  };
  // Pause, then resume: stop stays enabled in both, while play and pause swap.
  for (const auto& s : states) {
    enabled.clear();
    view->dispatchAction(s.command);
    EXPECT_EQ(bar->isVisible(), s.visible) << s.command;
    EXPECT_EQ(bar->findAction(242)->isEnabled(), s.play) << s.command;
    EXPECT_EQ(bar->findAction(243)->isEnabled(), s.pause) << s.command;
    EXPECT_EQ(bar->findAction(244)->isEnabled(), s.stop) << s.command;
    EXPECT_TRUE(enabled.contains({242, s.play})) << s.command;
  }
  EXPECT_FALSE(bar->findAction(242)->isEnabled());
  // A replay run to its end hides the bar.
  for (int i = 0; i < 100 && !p->isPlaybackStopped(); ++i) {
    clock.Advance(6000);  // past the longest wait between two steps
    p->recorder()->timeout();
  }
  EXPECT_TRUE(p->isPlaybackStopped());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(view->isModified());
  // Sets the progress bar to value 3 of a maximum of 7.
  view->playProgress(3, 7);
  EXPECT_EQ(view->playProgressBar()->maximum(), 7);
  EXPECT_EQ(view->playProgressBar()->value(), 3);
  // Stopped from the bar.
  view->dispatchAction(242);
  EXPECT_TRUE(bar->isVisible());
  view->dispatchAction(244);
  EXPECT_FALSE(bar->isVisible());
}

// --- Configuration -----------------------------------------------------------------------

TEST(BoardConfig, ValuesAreClampedOrTakeTheDefault) {
  // Width is clamped to 1..30 and fill type to 0..2, and text that is not a finite number gives
  // the defaults 2 and 2. For example, "0.2" gives width 1 and fill 0, while "2.5" keeps width 2.5
  // but gives fill 2.
  const struct {
    const char* text;
    double width;
    int fill;
  } cases[] = {
      {"5", 5, 2},     {"1e9", 30, 2},  {"0.2", 1, 0},   {"-3", 1, 0},   {"nan", 2, 2},
      {"inf", 2, 2},   {"abc", 2, 2},   {"", 2, 2},      {"1", 1, 1},    {"2.5", 2.5, 2},
      {"30", 30, 2},   {"7", 7, 2},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(configPenWidth(QString(c.text)), c.width) << c.text;
    EXPECT_EQ(configFillType(QString(c.text)), c.fill) << c.text;
  }
  EXPECT_DOUBLE_EQ(configPenWidth(QVariant()), 2.0);
  EXPECT_EQ(configFillType(QVariant()), 2);
  EXPECT_EQ(configPenColor(QVariant()), QColor(0, 0, 0));
  // The colour is an unsigned ARGB integer: 4294901760 is 0xFFFF0000, opaque red, and 2147483903
  // is 0x800000FF, blue with alpha 0x80. A colour name or a number over 32 bits gives black.
  EXPECT_EQ(configPenColor(QString("4294901760")), QColor(255, 0, 0));
  EXPECT_EQ(configPenColor(QString("2147483903")), QColor(0, 0, 255, 0x80));
  EXPECT_EQ(configPenColor(QString("red")), QColor(0, 0, 0));
  EXPECT_EQ(configPenColor(QString("99999999999")), QColor(0, 0, 0));
}

TEST_F(ViewFixture, ConfigurationReachesTheViewAndItsPages) {
  {
    // The inner block ends the QSettings object, which writes the values to the file before the
    // view below reads it.
    QSettings s(configDir.filePath("config.ini"), QSettings::IniFormat);
    s.setValue("BaseConfig/PenWidth", 1e9);
    s.setValue("BaseConfig/PenColor", 4278255360u);  // opaque green
    s.setValue("BaseConfig/FillType", 1);
  }
  // This view is built after the file exists, so it reads the values; the fixture's view was built
  // without the file and keeps the defaults.
  GraphicsView configured(window.get());
  // 1e9 is clamped to the maximum of 30.
  EXPECT_DOUBLE_EQ(configured.penWidth(), 30.0);
  EXPECT_EQ(configured.penColor(), QColor(0, 255, 0));
  EXPECT_EQ(configured.backgroundLayout(), 1);
  // The same values reach the view's page.
  EXPECT_EQ(configured.currentPage()->penWidth, 30);
  EXPECT_EQ(configured.currentPage()->penColor, QColor(0, 255, 0));
  EXPECT_EQ(configured.currentPage()->backgroundLayout, 1);
  // Without a file: the defaults.
  EXPECT_DOUBLE_EQ(view->penWidth(), 2.0);
  EXPECT_EQ(view->penColor(), QColor(0, 0, 0));
  EXPECT_EQ(view->backgroundLayout(), 2);
}

// --- Objects of the pop-up menus ---------------------------------------------------------

TEST_F(ViewFixture, MenuObjectsCountOnlyAliveAndOnThePageShown) {
  PageScene* first = page(0);
  FigureObject* f = addFigure(first, QRectF(0, 0, 30, 30));
  TableObject* t = first->createTable(QRectF(0, 100, 300, 150));
  first->pushAddObject(t, true);
  view->setMenuFigure(f);
  view->setMenuTable(t);
  EXPECT_EQ(view->menuFigure(), f);
  EXPECT_EQ(view->menuTable(), t);
  const int cells = t->cellCount();
  // After newPage, the menu objects read as null because their page is no longer the one shown.
  view->newPage();
  EXPECT_EQ(view->menuFigure(), nullptr);
  EXPECT_EQ(view->menuTable(), nullptr);
  // Table commands with the table on another page change nothing.
  t->clearSelection();
  t->setCellSelected(0, true);
  // With the table on a page that is not shown, 383 leaves its cell count as it was.
  view->dispatchAction(383);
  EXPECT_EQ(t->cellCount(), cells);
  view->gotoPage(0);
  // Back on page 0, the same table is returned again.
  EXPECT_EQ(view->menuTable(), t);
  t->setCellSelected(0, true);
  view->dispatchAction(383);  // insert row
  EXPECT_GT(t->cellCount(), cells);
  // The page deleted: the objects with it.
  view->deletePage(first);
  EXPECT_EQ(view->menuFigure(), nullptr);
  EXPECT_EQ(view->menuTable(), nullptr);
  // Dispatched with no menu table left; the test passes only if this returns.
  view->dispatchAction(385);
}

// --- Table cell editor -------------------------------------------------------------------

TEST_F(ViewFixture, CellEditorWritesIntoTheCellOnAPressOrAPageSwitch) {
  // The window is shown so the editor's geometry and mapFromScene give real values.
  window->show();
  PageScene* p = page(0);
  TableObject* t = p->createTable(QRectF(20, 20, 300, 150));
  p->pushAddObject(t, true);
  const QList<QRect> cells = t->cellRects();
  ASSERT_GE(cells.size(), 2);
  ASSERT_TRUE(t->setCurrentCellAt(cells[0].center()));
  view->tableText(t);
  QTextEdit* editor = view->cellEditor();
  EXPECT_FALSE(editor->isHidden());
  const QRect cell = t->currentCellSceneRect();
  // The editor's top-left corner sits 2 px inside the cell, mapped into viewport coordinates.
  EXPECT_EQ(editor->geometry().topLeft(), view->mapFromScene(QPointF(cell.left() + 2, cell.top() + 2)));
  editor->setPlainText("first");
  // A second cell: the first one's text is stored before the editor moves.
  ASSERT_TRUE(t->setCurrentCellAt(cells[1].center()));
  // setCurrentCellAt moved the current cell already; the commit goes to the cell current now.
  ASSERT_TRUE(t->setCurrentCellAt(cells[0].center()));
  view->tableText(t);
  EXPECT_EQ(t->currentCellText(), "first");
  editor->setPlainText("again");
  // A press at (900, 700), away from the table at (20, 20, 300, 150), must store the text, hide
  // the editor and clear it.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(900, 700), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &press);
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(t->currentCellText(), "again");
  EXPECT_TRUE(editor->toPlainText().isEmpty());
  // A page switch commits too.
  view->tableText(t);
  editor->setPlainText("switched");
  // Switching to a new page stores the editor's text as well and hides it.
  view->newPage();
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(t->currentCellText(), "switched");
}

}  // namespace
