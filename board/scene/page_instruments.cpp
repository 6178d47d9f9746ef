// The page's instrument inserts: at most one instrument of a kind per page,
// placed by the desktop size. They are no undo steps.
#include <QtCore/QRectF>

#include "board/objects/common/file_helpers.h"
#include "board/scene/base_tool.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/triangles.h"
#include "board/scene/page_scene.h"

bool PageScene::hasTool(int toolType) const {
  for (BaseTool* tool : tools)
    if (tool->toolType() == toolType) return true;
  return false;
}

// Nothing happens when the page already has this kind. Otherwise the instrument is placed by the
// desktop size, added, and the page updated.
template <typename Tool, typename Place>
static void insertInstrument(PageScene* page, int toolType, Place place) {
  if (page->hasTool(toolType)) return;
  auto* tool = new Tool;
  place(tool, desktopWidth(), desktopHeight());
  page->addTool(tool);
  emit page->updatePage(page);
}

void PageScene::insertCurtain() {
  // The curtain is sized to the whole desktop.
  insertInstrument<CurtainTool>(this, 101, [](BaseTool* t, int W, int H) { t->resize(W, H); });
}

void PageScene::insertSearchLight() {
  insertInstrument<SearchLight>(this, 102, [](BaseTool* t, int W, int H) { t->resize(W, H); });
}

void PageScene::insertRuler() {
  // The ruler is centred horizontally, half as wide and a third as tall as the desktop: on
  // 1920x1080, (480,360,960,360).
  insertInstrument<Ruler>(this, 103,
                          [](BaseTool* t, int W, int H) { t->setGeometry(QRectF(W / 4, H / 3, W / 2, H / 3)); });
}

void PageScene::insertProtractor() {
  // Placed 50 up and left of the desktop's one-third point.
  insertInstrument<Protractor>(this, 104, [](BaseTool* t, int W, int H) { t->setPos(W / 3 - 50, H / 3 - 50); });
}

void PageScene::insertCompasses() {
  insertInstrument<Compasses>(this, 105, [](BaseTool* t, int W, int H) { t->setPos(W / 3, H / 3); });
}

void PageScene::insertTriangles() {
  insertInstrument<Triangles>(this, 106, [](BaseTool* t, int W, int H) { t->setPos(W / 3, H / 3); });
}
