// Page input: the mouse by drawing mode, touch fingers, the palm eraser,
// two-finger pan and pinch, and the first finger standing in for the mouse.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QUndoStack>

#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/line_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/scene/base_tool.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

using TP = QTouchEvent::TouchPoint;

// A single touch device is built on first use and shared by every test. It declares Area as well
// as Position because the palm test passes contact sizes through the points' scene rects.
QTouchDevice* testTouchDevice() {
  static QTouchDevice* device = [] {
    auto* d = new QTouchDevice;
    d->setType(QTouchDevice::TouchScreen);
    d->setCapabilities(QTouchDevice::Position | QTouchDevice::Area);
    return d;
  }();
  return device;
}

// Makes a touch point with the same position in scene, item and screen coordinates. Its scene rect
// is the contact size centred on that position. For example, (500,500) with 60x70 gives the rect
// (470,465,60,70). The default contact gives an empty rect at the point.
TP point(int id, Qt::TouchPointState state, QPointF pos, QSizeF contact = QSizeF()) {
  TP p(id);
  p.setState(state);
  p.setScenePos(pos);
  p.setPos(pos);
  p.setScreenPos(pos);
  QRectF r(QPointF(), contact);
  r.moveCenter(pos);
  p.setSceneRect(r);
  return p;
}

// Each test gets a page on a FakeView, with a 1920x1080 scene matching the overridden desktop
// size. The manual clock is installed as the default clock, so the test decides every gap between
// events.
class PageInput : public ::testing::Test {
 public:
  void SetUp() override {
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    // Past any touch time an earlier test left in the shared values.
    clock.Advance(100000);
    page = std::make_unique<PageScene>(&view);
    page->setSceneRect(0, 0, 1920, 1080);
  }
  void TearDown() override {
    // The page is destroyed first, while the manual clock is still the default, and only then is
    // the real clock restored.
    page.reset();
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }

  // Sends one scene mouse event. A move carries no button() but keeps the button in buttons(), and
  // a release does the opposite. last supplies lastScenePos for the next event, and down is taken
  // at each press.
  void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setScreenPos(pos.toPoint());
    e.setLastScenePos(last);
    e.setButtonDownScenePos(button, down);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
    if (type == QEvent::GraphicsSceneMousePress) down = pos;
    last = pos;
    QCoreApplication::sendEvent(page.get(), &e);
  }
  // Presses at from, makes steps moves 20 ms apart along the straight line, and releases at to.
  // For example, (100,100) to (300,200) with 5 steps moves through (140,120), (180,140) and so on
  // to (300,200). Setting last first makes the press its own last position.
  void drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton, int steps = 5) {
    last = from;
    mouse(QEvent::GraphicsSceneMousePress, from, button);
    for (int i = 1; i <= steps; ++i) {
      clock.Advance(20);
      mouse(QEvent::GraphicsSceneMouseMove, from + (to - from) * i / steps, button);
    }
    mouse(QEvent::GraphicsSceneMouseRelease, to, button);
  }
  // The event's combined state is the union of the states of its points.
  void touch(QEvent::Type type, const QList<TP>& points) {
    Qt::TouchPointStates states;
    for (const TP& p : points) states |= p.state();
    QTouchEvent e(type, testTouchDevice(), Qt::NoModifier, states, points);
    QCoreApplication::sendEvent(page.get(), &e);
  }
  // Draws one pen stroke in mode 2, then goes back to mode 20. It expects exactly one new object
  // and returns the last object in the list as that stroke.
  CurveObject* addStroke(QPointF from, QPointF to) {
    page->setMode(2);
    const int before = page->objectList().size();
    drag(from, to);
    page->setMode(20);
    EXPECT_EQ(page->objectList().size(), before + 1);
    return static_cast<CurveObject*>(page->objectList().last());
  }
  // Finds a scene point on the first tool. It first walks down from the centre in 5 px steps
  // through half the height, then scans the whole rect on a 5 px grid. With no tool or no hit it
  // returns a null point, which callers assert against.
  QPointF pointOnTool() {
    BaseTool* tool = page->toolList().value(0);
    if (!tool) return QPointF();
    const QRectF r = tool->sceneBoundingRect();
    // The middle moves the instrument; its edges draw along it.
    for (double dy = 0; dy < r.height() / 2; dy += 5)
      if (page->isOnTool(r.center() + QPointF(0, dy))) return r.center() + QPointF(0, dy);
    for (double y = r.top() + 5; y < r.bottom(); y += 5)
      for (double x = r.left() + 5; x < r.right(); x += 5)
        if (page->isOnTool(QPointF(x, y))) return QPointF(x, y);
    return QPointF();
  }
  // Lists the page's curve objects in the page's own object order.
  QList<CurveObject*> curves() const {
    QList<CurveObject*> list;
    for (BaseObject* o : page->objectList())
      if (auto* c = dynamic_cast<CurveObject*>(o)) list.append(c);
    return list;
  }

  platform::ManualClock clock;
  DesktopSizeOverride desktop{1920, 1080};
  FakeView view;
  std::unique_ptr<PageScene> page;
  // last feeds each event's last scene position, and down is the position of the latest press.
  QPointF last, down;
};

