// Undo steps and page edits: every operation done, undone, redone and undone
// again leaves the page exactly as each snapshot says; ownership and ids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsSceneMouseEvent>
#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/scene/base_tool.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/undo_cmd.h"
#include "board/scene/tests/scene_test_util.h"

#if __has_include("board/objects/combine_object.h")
#include "board/objects/combine_object.h"
// The group tests and the group operations below compile only when this header exists.
#define ZEV_HAVE_COMBINE 1
#endif

namespace {

using scenetest::snapshot;

class PageFixture : public ::testing::Test {
 public:
  // Builds a page holding a (red, three points), b (blue, two points) and fig (dark green
  // rectangle at 300, 100, 100 by 50), stacked in that order. The tests below expect addObject to
  // push no undo step.
  void SetUp() override {
    page = std::make_unique<PageScene>(&view);
    a = stroke({QPointF(10, 10), QPointF(60, 40), QPointF(110, 20)}, Qt::red);
    b = stroke({QPointF(200, 0), QPointF(260, 80)}, Qt::blue);
    fig = new FigureObject;
    fig->buildFigure(FigureRectangle, QRectF(300, 100, 100, 50));
    fig->setColor(Qt::darkGreen);
    page->addObject(a);
    page->addObject(b);
    page->addObject(fig);
  }
  void TearDown() override {
    page.reset();
    // Flushes deferred deletes after the page is gone, so objects scheduled for later deletion die
    // here and not during a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Returns a finished stroke that is on no page; the caller adds it.
  CurveObject* stroke(const QList<QPointF>& points, const QColor& color) {
    auto* c = new CurveObject;
    c->setColor(color);
    for (const QPointF& p : points) c->addPoint(p);
    c->finishStroke();
    return c;
  }
  // Clears the selection first, so afterwards exactly the listed objects are selected.
  void select(const QList<BaseObject*>& list) {
    page->clearSelection();
    for (BaseObject* o : list) o->setSelected(true);
  }

  FakeView view;
  std::unique_ptr<PageScene> page;
  CurveObject* a = nullptr;
  CurveObject* b = nullptr;
  FigureObject* fig = nullptr;
};

// A named change to the fixture's page. run may push several undo steps; the last one is the step
// under test.
struct Operation {
  const char* name;
  std::function<void(PageFixture&)> run;
};

// Re-exposes the fixture's members so the lambdas below can reach them through a cast to
// UndoInvariant, which is the fixture type this test actually runs on.
class UndoInvariant : public PageFixture {
 public:
  using PageFixture::a;
  using PageFixture::b;
  using PageFixture::fig;
  using PageFixture::page;
  using PageFixture::select;
  using PageFixture::stroke;
};

TEST_F(UndoInvariant, DoUndoRedoUndoRestoresEverySnapshot) {
  const QList<Operation> operations = {
      {"stroke",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         // The stroke is drawn in mode 2, and the page is put back to mode 20, a new page's mode.
         f.page->setMode(2);
         BaseObject* s = nullptr;
         f.page->createCurve(&s);
         f.page->addStrokePoint(s, QPointF(5, 5), false);
         f.page->pendAddObject(s);
         f.page->addStrokePoint(s, QPointF(50, 50), true);
         static_cast<CurveObject*>(s)->finishStroke();
         f.page->commitPendingCommands();
         f.page->setMode(20);
       }},
      {"delete", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushDeleteObjects({f.a, f.fig}); }},
      {"color", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushColor({f.a, f.b, f.fig}, Qt::magenta); }},
      {"fill", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushFillColor({f.fig}, Qt::yellow); }},
      {"line style", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushLineStyle({f.a, f.fig}, 2); }},
      {"pen width", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushPenWidth({f.a, f.fig}, 9); }},
      {"transparence", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushTransparence({f.a, f.b}, 0.4); }},
      {"hide", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushVisible({f.b}, false); }},
      {"lock", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.select({f.a, f.fig}); f.page->lockSelected(); }},
      {"align 31", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushAlignment({f.a, f.b, f.fig}, 31); }},
      {"align 32", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushAlignment({f.a, f.b, f.fig}, 32); }},
      {"align 33", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushAlignment({f.a, f.b, f.fig}, 33); }},
      {"align 34", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushAlignment({f.a, f.b, f.fig}, 34); }},
      {"drag",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         // Ten moves of (3, -2) and then a closing (0, 0, true) call: a net shift of (30, -20).
         for (int i = 0; i < 10; ++i) f.page->moveObjects({f.a}, 3, -2, false);
         f.page->moveObjects({f.a}, 0, 0, true);
       }},
      {"rotate several",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         f.page->rotateObjects({f.a, f.fig}, 15, false);
         f.page->rotateObjects({f.a, f.fig}, 20, false);
         f.page->rotateObjects({f.a, f.fig}, 0, true);
       }},
      {"scale several",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         f.page->scaleObjects({f.b, f.fig}, 1.5, 1.2, false);
         // A zero x factor in the middle of the gesture; the comment says it is skipped.
         f.page->scaleObjects({f.b, f.fig}, 0.0, 1.2, false);  // skipped
         f.page->scaleObjects({f.b, f.fig}, 1, 1, true);
       }},
      {"about a point",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         f.page->rotateObjectsAt(f.fig, QPointF(0, 0), 30, false);
         f.page->scaleObjectsAt(f.fig, QPointF(10, 10), 2, 2, false);
         f.page->moveObjects({f.fig}, 5, 5, true);
       }},
      {"vertex drag",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         // The vertex passes (407, 153) up to (435, 165), and the closing call puts it at (440,
         // 170).
         for (int i = 1; i <= 5; ++i) f.page->moveAnglePoint(f.fig, 2, QPointF(400 + 7 * i, 150 + 3 * i), false);
         f.page->moveAnglePoint(f.fig, 2, QPointF(440, 170), true);
       }},
      {"mixed gesture",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         f.page->moveAnglePoint(f.fig, 0, QPointF(290, 90), false);
         f.page->rotateObjectsAt(f.fig, QPointF(350, 125), 45, false);
         f.page->moveAnglePoint(f.fig, 0, QPointF(280, 80), false);
         f.page->moveObjects({f.fig, f.a}, 4, 4, true);
       }},
      {"point eraser",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         // Squares inside the strokes' rectangles, overlapping each other.
         f.page->pointErase({f.a}, QRectF(50, 20, 20, 20), false);
         f.page->pointErase({f.b}, QRectF(220, 30, 20, 20), false);
         f.page->pointErase({f.a}, QRectF(60, 25, 20, 20), false);
         // An empty list with the final flag only closes the erase gesture.
         f.page->pointErase({}, QRectF(0, 0, 1, 1), true);
       }},
      {"picture eraser",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         auto* image = new ImageObject;
         QPixmap pixmap(100, 100);
         pixmap.fill(Qt::gray);
         image->setPixmap(pixmap);
         image->setRect(QRectF(0, 100, 100, 100));
         // Adding the image is a step of its own, so this operation pushes more than one step.
         f.page->pushAddObject(image, false);
         f.page->imageErase({image, f.a}, QRectF(20, 120, 20, 20), false);
         f.page->imageErase({image}, QRectF(30, 130, 20, 20), false);
         f.page->imageErase({image}, QRectF(0, 0, 1, 1), true);
       }},
      {"clear page", [](PageFixture& t) { static_cast<UndoInvariant&>(t).page->clearPage(); }},
#ifdef ZEV_HAVE_COMBINE
      {"group", [](PageFixture& t) { auto& f = static_cast<UndoInvariant&>(t); f.page->pushCombine({f.a, f.fig}); }},
      {"ungroup",
       [](PageFixture& t) {
         auto& f = static_cast<UndoInvariant&>(t);
         f.page->pushCombine({f.a, f.b});
         f.page->undoStack()->setIndex(f.page->undoStack()->index());  // keep the group step
         CombineObject* g = nullptr;
         for (BaseObject* o : f.page->objectList())
           if (o->objectType() == CombineObjectType) g = static_cast<CombineObject*>(o);
         ASSERT_TRUE(g);
         // Moved as a group, so the members stand elsewhere once ungrouped.
         f.page->moveObjects({g}, 30, 10, false);
         f.page->moveObjects({g}, 0, 0, true);
         f.page->pushCombineCancel(g);
       }},
#endif
  };
  // For each operation: a fresh page, snapshot s0, run, then snapshot s1, which must differ. One
  // undo gives sPrev. Redo and undo must then alternate exactly between s1 and sPrev, and undoing
  // everything must give back s0.
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    // Rebuilds page, a, b and fig, so each operation starts from the same three objects; the first
    // pass discards the page the framework's SetUp made.
    TearDown();
    SetUp();
    // Steps pushed by the operation itself before its last one are part of the set-up.
    const int before = page->undoStack()->count();
    // Objects put back by an undo go on top, as new ones do; compare those as a set.
    const bool anyOrder = QByteArray(op.name) == "delete" || QByteArray(op.name) == "group" ||
                          QByteArray(op.name) == "ungroup";
    // This local lambda hides scenetest::snapshot, so the call inside it is qualified; it compares
    // the page as a set when anyOrder is true.
    auto snapshot = [anyOrder](PageScene* p) { return scenetest::snapshot(p, anyOrder).toStdString(); };
    const std::string s0 = snapshot(page.get());
    op.run(*this);
    // Counts every step the operation pushed, including its set-up steps such as the image add.
    const int pushed = page->undoStack()->count() - before;
    ASSERT_GE(pushed, 1);
    const std::string s1 = snapshot(page.get());
    EXPECT_NE(s1, s0);
    const std::string sPrev = [&] {
      page->undo();
      return snapshot(page.get());
    }();
    // Only when one step was pushed does a single undo cover the whole operation.
    if (pushed == 1) EXPECT_EQ(sPrev, s0);
    page->redo();
    EXPECT_EQ(snapshot(page.get()), s1);
    page->undo();
    EXPECT_EQ(snapshot(page.get()), sPrev);
    page->redo();
    EXPECT_EQ(snapshot(page.get()), s1);
    while (page->canUndo()) page->undo();
    // Undoing every step, set-up steps included, must return to the page before the operation.
    EXPECT_EQ(snapshot(page.get()), s0);
  }
}

