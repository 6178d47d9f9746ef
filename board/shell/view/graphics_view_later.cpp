// Commands of the view that the document, import and export, print, text
// input, capture tool, classroom and object-menu work fills in. Until then
// each does nothing, as an id without a row does.
#include "board/shell/view/graphics_view.h"

#include "board/objects/base_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"

void GraphicsView::newDocument() {}
void GraphicsView::openDocument() {}
void GraphicsView::saveDocument() {}
void GraphicsView::exportDocument() {}
void GraphicsView::importFile() {}
void GraphicsView::exportPages() {}
void GraphicsView::printPage() {}
void GraphicsView::showLinkSettings() {}
void GraphicsView::showTextInput() {}
void GraphicsView::showMagnifier() {}
void GraphicsView::showCamera() {}
void GraphicsView::requestHandwriting() {}
void GraphicsView::showFormulaInput() {}
void GraphicsView::captureBoard() {}
void GraphicsView::captureScreen() {}
void GraphicsView::createClassroom() {}
void GraphicsView::joinClassroom() {}
void GraphicsView::speakMenuText() {}
void GraphicsView::pinyinMenuText() {}
void GraphicsView::addTriangleCircle(bool) {}

// Slots the pages and their objects reach.
void GraphicsView::openLinker(int, QString&) {}
void GraphicsView::popMenu(BaseObject*, QPoint) {}
void GraphicsView::slotSendObject(BaseObject*) {}
void GraphicsView::slotUpdateObject(BaseObject*) {}
void GraphicsView::slotUpdatePage(PageScene*) {}
void GraphicsView::slotSendPage(PageScene*) {}
void GraphicsView::changeText(QTextDocument*) {}
void GraphicsView::figureRecognize(IntelligenceCurve*) {}
