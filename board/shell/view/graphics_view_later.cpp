// Commands of the view that the document, import and export, text services
// and classroom work fill in. Until then each does nothing, as an id without
// a row does.
#include "board/shell/view/graphics_view.h"

#include "board/objects/base_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"


// Slots the pages and their objects reach.
void GraphicsView::slotSendObject(BaseObject*) {}
void GraphicsView::slotUpdateObject(BaseObject*) {}
void GraphicsView::slotUpdatePage(PageScene*) {}
void GraphicsView::slotSendPage(PageScene*) {}
