#include "board/shell/window/command_router.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {}

void CommandRouter::addToolBar(QToolBar* bar) {
  if (!bar) return;
  QPointer<QToolBar> guard(bar);
  connect(bar, &QToolBar::actionTriggered, this, [this, guard](QAction* action) {
    // A menu entry forwarded by a tool button is not one of the bar's own
    // actions: its menu delivers it.
    if (guard && guard->actions().contains(action)) emit command(action);
  });
  for (QAction* a : bar->actions())
    if (a->menu()) addMenu(a->menu());
}

void CommandRouter::addMenuBar(QMenuBar* bar) {
  if (!bar) return;
  connect(bar, &QMenuBar::triggered, this, &CommandRouter::command);
}

void CommandRouter::addMenu(QMenu* menu) {
  if (!menu || menus_.contains(menu)) return;
  menus_.append(menu);
  connect(menu, &QMenu::triggered, this, &CommandRouter::command);
}