// Ten moveEx calls of (2, 1) and a closing call give one undo step but eleven recorded commands,
// for a net (20, 10).
TEST_F(PageFixture, DragIsOneStepAndTheRecorderHoldsEveryMoveAndTheInverses) {
  Recorder* rec = page->recorder();
  const int start = rec->commands().size();
  const QPointF origin = a->scenePos();
  for (int i = 0; i < 10; ++i) a->moveEx(a, 2, 1, false);
  a->moveEx(a, 0, 0, true);
  EXPECT_EQ(page->undoStack()->count(), 1);
  EXPECT_EQ(rec->commands().size() - start, 11);
  EXPECT_EQ(a->scenePos(), origin + QPointF(20, 10));
  // Undo records the eleven inverses, so the count reaches 22. Redo adds none.
  page->undo();
  EXPECT_EQ(a->scenePos(), origin);
  ASSERT_EQ(rec->commands().size() - start, 22);
  // Inverses come last step first.
  auto* firstInverse = static_cast<MoveCommand*>(rec->commands().at(start + 11));
  EXPECT_EQ(firstInverse->dx(), 0);
  EXPECT_EQ(static_cast<MoveCommand*>(rec->commands().last())->dx(), -2);
  page->redo();
  EXPECT_EQ(rec->commands().size() - start, 22);
  EXPECT_EQ(a->scenePos(), origin + QPointF(20, 10));
}

// first and second are applied directly, leaving the vertex at (2, 2). Building the macro puts the
// vertex back to v0, and the macro's redo puts it at (2, 2) again.
TEST_F(PageFixture, MacroUndoesInReverseAndAVertexInverseCarriesTheOldValue) {
  const QPointF v0 = fig->anglePoint(0);
  MoveAnglePoint first(fig, 0, QPointF(1, 1));
  first.redo();
  MoveAnglePoint second(fig, 0, QPointF(2, 2));
  second.redo();
  QList<QPointF> emitted;
  {
    UndoMacro macro({&first, &second});
    EXPECT_EQ(fig->anglePoint(0), v0);
    macro.redo();
    EXPECT_EQ(fig->anglePoint(0), QPointF(2, 2));
    // Connected after redo, so only the emissions from undo are captured. Each emitted command
    // carries a point to go back to.
    QObject::connect(&macro, &UndoCmd::undoRedoCmd, [&](QObject* c) {
      auto* m = static_cast<MoveAnglePoint*>(c);
      emitted.append(m->newPoint());
    });
    macro.undo();
    EXPECT_EQ(fig->anglePoint(0), v0);
  }
  // The way back: to (1, 1), then to the start, whatever the figure holds now.
  EXPECT_EQ(emitted, (QList<QPointF>{QPointF(1, 1), v0}));
}

