// A text editor (QTextEdit, QPlainTextEdit) that takes a paste or a drop
// only when its text fits the rule for handed text; one that does not is
// refused whole, as on the page, and the refusal is said over the editor.
// Every in-place editor of the board's text (the text window, a table
// cell's editor, the formula field) is one.
#pragma once

#include <QtCore/QMimeData>

#include "board/objects/common/handed_text.h"

template <class Edit>
class HandedTextEdit : public Edit {
 public:
  using Edit::Edit;

 protected:
  // A drag over the editor is taken as the editor would take it: judged
  // once, at the drop, so that a refused drop is said like a refused paste
  // (and no drag move lays the rule over half a megabyte again).
  void insertFromMimeData(const QMimeData* source) override {
    const handedtext::Judgement judged = handedtext::judge(source);
    if (judged.fits())
      Edit::insertFromMimeData(source);
    else
      handedtext::sayRefused(this, judged);
  }
};
