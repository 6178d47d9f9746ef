// Delivers every command of a window's menus and toolbars exactly once.
//
// A toolbar button that carries a menu can hand an entry of that menu on two
// roads: the menu's own `triggered`, and the tool button's forwarding of the
// same entry into the toolbar's `actionTriggered`. The router takes a
// toolbar's `actionTriggered` only for the toolbar's own buttons and a menu's
// entries only from the menu (or the menu bar that holds it), so an entry is
// delivered once however its menu was opened (click or long press).
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

class CommandRouter : public QObject {
  Q_OBJECT
 public:
  explicit CommandRouter(QObject* parent = nullptr);

  // The toolbar's buttons, and the entries of the menus its buttons carry now.
  void addToolBar(QToolBar* bar);
  // Entries of every menu of the bar (the bar reports them itself).
  void addMenuBar(QMenuBar* bar);
  // Entries of a menu that no menu bar holds (a button's menu, a pop-up).
  void addMenu(QMenu* menu);

 signals:
  void command(QAction* action);

 private:
  QList<QPointer<QMenu>> menus_;
};
