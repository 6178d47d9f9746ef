// PageScene: one page of a board document. It holds the page's objects and
// instruments, its drawing settings, its undo stack and Recorder, and turns
// every edit into undo steps and recorded Commands.
//
// Ownership: the page owns, for its whole life, every object and Command it
// ever held (objects taken off the page, replaced groups, strokes of the
// shape-recognising pen, Commands that were never recorded): undo steps and
// recorded Commands keep referring to them. The destructor frees them, after
// disconnecting them, before the scene's own destructor runs.
//
// Pending work: a stroke gesture's add and point Commands wait in
// pendingCommands until commitPendingCommands; the applied steps of a drag,
// pinch, twist, vertex drag, eraser or roam wait in pendingSteps until the
// closing call wraps them into one UndoMacro. The two never mix.
#pragma once

#include <QColor>
#include <QDataStream>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSet>
#include <QSizeF>
#include <QVector>

#include <QGraphicsScene>
#include <QTouchEvent>

#include <functional>

#include "board/objects/common/held_picture.h"


class AnimateManager;
class BaseObject;
class BaseTool;
class CombineObject;
class Command;
class FigureObject;
class LineObject;
class QGraphicsRectItem;
class QGraphicsTextItem;
class QMimeData;
class QUndoStack;
class Recorder;
class TableObject;

class PageScene : public QGraphicsScene {
  Q_OBJECT

 public:
  // The parent is the view that shows the page.
  explicit PageScene(QObject* parent = nullptr);
  ~PageScene() override;

  // --- Objects and instruments ---
  void addObject(BaseObject* object);
  // addObject, then the object takes that place in the stacking order.
  void insertObject(BaseObject* object, int index);
  void removeObject(BaseObject* object);
  void removeAllObjects();
  void addTool(BaseTool* tool);
  // Instruments (page_instruments.cpp): one of a kind per page, placed by
  // the desktop size; a second of a kind is refused silently.
  bool hasTool(int toolType) const;
  void insertCurtain();
  void insertSearchLight();
  void insertRuler();
  void insertProtractor();
  void insertCompasses();
  void insertTriangles();
  QList<BaseObject*> objectList() const { return objects; }
  QList<BaseTool*> toolList() const { return tools; }
  // The first object in stacking order with that id, through an index kept on add and remove.
  BaseObject* findObjectById(int id) const;
  bool holdsObject(BaseObject* object) const { return indexedIds.contains(object); }
  // Of the items (as a rule selectedItems()), the unlocked objects of this page, in that order.
  QList<BaseObject*> unlockedObjects(const QList<QGraphicsItem*>& items) const;
  // The page keeps the object (and the members of a group) until it is destroyed.
  void adoptObject(BaseObject* object);
  void adoptCommand(Command* cmd);
  bool ownsObject(BaseObject* object) const { return ownedObjectSet.contains(object); }
  // An object the caller owns shown and written with the page for a while,
  // on top (a write takes what a window over the page still edits): not
  // adopted, indexed, recorded or sent, and no step; then taken back.
  void lendObject(BaseObject* object);
  void takeBackObject(BaseObject* object);

  // --- Creating the object of a press ---
  void createCurve(BaseObject** out);
  void createFigure(BaseObject** out, int kind, const QRectF& rect);
  void createLine(BaseObject** out, int kind, const QPointF& p1, const QPointF& p2);
  void createTable(BaseObject** out);
  // The same as return values, for the input handlers; not yet on the page.
  // A table takes the rectangle; null where tables are not built.
  FigureObject* createFigure(int kind, const QRectF& rect);
  LineObject* createLine(int kind, const QPointF& p1, const QPointF& p2);
  TableObject* createTable(const QRectF& rect);