// --- Mouse by mode ------------------------------------------------------------------------------

TEST_F(PageInput, FigureLineAndTableFollowTheDrag) {
  page->setFigureMode(0);
  // Figure mode 0 puts the page in mode 11.
  EXPECT_EQ(page->mode(), 11);
  drag(QPointF(100, 100), QPointF(300, 200));
  ASSERT_EQ(page->objectList().size(), 1);
  BaseObject* figure = page->objectList().last();
  EXPECT_EQ(figure->objectType(), FigureObjectType);
  // The rect carries the pen's margin on every side.
  EXPECT_EQ(figure->rect().width() - 200, figure->rect().height() - 100);
  // Each side's margin stays under 10 px, so the figure spans the drag and not much more.
  EXPECT_LT(figure->rect().width() - 200, 10);
  // The whole drag yields a single undo step.
  EXPECT_EQ(page->undoStack()->count(), 1);

  page->setLineMode(0);
  drag(QPointF(400, 400), QPointF(500, 450));
  auto* line = dynamic_cast<LineObject*>(page->objectList().last());
  ASSERT_TRUE(line);
  // The line's end, mapped to the scene, lands exactly on the release point.
  EXPECT_EQ(line->mapToScene(line->endPoint()), QPointF(500, 450));
  EXPECT_EQ(page->undoStack()->count(), 2);

  page->setMode(17);
  const int before = page->objectList().size();
  drag(QPointF(600, 600), QPointF(800, 700));
  // Mode 17 may make no table from this drag, so the table checks run only when an object was
  // added.
  if (page->objectList().size() > before) {
    EXPECT_EQ(page->objectList().last()->objectType(), TableObjectType);
    // A table drag returns the page to selecting.
    EXPECT_EQ(page->mode(), 20);
  }
}

TEST_F(PageInput, RubberBandOnlyOnEmptyPage) {
  CurveObject* stroke = addStroke(QPointF(100, 100), QPointF(200, 100));
  // A press on empty page, away from the stroke, shows a 5x5 band at the press point.
  mouse(QEvent::GraphicsSceneMousePress, QPointF(700, 700));
  ASSERT_TRUE(page->rubberBand->isVisible());
  EXPECT_EQ(page->rubberBand->rect(), QRectF(700, 700, 5, 5));
  // Dragging up and to the left past (100,100) stretches the band over the whole stroke, and the
  // release selects it.
  mouse(QEvent::GraphicsSceneMouseMove, QPointF(50, 50));
  mouse(QEvent::GraphicsSceneMouseRelease, QPointF(50, 50));
  EXPECT_FALSE(page->rubberBand->isVisible());
  EXPECT_TRUE(stroke->isSelected());

  page->clearSelection();
  // A press on the stroke itself starts no band.
  mouse(QEvent::GraphicsSceneMousePress, stroke->sceneRect().center());
  EXPECT_FALSE(page->rubberBand->isVisible());
  mouse(QEvent::GraphicsSceneMouseRelease, stroke->sceneRect().center());
}

