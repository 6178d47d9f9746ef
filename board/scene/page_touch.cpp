// Touch input: a stroke per finger, the palm eraser, two-finger pan and
// pinch, the objects' own gestures, touch erasers; and the first finger of a
// sequence handed to the mouse handlers, as the desktop does elsewhere.
#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QTouchEvent>

#include <cmath>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"
#include "board/objects/curve_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/scene/page_scene.h"

namespace {

// Shared by all pages; only the page being shown receives touch events.
bool g_touchClockStarted = false;
// Set when event() sees its first event and afterwards only by the drawing branch of handleTouch;
// a gap of more than 1000 ms after it clears touchActive in event() and zeroes the finger count in
// handleTouch.
int g_lastTouchTime = 0;
// Fingers now drawing a stroke: raised by startTouchStroke, lowered by dropFinger, and zeroed
// whenever a sequence ends, a palm or pan starts, or another mode handles the touch.
int g_activeTouchCount = 0;

bool isTouchType(QEvent::Type type) {
  return type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
         type == QEvent::TouchCancel;
}

// Mode 23, which the palm sets, is among these, so a palm's later events reach the eraser branch
// of handleTouch until it lifts.
bool isEraserMode(int mode) { return mode == 21 || mode == 23 || mode == 24 || mode == 25; }

// Clamped at zero, so a release after the count was already reset cannot make it negative.
void dropFinger() { g_activeTouchCount = qMax(0, g_activeTouchCount - 1); }

enum WidthStage { FirstPoint, MovedPoint, ReleasedPoint };

}  // namespace

int PageScene::lastTouchTime() { return g_lastTouchTime; }
int PageScene::activeTouchCount() { return g_activeTouchCount; }

// Non-finite, zero and negative factors are ignored; each object scales about the scene rect's
// centre, so with factor 1.2 a point 100 units right of the centre ends 120 units right of it.
void PageScene::scaleAllObjects(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  const QPointF centre = sceneRect().center();
  if (twoFingerActive) setIndexAside();
  changeWholePage([&] {
    for (BaseObject* object : objects) object->scaleItemAtScene(centre, factor, factor);
  }, LayerEffect::Redrawn, 0, 0);
}

// The clock starts at the first event of any kind, so the first non-touch event is not mistaken
// for a long pause after a touch.
bool PageScene::event(QEvent* event) {
  const int now = elapsedMsecs();
  if (!g_touchClockStarted) {
    g_touchClockStarted = true;
    g_lastTouchTime = now;
  }
  if (!isTouchType(event->type())) {
    if (now - g_lastTouchTime > 1000) touchActive = false;
    return QGraphicsScene::event(event);
  }
  auto* touch = static_cast<QTouchEvent*>(event);
  touch->accept();
  if (event->type() == QEvent::TouchCancel)
    cancelTouch();
  else
    handleTouch(touch, now);
  // Runs after the touch handling, for every touch event including a cancel, so the mouse handlers
  // see the first finger whatever mode is active.
  feedFirstFinger(touch);
  // Ids may be reused by the next sequence, so fingers marked as on an instrument are forgotten
  // when one ends.
  if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) toolTouchIds.clear();
  return true;
}

// Undoes every touch state handleTouch can enter: drawn strokes are committed, a pan ends with the
// same moveObjects call handleTouch uses, and a palm restores the saved mode.
void PageScene::cancelTouch() {
  // The fingers are gone: their strokes end as they are.
  if (!touchStrokes.isEmpty()) {
    commitPendingCommands();
    emit updatePage(this);
  }
  touchStrokes.clear();
  g_activeTouchCount = 0;
  touchActive = false;
  if (twoFingerActive) {
    twoFingerActive = false;
    moveObjects(objects, 0, 0, true);
    emit sendUpdatePage(this);
  }
  if (palmEraser) {
    drawMode = savedMode;
    palmEraser = false;
    closeGesture();
    hideEraser();
  }
}