  // --- Strokes and their commit ---
  bool addStrokePoint(BaseObject* stroke, QPointF point, bool final);
  void pendAddPoint(BaseObject* stroke, const QPointF& point);
  void pendAddObject(BaseObject* object);
  // Finishes every pending stroke; the shape-recognising pen's strokes are
  // handed over and dropped, everything else becomes one undo step each.
  void commitPendingCommands();
  // The same for one stroke only: the other fingers' strokes keep going.
  void commitStroke(BaseObject* stroke);
  // Paints the stroke's new segments into inkLayer.
  void drawInkSegment(BaseObject* stroke);
  QList<Command*> pendingStrokeCommands() const { return pendingCommands; }
  QList<Command*> pendingGestureSteps() const { return pendingSteps; }

  // --- Undo-step operations ---
  void pushAddObject(BaseObject* object, bool update);
  // `fresh` takes the place of `old` on the page, as one step (which updates
  // the page's thumbnail); without `old` on the page it is added.
  void pushReplaceObject(BaseObject* old, BaseObject* fresh);
  void pushAddObjects(const QList<BaseObject*>& list);
  void pushDeleteObjects(const QList<BaseObject*>& list);
  void pushColor(const QList<BaseObject*>& list, const QColor& color);
  void pushFillColor(const QList<BaseObject*>& list, const QColor& color);
  void pushLineStyle(const QList<BaseObject*>& list, int style);
  void pushPenWidth(const QList<BaseObject*>& list, double width);
  void pushTransparence(const QList<BaseObject*>& list, double value);
  void pushVisible(const QList<BaseObject*>& list, bool visible);
  void pushLocked(const QList<BaseObject*>& list, bool locked);
  void pushAlignment(const QList<BaseObject*>& list, int id);
  void pushCombine(const QList<BaseObject*>& list);
  void pushCombineCancel(CombineObject* group);
  void addImage(const QPixmap& pixmap, const QRectF& rect);
  void recordSetRect(BaseObject* object, const QRectF& rect);

  // --- Gesture steps (undo: the closing call) ---
  void moveObjects(const QList<BaseObject*>& list, double dx, double dy, bool undo);
  void scaleObjects(const QList<BaseObject*>& list, double sx, double sy, bool undo);
  // The point and centre of these two are in scene coordinates.
  void scaleObjectsAt(BaseObject* object, const QPointF& point, double sx, double sy, bool undo);
  void rotateObjects(const QList<BaseObject*>& list, double angle, bool undo);
  void rotateObjectsAt(BaseObject* object, const QPointF& centre, double angle, bool undo);
  void moveAnglePoint(FigureObject* figure, int index, const QPointF& point, bool undo);
  void pointErase(const QList<BaseObject*>& list, const QRectF& eraser, bool undo);
  void imageErase(const QList<BaseObject*>& list, const QRectF& eraser, bool undo);
  // Wraps the pending gesture steps into one undo step (erasers and roam
  // close here at the release, even when the last step touched nothing).
  void closeGesture();

  // While one lives, gesture steps gather in `steps` instead of the page's
  // pending list, and a closing call wraps only those: an animation's steps
  // never mix with a drag's or another animation's.
  class StepGathering {
   public:
    StepGathering(PageScene* page, QList<Command*>& steps);
    ~StepGathering();
    StepGathering(const StepGathering&) = delete;
    StepGathering& operator=(const StepGathering&) = delete;

   private:
    PageScene* m_page;
    QList<Command*>* m_previous;
  };

  // --- Selection edits ---
  void alignSelected(int id);
  void combineSelected();
  void uncombineSelected();
  void clearPage();
  void copySelected();
  void cutSelected();
  void cloneSelected();
  void paste();
  void deleteSelected();
  void lockSelected();
  void hideSelected();
  void showAll();
  bool hasHiddenObjects() const;
  void moveToTop();
  void moveToBottom();
  void moveUp();
  void moveDown();

  // --- Drop and paste (page_drop.cpp) ---
  // Inserts what a drop or paste carries, in this order of formats: HTML,
  // URLs, plain text, "reslib", "object". True when something went in or a
  // picture download started.
  bool insertMimeData(const QMimeData* data, const QPointF& pos);