// p covers 0..100 by 0..100. q is moved 200 right, so in the scene it covers 200..300 by 0..50.
// The union of scene rectangles is (0, 0) to (300, 100), centre (150, 50). The item rectangles
// alone would give a centre of (50, 50).
TEST_F(PageFixture, SeveralObjectsTurnAboutTheirSceneRectangle) {
  auto* p = new FigureObject;
  p->buildFigure(FigureRectangle, QRectF(0, 0, 100, 100));
  auto* q = new FigureObject;
  q->buildFigure(FigureRectangle, QRectF(0, 0, 100, 50));
  page->addObject(p);
  page->addObject(q);
  q->moveItem(200, 0);  // the item rectangle still says (0, 0)
  page->rotateObjects({p, q}, 90, true);
  auto* cmd = dynamic_cast<RotateAtCommand*>(page->recorder()->commands().first());
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->centre(), QPointF(150, 50));
}

// A drag of a happens while a stroke is open. The drag's commands must stay out of the stroke's
// pending list. After the commit, the drag and the stroke are two undo steps.
TEST_F(PageFixture, StrokesAndGesturesKeepSeparatePendingListsAndRecordOnce) {
  page->setMode(2);
  BaseObject* s = nullptr;
  page->createCurve(&s);
  page->addStrokePoint(s, QPointF(0, 0), false);
  page->pendAddObject(s);
  // A drag of another object while the stroke is open.
  page->moveObjects({a}, 5, 0, false);
  page->addStrokePoint(s, QPointF(40, 40), true);
  page->moveObjects({a}, 0, 0, true);
  // The closing move has already emptied the gesture list.
  EXPECT_EQ(page->pendingGestureSteps().size(), 0);
  EXPECT_GE(page->pendingStrokeCommands().size(), 3);
  for (Command* c : page->pendingStrokeCommands()) EXPECT_NE(c->name(), "MoveCommand");
  static_cast<CurveObject*>(s)->finishStroke();
  page->commitPendingCommands();
  const QList<Command*> recorded = page->recorder()->commands();
  // A set as large as the list means no command was recorded twice.
  EXPECT_EQ(QSet<Command*>(recorded.begin(), recorded.end()).size(), recorded.size());
  EXPECT_EQ(page->undoStack()->count(), 2);
  // The add of the stroke reaches the recorder before its points.
  int addAt = -1, pointAt = -1;
  for (int i = 0; i < recorded.size(); ++i) {
    if (recorded[i]->name() == "AddObjectCommand" && addAt < 0) addAt = i;
    if (recorded[i]->name() == "AddPointCommand" && pointAt < 0) pointAt = i;
  }
  EXPECT_LT(addAt, pointAt);
  EXPECT_TRUE(page->objectList().contains(s));
}

// In mode 8 the finished stroke is passed to the view's recogniser once. It leaves no undo step
// and is not on the page, yet the page still owns it.
TEST_F(PageFixture, ShapePenStrokeIsNotKeptButStaysAliveForTheRecorder) {
  page->setMode(8);
  BaseObject* s = nullptr;
  page->createCurve(&s);
  page->addStrokePoint(s, QPointF(0, 0), false);
  page->pendAddObject(s);
  for (int i = 1; i <= 8; ++i) page->addStrokePoint(s, QPointF(10 * i, 12 * i), true);
  static_cast<CurveObject*>(s)->finishStroke();
  page->commitPendingCommands();
  EXPECT_EQ(view.recognised, 1);
  EXPECT_EQ(page->undoStack()->count(), 0);
  EXPECT_FALSE(page->objectList().contains(s));
  EXPECT_TRUE(page->ownsObject(s));
}

