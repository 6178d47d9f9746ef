// Helpers for the instrument tests: a pointer that drives an item as the
// scene would (item positions derived from scene positions with the item's
// transform at each event), and page set-up.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QUndoStack>

#include "board/objects/common/file_helpers.h"
#include "board/scene/base_tool.h"
#include "board/scene/page_scene.h"

namespace insttest {

class Pointer {
 public:
  explicit Pointer(QGraphicsItem* item) : m_item(item) {}

  void pressAt(const QPointF& itemPos) { pressScene(m_item->mapToScene(itemPos)); }
  void pressScene(const QPointF& scenePos) {
    m_down = scenePos;
    m_last = scenePos;
    send(QEvent::GraphicsSceneMousePress, scenePos);
  }
  // To a point given in the item's coordinates as they are now.
  void moveTo(const QPointF& itemPos) { moveScene(m_item->mapToScene(itemPos)); }
  void moveScene(const QPointF& scenePos) {
    send(QEvent::GraphicsSceneMouseMove, scenePos);
    m_last = scenePos;
  }
  void moveBy(const QPointF& sceneDelta) { moveScene(m_last + sceneDelta); }
  void releaseAt(const QPointF& itemPos) { releaseScene(m_item->mapToScene(itemPos)); }
  void releaseScene(const QPointF& scenePos) {
    send(QEvent::GraphicsSceneMouseRelease, scenePos);
    m_last = scenePos;
  }
  void releaseHere() { releaseScene(m_last); }
  void clickAt(const QPointF& itemPos) {
    pressAt(itemPos);
    releaseAt(itemPos);
  }
  QPointF lastScene() const { return m_last; }

 private:
  void send(QEvent::Type type, const QPointF& scenePos) {
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(scenePos);
    e.setPos(m_item->mapFromScene(scenePos));
    e.setLastScenePos(m_last);
    e.setLastPos(m_item->mapFromScene(m_last));
    e.setScreenPos(scenePos.toPoint());
    e.setLastScreenPos(m_last.toPoint());
    e.setButtonDownScenePos(Qt::LeftButton, m_down);
    e.setButtonDownPos(Qt::LeftButton, m_item->mapFromScene(m_down));
    e.setButtonDownScreenPos(Qt::LeftButton, m_down.toPoint());
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    e.setAccepted(true);
    if (m_item->scene())
      m_item->scene()->sendEvent(m_item, &e);
    else
      QCoreApplication::sendEvent(m_item->toGraphicsObject(), &e);
  }

  QGraphicsItem* m_item;
  QPointF m_down;
  QPointF m_last;
};

// Clicks a child button as a finger would: press and release at its centre.
inline void clickItem(QGraphicsItem* item) {
  Pointer p(item);
  p.clickAt(item->boundingRect().center());
}

// Runs the deferred deletes the page's toolClose asks for.
inline void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace insttest
