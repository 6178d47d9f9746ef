// The view's pop-up menus: the general menu, the table menu of a table in
// cell mode, and the menus of a text object and of an isosceles triangle,
// each built on first use and enabled anew every time it is opened.
#include <QtGui/QIcon>
#include <QtWidgets/QAction>

#include "board/objects/base_object.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/figure_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"

namespace {

// One row of a menu table. A parent of -1 opens a submenu, and a positive parent places the row
// inside that submenu.
struct Entry {
  int id;  // 0: separator
  const char* text;
  const char* icon;
  int parent;  // submenu id, or 0
};

// Entries 1 to 17 of the general menu; the general menu adds Animate (56).
const Entry kObjectEntries[] = {
    {71, "Home Page", "view_home.png", 0},
    {74, "End Page", "view_end.png", 0},
    {0, nullptr, nullptr, 0},
    {23, "Copy", "edit_copy.png", 0},
    {24, "Cut", "edit_cut.png", 0},
    {25, "Paste", "edit_paste.png", 0},
    {26, "Clone", "edit_clone.png", 0},
    {28, "Lock", "edit_lock.png", 0},
    {29, "Delete", "edit_delete.png", 0},
    {0, nullptr, nullptr, 0},
    {46, "Combine", "edit_combine.png", -1},
    {47, "Combine", "edit_combine.png", 46},
    {48, "Cancel", "combine_cancel.png", 46},
    {35, "Layer", "edit_layer.png", -1},
    {36, "Top", "layer_top.png", 35},
    {37, "Bottom", "layer_bottom.png", 35},
    {38, "Up", "layer_up.png", 35},
    {39, "Down", "layer_down.png", 35},
    {30, "Alignment", "edit_alignment.png", -1},
    {31, "Left Alignment", "alignment_left.png", 30},
    {32, "Top Alignment", "alignment_top.png", 30},
    {33, "Right Alignment", "alignment_right.png", 30},
    {34, "Bottom Alignment", "alignment_bottom.png", 30},
    {0, nullptr, nullptr, 0},
    {52, "Hide", "edit_hide.png", 0},
    {53, "Show", "edit_show.png", 0},
    {55, "Linker", "edit_linker.png", 0},
};

// The trailing separator row makes the table menu end with a separator.
const Entry kTableEntries[] = {
    {380, "Merge", nullptr, 0},         {381, "Break Row", nullptr, 0},     {382, "Break Column", nullptr, 0},
    {383, "Insert Row", nullptr, 0},    {384, "Insert Column", nullptr, 0}, {385, "Delete Row", nullptr, 0},
    {386, "Delete Column", nullptr, 0}, {0, nullptr, nullptr, 0},
};

// Rows without an icon file, such as all table rows, get an empty icon.
QIcon entryIcon(const char* file) {
  return file ? QIcon(QStringLiteral(":/UI/Icon/") + QLatin1String(file)) : QIcon();
}

QString entryText(const Entry& e) { return translateText(e.id, QString::fromLatin1(e.text)); }

template <std::size_t N>
void addEntries(MenuEx* menu, const Entry (&entries)[N]) {
  // Only the most recently opened submenu can take children. A row whose parent does not match it
  // falls to the top menu: row 47 with parent 46 goes under Combine only because row 46 precedes
  // it.
  MenuEx* submenu = nullptr;
  for (const Entry& e : entries) {
    // Separators always go in the top menu, even between rows that belong to a submenu.
    if (e.id == 0) {
      menu->addSeparator();
    } else if (e.parent == -1) {
      submenu = new MenuEx(entryText(e), e.id);
      // The submenu goes with the menu that shows it.
      submenu->setParent(menu, submenu->windowFlags());
      QAction* a = menu->addMenu(submenu);
      a->setIcon(entryIcon(e.icon));
    } else if (e.parent > 0 && submenu && submenu->id() == e.parent) {
      submenu->addAction(entryIcon(e.icon), entryText(e), e.id);
    } else {
      menu->addAction(entryIcon(e.icon), entryText(e), e.id);
    }
  }
}

MenuEx* newMenu(GraphicsView* view) {
  auto* menu = new MenuEx(100);
  // Owned by the view (a menu without a parent widget would outlive it).
  menu->setParent(view, menu->windowFlags());
  // QMenu::triggered also fires for actions chosen in submenus, so this single connection reaches
  // actionClicked for every entry.
  QObject::connect(menu, &QMenu::triggered, view, &GraphicsView::actionClicked);
  return menu;
}

}  // namespace

