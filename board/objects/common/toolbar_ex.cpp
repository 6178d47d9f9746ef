/*
 * Actions added here carry their command id in their data. retranslate reads that id back from
 * each listed action to look up its new text.
 */
#include "board/objects/common/toolbar_ex.h"

#include <QtWidgets/QAction>

#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"

ToolbarEx::ToolbarEx(const QString& title, int id, QWidget* parent) : QToolBar(title, parent), id_(id) {}
ToolbarEx::ToolbarEx(QWidget* parent, int id) : QToolBar(parent), id_(id) {}

QAction* ToolbarEx::addAction(const QIcon& icon, const QString& text, int id) {
  QAction* a = QToolBar::addAction(icon, text);
  a->setData(id);
  listed_.append(a);
  return a;
}

void ToolbarEx::retranslate() {
  setWindowTitle(translateText(id_, windowTitle()));
  for (QAction* a : listed_.actions()) {
    // The current text is the default, so an id with no translation keeps its text; the tooltip
    // always equals the text.
    const QString text = translateText(a->data().toInt(), a->text());
    a->setToolTip(text);
    a->setText(text);
    if (auto* sub = qobject_cast<MenuEx*>(a->menu())) sub->retranslate();
  }
}

void ToolbarEx::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }
