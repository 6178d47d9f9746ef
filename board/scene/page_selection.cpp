// The page's edits of its selection: alignment, grouping, the clipboard,
// delete, lock, hide and the stacking order. The selection is always taken in
// stacking order, so every edit keeps the objects' order among themselves.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"

#if __has_include("board/objects/combine_object.h")
#include "board/objects/combine_object.h"
#define ZEV_HAVE_COMBINE 1
#endif

namespace {

const char* const kObjectFormat = "object";

}  // namespace

// In stacking order: grouping, copying and the rest keep the objects' order.
QList<BaseObject*> PageScene::selectedObjects() const {
  QList<BaseObject*> list;
  for (BaseObject* object : objects)
    if (object->isSelected() && !object->isLocked()) list.append(object);
  return list;
}

// --- Selection edits ----------------------------------------------------------------------------------
// The commands hear of a changed selection, lock or visibility from the
// scene and the objects (refreshActionsLater); the edits below ask too only
// where they change what the commands count in another way: grouping, and
// hidden objects taken off the page.

void PageScene::alignSelected(int alignId) {
  if (alignId < 31 || alignId > 34) return;
  pushAlignment(selectedObjects(), alignId);
}

void PageScene::combineSelected() {
  const QList<BaseObject*> list = selectedObjects();
  if (list.size() > 1) pushCombine(list);
  refreshActionsLater();
}

void PageScene::uncombineSelected() {
#ifdef ZEV_HAVE_COMBINE
  const QList<BaseObject*> list = selectedObjects();
  if (list.size() == 1 && list.first()->objectType() == CombineObjectType)
    pushCombineCancel(static_cast<CombineObject*>(list.first()));
#endif
  refreshActionsLater();
}

void PageScene::clearPage() {
  commitPendingCommands();
  touchStrokes.clear();
  pushDeleteObjects(objects);
  refreshActionsLater();
}

void PageScene::copySelected() {
  const QList<BaseObject*> list = selectedObjects();
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(list.size());
    for (BaseObject* object : list) writeObject(out, object);
  }
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kObjectFormat), bytes);
  QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void PageScene::cutSelected() {
  copySelected();
  pushDeleteObjects(selectedObjects());
}

void PageScene::cloneSelected() {
  copySelected();
  insertMimeData(QApplication::clipboard()->mimeData(QClipboard::Clipboard), pressPos);
}

void PageScene::paste() {
  insertMimeData(QApplication::clipboard()->mimeData(QClipboard::Clipboard), pressPos);
}

void PageScene::deleteSelected() {
  pushDeleteObjects(selectedObjects());
}

void PageScene::lockSelected() {
  const QList<BaseObject*> list = selectedObjects();
  if (list.isEmpty()) return;
  pushLocked(list, true);
}

void PageScene::hideSelected() {
  pushVisible(selectedObjects(), false);
}

void PageScene::showAll() {
  pushVisible(objects, true);
}

bool PageScene::hasHiddenObjects() const {
  for (BaseObject* object : objects)
    if (!object->isVisible()) return true;
  return false;
}

void PageScene::restack(int how) {
  const QList<BaseObject*> list = selectedObjects();
  if (list.size() != 1 || objects.size() < 2) return;
  QList<BaseObject*> order = objects;
  const int i = order.indexOf(list.first());
  if (i < 0) return;
  const int last = order.size() - 1;
  int j = i;
  switch (how) {
    case 36: j = last; break;
    case 37: j = 0; break;
    case 38: j = qMin(i + 1, last); break;
    case 39: j = qMax(i - 1, 0); break;
    default: return;
  }
  if (j == i) return;
  removeAllObjects();
  order.swapItemsAt(i, j);
  for (BaseObject* object : order) addObject(object);
  list.first()->setSelected(true);
}

void PageScene::moveToTop() { restack(36); }
void PageScene::moveToBottom() { restack(37); }
void PageScene::moveUp() { restack(38); }
void PageScene::moveDown() { restack(39); }