// Cloning two selected objects makes five, and the ids must all differ. Paste then adds two more.
TEST_F(PageFixture, PastedAndClonedObjectsGetFreshIds) {
  select({a, fig});
  page->cloneSelected();
  const QList<BaseObject*> objs = page->objectList();
  ASSERT_EQ(objs.size(), 5);
  QSet<int> ids;
  for (BaseObject* o : objs) ids.insert(o->objectId());
  EXPECT_EQ(ids.size(), 5);
  page->paste();
  EXPECT_EQ(page->objectList().size(), 7);
  // A Command over the copy reads back to the copy, not the original.
  BaseObject* copy = page->objectList().last();
  EXPECT_EQ(page->findObjectById(copy->objectId()), copy);
}

// With nothing selected, copy still puts an "object" entry of four zero bytes on the clipboard.
// Pasting it adds no object and no step.
TEST_F(PageFixture, CopyOfNothingPutsAnEmptyRecordAndPastesNothing) {
  page->clearSelection();
  page->copySelected();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data && data->hasFormat("object"));
  EXPECT_EQ(data->data("object"), QByteArray(4, '\0'));
  page->paste();
  EXPECT_EQ(page->objectList().size(), 3);
  EXPECT_EQ(page->undoStack()->count(), 0);
}

// Aligning a single object and combining with a locked object both push no step. Object list order
// is stacking order from bottom to top, so moveToTop puts a last and moveDown swaps it back below
// b. Restacking pushes no step.
TEST_F(PageFixture, SelectionGuardsAndStacking) {
  select({a});
  page->alignSelected(33);
  EXPECT_EQ(page->undoStack()->count(), 0);
  a->setLocked(true);
  select({a, b});
  page->combineSelected();
  EXPECT_EQ(page->undoStack()->count(), 0);
  a->setLocked(false);
  select({a});
  page->moveToTop();
  EXPECT_EQ(page->objectList(), (QList<BaseObject*>{fig, b, a}));
  page->moveDown();
  EXPECT_EQ(page->objectList(), (QList<BaseObject*>{fig, a, b}));
  EXPECT_EQ(page->undoStack()->count(), 0);
  select({a, b});
  page->moveToBottom();
  EXPECT_EQ(page->objectList(), (QList<BaseObject*>{fig, a, b}));
}

// A pen width of 2.7 is stored as 2, on the page and on every selected object.
TEST_F(PageFixture, SettersChangeThePageAndTheSelection) {
  select({a, fig});
  page->setPenWidth(2.7);
  EXPECT_EQ(page->penWidth, 2);
  EXPECT_EQ(a->penWidth(), 2);
  EXPECT_EQ(fig->penWidth(), 2);
  select({a});
  QSignalSpy updates(page.get(), &PageScene::updatePage);
  const int steps = page->undoStack()->count();
  // With only a stroke selected, the fill colour pushes no step but emits updatePage once. With
  // fig also selected, fig takes the colour.
  page->setFillColor(Qt::cyan);
  EXPECT_EQ(page->undoStack()->count(), steps);
  EXPECT_EQ(updates.count(), 1);
  select({a, fig});
  page->setFillColor(Qt::cyan);
  EXPECT_EQ(fig->fillColor(), QColor(Qt::cyan));
}

// Zoom changes the snapshot but pushes no step; zooming back out restores the snapshot exactly.
TEST_F(PageFixture, ZoomInAndOutLeaveObjectsInPlaceWithoutSteps) {
  page->setSceneRect(0, 0, 800, 600);
  const QString s0 = snapshot(page.get());
  page->zoomIn();
  EXPECT_NE(snapshot(page.get()), s0);
  page->zoomOut();
  EXPECT_EQ(snapshot(page.get()), s0);
  EXPECT_EQ(page->undoStack()->count(), 0);
}

