/*
 * Holds one whiteboard page as a graphics scene: it owns the page's objects and recorded commands,
 * keeps their stacking list and an id index, and turns pen input, drags and setting changes into
 * undo steps and recorder commands. Stroke points are applied at once but stay pending until
 * commitStrokes turns them into an add step plus recorded point commands. Drag commands are
 * applied and gathered until closeGesture wraps them in one macro step. Each edit first stops a
 * running replay. For large whole-page moves the scene sets its item index aside and shifts a
 * cached object layer, and it restores both when the gesture ends. A separate ink image shows live
 * strokes until they are committed.
 */
#include "board/scene/page_scene.h"

#include <QBuffer>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <vector>

#include "board/objects/audio_object.h"
#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/objects/video_object.h"
#include "board/scene/animate_manager.h"
#include "board/scene/base_tool.h"
#include "board/scene/command.h"
#include "board/scene/recorder.h"
#include "board/scene/undo_cmd.h"

#if __has_include("board/objects/combine_object.h")
#include "board/objects/combine_object.h"
// Defined only when the group header exists; without it the combine functions do nothing.
#define ZEV_HAVE_COMBINE 1
#endif
#if __has_include("board/objects/table_object.h")
#include "board/objects/table_object.h"
// Defined only when the table header exists; without it the table creators leave their output
// empty or return null.
#define ZEV_HAVE_TABLE 1
#endif

namespace {

// The last mode set on any page; two-pen writing (9) is a whole-view state.
int g_lastMode = 20;

// The page left last keeps its object layer: going back to it is the most
// common switch, and its first paint is then a copy of the layer.
PageScene* g_pageLeft = nullptr;

// The pens draw 3 px and wider; closer points add nothing visible.
bool isSoftMode(int mode) { return mode == SoftCurveType || mode == ObjectCurveType; }

}  // namespace

// --- Construction and destruction ----------------------------------------------------

PageScene::PageScene(QObject* parent) : QGraphicsScene(parent) {
  version = fileVersion();
  backgroundColor = QColor(255, 255, 255, 255);
  // Parented to the scene, yet the destructor deletes it explicitly so that it goes before the
  // owned objects and commands.
  stack = new QUndoStack(this);
  // Connected only if the parent view declares the slot; a scene with no parent or a view without
  // the slot stays unconnected.
  connectToView(stack, SIGNAL(canUndoChanged(bool)), SLOT(canUndoChanged(bool)));
  connectToView(stack, SIGNAL(canRedoChanged(bool)), SLOT(canRedoChanged(bool)));

  m_recorder = new Recorder(this);
  // Each recorder update repaints the whole scene rather than one area.
  connect(m_recorder, &Recorder::update, this, [this] { update(); });
  connectToView(m_recorder, SIGNAL(playState(int)), SLOT(playStateChange(int)));
  connectToView(m_recorder, SIGNAL(playProgress(int, int)), SLOT(playProgress(int, int)));

  // Starts in the same mode as the file-wide last mode, and applyMode keeps the selection only in
  // this mode.
  drawMode = 20;
  penColor = QColor(0, 0, 0);
  penWidth = 3;
  transparence = 1.0;
  id = newUniqueId();
  lineStyle = 0;
  backgroundLayout = 2;
  fillColor = QColor(0, 0, 0, 0);

  QPen bandPen(Qt::red, 1.0, Qt::DashDotLine);
  // Starts hidden and above the objects at z value 3, the same level given to tools and the other
  // helper items.
  rubberBand = addRect(QRectF(0, 0, 10, 10), bandPen, Qt::NoBrush);
  rubberBand->setZValue(3);
  rubberBand->hide();
  QPen eraserPen(Qt::red, 2.0, Qt::DashDotLine);
  // Its 40 by 40 size matches the initial eraserSize set at the end of the constructor.
  eraserRect = addRect(QRectF(0, 0, 40, 40), eraserPen, QBrush(Qt::white));
  eraserRect->setZValue(3);
  eraserRect->hide();

  QFont textFont = font();
  textFont.setPixelSize(12);
  // An empty text item at z value 3, sitting above the objects.
  textItem = addText(QString(), textFont);
  textItem->setZValue(3);

  pressPos = QPointF(400, 300);
  // Every change the scene announces marks that part of the object layer
  // for redrawing. (Listening makes the toolkit announce item updates
  // through this signal, and the views follow it too.)
  connect(this, &QGraphicsScene::changed, this, &PageScene::markObjectLayer);
  // A selected object is painted by itself, with its handles.
  connect(this, &QGraphicsScene::selectionChanged, this, [this] { layeredStale = true; });
  // A tool pick, a replay, a click on an object or a line, a rubber band, an
  // object removed while selected: each changes the selection here.
  connect(this, &QGraphicsScene::selectionChanged, this, &PageScene::refreshActionsLater);
  // The grid is off by default; these are the pen and the 50 by 50 cell used once it is shown.
  m_gridPen = QPen(QColor(200, 200, 200, 255), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  m_gridWidth = m_gridHeight = 50;
  m_gridVisible = false;
  // The ink layer waits for the first stroke: a document of many pages
  // would otherwise hold a desktop-sized image per page.
  eraserSize = QSizeF(40, 40);
}

// Teardown order matters: signals are cut, then the animations, recorder and history go, then the
// owned objects and commands, then the tools.
PageScene::~PageScene() {
  // Items deleted with the page leave the selection: no refresh for a page gone.
  disconnect(this, &QGraphicsScene::selectionChanged, this, &PageScene::refreshActionsLater);
  // Stops deactivate on another page from reaching this scene through the file-wide pointer after
  // it is gone.
  if (g_pageLeft == this) g_pageLeft = nullptr;
  // The history goes first: it refers to objects and Commands but owns neither.
  // Running animations edit the page on their timers.
  delete animations;
  animations = nullptr;
  // Closing is no edit: the page is not completed, and the view hears nothing.
  m_recorder->disconnect();
  delete m_recorder;
  m_recorder = nullptr;
  // Deleted before freeOwned, so the undo steps never outlive the objects they name.
  delete stack;
  stack = nullptr;
  freeOwned();
  // Each tool is cut off from the scene before removal, so a toolClose during deletion cannot
  // touch the tools list.
  for (BaseTool* tool : tools) {
    disconnect(tool, nullptr, this, nullptr);
    removeItem(tool);
    delete tool;
  }
  tools.clear();
}

// Frees everything the page adopted. Commands go first, then objects in an order where every group
// dies before the members it lists, and finally every index and cache that names them is cleared.
void PageScene::freeOwned() {
  qDeleteAll(ownedCommands);
  ownedCommands.clear();
  ownedCommandSet.clear();
  pendingCommands.clear();
  pendingSteps.clear();

  // Off the scene and out of every group item first, so no deletion reaches
  // an item through another.
  for (BaseObject* object : ownedObjects) {
    // Disconnecting first means no signal from an object being torn down reaches the scene or the
    // view.
    disconnectFromPage(object);
    // Only top-level items are removed here; removing a parent item from the scene takes its
    // children with it.
    if (object->scene() == this && !object->parentItem()) removeItem(object);
  }
  // A second pass detaches any child still under a parent, so no deletion reaches an item through
  // its parent.
  for (BaseObject* object : ownedObjects) {
    if (object->parentItem()) object->setParentItem(nullptr);
    if (object->scene() == this) removeItem(object);
  }
  // A group still lists its members while it is destroyed: groups go before
  // the objects they list.
  QHash<BaseObject*, int> listedBy;
  // Counts how many owned objects list each owned child. Example: group G lists A and B, so A and
  // B count 1 and G counts 0; only G is ready, and deleting G drops A and B to 0.
  for (BaseObject* object : ownedObjects)
    for (BaseObject* child : object->childObjects())
      if (ownedObjectSet.contains(child)) ++listedBy[child];
  QList<BaseObject*> ready;
  for (BaseObject* object : ownedObjects)
    if (listedBy.value(object) == 0) ready.append(object);
  QSet<BaseObject*> freed;
  while (!ready.isEmpty()) {
    // The children are copied before the delete, because the object cannot be asked once it is
    // gone.
    BaseObject* object = ready.takeLast();
    const QList<BaseObject*> children = object->childObjects();
    freed.insert(object);
    delete object;
    for (BaseObject* child : children) {
      if (!ownedObjectSet.contains(child)) continue;
      if (--listedBy[child] == 0) ready.append(child);
    }
  }
  // Anything left here was never reached by the countdown, so it is deleted last.
  for (BaseObject* object : ownedObjects)
    if (!freed.contains(object)) delete object;  // only a listing cycle, which groups refuse
  ownedObjects.clear();
  ownedObjectSet.clear();
  // The stacking list and the id maps are cleared as well, since every entry would now name a
  // freed object.
  objects.clear();
  layeredStale = true;
  objectsById.clear();
  indexedIds.clear();
  touchStrokes.clear();
  currentObject = nullptr;
}

// Connects by signature strings to the parent view, but only when the view has a matching slot;
// this avoids the warning a string connect prints for a missing slot.
void PageScene::connectToView(QObject* sender, const char* signal, const char* slot) {
  QObject* view = parent();
  if (!view || !sender) return;
  // SLOT() prefixes the code digit; the meta-object wants the bare signature.
  const QByteArray normalized = QMetaObject::normalizedSignature(slot + 1);
  if (view->metaObject()->indexOfSlot(normalized.constData()) < 0) return;
  connect(sender, signal, view, slot);
}

// Takes ownership of an object and, recursively, of every child it lists. The set makes a repeated
// call a no-op, so an object is never freed twice.
void PageScene::adoptObject(BaseObject* object) {
  if (!object || ownedObjectSet.contains(object)) return;
  ownedObjectSet.insert(object);
  ownedObjects.append(object);
  for (BaseObject* child : object->childObjects()) adoptObject(child);
}

// Takes ownership once per command, marking it through setAdopted before listing it; null and
// repeats are ignored.
void PageScene::adoptCommand(Command* cmd) {
  if (!cmd || ownedCommandSet.contains(cmd)) return;
  cmd->setAdopted();
  ownedCommandSet.insert(cmd);
  ownedCommands.append(cmd);
}

// --- Objects and instruments ------------------------------------------------------------

void PageScene::addObject(BaseObject* object) {
  // An object already indexed is only announced again through sendObject; it gets no second set of
  // connections and no duplicate list entry.
  if (!object) return;
  if (indexedIds.contains(object)) {
    emit sendObject(object);
    return;
  }
  adoptObject(object);
  // Every placement bumps the revision that the kept page thumbnail is compared against.
  ++contentRevision;
  object->setFlag(QGraphicsItem::ItemIsMovable, true);
  object->setFlag(QGraphicsItem::ItemIsSelectable, true);
  connect(object, &BaseObject::popMenu, this, &PageScene::popMenu);
  connect(object, &BaseObject::contentArrived, this, &PageScene::objectContentArrived);
  connect(object, &BaseObject::moveEx, this, &PageScene::moveObject);
  connect(object, &BaseObject::scaleEx, this, &PageScene::scaleObject);
  connect(object, &BaseObject::rotateEx, this, &PageScene::rotateObject);
  connect(object, &BaseObject::scaleAt, this, &PageScene::scaleAtObject);
  connect(object, &BaseObject::rotateAt, this, &PageScene::rotateAtObject);
  connect(object, &BaseObject::openLinker, this, &PageScene::openLinker);
  connect(object, &BaseObject::selectedChange, this, &PageScene::refreshActionsLater);
  connect(object, &BaseObject::lockChanged, this, &PageScene::refreshActionsLater);
  connect(object, &QGraphicsObject::visibleChanged, this, &PageScene::refreshActionsLater);
  // Text, linker and table objects talk to the view through connectToView, while figures report
  // angle-point drags to the scene.
  switch (object->objectType()) {
    case TextObjectType:
    case LinkerObjectType:
      connectToView(object, SIGNAL(changeText(QTextDocument*)), SLOT(changeText(QTextDocument*)));
      break;
    case TableObjectType:
      connectToView(object, SIGNAL(tableText(TableObject*)), SLOT(tableText(TableObject*)));
      break;
    case FigureObjectType:
      if (auto* figure = dynamic_cast<FigureObject*>(object))
        connect(figure, &FigureObject::moveAnglePoint, this, &PageScene::moveFigureAnglePoint);
      break;
    default:
      break;
  }
  // An object that is already on this scene is not added to it a second time.
  if (object->scene() != this) addItem(object);
  objects.append(object);
  layeredStale = true;
  // The id is stored as it was at placement, so removeObject finds the right bucket even if the
  // object's id changes later.
  indexedIds.insert(object, object->objectId());
  // Each id keeps a list, so objects sharing an id are all indexed; findObjectById chooses among
  // them.
  objectsById[object->objectId()].append(object);
  emit sendObject(object);
  emit objectPlaced(object, true);
}

// Places an object at a given stacking index. An object that is already indexed, or a null one, is
// simply passed to addObject.
void PageScene::insertObject(BaseObject* object, int index) {
  if (!object || indexedIds.contains(object)) {
    addObject(object);
    return;
  }
  addObject(object);
  const int last = objects.size() - 1;
  // An index at or beyond the new last place, or a negative one, leaves the object on top.
  // Example: with 5 objects after the add, last is 4 and index 1 moves it from place 4 to place 1.
  if (index < 0 || index >= last) return;
  objects.move(last, index);
  layeredStale = true;
  // Items of equal z value stack in insertion order; stackBefore moves this one down.
  object->stackBefore(objects.at(index + 1));
}

void PageScene::objectContentArrived() {
  // The page's kept thumbnail no longer shows it.
  ++contentRevision;
  emit contentArrived();
}

// Drops every connection from the object to the scene and to the view, including the string
// connections made by connectToView.
void PageScene::disconnectFromPage(BaseObject* object) {
  disconnect(object, nullptr, this, nullptr);
  if (QObject* view = parent()) disconnect(object, nullptr, view, nullptr);
}

// Takes an indexed object off the page without freeing it; the page still owns it, so an undo can
// place it back. Objects that are not indexed are ignored.
void PageScene::removeObject(BaseObject* object) {
  if (!object || !indexedIds.contains(object)) return;
  ++contentRevision;
  disconnectFromPage(object);
  // Media is stopped so that an object off the page does not keep playing.
  switch (object->objectType()) {
    case AudioObjectType:
      if (auto* a = dynamic_cast<AudioObject*>(object)) a->stop();
      break;
    case VideoObjectType:
      if (auto* v = dynamic_cast<VideoObject*>(object)) v->stop();
      break;
    case FlashObjectType:
      if (auto* f = dynamic_cast<FlashObject*>(object)) f->stop();
      break;
    default:
      break;
  }
  if (object->scene() == this) {
    // Hidden first, the toolkit repaints only where the object was, not the
    // whole page (what it does for a removed item while the scene's changes
    // are listened to).
    const bool shown = object->isVisible() && !object->isSelected();
    // Selected or hidden objects skip the extra processing step. The object is shown again after
    // removal, so it keeps its visible state while it is off the scene.
    if (shown) {
      object->hide();
      QMetaObject::invokeMethod(this, "_q_processDirtyItems", Qt::DirectConnection);
    }
    removeItem(object);
    if (shown) object->show();
  }
  objects.removeAll(object);
  layeredStale = true;
  // Uses the id stored at placement, and erases the bucket once it is empty so that findObjectById
  // sees no stale list.
  const int indexedId = indexedIds.take(object);
  auto same = objectsById.find(indexedId);
  if (same != objectsById.end()) {
    same->removeAll(object);
    if (same->isEmpty()) objectsById.erase(same);
  }
  if (currentObject == object) currentObject = nullptr;
  emit objectPlaced(object, false);
}

// Puts an object on the page for display only: it is neither adopted, indexed nor connected. An
// object already listed or already on any scene is refused.
void PageScene::lendObject(BaseObject* object) {
  if (!object || objects.contains(object) || object->scene()) return;
  ++contentRevision;
  addItem(object);
  objects.append(object);
  layeredStale = true;
}

void PageScene::takeBackObject(BaseObject* object) {
  // Only lent objects come back: indexed objects are refused, and an object that is not in the
  // list returns at once.
  if (!object || indexedIds.contains(object) || !objects.removeAll(object)) return;
  ++contentRevision;
  layeredStale = true;
  if (object->scene() == this) removeItem(object);
}

void PageScene::removeAllObjects() {
  // Works on a copy, because removeObject edits the list while the loop runs.
  const QList<BaseObject*> all = objects;
  for (BaseObject* object : all) removeObject(object);
}

// Registers a tool once, on top of the objects at z value 3. Tools of certain types are wired to
// create figures or lines, but only when the tool actually declares the signal.
void PageScene::addTool(BaseTool* tool) {
  if (!tool || tools.contains(tool)) return;
  tool->setFlag(QGraphicsItem::ItemIsMovable, true);
  tool->setFlag(QGraphicsItem::ItemIsSelectable, true);
  connect(tool, &BaseTool::toolClose, this, &PageScene::toolClose);
  const int type = tool->toolType();
  const QMetaObject* meta = tool->metaObject();
  // Checking with indexOfSignal first keeps a string connect from warning about a tool of that
  // type that lacks the signal.
  if ((type == 104 || type == 105) && meta->indexOfSignal("addFigure(QPainterPath&)") >= 0)
    connect(tool, SIGNAL(addFigure(QPainterPath&)), this, SLOT(addFigure(QPainterPath&)));
  if ((type == 103 || type == 106) && meta->indexOfSignal("addLine(QPointF&,QPointF&)") >= 0)
    connect(tool, SIGNAL(addLine(QPointF&, QPointF&)), this, SLOT(addLine(QPointF&, QPointF&)));
  addItem(tool);
  tools.append(tool);
  tool->setZValue(3);
}

// Handles a tool closing itself. Tools this page does not list, or that were already closed, are
// ignored.
void PageScene::toolClose(BaseTool* tool) {
  if (!tool || !tools.contains(tool)) return;
  tools.removeAll(tool);
  disconnect(tool, nullptr, this, nullptr);
  removeItem(tool);
  // The close often comes from inside the tool's own event handler.
  tool->deleteLater();
  emit updatePage(this);
}

// Returns the object for an id, or null when no object has it.
BaseObject* PageScene::findObjectById(int objectId) const {
  const auto same = objectsById.constFind(objectId);
  if (same == objectsById.constEnd() || same->isEmpty()) return nullptr;
  if (same->size() == 1) return same->first();
  // Shared ids come only from damaged or hand-made files: the first in stacking order wins.
  BaseObject* first = nullptr;
  int firstPlace = objects.size();
  for (BaseObject* object : *same) {
    const int place = objects.indexOf(object);
    if (place >= 0 && place < firstPlace) {
      first = object;
      firstPlace = place;
    }
  }
  return first;
}

// Keeps only this page's indexed and unlocked objects from a list of items; tools, helper items
// and lent objects fall out.
QList<BaseObject*> PageScene::unlockedObjects(const QList<QGraphicsItem*>& items) const {
  QList<BaseObject*> list;
  for (QGraphicsItem* item : items) {
    auto* object = dynamic_cast<BaseObject*>(item->toGraphicsObject());
    if (object && indexedIds.contains(object) && !object->isLocked()) list.append(object);
  }
  return list;
}

// --- Creating the object of a press --------------------------------------------------------

void PageScene::createCurve(BaseObject** out) {
  if (!out || !isCurveType(drawMode)) return;
  BaseObject* stroke = createObject(drawMode);
  if (!stroke) return;
  adoptObject(stroke);
  stroke->setPenWidth(penWidth);
  stroke->setColor(penColor);
  stroke->setTransparence(transparence);
  stroke->setLineStyle(lineStyle);
  // Texture and object curves take the pen texture as well, and a recognising curve reports to the
  // view.
  if (drawMode == TextureCurveType) {
    if (auto* t = dynamic_cast<TextureCurve*>(stroke)) t->setTexture(penTexture, penTextureHeld);
  } else if (drawMode == ObjectCurveType) {
    if (auto* o = dynamic_cast<ObjectCurve*>(stroke)) o->setPixmap(penTexture, penTextureHeld);
  } else if (drawMode == IntelligenceCurveType) {
    connectToView(stroke, SIGNAL(figureRecognize(IntelligenceCurve*)),
                  SLOT(figureRecognize(IntelligenceCurve*)));
  }
  *out = stroke;
}

void PageScene::createFigure(BaseObject** out, int kind, const QRectF& rect) {
  if (!out) return;
  // The style is applied after buildFigure, so the figure's geometry is in place first.
  auto* figure = static_cast<FigureObject*>(createObject(FigureObjectType));
  adoptObject(figure);
  figure->buildFigure(kind, rect);
  figure->setColor(penColor);
  figure->setLineStyle(lineStyle);
  figure->setPenWidth(penWidth);
  figure->setTransparence(transparence);
  figure->setFillColor(fillColor);
  *out = figure;
}

void PageScene::createLine(BaseObject** out, int kind, const QPointF& p1, const QPointF& p2) {
  if (!out) return;
  // Like createFigure, this adopts the line and applies the current pen style; it is not placed on
  // the page.
  auto* line = static_cast<LineObject*>(createObject(LineObjectType));
  adoptObject(line);
  line->setLine(kind, p1, p2);
  line->setColor(penColor);
  line->setLineStyle(lineStyle);
  line->setPenWidth(penWidth);
  line->setTransparence(transparence);
  *out = line;
}

void PageScene::createTable(BaseObject** out) {
#ifdef ZEV_HAVE_TABLE
  // A table takes only the colour and transparence of the pen.
  if (!out) return;
  auto* table = new TableObject;
  adoptObject(table);
  table->setColor(penColor);
  table->setTransparence(transparence);
  *out = table;
#else
  Q_UNUSED(out);
#endif
}

// Convenience form returning the made figure directly instead of through an out pointer.
FigureObject* PageScene::createFigure(int kind, const QRectF& rect) {
  BaseObject* figure = nullptr;
  createFigure(&figure, kind, rect);
  return static_cast<FigureObject*>(figure);
}

LineObject* PageScene::createLine(int kind, const QPointF& p1, const QPointF& p2) {
  BaseObject* line = nullptr;
  createLine(&line, kind, p1, p2);
  return static_cast<LineObject*>(line);
}

TableObject* PageScene::createTable(const QRectF& rect) {
#ifdef ZEV_HAVE_TABLE
  // The rectangle is set only when a table was actually made.
  BaseObject* table = nullptr;
  createTable(&table);
  if (table) table->setRect(rect);
  return static_cast<TableObject*>(table);
#else
  Q_UNUSED(rect);
  return nullptr;
#endif
}

// --- Strokes -----------------------------------------------------------------------------------

bool PageScene::addStrokePoint(BaseObject* stroke, QPointF point, bool final) {
  auto* curve = dynamic_cast<CurveObject*>(stroke);
  if (!curve) return false;
  // The window is created on first use and removed when commitStrokes finishes the stroke.
  QList<QPointF>& window = smoothWindows[stroke];
  const bool brush = drawMode == MaobiCurveType;
  // In the brush mode each point carries a width encoded in it. Distances are measured on the
  // decoded position, and the stored point is encoded again with the incoming widths.
  const int wx = brush ? encodedWidthX(point) : 0;
  const int wy = brush ? encodedWidthY(point) : 0;
  const QPointF raw = brush ? decodeWidthPoint(point) : point;
  auto lastStored = [&]() {
    const QPointF p = curve->lastPoint();
    return brush ? decodeWidthPoint(p) : p;
  };
  auto append = [&](QPointF p) {
    smoothPoint(window, p);
    pendAddPoint(stroke, brush ? encodeWidthPoint(p, wx, wy) : p);
  };

  // The first point of a stroke is always stored, with no filtering.
  if (curve->pointCount() == 0) {
    append(raw);
    return true;
  }
  const bool soft = isSoftMode(drawMode);
  // The final point is always stored. Outside the soft modes it is stored again when the last
  // stored point still lies more than 4 units from it.
  if (final) {
    append(raw);
    if (!soft && lineLength(raw, lastStored()) > 4) append(raw);
    drawInkSegment(stroke);
    return true;
  }
  const double d = lineLength(lastStored(), raw);
  const int t = elapsedMsecs() - curve->lastPointTime();
  const double minDistance = soft ? 3 : 4;
  // Example outside the soft modes: a point 20 units away arriving 10 ms after the last is
  // dropped, the same point at 15 ms is kept, and a point 35 units away is kept at any time. The
  // soft modes lower the minimum distance to 3.
  if (d < minDistance || (t < 14 && d < 30)) return false;
  append(raw);
  // A second append when the stored point still lags more than 10 units behind the raw one.
  if (!soft && lineLength(raw, lastStored()) > 10) append(raw);
  drawInkSegment(stroke);
  return true;
}

// Applies the point at once so the stroke grows live, but only queues the command; commitStrokes
// decides whether it is recorded.
void PageScene::pendAddPoint(BaseObject* stroke, const QPointF& point) {
  endReplay();
  auto* cmd = new AddPointCommand(stroke, point);
  adoptCommand(cmd);
  cmd->redo();
  pendingCommands.append(cmd);
}

// The add is queued but not applied: the object enters the page only when commitStrokes pushes its
// add step.
void PageScene::pendAddObject(BaseObject* object) {
  endReplay();
  adoptObject(object);
  auto* cmd = new AddObjectCommand(this, object);
  adoptCommand(cmd);
  pendingCommands.append(cmd);
}

void PageScene::ensureInkLayer() {
  if (!inkLayer.isNull()) return;
  // Sized to the desktop and never smaller than 1 by 1, so a zero size still gives a usable image.
  const int w = qMax(1, desktopWidth());
  const int h = qMax(1, desktopHeight());
  inkLayer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  inkLayer.fill(Qt::transparent);
}

// Paints only the segments the curve has not drawn yet into the ink image, using the curve's scene
// transform, then repaints just that area of the foreground.
void PageScene::drawInkSegment(BaseObject* stroke) {
  auto* curve = dynamic_cast<CurveObject*>(stroke);
  if (!curve) return;
  ensureInkLayer();
  if (inkLayer.isNull()) return;
  const QRectF area = curve->mapRectToScene(curve->newSegmentsRect());
  QPainter painter(&inkLayer);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(curve->sceneTransform());
  curve->drawNewSegments(&painter);
  painter.end();
  // Widened by 2 on each side to include the antialiased edge.
  const QRectF exposed = area.adjusted(-2, -2, 2, 2);
  // Only the foreground changed there: the object layer stays as it is.
  if (!objectLayer.isNull()) inkInvalidations.append(exposed);
  invalidate(exposed, QGraphicsScene::ForegroundLayer);
}

namespace {

// Finds the stroke a pending command belongs to: the first object of an add, or the stroke of a
// point; other commands give null.
BaseObject* strokeOf(Command* cmd) {
  if (auto* add = dynamic_cast<AddObjectCommand*>(cmd)) return add->objects().value(0);
  if (auto* point = dynamic_cast<AddPointCommand*>(cmd)) return point->stroke();
  return nullptr;
}

}  // namespace

void PageScene::commitPendingCommands() { commitStrokes(nullptr); }

// A null stroke commits nothing here, because null means every stroke to commitStrokes.
void PageScene::commitStroke(BaseObject* stroke) {
  if (stroke) commitStrokes(stroke);
}

// Commits either every pending stroke or only one, and leaves the others pending.
void PageScene::commitStrokes(BaseObject* only) {
  endReplay();
  QList<Command*> taken;
  QList<Command*> kept;
  // With a single stroke chosen, commands of all other strokes stay pending; with none chosen,
  // everything is taken.
  for (Command* cmd : pendingCommands) (only && strokeOf(cmd) != only ? kept : taken).append(cmd);
  pendingCommands = kept;

  // Ink of the strokes still under way stays: the layer is drawn again from them.
  QRectF committedArea;
  // The area of the committed curves, which are now painted as objects and must be cleared out of
  // the ink foreground.
  for (Command* cmd : taken)
    if (auto* add = dynamic_cast<AddObjectCommand*>(cmd))
      for (BaseObject* object : add->objects())
        if (auto* curve = dynamic_cast<CurveObject*>(object))
          committedArea |= curve->mapRectToScene(curve->boundingRect());
  // The ink image is cleared and rebuilt from the strokes still pending; restartLiveDrawing makes
  // drawNewSegments paint each of them from its start.
  if (!inkLayer.isNull()) {
    inkLayer.fill(Qt::transparent);
    for (Command* cmd : kept)
      if (auto* add = dynamic_cast<AddObjectCommand*>(cmd))
        for (BaseObject* object : add->objects())
          if (auto* curve = dynamic_cast<CurveObject*>(object)) {
            curve->restartLiveDrawing();
            drawInkSegment(curve);
          }
    // Padded by 4 on each side so that the committed ink's edges are cleared as well.
    if (!committedArea.isEmpty()) invalidate(committedArea.adjusted(-4, -4, 4, 4), QGraphicsScene::ForegroundLayer);
  }
  if (taken.isEmpty()) return;

  // The adds go first: a stroke's first point is pended before its add, yet
  // a replay must meet the stroke before its points. Each stroke is decided
  // by its own type: the recogniser's strokes are handed over, never kept.
  QSet<BaseObject*> dropped;
  for (Command* cmd : taken) {
    auto* add = dynamic_cast<AddObjectCommand*>(cmd);
    if (!add) continue;
    const QList<BaseObject*> strokes = add->objects();
    // Only a non-empty add whose objects are all recognising curves counts as handed over; its
    // strokes get no undo step, and their points are not recorded.
    bool recognising = !strokes.isEmpty();
    for (BaseObject* object : strokes) {
      smoothWindows.remove(object);
      // Each stroke is finished and its smoothing window dropped, whether it is kept or handed
      // over.
      if (auto* curve = dynamic_cast<CurveObject*>(object)) curve->finishStroke();
      if (object->objectType() != IntelligenceCurveType) recognising = false;
    }
    if (recognising) {
      for (BaseObject* object : strokes) dropped.insert(object);
      continue;
    }
    // Pushing applies the add, so this is where the stroke finally enters the page.
    pushStep(new UndoAddObject(this, strokes));
  }
  // Point commands are recorded only after all the adds, and only for strokes that were kept.
  for (Command* cmd : taken) {
    if (dynamic_cast<AddObjectCommand*>(cmd)) continue;
    if (dropped.contains(strokeOf(cmd))) continue;
    recordCmd(cmd);
  }
}

// --- Undo steps ---------------------------------------------------------------------------------

void PageScene::endReplay() {
  // Stops a running replay; every edit calls this first.
  if (m_recorder && m_recorder->isReplaying()) m_recorder->stop();
}

// Pushes an undo step, which QUndoStack applies right away. With record set, the commands the step
// emits on undo and redo enter the recording.
void PageScene::pushStep(UndoCmd* step, bool record) {
  endReplay();
  if (record) connect(step, &UndoCmd::undoRedoCmd, this, &PageScene::recordCmd);
  stack->push(step);
}

// Adopts a command and adds it to the recording unless the recorder is playing it back.
void PageScene::recordCmd(QObject* object) {
  auto* cmd = qobject_cast<Command*>(object);
  if (!cmd) return;
  adoptCommand(cmd);
  if (!m_recorder->isPlaying()) m_recorder->addCommand(cmd);
}

// Adopts the object before the step, so the page owns it whether or not the add is later undone.
void PageScene::pushAddObject(BaseObject* object, bool update) {
  endReplay();
  if (!object) return;
  adoptObject(object);
  pushStep(new UndoAddObject(this, object));
  if (update) emit updatePage(this);
}

void PageScene::pushReplaceObject(BaseObject* old, BaseObject* fresh) {
  endReplay();
  if (!fresh) return;
  // When the old object is missing or not on the page, the replacement is simply added instead.
  if (!old || !objects.contains(old)) {
    pushAddObject(fresh, true);
    return;
  }
  adoptObject(fresh);
  pushStep(new UndoReplaceObject(this, old, fresh));
  emit updatePage(this);
}

// Every object is adopted before the single add step that places them all.
void PageScene::pushAddObjects(const QList<BaseObject*>& list) {
  endReplay();
  for (BaseObject* object : list) adoptObject(object);
  pushStep(new UndoAddObject(this, list));
  emit updatePage(this);
  emit sendUpdatePage(this);
}

// An empty list makes no step; the objects stay owned by the page after the step removes them.
void PageScene::pushDeleteObjects(const QList<BaseObject*>& list) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoDeleteObject(this, list));
  emit updatePage(this);
  emit sendUpdatePage(this);
}

void PageScene::pushColor(const QList<BaseObject*>& list, const QColor& color) {
  endReplay();
  if (list.isEmpty()) return;
  // This and the following style setters make no step for an empty list, and they notify only
  // through sendUpdatePage.
  pushStep(new UndoColor(list, color));
  emit sendUpdatePage(this);
}

void PageScene::pushFillColor(const QList<BaseObject*>& list, const QColor& color) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoFillColor(list, color));
  emit sendUpdatePage(this);
}

void PageScene::pushLineStyle(const QList<BaseObject*>& list, int style) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoLineStyle(list, style));
  emit sendUpdatePage(this);
}

void PageScene::pushPenWidth(const QList<BaseObject*>& list, double width) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoPenWidth(list, width));
  emit sendUpdatePage(this);
}

void PageScene::pushTransparence(const QList<BaseObject*>& list, double value) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoTransparence(list, value));
  emit sendUpdatePage(this);
}

void PageScene::pushVisible(const QList<BaseObject*>& list, bool visible) {
  endReplay();
  if (list.isEmpty()) return;
  pushStep(new UndoVisible(list, visible));
  emit sendUpdatePage(this);
}

void PageScene::pushLocked(const QList<BaseObject*>& list, bool locked) {
  endReplay();
  if (list.isEmpty()) return;
  // The lock is an undo step only: it never enters the recording, so a replay does not lock.
  pushStep(new UndoLocked(list, locked), false);
  emit sendUpdatePage(this);
}