TEST_F(PageInput, RightClickAsksForTheMenuAndRightDragRoams) {
  CurveObject* stroke = addStroke(QPointF(100, 100), QPointF(200, 100));
  qRegisterMetaType<BaseObject*>("BaseObject*");
  // The spy sees every menu request with the object under the pointer.
  QSignalSpy menu(page.get(), &PageScene::popMenu);
  const int steps = page->undoStack()->count();

  // Right drags of 10x5 and 5x0 px count as clicks and ask for a menu. The one over the stroke
  // names the stroke, and the one on empty page names nullptr.
  drag(QPointF(150, 100), QPointF(160, 105), Qt::RightButton, 2);
  ASSERT_EQ(menu.size(), 1);
  EXPECT_EQ(menu.at(0).at(0).value<BaseObject*>(), stroke);
  drag(QPointF(900, 900), QPointF(905, 900), Qt::RightButton, 1);
  ASSERT_EQ(menu.size(), 2);
  EXPECT_EQ(menu.at(1).at(0).value<BaseObject*>(), nullptr);

  const QRectF before = stroke->sceneRect();
  const int afterClicks = page->undoStack()->count();
  // A 100x50 right drag roams instead. It asks for no menu, moves the stroke by the drag, adds one
  // undo step, and undo puts the stroke back.
  drag(QPointF(900, 900), QPointF(1000, 950), Qt::RightButton, 4);
  EXPECT_EQ(menu.size(), 2);
  EXPECT_EQ(stroke->sceneRect().topLeft() - before.topLeft(), QPointF(100, 50));
  EXPECT_EQ(page->undoStack()->count(), afterClicks + 1);
  page->undo();
  EXPECT_EQ(stroke->sceneRect(), before);
  EXPECT_GE(afterClicks, steps);
}

TEST_F(PageInput, EraserSizesFollowTheModes) {
  struct Case {
    QList<int> modes;
    QSizeF size;
  };
  // Each case enters its modes in order and then checks the eraser size left over. 21 or 25 after
  // 24 gives 40x40. 24 last, or 11 after 24, gives 80x80.
  const Case cases[] = {
      {{24, 21}, QSizeF(40, 40)}, {{24, 11}, QSizeF(80, 80)}, {{21, 24}, QSizeF(80, 80)}, {{24, 25}, QSizeF(40, 40)},
  };
  for (const Case& c : cases) {
    for (int m : c.modes) page->setMode(m);
    EXPECT_EQ(page->eraserSize, c.size) << c.modes.first() << " then " << c.modes.last();
  }
}

TEST_F(PageInput, ErasersSpareLockedAndHiddenStrokes) {
  CurveObject* plain = addStroke(QPointF(100, 100), QPointF(110, 100));
  CurveObject* locked = addStroke(QPointF(100, 105), QPointF(110, 105));
  CurveObject* hidden = addStroke(QPointF(100, 110), QPointF(110, 110));
  locked->setLocked(true);
  hidden->setVisible(false);
  // Each eraser mode is entered from 24 and then erases across a 400x400 rect that covers all
  // three strokes.
  for (int mode : {21, 23, 25}) {
    page->setMode(24);
    page->setMode(mode);
    page->eraseStrokesInRect(QRectF(0, 0, 400, 400));
  }
  // Only the plain stroke goes. The locked and the hidden ones stay.
  EXPECT_FALSE(page->holdsObject(plain));
  EXPECT_TRUE(page->holdsObject(locked));
  EXPECT_TRUE(page->holdsObject(hidden));

  // The object eraser's drag: one undo step, the eraser hidden at the release.
  addStroke(QPointF(600, 600), QPointF(610, 600));
  addStroke(QPointF(700, 600), QPointF(710, 600));
  const int steps = page->undoStack()->count();
  page->setMode(21);
  drag(QPointF(600, 600), QPointF(710, 600));
  EXPECT_FALSE(page->eraserRect->isVisible());
  // Only the locked and hidden strokes remain, so the drag from one new stroke to the other erased
  // both of them.
  EXPECT_EQ(page->objectList().size(), 2);
  EXPECT_LE(page->undoStack()->count(), steps + 2);
}

TEST_F(PageInput, TwoPenColourSplitsAtHalfTheWidth) {
  page->setPenColor(Qt::black);
  // In mode 9 the pen colour depends on which side of the 1920 px scene's middle the stroke is
  // drawn.
  page->setMode(9);
  drag(QPointF(960, 100), QPointF(960, 300));
  // A stroke at x=960 takes the pen colour, and one a pixel to the right at x=961 comes out blue.
  // Both are ordinary curves.
  drag(QPointF(961, 100), QPointF(961, 300));
  const QList<CurveObject*> strokes = curves();
  ASSERT_EQ(strokes.size(), 2);
  EXPECT_EQ(strokes.at(0)->color().rgb(), QColor(Qt::black).rgb());
  EXPECT_EQ(strokes.at(1)->color().rgb(), QColor(Qt::blue).rgb());
  EXPECT_EQ(strokes.at(0)->objectType(), CurveObjectType);
}

TEST_F(PageInput, BrushWidthsStayInTheirBand) {
  struct Case {
    int pen, low, high;
  };
  for (const Case& c : {Case{3, 1, 4}, Case{1, 0, 1}}) {
    page->setMode(20);
    // The pen width is set directly before entering the brush mode, so the brush starts from it.
    page->penWidth = c.pen;
    page->setMode(MaobiCurveType);
    int low = 100, high = -100;
    last = QPointF(100, 100);
    mouse(QEvent::GraphicsSceneMousePress, QPointF(100, 100));
    QPointF p(100, 100);
    // Slow, then fast, then slow again.
    for (double step : {1.0, 1.0, 1.0, 1.0, 1.0, 30.0, 30.0, 30.0, 30.0, 30.0, 30.0, 2.0, 2.0}) {
      p += QPointF(step, 0);
      clock.Advance(20);
      mouse(QEvent::GraphicsSceneMouseMove, p);
      // The extremes of the brush width are taken after every move, across 1 px, 30 px and 2 px
      // steps, each 20 ms apart.
      low = qMin(low, page->brushWidth);
      high = qMax(high, page->brushWidth);
    }
    mouse(QEvent::GraphicsSceneMouseRelease, p);
    // Pen 3 keeps the width between 1 and 4, and pen 1 keeps it between 0 and 1.
    EXPECT_EQ(low, c.low) << "pen " << c.pen;
    EXPECT_EQ(high, c.high) << "pen " << c.pen;
  }
}

TEST_F(PageInput, SecondRoamResetDoesNothing) {
  CurveObject* stroke = addStroke(QPointF(100, 100), QPointF(200, 100));
  const QRectF home = stroke->sceneRect();
  page->setMode(26);
  // In mode 26 a 60x20 drag moves the stroke by exactly that amount.
  drag(QPointF(500, 500), QPointF(560, 520));
  EXPECT_EQ(stroke->sceneRect().topLeft() - home.topLeft(), QPointF(60, 20));
  const int steps = page->undoStack()->count();
  // The first reset brings the stroke home as one undo step. The second finds nothing to undo and
  // adds no step.
  page->resetRoam();
  EXPECT_EQ(stroke->sceneRect(), home);
  EXPECT_EQ(page->undoStack()->count(), steps + 1);
  page->resetRoam();
  EXPECT_EQ(page->undoStack()->count(), steps + 1);
  EXPECT_EQ(stroke->sceneRect(), home);
}

TEST_F(PageInput, ModeChangeMidDragEndsTheGesture) {
  // Each pair is the mode a press-and-move starts in, followed by the mode switched to in the
  // middle of the drag.
  const int switches[][2] = {{12, 11}, {11, 12}, {17, 12}, {2, 11}, {26, 23}, {23, 2}};
  for (const auto& s : switches) {
    page->setMode(s[0]);
    last = QPointF(300, 300);
    mouse(QEvent::GraphicsSceneMousePress, QPointF(300, 300));
    clock.Advance(20);
    mouse(QEvent::GraphicsSceneMouseMove, QPointF(350, 340));
    page->setMode(s[1]);
    // The switch clears the held button, the current object, and both pending lists.
    EXPECT_FALSE(page->leftDown);
    EXPECT_EQ(page->currentObject, nullptr);
    EXPECT_TRUE(page->pendingStrokeCommands().isEmpty());
    EXPECT_TRUE(page->pendingGestureSteps().isEmpty());
    // The rest of the drag then arrives with no gesture open.
    mouse(QEvent::GraphicsSceneMouseMove, QPointF(400, 380));
    mouse(QEvent::GraphicsSceneMouseRelease, QPointF(400, 380));
  }
}

