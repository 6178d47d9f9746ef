// Commands: the record stream of every kind, id resolution, golden bytes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/objects/tests/object_test_util.h"
#include "board/scene/tests/scene_test_util.h"

namespace {

// Frames each command as Recorder::write does, name before record, without the leading count.
QByteArray writeFramed(const QList<Command*>& cmds) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  for (Command* c : cmds) {
    out << c->name();
    c->write(out);
  }
  return bytes;
}

// The bare record with no name in front, for comparing two commands byte for byte.
QByteArray writeOne(const Command* c) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  c->write(out);
  return bytes;
}

// Reads one framed step as Recorder::read does, without a RecordScope. It gives null for an
// unreadable name or an unknown kind, and otherwise returns the command even if its read failed.
std::unique_ptr<Command> readFramed(QDataStream& in, PageScene* page) {
  QString name;
  if (!readString(in, name)) return nullptr;
  std::unique_ptr<Command> c(createCommand(name));
  if (!c) return nullptr;
  c->setPage(page);
  c->read(in);
  return c;
}

class CommandStream : public ::testing::Test {
 public:
  // The page owns all three objects, so their ids resolve when a record is read back on the same
  // page.
  void SetUp() override {
    page = std::make_unique<PageScene>(&view);
    auto* s = new CurveObject;
    s->addPoint(QPointF(0, 0));
    s->addPoint(QPointF(10, 10));
    stroke = s;
    figure = new FigureObject;
    figure->buildFigure(FigureRectangle, QRectF(0, 0, 100, 50));
    image = new ImageObject;
    image->setRect(QRectF(0, 0, 20, 20));
    page->addObject(stroke);
    page->addObject(figure);
    page->addObject(image);
  }
  // Three targets, matching the three per-object values the list kinds below are given.
  QList<BaseObject*> all() const { return {stroke, figure, image}; }

  FakeView view;
  std::unique_ptr<PageScene> page;
  BaseObject* stroke = nullptr;
  FigureObject* figure = nullptr;
  BaseObject* image = nullptr;
};

struct KindCase {
  const char* name;
  std::function<Command*(CommandStream&)> make;
};