void PageScene::pushAlignment(const QList<BaseObject*>& list, int alignId) {
  endReplay();
  // Alignment needs at least two objects; fewer make no step.
  if (list.size() < 2) return;
  pushStep(new UndoAlignment(list, alignId));
  emit sendUpdatePage(this);
}

void PageScene::pushCombine(const QList<BaseObject*>& list) {
  endReplay();
#ifdef ZEV_HAVE_COMBINE
  // A group already nested as deep as groups go stays out (and on the page).
  QList<BaseObject*> members;
  // Nulls and repeats are skipped, and so are groups already nested to the maximum depth. Fewer
  // than two remaining members make no group.
  for (BaseObject* object : list) {
    auto* group = qobject_cast<CombineObject*>(object);
    if (object && !members.contains(object) && (!group || group->nestingDepth() < CombineObject::kMaxNesting))
      members.append(object);
  }
  if (members.size() < 2) return;
  pushStep(new UndoCombine(this, members));
  emit sendUpdatePage(this);
#else
  Q_UNUSED(list);
#endif
}

void PageScene::pushCombineCancel(CombineObject* group) {
  endReplay();
#ifdef ZEV_HAVE_COMBINE
  // Splits a group through an undoable step; a null group makes none.
  if (!group) return;
  pushStep(new UndoCombineCancel(this, group));
  emit sendUpdatePage(this);
#else
  Q_UNUSED(group);
#endif
}