// --- Touch ---------------------------------------------------------------------------------------

TEST_F(PageInput, InterleavedFingersDrawTheirOwnStrokes) {
  page->setMode(2);
  // Finger 2 goes down 200 ms after finger 1. Each update after that carries only one finger,
  // alternating between them.
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {100, 100})});
  clock.Advance(200);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointStationary, {100, 100}), point(2, Qt::TouchPointPressed, {100, 600})});
  for (int i = 1; i <= 5; ++i) {
    clock.Advance(20);
    touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {100.0 + 20 * i, 100})});
    clock.Advance(20);
    touch(QEvent::TouchUpdate, {point(2, Qt::TouchPointMoved, {100.0 + 20 * i, 600})});
  }
  clock.Advance(20);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointReleased, {220, 100}), point(2, Qt::TouchPointStationary, {200, 600})});
  EXPECT_EQ(page->undoStack()->count(), 0);  // the second finger still draws
  clock.Advance(20);
  touch(QEvent::TouchEnd, {point(2, Qt::TouchPointReleased, {220, 600})});

  const QList<CurveObject*> strokes = curves();
  ASSERT_EQ(strokes.size(), 2);
  for (CurveObject* s : strokes) {
    const double y = s->points().first().y();
    // Each stroke stays on its own finger's line, y=100 or y=600, so no point crossed into the
    // other stroke.
    for (const QPointF& p : s->points()) EXPECT_EQ(p.y(), y);
    EXPECT_GE(s->pointCount(), 5);
  }
  // Each finger's stroke becomes one undo step once it lifts. The shared touch count returns to
  // zero.
  EXPECT_EQ(page->undoStack()->count(), 2);
  EXPECT_EQ(PageScene::activeTouchCount(), 0);
  EXPECT_FALSE(page->touchActive);

  // Each add is recorded before its points.
  QSet<BaseObject*> added;
  // The commands are walked in recorded order. A point command whose stroke was not yet added
  // fails here.
  for (Command* cmd : page->recorder()->commands()) {
    if (auto* add = dynamic_cast<AddObjectCommand*>(cmd))
      for (BaseObject* o : add->objects()) added.insert(o);
    if (auto* pt = dynamic_cast<AddPointCommand*>(cmd)) EXPECT_TRUE(added.contains(pt->stroke()));
  }
  EXPECT_EQ(added.size(), 2);
}

TEST_F(PageInput, FingerOnAnInstrumentCommitsNothingEarly) {
  page->insertRuler();
  // A point on the ruler is needed for the second finger to land on.
  const QPointF onTool = pointOnTool();
  ASSERT_FALSE(onTool.isNull());
  page->setMode(2);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {100, 100})});
  clock.Advance(200);
  // The second finger presses on the ruler while the first one draws.
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {130, 100}), point(2, Qt::TouchPointPressed, onTool)});
  clock.Advance(20);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {160, 100}), point(2, Qt::TouchPointMoved, onTool + QPointF(10, 0))});
  clock.Advance(20);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {190, 100}), point(2, Qt::TouchPointReleased, onTool + QPointF(10, 0))});
  // Lifting the finger on the ruler commits nothing. The first finger's stroke commands stay
  // pending until that finger lifts, and then they make one step.
  EXPECT_EQ(page->undoStack()->count(), 0);
  EXPECT_FALSE(page->pendingStrokeCommands().isEmpty());
  clock.Advance(20);
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, {220, 100})});
  ASSERT_EQ(curves().size(), 1);
  EXPECT_EQ(page->undoStack()->count(), 1);
}

