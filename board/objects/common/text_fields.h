// Which keys are a text field's, for the board's own key commands.
#pragma once

class QWidget;

// Whether `widget` takes typing: an editable line, text, number or list.
bool takesTyping(const QWidget* widget);

// Whether a key that reached `handler` was typed into a field inside it
// that let the key go by (an Escape, an arrow at the text's end): the key
// was meant for the field, and runs no command of the board.
bool keyMeantForField(const QWidget* handler);