namespace {

// The general menu's rules, shared by the text and triangle menus. Paste and
// the entries inside the submenus keep their state; 47 and 48 follow the
// selection although they sit in submenu 46.
void enableForSelection(MenuEx* menu, PageScene* page, int index, int count) {
  // Only unlocked objects count. For example, with two selected objects of which one is locked, n
  // is 1: Copy and Layer are enabled, but Alignment and Combine (47) are not.
  const QList<BaseObject*> unlocked = page ? page->unlockedObjects(page->selectedItems()) : QList<BaseObject*>();
  const int n = unlocked.size();
  for (int id : {23, 24, 26, 28, 29, 46, 56}) menu->enableAction(id, n > 0);
  for (int id : {35, 52, 55}) menu->enableAction(id, n == 1);
  for (int id : {30, 47}) menu->enableAction(id, n >= 2);
  // Cancel (48) needs exactly one unlocked object, and that object must be a combine.
  menu->enableAction(48, n == 1 && unlocked.first()->objectType() == CombineObjectType);
  menu->enableAction(53, page && page->hasHiddenObjects());
  // Home is off on the first page, and End is off on the last: with 3 pages and index 2, only End
  // is disabled.
  menu->enableAction(71, index > 0);
  menu->enableAction(74, index < count - 1);
}

}  // namespace

MenuEx* GraphicsView::popGeneralMenu() {
  // The menu is built once and kept; only the enabled states are set again on each call.
  if (!generalMenu) {
    generalMenu = newMenu(this);
    addEntries(generalMenu, kObjectEntries);
    // Animate (56) is appended after the shared rows, so it exists only in the general menu.
    generalMenu->addAction(entryIcon("edit_animate.png"), translateText(56, QStringLiteral("Animate")), 56);
  }
  enableForSelection(generalMenu, currentPage_, currentIndex_, pages_.size());
  return generalMenu;
}

MenuEx* GraphicsView::popTableMenu(TableObject* table) {
  if (!tableMenu) {
    tableMenu = newMenu(this);
    addEntries(tableMenu, kTableEntries);
  }
  // A null table counts as 0 cells, so every entry below is disabled.
  const int cells = table ? table->selectedCellCount() : 0;
  tableMenu->enableAction(380, table && table->canMerge());
  for (int id : {381, 382}) tableMenu->enableAction(id, table && table->canBreak());
  // Inserting or deleting a row or column needs exactly one selected cell.
  for (int id : {383, 384, 385, 386}) tableMenu->enableAction(id, cells == 1);
  return tableMenu;
}

MenuEx* GraphicsView::popTextMenu() {
  if (!textMenu) {
    textMenu = newMenu(this);
    addEntries(textMenu, kObjectEntries);
    // Reading (418) and spell (419) are not covered by enableForSelection, so nothing here changes
    // their state.
    textMenu->addSeparator();
    textMenu->addAction(entryIcon("edit_reading.png"), translateText(418, QStringLiteral("Reading")), 418);
    textMenu->addAction(entryIcon("edit_spell.png"), translateText(419, QStringLiteral("spell")), 419);
  }
  enableForSelection(textMenu, currentPage_, currentIndex_, pages_.size());
  return textMenu;
}

MenuEx* GraphicsView::popFigureMenu() {
  if (!figureMenu) {
    figureMenu = newMenu(this);
    addEntries(figureMenu, kObjectEntries);
    figureMenu->addSeparator();
    // Circumradius (420) and Incircle (421) are likewise never enabled or disabled here.
    figureMenu->addAction(entryIcon("waijieyuan.png"), translateText(420, QStringLiteral("Circumradius")), 420);
    figureMenu->addAction(entryIcon("neiqieyuan.png"), translateText(421, QStringLiteral("Incircle")), 421);
  }
  enableForSelection(figureMenu, currentPage_, currentIndex_, pages_.size());
  return figureMenu;
}

// Menus not built yet are skipped; they take their texts when they are first built.
void GraphicsView::retranslateMenus() {
  for (MenuEx* menu : {generalMenu, tableMenu, textMenu, figureMenu})
    if (menu) menu->retranslate();
}

void GraphicsView::popMenu(BaseObject* object, QPoint pos) {
  // Nothing pops up while menus are turned off or while the view is closing.
  if (!popupMenusEnabled || closing_) return;
  MenuEx* menu = nullptr;
  // The order of these checks matters. A table that is not in cell mode falls through to the
  // general menu.
  if (auto* table = qobject_cast<TableObject*>(object); table && table->isCellMode()) {
    setMenuTable(table);
    menu = popTableMenu(table);
  } else if (auto* text = qobject_cast<TextObject*>(object); text && object->objectType() == TextObjectType) {
    setMenuText(text);
    menu = popTextMenu();
  } else if (auto* figure = qobject_cast<FigureObject*>(object);
             figure && figure->figureKind() == FigureIsoscelesTriangle) {
    setMenuFigure(figure);
    menu = popFigureMenu();
  } else {
    menu = popGeneralMenu();
  }
  // popup returns at once, and the chosen entry arrives later through actionClicked.
  menu->popup(pos);
}
