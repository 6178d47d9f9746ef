// Selections edited as a whole: several objects turn and scale as one piece
// (live, undone, redone and replayed), grouping at the nesting limit loses
// nothing, and group, ungroup and paste keep the stacking order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTransform>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <memory>

#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"

#if __has_include("board/objects/combine_object.h")
#include "board/objects/combine_object.h"
#define ZEV_HAVE_COMBINE 1
#endif
#if __has_include("board/objects/table_object.h")
#include "board/objects/table_object.h"
#define ZEV_HAVE_TABLE 1
#endif

namespace {

using scenetest::snapshot;

class SelectionPage : public ::testing::Test {
 public:
  void SetUp() override { page = std::make_unique<PageScene>(&view); }
  void TearDown() override {
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  CurveObject* stroke(const QList<QPointF>& points, const QColor& color = Qt::black) {
    auto* c = new CurveObject;
    c->setColor(color);
    for (const QPointF& p : points) c->addPoint(p);
    c->finishStroke();
    page->addObject(c);
    return c;
  }
  FigureObject* rectangle(const QRectF& r) {
    auto* f = new FigureObject;
    f->buildFigure(FigureRectangle, r);
    page->addObject(f);
    return f;
  }
  void select(const QList<BaseObject*>& list) {
    page->clearSelection();
    for (BaseObject* o : list) o->setSelected(true);
  }
  // Replays the whole recording at once: back to the first state, then every step.
  void replay() {
    Recorder* r = page->recorder();
    r->start();
    r->stop();
    r->timeout();
  }

  FakeView view;
  std::unique_ptr<PageScene> page;
};

// --- One piece --------------------------------------------------------------------------

using Corners = QList<QList<QPointF>>;

Corners sceneCorners(const QList<BaseObject*>& list) {
  Corners all;
  for (BaseObject* o : list) {
    const QRectF r = o->rect();
    all.append({o->mapToScene(r.topLeft()), o->mapToScene(r.topRight()), o->mapToScene(r.bottomRight()),
                o->mapToScene(r.bottomLeft())});
  }
  return all;
}

Corners mapped(const Corners& corners, const QTransform& t) {
  Corners out;
  for (const QList<QPointF>& object : corners) {
    QList<QPointF> points;
    for (const QPointF& p : object) points.append(t.map(p));
    out.append(points);
  }
  return out;
}

::testing::AssertionResult near(const Corners& got, const Corners& want) {
  for (int i = 0; i < want.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      const QPointF d = got.at(i).at(k) - want.at(i).at(k);
      if (std::abs(d.x()) > 1e-6 || std::abs(d.y()) > 1e-6)
        return ::testing::AssertionFailure() << "object " << i << " corner " << k << " at (" << got.at(i).at(k).x()
                                             << ", " << got.at(i).at(k).y() << "), wanted ("
                                             << want.at(i).at(k).x() << ", " << want.at(i).at(k).y() << ")";
    }
  return ::testing::AssertionSuccess();
}

// The page's anchor of a selection: its scene bounds, held in single precision.
QRectF floatBounds(const QList<BaseObject*>& list) {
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

struct Selection {
  const char* name;
  // Builds the selection, transforming some members first through the page.
  std::function<QList<BaseObject*>(SelectionPage&)> build;
};

struct Turn {
  const char* name;
  double angle;  // 0: a scale
  double scale;
};

TEST_F(SelectionPage, SeveralObjectsTurnAndScaleAsOnePiece) {
  const QList<Selection> setups = {
      {"two strokes, one dragged",
       [](SelectionPage& t) -> QList<BaseObject*> {
         BaseObject* a = t.stroke({QPointF(0, 0), QPointF(100, 0)});
         BaseObject* b = t.stroke({QPointF(0, 0), QPointF(100, 0)});
         t.page->moveObjects({b}, 200, 0, true);
         return {a, b};
       }},
      {"stroke scaled and dragged, figure turned",
       [](SelectionPage& t) -> QList<BaseObject*> {
         BaseObject* a = t.stroke({QPointF(10, 10), QPointF(60, 40), QPointF(110, 20)});
         BaseObject* f = t.rectangle(QRectF(300, 100, 100, 50));
         t.page->scaleObjects({a}, 1.5, 1.5, true);
         t.page->moveObjects({a}, -30, 70, true);
         t.page->rotateObjects({f}, 30, true);
         return {a, f};
       }},
      {"three objects, one stretched unevenly and turned",
       [](SelectionPage& t) -> QList<BaseObject*> {
         BaseObject* a = t.stroke({QPointF(0, 0), QPointF(80, 60)});
         BaseObject* b = t.rectangle(QRectF(150, 20, 60, 40));
         BaseObject* c = t.stroke({QPointF(300, 300), QPointF(340, 260), QPointF(400, 330)});
         t.page->scaleObjects({b}, 2, 0.5, true);
         t.page->rotateObjects({b}, -50, true);
         t.page->moveObjects({b, c}, 15, -25, true);
         return {a, b, c};
       }},
  };
  const QList<Turn> turns = {{"turn 90", 90, 1}, {"turn 180", 180, 1}, {"scale 2", 0, 2}, {"scale 0.5", 0, 0.5}};
  for (const Selection& setup : setups) {
    for (const Turn& turn : turns) {
      SCOPED_TRACE(std::string(setup.name) + ", " + turn.name);
      SetUp();
      const QList<BaseObject*> list = setup.build(*this);
      const Corners before = sceneCorners(list);
      const QRectF b = floatBounds(list);
      QTransform whole;
      if (turn.angle != 0) {
        const QPointF c(double((float(b.left()) + float(b.right())) * 0.5f),
                        double((float(b.top()) + float(b.bottom())) * 0.5f));
        QTransform r;
        r.rotate(turn.angle);
        whole = QTransform::fromTranslate(-c.x(), -c.y()) * r * QTransform::fromTranslate(c.x(), c.y());
        page->rotateObjects(list, turn.angle, true);
      } else {
        whole = QTransform::fromTranslate(-b.left(), -b.top()) * QTransform::fromScale(turn.scale, turn.scale) *
                QTransform::fromTranslate(b.left(), b.top());
        page->scaleObjects(list, turn.scale, turn.scale, true);
      }
      const Corners after = mapped(before, whole);
      EXPECT_TRUE(near(sceneCorners(list), after)) << "applied";
      page->undo();
      EXPECT_TRUE(near(sceneCorners(list), before)) << "undone";
      page->redo();
      EXPECT_TRUE(near(sceneCorners(list), after)) << "redone";
      replay();
      EXPECT_TRUE(near(sceneCorners(list), after)) << "replayed";
      TearDown();
    }
  }
  SetUp();  // for the fixture's own TearDown
}

TEST_F(SelectionPage, TouchGestureAndZoomTurnAboutTheScenePoint) {
  BaseObject* a = stroke({QPointF(0, 0), QPointF(100, 0)});
  page->moveObjects({a}, 200, 50, true);
  // The object's gesture gives its pivot in its own coordinates.
  const Corners before = sceneCorners({a});
  const QPointF pivot = a->mapToScene(QPointF(50, 0));
  page->rotateAtObject(a, QPointF(50, 0), 90, true);
  QTransform r;
  r.rotate(90);
  const QTransform turn = QTransform::fromTranslate(-pivot.x(), -pivot.y()) * r *
                          QTransform::fromTranslate(pivot.x(), pivot.y());
  EXPECT_TRUE(near(sceneCorners({a}), mapped(before, turn)));

  // Zoom scales every object about the one centre of the scene rectangle.
  BaseObject* b = stroke({QPointF(0, 0), QPointF(10, 10)});
  page->setSceneRect(0, 0, 800, 600);
  const Corners both = sceneCorners({a, b});
  page->zoomIn();
  const QTransform zoom = QTransform::fromTranslate(-400, -300) * QTransform::fromScale(1.25, 1.25) *
                          QTransform::fromTranslate(400, 300);
  EXPECT_TRUE(near(sceneCorners({a, b}), mapped(both, zoom)));
}

// --- Lock -----------------------------------------------------------------------------------

TEST_F(SelectionPage, LockIsAnUndoStepButNeverRecorded) {
  BaseObject* a = stroke({QPointF(0, 0), QPointF(50, 50)});
  BaseObject* b = stroke({QPointF(100, 0), QPointF(150, 50)});
  select({a, b});
  const int recorded = page->recorder()->commands().size();
  page->lockSelected();
  EXPECT_TRUE(a->isLocked() && b->isLocked());
  EXPECT_EQ(page->recorder()->commands().size(), recorded);
  page->undo();
  EXPECT_FALSE(a->isLocked() || b->isLocked());
  page->redo();
  EXPECT_EQ(page->recorder()->commands().size(), recorded);
  // A replay of what was recorded (a move) leaves the lock as it is.
  a->setLocked(false);
  page->moveObjects({a}, 5, 5, true);
  replay();
  EXPECT_FALSE(a->isLocked());
  EXPECT_TRUE(b->isLocked());
}

// --- What the commands count --------------------------------------------------------------

// Every change of the selection, a lock or what is hidden reaches the view's
// command enabling, whatever made it, once when the event loop turns: never
// before, and once for a burst of changes.
TEST_F(SelectionPage, ChangesOfWhatTheCommandsCountAreToldOncePerTurn) {
  BaseObject* a = stroke({QPointF(0, 0), QPointF(50, 50)});
  BaseObject* b = stroke({QPointF(100, 0), QPointF(150, 50)});
  auto* line = new LineObject;
  line->setLine(0, QPointF(200, 200), QPointF(300, 200));
  page->addObject(line);
  page->moveObjects({a}, 5, 5, true);  // something to replay
  QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
  // Each row's setup settles first (its own refresh sent, the count
  // cleared): only the change the row is about may be told.
  const std::function<void()> none;
  const struct {
    const char* name;
    std::function<void()> setup;
    std::function<void()> change;
  } cases[] = {
      {"pencil picked", [&] { select({a}); }, [&] { page->setMode(2); page->setMode(20); }},
      {"object eraser picked", [&] { select({a, b}); }, [&] { page->setMode(21); page->setMode(20); }},
      {"replay", [&] { select({a}); }, [&] { page->startPlayback(); page->stopPlayback(); }},
      {"line clicked", none, [&] { page->clearSelection(); line->setSelected(true); }},
      {"locked by the command", [&] { select({a}); }, [&] { page->lockSelected(); }},
      {"unlocked by its icon", none, [&] { a->setLocked(false); }},
      {"hidden", [&] { select({b}); }, [&] { page->hideSelected(); }},
      {"shown", none, [&] { page->showAll(); }},
      {"deleted", [&] { select({b}); }, [&] { page->deleteSelected(); }},
      {"undone", none, [&] { page->undo(); }},
  };
  QSignalSpy told(page.get(), &PageScene::resetActionEnable);
  for (const auto& c : cases) {
    if (c.setup) c.setup();
    QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
    told.clear();
    c.change();
    EXPECT_EQ(told.count(), 0) << c.name;
    QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
    EXPECT_EQ(told.count(), 1) << c.name;
  }
  // Nothing changed, nothing told.
  page->clearSelection();
  QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
  told.clear();
  a->setLocked(false);
  a->setVisible(true);
  page->clearSelection();
  QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
  EXPECT_EQ(told.count(), 0);
}

#ifdef ZEV_HAVE_COMBINE

// --- Grouping at the nesting limit -----------------------------------------------------------

TEST_F(SelectionPage, GroupingBesideAGroupAtTheNestingLimitLosesNothing) {
  // A group nested as deep as groups go: one level per wrapping.
  BaseObject* inner = new CurveObject;
  static_cast<CurveObject*>(inner)->addPoint(QPointF(0, 0));
  static_cast<CurveObject*>(inner)->addPoint(QPointF(30, 30));
  static_cast<CurveObject*>(inner)->finishStroke();
  page->adoptObject(inner);
  CombineObject* deep = nullptr;
  for (int level = 0; level < CombineObject::kMaxNesting; ++level) {
    auto* g = new CombineObject;
    g->addChild(deep ? static_cast<BaseObject*>(deep) : inner);
    page->adoptObject(g);
    deep = g;
  }
  ASSERT_EQ(deep->nestingDepth(), CombineObject::kMaxNesting);
  page->addObject(deep);
  BaseObject* a = stroke({QPointF(100, 0), QPointF(150, 50)});
  BaseObject* b = stroke({QPointF(200, 0), QPointF(250, 50)});
  const QString start = snapshot(page.get());

  select({deep, a, b});
  page->combineSelected();
  ASSERT_EQ(page->undoStack()->count(), 1);
  // The deep group stays on the page beside the new group of the other two.
  const QList<BaseObject*> after = page->objectList();
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after.first(), deep);
  EXPECT_EQ(after.last()->childObjects(), (QList<BaseObject*>{a, b}));
  page->undo();
  EXPECT_EQ(snapshot(page.get()), start);
  page->redo();
  page->undo();
  EXPECT_EQ(snapshot(page.get()), start);

  // With only one groupable object left, nothing is pushed.
  select({deep, a});
  page->combineSelected();
  EXPECT_EQ(page->undoStack()->count(), 1);
  EXPECT_EQ(snapshot(page.get()), start);
}

// --- Stacking order ----------------------------------------------------------------------

// Five overlapping strokes told apart by colour; the selection order the
// scene hands out changes with where they were allocated, so every run
// makes them anew.
TEST_F(SelectionPage, GroupUngroupPasteAndUndoKeepTheStackingOrder) {
  const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
  auto coloursOf = [](const QList<BaseObject*>& list) {
    QList<QColor> out;
    for (BaseObject* o : list) out.append(o->color());
    return out;
  };
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    SetUp();
    BaseObject* below = stroke({QPointF(-20, -20), QPointF(200, 200)}, Qt::black);
    QList<BaseObject*> five;
    for (int i = 0; i < 5; ++i)
      five.append(stroke({QPointF(i * 5, 0), QPointF(100 + i * 5, 100)}, colours.at(i)));
    BaseObject* above = stroke({QPointF(-10, -10), QPointF(210, 210)}, Qt::white);
    const QList<BaseObject*> start = page->objectList();

    // Group: the members keep their order inside the group.
    select(five);
    page->combineSelected();
    ASSERT_EQ(page->objectList().size(), 3);
    BaseObject* group = page->objectList().last();
    EXPECT_EQ(coloursOf(group->childObjects()), colours);

    // Undo of the group: every member back at its own place.
    page->undo();
    EXPECT_EQ(page->objectList(), start);
    page->redo();
    group = page->objectList().last();

    // Ungroup: the members take the group's place, in order; its undo puts the group back there.
    select({group});
    page->moveDown();
    const QList<BaseObject*> withGroup = page->objectList();
    const int groupPlace = withGroup.indexOf(group);
    page->uncombineSelected();
    const QList<BaseObject*> ungrouped = page->objectList();
    EXPECT_EQ(coloursOf(ungrouped.mid(groupPlace, 5)), colours);
    page->undo();
    EXPECT_EQ(page->objectList(), withGroup);
    page->redo();

    // Copy and paste: the copies keep the originals' order.
    page->clearSelection();
    for (BaseObject* o : page->objectList())
      if (o != below && o != above) o->setSelected(true);
    page->copySelected();
    const int count = page->objectList().size();
    page->paste();
    const QList<BaseObject*> pasted = page->objectList().mid(count);
    EXPECT_EQ(coloursOf(pasted), colours);
    TearDown();
  }
  QApplication::clipboard()->clear();
  SetUp();
}

#endif  // ZEV_HAVE_COMBINE

// --- Creating for the input handlers --------------------------------------------------------

TEST_F(SelectionPage, RectangleFormsOfTheCreatorsTakeThePageSettings) {
  page->penColor = Qt::darkRed;
  page->penWidth = 7;
  FigureObject* f = page->createFigure(FigureRectangle, QRectF(10, 20, 30, 40));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->color(), QColor(Qt::darkRed));
  EXPECT_EQ(f->penWidth(), 7);
  EXPECT_TRUE(page->ownsObject(f));
  EXPECT_FALSE(page->objectList().contains(f));
  LineObject* l = page->createLine(0, QPointF(0, 0), QPointF(50, 50));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->penWidth(), 7);
#ifdef ZEV_HAVE_TABLE
  TableObject* table = page->createTable(QRectF(5, 6, 300, 200));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rect().topLeft(), QPointF(5, 6));
  EXPECT_FALSE(page->objectList().contains(table));
#endif
}

// --- Id lookup ------------------------------------------------------------------------------

TEST_F(SelectionPage, IdLookupFollowsAddRemoveAndStacking) {
  BaseObject* a = stroke({QPointF(0, 0), QPointF(5, 5)});
  BaseObject* b = stroke({QPointF(0, 0), QPointF(5, 5)});
  EXPECT_EQ(page->findObjectById(a->objectId()), a);
  EXPECT_EQ(page->findObjectById(b->objectId()), b);
  page->removeObject(a);
  EXPECT_EQ(page->findObjectById(a->objectId()), nullptr);
  // Shared ids (only damaged files carry them): the first in stacking order.
  a->setObjectId(b->objectId());
  page->insertObject(a, 0);
  EXPECT_EQ(page->findObjectById(b->objectId()), a);
  page->removeObject(a);
  EXPECT_EQ(page->findObjectById(b->objectId()), b);
  page->removeAllObjects();
  EXPECT_EQ(page->findObjectById(b->objectId()), nullptr);
}

}  // namespace
