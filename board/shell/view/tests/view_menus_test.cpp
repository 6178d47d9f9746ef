// The pop-up menus: which menu and target each object gets, the enabling of
// the general, text, triangle and table menus, their texts after a language
// change, and screenshots of the four menus over a page.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtWidgets/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include "board/objects/combine_object.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/figure_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/shell/view/tests/view_test_util.h"

namespace {

using viewtest::ViewFixture;

class Menus : public ViewFixture {
 protected:
  // Hides every top-level QMenu still visible before the base teardown, so a menu left open by one
  // test cannot be the one shown() finds in the next.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu*>(w)) w->hide();
    ViewFixture::TearDown();
  }
  // Creates a figure of the given kind in the fixed 120×90 rect at (100,100) and pushes it onto
  // the first page; each figure made here shares that rect.
  FigureObject* figure(int kind) {
    FigureObject* f = page(0)->createFigure(kind, QRectF(100, 100, 120, 90));
    page(0)->pushAddObject(f, true);
    return f;
  }
  // Adds a 120×30 text object at (300,100), to the right of the figures that figure() places at
  // (100,100).
  TextObject* text() {
    auto* t = new TextObject;
    t->setRect(QRectF(300, 100, 120, 30));
    page(0)->pushAddObject(t, true);
    return t;
  }
  // The menu that popMenu opened, or null; its enabling untouched.
  MenuEx* shown() {
    // Only a visible MenuEx whose id is 100 counts, and the first match is returned, so hideAll
    // must run between pops or an earlier menu could still be found.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<MenuEx*>(w); m && m->isVisible() && m->id() == 100) return m;
    return nullptr;
  }
  // Reaches all four menus through the view's accessors and hides them, so the next popMenu starts
  // with none visible.
  void hideAll() {
    for (MenuEx* m : {view->popGeneralMenu(), view->popTableMenu(nullptr), view->popTextMenu(), view->popFigureMenu()})
      m->hide();
  }
};

// Pops the menu for each kind of object at one point and checks which menu appeared and where,
// then which targets the view kept, then a command run from a menu, then the switch that turns the
// pop-ups off.
TEST_F(Menus, EachObjectGetsItsMenuAndBecomesItsTarget) {
  window->show();
  TableObject* table = page(0)->createTable(QRectF(400, 300, 200, 100));
  page(0)->pushAddObject(table, true);
  TableObject* cellTable = page(0)->createTable(QRectF(400, 450, 200, 100));
  page(0)->pushAddObject(cellTable, true);
  // A table gets the table menu only in cell mode; the plain table above expects the general menu.
  cellTable->setCellMode(true);
  TextObject* t = text();
  auto* link = new LinkerObject;
  link->setRect(QRectF(10, 500, 100, 20));
  page(0)->pushAddObject(link, true);
  // Of the two triangles only the isosceles one expects the figure menu; the right triangle falls
  // back to the general menu.
  FigureObject* iso = figure(FigureIsoscelesTriangle);
  FigureObject* right = figure(FigureRightTriangle);
  FigureObject* a = figure(FigureRectangle);
  FigureObject* b = figure(FigureEllipse);
  a->setSelected(true);
  b->setSelected(true);
  // combineSelected merges a and b into one object appended last to the object list, which the
  // ASSERT confirms before it is used as a case.
  page(0)->combineSelected();
  BaseObject* group = page(0)->objectList().last();
  ASSERT_EQ(group->objectType(), CombineObjectType);

  MenuEx* general = view->popGeneralMenu();
  struct Case {
    const char* name;
    BaseObject* object;
    MenuEx* menu;
  } cases[] = {
      {"no object", nullptr, general},
      {"selected table", table, general},
      {"table in cell mode", cellTable, view->popTableMenu(nullptr)},
      {"text", t, view->popTextMenu()},
      {"link", link, general},
      {"isosceles triangle", iso, view->popFigureMenu()},
      {"right triangle", right, general},
      {"group", group, general},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->popMenu(c.object, QPoint(200, 20));
    EXPECT_EQ(shown(), c.menu);
    // The menu's position equals the point passed to popMenu.
    EXPECT_EQ(shown()->pos(), QPoint(200, 20));
    hideAll();
  }
  // Each view target still holds the object of the last pop of its menu, even though hideAll ran
  // after every pop.
  EXPECT_EQ(view->menuTable(), cellTable);
  EXPECT_EQ(view->menuText(), t);
  EXPECT_EQ(view->menuFigure(), iso);

  // A choice runs through the dispatcher: Delete from the text menu.
  t->setSelected(true);
  // t is selected first; id 29 is the Delete entry, and triggering it must take t off the page.
  view->popTextMenu()->findAction(29)->trigger();
  EXPECT_FALSE(page(0)->holdsObject(t));

  // With popupMenusEnabled false, popMenu shows nothing for any case, including the null object.
  view->popupMenusEnabled = false;
  for (const Case& c : cases) {
    view->popMenu(c.object, QPoint(200, 200));
    EXPECT_EQ(shown(), nullptr) << c.name;
  }
}