// Every kind must read back with no bytes left over and must write the same record again.
TEST_F(CommandStream, EveryKindWritesAndReadsBackIdentically) {
  const QList<KindCase> cases = {
      {"Command", [](CommandStream&) { return new Command; }},
      {"AddObjectCommand", [](CommandStream& t) { return new AddObjectCommand(t.page.get(), t.all()); }},
      {"DeleteObjectCommand", [](CommandStream& t) { return new DeleteObjectCommand(t.page.get(), t.all()); }},
      {"PointEraserCommand",
       [](CommandStream& t) { return new PointEraserCommand(t.page.get(), t.all(), QRectF(1, 2, 40, 40)); }},
      {"ImageEraserCommand",
       [](CommandStream& t) { return new ImageEraserCommand(t.page.get(), t.all(), QRectF(3, 4, 40, 40)); }},
      {"AddPointCommand", [](CommandStream& t) { return new AddPointCommand(t.stroke, QPointF(5.5, 6.25)); }},
      {"SetRectCommand", [](CommandStream& t) { return new SetRectCommand(t.figure, QRectF(7, 8, 9, 10)); }},
      {"MoveCommand", [](CommandStream& t) { return new MoveCommand(t.all(), 10, -5); }},
      {"ScaleCommand", [](CommandStream& t) { return new ScaleCommand(t.all(), 2, 0.5); }},
      {"ScaleAtCommand", [](CommandStream& t) { return new ScaleAtCommand(t.all(), QPointF(100, 100), 2, 0.5); }},
      {"RotateCommand", [](CommandStream& t) { return new RotateCommand(t.all(), 30); }},
      {"RotateAtCommand", [](CommandStream& t) { return new RotateAtCommand(t.all(), QPointF(1, 2), -45); }},
      {"LockedCommand", [](CommandStream& t) { return new LockedCommand(t.all(), {true, false, true}); }},
      {"ColorCommand",
       [](CommandStream& t) { return new ColorCommand(t.all(), {Qt::red, Qt::green, QColor(1, 2, 3, 4)}); }},
      {"FillColorCommand", [](CommandStream& t) { return new FillColorCommand({t.figure}, {Qt::blue}); }},
      {"PenWidthCommand", [](CommandStream& t) { return new PenWidthCommand(t.all(), {1, 2.5, 7}); }},
      {"LineStyleCommand", [](CommandStream& t) { return new LineStyleCommand(t.all(), {1, 2, 3}); }},
      {"TransparenceCommand", [](CommandStream& t) { return new TransparenceCommand(t.all(), {0.5, 0.25, 1}); }},
      {"VisibleCommand", [](CommandStream& t) { return new VisibleCommand(t.all(), {false, true, false}); }},
      {"MoveAnglePointCommand", [](CommandStream& t) { return new MoveAnglePoint(t.figure, 1, QPointF(120, -3)); }},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<Command> original(k.make(*this));
    ASSERT_EQ(original->name(), QString::fromLatin1(k.name));
    // Only the single command is framed, so in.atEnd afterwards shows that read consumed exactly
    // what write produced.
    const QByteArray bytes = writeFramed({original.get()});
    BoardDataStream in(bytes);
    std::unique_ptr<Command> back = readFramed(in, page.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(ok(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_FALSE(back->isInvalid());
    EXPECT_EQ(back->name(), original->name());
    EXPECT_EQ(back->time(), original->time());
    EXPECT_EQ(back->targets(), original->targets());
    // Comparing the rewritten bytes covers fields that have no accessor, such as offsets, colours
    // or rects.
    EXPECT_EQ(writeOne(back.get()), writeOne(original.get()));
  }
  // The kind without a full constructor reads like the others.
  EXPECT_TRUE(std::unique_ptr<Command>(createCommand("LinkerCommand")));
  EXPECT_EQ(createCommand("NoSuchCommand"), nullptr);
  // The class MoveAnglePoint writes under the name MoveAnglePointCommand, so its class name is not
  // a kind.
  EXPECT_EQ(createCommand("MoveAnglePoint"), nullptr);
}

// An id with no object on the page is left out of the targets while the rest of the record is
// still consumed, so the record after it reads correctly.
TEST_F(CommandStream, MissingIdIsDroppedAndTheStreamStaysInStep) {
  using Maker = std::function<Command*(QList<BaseObject*>)>;
  const QList<QPair<const char*, Maker>> listKinds = {
      {"MoveCommand", [](QList<BaseObject*> l) { return new MoveCommand(l, 1, 2); }},
      {"ColorCommand", [](QList<BaseObject*> l) { return new ColorCommand(l, {Qt::red, Qt::green, Qt::blue}); }},
      {"LockedCommand", [](QList<BaseObject*> l) { return new LockedCommand(l, {true, true, true}); }},
      {"PenWidthCommand", [](QList<BaseObject*> l) { return new PenWidthCommand(l, {4, 5, 6}); }},
      {"PointEraserCommand",
       [this](QList<BaseObject*> l) { return new PointEraserCommand(page.get(), l, QRectF(0, 0, 4, 4)); }},
      {"RotateAtCommand", [](QList<BaseObject*> l) { return new RotateAtCommand(l, QPointF(3, 3), 9); }},
  };
  for (const auto& kind : listKinds) {
    SCOPED_TRACE(kind.first);
    auto* gone = new CurveObject;
    gone->addPoint(QPointF(1, 1));
    page->addObject(gone);
    // The id that will be missing sits between two live ones, so the remaining order must be kept.
    std::unique_ptr<Command> cmd(kind.second({stroke, gone, image}));
    MoveCommand sentinel(QList<BaseObject*>{figure}, 42, 43);
    // The sentinel's distinct offset 42 proves that the second read began exactly at its own
    // record.
    const QByteArray bytes = writeFramed({cmd.get(), &sentinel});
    page->removeObject(gone);  // the page still owns it

    BoardDataStream in(bytes);
    std::unique_ptr<Command> back = readFramed(in, page.get());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isInvalid());
    // Only the missing object is dropped from the list; the command stays valid because some
    // targets remain.
    EXPECT_EQ(back->targets(), (QList<BaseObject*>{stroke, image}));
    std::unique_ptr<Command> next = readFramed(in, page.get());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->isInvalid());
    EXPECT_EQ(next->targets(), QList<BaseObject*>{figure});
    EXPECT_EQ(static_cast<MoveCommand*>(next.get())->dx(), 42);
    EXPECT_TRUE(ok(in));
    EXPECT_TRUE(in.atEnd());
  }
}

// A list whose only target is gone, and each single-target kind, reads back as an invalid command.
TEST_F(CommandStream, CommandsWhoseObjectsAreGoneAreInvalid) {
  auto* gone = new FigureObject;
  gone->buildFigure(FigureRectangle, QRectF(0, 0, 5, 5));
  page->addObject(gone);
  MoveCommand list(QList<BaseObject*>{gone}, 1, 1);
  MoveAnglePoint single(gone, 0, QPointF(1, 1));
  SetRectCommand rect(gone, QRectF(0, 0, 1, 1));
  // All three are written while the figure is still on the page, so its id is in the bytes before
  // it is removed.
  const QByteArray bytes = writeFramed({&list, &single, &rect});
  page->removeObject(gone);
  BoardDataStream in(bytes);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Command> back = readFramed(in, page.get());
    ASSERT_TRUE(back);
    // The index in the failure message tells which of the three kinds failed.
    EXPECT_TRUE(back->isInvalid()) << i;
  }
  EXPECT_TRUE(ok(in));
  EXPECT_TRUE(in.atEnd());
}

