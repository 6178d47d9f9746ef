// The view's editors of an object in place: the text window's edit of a
// text object, and the cell editor over a table's current cell.
#include "board/shell/view/view_edits.h"

#include <QtWidgets/QGraphicsTextItem>
#include <QtWidgets/QTextEdit>

#include "board/objects/common/file_helpers.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/view_host.h"

void GraphicsView::makeEditors() {
  // The class takes an object an edit changed as it now is.
  edits_ = std::make_unique<InPlaceEdits>([this](BaseObject* object) {
    auto* page = qobject_cast<PageScene*>(object->scene());
    if (!page) return;
    modified = true;
    emit page->sendUpdateObject(object);
    host()->refreshPageInList(page);
  });
  textEdit_ = std::make_unique<TextWindowEdit>(*edits_, this);
  cellEdit_ = std::make_unique<CellEdit>(*edits_, this);
  // The cell holds what the editor shows as it is typed: a write takes it
  // without ending the edit, and a step that takes the table away keeps it.
  connect(cellEditor_, &QTextEdit::textChanged, this, [this] {
    TableObject* table = closing_ ? nullptr : cellEdit_->table();
    if (table) table->setCurrentCellText(cellEditor_->toPlainText());
  });
}

// --- The text window -----------------------------------------------------------------------

// The text object a document shown on the board belongs to: the document's
// parent is the object's text item.
static TextObjectBase* objectOfDocument(QTextDocument* document) {
  auto* item = document ? qobject_cast<QGraphicsTextItem*>(document->parent()) : nullptr;
  return item ? dynamic_cast<TextObjectBase*>(item->parentItem()) : nullptr;
}

void GraphicsView::TextWindowEdit::opened(QTextDocument* document) {
  TextObjectBase* object = objectOfDocument(document);
  if (!object) return;
  if (object != this->object()) document_ = document;
  began(object);
}

void GraphicsView::TextWindowEdit::closed(QTextDocument* document) {
  if (document && document == document_) ended();
}

bool GraphicsView::TextWindowEdit::isShown() const {
  return view_->textInputWindow_ && view_->textInputWindow_->isVisible();
}

void GraphicsView::TextWindowEdit::putAway() { view_->closeTextInput(); }

void GraphicsView::TextWindowEdit::bringBack(BaseObject* object) {
  if (auto* text = dynamic_cast<TextObjectBase*>(object)) view_->changeText(text->document());
}

void GraphicsView::TextWindowEdit::close() { view_->closeTextInput(); }

// --- Table cells -------------------------------------------------------------------------

int GraphicsView::CellEdit::revision(BaseObject*) const { return view_->cellEditor_->document()->revision(); }

bool GraphicsView::CellEdit::isShown() const { return !view_->cellEditor_->isHidden(); }

void GraphicsView::CellEdit::bringBack(BaseObject* object) {
  if (auto* table = qobject_cast<TableObject*>(object)) view_->tableText(table);
}

void GraphicsView::commitCellEditor() {
  if (cellEditor_->isHidden()) return;
  cellEdit_->closed();
  hideCellEditor();
}

void GraphicsView::hideCellEditor() {
  cellEditor_->hide();
  // Emptied once the edit let its table go: the cell keeps its text.
  cellEditor_->clear();
}

void GraphicsView::tableText(TableObject* table) {
  commitCellEditor();
  setMenuTable(table);
  if (!menuTable() || !table->hasCurrentCell()) return;
  const QRect cell = table->currentCellSceneRect();
  const QPointF topLeft(cell.left() + 2, cell.top() + 2);
  const QPointF bottomRight(cell.right() - 1, cell.bottom());
  const QRect area = rectFromPoints(mapFromScene(topLeft), mapFromScene(bottomRight)).toRect();
  cellEditor_->setGeometry(area);
  cellEditor_->setPlainText(table->currentCellText());
  // Typing goes on after what the cell holds, also when the table came back.
  cellEditor_->moveCursor(QTextCursor::End);
  cellEdit_->opened(table);
  cellEditor_->show();
  cellEditor_->setFocus();
}

void GraphicsView::objectPlaced(BaseObject* object, bool onPage) {
  if (closing_) return;
  edits_->objectPlaced(object, onPage, currentPage_);
}

void GraphicsView::textEditEnded(QTextDocument* document) {
  if (closing_) return;
  textEdit_->closed(document);
}

void GraphicsView::closeEditors() {
  edits_->closeAll();
  closeTextInput();
}