// Tried in order, each returning when it takes the event: palm, two-finger start and pan or pinch,
// drawing with curves, the gesture modes 20 and 26, the eraser modes; any other mode just resets
// the touch state.
void PageScene::handleTouch(QTouchEvent* event, int now) {
  const QList<QTouchEvent::TouchPoint> points = event->touchPoints();
  const double desktop = desktopWidth();

  // A palm: the point eraser of its size for as long as it touches.
  if (isCurveType(drawMode) && !rightDown && !palmEraser) {
    // The palm size grows with the desktop width: 32 at 1280, 48 at 1920; a newly pressed contact
    // wider or taller than that is a palm.
    const double palm = desktop * 32 / 1280;
    for (const QTouchEvent::TouchPoint& point : points) {
      const QSizeF contact = point.sceneRect().size();
      if (point.state() != Qt::TouchPointPressed || (contact.width() <= palm && contact.height() <= palm))
        continue;
      eraserSize = contact;
      savedMode = drawMode;
      palmEraser = true;
      touchActive = true;
      drawMode = 23;
      commitPendingCommands();
      touchStrokes.clear();
      g_activeTouchCount = 0;
      emit updatePage(this);
      return;
    }
  }

  // Two fingers pan only when the second arrives within 50 ms of a lone press: first at 1000 ms
  // and second at 1030 ms pans, at 1080 ms both draw.
  if (points.size() == 1 && points.first().state() == Qt::TouchPointPressed) lastSinglePressTime = now;

  if (points.size() == 2 && !twoFingerActive && !palmEraser && selectedItems().isEmpty() &&
      now - lastSinglePressTime < 50 &&
      lineLength(points.at(0).scenePos(), points.at(1).scenePos()) < desktop * 150 / 1280) {
    twoFingerActive = true;
    pinchPoints[0] = panPoints[0] = points.at(0).scenePos();
    pinchPoints[1] = panPoints[1] = points.at(1).scenePos();
    // Strokes already begun by either finger are committed as they are before the pan takes over.
    abortMouseGesture();
    commitPendingCommands();
    touchStrokes.clear();
    g_activeTouchCount = 0;
  }

  if (twoFingerActive && !rightDown) {
    // Any contact count but two ends the pan, even when a finger is added.
    if (points.size() != 2) {
      twoFingerActive = false;
      moveObjects(objects, 0, 0, true);
      emit sendUpdatePage(this);
      return;
    }
    const QPointF p0 = points.at(0).scenePos();
    const QPointF p1 = points.at(1).scenePos();
    const double before = lineLength(pinchPoints[0], pinchPoints[1]);
    // Coinciding fingers give a zero distance, and no ratio is taken from it.
    if (before > 0) {
      const double ratio = lineLength(p0, p1) / before;
      // The baseline moves only when a scale is applied, so small changes add up: from 100 apart,
      // 105 does nothing and 112 scales by 1.12 and becomes the new baseline.
      if (std::fabs(ratio - 1) > 0.1) {
        scaleAllObjects(ratio);
        pinchPoints[0] = p0;
        pinchPoints[1] = p1;
      }
    }
    // The pan follows the midpoint of the two fingers, and panPoints moves on every event, so each
    // move shifts the objects only by the step since the last.
    const double dx = (p0.x() + p1.x()) * 0.5 - (panPoints[0].x() + panPoints[1].x()) * 0.5;
    const double dy = (p0.y() + p1.y()) * 0.5 - (panPoints[0].y() + panPoints[1].y()) * 0.5;
    moveObjects(objects, dx, dy, false);
    panPoints[0] = p0;
    panPoints[1] = p1;
    return;
  }

  if (isCurveType(drawMode) && !rightDown) {
    if (now - g_lastTouchTime > 1000) g_activeTouchCount = 0;
    g_lastTouchTime = now;
    // A lone finger pressed on an instrument while nothing is being touched is left wholly to the
    // instrument.
    if (points.size() == 1 && !touchActive && isOnTool(points.first().scenePos())) return;
    for (const QTouchEvent::TouchPoint& point : points) {
      switch (point.state()) {
        case Qt::TouchPointPressed:
          if (isOnTool(point.scenePos()))
            toolTouchIds.insert(point.id());
          else
            startTouchStroke(point, true);
          break;
        case Qt::TouchPointMoved:
          if (toolTouchIds.contains(point.id())) break;
          if (BaseObject* stroke = touchStrokes.value(point.id()))
            addStrokePoint(stroke, touchWidthPoint(point, MovedPoint), false);
          else
            startTouchStroke(point, false);
          break;
        case Qt::TouchPointReleased: {
          // Only a finger that drew lowers the count: a finger lifted off an
          // instrument must not end the other finger's stroke halfway.
          toolTouchIds.remove(point.id());
          BaseObject* stroke = touchStrokes.take(point.id());
          if (stroke) {
            dropFinger();
            addStrokePoint(stroke, touchWidthPoint(point, ReleasedPoint), false);
            if (auto* curve = dynamic_cast<CurveObject*>(stroke)) curve->finishStroke();
            // Each recognising stroke goes to the recogniser as its finger lifts.
            if (stroke->objectType() == IntelligenceCurveType) commitStroke(stroke);
          }
          // When no drawing finger remains, all pending strokes are committed together and the
          // page is updated once.
          if (g_activeTouchCount == 0 || touchStrokes.isEmpty()) {
            g_activeTouchCount = 0;
            commitPendingCommands();
            emit updatePage(this);
            touchActive = false;
            touchStrokes.clear();
          }
          break;
        }
        default:
          break;
      }
    }
    return;
  }

  if (drawMode == 20 || drawMode == 26) {
    if (points.size() >= 2) {
      const QList<BaseObject*> all = objects;
      for (BaseObject* object : all)
        if (holdsObject(object)) object->touchGesture(points);
      touchActive = true;
      finishRubberBand(points.first().scenePos());
    } else {
      touchActive = false;
      g_activeTouchCount = 0;
    }
    return;
  }

  if (isEraserMode(drawMode)) {
    if (!points.isEmpty()) {
      const QTouchEvent::TouchPoint& first = points.first();
      const QSizeF contact = first.sceneRect().size();
      // A zero-size contact keeps the previous eraser size; otherwise each side is at least 20, so
      // a 12 by 30 contact erases 20 by 30.
      if (contact.width() > 0 && contact.height() > 0)
        eraserSize = QSizeF(qMax(20.0, contact.width()), qMax(20.0, contact.height()));
      eraseAt(first.scenePos());
    }
    // The palm ends with its sequence, however many contacts it lifts as.
    if (palmEraser && (event->type() == QEvent::TouchEnd || event->touchPointStates() == Qt::TouchPointReleased)) {
      drawMode = savedMode;
      palmEraser = false;
      closeGesture();
      hideEraser();
    }
    touchActive = true;
    g_activeTouchCount = 0;
    return;
  }

  touchActive = false;
  g_activeTouchCount = 0;
}