// Makes a figure from a tool's path; the pushed step is what places it on the page.
void PageScene::addFigure(QPainterPath& path) {
  endReplay();
  auto* figure = new FigureObject;
  adoptObject(figure);
  figure->setPath(path);
  pushStep(new UndoAddObject(this, figure));
  emit updatePage(this);
}

void PageScene::addLine(QPointF& p1, QPointF& p2) {
  endReplay();
  BaseObject* line = nullptr;
  // Kind 0 with the current pen style; currentObject names the line only while the push applies
  // the step.
  createLine(&line, 0, p1, p2);
  currentObject = line;
  pushStep(new UndoAddObject(this, line));
  currentObject = nullptr;
  emit updatePage(this);
}

void PageScene::addImage(const QPixmap& pixmap, const QRectF& rect) {
  endReplay();
  auto* image = new ImageObject;
  adoptObject(image);
  // The rectangle is set before the pixmap, and the pushed step places the image.
  image->setRect(rect);
  image->setPixmap(pixmap);
  pushStep(new UndoAddObject(this, image));
  emit updatePage(this);
}

// Applies a rectangle change at once and records it for replay, but it becomes no undo step.
void PageScene::recordSetRect(BaseObject* object, const QRectF& rect) {
  if (!object) return;
  endReplay();
  auto* cmd = new SetRectCommand(object, rect);
  adoptCommand(cmd);
  cmd->redo();
  if (!m_recorder->isPlaying()) m_recorder->addCommand(cmd);
}

