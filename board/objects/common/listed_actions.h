// The command-id bookkeeping MenuEx and ToolbarEx share: the actions added
// through their own addAction, in order, each carrying its command id as
// data. Lookups go depth-first through submenus that are MenuEx themselves.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>

class QAction;
class QObject;

class ListedActions {
 public:
  void append(QAction* action);
  // Without the actions deleted since they were listed.
  QList<QAction*> actions() const;
  // The first action with the command id, a listed action's submenu searched
  // before the next action; null when none.
  QAction* find(int id) const;
  void enable(int id, bool enabled);

 private:
  // Guarded: an action deleted elsewhere drops out instead of dangling.
  QList<QPointer<QAction>> actions_;
};

// For a MenuEx or a ToolbarEx (null for anything else): the shared lookups,
// so callers holding either kind find and enable commands the same way.
const ListedActions* listedActionsOf(const QObject* menuOrToolbar);
QAction* findListedAction(const QObject* menuOrToolbar, int id);
void enableListedAction(const QObject* menuOrToolbar, int id, bool enabled);