// When createCurve gives no object nothing is counted or stored; otherwise the stroke is pending
// on the page and found by its finger id on later moves and the release.
void PageScene::startTouchStroke(const QTouchEvent::TouchPoint& point, bool pressed) {
  BaseObject* stroke = nullptr;
  createCurve(&stroke);
  if (!stroke) return;
  ++g_activeTouchCount;
  touchActive = true;
  const QPointF pos = point.scenePos();
  const QPointF first = drawMode == MaobiCurveType ? touchWidthPoint(point, pressed ? FirstPoint : -1) : pos;
  addStrokePoint(stroke, first, false);
  // In this mode a stroke begun on the right half of the scene is blue.
  if (drawMode == TwoPenCurveType && pos.x() > sceneRect().width() * 0.5) stroke->setColor(Qt::blue);
  pendAddObject(stroke);
  touchStrokes.insert(point.id(), stroke);
}

// When the device reports the contact size it is the width; otherwise the width is simulated: a
// first point resets it to penWidth, moves longer than 4 units thin it by one and shorter ones
// thicken it by one. With penWidth 8 it stays within 4 to 12.
QPointF PageScene::touchWidthPoint(const QTouchEvent::TouchPoint& point, int stage) {
  const QPointF pos = point.scenePos();
  if (drawMode != MaobiCurveType) return pos;
  const int w = int(point.sceneRect().width());
  const int h = int(point.sceneRect().height());
  if (w > 0 && h > 0) return encodeWidthPoint(pos, w, h);
  switch (stage) {
    case FirstPoint:
      brushWidth = penWidth;
      lastPoint = pos;
      break;
    case MovedPoint:
      if (lineLength(lastPoint, pos) > 4) {
        --brushWidth;
        // The floor is at least 1: with penWidth 1, half is 0 and the width stays 1.
        if (brushWidth < penWidth / 2) brushWidth = qMax(penWidth / 2, 1);
      } else {
        brushWidth = qMin(brushWidth + 1, penWidth * 3 / 2);
      }
      lastPoint = pos;
      break;
    default:  // released, or a finger first seen moving: the width stays
      break;
  }
  return encodeWidthPoint(pos, brushWidth, brushWidth);
}