  // --- Picture download (picture_download.cpp) ---
  // One download for the process: starting one aborts the one running. The
  // picture goes in at pressPos as it is now, on this page, when it arrives.
  void startDownload(const QString& url);
  // Settings for tests; non-positive values put back the defaults (64 MiB, 30 s).
  static void setDownloadLimits(qint64 maxBytes, int stallMsecs);
  static bool downloadRunning();
  // Aborts the running download (no message), removing its file.
  static void abortDownload();

  // --- Media objects (page_media.cpp): one undo step each ---
  void insertAudio();
  void insertFlash(const QString& path, const QRectF& rect);
  void insertVideo(const QString& path, const QRectF& rect);
  void insertText(const QString& html, const QPointF& point);
  void insertLinker(const QString& text, const QString& target, const QPointF& point);
  void insertUrl(const QString& address, const QRectF& rect);
  // Ask for a file or address first; back to mode 20 only when something went in.
  void openFlash();
  void openVideo();
  void openImageWindow();
  void promptUrl();

  // --- Input by drawing mode (page_input.cpp, page_touch.cpp) ---
  void setFigureMode(int kind);
  void setLineMode(int kind);
  // The topmost item at the point is an instrument or a direct child of one.
  bool isOnTool(const QPointF& point) const;
  bool beginRubberBand(const QPointF& point);
  bool updateRubberBand(const QPointF& point);
  bool finishRubberBand(const QPointF& point);
  void eraseAt(const QPointF& point);
  void eraseStrokesInRect(const QRectF& rect);
  void hideEraser();
  void resetRoam();
  // Ends the mouse or touch gesture under way: strokes committed, steps
  // closed as one undo step, the press forgotten.
  void endGesture();
  // Scales every object about the scene centre; no undo step.
  void scaleAllObjects(double factor);
  // Shared by all pages: the last pen-mode touch and the fingers drawing.
  static int lastTouchTime();
  static int activeTouchCount();
  bool event(QEvent* event) override;

  // --- Settings ---
  void setMode(int mode);
  int mode() const { return drawMode; }
  void setPenColor(const QColor& color);
  void setPenWidth(double width);
  void setTransparence(double value);
  void setLineStyle(int style);
  void setFillColor(const QColor& color);
  // `held` is the same picture as its PNG, made once for every stroke and
  // page; null, each stroke makes its own.
  void setPenTexture(const QPixmap& texture, const HeldPicture& held = HeldPicture()) {
    penTexture = texture;
    penTextureHeld = held;
  }
  // The setting alone: the selection keeps its look, no undo step, nothing
  // recorded or sent. For pages the user does not see and page switches.
  void storePenColor(const QColor& color);
  void storePenWidth(double width);
  void storeTransparence(double value);
  void storeLineStyle(int style);
  void storeFillColor(const QColor& color);
  void zoomIn();
  void zoomOut();

  // --- History ---
  bool canUndo() const;
  bool canRedo() const;
  void undo();
  void redo();
  QUndoStack* undoStack() const { return stack; }
  // Created on the first call; ends with the page.
  AnimateManager* animateManager();
  Recorder* recorder() const { return m_recorder; }
  void startPlayback();
  void pausePlayback();
  void stopPlayback();
  bool isPlaybackRunning() const;
  bool isPlaybackPaused() const;
  bool isPlaybackStopped() const;
  // The view leaves the page: replay stops, media pause, strokes release
  // their decoded pictures.
  void deactivate();
  // Strokes keep their pictures as PNG only until next painted: for a page
  // that is not shown (about 30 KB less a stroke). Every other holder of a
  // picture (objects, instruments' covers, the background) drops what it
  // decoded too; `keepUndrawn` keeps what a picture decoded on opening and
  // has not drawn yet, which the page's first thumbnail then uses.
  void releaseStrokeCaches(bool keepUndrawn = false);