// --- Gesture steps ---------------------------------------------------------------------------------

void PageScene::gestureStep(Command* cmd, bool undo) {
  if (cmd) {
    endReplay();
    adoptCommand(cmd);
    cmd->redo();
    if (!m_recorder->isPlaying()) m_recorder->addCommand(cmd);
    (gatheredSteps ? *gatheredSteps : pendingSteps).append(cmd);
  }
  if (undo) closeGesture();
}

// While it lives, gestureStep and closeGesture use the caller's list instead of pendingSteps. The
// previous list is kept, so gatherings can nest.
PageScene::StepGathering::StepGathering(PageScene* page, QList<Command*>& steps)
    : m_page(page), m_previous(page->gatheredSteps) {
  page->gatheredSteps = &steps;
}

PageScene::StepGathering::~StepGathering() { m_page->gatheredSteps = m_previous; }

namespace {

// Below this many objects the index costs less than leaving it aside.
constexpr int kIndexAsideFrom = 500;

// While every object of a page moves: the toolkit announces each object's
// new x and y to whoever listens; nobody does, and asking ten thousand
// objects costs a third of the move.
class QuietObjects {
 public:
  // Blocks each object's signals and remembers its earlier blocked state, so an object that was
  // already blocked stays blocked afterwards.
  explicit QuietObjects(const QList<BaseObject*>& list) : m_list(list) {
    m_wasBlocked.reserve(size_t(list.size()));
    for (BaseObject* object : list) m_wasBlocked.push_back(object->blockSignals(true));
  }
  ~QuietObjects() {
    for (int i = 0; i < m_list.size(); ++i) m_list.at(i)->blockSignals(m_wasBlocked[size_t(i)]);
  }

 private:
  const QList<BaseObject*> m_list;
  std::vector<char> m_wasBlocked;
};

}  // namespace

// Turns the gathered steps into one undo step. An empty gesture still restores the index, so
// setIndexAside never outlasts a gesture.
void PageScene::closeGesture() {
  QList<Command*>& steps = gatheredSteps ? *gatheredSteps : pendingSteps;
  if (steps.isEmpty()) {
    restoreIndex();
    return;
  }
  auto close = [&] {
    auto* macro = new UndoMacro(steps);  // takes the steps back; the push applies them again
    steps.clear();
    pushStep(macro);
  };
  // With the index aside the page is large, so the macro is pushed with signals blocked as one
  // whole-page change that leaves the object layer as it is.
  if (indexAside) {
    const QuietObjects quiet(objects);
    changeWholePage(close, LayerEffect::Unchanged, 0, 0);  // every object ends where it was
  }
  else
    close();
  restoreIndex();
  emit updatePage(this);
  emit sendUpdatePage(this);
}


// With no index, moving items need no filing in the BSP tree. restoreIndex rebuilds it, and pages
// under 500 objects never set it aside.
void PageScene::setIndexAside() {
  if (indexAside || objects.size() < kIndexAsideFrom) return;
  indexAside = true;
  setItemIndexMethod(QGraphicsScene::NoIndex);
}

void PageScene::restoreIndex() {
  if (indexAside) {
    indexAside = false;
    setItemIndexMethod(QGraphicsScene::BspTreeIndex);
  }
  // A layer that was shifted by whole pixels during the gesture is marked dirty in full, so it is
  // redrawn at the exact positions.
  if (objectLayerInexact && !objectLayer.isNull()) {
    // Whole pixels only while the page moved: now drawn where the objects are.
    objectLayerDirty = QRegion(objectLayer.rect().translated(objectLayerOrigin));
  }
  objectLayerInexact = false;
  objectLayerCarry = QPointF();
}

// Calls the scene's own private slots directly, so pending item changes are processed and the
// changed signal is emitted now rather than on the next event loop turn.
void PageScene::announceChanges() {
  QMetaObject::invokeMethod(this, "_q_processDirtyItems", Qt::DirectConnection);
  QMetaObject::invokeMethod(this, "_q_emitUpdated", Qt::DirectConnection);
}

// Runs a change that touches every object as one whole-scene update, deciding how the cached
// object layer follows it. Without a layer or a view the change simply runs.
void PageScene::changeWholePage(const std::function<void()>& change, LayerEffect effect, double dx, double dy) {
  const bool layered = !objectLayer.isNull() && !views().isEmpty();
  if (!layered) {
    change();
    return;
  }
  // The layer's rectangle in scene coordinates.
  const QRect layer = objectLayer.rect().translated(objectLayerOrigin);
  // Earlier changes reach the layer one by one first. A layer to be drawn
  // whole (a pinch step, the pan that follows it) gains nothing by them:
  // announcing would only paint the views, and so the layer, as they stand
  // halfway through the step.
  if (objectLayerDirty != QRegion(layer)) announceChanges();
  // Shifted moves the layer with the objects, Redrawn marks all of it dirty, and Unchanged leaves
  // it alone.
  if (effect == LayerEffect::Shifted) {
    shiftObjectLayer(dx, dy);
  } else if (effect == LayerEffect::Redrawn) {
    objectLayerDirty = QRegion(layer);
    objectLayerCarry = QPointF();  // drawn where the objects end up
  }
  // One update of the whole page: the items then announce nothing each.
  update();
  change();
  // The flag is set only for the change's own announcement and is cleared again before returning.
  layerTookChange = true;
  announceChanges();
  layerTookChange = false;
}

