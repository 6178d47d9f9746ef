// The bytes the sender puts on the wire for an object or a page, as the
// payload and view tests compare them.
#pragma once

#include <QtCore/QByteArray>

#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"

namespace payloadtest {

inline QByteArray objectBytes(const BaseObject* object) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  writeObject(out, object);
  return bytes;
}

inline QByteArray pageBytes(PageScene* page) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  page->writeForSending(out);
  return bytes;
}

}  // namespace payloadtest
