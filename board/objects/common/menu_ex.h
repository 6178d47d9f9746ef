// The board's menu: remembers its text id and the command id of each action
// added through it, finds actions by command id through its submenus and
// re-reads its texts when the language changes. MyIconStyle fixes the size of
// small icons on the board's menus and toolbars.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>

#include "board/objects/common/listed_actions.h"

class QAction;

class MenuEx : public QMenu {
  Q_OBJECT
 public:
  MenuEx(const QString& title, int id, QWidget* parent = nullptr);
  explicit MenuEx(int id, QWidget* parent = nullptr);

  int id() const { return id_; }
  // The action's data is the command id; the action is listed.
  QAction* addAction(const QIcon& icon, const QString& text, int id);
  QAction* addAction(const QString& text, int id);
  // Adds the submenu; the returned action carries the submenu's id and is listed.
  QAction* addMenu(MenuEx* submenu);
  // Depth-first through the listed actions and their submenus; null when none.
  QAction* findAction(int id) const { return listed_.find(id); }
  void enableAction(int id, bool enabled) { listed_.enable(id, enabled); }
  // Title and listed texts through translateText, the current text as default,
  // so a text the new language lacks keeps its previous wording.
  void retranslate();
  QList<QAction*> listedActions() const { return listed_.actions(); }
  const ListedActions& listed() const { return listed_; }

  using QMenu::addAction;
  using QMenu::addMenu;

 private:
  int id_;
  ListedActions listed_;
};

class MyIconStyle : public QProxyStyle {
  Q_OBJECT
 public:
  MyIconStyle() = default;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};
