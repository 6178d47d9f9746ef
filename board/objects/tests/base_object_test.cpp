/*
 * Tests BaseObject's record and geometry, plus mouse and touch input. Records are written with
 * write or writeObject through BoardDataStream and read back with read or readObject. Several
 * tests patch bytes at offsets computed from the record layout (version, rect, colour, type, id,
 * width, style, transparence, locked, handle scale, and so on), so a layout change must update
 * those offsets too. Refusal tests check that a bad record fails without changing the target and,
 * in a stream, is dropped alone with a sentinel read next. Geometry tests pin handle squares and
 * hit-test order. Gesture tests check that input only emits move, scale and rotate signals and
 * never transforms the object itself.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <functional>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/tests/object_test_util.h"

namespace {

// Writes only the base record into a fresh array.
QByteArray recordOf(const BaseObject& o) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  o.write(out);
  return bytes;
}

// Success needs both read's own result and a stream still in Ok state. atEnd reports whether the
// record was fully consumed.
bool readRecord(BaseObject& o, const QByteArray& bytes, bool* atEnd = nullptr) {
  BoardDataStream in(bytes);
  const bool ok = o.read(in);
  if (atEnd) *atEnd = in.atEnd();
  return ok && in.status() == QDataStream::Ok;
}

// An object with a non-default value in every field of the record.
void fillEveryField(BaseObject& o) {
  o.setRect(QRectF(12.5, -7.25, 300.5, 150.75));
  o.setColor(QColor(10, 20, 30, 40));
  o.setPenWidth(6.5);
  o.setLineStyle(3);
  o.setTransparence(0.5);
  o.setLocked(true);
  // The scale and rotation set both the transform and the handle scale, which is 2 after a 2-by-3
  // scale.
  o.scaleItem(2.0, 3.0);
  o.rotateItem(30);
  o.setLinkerType(LinkerPage);
  o.setLinkerTrigger(LinkerByDoubleClick);
  o.setLinker("42");
  o.setPos(11, 22);
}

TEST(BaseObjectRecord, RoundTripKeepsEveryFieldAndBytes) {
  BaseObject a;
  fillEveryField(a);
  const QByteArray first = recordOf(a);
  BaseObject b;
  bool atEnd = false;
  ASSERT_TRUE(readRecord(b, first, &atEnd));
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(b.objectId(), a.objectId());
  EXPECT_EQ(b.rect(), a.rect());
  EXPECT_EQ(b.color(), a.color());
  EXPECT_EQ(b.penWidth(), 6.5);
  EXPECT_EQ(b.lineStyle(), 3);
  EXPECT_EQ(b.transparence(), 0.5);
  EXPECT_TRUE(b.isLocked());
  EXPECT_EQ(b.handleScale(), 2.0);
  EXPECT_EQ(b.transform(), a.transform());
  EXPECT_EQ(b.pos(), QPointF(11, 22));
  EXPECT_EQ(b.linker(), "42");
  EXPECT_EQ(b.linkerType(), LinkerPage);
  EXPECT_EQ(b.linkerTrigger(), LinkerByDoubleClick);
  EXPECT_EQ(b.hitShapePath(), a.hitShapePath());
  EXPECT_TRUE(idExists(a.objectId()));
  // Writing the read object again must give the same bytes.
  EXPECT_EQ(recordOf(b), first);
}

TEST(BaseObjectRecord, HostileRecordsAreRefused) {
  BaseObject a;
  fillEveryField(a);
  const QByteArray good = recordOf(a);

  QByteArray wrongVersion = good;
  // Changes one byte of the 4-byte version field.
  wrongVersion[3] = wrongVersion[3] + 1;
  QByteArray wrongType = good;
  // version (4) + rect (32) + colour (11) puts the type at byte 47.
  wrongType[50] = 2;
  for (const QByteArray& bad : {wrongVersion, wrongType}) {
    BaseObject b;
    // Green is a marker: it must survive a refused record, showing nothing was partly applied.
    b.setColor(Qt::green);
    EXPECT_FALSE(readRecord(b, bad));
    EXPECT_EQ(b.color(), QColor(Qt::green)) << "a refused record changes nothing";
  }
  // Every truncation fails cleanly.
  for (int n = 0; n < good.size(); ++n) {
    BaseObject b;
    EXPECT_FALSE(readRecord(b, good.left(n))) << n;
  }
}

// Geometry far outside any page is a bad value of its record: the record is
// dropped alone and the stream goes on. (A picture window 1.16e71 wide once
// overflowed an int laying out its buttons.) Far but plausible geometry, as
// a brush stroke's points carry with their widths, still reads.
TEST(BaseObjectRecord, GeometryFarOutsideAnyPageDropsOnlyItsRecord) {
  // Kept alive for the whole loop so the far records below can be written at all.
  ForgeFarGeometry forge;  // the board's writer refuses such records
  // A stroke's hit outline is kept as the bytes read; its second element
  // moved far off.
  const auto farHitOutline = [](BaseObject* o, QByteArray& bytes) {
    QByteArray hit;
    {
      BoardDataStream out(&hit, QIODevice::WriteOnly);
      writePath(out, static_cast<CurveObject*>(o)->hitPath());
    }
    // There must be room for the 4-byte count and at least two 20-byte elements.
    ASSERT_GT(hit.size(), 4 + 2 * 20) << "no hit outline";
    // The last occurrence is patched so the stroke's own copy changes, not an equal outline
    // earlier in the base record.
    const int at = bytes.lastIndexOf(hit);  // the base record may hold the same outline
    ASSERT_GT(at, 0);
    QByteArray far;
    {
      BoardDataStream out(&far, QIODevice::WriteOnly);
      out << 1e30;
    }
    // 4 (count) + 20 (first element) + 4 (second element's type) = 28, so the 8 bytes at at + 28
    // are the second element's x.
    bytes.replace(at + 4 + 20 + 4, 8, far);  // count, first element, second element's type
  };
  const auto figure = [](double x) {
    auto* f = new FigureObject;
    f->buildFigure(FigureIsoscelesTriangle, QRectF(x, 0, 100, 80));
    return f;
  };
  // kept tells whether readObject must return an object. forge, when set, alters the bytes after
  // writing.
  struct Case {
    const char* what;
    std::function<BaseObject*()> make;
    bool kept;
    std::function<void(BaseObject*, QByteArray&)> forge = nullptr;  // changes the written record
  } cases[] = {
      {"picture window 1.16e71 wide",
       [] {
         auto* w = new ImageWindowObject;
         w->setRect(QRectF(0, 0, 1.16e71, 300));
         return w;
       },
       false},
      {"figure placed 3e7 to the right",
       [&] {
         BaseObject* f = figure(0);
         f->setPos(3e7, 0);
         return f;
       },
       false},
      {"figure scaled by 1e30",
       [&] {
         BaseObject* f = figure(0);
         f->setTransform(QTransform::fromScale(1e30, 1));
         return f;
       },
       false},
      {"figure corner 1e12 up",
       [&] {
         FigureObject* f = figure(0);
         f->setAnglePoint(2, QPointF(50, -1e12));
         return f;
       },
       false},
      {"pen 1e9 wide",
       [&] {
         BaseObject* f = figure(0);
         f->setPenWidth(1e9);
         return f;
       },
       false},
      {"line ending 1e15 away",
       [] {
         auto* l = new LineObject;
         l->setLine(0, QPointF(0, 0), QPointF(1e15, 10));
         return l;
       },
       false},
      {"stroke point 3e9 away",
       [] {
         auto* c = static_cast<CurveObject*>(createObject(CurveObjectType));
         c->addPoint(QPointF(0, 0));
         c->addPoint(QPointF(3e9, 0));
         return c;
       },
       false},
      {"stroke hit outline 1e30 away",
       [] {
         auto* c = static_cast<CurveObject*>(createObject(CurveObjectType));
         QImage ink(400, 300, QImage::Format_ARGB32_Premultiplied);
         for (int i = 0; i < 6; ++i) {
           c->addPoint(QPointF(100 + 20 * i, 200 + 5 * i));
           QPainter painter(&ink);
           c->drawNewSegments(&painter);  // drawn live, as a page does: the stroke gets its hit outline
         }
         c->finishStroke();
         return c;
       },
       false, farHitOutline},
      {"figure 9e6 to the right", [&] { return figure(9e6); }, true},
      {"brush stroke with a 400 wide contact",
       [] {
         auto* c = static_cast<CurveObject*>(createObject(MaobiCurveType));
         // Each point carries a width of 400, geometry that must still read.
         for (int i = 0; i < 6; ++i) c->addPoint(encodeWidthPoint(QPointF(100 + 20 * i, 200), 400, 400));
         c->finishStroke();
         return c;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BaseObject* written = c.make();
    ASSERT_NE(written, nullptr);
    QByteArray bytes;
    {
      BoardDataStream out(&bytes, QIODevice::WriteOnly);
      writeObject(out, written);
      // The sentinel after the record proves the reader consumed exactly this record.
      out << qint32(0x5eed);  // what follows the record
    }
    // The forge runs while the written object is still alive, since it reads its hit path.
    if (c.forge) c.forge(written, bytes);
    // The id is saved before the object is deleted, for comparison after reading.
    const int id = written->objectId();
    deleteObjectTree(written);
    BoardDataStream in(bytes);
    // Counts records dropped while reading from this stream: one for each refused case, none for
    // kept ones.
    DropCounter dropped(in);
    BaseObject* read = readObject(in);
    EXPECT_EQ(read != nullptr, c.kept);
    if (read) EXPECT_EQ(read->objectId(), id);
    deleteObjectTree(read);
    EXPECT_EQ(dropped.count(), c.kept ? 0 : 1);
    // Even after a drop the stream stays Ok and is positioned at the sentinel.
    ASSERT_EQ(in.status(), QDataStream::Ok);
    qint32 next = 0;
    in >> next;
    EXPECT_EQ(next, 0x5eed);
  }
}

// Pictures whose headers declare sides beyond any picture, up to the largest
// 32-bit ones (their product once overflowed the window's pixel sum): the
// picture window's record is dropped alone.
TEST(BaseObjectRecord, PictureSidesBeyondAnyPictureDropOnlyTheWindow) {
  ImageWindowObject window;
  window.setRect(QRectF(0, 0, 300, 200));
  QImage small(4, 3, QImage::Format_ARGB32);
  small.fill(Qt::blue);
  // Two pictures put the forged sides into two PNG headers.
  window.addImage(QPixmap::fromImage(small));
  window.addImage(QPixmap::fromImage(small));
  QByteArray good;
  {
    BoardDataStream out(&good, QIODevice::WriteOnly);
    writeObject(out, &window);
  }
  for (quint32 side : {40000u, 0x7fffffffu, 0xffffffffu}) {
    SCOPED_TRACE(side);
    QByteArray forged = good;
    QByteArray sides(8, '\0');
    // PNG stores width and height big-endian right after the IHDR tag. All three sides, squared,
    // exceed what a picture can hold.
    qToBigEndian(side, sides.data());
    qToBigEndian(side, sides.data() + 4);
    // Every IHDR occurrence is patched, so neither picture can slip through.
    for (int at = forged.indexOf("IHDR"); at > 0; at = forged.indexOf("IHDR", at + 1))
      forged.replace(at + 4, 8, sides);
    {
      // The sentinel is appended after the window's record.
      BoardDataStream out(&forged, QIODevice::WriteOnly | QIODevice::Append);
      out << qint32(0x5eed);
    }
    BoardDataStream in(forged);
    BaseObject* read = readObject(in);
    EXPECT_EQ(read, nullptr);
    deleteObjectTree(read);
    ASSERT_EQ(in.status(), QDataStream::Ok);
    qint32 next = 0;
    in >> next;
    EXPECT_EQ(next, 0x5eed);
  }
}

TEST(BaseObjectRecord, UnusableHandleScaleBecomesOne) {
  // Zero, NaN and a negative scale are each replaced by 1 on reading, and the record is still
  // accepted.
  for (double bad : {0.0, std::nan(""), -2.0}) {
    BaseObject a;
    QByteArray bytes = recordOf(a);
    // handleScale follows version, rect, colour, type, id, width, style, transparence, locked.
    const int at = 4 + 32 + 11 + 4 + 4 + 8 + 4 + 8 + 1;
    QByteArray patch;
    QDataStream p(&patch, QIODevice::WriteOnly);
    // The patch is the 8 bytes of one serialised double.
    p << bad;
    bytes.replace(at, 8, patch);
    BaseObject b;
    ASSERT_TRUE(readRecord(b, bytes));
    EXPECT_EQ(b.handleScale(), 1.0) << bad;
  }
}

TEST(BaseObjectRecord, OnlyReadableFileLinksEmbedTheirFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("notes.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("lesson notes");
  f.close();
  const QString other = dir.filePath("passwd");
  QFile g(other);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("lesson notes");
  g.close();
  // Only a path passed to allowEmbedding has its contents carried in the record.
  allowEmbedding(path);  // chosen by the user; `other` only named by a stream

  struct Case {
    int type;
    QString target;
    bool embeds;
  };
  // Only a file link to a readable regular file that was allowed embeds. Web and page links,
  // missing files, folders and files named only by a stream keep the text as it is.
  const Case cases[] = {
      {LinkerFile, path, true},
      {LinkerWeb, path, false},             // a web address naming a local file
      {LinkerPage, path, false},            // a page id naming a local file
      {LinkerFile, dir.filePath("gone"), false},
      {LinkerFile, dir.path(), false},      // a folder
      {LinkerFile, other, false},           // readable, but never chosen here
  };
  for (const Case& c : cases) {
    BaseObject a;
    a.setLinkerType(c.type);
    a.setLinker(c.target);
    const QByteArray bytes = recordOf(a);
    BaseObject b;
    bool atEnd = false;
    ASSERT_TRUE(readRecord(b, bytes, &atEnd)) << c.target.toStdString();
    EXPECT_TRUE(atEnd);
    if (c.embeds) {
      // When embedded, the linker points to a restored copy outside the original folder, with the
      // same contents.
      EXPECT_NE(b.linker(), c.target);
      QFile restored(b.linker());
      ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
      EXPECT_EQ(restored.readAll(), QByteArray("lesson notes"));
      EXPECT_FALSE(b.linker().startsWith(dir.path()));
    } else {
      EXPECT_EQ(b.linker(), c.target);
      // When not embedded, the text is unchanged and the file's bytes never enter the record.
      EXPECT_FALSE(bytes.contains("lesson notes"));
    }
  }
}

TEST(BaseObjectGeometry, HandleSquaresKeepTheirScreenSize) {
  BaseObject o;
  o.setRect(QRectF(100, 100, 200, 100));
  // At handle scale 1 with side 20: the rotate square is centred 15 above the top edge, and the
  // scale square is centred on the bottom-right corner. Menu, linker and lock squares sit at the
  // top-right corner, bottom-left and top-right inside.
  EXPECT_EQ(o.rotateHandleRect(20), QRectF(190, 75, 20, 20));
  EXPECT_EQ(o.scaleHandleRect(20), QRectF(290, 190, 20, 20));
  EXPECT_EQ(o.menuIconRect(20), QRectF(290, 90, 20, 20));
  EXPECT_EQ(o.linkerIconRect(20), QRectF(105, 175, 20, 20));
  EXPECT_EQ(o.lockIconRect(20), QRectF(275, 105, 20, 20));
  // Handle squares shrink by the handle scale so they keep their screen size: at scale 2, sides 20
  // and 24 become 10 and 12.
  o.scaleItem(2, 2);
  EXPECT_EQ(o.handleScale(), 2.0);
  EXPECT_EQ(o.menuIconRect(20).width(), 10);
  EXPECT_EQ(o.menuIconRect(24).width(), 12);
}

TEST(BaseObjectGeometry, HitTestOrder) {
  QGraphicsScene scene;
  auto* object = new BaseObject;
  scene.addItem(object);
  BaseObject& o = *object;
  o.setRect(QRectF(100, 100, 200, 100));
  o.setFlags(QGraphicsItem::ItemIsSelectable);
  // Unselected, nothing is drawn but the object: its handle squares are body.
  for (QPointF p : {QPointF(200, 80), QPointF(300, 100), QPointF(300, 200)}) EXPECT_EQ(o.hitTest(p), HandleBody);
  o.setSelected(true);
  EXPECT_EQ(o.hitTest(QPointF(200, 80)), HandleRotate);
  EXPECT_EQ(o.hitTest(QPointF(300, 100)), HandleMenu);
  EXPECT_EQ(o.hitTest(QPointF(300, 200)), HandleScale);
  // Before a link is set, the linker square is body.
  EXPECT_EQ(o.hitTest(QPointF(110, 185)), HandleBody);
  o.setLinker("http://x");
  EXPECT_EQ(o.hitTest(QPointF(110, 185)), HandleLinker);
  o.setLocked(true);
  // Locked: the lock square hits, the linker square still wins at its place, and the plain body no
  // longer hits.
  EXPECT_EQ(o.hitTest(QPointF(285, 115)), HandleLock);
  EXPECT_EQ(o.hitTest(QPointF(110, 185)), HandleLinker);
  EXPECT_EQ(o.hitTest(QPointF(200, 150)), HandleNone);
  o.setSelected(false);
  // Unselected, even the lock square misses on a locked object.
  EXPECT_EQ(o.hitTest(QPointF(285, 115)), HandleNone);
}

TEST(BaseObjectGeometry, TransformsIgnoreNeutralAndUnusableSteps) {
  BaseObject o;
  o.setRect(QRectF(0, 0, 100, 100));
  const QPainterPath shape = o.hitShapePath();
  o.rotateItem(0);
  o.scaleItem(1, 1);
  // Covers 0, -1, NaN and infinity for scales, and NaN or ±infinity for angles. None may change
  // the transform, the handle scale or the hit shape.
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    o.scaleItem(bad, 1);
    o.scaleItemAt(QPointF(5, 5), 2, bad);
    o.rotateItem(bad == 0.0 ? std::nan("") : bad * HUGE_VAL);
  }
  EXPECT_TRUE(o.transform().isIdentity());
  EXPECT_EQ(o.handleScale(), 1.0);
  EXPECT_EQ(o.hitShapePath(), shape);

  // A non-uniform scale sets m22 but leaves the handle scale at 1.
  o.scaleItem(1, 2);
  EXPECT_EQ(o.handleScale(), 1.0);
  EXPECT_EQ(o.transform().m22(), 2.0);
  o.rotateItemAt(QPointF(50, 50), 90);
  // Rotating about (50, 50) keeps that point fixed.
  EXPECT_NEAR(o.mapToScene(QPointF(50, 50)).x(), 50, 1e-9);
}

// --- Mouse and touch ------------------------------------------------------------

class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    object = new BaseObject;
    object->setRect(QRectF(100, 100, 200, 100));
    object->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    scene.addItem(object);
  }
  // Move events carry no button but keep the held buttons. The last positions default to the
  // current point.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton, QPointF last = {}) {
    QGraphicsSceneMouseEvent e(type);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : button);
    e.setButtons(button);
    e.setScenePos(at);
    e.setPos(object->mapFromScene(at));
    e.setLastScenePos(last.isNull() ? at : last);
    e.setLastPos(object->mapFromScene(last.isNull() ? at : last));
    e.setScreenPos(at.toPoint());
    scene.sendEvent(object, &e);
  }
  static QTouchEvent::TouchPoint finger(int id, Qt::TouchPointState state, QPointF at, QPointF last) {
    QTouchEvent::TouchPoint p(id);
    p.setState(state);
    p.setScenePos(at);
    p.setLastScenePos(last);
    return p;
  }
  QGraphicsScene scene;
  BaseObject* object = nullptr;
};

// A click on an unselected object only selects it. A click on a selected object ends a zero move.
TEST_F(Gestures, ClickOnUnselectedObjectOnlySelects) {
  QSignalSpy selected(object, &BaseObject::selectedChange);
  QSignalSpy moved(object, &BaseObject::moveEx);
  mouse(QEvent::GraphicsSceneMousePress, {150, 150});
  mouse(QEvent::GraphicsSceneMouseRelease, {155, 152});
  EXPECT_TRUE(object->isSelected());
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(moved.count(), 0);
  // Selected now: the same click ends a (zero) move.
  mouse(QEvent::GraphicsSceneMousePress, {150, 150});
  mouse(QEvent::GraphicsSceneMouseRelease, {150, 150});
  ASSERT_EQ(moved.count(), 1);
  // moveEx's arguments 1 and 2 are the step, and 3 marks the end of the gesture.
  EXPECT_EQ(moved[0][1].toDouble(), 0);
  EXPECT_TRUE(moved[0][3].toBool());
}

TEST_F(Gestures, DragsEmitStepsAndNeverTransform) {
  object->setSelected(true);
  QSignalSpy moved(object, &BaseObject::moveEx);
  QSignalSpy scaled(object, &BaseObject::scaleEx);
  QSignalSpy rotated(object, &BaseObject::rotateEx);
  mouse(QEvent::GraphicsSceneMousePress, {150, 150});
  mouse(QEvent::GraphicsSceneMouseMove, {160, 145}, Qt::LeftButton, {150, 150});
  mouse(QEvent::GraphicsSceneMouseRelease, {160, 145});
  // One step for the drag, then one end signal.
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved[0][1].toDouble(), 10);
  EXPECT_EQ(moved[0][2].toDouble(), -5);
  EXPECT_FALSE(moved[0][3].toBool());
  EXPECT_TRUE(moved[1][3].toBool());

  // Scale handle: factor from the distances to the top-left corner.
  mouse(QEvent::GraphicsSceneMousePress, {300, 200});
  mouse(QEvent::GraphicsSceneMouseMove, {500, 300}, Qt::LeftButton, {300, 200});
  // A step measured from the top-left corner itself has no factor.
  mouse(QEvent::GraphicsSceneMouseMove, {120, 120}, Qt::LeftButton, {100, 100});
  mouse(QEvent::GraphicsSceneMouseRelease, {400, 250});
  ASSERT_EQ(scaled.count(), 2);
  EXPECT_DOUBLE_EQ(scaled[0][1].toDouble(), 2.0);
  EXPECT_EQ(scaled[1][1].toDouble(), 1.0);
  EXPECT_TRUE(scaled[1][3].toBool());

  // Rotate handle: the angle swept about the rect's centre.
  mouse(QEvent::GraphicsSceneMousePress, {200, 85});
  mouse(QEvent::GraphicsSceneMouseMove, {250, 150}, Qt::LeftButton, {200, 100});
  mouse(QEvent::GraphicsSceneMouseRelease, {250, 150});
  ASSERT_EQ(rotated.count(), 2);
  EXPECT_NEAR(rotated[0][1].toDouble(), 90, 1e-9);  // clockwise on screen
  EXPECT_TRUE(rotated[1][2].toBool());
  // Gestures only emit signals. The object's transform and position stay unchanged.
  EXPECT_TRUE(object->transform().isIdentity());
  EXPECT_EQ(object->pos(), QPointF(0, 0));
}

TEST_F(Gestures, LockIconUnlocksAndRightButtonIsIgnored) {
  object->setSelected(true);
  object->setLocked(true);
  // A right-button click on the lock square leaves the object locked.
  mouse(QEvent::GraphicsSceneMousePress, {285, 115}, Qt::RightButton);
  mouse(QEvent::GraphicsSceneMouseRelease, {285, 115}, Qt::RightButton);
  EXPECT_TRUE(object->isLocked());
  mouse(QEvent::GraphicsSceneMousePress, {285, 115});
  mouse(QEvent::GraphicsSceneMouseRelease, {285, 115});
  EXPECT_FALSE(object->isLocked());
}

TEST_F(Gestures, LinkOpensByIconOrDoubleClick) {
  object->setSelected(true);
  object->setLinker("http://example.org");
  QSignalSpy opened(object, &BaseObject::openLinker);
  // A click on the linker square opens the link and reports LinkerWeb for this http text.
  mouse(QEvent::GraphicsSceneMousePress, {110, 185});
  mouse(QEvent::GraphicsSceneMouseRelease, {110, 185});
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toInt(), LinkerWeb);
  // A double-click opens the link only once the trigger is set to double-click.
  mouse(QEvent::GraphicsSceneMouseDoubleClick, {150, 150});
  EXPECT_EQ(opened.count(), 1);
  object->setLinkerTrigger(LinkerByDoubleClick);
  mouse(QEvent::GraphicsSceneMouseDoubleClick, {150, 150});
  EXPECT_EQ(opened.count(), 2);
}

TEST_F(Gestures, TwoFingerGestureEmitsScaleRotateAndEnd) {
  QSignalSpy scaled(object, &BaseObject::scaleAt);
  QSignalSpy rotated(object, &BaseObject::rotateAt);
  QSignalSpy moved(object, &BaseObject::moveEx);
  // Both fingers pressed start the gesture.
  object->touchGesture({finger(1, Qt::TouchPointPressed, {150, 150}, {150, 150}),
                        finger(2, Qt::TouchPointPressed, {250, 150}, {250, 150})});
  // The first finger stays put: scale about it, no move.
  object->touchGesture({finger(1, Qt::TouchPointMoved, {150, 150}, {150, 150}),
                        finger(2, Qt::TouchPointMoved, {260, 150}, {250, 150})});
  // Finger 2 moves from 100 to 110 away from the still finger 1, so the ratio is 1.1 about (150,
  // 150) and the angle is 0.
  ASSERT_EQ(scaled.count(), 1);
  EXPECT_DOUBLE_EQ(scaled[0][2].toDouble(), 1.1);
  EXPECT_EQ(scaled[0][1].toPointF(), QPointF(150, 150));
  EXPECT_EQ(moved.count(), 0);
  ASSERT_EQ(rotated.count(), 1);
  EXPECT_NEAR(rotated[0][2].toDouble(), 0, 1e-9);

  // A step that crosses 0 degrees is a small step, not nearly a whole turn.
  const QPointF a(150, 150);
  // Screen y is flipped so a positive angle points up. Going from +1 to -2 degrees must give +3,
  // not about -357.
  const QPointF lastB = a + QPointF(std::cos(1 * M_PI / 180), -std::sin(1 * M_PI / 180)) * 110;
  const QPointF b = a + QPointF(std::cos(-2 * M_PI / 180), -std::sin(-2 * M_PI / 180)) * 110;
  object->touchGesture({finger(1, Qt::TouchPointMoved, a, a), finger(2, Qt::TouchPointMoved, b, lastB)});
  ASSERT_EQ(rotated.count(), 2);
  EXPECT_NEAR(rotated[1][2].toDouble(), 3.0, 1e-6);

  // A released finger ends the gesture with final scale and rotate signals (argument 4 of scaleAt,
  // argument 3 of rotateAt).
  object->touchGesture({finger(1, Qt::TouchPointReleased, a, a), finger(2, Qt::TouchPointMoved, b, b)});
  ASSERT_EQ(scaled.count(), 3);
  EXPECT_TRUE(scaled.last()[4].toBool());
  EXPECT_TRUE(rotated.last()[3].toBool());
  EXPECT_TRUE(object->transform().isIdentity());
}

TEST_F(Gestures, AFingerHeldStillStillTurnsAndScales) {
  // Qt reports a finger that did not move as stationary; the other one turns
  // or pinches about it.
  QSignalSpy scaled(object, &BaseObject::scaleAt);
  QSignalSpy rotated(object, &BaseObject::rotateAt);
  const QPointF a(150, 150);
  struct Step {
    QPointF from, to;
    double ratio, angle;
  };
  const Step steps[] = {
      {{250, 150}, {260, 150}, 1.1, 0},                                       // zoom
      {{260, 150}, a + QPointF(std::cos(M_PI / 36), -std::sin(M_PI / 36)) * 110, 1.0, -5},  // turn 5 degrees
  };
  object->touchGesture({finger(1, Qt::TouchPointPressed, a, a), finger(2, Qt::TouchPointPressed, {250, 150}, {250, 150})});
  int expected = 0;
  for (const Step& s : steps) {
    // Both list orders are tried, so the anchor is found by state, not by position in the list.
    for (bool stationaryFirst : {true, false}) {
      const auto still = finger(1, Qt::TouchPointStationary, a, a);
      const auto moving = finger(2, Qt::TouchPointMoved, s.to, s.from);
      object->touchGesture(stationaryFirst ? QList<QTouchEvent::TouchPoint>{still, moving}
                                           : QList<QTouchEvent::TouchPoint>{moving, still});
      ++expected;
      ASSERT_EQ(scaled.count(), expected);
      ASSERT_EQ(rotated.count(), expected);
      EXPECT_NEAR(scaled.last()[2].toDouble(), s.ratio, 1e-6);
      EXPECT_NEAR(rotated.last()[2].toDouble(), s.angle, 1e-6);
      EXPECT_EQ(scaled.last()[1].toPointF(), a) << "about the anchored finger";
      EXPECT_FALSE(scaled.last()[4].toBool());
      // Step back so the next case starts from the same place.
      object->touchGesture({finger(1, Qt::TouchPointStationary, a, a), finger(2, Qt::TouchPointMoved, s.from, s.to)});
      ++expected;
    }
  }
  // Both fingers still: nothing to step.
  const int before = scaled.count();
  object->touchGesture({finger(1, Qt::TouchPointStationary, a, a),
                        finger(2, Qt::TouchPointStationary, {250, 150}, {250, 150})});
  // When both fingers are stationary, nothing is emitted.
  EXPECT_EQ(scaled.count(), before);
}

TEST_F(Gestures, BothFingersMovingFarMoveTheObject) {
  QSignalSpy moved(object, &BaseObject::moveEx);
  object->touchGesture({finger(1, Qt::TouchPointPressed, {150, 150}, {150, 150}),
                        finger(2, Qt::TouchPointPressed, {250, 150}, {250, 150})});
  // Both fingers step by the same (10, 0) from their last positions, so the object moves instead
  // of scaling or turning.
  object->touchGesture({finger(1, Qt::TouchPointMoved, {180, 160}, {170, 160}),
                        finger(2, Qt::TouchPointMoved, {280, 160}, {270, 160})});
  ASSERT_EQ(moved.count(), 1);
  EXPECT_DOUBLE_EQ(moved[0][1].toDouble(), 10);
  EXPECT_DOUBLE_EQ(moved[0][2].toDouble(), 0);
  // One finger leaving the object ends the gesture.
  QSignalSpy scaled(object, &BaseObject::scaleAt);
  // A single finger in the list ends the gesture, sending a final scaleAt.
  object->touchGesture({finger(1, Qt::TouchPointMoved, {180, 160}, {180, 160})});
  ASSERT_EQ(scaled.count(), 1);
  EXPECT_TRUE(scaled[0][4].toBool());
}

}  // namespace
