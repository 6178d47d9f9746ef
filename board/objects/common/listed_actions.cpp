/*
 * Lists actions with their command ids as data and finds or enables them by id, searching MenuEx
 * submenus too; the free functions choose the list by whether the object is a MenuEx or a
 * ToolbarEx.
 */
#include "board/objects/common/listed_actions.h"

#include <QtWidgets/QAction>

#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"

void ListedActions::append(QAction* action) {
  if (action) actions_.append(action);
}

QList<QAction*> ListedActions::actions() const {
  QList<QAction*> out;
  // Deleted actions read as null through QPointer and are skipped here, though they stay in the
  // list.
  for (QAction* a : actions_)
    if (a) out << a;
  return out;
}

QAction* ListedActions::find(int id) const {
  for (QAction* a : actions_) {
    if (!a) continue;
    if (a->data().toInt() == id) return a;
    // The action's own id is tested before its submenu, so a submenu action with a matching id is
    // returned first.
    if (auto* sub = qobject_cast<MenuEx*>(a->menu())) {
      if (QAction* hit = sub->findAction(id)) return hit;
    }
  }
  return nullptr;
}

void ListedActions::enable(int id, bool enabled) {
  if (QAction* a = find(id)) a->setEnabled(enabled);
}

const ListedActions* listedActionsOf(const QObject* menuOrToolbar) {
  if (auto* m = qobject_cast<const MenuEx*>(menuOrToolbar)) return &m->listed();
  if (auto* t = qobject_cast<const ToolbarEx*>(menuOrToolbar)) return &t->listed();
  return nullptr;
}

QAction* findListedAction(const QObject* menuOrToolbar, int id) {
  const ListedActions* l = listedActionsOf(menuOrToolbar);
  return l ? l->find(id) : nullptr;
}

void enableListedAction(const QObject* menuOrToolbar, int id, bool enabled) {
  if (QAction* a = findListedAction(menuOrToolbar, id)) a->setEnabled(enabled);
}
