// Turns a received payload into the object or page it carries, or refuses it.
// A payload is taken only when its reader ends Ok with every byte consumed
// and the id inside the record equals the packet's id; otherwise whatever was
// built is freed and null comes back. The caller owns what is returned.
#pragma once

#include <QtCore/QByteArray>

class BaseObject;
class PageScene;
class QGraphicsView;

namespace classroom {

BaseObject* objectFromPayload(const QByteArray& bytes, int id);
// The page is made with `parent` as its view (may be null).
PageScene* pageFromPayload(const QByteArray& bytes, int id, QGraphicsView* parent);

}  // namespace classroom