TEST_F(Menus, EntriesInOrderWithIconsAndCommandIds) {
  // Lists a menu's action data ids in order, with 0 standing for each separator.
  const auto ids = [](QMenu* m) {
    QList<int> out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? 0 : a->data().toInt());
    return out;
  };
  // Shared start of the general, text and figure menus: the general menu appends 56, the text and
  // figure menus a separator and two ids of their own; the table menu has none of it and ends with
  // a separator.
  const QList<int> common = {71, 74, 0, 23, 24, 25, 26, 28, 29, 0, 46, 35, 30, 0, 52, 53, 55};
  EXPECT_EQ(ids(view->popGeneralMenu()), common + QList<int>{56});
  EXPECT_EQ(ids(view->popTextMenu()), (common + QList<int>{0, 418, 419}));
  EXPECT_EQ(ids(view->popFigureMenu()), (common + QList<int>{0, 420, 421}));
  EXPECT_EQ(ids(view->popTableMenu(nullptr)), (QList<int>{380, 381, 382, 383, 384, 385, 386, 0}));
  for (MenuEx* m : {view->popGeneralMenu(), view->popTextMenu(), view->popFigureMenu()}) {
    EXPECT_EQ(m->id(), 100);
    // The entries 46, 35 and 30 carry submenus with their own ids.
    EXPECT_EQ(ids(m->findAction(46)->menu()), (QList<int>{47, 48}));
    EXPECT_EQ(ids(m->findAction(35)->menu()), (QList<int>{36, 37, 38, 39}));
    EXPECT_EQ(ids(m->findAction(30)->menu()), (QList<int>{31, 32, 33, 34}));
    for (QAction* a : m->listedActions()) EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
  }
  // The table menu's listed entries carry no icon, unlike the three menus above.
  for (QAction* a : view->popTableMenu(nullptr)->listedActions()) EXPECT_TRUE(a->icon().isNull());
  EXPECT_EQ(view->popTextMenu()->findAction(419)->text(), "spell");
  EXPECT_EQ(view->popFigureMenu()->findAction(420)->text(), "Circumradius");
}

// The enabled ids of the rows that follow the selection and the page.
QSet<int> enabledOf(MenuEx* m) {
  // Ids absent from a menu, such as 56 in the text and figure menus, are simply not reported, so
  // one list serves all three menus.
  QSet<int> on;
  for (int id : {23, 24, 26, 28, 29, 46, 56, 35, 52, 55, 30, 47, 48, 53, 71, 74})
    if (QAction* a = m->findAction(id); a && a->isEnabled()) on << id;
  return on;
}