// --- The first finger as the mouse ----------------------------------------------------------

void PageScene::sendStandInMouse(int type, const QPointF& scenePos, const QPoint& screenPos) {
  QGraphicsSceneMouseEvent mouse(static_cast<QEvent::Type>(type));
  mouse.setScenePos(scenePos);
  mouse.setScreenPos(screenPos);
  mouse.setLastScenePos(standInLastScene);
  mouse.setLastScreenPos(standInLastScreen);
  mouse.setButtonDownScenePos(Qt::LeftButton, standInDownScene);
  mouse.setButtonDownScreenPos(Qt::LeftButton, standInDownScreen);
  // Press and release carry the left button; every event but the release reports it held.
  mouse.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
  mouse.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
  mouse.setSource(Qt::MouseEventSynthesizedByApplication);
  // Left unaccepted so that a handler has to accept it, as with a real press.
  mouse.setAccepted(false);
  standInLastScene = scenePos;
  standInLastScreen = screenPos;
  QCoreApplication::sendEvent(this, &mouse);
}

// Only the first finger pressed in a sequence acts as the mouse; once it lifts, standInSpent stops
// any other finger from taking over until the sequence ends.
void PageScene::feedFirstFinger(QTouchEvent* event) {
  const QList<QTouchEvent::TouchPoint> points = event->touchPoints();
  if (standInId < 0 && !standInSpent && event->type() != QEvent::TouchCancel) {
    for (const QTouchEvent::TouchPoint& point : points) {
      if (point.state() != Qt::TouchPointPressed) continue;
      standInId = point.id();
      standInDownScene = standInLastScene = point.scenePos();
      standInDownScreen = standInLastScreen = point.screenPos().toPoint();
      sendStandInMouse(QEvent::GraphicsSceneMousePress, point.scenePos(), standInDownScreen);
      break;
    }
  } else if (standInId >= 0) {
    for (const QTouchEvent::TouchPoint& point : points) {
      if (point.id() != standInId) continue;
      if (point.state() == Qt::TouchPointMoved) {
        sendStandInMouse(QEvent::GraphicsSceneMouseMove, point.scenePos(), point.screenPos().toPoint());
      } else if (point.state() == Qt::TouchPointReleased) {
        standInId = -1;
        standInSpent = true;
        sendStandInMouse(QEvent::GraphicsSceneMouseRelease, point.scenePos(), point.screenPos().toPoint());
      }
      break;
    }
  }
  if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
    if (standInId >= 0) {
      standInId = -1;
      sendStandInMouse(QEvent::GraphicsSceneMouseRelease, standInLastScene, standInLastScreen);
    }
    standInSpent = false;
  }
}

// No release event is sent: the grab and rubber band are dropped directly, and standInSpent keeps
// the rest of the sequence away from the mouse handlers.
void PageScene::abortMouseGesture() {
  // Two fingers pan the page: the first finger's mouse gesture ends where it is.
  if (standInId < 0) return;
  standInId = -1;
  standInSpent = true;
  if (rubberBand) rubberBand->hide();
  if (QGraphicsItem* grabber = mouseGrabberItem()) grabber->ungrabMouse();
  leftDown = false;
  currentObject = nullptr;
}
