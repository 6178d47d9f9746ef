/*
 * Rebuilds a board object or page from a reassembled payload, and accepts it only when the read is
 * complete and its id agrees.
 */
#include "board/classroom/classroom/classroom_payload.h"

#include <QtWidgets/QGraphicsView>

#include "board/objects/base_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"

namespace classroom {

BaseObject* objectFromPayload(const QByteArray& bytes, int id) {
  BoardDataStream in(bytes);
  BaseObject* object = readObject(in);
  if (!object) return nullptr;
  // A cleanly read object is still refused for trailing bytes or a wrong id, and its whole tree is
  // freed.
  if (!ok(in) || !in.atEnd() || object->objectId() != id) {
    deleteObjectTree(object);
    return nullptr;
  }
  return object;
}

PageScene* pageFromPayload(const QByteArray& bytes, int id, QGraphicsView* parent) {
  BoardDataStream in(bytes);
  PageScene* page = readPage(in, parent);
  if (!page) return nullptr;
  if (!ok(in) || !in.atEnd() || page->pageId() != id) {
    delete page;
    return nullptr;
  }
  return page;
}

}  // namespace classroom
