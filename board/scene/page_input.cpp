// Mouse input by drawing mode: strokes, figures, lines and tables by drag,
// the rubber band, the erasers and roaming the whole page.
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPath>

#include "board/objects/base_object.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/scene/base_tool.h"
#include "board/scene/page_scene.h"

#if __has_include("board/objects/table_object.h")
#include "board/objects/table_object.h"
// Defined only when the table header is present, so the release handler calls fitRect only in that
// build.
#define ZEV_HAVE_TABLE 1
#endif

namespace {

// Modes 2 through 9, plus MaobiCurveType, draw free strokes: mode 9 counts, mode 10 does not.
bool isStrokeMode(int mode) { return (mode >= 2 && mode <= 9) || mode == MaobiCurveType; }
bool isEraserMode(int mode) { return mode == 21 || mode == 23 || mode == 24 || mode == 25; }

}  // namespace

// The press handler reads shapeKind when it creates the figure, so it must be set before the next
// press.
void PageScene::setFigureMode(int kind) {
  setMode(11);
  shapeKind = kind;
}

void PageScene::setLineMode(int kind) {
  setMode(12);
  shapeKind = kind;
}

// Only the topmost item at the point is tested. It counts when it is a tool or a direct child of
// one; a deeper descendant does not.
bool PageScene::isOnTool(const QPointF& point) const {
  QGraphicsItem* item = itemAt(point, QTransform());
  if (!item) return false;
  for (BaseTool* tool : tools)
    if (item == tool || item->parentItem() == tool) return true;
  return false;
}

void PageScene::endGesture() {
  // Commands are committed only when a gesture left some behind, so an idle call adds no undo step
  // and sends no page update.
  if (!pendingCommands.isEmpty() || !touchStrokes.isEmpty()) {
    commitPendingCommands();
    touchStrokes.clear();
    emit updatePage(this);
  }
  closeGesture();
  twoFingerActive = false;
  currentObject = nullptr;
  leftDown = false;
  rightDown = false;
  if (rubberBand) rubberBand->hide();
  if (eraserRect) eraserRect->hide();
  // Without this, a grabbing item would keep receiving moves after the gesture ended.
  if (QGraphicsItem* grabber = mouseGrabberItem()) grabber->ungrabMouse();
}

// --- Mouse handlers ------------------------------------------------------------------------

void PageScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  const QPointF p = event->scenePos();
  // Presses on an instrument go to Qt's default handling, so the instrument takes the drag and no
  // scene state is set.
  if (isOnTool(p)) {
    QGraphicsScene::mousePressEvent(event);
    return;
  }
  pressPos = p;
  lastPoint = p;
  // A right press only records where it started: its moves roam the page, and its release may open
  // the menu.
  if (event->button() == Qt::RightButton) {
    rightDown = true;
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  leftDown = true;
  const int mode = drawMode;
  if (isStrokeMode(mode)) {
    if (touchActive) return;
    // Each brush stroke starts at the pen width, and the moves then thin or thicken it.
    if (mode == MaobiCurveType) brushWidth = penWidth;
    BaseObject* stroke = nullptr;
    createCurve(&stroke);
    // When no curve was created, currentObject stays null, and the move and release handlers
    // ignore the drag.
    if (!stroke) return;
    currentObject = stroke;
    addStrokePoint(stroke, mode == MaobiCurveType ? encodeWidthPoint(p, brushWidth, brushWidth) : p, false);
    // The add is pended, not pushed, and is committed together with the finished stroke on
    // release.
    pendAddObject(stroke);
    // Strokes begun in the right half of the page turn blue: on a page 1000 wide, a press at x 600
    // gives blue.
    if (mode == TwoPenCurveType && p.x() > sceneRect().width() * 0.5) stroke->setColor(Qt::blue);
    return;
  }
  // The press point is cut to whole units, with zero size: (12.7, 30.2) becomes (12, 30).
  const QRectF atPress(QPointF(int(p.x()), int(p.y())), QSizeF(0, 0));
  switch (mode) {
    case FigureObjectType:
      currentObject = createFigure(shapeKind, atPress);
      pushAddObject(currentObject, false);
      break;
    case LineObjectType:
      currentObject = createLine(shapeKind, p, p);
      pushAddObject(currentObject, false);
      break;
    case TableObjectType:
      currentObject = createTable(atPress);
      pushAddObject(currentObject, false);
      break;
    case 20:
      if (touchActive) return;
      // When an item lies under the point, no band starts and Qt's handling can select or move
      // that item.
      if (!beginRubberBand(p)) QGraphicsScene::mousePressEvent(event);
      break;
    default:
      // Erasers act at the press itself, not only on moves.
      if (isEraserMode(mode)) eraseAt(p);
      break;
  }
}

void PageScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  const QPointF p = event->scenePos();
  if (!leftDown && !rightDown) {
    // An instrument dragged faster than it follows still owns the pointer.
    if (isOnTool(p) || mouseGrabberItem()) QGraphicsScene::mouseMoveEvent(event);
    return;
  }
  // The step from the previous event feeds both the right-button roam and the mode 26 roam.
  const QPointF step = p - event->lastScenePos();
  if (!leftDown) {
    // A right drag roams in every mode. Its steps stay open (close false) until the release closes
    // them.
    roamStep(step.x(), step.y(), false);
    return;
  }
  const int mode = drawMode;
  if (isStrokeMode(mode)) {
    if (touchActive || !currentObject) return;
    if (mode == MaobiCurveType) {
      // A fast pointer thins the brush, a slow one thickens it, a unit per event.
      if (lineLength(lastPoint, p) > 5)
        brushWidth = qMax(brushWidth - 1, penWidth / 2);
      else
        brushWidth = qMin(brushWidth + 1, penWidth * 3 / 2);
      addStrokePoint(currentObject, encodeWidthPoint(p, brushWidth, brushWidth), false);
      // lastPoint moves only here, so the speed test measures the distance of a single event. With
      // pen 10, the width stays between 5 and 15.
      lastPoint = p;
    } else {
      addStrokePoint(currentObject, p, false);
    }
    return;
  }
  switch (mode) {
    case FigureObjectType:
    case TableObjectType:
      // The rectangle is rebuilt from the press point each time, so dragging in any direction
      // works.
      if (currentObject) recordSetRect(currentObject, rectFromPoints(pressPos, p));
      break;
    case LineObjectType:
      // The cast skips a current object that is not a line.
      if (auto* line = dynamic_cast<LineObject*>(currentObject)) line->setEndPoint(p);
      break;
    case 20:
      if (touchActive) return;
      if (!updateRubberBand(p)) QGraphicsScene::mouseMoveEvent(event);
      break;
    case 26:
      roamStep(step.x(), step.y(), false);
      break;
    default:
      if (isEraserMode(mode) && !touchActive) eraseAt(p);
      break;
  }
}

void PageScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  const QPointF p = event->scenePos();
  if (event->button() == Qt::RightButton) {
    // A right release with no right press on record (for example, pressed on a tool) goes to Qt
    // when a tool or grabber is involved.
    if (!rightDown) {
      if (isOnTool(p) || mouseGrabberItem()) QGraphicsScene::mouseReleaseEvent(event);
      return;
    }
    rightDown = false;
    // A right drag roamed: its steps take back as one.
    closeGesture();
    // A right drag under 20 units counts as a click. From (100,100) to (110,110) is about 14, so
    // the menu opens; a longer drag only roamed.
    if (lineLength(pressPos, p) < 20) {
      BaseObject* object = nullptr;
      // Over a text, the item found is its child text item: the menu is the object's.
      if (QGraphicsItem* item = itemAt(p, QTransform())) {
        auto* candidate = dynamic_cast<BaseObject*>(item->topLevelItem()->toGraphicsObject());
        // holdsObject leaves out anything not among the page's objects. Clicking empty space or a
        // tool then opens the menu with a null object.
        if (candidate && holdsObject(candidate)) object = candidate;
      }
      emit popMenu(object, event->screenPos());
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (!leftDown) {
    if (isOnTool(p) || mouseGrabberItem()) QGraphicsScene::mouseReleaseEvent(event);
    return;
  }
  leftDown = false;
  const int mode = drawMode;
  BaseObject* object = currentObject;
  // Cleared before any early return, so the next press never extends a finished object.
  currentObject = nullptr;
  if (isStrokeMode(mode)) {
    if (touchActive || !object) return;
    // The last point is flagged as final before the stroke is finished and committed.
    addStrokePoint(object, mode == MaobiCurveType ? encodeWidthPoint(p, brushWidth, brushWidth) : p, true);
    if (auto* curve = dynamic_cast<CurveObject*>(object)) curve->finishStroke();
    commitPendingCommands();
    emit updatePage(this);
    return;
  }
  switch (mode) {
    case FigureObjectType:
      if (!object) break;
      // The release point sets the final rectangle, since the last move may not have reached it.
      recordSetRect(object, rectFromPoints(pressPos, p));
      emit updatePage(this);
      emit sendUpdateObject(object);
      break;
    case LineObjectType:
      if (!object) break;
      emit updatePage(this);
      emit sendUpdateObject(object);
      break;
    case TableObjectType:
      if (!object) break;
      recordSetRect(object, rectFromPoints(pressPos, p));
#ifdef ZEV_HAVE_TABLE
      if (auto* table = dynamic_cast<TableObject*>(object)) table->fitRect();
#endif
      // After a table is drawn, the mode switches to 20.
      applyMode(20);
      emit updatePage(this);
      emit sendUpdateObject(object);
      break;
    case 20:
      // Without a visible band (the press fell on an item), the release goes to Qt.
      if (!finishRubberBand(p)) QGraphicsScene::mouseReleaseEvent(event);
      break;
    case 26: {
      const QPointF step = p - event->lastScenePos();
      // The release step is passed with close true, which ends the roam gesture.
      roamStep(step.x(), step.y(), true);
      emit updatePage(this);
      break;
    }
    default:
      if (isEraserMode(mode)) {
        // The erase steps of the whole drag take back as one.
        closeGesture();
        hideEraser();
      }
      break;
  }
}

// --- Rubber band --------------------------------------------------------------------------

bool PageScene::beginRubberBand(const QPointF& point) {
  // Any item under the point blocks the band. Otherwise the selection is cleared and the band
  // starts as a 5 by 5 square.
  if (!items(point, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform()).isEmpty()) return false;
  clearSelection();
  rubberBand->setRect(QRectF(point, QSizeF(5, 5)));
  rubberBand->show();
  return true;
}

bool PageScene::updateRubberBand(const QPointF& point) {
  // Returns false when no band was started, so moves reach Qt's handling instead.
  if (!rubberBand->isVisible()) return false;
  rubberBand->setRect(rectFromPoints(pressPos, point));
  return true;
}

bool PageScene::finishRubberBand(const QPointF& point) {
  if (!rubberBand->isVisible()) return false;
  rubberBand->hide();
  QPainterPath area;
  area.addRect(rectFromPoints(pressPos, point));
  setSelectionArea(area, Qt::IntersectsItemShape, QTransform());
  return true;
}

// --- Erasers and roaming ------------------------------------------------------------------

void PageScene::eraseAt(const QPointF& point) {
  // The eraser is centred on the point: a 40 by 40 eraser at (100,100) covers (80,80)-(120,120).
  const QRectF eraser(point.x() - eraserSize.width() * 0.5, point.y() - eraserSize.height() * 0.5,
                      eraserSize.width(), eraserSize.height());
  if (!eraserRect->isVisible()) eraserRect->show();
  eraserRect->setRect(eraser);
  // In every eraser mode, unlocked visible strokes lying wholly inside the eraser are deleted
  // first; the mode then decides what happens to the items it touches.
  eraseStrokesInRect(eraser);
  const QList<BaseObject*> hit =
      unlockedObjects(items(eraser, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform()));
  switch (drawMode) {
    case 21:
      pushDeleteObjects(hit);
      break;
    case 23:
    case 24:
      pointErase(hit, eraser, false);
      break;
    case 25:
      imageErase(hit, eraser, false);
      break;
    default:
      break;
  }
}

void PageScene::eraseStrokesInRect(const QRectF& rect) {
  // Locked ink stays, and nothing is deleted unseen.
  QList<BaseObject*> inside;
  // Only strokes whose whole scene rectangle lies inside go; strokes merely touched are left to
  // the mode.
  for (BaseObject* object : objects)
    if (isCurveType(object->objectType()) && !object->isLocked() && object->isVisible() &&
        rect.contains(object->sceneRect()))
      inside.append(object);
  pushDeleteObjects(inside);
}

void PageScene::hideEraser() {
  eraserRect->hide();
  emit sendUpdatePage(this);
  emit updatePage(this);
}

void PageScene::roamStep(double dx, double dy, bool close) {
  // The offset adds up over all steps so resetRoam can undo them: steps (5,0) and (3,-2) give
  // (8,-2), and a reset then moves by (-8,2).
  roamOffset += QPointF(dx, dy);
  moveObjects(objects, dx, dy, close);
}

void PageScene::resetRoam() {
  // With nothing roamed, no move is recorded and no update is sent.
  if (roamOffset.x() == 0 && roamOffset.y() == 0) return;
  moveObjects(objects, -roamOffset.x(), -roamOffset.y(), true);
  roamOffset = QPointF();
  emit updatePage(this);
}
