/*
 * Tests grouping of board objects into CombineObject groups. Grouping and ungrouping must keep the
 * place where each member is shown, even through nested groups that were moved, turned and scaled.
 * A group fits its rect to its members and refuses bad members: null, itself, duplicates, cycles
 * and nesting past kMaxNesting. Colour and pen-width changes reach the members and can be undone
 * from saved colours, and the eraser cuts the member under a scene rect. Records round-trip byte
 * for byte, while over-deep, truncated or malformed records are refused. The helpers copy the
 * page's group and ungroup steps, and they compute the shown mapping by composing each free item's
 * sceneTransform from the innermost group out.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QPainter>

#include <cmath>

#include "board/objects/combine_object.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/table_object.h"
#include "board/objects/tests/object_test_util.h"

namespace {

// Builds a finished stroke from 21 evenly spaced points. i / 20 runs 0, 0.05, ... 1, so the first
// point is exactly `from` and the last exactly `to`. The caller owns the returned object.
CurveObject* stroke(QColor color, QPointF from, QPointF to, double width = 10) {
  auto* s = new CurveObject;
  s->setColor(color);
  s->setPenWidth(width);
  // As the page draws it: each new segment into the ink layer, then finished.
  QImage ink(8, 8, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i <= 20; ++i) {
    s->addPoint(from + (to - from) * (i / 20.0));
    // A fresh painter is opened for each point, so each new segment is drawn before the next point
    // is added. Nothing reads the 8 by 8 image afterwards; it only takes the draw calls.
    QPainter painter(&ink);
    s->drawNewSegments(&painter);
  }
  s->finishStroke();
  return s;
}

// How an object is shown: its own mapping, then each enclosing group's, from
// the innermost out. Every one of them is a free item (grouped members are no
// items of anything), so sceneTransform() is each one's own mapping.
QTransform shown(const BaseObject* object, const QList<const BaseObject*>& groups = {}) {
  QTransform t = object->sceneTransform();
  // QTransform products apply left to right: t * g maps through t first, then g. So the groups
  // must be listed innermost first, and the object's own mapping comes before all of them.
  for (const BaseObject* g : groups) t = t * g->sceneTransform();
  return t;
}

// QPolygonF built from a rect holds the corners as a closed polygon, with the first corner
// repeated at the end. Mapping it through t gives the shown corners, even when t turns or shears
// the rect.
QPolygonF corners(const BaseObject* object, const QTransform& t) { return t.map(QPolygonF(object->rect())); }

// Compares corner by corner, to within 1e-6. Both polygons must list their corners in the same
// order, and the index is streamed into each failure message.
void expectSamePlace(const QPolygonF& a, const QPolygonF& b) {
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x(), b[i].x(), 1e-6) << i;
    EXPECT_NEAR(a[i].y(), b[i].y(), 1e-6) << i;
  }
}

// The page's group step: the group is put on the page, its members taken off.
CombineObject* group(QGraphicsScene& scene, const QList<BaseObject*>& members) {
  // addChild must succeed for each member. The group then becomes their parent item, so they go
  // onto the scene with it.
  auto* g = new CombineObject;
  for (BaseObject* m : members) EXPECT_TRUE(g->addChild(m));
  scene.addItem(g);
  for (BaseObject* m : members) {
    // Members that reached the scene, either before grouping or through g, are taken off. The two
    // expectations then check that each member has neither a parent nor a scene, so only the group
    // is an item.
    if (m->scene()) scene.removeItem(m);
    EXPECT_EQ(m->parentItem(), nullptr);
    EXPECT_EQ(m->scene(), nullptr);
  }
  return g;
}

// The page's ungroup step; the group is left to the caller.
void ungroup(QGraphicsScene& scene, CombineObject* g) {
  // takeChildren hands back the members, and each goes onto the scene as a free item. The emptied
  // group comes off the scene but is not deleted, so it can be put back and given reclaimChildren
  // later.
  for (BaseObject* m : g->takeChildren()) scene.addItem(m);
  scene.removeItem(g);
}

TEST(Group, UngroupKeepsWhereAMemberWasShown) {
  QGraphicsScene scene;
  // A member whose origin was moved to (100, 0), in a group turned by 90
  // degrees about (50, 50) and moved by (20, 0): shown at (120, 100).
  auto* member = new FigureObject;
  member->buildFigure(FigureRectangle, QRectF(0, 0, 40, 30));
  scene.addItem(member);
  member->moveItem(100, 0);
  CombineObject* g = group(scene, {member});
  g->rotateItemAt(QPointF(50, 50), 90);
  g->moveItem(20, 0);
  // Traced: turning (100, 0) by 90 degrees about (50, 50) gives (100, 100), and the move by (20,
  // 0) then gives (120, 100).
  const QPointF seen = shown(member, {g}).map(QPointF(0, 0));
  EXPECT_NEAR(seen.x(), 120, 1e-9);
  EXPECT_NEAR(seen.y(), 100, 1e-9);
  ungroup(scene, g);
  // After the ungroup the member is a free item, so mapToScene alone must now carry the group's
  // turn and move.
  const QPointF after = member->mapToScene(QPointF(0, 0));
  EXPECT_NEAR(after.x(), 120, 1e-9);
  EXPECT_NEAR(after.y(), 100, 1e-9);
  delete g;
}

TEST(Group, NestedGroupsKeepSceneCornersThroughGroupAndUngroup) {
  QGraphicsScene scene;
  CurveObject* a = stroke(Qt::red, QPointF(10, 10), QPointF(90, 40));
  CurveObject* b = stroke(Qt::blue, QPointF(200, 100), QPointF(260, 180));
  scene.addItem(a);
  scene.addItem(b);
  a->moveItem(100, 0);
  a->rotateItem(30);
  b->scaleItem(1.2, 0.8);
  // a0 holds where a is shown before any grouping. Grouping alone must not move it.
  const QPolygonF a0 = corners(a, shown(a));

  CombineObject* inner = group(scene, {a, b});
  expectSamePlace(corners(a, shown(a, {inner})), a0);
  inner->moveItem(20, 0);
  inner->rotateItem(90);
  inner->scaleItem(1.5, 1.5);
  // a1 and b1 record the place after the inner group's own move, turn and scale. The outer
  // grouping must keep that place.
  const QPolygonF a1 = corners(a, shown(a, {inner}));
  const QPolygonF b1 = corners(b, shown(b, {inner}));

  CurveObject* c = stroke(Qt::green, QPointF(0, 300), QPointF(50, 350));
  scene.addItem(c);
  CombineObject* outer = group(scene, {inner, c});
  expectSamePlace(corners(a, shown(a, {inner, outer})), a1);
  outer->moveItem(-30, 15);
  // The outer group turns and scales about chosen points, not its origin, so the members' places
  // also depend on those pivots.
  outer->rotateItemAt(QPointF(5, 5), -40);
  outer->scaleItemAt(QPointF(50, 50), 0.7, 1.3);
  const QPolygonF a2 = corners(a, shown(a, {inner, outer}));
  const QPolygonF b2 = corners(b, shown(b, {inner, outer}));
  const QPolygonF c2 = corners(c, shown(c, {outer}));

  ungroup(scene, outer);
  expectSamePlace(corners(a, shown(a, {inner})), a2);
  expectSamePlace(corners(c, shown(c)), c2);

  // Undo of the ungroup takes them back without a jump; redo again.
  scene.addItem(outer);
  // Copies the page's undo of the ungroup: outer goes back on the scene and takes its members
  // back, which are then removed as free items. a must show exactly where it did before the
  // ungroup.
  outer->reclaimChildren();
  for (BaseObject* m : outer->children()) scene.removeItem(m);
  expectSamePlace(corners(a, shown(a, {inner, outer})), a2);
  ungroup(scene, outer);

  ungroup(scene, inner);
  expectSamePlace(corners(a, shown(a)), a2);
  expectSamePlace(corners(b, shown(b)), b2);
  // a2 and b2 differ from a1 and b1. This shows the outer transforms really moved the members, so
  // the equalities above are not met by standing still.
  EXPECT_NE(a2, a1);
  EXPECT_NE(b2, b1);
  // The members take the groups' scale with them for their handles and erasers.
  EXPECT_NEAR(a->handleScale(), 1.5 * 0.7, 1e-12);
  EXPECT_NEAR(c->handleScale(), 0.7, 1e-12);
  // Both groups are off the scene and emptied. The members stay on the scene, which deletes them
  // with itself.
  delete inner;
  delete outer;
}

TEST(Group, AddingToAMovedGroupKeepsTheMembersPlace) {
  QGraphicsScene scene;
  CurveObject* a = stroke(Qt::red, QPointF(0, 0), QPointF(50, 50));
  CurveObject* b = stroke(Qt::red, QPointF(100, 0), QPointF(150, 80));
  scene.addItem(a);
  CombineObject* g = group(scene, {a});
  g->rotateItem(45);
  g->scaleItem(2, 2);
  // b is never added to the scene. Its snapshot is taken after the group was already turned and
  // scaled, so joining must undo the group's mapping for b.
  const QPolygonF b0 = corners(b, shown(b));
  ASSERT_TRUE(g->addChild(b));
  // The page takes it off the scene it came to with the group item.
  if (b->scene()) scene.removeItem(b);
  expectSamePlace(corners(b, shown(b, {g})), b0);
  ungroup(scene, g);
  expectSamePlace(corners(b, shown(b)), b0);
  // b joined after the group's scale of 2, so after ungrouping its handle scale stays 1.0, not 2.
  EXPECT_NEAR(b->handleScale(), 1.0, 1e-12);
  delete g;
}

TEST(Group, FitsItsRectToTheMembersAndIgnoresSetRect) {
  auto a = std::make_unique<FigureObject>();
  a->buildFigure(FigureRectangle, QRectF(10, 20, 30, 40));
  auto b = std::make_unique<FigureObject>();
  b->buildFigure(FigureRectangle, QRectF(0, 0, 10, 10));
  b->moveItem(12000, 500);  // beyond the old +-10000 start values
  // a covers (10, 20, 30, 40) and b is shown at (12000, 500, 10, 10). The union is x 10 to 12010
  // and y 20 to 510, that is (10, 20, 12000, 490).
  const QRectF both = a->rect() | b->rect().translated(12000, 500);
  // g is declared after a and b, so it is destroyed first, while its members still exist.
  CombineObject g;
  ASSERT_TRUE(g.addChild(a.get()));
  EXPECT_EQ(g.rect(), a->rect());
  ASSERT_TRUE(g.addChild(b.get()));
  EXPECT_EQ(g.rect(), both);
  EXPECT_EQ(g.outline().boundingRect(), g.rect());
  // Both setRect overloads are tried, and neither may change the fitted rect.
  g.setRect(QRectF(0, 0, 1, 1));
  g.setRect(0, 0, 1, 1);
  EXPECT_EQ(g.rect(), both);
  // The group is parent item of its members until the page takes them off;
  // destroying it leaves them alone.
  EXPECT_EQ(a->parentItem(), &g);
}

TEST(Group, DestroyingAGroupLeavesItsMembers) {
  auto a = std::make_unique<FigureObject>();
  a->buildFigure(FigureRectangle, QRectF(0, 0, 10, 10));
  const QRectF before = a->rect();
  {
    // g dies at the end of this block. a must come out with no parent and an unchanged rect.
    CombineObject g;
    g.addChild(a.get());
  }
  EXPECT_EQ(a->parentItem(), nullptr);
  EXPECT_EQ(a->rect(), before);
}

TEST(Group, RefusedMembers) {
  CombineObject g;
  EXPECT_FALSE(g.addChild(nullptr));
  EXPECT_FALSE(g.addChild(&g));
  auto a = std::make_unique<FigureObject>();
  a->buildFigure(FigureRectangle, QRectF(0, 0, 10, 10));
  EXPECT_TRUE(g.addChild(a.get()));
  // A second add of the same member is refused.
  EXPECT_FALSE(g.addChild(a.get()));
  // No cycles.
  auto outer = std::make_unique<CombineObject>();
  ASSERT_TRUE(outer->addChild(&g));
  // g is already inside outer, so adding outer to g would close a cycle.
  EXPECT_FALSE(g.addChild(outer.get()));
  EXPECT_EQ(g.children().size(), 1);
  // Destroying outer while g is its member must leave g usable.
  outer.reset();

  // Nesting stops at 32 levels.
  std::vector<std::unique_ptr<CombineObject>> chain;
  chain.push_back(std::make_unique<CombineObject>());
  chain.back()->addChild(a.get());
  // The first group holds a leaf and has depth 1, and each wrapper adds one level. The loop stops
  // when the last group reaches kMaxNesting, so the chain holds exactly kMaxNesting groups.
  while (chain.back()->nestingDepth() < CombineObject::kMaxNesting) {
    auto next = std::make_unique<CombineObject>();
    ASSERT_TRUE(next->addChild(chain.back().get()));
    chain.push_back(std::move(next));
  }
  EXPECT_EQ(chain.size(), size_t(CombineObject::kMaxNesting));
  CombineObject tooDeep;
  // Wrapping the deepest group would make depth kMaxNesting + 1.
  EXPECT_FALSE(tooDeep.addChild(chain.back().get()));
  // Members may go before their groups: each group lets go of a deleted member.
  chain.front().reset();
  EXPECT_TRUE(chain[1]->children().isEmpty());
  chain.clear();
}

TEST(Group, ColoursOfTheMembersComeBackAfterRecolouring) {
  std::unique_ptr<CurveObject> red(stroke(Qt::red, QPointF(0, 0), QPointF(50, 0)));
  std::unique_ptr<CurveObject> blue(stroke(Qt::blue, QPointF(0, 20), QPointF(50, 20)));
  std::unique_ptr<CurveObject> yellow(stroke(Qt::yellow, QPointF(0, 40), QPointF(50, 40)));
  auto inner = std::make_unique<CombineObject>();
  inner->addChild(red.get());
  inner->addChild(blue.get());
  auto outer = std::make_unique<CombineObject>();
  outer->addChild(inner.get());
  outer->addChild(yellow.get());
  const QColor own = outer->color();

  // childColors walks the members depth first through nested groups: inner's red and blue, then
  // yellow. Groups themselves add no entry.
  const QList<QColor> saved = outer->childColors();
  EXPECT_EQ(saved, QList<QColor>({Qt::red, Qt::blue, Qt::yellow}));
  // setColor on a group recolours every leaf member at any depth, but the groups keep their own
  // colour.
  outer->setColor(Qt::green);
  EXPECT_EQ(red->color(), QColor(Qt::green));
  EXPECT_EQ(blue->color(), QColor(Qt::green));
  EXPECT_EQ(yellow->color(), QColor(Qt::green));
  EXPECT_EQ(outer->color(), own);
  EXPECT_EQ(inner->color(), own);

  // A list whose length does not match the three leaves is refused, and no colour changes.
  EXPECT_FALSE(outer->setChildColors({Qt::red}));
  EXPECT_EQ(red->color(), QColor(Qt::green));
  ASSERT_TRUE(outer->setChildColors(saved));
  EXPECT_EQ(red->color(), QColor(Qt::red));
  EXPECT_EQ(blue->color(), QColor(Qt::blue));
  EXPECT_EQ(yellow->color(), QColor(Qt::yellow));
  // The stroke caches follow the colour back.
  const QImage image = testutil::render(red.get(), QSize(60, 20));
  // The red stroke lies along y = 0 and is 10 wide, so (25, 0) is on its ink. The red and blue
  // channels there show the cache was redrawn in red.
  EXPECT_GT(qRed(image.pixel(25, 0)), 0);
  EXPECT_EQ(qBlue(image.pixel(25, 0)), 0);

  outer->setChildrenPenWidth(7);
  EXPECT_EQ(yellow->penWidth(), 7);
  // inner reports the width set through outer as well.
  EXPECT_EQ(inner->penWidth(), 7);
  // Groups are reset before the strokes they hold.
  outer.reset();
  inner.reset();
}

// Erasing at a scene point cuts the hole under it, however deeply the stroke
// is grouped and however the groups were turned and scaled.
TEST(Group, EraserCutsUnderTheSceneRectInNestedGroups) {
  QGraphicsScene scene;
  CurveObject* s = stroke(Qt::black, QPointF(20, 50), QPointF(220, 50), 12);
  scene.addItem(s);
  CombineObject* inner = group(scene, {s});
  inner->rotateItem(90);
  inner->moveItem(100, 40);
  CombineObject* outer = group(scene, {inner});
  outer->scaleItem(1.5, 1.5);
  outer->moveItem(-20, 10);

  const QTransform t = shown(s, {inner, outer});
  // p is the shown place of the stroke's point (120, 50), and unit is the shown direction along
  // the stroke. Probes at p + unit * d therefore stay on the ink.
  const QPointF p = t.map(QPointF(120, 50));
  const QPointF along = t.map(QPointF(121, 50)) - p;
  const QPointF unit = along / std::hypot(along.x(), along.y());
  auto alpha = [&](double d) {
    return testutil::alphaAt(testutil::render(outer, QSize(600, 600)), p + unit * d);
  };
  ASSERT_GT(alpha(0), 0);
  // The stroke is 12 wide and scaled by 1.5. The inner turn of 90 degrees lines the stroke up with
  // the axis-aligned eraser square, so distance 16 along it lies outside the square's half side of
  // 10.
  ASSERT_GT(alpha(16), 0);

  const QRectF eraser(p - QPointF(10, 10), QSizeF(20, 20));
  outer->eraseAt(eraser);
  EXPECT_EQ(alpha(0), 0);
  // Points 6 along the stroke either way lie inside the 20 by 20 square, so they must be cut as
  // well.
  EXPECT_EQ(alpha(6), 0);
  EXPECT_EQ(alpha(-6), 0);
  EXPECT_GT(alpha(16), 0);
  EXPECT_GT(alpha(-16), 0);
  // The same cut on the stroke alone, after ungrouping, is where it was.
  outer->restoreAt(eraser);
  EXPECT_GT(alpha(0), 0);
  // The cut is made again before ungrouping, to check that it stays with the stroke when it
  // becomes free.
  outer->eraseAt(eraser);
  ungroup(scene, outer);
  ungroup(scene, inner);
  const QImage alone = testutil::render(s, QSize(600, 600));
  EXPECT_EQ(testutil::alphaAt(alone, p), 0);
  EXPECT_GT(testutil::alphaAt(alone, p + unit * 16), 0);
  delete inner;
  delete outer;
}

TEST(Group, EraserCutsPicturesInNestedGroupsToo) {
  QGraphicsScene scene;
  auto* picture = new ImageObject;
  QPixmap pixels(100, 80);
  pixels.fill(Qt::darkCyan);
  picture->setPixmap(pixels);
  picture->setRect(QRectF(0, 0, 100, 80));
  scene.addItem(picture);
  picture->moveItem(60, 30);
  CombineObject* inner = group(scene, {picture});
  inner->rotateItem(35);
  CombineObject* outer = group(scene, {inner});
  outer->scaleItem(2, 2);
  outer->moveItem(10, 20);

  const QTransform t = shown(picture, {inner, outer});
  const QPointF p = t.map(QPointF(50, 40));
  const QPointF right = t.map(QPointF(51, 40)) - p;
  // unit follows the picture's x axis, turned by 35 degrees and scaled by 2.
  const QPointF unit = right / std::hypot(right.x(), right.y());
  auto alpha = [&](double d) {
    return testutil::alphaAt(testutil::render(outer, QSize(600, 600)), p + unit * d);
  };
  ASSERT_EQ(alpha(0), 255);
  const QRectF eraser(p - QPointF(15, 15), QSizeF(30, 30));
  outer->eraseAt(eraser);
  EXPECT_EQ(alpha(0), 0);
  // At distance 10 the offsets are about 8.2 and 5.7, which is inside the square's half side of
  // 15. At 25 the x offset is about 20.5, which is outside it. The picture still reaches there,
  // since 50 local units from its centre become 100 on screen.
  EXPECT_EQ(alpha(10), 0);
  EXPECT_EQ(alpha(25), 255);
  EXPECT_EQ(alpha(-25), 255);
  outer->restoreAt(eraser);
  EXPECT_EQ(alpha(0), 255);
  ungroup(scene, outer);
  ungroup(scene, inner);
  delete inner;
  delete outer;
}

TEST(Group, EraserReachesMembersStillHangingOnTheGroupItem) {
  // Without a page the members stay child items of the group.
  std::unique_ptr<CurveObject> s(stroke(Qt::black, QPointF(20, 50), QPointF(220, 50), 12));
  auto g = std::make_unique<CombineObject>();
  g->addChild(s.get());
  g->rotateItem(30);
  g->moveItem(40, 0);
  // Without a scene, s stays g's child item, so mapToScene already includes g's turn and move.
  const QPointF p = s->mapToScene(QPointF(120, 50));
  g->eraseAt(QRectF(p - QPointF(10, 10), QSizeF(20, 20)));
  g.reset();
  const QImage image = testutil::render(s.get(), QSize(400, 300));
  // The render and both probe points use s's mapping after g is gone. This checks that the cut
  // landed at the stroke's own local (120, 50) and that ink at (60, 50) is untouched.
  EXPECT_EQ(testutil::alphaAt(image, s->mapToScene(QPointF(120, 50))), 0);
  EXPECT_GT(testutil::alphaAt(image, s->mapToScene(QPointF(60, 50))), 0);
}

TEST(Group, RoundTripGivesIdenticalBytesAndPaintsItsMembers) {
  QGraphicsScene scene;
  CurveObject* a = stroke(Qt::red, QPointF(10, 10), QPointF(90, 40));
  auto* table = new TableObject;
  table->setRect(QRectF(100, 100, 170, 90));
  table->fitRect();
  scene.addItem(a);
  scene.addItem(table);
  CombineObject* inner = group(scene, {a});
  inner->rotateItem(20);
  CombineObject* outer = group(scene, {inner, table});
  outer->moveItem(15, 25);

  const QByteArray bytes = testutil::writeBytes(outer);
  bool ok = false, atEnd = false;
  std::unique_ptr<BaseObject> read = testutil::readBytes(bytes, &ok, &atEnd);
  ASSERT_TRUE(read);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(atEnd);
  auto* copy = qobject_cast<CombineObject*>(read.get());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->children().size(), 2);
  EXPECT_EQ(copy->children()[0]->objectType(), CombineObjectType);
  EXPECT_EQ(copy->children()[1]->objectType(), TableObjectType);
  // Members read from bytes are not child items of the copy.
  for (BaseObject* m : copy->children()) EXPECT_EQ(m->parentItem(), nullptr);
  // Writing the copy again must reproduce the original bytes exactly.
  EXPECT_EQ(testutil::writeBytes(copy), bytes);

  // The copy paints what the original shows, though no member is an item.
  const QImage original = testutil::render(outer);
  const QImage painted = testutil::render(copy);
  EXPECT_GT(testutil::inkedPixels(painted), 200);
  EXPECT_EQ(painted, original);

  QList<BaseObject*> owned = copy->children();
  // owned grows inside the loop and its size is read again on each pass, so the list flattens
  // every nested member breadth first. Deleting a group leaves its members, so all of them must be
  // deleted here.
  for (int i = 0; i < owned.size(); ++i) owned += owned[i]->childObjects();
  read.reset();
  qDeleteAll(owned);
  ungroup(scene, outer);
  // The original members are back on the scene, which deletes them. Only the two emptied groups
  // are deleted by hand.
  ungroup(scene, inner);
  delete outer;
  delete inner;
}

// An empty group's record without its member count, to chain nested records.
QByteArray groupHead() {
  CombineObject g;
  QByteArray head = testutil::writeBytes(&g);
  // The last four bytes of an empty group's record are its member count, so dropping them leaves a
  // head that can be followed by a chosen count.
  head.chop(4);
  return head;
}

// Chains depth - 1 heads, each with count 1, then a last head with count 0. For depth 3 that is
// head+1, head+1, head+0: three groups, each wrapping the next, with the innermost one empty.
QByteArray nested(int depth) {
  const QByteArray head = groupHead();
  const QByteArray one = testutil::Bytes().i32(1).bytes();
  QByteArray bytes;
  bytes.reserve((head.size() + 4) * depth);
  for (int i = 1; i < depth; ++i) bytes += head + one;
  return bytes + head + testutil::Bytes().i32(0).bytes();
}

// Deletes members before their group, because deleting a group leaves its members alone. The
// recursion is at most as deep as the accepted nesting.
void deleteTree(BaseObject* object) {
  for (BaseObject* m : object->childObjects()) deleteTree(m);
  delete object;
}

TEST(Group, HostileRecordsAreRefused) {
  {
    bool ok = false;
    // Exactly kMaxNesting levels must still be read, and the innermost empty group counts as one
    // level.
    std::unique_ptr<BaseObject> deepest = testutil::readBytes(nested(CombineObject::kMaxNesting), &ok);
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(ok);
    EXPECT_EQ(static_cast<CombineObject*>(deepest.get())->nestingDepth(), CombineObject::kMaxNesting);
    deleteTree(deepest.release());
  }
  // One level too many, and a depth of 10000, must both be refused without an object, and ok must
  // turn false.
  for (int depth : {CombineObject::kMaxNesting + 1, 10000}) {
    bool ok = true;
    EXPECT_FALSE(testutil::readBytes(nested(depth), &ok)) << depth;
    EXPECT_FALSE(ok);
  }
  // A member count far beyond the bytes, and a member of an unknown type.
  for (quint32 count : {0x7fffffffu, 0xffffffffu, 2u}) {
    bool ok = true;
    // Each count is followed by only one four-byte value, so even a count of 2 runs out of bytes.
    // The two huge counts must be refused without reserving room for them.
    EXPECT_FALSE(testutil::readBytes(groupHead() + testutil::Bytes().u32(count).i32(19).bytes(), &ok));
    EXPECT_FALSE(ok);
  }
  bool ok = true;
  EXPECT_FALSE(testutil::readBytes(groupHead() + testutil::Bytes().i32(1).i32(18).bytes(), &ok));
  EXPECT_FALSE(ok);
  // Every truncation of a group with members is refused.
  std::unique_ptr<CurveObject> a(stroke(Qt::red, QPointF(0, 0), QPointF(30, 30)));
  auto g = std::make_unique<CombineObject>();
  g->addChild(a.get());
  const QByteArray good = testutil::writeBytes(g.get());
  // Tries every seventh prefix, starting from the empty one. Each must give no object and clear
  // okay.
  for (int n = 0; n < good.size(); n += 7) {
    bool okay = true;
    EXPECT_FALSE(testutil::readBytes(good.left(n), &okay)) << n;
    EXPECT_FALSE(okay);
  }
  g.reset();
}

TEST(Group, AGroupCutShortFreesEveryMemberReadSoFar) {
  // Nested groups and strokes, then the record ends inside the last member:
  // nothing read for it may stay behind (the sanitizer stage checks leaks).
  std::unique_ptr<CurveObject> a(stroke(Qt::red, QPointF(0, 0), QPointF(30, 30)));
  std::unique_ptr<CurveObject> b(stroke(Qt::green, QPointF(5, 0), QPointF(40, 30)));
  std::unique_ptr<CurveObject> c(stroke(Qt::blue, QPointF(9, 0), QPointF(50, 30)));
  std::unique_ptr<CurveObject> d(stroke(Qt::black, QPointF(0, 9), QPointF(20, 60)));
  auto inner = std::make_unique<CombineObject>();
  inner->addChild(b.get());
  inner->addChild(c.get());
  auto middle = std::make_unique<CombineObject>();
  middle->addChild(inner.get());
  auto outer = std::make_unique<CombineObject>();
  outer->addChild(a.get());
  outer->addChild(middle.get());
  outer->addChild(d.get());
  const QByteArray good = testutil::writeBytes(outer.get());
  // The cuts are taken from the end, so they fall inside the last member after earlier members and
  // nested groups were already read.
  for (int cut : {1, 3, 50}) {
    bool okay = true;
    EXPECT_FALSE(testutil::readBytes(good.left(good.size() - cut), &okay)) << cut;
    EXPECT_FALSE(okay);
  }
  bool okay = false;
  // The uncut record reads, so the refusals above are caused only by the cuts.
  std::unique_ptr<BaseObject> whole = testutil::readBytes(good, &okay);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(okay);
  deleteObjectTree(whole.release());
  // The groups are reset before the strokes they hold.
  outer.reset();
  middle.reset();
  inner.reset();
}

}  // namespace
