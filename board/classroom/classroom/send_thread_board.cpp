// The queueing operations that take a page or an object: they serialise it
// here, on the UI thread, so the worker only ever sees its id and bytes.
#include <QtCore/QDebug>

#include "board/classroom/classroom/send_thread.h"
#include "board/objects/base_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"

namespace classroom {

namespace {

bool queuePage(SendThread& sender, PacketAction action, PageScene* page) {
  if (!page) return false;
  QByteArray payload;
  {
    BoardDataStream out(&payload, QIODevice::WriteOnly);
    page->writeForSending(out);
    // A page past a limit of the reader would only be dropped by the class.
    if (!ok(out)) return false;
  }
  return sender.queuePayload(action, PacketKind::Page, page->pageId(), payload);
}

bool queueObject(SendThread& sender, PacketAction action, BaseObject* object) {
  if (!object) return false;
  QByteArray payload;
  {
    BoardDataStream out(&payload, QIODevice::WriteOnly);
    writeObject(out, object);
    if (!ok(out)) return false;
  }
  return sender.queuePayload(action, PacketKind::Object, object->objectId(), payload);
}

}  // namespace

bool SendThread::sendPage(PageScene* page) { return queuePage(*this, PacketAction::Send, page); }
bool SendThread::updatePage(PageScene* page) { return queuePage(*this, PacketAction::Update, page); }
bool SendThread::sendObject(BaseObject* object) { return queueObject(*this, PacketAction::Send, object); }
bool SendThread::updateObject(BaseObject* object) { return queueObject(*this, PacketAction::Update, object); }

}  // namespace classroom