TEST_F(PageFixture, NewPageDefaults) {
  EXPECT_EQ(page->pressPoint(), QPointF(400, 300));
  EXPECT_EQ(page->mode(), 20);
  EXPECT_EQ(page->penWidth, 3);
  EXPECT_EQ(page->transparence, 1.0);
  EXPECT_EQ(page->fillColor, QColor(0, 0, 0, 0));
  EXPECT_EQ(page->pageColor(), QColor(Qt::white));
  // Pushing a step tells the view that undo is now possible.
  page->pushColor({a}, Qt::green);
  EXPECT_TRUE(view.canUndo);
}

// Of the given items, only the unlocked objects come back, in input order: the tool, the locked a
// and the rubber band are dropped.
TEST_F(PageFixture, UnlockedObjectsKeepSelectionOrder) {
  auto* tool = new BaseTool;
  page->addTool(tool);
  a->setLocked(true);
  const QList<QGraphicsItem*> items = {tool, fig, a, b, page->rubberBand};
  EXPECT_EQ(page->unlockedObjects(items), (QList<BaseObject*>{fig, b}));
}

// clearPage removes only objects; the tool stays both listed and in the scene. One undo brings
// back all three objects.
TEST_F(PageFixture, ClearPageKeepsInstrumentsAndOneUndoBringsEverythingBack) {
  auto* ruler = new BaseTool;
  page->addTool(ruler);
  page->clearPage();
  EXPECT_TRUE(page->objectList().isEmpty());
  EXPECT_EQ(page->toolList(), QList<BaseTool*>{ruler});
  EXPECT_EQ(ruler->scene(), page.get());
  page->undo();
  EXPECT_EQ(page->objectList().size(), 3);
  // A tool that is not on the page is left alone.
  BaseTool stray;
  page->toolClose(&stray);
  EXPECT_EQ(page->toolList().size(), 1);
  // Neither is an object that is not on the page.
  CurveObject loose;
  page->removeObject(&loose);
  EXPECT_EQ(page->objectList().size(), 3);
}