// Moves objects by a delta as one gesture command. A move of exactly the whole stacking list by a
// finite, non-zero delta shifts the object layer instead of redrawing it.
void PageScene::moveObjects(const QList<BaseObject*>& list, double dx, double dy, bool undo) {
  endReplay();
  if (list.isEmpty()) {
    // An empty list still passes through so that undo can close the gesture.
    gestureStep(nullptr, undo);
    return;
  }
  if (list.size() >= kIndexAsideFrom) setIndexAside();
  auto* cmd = new MoveCommand(list, dx, dy);
  // Equal size is checked first, so the full list comparison only runs when it could match.
  const bool wholePage = list.size() == objects.size() && list == objects && std::isfinite(dx) && std::isfinite(dy);
  if (!wholePage || (dx == 0 && dy == 0)) {
    gestureStep(cmd, undo);
    return;
  }
  {
    const QuietObjects quiet(list);
    changeWholePage([&] { gestureStep(cmd, false); }, LayerEffect::Shifted, dx, dy);
  }
  // Closed after the signals are restored, so the macro is pushed with the objects unblocked.
  if (undo) closeGesture();
}

namespace {

// Scene rectangles: an item rectangle ignores where a moved or turned object stands.
QRectF sceneBounds(const QList<BaseObject*>& list) {
  float left = 20000, top = 20000, right = -20000, bottom = -20000;
  for (BaseObject* o : list) {
    const QRectF r = o->sceneRect();
    left = qMin(left, float(r.left()));
    top = qMin(top, float(r.top()));
    right = qMax(right, float(r.left() + r.width()));
    bottom = qMax(bottom, float(r.top() + r.height()));
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

// One object scales about its own reference; several scale about the top-left of their joint
// bounds, rounded to single precision. Unusable factors make no command but still close the
// gesture when asked.
void PageScene::scaleObjects(const QList<BaseObject*>& list, double sx, double sy, bool undo) {
  endReplay();
  Command* cmd = nullptr;
  if (!list.isEmpty() && isUsableScale(sx) && isUsableScale(sy)) {
    if (list.size() == 1) {
      cmd = new ScaleCommand(list, sx, sy);
    } else {
      const QRectF b = sceneBounds(list);
      cmd = new ScaleAtCommand(list, QPointF(singlePrecision(b.left()), singlePrecision(b.top())), sx, sy);
    }
  }
  gestureStep(cmd, undo);
}

void PageScene::scaleObjectsAt(BaseObject* object, const QPointF& point, double sx, double sy, bool undo) {
  endReplay();
  Command* cmd = nullptr;
  if (object && isUsableScale(sx) && isUsableScale(sy)) cmd = new ScaleAtCommand({object}, point, sx, sy);
  gestureStep(cmd, undo);
}

// Several objects turn about the centre of their joint bounds, computed in float. Example: bounds
// (0,0) to (30,15) give the centre (15, 7.5). A non-finite angle makes no command.
void PageScene::rotateObjects(const QList<BaseObject*>& list, double angle, bool undo) {
  endReplay();
  Command* cmd = nullptr;
  if (!list.isEmpty() && std::isfinite(angle)) {
    if (list.size() == 1) {
      cmd = new RotateCommand(list, angle);
    } else {
      const QRectF b = sceneBounds(list);
      const float cx = (float(b.left()) + float(b.right())) * 0.5f;
      const float cy = (float(b.top()) + float(b.bottom())) * 0.5f;
      cmd = new RotateAtCommand(list, QPointF(double(cx), double(cy)), angle);
    }
  }
  gestureStep(cmd, undo);
}

void PageScene::rotateObjectsAt(BaseObject* object, const QPointF& centre, double angle, bool undo) {
  endReplay();
  Command* cmd = nullptr;
  if (object && std::isfinite(angle)) cmd = new RotateAtCommand({object}, centre, angle);
  gestureStep(cmd, undo);
}

// A null figure makes no command, but the gesture can still close.
void PageScene::moveAnglePoint(FigureObject* figure, int index, const QPointF& point, bool undo) {
  endReplay();
  gestureStep(figure ? new MoveAnglePoint(figure, index, point) : nullptr, undo);
}

// Both erasers make no command for an empty list, which still lets undo close the gesture.
void PageScene::pointErase(const QList<BaseObject*>& list, const QRectF& eraser, bool undo) {
  endReplay();
  gestureStep(list.isEmpty() ? nullptr : new PointEraserCommand(this, list, eraser), undo);
}

void PageScene::imageErase(const QList<BaseObject*>& list, const QRectF& eraser, bool undo) {
  endReplay();
  gestureStep(list.isEmpty() ? nullptr : new ImageEraserCommand(this, list, eraser), undo);
}

// --- Slots of the objects' drags ------------------------------------------------------------------

void PageScene::moveObject(BaseObject* object, double dx, double dy, bool undo) {
  // The selection wins; the dragged object is moved alone only when nothing is selected.
  QList<BaseObject*> list = selectedObjects();
  if (list.isEmpty() && object) list.append(object);
  moveObjects(list, dx, dy, undo);
}

// The sender is ignored: scaling and rotating always act on the selection.
void PageScene::scaleObject(BaseObject*, double sx, double sy, bool undo) {
  scaleObjects(selectedObjects(), sx, sy, undo);
}

void PageScene::rotateObject(BaseObject*, double angle, bool undo) {
  rotateObjects(selectedObjects(), angle, undo);
}

// The objects' two-finger gestures give the point in their own coordinates.
void PageScene::scaleAtObject(BaseObject* object, QPointF point, double sx, double sy, bool undo) {
  // Null objects keep the point as given.
  scaleObjectsAt(object, object ? object->mapToScene(point) : point, sx, sy, undo);
}

void PageScene::rotateAtObject(BaseObject* object, QPointF centre, double angle, bool undo) {
  rotateObjectsAt(object, object ? object->mapToScene(centre) : centre, angle, undo);
}

void PageScene::moveFigureAnglePoint(FigureObject* figure, int index, QPointF point, bool undo) {
  moveAnglePoint(figure, index, point, undo);
}

// --- Settings -------------------------------------------------------------------------------------------

void PageScene::refreshActionsLater() {
  // Coalesces requests: any number of calls within one event loop turn produce a single
  // resetActionEnable. Example: selecting 100 objects emits it once.
  if (actionRefreshPending) return;
  actionRefreshPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        actionRefreshPending = false;
        emit resetActionEnable();
      },
      Qt::QueuedConnection);
}

void PageScene::setMode(int newMode) {
  // A switch mid-gesture would hand the drag's object to another mode's handling.
  endGesture();
  applyMode(newMode);
}

// Switches the mode without ending a gesture.
void PageScene::applyMode(int newMode) {
  const bool twoPen = newMode == 9 || drawMode == 9;
  // The views drop their cached content whenever mode 9 is entered or left on this page.
  if (twoPen)
    for (QGraphicsView* view : views()) view->resetCachedContent();
  // Compares against the file-wide last mode, so leaving mode 9 set on another page is announced
  // too.
  const bool announce = newMode == 9 || g_lastMode == 9;
  drawMode = newMode;
  g_lastMode = newMode;
  if (newMode != 20) clearSelection();
  // Eraser sizes are reset on every switch into these modes, so an earlier change of size does not
  // carry over.
  if (newMode == 21 || newMode == 23 || newMode == 25) eraserSize = QSizeF(40, 40);
  if (newMode == 24) eraserSize = QSizeF(80, 80);
  if (announce) emit updatePage(nullptr);
}

void PageScene::setPenColor(const QColor& color) {
  penColor = color;
  pushColor(selectedObjects(), color);
}

void PageScene::setPenWidth(double width) {
  // A non-finite width keeps the old one, and fractions are truncated: 2.7 gives 2.
  penWidth = std::isfinite(width) ? int(width) : penWidth;
  pushPenWidth(selectedObjects(), penWidth);
}

void PageScene::setTransparence(double value) {
  if (!std::isfinite(value)) return;
  transparence = value;
  pushTransparence(selectedObjects(), value);
}

void PageScene::setLineStyle(int style) {
  lineStyle = style;
  pushLineStyle(selectedObjects(), style);
}

void PageScene::setFillColor(const QColor& color) {
  // The stored colour changes in every case, but only selected figures receive it.
  fillColor = color;
  if (!selectedItems().isEmpty()) {
    QList<BaseObject*> figures;
    for (BaseObject* object : selectedObjects())
      if (object->objectType() == FigureObjectType) figures.append(object);
    pushFillColor(figures, color);
  }
  update();
  emit updatePage(this);
}

// The store functions change the defaults for new objects without touching the selection; invalid
// colours and non-finite numbers are ignored.
void PageScene::storePenColor(const QColor& color) {
  if (color.isValid()) penColor = color;
}

void PageScene::storePenWidth(double width) {
  if (std::isfinite(width)) penWidth = int(width);
}

void PageScene::storeTransparence(double value) {
  if (std::isfinite(value)) transparence = value;
}

void PageScene::storeLineStyle(int style) { lineStyle = style; }

void PageScene::storeFillColor(const QColor& color) {
  if (color.isValid()) fillColor = color;
}

void PageScene::zoomIn() {
  // Scales every object about the scene rectangle's centre. These calls make no undo step and no
  // recorded command; 1.25 followed by 0.8 returns to the original scale.
  const QPointF centre = sceneRect().center();
  for (BaseObject* object : objects) object->scaleItemAtScene(centre, 1.25, 1.25);
  emit sendUpdatePage(this);
}

void PageScene::zoomOut() {
  const QPointF centre = sceneRect().center();
  for (BaseObject* object : objects) object->scaleItemAtScene(centre, 0.8, 0.8);
  emit sendUpdatePage(this);
}

// --- History ----------------------------------------------------------------------------------------------

AnimateManager* PageScene::animateManager() {
  // Created on first use and deleted by the destructor.
  if (!animations) animations = new AnimateManager(this);
  return animations;
}

void PageScene::startPlayback() { m_recorder->start(); }
void PageScene::pausePlayback() { m_recorder->pause(); }
void PageScene::stopPlayback() { m_recorder->stop(); }
bool PageScene::isPlaybackRunning() const { return m_recorder->state() == Recorder::Playing; }
bool PageScene::isPlaybackPaused() const { return m_recorder->state() == Recorder::Paused; }
bool PageScene::isPlaybackStopped() const { return m_recorder->state() == Recorder::Stopped; }

// Puts the page into the background: the gesture ends, live ink goes, replay stops, media pauses
// and decoded pixels are released. Only the page left last keeps its object layer.
void PageScene::deactivate() {
  endGesture();
  inkInvalidations.clear();
  // Only the page being shown draws live ink.
  inkLayer = QImage();
  // The previously left page loses its layer, but only if no view still shows it.
  if (g_pageLeft && g_pageLeft != this && g_pageLeft->views().isEmpty()) g_pageLeft->dropObjectLayer();
  g_pageLeft = nullptr;
  if (objectLayer.isNull()) {
    dropObjectLayer();
  } else {
    // Changes made while no view shows the page still mark it.
    announceChanges();
    g_pageLeft = this;
  }
  if (m_recorder->state() != Recorder::Stopped) m_recorder->stop();
  // Video and audio are paused, while flash is stopped.
  for (BaseObject* object : objects) {
    switch (object->objectType()) {
      case VideoObjectType:
        if (auto* v = dynamic_cast<VideoObject*>(object)) v->pause();
        break;
      case FlashObjectType:
        if (auto* f = dynamic_cast<FlashObject*>(object)) f->stop();
        break;
      case AudioObjectType:
        if (auto* a = dynamic_cast<AudioObject*>(object)) a->pause();
        break;
      default:
        break;
    }
  }
  releaseStrokeCaches(true);
}

void PageScene::releaseStrokeCaches(bool keepUndrawn) {
  // Every holder of decoded pixels: objects, the members of groups, and the
  // instruments (the covers of the curtain and the spotlight).
  std::function<void(BaseObject*)> release = [&release, keepUndrawn](BaseObject* object) {
    object->releaseDecoded(keepUndrawn);
    for (BaseObject* child : object->childObjects())
      if (child) release(child);
  };
  for (BaseObject* object : objects) release(object);
  for (BaseTool* tool : tools)
    if (tool) tool->releaseDecoded(keepUndrawn);
  backgroundImage.release(keepUndrawn);
}

bool PageScene::keepsObjectLayer() const { return g_pageLeft == this; }

bool PageScene::canUndo() const { return stack->canUndo(); }
bool PageScene::canRedo() const { return stack->canRedo(); }

// The open gesture is closed first, so it becomes a step of its own and is the one undone.
void PageScene::undo() {
  endReplay();
  closeGesture();
  // A step may move every object of a large page (a roam).
  setIndexAside();
  stack->undo();
  restoreIndex();
  emit updatePage(this);
  update();
  emit sendUpdatePage(this);
  // The step may have changed the history's ends and the hidden objects
  // without touching the selection.
  refreshActionsLater();
}

void PageScene::redo() {
  endReplay();
  // The index is set aside around the redo as for undo, because a step may move every object of a
  // large page.
  setIndexAside();
  stack->redo();
  restoreIndex();
  emit updatePage(this);
  update();
  emit sendUpdatePage(this);
  // The step may have changed the history's ends and the hidden objects
  // without touching the selection.
  refreshActionsLater();
}
