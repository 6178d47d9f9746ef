// Instrument records: write, read, write again gives the same bytes; hostile
// sizes drop the instrument with the stream still in step; every close path
// frees the instrument.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWidgets/QAction>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "board/objects/common/menu_ex.h"
#include "board/objects/common/safe_stream.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/instruments.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/tests/instrument_test_util.h"
#include "board/scene/instruments/triangles.h"
#include "board/objects/media/graphics_button.h"

namespace {

// Writes one tool on its own, with its own write, into a fresh buffer; the tests compare these
// bytes, so two records match only when every field written is equal.
QByteArray recordOf(const BaseTool* tool) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  tool->write(out);
  return bytes;
}

// Each test runs under a 1920 by 1080 DesktopSizeOverride; the set square's constructor takes half
// of desktopWidth() and desktopHeight(), so its starting size depends on these values.
class Records : public ::testing::Test {
 protected:
  DesktopSizeOverride desktop{1920, 1080};
};

// Each case first moves the instrument away from its defaults, so that the round trip carries
// non-default fields. Reading must use up exactly the record, and writing the copy must give the
// same bytes, so read and write have to agree field for field.
TEST_F(Records, WriteReadWriteGivesTheSameBytes) {
  struct Case {
    int id;
    std::function<void(BaseTool*)> change;
  } cases[] = {
      {101, [&](BaseTool* t) { t->resize(700, 400); t->setPos(30, 40); }},
      {102, [&](BaseTool* t) { t->resize(1920, 1080); static_cast<SearchLight*>(t)->clicked(4); }},
      {103, [](BaseTool* t) { t->resize(600, 125); static_cast<Ruler*>(t)->buildShape(); t->setPos(12.5, 7); t->setTransform(QTransform().rotate(30)); }},
      {104, [](BaseTool* t) { static_cast<Protractor*>(t)->actionClicked(static_cast<Protractor*>(t)->menu()->findAction(14)); t->setTransform(QTransform().scale(1.5, 1.5).rotate(-20)); t->setPos(5, 6); }},
      {105, [](BaseTool* t) { t->setTransform(QTransform().translate(100, 50).rotate(15)); }},
      {106, [](BaseTool* t) { t->resize(500, 320); static_cast<Triangles*>(t)->buildShape(); t->setPos(-20, 33); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BaseTool> tool(createInstrument(c.id));
    ASSERT_TRUE(tool);
    c.change(tool.get());
    const QByteArray first = recordOf(tool.get());
    BoardDataStream in(first);
    std::unique_ptr<BaseTool> copy(readInstrument(in, c.id));
    ASSERT_TRUE(copy) << c.id;
    // atEnd shows that the reader took exactly the bytes the writer produced, no fewer and no
    // more.
    EXPECT_TRUE(in.atEnd()) << c.id;
    EXPECT_EQ(recordOf(copy.get()), first) << c.id;
    EXPECT_EQ(copy->toolType(), c.id);
    EXPECT_EQ(copy->transform(), tool->transform()) << c.id;
  }
  // Ids 100 and 107 fall outside 101 to 106, so createInstrument gives null for them; 100 still
  // makes a tool through createTool in the next test.
  EXPECT_EQ(createInstrument(107), nullptr);
  EXPECT_EQ(createInstrument(100), nullptr);
}

// Read back, every tool stands where it stood on the page: the curtain,
// ruler, protractor and set square by their own position field, the plain
// tool and the compasses (placed by the page with setPos) by their matrix.
TEST_F(Records, EveryToolReadBackStandsWhereItStood) {
  // This goes through writeTool and readTool, the full tool record with its id. Giving every tool
  // both a position and a non-identity matrix means a reader that restores only one of the two
  // puts the tool in the wrong place.
  for (int id = 100; id <= 106; ++id) {
    std::unique_ptr<BaseTool> tool(createTool(id));
    ASSERT_TRUE(tool) << id;
    tool->setPos(640, 360);
    tool->setTransform(QTransform().translate(100, 50).rotate(15));
    QByteArray bytes;
    {
      BoardDataStream out(&bytes, QIODevice::WriteOnly);
      writeTool(out, tool.get());
    }
    BoardDataStream in(bytes);
    std::unique_ptr<BaseTool> copy(readTool(in));
    ASSERT_TRUE(copy) << id;
    EXPECT_TRUE(in.atEnd()) << id;
    // Three points that do not lie on one line fix an affine map. If all three land on the same
    // scene points to within 1e-6, then position and matrix together place the copy where the tool
    // stood, whichever of the two fields carries the placement.
    for (const QPointF& p : {QPointF(0, 0), QPointF(300, 0), QPointF(0, 200)}) {
      const QPointF was = tool->mapToScene(p), now = copy->mapToScene(p);
      EXPECT_NEAR(now.x(), was.x(), 1e-6) << id << " at " << p.x() << "," << p.y();
      EXPECT_NEAR(now.y(), was.y(), 1e-6) << id << " at " << p.x() << "," << p.y();
    }
  }
}

TEST_F(Records, HoleShapeSurvivesAndTheHoleGoesHome) {
  QGraphicsScene scene;
  auto* lightItem = new SearchLight;
  scene.addItem(lightItem);
  SearchLight& light = *lightItem;
  light.resize(1920, 1080);
  insttest::Pointer p(&light);
  // Drags the hole 200 right and 100 down in scene units, so it no longer sits at the centre.
  p.pressAt(QPointF(100, 100));
  p.moveBy(QPointF(200, 100));
  p.releaseHere();
  // Proves the drag moved the hole. Without this, the later check for the centred rect could pass
  // on a hole that never moved.
  ASSERT_NE(light.holeRect().topLeft(), QPointF(810, 390));
  light.clicked(4);
  QByteArray bytes = recordOf(&light);
  BoardDataStream in(bytes);
  SearchLight copy;
  ASSERT_TRUE(copy.read(in));
  EXPECT_EQ(copy.holeShape(), 1);
  // The rect is centred in 1920 by 1080: (1920 - 300) / 2 = 810 and (1080 - 300) / 2 = 390.
  EXPECT_EQ(copy.holeRect(), QRectF(810, 390, 300, 300));
  EXPECT_EQ(copy.size(), QSizeF(1920, 1080));
}

// Tool record fields after the base part, for forging hostile ones.
QByteArray basePart(int id) {
  // Writes the id, an empty path and an identity matrix; each case then appends the instrument's
  // own fields after these.
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  out << qint32(id);
  writePath(out, QPainterPath());
  writeMatrix(out, QTransform());
  return bytes;
}

// Each forged record is complete but holds a size, colour spec or hole shape out of range.
// readInstrument must return null, count exactly one drop both through its out-parameter and
// through the DropCounter on the stream, and leave the stream Ok. It must also consume exactly the
// record, and the 0x5A5A read that follows proves this.
TEST_F(Records, HostileSizesDropTheInstrumentAndKeepTheStreamInStep) {
  struct Case {
    const char* what;
    int id;
    std::function<void(QDataStream&)> fields;
  } cases[] = {
      {"ruler 2^31 wide", 103, [](QDataStream& s) { s << QRect(QPoint(-2147483647, 25), QPoint(2147483647, 124)) << QPointF(0, 0); }},
      {"ruler 40000 wide", 103, [](QDataStream& s) { s << QRect(0, 25, 40000, 100) << QPointF(0, 0); }},
      {"protractor side 9000", 104, [](QDataStream& s) { s << QRect(20, 20, 9000, 9000) << false << QPointF(0, 0); }},
      {"set square NaN wide", 106, [](QDataStream& s) { s << QRectF(0, 0, qQNaN(), 300) << QPointF(0, 0); }},
      {"curtain unknown colour spec", 101, [](QDataStream& s) { writePixmap(s, QPixmap()); s << qint8(9) << quint16(0) << quint16(0) << quint16(0) << quint16(0) << quint16(0) << QRectF(0, 0, 500, 500) << QPointF(0, 0); }},
      {"set square 1e9 tall", 106, [](QDataStream& s) { s << QRectF(0, 0, 300, 1e9) << QPointF(0, 0); }},
      {"curtain 40000 wide", 101, [](QDataStream& s) { writePixmap(s, QPixmap()); s << QColor(Qt::red) << QRectF(0, 0, 40000, 500) << QPointF(0, 0); }},
      {"spotlight hole 1e6", 102, [](QDataStream& s) { writePixmap(s, QPixmap()); s << QColor(Qt::red) << QRectF(0, 0, 1e6, 5) << QRectF(0, 0, 40, 40) << qint32(0); }},
      {"spotlight shape 7", 102, [](QDataStream& s) { writePixmap(s, QPixmap()); s << QColor(Qt::red) << QRectF(0, 0, 5, 5) << QRectF(0, 0, 40, 40) << qint32(7); }},
  };
  for (const Case& c : cases) {
    QByteArray bytes = basePart(c.id);
    {
      // Append puts the case's fields after the base part in the same buffer. The inner scope ends
      // the writer before the reader opens the bytes.
      BoardDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
      c.fields(out);
      out << qint32(0x5A5A);  // what follows the record
    }
    BoardDataStream in(bytes);
    DropCounter counted(in);
    int dropped = 0;
    EXPECT_EQ(readInstrument(in, c.id, &dropped), nullptr) << c.what;
    EXPECT_EQ(dropped, 1) << c.what;
    EXPECT_EQ(counted.count(), 1) << c.what;
    EXPECT_EQ(in.status(), QDataStream::Ok) << c.what;
    qint32 next = 0;
    in >> next;
    // If the reader had stopped short inside the record, or read past its end, this integer would
    // hold record bytes, or the read would fail, instead of the marker.
    EXPECT_EQ(next, 0x5A5A) << c.what;
  }
  // A cut record is no drop: the stream fails.
  QByteArray cut = basePart(103);
  // Two zero bytes stand where the ruler's rect should begin, which is too short for a rect. The
  // read runs out, so the stream status goes bad; this counts as a failure, not a drop, so dropped
  // stays 0.
  cut.append("\0\0", 2);
  BoardDataStream in(cut);
  int dropped = 0;
  EXPECT_EQ(readInstrument(in, 103, &dropped), nullptr);
  EXPECT_EQ(dropped, 0);
  EXPECT_NE(in.status(), QDataStream::Ok);
}

// The fuzz seeds: one whole record of each instrument, first byte the pick
// (id - 101). ZEV_WRITE_TOOL_SEEDS=folder writes them afresh; every committed
// seed must read back.
TEST_F(Records, FuzzSeedsReadBack) {
  // When the variable is set, fresh seeds are written into that folder. The check below always
  // reads the six files under ZEV_SOURCE_DIR/fuzz/seeds/tool_record.
  const QString writeTo = qEnvironmentVariable("ZEV_WRITE_TOOL_SEEDS");
  if (!writeTo.isEmpty()) {
    for (int id = 101; id <= 106; ++id) {
      std::unique_ptr<BaseTool> tool(createInstrument(id));
      QFile f(writeTo + QStringLiteral("/tool_%1").arg(id));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(1, char(id - 101)) + recordOf(tool.get()));
    }
  }
  const QDir seeds(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/tool_record"));
  const QStringList names = seeds.entryList(QDir::Files);
  EXPECT_EQ(names.size(), 6);
  for (const QString& name : names) {
    QFile f(seeds.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    BoardDataStream in(bytes.mid(1));
    std::unique_ptr<BaseTool> tool(readInstrument(in, 101 + quint8(bytes[0]) % 6));
    EXPECT_TRUE(tool) << name.toStdString();
  }
}

// Every way an instrument closes: the page removes it and frees it.
TEST_F(Records, EveryClosePathFreesTheInstrument) {
  // Each case inserts one instrument through the page and closes it as a user would. The page must
  // take it out of toolList at once, the object must be gone once deferred deletes have run, and
  // no BaseTool or GraphicsButton may remain among the scene's items.
  struct Case {
    const char* what;
    std::function<void(PageScene&)> insert;
    std::function<void(BaseTool*)> close;
  } cases[] = {
      {"ruler close button", [](PageScene& p) { p.insertRuler(); },
       [](BaseTool* t) { insttest::Pointer(t).clickAt(static_cast<Ruler*>(t)->closeButton().boundingRect().center()); }},
      {"set square close button, released elsewhere", [](PageScene& p) { p.insertTriangles(); },
       [](BaseTool* t) {
         // The press lands on the close button and the release comes 120 by 40 away from it; the
         // case still expects the set square to close.
         insttest::Pointer ptr(t);
         ptr.pressAt(static_cast<Triangles*>(t)->closeButton().boundingRect().center());
         ptr.moveBy(QPointF(120, 40));
         ptr.releaseHere();
       }},
      {"compasses hinge", [](PageScene& p) { p.insertCompasses(); },
       [](BaseTool* t) { insttest::Pointer(t).clickAt(static_cast<Compasses*>(t)->hinge().boundingRect().center()); }},
      {"curtain close button", [](PageScene& p) { p.insertCurtain(); },
       [](BaseTool* t) { insttest::clickItem(static_cast<CurtainTool*>(t)->button(3)); }},
      {"spotlight close button", [](PageScene& p) { p.insertSearchLight(); },
       [](BaseTool* t) { insttest::clickItem(static_cast<SearchLight*>(t)->button(3)); }},
      {"protractor menu Close", [](PageScene& p) { p.insertProtractor(); },
       [](BaseTool* t) { static_cast<Protractor*>(t)->menu()->findAction(15)->trigger(); }},
  };
  for (const Case& c : cases) {
    PageScene page;
    c.insert(page);
    ASSERT_EQ(page.toolList().size(), 1) << c.what;
    QPointer<BaseTool> tool = page.toolList().first();
    c.close(tool);
    EXPECT_TRUE(page.toolList().isEmpty()) << c.what;
    // Closing only posts a DeferredDelete, so the tool still exists until the posted events have
    // run.
    insttest::flushDeletes();
    EXPECT_TRUE(tool.isNull()) << c.what;
    for (QGraphicsItem* item : page.items()) {
      EXPECT_EQ(dynamic_cast<BaseTool*>(item->toGraphicsObject()), nullptr) << c.what;
      EXPECT_EQ(dynamic_cast<GraphicsButton*>(item->toGraphicsObject()), nullptr) << c.what;
    }
  }
}

}  // namespace
