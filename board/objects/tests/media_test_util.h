// Helpers for the media object tests: round trips and scene mouse events.
#pragma once

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QTemporaryDir>

#include "board/objects/audio_object.h"
#include "board/objects/tests/object_test_util.h"
#include "board/objects/video_object.h"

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

// Removes the folder a record's media file was restored into. Only that
// folder: other programs' tests share the private root.
inline void removeRestored(const QString& path) {
  const QString root = privateTempRoot();
  if (root.isEmpty() || !path.startsWith(root + QStringLiteral("/restore-"))) return;
  const QString folder = QFileInfo(path).path();
  if (QFileInfo(folder).path() == root) QDir(folder).removeRecursively();
}

// The restored media file of an audio, video or Flash object, else empty.
inline QString restoredMediaPath(const BaseObject* object) {
  if (auto* a = qobject_cast<const AudioObject*>(object)) return a->clipPath();
  if (auto* v = qobject_cast<const VideoObject*>(object)) return v->filePath();
  if (auto* f = qobject_cast<const FlashObject*>(object)) return f->filePath();
  return QString();
}

}  // namespace mediatest
