/*
 * Tells the board's key handling when a key belongs to a text field: keyMeantForField asks
 * takesTyping about the application's focus widget, but only when that widget lies inside the
 * handler and is not the handler itself.
 */
#include "board/objects/common/text_fields.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

bool takesTyping(const QWidget* widget) {
  // A null or disabled widget takes no typing, and any widget kind not listed below falls through
  // to false.
  if (!widget || !widget->isEnabled()) return false;
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  if (auto* list = qobject_cast<const QComboBox*>(widget)) return list->isEditable();
  return false;
}

bool keyMeantForField(const QWidget* handler) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && focus != handler && handler && handler->isAncestorOf(focus) && takesTyping(focus);
}