// Zero, negative, NaN and infinite factors are each tried on both scale kinds; the value in the
// failure message names the factor.
TEST_F(CommandStream, UnusableScaleFactorsMakeAReadCommandInvalid) {
  for (double bad : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
    ScaleCommand s(all(), bad, 1);
    ScaleAtCommand sa(all(), QPointF(0, 0), 1, bad);
    const QByteArray bytes = writeFramed({&s, &sa});
    BoardDataStream in(bytes);
    auto a = readFramed(in, page.get());
    auto b = readFramed(in, page.get());
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isInvalid()) << bad;
    EXPECT_TRUE(b->isInvalid()) << bad;
    EXPECT_TRUE(ok(in));
    // Applying one changes nothing, and its inverse is neutral.
    const QTransform before = stroke->sceneTransform();
    // These calls run on the constructed command, not the one read back, so this checks that
    // applying an unusable factor leaves the transform as it was.
    s.redo();
    s.undo();
    std::unique_ptr<Command> inv(s.inverse());
    inv->redo();
    EXPECT_EQ(stroke->sceneTransform(), before);
  }
}

TEST_F(CommandStream, GoldenBytesOfAMoveAndAVertexMove) {
  MoveCommand move(QList<BaseObject*>{stroke, image}, 10, -5);
  testutil::Bytes expected;
  // Record layout: time, name, dx and dy as doubles, then the id count and each id.
  expected.i32(move.time()).string("MoveCommand").f64(10).f64(-5).i32(2).i32(stroke->objectId()).i32(
      image->objectId());
  EXPECT_EQ(writeOne(&move), expected.bytes());

  const QPointF oldVertex = figure->anglePoint(1);
  MoveAnglePoint vertex(figure, 1, QPointF(120, -3));
  testutil::Bytes v;
  // A vertex move stores the index, then the new point before the old one, then the figure's id.
  v.i32(vertex.time())
      .string("MoveAnglePointCommand")
      .i32(1)
      .point(120, -3)
      .point(oldVertex.x(), oldVertex.y())
      .i32(figure->objectId());
  EXPECT_EQ(writeOne(&vertex), v.bytes());

  // The inverse of a move holds the negated offsets.
  std::unique_ptr<Command> inv(move.inverse());
  testutil::Bytes back;
  back.i32(inv->time()).string("MoveCommand").f64(-10).f64(5).i32(2).i32(stroke->objectId()).i32(
      image->objectId());
  // The inverse carries its own time, so expected is built from inv->time() rather than the
  // move's.
  EXPECT_EQ(writeOne(inv.get()), back.bytes());
}