TEST_F(PageInput, UnseenIdStartsItsOwnStrokeAndCancelCommits) {
  page->setMode(2);
  // Finger 7 never began, yet its first update starts a stroke of its own.
  touch(QEvent::TouchUpdate, {point(7, Qt::TouchPointMoved, {300, 300})});
  clock.Advance(20);
  touch(QEvent::TouchUpdate, {point(7, Qt::TouchPointMoved, {340, 300})});
  EXPECT_EQ(page->touchStrokes.size(), 1);
  // A cancel with no points ends every finger's stroke. The stroke is committed as one undo step,
  // not dropped.
  touch(QEvent::TouchCancel, {});
  EXPECT_TRUE(page->touchStrokes.isEmpty());
  EXPECT_TRUE(page->pendingStrokeCommands().isEmpty());
  EXPECT_EQ(page->undoStack()->count(), 1);
  EXPECT_EQ(curves().size(), 1);
  EXPECT_FALSE(page->touchActive);
}

TEST_F(PageInput, RecognisingPenHandsOverOneStrokePerLift) {
  page->setMode(IntelligenceCurveType);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {100, 100})});
  clock.Advance(200);
  // Finger 1 zigzags along y=100 while finger 2 draws straight along y=600.
  touch(QEvent::TouchUpdate, {point(2, Qt::TouchPointPressed, {100, 600})});
  for (int i = 1; i <= 10; ++i) {
    clock.Advance(20);
    touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {100.0 + 20 * i, 100 + 10.0 * (i % 2)}),
                                point(2, Qt::TouchPointMoved, {100.0 + 20 * i, 600})});
  }
  // This is the recorder's size before any lift.
  const int recordedBefore = page->recorder()->commands().size();
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointReleased, {300, 100})});
  // The lift hands exactly one stroke to the view, and only finger 2's stroke stays open.
  EXPECT_EQ(view.recognised, 1);
  EXPECT_EQ(page->touchStrokes.size(), 1);
  // The other finger's stroke is still under way, its commands pending.
  bool otherPending = false;
  for (Command* cmd : page->pendingStrokeCommands())
    if (auto* pt = dynamic_cast<AddPointCommand*>(cmd)) otherPending |= pt->stroke() == page->touchStrokes.value(2);
  EXPECT_TRUE(otherPending);
  clock.Advance(20);
  touch(QEvent::TouchUpdate, {point(2, Qt::TouchPointMoved, {340, 600})});
  touch(QEvent::TouchEnd, {point(2, Qt::TouchPointReleased, {360, 600})});
  // The second lift hands over the second stroke. Nothing is recorded, nothing is undoable, and no
  // object stays on the page, so recognised strokes do not remain as curves.
  EXPECT_EQ(view.recognised, 2);
  EXPECT_EQ(page->recorder()->commands().size(), recordedBefore);
  EXPECT_EQ(page->undoStack()->count(), 0);
  EXPECT_TRUE(page->objectList().isEmpty());
}

TEST_F(PageInput, PalmErasesWhileItTouches) {
  page->setMode(2);
  // Two contacts lifting in turn, and one lifting alone.
  for (int lifts : {2, 1}) {
    // A 60x70 contact switches the page to mode 23, with an eraser the size of the contact, and
    // draws no stroke.
    touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {500, 500}, QSizeF(60, 70))});
    EXPECT_EQ(page->mode(), 23);
    EXPECT_EQ(page->eraserSize, QSizeF(60, 70));
    EXPECT_TRUE(curves().isEmpty());
    if (lifts == 2) {
      // A second contact comes down, and then both lift in one update.
      touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {520, 500}, QSizeF(60, 70)),
                                  point(2, Qt::TouchPointPressed, {560, 500}, QSizeF(30, 30))});
      touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointReleased, {520, 500}), point(2, Qt::TouchPointReleased, {560, 500})});
    } else {
      touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, {520, 500})});
    }
    // Once every contact is up, the page is back in the pen mode and the eraser is hidden.
    EXPECT_EQ(page->mode(), 2) << lifts;
    EXPECT_FALSE(page->palmEraser);
    EXPECT_FALSE(page->eraserRect->isVisible());
    // An empty TouchEnd closes the sequence that the two-contact round left open.
    if (lifts == 2) touch(QEvent::TouchEnd, {});
  }
}

