// The board's toolbar: its buttons carry command ids like MenuEx's actions,
// its title and button texts are looked up by id, and commands are found and
// enabled by id through its submenus.
#pragma once

#include <QtWidgets/QToolBar>

#include "board/objects/common/listed_actions.h"

class ToolbarEx : public QToolBar {
  Q_OBJECT
 public:
  ToolbarEx(const QString& title, int id, QWidget* parent = nullptr);
  ToolbarEx(QWidget* parent, int id);

  int id() const { return id_; }
  // A tool button for a new action carrying the command id; the action is listed.
  QAction* addAction(const QIcon& icon, const QString& text, int id);
  QAction* findAction(int id) const { return listed_.find(id); }
  void enableAction(int id, bool enabled) { listed_.enable(id, enabled); }
  QList<QAction*> listedActions() const { return listed_.actions(); }
  const ListedActions& listed() const { return listed_; }
  // Title, then each listed action's tooltip and text through translateText
  // with the current text as default; submenus retranslate themselves.
  void retranslate();

  using QToolBar::addAction;

 protected:
  // Plain widget handling: the toolbar is never dragged by a press.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int id_;
  ListedActions listed_;
};