  // --- Page record (page_record.cpp) ---
  // The whole record: settings, objects in stacking order (hidden ones too),
  // instruments and the recording. A replay under way is stopped first, so
  // the page written is complete; pending strokes are not committed.
  void write(QDataStream& stream);
  // The same with an empty recording, for peers.
  void writeForSending(QDataStream& stream);
  // Fills the page from a record. False with the stream failed when a record
  // could not be read in step: what came before it stays on the page.
  // Complete records with a bad value are dropped and counted (droppedOnRead).
  bool read(QDataStream& stream);
  int droppedOnRead() const { return droppedRecords; }
  // Stores the id and registers it, so no new id equals it.
  void setPageId(int pageId);

  // --- Painting (page_render.cpp) ---
  QColor pageColor() const { return backgroundColor; }
  QPen gridPen() const { return m_gridPen; }
  bool isGridVisible() const { return m_gridVisible; }
  double gridWidth() const { return m_gridWidth; }
  double gridHeight() const { return m_gridHeight; }
  // Each but the layout setter resets the views' cached background.
  void setPageColor(const QColor& color);
  void setBackgroundImage(const QPixmap& image);
  void setBackgroundLayout(int layout);
  void setGridVisible(bool visible);
  // A spacing under 1 (or not finite) is taken as 1 (or kept as it was).
  void setGridWidth(double spacing);
  void setGridHeight(double spacing);
  void setGridPen(const QPen& pen);
  // The whole page, aspect kept, on the page colour.
  QPixmap renderToPixmap(int width, int height);
  // The same in two steps: the page below its label and live ink, drawn
  // again only after the page changed; then those over such a picture.
  QPixmap renderBelowForeground(int width, int height);
  void paintForeground(QPixmap& picture);
  // Where the background picture goes in the current layout (empty: nowhere).
  QRect backgroundImageTarget() const;
  // The grid lines and the two-pen centre line, as drawBackground paints them.
  QVector<QLineF> gridLines() const;
  // The view's page number text; empty unless the view is the board view.
  QString pageLabel() const;
  // The finished objects at the bottom of the stacking order (unselected
  // strokes, figures, lines and pictures without child items) are painted
  // from one cached picture while a view shows the page, at 1:1 or smaller.
  // The cache is kept up to date from the scene's change notices, and only
  // the part a paint exposes is redrawn. A view reaches it through
  // drawItems: the board view sets QGraphicsView::IndirectPainting.
  bool hasObjectLayer() const { return !objectLayer.isNull(); }
  // The page left last keeps its layer (one page of the process at a time).
  bool keepsObjectLayer() const;
  int layeredObjectCount() const { return layeredObjects.size(); }
  // For tests: off paints every object itself, as the toolkit does.
  static void setObjectLayerEnabled(bool enabled);
  QPointF pressPoint() const { return pressPos; }
  int pageId() const { return id; }

  // --- Page state (read and set by the input handlers and the view) ---
  int version;
  QColor backgroundColor;
  // Kept as its PNG, decoded at the size the page shows it.
  HeldPicture backgroundImage;
  QGraphicsRectItem* rubberBand = nullptr;
  QGraphicsRectItem* eraserRect = nullptr;
  QGraphicsTextItem* textItem = nullptr;
  QMap<int, BaseObject*> touchStrokes;
  BaseObject* currentObject = nullptr;
  QPixmap penTexture;
  HeldPicture penTextureHeld;
  int drawMode = 20;
  int shapeKind = 0;
  QPointF pressPos;
  QPointF lastPoint;
  bool leftDown = false;
  bool rightDown = false;
  bool touchActive = false;
  QPointF roamOffset;
  QColor penColor;
  int penWidth = 3;
  int brushWidth = 3;
  int lineStyle = 0;
  double transparence = 1.0;
  int id = 0;
  int backgroundLayout = 2;
  QColor fillColor;
  QPen m_gridPen;
  double m_gridWidth = 50;
  double m_gridHeight = 50;
  bool m_gridVisible = false;
  QImage inkLayer;
  QSizeF eraserSize;
  bool palmEraser = false;
  int savedMode = 20;
  bool twoFingerActive = false;
  QPointF panPoints[4];
  QPointF pinchPoints[4];
  int lastSinglePressTime = -100000;
  // The first finger of a touch sequence, handed to the mouse handlers.
  int standInId = -1;
  // Fingers that landed on an instrument: they move it and never draw.
  QSet<int> toolTouchIds;
  bool standInSpent = false;
  QPointF standInDownScene;
  QPoint standInDownScreen;
  QPointF standInLastScene;
  QPoint standInLastScreen;