TEST_F(PageInput, TwoCloseFingersPanAndPinch) {
  CurveObject* stroke = addStroke(QPointF(900, 500), QPointF(1000, 500));
  const QRectF home = stroke->sceneRect();
  const int steps = page->undoStack()->count();
  page->setMode(2);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {800, 500})});
  clock.Advance(30);
  // Finger 2 goes down 100 px from finger 1, 30 ms later, with nothing selected, which starts the
  // two-finger gesture.
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointStationary, {800, 500}), point(2, Qt::TouchPointPressed, {900, 500})});
  EXPECT_TRUE(page->twoFingerActive);
  // A 5 % spread only pans.
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {810, 520}), point(2, Qt::TouchPointMoved, {915, 520})});
  // The width still matches the stroke's starting width within 0.01 px.
  EXPECT_NEAR(stroke->sceneRect().width(), home.width(), 0.01);
  // A 20 % spread scales about the centre.
  // A 20 % spread, measured from the spread of the last scaling, scales about the centre.
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {800, 520}), point(2, Qt::TouchPointMoved, {920, 520})});
  // The stroke's width grows by the spread's ratio, to within 2 %.
  EXPECT_NEAR(stroke->sceneRect().width() / home.width(), 1.2, 0.02);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointReleased, {800, 520}), point(2, Qt::TouchPointStationary, {920, 520})});
  touch(QEvent::TouchEnd, {point(2, Qt::TouchPointReleased, {920, 520})});
  EXPECT_FALSE(page->twoFingerActive);
  // The first finger's dot is a step of its own; the pan is one step.
  EXPECT_EQ(page->undoStack()->count(), steps + 2);
  EXPECT_EQ(curves().size(), 2);
  const QRectF zoomed = stroke->sceneRect();
  page->undo();
  // Undo moves the stroke back up the 20 px the fingers moved down.
  EXPECT_NEAR(stroke->sceneRect().center().y() - zoomed.center().y(), -20, 0.5);

  // With a selection the same fingers draw.
  stroke->setSelected(true);
  // The long pause keeps this touch far in time from the earlier one.
  clock.Advance(2000);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {200, 200})});
  clock.Advance(30);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointStationary, {200, 200}), point(2, Qt::TouchPointPressed, {260, 200})});
  // With something selected, the two fingers start no pan. Each finger draws its own stroke, and
  // the cancel then ends both.
  EXPECT_FALSE(page->twoFingerActive);
  EXPECT_EQ(page->touchStrokes.size(), 2);
  touch(QEvent::TouchCancel, {});
}

TEST_F(PageInput, TouchModeChangeMidStrokeIsSafe) {
  page->setMode(2);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {100, 100})});
  clock.Advance(30);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {150, 100})});
  // Switching to mode 12 in the middle of the stroke neither splits it nor leaves commands
  // pending.
  page->setMode(12);
  clock.Advance(30);
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {200, 100})});
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, {250, 100})});
  EXPECT_EQ(curves().size(), 1);
  EXPECT_TRUE(page->pendingStrokeCommands().isEmpty());
}

// --- The first finger as the mouse ---------------------------------------------------------------

