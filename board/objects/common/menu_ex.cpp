/*
 * A QMenu that tags each action it adds with a command id and lists it, so lookups, enabling and
 * retranslation reach those actions and any MenuEx submenus.
 */
#include "board/objects/common/menu_ex.h"

#include "board/objects/common/language.h"

#include <QtWidgets/QAction>

MenuEx::MenuEx(const QString& title, int id, QWidget* parent) : QMenu(title, parent), id_(id) {}
MenuEx::MenuEx(int id, QWidget* parent) : QMenu(parent), id_(id) {}

QAction* MenuEx::addAction(const QIcon& icon, const QString& text, int id) {
  QAction* a = QMenu::addAction(icon, text);
  a->setData(id);
  listed_.append(a);
  return a;
}

QAction* MenuEx::addAction(const QString& text, int id) {
  QAction* a = QMenu::addAction(text);
  a->setData(id);
  listed_.append(a);
  return a;
}

QAction* MenuEx::addMenu(MenuEx* submenu) {
  QAction* a = QMenu::addMenu(submenu);
  // The submenu's own id becomes the action's data, so a lookup for that id finds the submenu
  // entry.
  a->setData(submenu->id());
  listed_.append(a);
  return a;
}

void MenuEx::retranslate() {
  setTitle(translateText(id_, title()));
  for (QAction* a : listed_.actions()) {
    a->setText(translateText(a->data().toInt(), a->text()));
    // Only MenuEx submenus are refreshed; a plain QMenu submenu keeps its texts.
    if (auto* sub = qobject_cast<MenuEx*>(a->menu())) sub->retranslate();
  }
}

int MyIconStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == QStyle::PM_SmallIconSize) return 20;
  return QProxyStyle::pixelMetric(metric, option, widget);
}