 signals:
  void openLinker(int linkerType, QString& linker);
  void updatePage(PageScene* page);
  void popMenu(BaseObject* object, QPoint pos);
  void resetActionEnable();
  void sendObject(BaseObject* object);
  void sendUpdateObject(BaseObject* object);
  void sendUpdatePage(PageScene* page);
  // An object went on the page (`onPage`) or off it, by whatever step.
  void objectPlaced(BaseObject* object, bool onPage);
  // An object's late content changed the page (see BaseObject::contentArrived).
  void contentArrived();

 public slots:
  void recordCmd(QObject* cmd);
  void moveObject(BaseObject* object, double dx, double dy, bool undo);
  void scaleObject(BaseObject* object, double sx, double sy, bool undo);
  void rotateObject(BaseObject* object, double angle, bool undo);
  // The point and centre come in the object's coordinates, as its gesture gives them.
  void scaleAtObject(BaseObject* object, QPointF point, double sx, double sy, bool undo);
  void rotateAtObject(BaseObject* object, QPointF centre, double angle, bool undo);
  void objectContentArrived();
  void moveFigureAnglePoint(FigureObject* figure, int index, QPointF point, bool undo);
  void toolClose(BaseTool* tool);
  void addLine(QPointF& p1, QPointF& p2);
  void addFigure(QPainterPath& path);
  void downloadReadyRead();
  void downloadFinished();
  void downloadProgress(qint64 received, qint64 total);