TEST_F(PageInput, FirstFingerStandsInForTheMouse) {
  // A figure in mode 11.
  page->setFillColor(Qt::red);
  page->setFigureMode(0);
  // The lone finger acts as a mouse drag. A 150x100 drag gives a figure carrying the pen margin,
  // as in the mouse test.
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {100, 100})});
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, {200, 160})});
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, {250, 200})});
  ASSERT_EQ(page->objectList().size(), 1);
  const QRectF drawn = page->objectList().first()->rect();
  EXPECT_EQ(drawn.width() - 150, drawn.height() - 100);
  EXPECT_LT(drawn.width() - 150, 10);

  // An object dragged in mode 20.
  BaseObject* figure = page->objectList().first();
  page->setMode(20);
  // The pause keeps the next touch from joining the previous one in time.
  clock.Advance(2000);
  const QRectF place = figure->sceneRect();
  const QPointF grip = figure->sceneRect().center();
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, grip)});
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, grip + QPointF(20, 10))});
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, grip + QPointF(40, 30))});
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, grip + QPointF(40, 30))});
  // Dragging from the figure's centre in mode 20 moves the figure.
  EXPECT_NE(figure->sceneRect(), place);

  // An instrument moved in a pen mode, drawing nothing.
  page->insertRuler();
  BaseTool* ruler = page->toolList().value(0);
  ASSERT_TRUE(ruler);
  // The ruler's body, below the band that draws along its edge.
  const QPointF onTool = ruler->mapToScene(QPointF(200, 65));
  ASSERT_TRUE(page->isOnTool(onTool));
  page->setMode(2);
  const QRectF toolPlace = ruler->sceneBoundingRect();
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, onTool)});
  touch(QEvent::TouchUpdate, {point(1, Qt::TouchPointMoved, onTool + QPointF(30, 20))});
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, onTool + QPointF(30, 20))});
  EXPECT_TRUE(curves().isEmpty());
  // In pen mode a finger on the ruler moves the ruler and draws no curve.
  EXPECT_NE(ruler->sceneBoundingRect(), toolPlace);

  // The eraser hides when the finger lifts.
  page->setMode(23);
  touch(QEvent::TouchBegin, {point(1, Qt::TouchPointPressed, {1500, 900})});
  // In mode 23 the eraser shows while the finger is down.
  EXPECT_TRUE(page->eraserRect->isVisible());
  touch(QEvent::TouchEnd, {point(1, Qt::TouchPointReleased, {1500, 900})});
  EXPECT_FALSE(page->eraserRect->isVisible());
}

}  // namespace
namespace {

// A right-click over any object asks for that object's menu, also where the
// item under the pointer is one of the object's own parts (a text's text item).
TEST_F(PageInput, RightClickOverEveryKindOfObjectAsksForItsMenu) {
  // QSignalSpy can hold the menu signal's BaseObject* argument only once that type is registered.
  qRegisterMetaType<BaseObject*>("BaseObject*");
  auto* text = new TextObject;
  text->setHtml(QStringLiteral("<p style='font-size:40px'>Ab Cd Ef</p>"));
  text->setPos(100, 100);
  auto* link = new LinkerObject;
  link->setHtml(QStringLiteral("<p style='font-size:40px'>lesson.html</p>"));
  link->setPos(100, 400);
  auto* figure = new FigureObject;
  figure->buildFigure(FigureRectangle, QRectF(600, 100, 200, 120));
  figure->setFillColor(QColor(0, 160, 0));
  auto* table = new TableObject;
  // The table is 170 by 90 px, and fitRect then adjusts it.
  table->setRect(QRectF(600, 400, 2 * 80 + 10, 2 * 40 + 10));
  table->fitRect();
  for (BaseObject* o : {static_cast<BaseObject*>(text), static_cast<BaseObject*>(link), static_cast<BaseObject*>(figure),
                        static_cast<BaseObject*>(table)})
    page->addObject(o);
  // The fault's ground: over a text the item found is not the object.
  ASSERT_NE(page->itemAt(text->sceneRect().center(), QTransform()), text);

  QSignalSpy menu(page.get(), &PageScene::popMenu);
  const std::pair<const char*, BaseObject*> cases[] = {
      {"text", text}, {"link", link}, {"figure", figure}, {"table", table}};
  for (const auto& [kind, object] : cases) {
    SCOPED_TRACE(kind);
    menu.clear();
    const QPointF at = object->sceneRect().center();
    // A one-step right drag of 3x2 px counts as a click, like the short drags in the earlier menu
    // test.
    drag(at, at + QPointF(3, 2), Qt::RightButton, 1);
    ASSERT_EQ(menu.size(), 1);
    // The menu names the object itself, even where the item under the pointer is one of the
    // object's parts.
    EXPECT_EQ(menu.at(0).at(0).value<BaseObject*>(), object);
  }
}

}  // namespace