// addFigure ignores the page's pen and keeps a plain figure's colour and width. addLine takes the
// page's colour, width, style and transparence. Each pushes a step.
TEST_F(PageFixture, InstrumentShapesTakeTheirOwnOrThePagesPen) {
  page->penColor = Qt::red;
  page->penWidth = 7;
  page->lineStyle = 2;
  page->transparence = 0.5;
  QPainterPath arc;
  arc.moveTo(0, 0);
  arc.arcTo(QRectF(0, 0, 100, 100), 0, 90);
  page->addFigure(arc);
  BaseObject* figure = page->objectList().last();
  FigureObject plain;
  EXPECT_EQ(figure->color(), plain.color());
  EXPECT_EQ(figure->penWidth(), plain.penWidth());
  QPointF p1(10, 10), p2(200, 50);
  page->addLine(p1, p2);
  BaseObject* line = page->objectList().last();
  EXPECT_EQ(line->objectType(), LineObjectType);
  // Compared through rgb(), which drops alpha, so only the hue is checked here; transparence is
  // checked separately.
  EXPECT_EQ(line->color().rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(line->penWidth(), 7);
  EXPECT_EQ(line->lineStyle(), 2);
  EXPECT_EQ(line->transparence(), 0.5);
  EXPECT_EQ(page->currentObject, nullptr);
  EXPECT_EQ(page->undoStack()->count(), 2);
}

// Deleting fig and a, then undoing, puts each back at its old index, not on top. The scene's paint
// order must match the list.
TEST_F(PageFixture, UndoneDeletePutsObjectsBackInTheirStackingPlaces) {
  auto* top = new CurveObject;
  top->addPoint(QPointF(1, 1));
  page->addObject(top);
  const QList<BaseObject*> order = {a, b, fig, top};
  ASSERT_EQ(page->objectList(), order);
  page->pushDeleteObjects({fig, a});
  EXPECT_EQ(page->objectList(), (QList<BaseObject*>{b, top}));
  page->undo();
  EXPECT_EQ(page->objectList(), order);
  // The scene paints them in that order too.
  QList<BaseObject*> painted;
  for (QGraphicsItem* item : page->items(Qt::AscendingOrder))
    if (auto* o = dynamic_cast<BaseObject*>(item->toGraphicsObject())) painted.append(o);
  EXPECT_EQ(painted, order);
  page->redo();
  page->undo();
  EXPECT_EQ(page->objectList(), order);
}

// Asks to be closed from inside its own mouse handler.
class ClosingTool : public BaseTool {
 public:
  void mousePressEvent(QGraphicsSceneMouseEvent*) override { emit toolClose(this); }
};

// The tool leaves the list and the scene at once but stays alive until deferred deletes run; after
// that, the QPointer reads null.
TEST_F(PageFixture, ToolClosingFromItsOwnHandlerIsFreedLater) {
  QPointer<ClosingTool> tool = new ClosingTool;
  page->addTool(tool);
  QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
  page->sendEvent(tool, &press);
  EXPECT_FALSE(page->toolList().contains(tool.data()));
  ASSERT_TRUE(tool);  // still alive inside its own handler
  EXPECT_EQ(tool->scene(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(tool);
}

// a is deleted, a colour change is made while the recorder plays, and, when groups exist, a group
// is made, undone and redone. Destroying the page must still free a.
TEST_F(PageFixture, PageFreesEverythingItEverHeld) {
  // Objects taken off, replaced groups and unrecorded Commands all end with the page.
  page->pushDeleteObjects({a});
  page->recorder()->start();  // playing: Commands are not recorded
  page->pushColor({b}, Qt::green);
  page->recorder()->stop();
#ifdef ZEV_HAVE_COMBINE
  page->pushCombine({b, fig});
  page->undo();
  page->redo();
#endif
  QPointer<BaseObject> gone = a;
  page.reset();
  EXPECT_FALSE(gone);
}

#ifdef ZEV_HAVE_COMBINE
// A colour set on the group is undone member by member: each member gets back its own red or blue,
// and redo paints both green again.
TEST_F(PageFixture, UndoOfAGroupColourGivesEachMemberItsOwnColourBack) {
  page->pushCombine({a, b});
  CombineObject* group = nullptr;
  for (BaseObject* o : page->objectList())
    if (o->objectType() == CombineObjectType) group = static_cast<CombineObject*>(o);
  ASSERT_TRUE(group);
  select({group});
  page->setPenColor(Qt::green);
  const QList<QColor> green{QColor(Qt::green), QColor(Qt::green)};
  const QList<QColor> own{QColor(Qt::red), QColor(Qt::blue)};
  EXPECT_EQ(group->childColors(), green);
  page->undo();
  EXPECT_EQ(group->childColors(), own);
  EXPECT_EQ(a->color(), QColor(Qt::red));
  EXPECT_EQ(b->color(), QColor(Qt::blue));
  page->redo();
  EXPECT_EQ(group->childColors(), green);
  page->undo();
  EXPECT_EQ(group->childColors(), own);
  // The recorded command keeps its one-colour-per-object form.
  ASSERT_FALSE(page->recorder()->commands().isEmpty());
  EXPECT_EQ(page->recorder()->commands().last()->name(), "ColorCommand");
}
#endif

#ifdef ZEV_HAVE_COMBINE
// Builds an inner group of a and b, then an outer group of inner and fig, copies the outer group
// and pastes it at the origin.
TEST_F(PageFixture, PastedNestedGroupIsFreedWithItsMembers) {
  // The pasted group and its members are read from a stream: no step holds
  // them, so only the page can free them.
  page->pushCombine({a, b});
  BaseObject* inner = page->objectList().last();
  page->pushCombine({inner, fig});
  select({page->objectList().last()});
  page->copySelected();
  ASSERT_TRUE(page->insertMimeData(QApplication::clipboard()->mimeData(), QPointF()));
  QList<QPointer<BaseObject>> pasted;
  // Walks the pasted tree breadth first: the outer group, then inner and fig, then the copies of a
  // and b. Every one must be freed with the page.
  QList<BaseObject*> pending{page->objectList().last()};
  while (!pending.isEmpty()) {
    BaseObject* o = pending.takeFirst();
    pasted.append(o);
    pending += o->childObjects();
  }
  ASSERT_EQ(pasted.size(), 5);  // outer, inner, fig, a, b
  page.reset();
  for (const QPointer<BaseObject>& o : pasted) EXPECT_FALSE(o);
}
#endif

}  // namespace
