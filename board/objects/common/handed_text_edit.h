// A text editor (QTextEdit, QPlainTextEdit) that takes a paste or a drop
// only when its text fits the rule for handed text; one that does not is
// refused whole, as on the page.
#pragma once

#include <QtCore/QMimeData>

#include "board/objects/common/handed_text.h"

template <class Edit>
class HandedTextEdit : public Edit {
 public:
  using Edit::Edit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return handedtext::fits(source) && Edit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (handedtext::fits(source)) Edit::insertFromMimeData(source);
  }
};
