// The view's two editors of an object in place, on the shared lifecycle of
// in_place_edit.h: the text window on a text object's document, the cell
// editor on a table's current cell. For the view's sources only.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QTextDocument>

#include "board/objects/table_object.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/in_place_edit.h"

class GraphicsView::TextWindowEdit final : public InPlaceEditor {
 public:
  TextWindowEdit(InPlaceEdits& edits, GraphicsView* view) : InPlaceEditor(edits), view_(view) {}
  // The window shows `document`; the object it belongs to, if any, is edited.
  void opened(QTextDocument* document);
  // The window let `document` go.
  void closed(QTextDocument* document);

 protected:
  int revision(BaseObject*) const override { return document_ ? document_->revision() : 0; }
  bool isShown() const override;
  void putAway() override;
  void bringBack(BaseObject* object) override;
  void close() override;

 private:
  GraphicsView* view_;
  // The document of the object edited (its revision counts the edit's changes).
  QPointer<QTextDocument> document_;
};

class GraphicsView::CellEdit final : public InPlaceEditor {
 public:
  CellEdit(InPlaceEdits& edits, GraphicsView* view) : InPlaceEditor(edits), view_(view) {}
  void opened(TableObject* table) { began(table); }
  void closed() { ended(); }
  // The table whose current cell is edited now, or null.
  TableObject* table() const { return qobject_cast<TableObject*>(object()); }

 protected:
  int revision(BaseObject*) const override;
  bool isShown() const override;
  void putAway() override { view_->hideCellEditor(); }
  void bringBack(BaseObject* object) override;
  void close() override { view_->commitCellEditor(); }

 private:
  GraphicsView* view_;
};