// Truncating at every third byte must give either null (the name could not be read) or an invalid
// command, never a crash.
TEST_F(CommandStream, DamagedRecordsFailWithoutCrashing) {
  ColorCommand color(all(), {Qt::red, Qt::green, Qt::blue});
  const QByteArray bytes = writeFramed({&color});
  for (int cut = 0; cut < bytes.size(); cut += 3) {
    BoardDataStream in(bytes.left(cut));
    auto back = readFramed(in, page.get());
    // A null result is acceptable here; only a command that was built must be invalid.
    if (back) EXPECT_TRUE(back->isInvalid()) << cut;
  }
  // A count far beyond the bytes at hand is refused before anything is allocated.
  testutil::Bytes forged;
  // Bytes: frame name, time 1, inner name, dx, dy, and an id count of 0x7fffffff with no ids
  // behind it.
  forged.string("MoveCommand").i32(1).string("MoveCommand").f64(1).f64(1).i32(0x7fffffff);
  BoardDataStream in(forged.bytes());
  auto back = readFramed(in, page.get());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isInvalid());
  // The refused count also leaves the stream failed, not just the command invalid.
  EXPECT_FALSE(ok(in));
}

// A step whose only object is gone is skipped, yet read still succeeds and the steps around it are
// kept in order.
TEST_F(CommandStream, RecorderKeepsValidStepsAndDropsTheRest) {
  auto* gone = new CurveObject;
  gone->addPoint(QPointF(2, 2));
  page->addObject(gone);
  Recorder source(page.get());
  source.addCommand(new MoveCommand(QList<BaseObject*>{stroke}, 1, 1));
  // The second step's only target is removed before the read, so this step should vanish.
  source.addCommand(new MoveCommand(QList<BaseObject*>{gone}, 1, 1));
  source.addCommand(new ColorCommand({figure}, {Qt::red}));
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    source.write(out);
  }
  page->removeObject(gone);
  Recorder target(page.get());
  BoardDataStream in(bytes);
  // Invalid steps do not fail the read; only unknown kinds and broken streams do.
  EXPECT_TRUE(target.read(in));
  ASSERT_EQ(target.commands().size(), 2);
  EXPECT_EQ(target.commands().at(0)->name(), "MoveCommand");
  EXPECT_EQ(target.commands().at(1)->name(), "ColorCommand");

  // A kind nobody knows ends the list; what came before stays.
  testutil::Bytes unknown;
  // Count 2, then a full base Command record (frame name, time 5, inner name), then a frame naming
  // an unknown kind.
  unknown.i32(2).string("Command").i32(5).string("Command").string("Bogus");
  BoardDataStream in2(unknown.bytes());
  Recorder third(page.get());
  // The unknown kind fails the read, but the one step before it stays listed.
  EXPECT_FALSE(third.read(in2));
  EXPECT_EQ(third.commands().size(), 1);
}

TEST_F(CommandStream, ACommandIsRecordedOnce) {
  Recorder recorder(page.get());
  auto* cmd = new MoveCommand(QList<BaseObject*>{stroke}, 1, 1);
  recorder.addCommand(cmd);
  // The second call is ignored because the first marked the command recorded.
  recorder.addCommand(cmd);
  EXPECT_EQ(recorder.commands().size(), 1);
  EXPECT_TRUE(cmd->isRecorded());
}

}  // namespace
