// Helpers for the media object tests: round trips and scene mouse events.
#pragma once

#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QTemporaryDir>

#include "board/objects/tests/object_test_util.h"

namespace mediatest {

// write, read, write: the second write must give the same bytes.
struct RoundTrip {
  QByteArray first;
  QByteArray second;
  std::unique_ptr<BaseObject> copy;
};

inline RoundTrip roundTrip(const BaseObject* object) {
  RoundTrip r;
  r.first = testutil::writeBytes(object);
  bool ok = false, atEnd = false;
  r.copy = testutil::readBytes(r.first, &ok, &atEnd);
  if (r.copy && ok && atEnd) r.second = testutil::writeBytes(r.copy.get());
  if (r.first != r.second) {
    int at = 0;
    while (at < r.first.size() && at < r.second.size() && r.first[at] == r.second[at]) ++at;
    qWarning() << "round trip differs at" << at << "of" << r.first.size() << r.second.size()
               << r.first.mid(at, 80) << r.second.mid(at, 80);
  }
  return r;
}

// Sends a mouse event straight to an item (no view needed).
inline void sendMouse(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type, QPointF scenePos,
                      QPointF lastScenePos = QPointF(), Qt::MouseButton button = Qt::LeftButton) {
  QGraphicsSceneMouseEvent e(type);
  e.setButton(button);
  e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
  e.setScenePos(scenePos);
  e.setPos(item->mapFromScene(scenePos));
  e.setLastScenePos(lastScenePos.isNull() ? scenePos : lastScenePos);
  e.setLastPos(item->mapFromScene(e.lastScenePos()));
  e.setButtonDownScenePos(button, scenePos);
  e.setAccepted(true);
  scene.sendEvent(item, &e);
}

}  // namespace mediatest