TEST_F(Menus, EnablingFollowsTheSelectionAndThePage) {
  // Six selection states are crossed with four page positions, giving 24 documents, each checked
  // on three menus.
  enum Sel { None, OneLocked, OneUnlocked, OneGroup, Two, HiddenPresent };
  struct SelCase {
    const char* name;
    Sel sel;
    QSet<int> on;  // of the selection rows
  } selections[] = {
      {"nothing", None, {}},
      {"one locked", OneLocked, {}},
      {"one unlocked", OneUnlocked, {23, 24, 26, 28, 29, 46, 56, 35, 52, 55}},
      {"one group", OneGroup, {23, 24, 26, 28, 29, 46, 56, 35, 52, 55, 48}},
      {"two", Two, {23, 24, 26, 28, 29, 46, 56, 30, 47}},
      {"hidden object present", HiddenPresent, {53}},
  };
  // Page rows: 74 is enabled when a page follows the current one, 71 when one precedes it; the
  // middle of three pages, index 1, expects both.
  struct PageCase {
    const char* name;
    int pages;
    int index;
    QSet<int> on;
  } pageCases[] = {
      {"single", 1, 0, {}}, {"first", 3, 0, {74}}, {"middle", 3, 1, {71, 74}}, {"last", 3, 2, {71}}};
  for (const PageCase& pc : pageCases) {
    for (const SelCase& sc : selections) {
      SCOPED_TRACE(std::string(pc.name) + " / " + sc.name);
      // A fresh document of the size asked.
      while (view->pages().size() > 1) view->deletePage(view->pages().last());
      // Clearing the page and its undo stack stops objects and undo history from the previous
      // combination from changing what is enabled.
      view->currentPage()->clearPage();
      view->currentPage()->undoStack()->clear();
      while (view->pages().size() < pc.pages) view->newPage();
      view->gotoPage(pc.index);
      PageScene* p = view->currentPage();
      const auto add = [&](const QRectF& r) {
        FigureObject* f = p->createFigure(FigureRectangle, r);
        p->pushAddObject(f, true);
        return f;
      };
      switch (sc.sel) {
        // An unselected object is still added, so the page is not empty but nothing is selected.
        case None: add(QRectF(0, 0, 50, 50)); break;
        case OneLocked: {
          FigureObject* f = add(QRectF(0, 0, 50, 50));
          f->setLocked(true);
          f->setSelected(true);
          break;
        }
        case OneUnlocked: add(QRectF(0, 0, 50, 50))->setSelected(true); break;
        case OneGroup:
        case Two:
          add(QRectF(0, 0, 50, 50))->setSelected(true);
          add(QRectF(100, 0, 50, 50))->setSelected(true);
          if (sc.sel == OneGroup) p->combineSelected();
          // The merged group is selected explicitly before the menus are read.
          if (sc.sel == OneGroup) p->objectList().last()->setSelected(true);
          break;
        case HiddenPresent:
          // The one object is hidden and the selection cleared; among the selection rows only 53
          // is expected.
          add(QRectF(0, 0, 50, 50))->setSelected(true);
          p->hideSelected();
          p->clearSelection();
          break;
      }
      // For example "middle / two" gives {23, 24, 26, 28, 29, 46, 56, 30, 47, 71, 74}.
      QSet<int> want = sc.on + pc.on;
      for (MenuEx* m : {view->popGeneralMenu(), view->popTextMenu(), view->popFigureMenu()}) {
        QSet<int> expected = want;
        // Only the general menu contains 56, so enabledOf never reports it for the other two.
        if (m != view->popGeneralMenu()) expected.remove(56);
        // The pointers of actions 418 and 420 are streamed only as failure context, to tell the
        // menus apart.
        EXPECT_EQ(enabledOf(m), expected) << m->findAction(418) << m->findAction(420);
        // Paste, the submenus' other entries and the menu's own commands stay enabled.
        for (int id : {25, 31, 32, 33, 34, 36, 37, 38, 39, 418, 419, 420, 421})
          if (QAction* a = m->findAction(id)) EXPECT_TRUE(a->isEnabled()) << id;
      }
    }
  }
}

// One selected cell enables 381 to 386, two cells enable only 380, and no selection enables
// nothing.
TEST_F(Menus, TableMenuFollowsTheSelectedCells) {
  TableObject* t = page(0)->createTable(QRectF(20, 20, 300, 150));
  page(0)->pushAddObject(t, true);
  // At least two cells are needed for the two-cell step.
  ASSERT_GE(t->cellRects().size(), 2);
  const auto enabled = [&] {
    QList<int> on;
    // Each call asks the view for the table menu with t as its target, then collects the enabled
    // ids in listing order.
    for (QAction* a : view->popTableMenu(t)->listedActions())
      if (a->isEnabled()) on << a->data().toInt();
    return on;
  };
  t->clearSelection();
  t->setCellSelected(0, true);
  EXPECT_EQ(enabled(), (QList<int>{381, 382, 383, 384, 385, 386}));
  t->setCellSelected(1, true);
  EXPECT_EQ(enabled(), QList<int>{380});
  t->clearSelection();
  EXPECT_EQ(enabled(), QList<int>{});
}

