#include "board/objects/common/menu_ex.h"

#include "board/objects/common/language.h"

#include <QtWidgets/QAction>

MenuEx::MenuEx(const QString& title, int id, QWidget* parent) : QMenu(title, parent), id_(id) {}
MenuEx::MenuEx(int id, QWidget* parent) : QMenu(parent), id_(id) {}

QAction* MenuEx::addAction(const QIcon& icon, const QString& text, int id) {
  QAction* a = QMenu::addAction(icon, text);
  a->setData(id);
  actions_.append(a);
  return a;
}

QAction* MenuEx::addAction(const QString& text, int id) {
  QAction* a = QMenu::addAction(text);
  a->setData(id);
  actions_.append(a);
  return a;
}

QAction* MenuEx::addMenu(MenuEx* submenu) {
  QAction* a = QMenu::addMenu(submenu);
  a->setData(submenu->id());
  actions_.append(a);
  return a;
}

QAction* MenuEx::findAction(int id) const {
  for (QAction* a : actions_) {
    if (!a) continue;
    if (a->data().toInt() == id) return a;
    if (auto* sub = qobject_cast<MenuEx*>(a->menu())) {
      if (QAction* hit = sub->findAction(id)) return hit;
    }
  }
  return nullptr;
}

void MenuEx::enableAction(int id, bool enabled) {
  if (QAction* a = findAction(id)) a->setEnabled(enabled);
}

void MenuEx::retranslate() {
  setTitle(translateText(id_, title()));
  for (QAction* a : actions_) {
    if (!a) continue;
    a->setText(translateText(a->data().toInt(), a->text()));
    if (auto* sub = qobject_cast<MenuEx*>(a->menu())) sub->retranslate();
  }
}

QList<QAction*> MenuEx::listedActions() const {
  QList<QAction*> out;
  for (QAction* a : actions_)
    if (a) out << a;
  return out;
}

int MyIconStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == QStyle::PM_SmallIconSize) return 20;
  return QProxyStyle::pixelMetric(metric, option, widget);
}