 protected:
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;
  void drawItems(QPainter* painter, int numItems, QGraphicsItem* items[], const QStyleOptionGraphicsItem options[],
                 QWidget* widget = nullptr) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  // Every edit comes here first: a replay playing or paused ends with the
  // page complete, so the edit is recorded and lands on the whole page.
  void endReplay();
  void writeSettingsObjectsTools(QDataStream& stream);
  void commitStrokes(BaseObject* only);
  // The ink layer exists only while the page draws; made on the first segment.
  void ensureInkLayer();
  void roamStep(double dx, double dy, bool close);
  void applyMode(int mode);
  // The commands' enabling follows the selection, the locks and what is
  // hidden: every change of them asks here, and the page tells the view
  // once, when the event loop next turns, whatever changed in between.
  void refreshActionsLater();
  void resetViewCaches();
  // The finished-object layer (page_render.cpp).
  bool objectLayerFits(const QPainter* painter) const;
  void updateLayeredObjects();
  void redrawObjectLayer(const QRect& exposed);
  void redrawObjectLayerPart(const QRect& box, const QRegion& clip);
  // False when no object is layered. `announce` first takes in changes not
  // yet announced.
  bool prepareObjectLayer(bool announce);
  // Draws the layer's part under `exposed` (scene coordinates).
  void paintObjectLayer(QPainter* painter, const QRect& exposed);
  void dropObjectLayer();
  // Marks the layer under the scene's changed rectangles, less the ink
  // layer's own foreground invalidations (nothing of the objects changed there).
  void markObjectLayer(const QList<QRectF>& rects);
  // Every object moved alike: the layer's pixels move with them (by whole
  // pixels, the fraction carried to the next step) and only the strips
  // that came into the page are drawn again.
  void shiftObjectLayer(double dx, double dy);
  // Changes already made reach the layer and the views now.
  void announceChanges();
  // The page below its foreground, as renderToPixmap places it.
  QPixmap renderContent(const QSize& size, const QRectF& source, const QTransform& placed, double ratio);
  // What renderToPixmap drew last below the foreground (the page label and
  // live ink, which follow the view and the page count), and for what: a
  // page is drawn again only after it changed, whatever asks for it.
  struct RenderMemo {
    QPixmap picture;
    QRectF scene;
    quint64 revision = 0;
    bool centreLine = false;
  };
  RenderMemo renderMemo;
  // Counts the changes to what the page shows (the scene's change notices,
  // objects added or taken off, background settings).
  quint64 contentRevision = 1;
  // Set while renderToPixmap draws the part it keeps.
  bool foregroundApart = false;
  QImage objectLayer;
  QPoint objectLayerOrigin;
  QRegion objectLayerDirty;
  QPointF objectLayerCarry;
  bool objectLayerInexact = false;
  // Set while the scene announces a whole-page move the layer already took.
  bool layerTookChange = false;
  QVector<QRectF> inkInvalidations;
  // While every object of a large page moves, the scene keeps no index:
  // moving an indexed item takes it out of the index and puts it back one
  // by one. Built again (a few ms) when the gesture ends.
  void setIndexAside();
  void restoreIndex();
  bool indexAside = false;
  // Applies `change` (which moves or scales every object of the page) with
  // the views told once about the whole page instead of about each item.
  // The layer's pixels move by (dx, dy), are drawn again, or stay.
  enum class LayerEffect { Shifted, Redrawn, Unchanged };
  void changeWholePage(const std::function<void()>& change, LayerEffect effect, double dx, double dy);
  QVector<QGraphicsItem*> layeredObjects;
  QSet<QGraphicsItem*> layeredSet;
  // Objects below the layered run, painted under it.
  QSet<QGraphicsItem*> below;
  // The run is found again only after the page's list or the selection changed.
  bool layeredStale = true;
  bool actionRefreshPending = false;
  // Touch (page_touch.cpp).
  void handleTouch(QTouchEvent* event, int now);
  void cancelTouch();
  void startTouchStroke(const QTouchEvent::TouchPoint& point, bool pressed);
  QPointF touchWidthPoint(const QTouchEvent::TouchPoint& point, int stage);
  void feedFirstFinger(QTouchEvent* event);
  void sendStandInMouse(int type, const QPointF& scenePos, const QPoint& screenPos);
  void abortMouseGesture();
  // Builds, applies, records and keeps one gesture step; closes on undo.
  void gestureStep(Command* cmd, bool undo);
  void pushStep(class UndoCmd* step, bool record = true);
  QList<BaseObject*> selectedObjects() const;
  void restack(int how);
  // Connects a signal of the page's items to the view's slot of that name, when the view has it.
  void connectToView(QObject* sender, const char* signal, const char* slot);
  void disconnectFromPage(BaseObject* object);
  void freeOwned();

  QList<BaseObject*> objects;
  QList<BaseTool*> tools;
  Recorder* m_recorder = nullptr;
  AnimateManager* animations = nullptr;
  QList<Command*> pendingCommands;
  QList<Command*> pendingSteps;
  QList<Command*>* gatheredSteps = nullptr;  // set by a StepGathering
  QUndoStack* stack = nullptr;
  QHash<BaseObject*, QList<QPointF>> smoothWindows;
  QList<BaseObject*> ownedObjects;
  QSet<BaseObject*> ownedObjectSet;
  QList<Command*> ownedCommands;
  QSet<Command*> ownedCommandSet;
  // Objects on the page by the id they carried when added (ids of pasted
  // copies are renewed before they go on the page).
  QHash<int, QList<BaseObject*>> objectsById;
  QHash<BaseObject*, int> indexedIds;
  int droppedRecords = 0;
};

class QGraphicsView;
// A new page shown by the view (its parent), filled from the stream. The
// page comes back even when the record broke off: the stream's status says
// so, and it holds what was read before the break.
PageScene* readPage(QDataStream& stream, QGraphicsView* view);
void writePage(QDataStream& stream, PageScene* page);