TEST_F(Menus, LanguageChangeReachesMenusBuiltBeforeIt) {
  QTemporaryDir dir;
  // The language files are copied into a temporary directory and loaded from there.
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, dir.filePath(name)));
  loadLanguage(dir.path());
  setLanguage("English");
  // The menu pointers are taken once under English and reused after the switch, so the test checks
  // that existing menus are retranslated.
  MenuEx* menus[] = {view->popGeneralMenu(), view->popTableMenu(nullptr), view->popTextMenu(), view->popFigureMenu()};
  // Paired by index: 71 in the general menu, 380 in the table menu, 418 in the text menu and 420
  // in the figure menu.
  const int ids[] = {71, 380, 418, 420};
  QStringList before;
  for (int i = 0; i < 4; ++i) before << menus[i]->findAction(ids[i])->text();
  EXPECT_EQ(before, (QStringList{"Home Page", "Merge", "Reading", "Circumradius"}));
  setLanguage(ZEV_CHINESE_LANGUAGE);
  view->retranslateMenus();
  for (int i = 0; i < 4; ++i) {
    // After retranslateMenus each text must equal translateText for its id and differ from its
    // English text.
    EXPECT_EQ(menus[i]->findAction(ids[i])->text(), translateText(ids[i], QString())) << ids[i];
    EXPECT_NE(menus[i]->findAction(ids[i])->text(), before[i]) << ids[i];
  }
  // Submenu entries such as 47 are retranslated as well.
  EXPECT_NE(menus[0]->findAction(47)->text(), "Combine");
  resetLanguageTable();
}

// With ZEV_SCREENSHOT_DIR set (Xvfb, QT_QPA_PLATFORM=xcb) the pictures are saved there.
TEST_F(Menus, ScreenshotsOfTheFourMenusOverAPage) {
  // Pops each of the four menus over the shown window and checks one appeared and is more than 40
  // pixels tall; with a directory set, it also saves the window grab with the menu painted on top.
  window->show();
  FigureObject* iso = figure(FigureIsoscelesTriangle);
  TextObject* t = text();
  t->setSelected(true);
  TableObject* table = page(0)->createTable(QRectF(500, 300, 240, 120));
  page(0)->pushAddObject(table, true);
  // Cell mode with cell 0 selected is the one-cell case, so 383 is expected enabled.
  table->setCellMode(true);
  table->setCellSelected(0, true);
  struct Shot {
    const char* name;
    BaseObject* object;
  } shots[] = {{"menu-general", nullptr}, {"menu-text", t}, {"menu-triangle", iso}, {"menu-table", table}};
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  for (const Shot& s : shots) {
    view->popMenu(s.object, window->mapToGlobal(QPoint(300, 120)));
    MenuEx* m = shown();
    ASSERT_NE(m, nullptr) << s.name;
    if (s.object == table) EXPECT_TRUE(m->findAction(383)->isEnabled());
    // Processing events lets the menu lay out and paint before it is grabbed.
    QApplication::processEvents();
    const QPixmap board = window->grab();
    const QPixmap menu = m->grab();
    EXPECT_GT(menu.height(), 40) << s.name;
    if (!dir.isEmpty()) {
      QPixmap shot = board;
      QPainter painter(&shot);
      // The menu's pos() is global; mapFromGlobal turns it into window coordinates, so the menu is
      // painted where it appeared over the board.
      painter.drawPixmap(window->mapFromGlobal(m->pos()), menu);
      painter.end();
      QDir().mkpath(dir);
      shot.save(dir + "/" + s.name + ".png");
    }
    hideAll();
  }
}

}  // namespace
