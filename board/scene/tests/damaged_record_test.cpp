// A page of objects and recorded steps with one damaged record: a complete
// record with a bad value costs only itself; only a record that loses step
// ends the stream.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/combine_object.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/objects/tests/object_test_util.h"
#include "board/scene/tests/scene_test_util.h"

namespace {

// NaN written into a field to make a record with a bad value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Writes the value big-endian by hand, for counts and ids patched straight into the bytes.
QByteArray be32(qint32 v) {
  QByteArray b(4, '\0');
  qToBigEndian(v, b.data());
  return b;
}

// A double as the board stream writes it, so it can replace a field in place.
QByteArray f64(double v) {
  QByteArray b;
  BoardDataStream out(&b, QIODevice::WriteOnly);
  out << v;
  return b;
}

// One object in the same form the page record uses for each of its objects.
QByteArray objectBytes(const BaseObject* object) {
  QByteArray b;
  BoardDataStream out(&b, QIODevice::WriteOnly);
  writeObject(out, object);
  return b;
}

// A move step as the recorder frames it, with the inner name given apart.
QByteArray moveStep(const QString& frame, const QString& inner, double dx, int id) {
  // Step layout: frame name, time 1000, inner name, dx, dy 0, one id. Giving the two names apart
  // lets a test make them disagree.
  testutil::Bytes b;
  b.string(frame).i32(1000).string(inner).f64(dx).f64(0).i32(1).i32(id);
  return b.bytes();
}

// Offsets inside an object as writeObject puts it: type id, then the base record.
constexpr int kTypeAt = 0, kVersionAt = 4, kRectAt = 8, kColorAt = 8 + 32, kInnerTypeAt = kColorAt + 11;

// What one read of a page brings back, compared field by field against each case.
struct Outcome {
  QList<int> objectIds;  // ids of the objects kept, in order
  int steps = 0;
  int dropped = 0;
  QDataStream::Status status = QDataStream::Ok;
};

// Each test builds a fresh page of move targets and a set of objects serialised on their own.
class DamagedPage : public ::testing::Test {
 public:
  void SetUp() override { build(); }
  void TearDown() override { clear(); }

  // A page holding three strokes the steps move, and three objects written
  // apart: a figure, a picture, a figure.
  void build() {
    // The strokes are added to the page so the step ids resolve on read; the three written objects
    // stay off it and are freed in clear.
    page = std::make_unique<PageScene>(&view);
    for (int i = 0; i < 3; ++i) {
      auto* s = new CurveObject;
      s->addPoint(QPointF(10 * i, 0));
      s->addPoint(QPointF(10 * i + 5, 5));
      s->finishStroke();
      targets.append(s);
      page->addObject(s);
    }
    auto* first = new FigureObject;
    first->buildFigure(FigureRectangle, QRectF(0, 0, 100, 50));
    auto* middle = new ImageObject;
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    middle->setPixmap(QPixmap::fromImage(picture));
    middle->setRect(QRectF(0, 0, 8, 8));
    auto* last = new FigureObject;
    last->buildFigure(FigureEllipse, QRectF(0, 0, 30, 30));
    written = {first, middle, last};
    // Bytes are taken once here, so a case can damage them in place before the page is assembled.
    for (BaseObject* o : written) objects.append(objectBytes(o));
    // Each step moves a different stroke by 1, 2 or 3, so the steps differ.
    for (int i = 0; i < 3; ++i)
      steps.append(moveStep("MoveCommand", "MoveCommand", 1 + i, targets.at(i)->objectId()));
  }
  void clear() {
    // The written objects are not on the page, so they are freed here; clearing all lists lets
    // build run again for each case.
    for (BaseObject* o : written) deleteObjectTree(o);
    written.clear();
    objects.clear();
    steps.clear();
    targets.clear();
    page.reset();
  }

  // Object count, the objects, then the step count and steps; Recorder::read reads that second
  // count itself.
  QByteArray pageBytes() const {
    QByteArray b = be32(objects.size());
    for (const QByteArray& o : objects) b += o;
    b += be32(steps.size());
    for (const QByteArray& s : steps) b += s;
    return b;
  }

  // Reads the page as the page record does: objects, then the recorded steps.
  Outcome read(const QByteArray& bytes) {
    Outcome out;
    BoardDataStream in(bytes);
    // The counter attached to the stream counts every record dropped while it is open, both
    // objects and steps.
    DropCounter dropped(in);
    int count = 0;
    // Each object takes at least 4 bytes, which bounds the count read.
    if (readCount(in, count, StreamLimits::kMaxCount, 4)) {
      // Reading stops as soon as the stream fails, so objects after a break are never reached.
      for (int i = 0; i < count && ok(in); ++i) {
        BaseObject* o = readObject(in);
        if (o) out.objectIds.append(o->objectId());
        // A dropped object comes back null and adds no id; it is passed to deleteObjectTree like
        // the rest.
        deleteObjectTree(o);
      }
    }
    Recorder recorder(page.get());
    // Steps are read only if the objects left the stream in step.
    if (ok(in)) recorder.read(in);
    out.steps = recorder.commands().size();
    out.dropped = dropped.count();
    out.status = in.status();
    return out;
  }

  FakeView view;
  std::unique_ptr<PageScene> page;
  QList<BaseObject*> targets;
  QList<BaseObject*> written;
  QList<QByteArray> objects;
  QList<QByteArray> steps;
};

// Drops the four-byte length that the string writer puts first, leaving only the characters to
// search for.
QByteArray utf16(const QString& s) { return testutil::Bytes().string(s).bytes().mid(4); }

// Overwrites bytes in place without changing the record's length, so later records stay where they
// were.
void patch(QByteArray& b, int at, const QByteArray& with) { b.replace(at, with.size(), with); }

// A bad value inside a whole record costs that record only. A wrong version, an unknown type or
// step kind, or a cut record ends the read at that point.
TEST_F(DamagedPage, OneDamagedRecordCostsOnlyItselfUnlessStepIsLost) {
  // Which of the three written objects come back.
  constexpr int first = 0, middle = 1, last = 2;
  struct Case {
    const char* name;
    std::function<void(DamagedPage&)> damage;
    bool cutInMiddle;  // the page ends just before the middle object's last field
    QList<int> objectIds;
    int steps;
    int dropped;
    QDataStream::Status status;
  };
  // Cases that damage only values keep Ok and drop one; cases that lose the record boundary fail
  // the stream and lose everything after it.
  const QList<Case> cases = {
      {"undamaged", [](DamagedPage&) {}, false, {first, middle, last}, 3, 0, QDataStream::Ok},
      {"NaN geometry", [](DamagedPage& t) { patch(t.objects[1], kRectAt, f64(kNaN)); }, false, {first, last}, 3, 1,
       QDataStream::Ok},
      {"unknown colour spec", [](DamagedPage& t) { t.objects[1][kColorAt] = char(42); }, false, {first, last}, 3, 1,
       QDataStream::Ok},
      {"rect far outside any page", [](DamagedPage& t) { patch(t.objects[1], kRectAt + 16, f64(1.16e71)); }, false,
       {first, last}, 3, 1, QDataStream::Ok},
      {"picture over the size cap",
       [](DamagedPage& t) {
         // IHDR marks the PNG header chunk of the picture's data; the four bytes after the chunk
         // type are the image width.
         const int ihdr = t.objects[1].indexOf("IHDR");
         ASSERT_GT(ihdr, 0);
         // The patched width is big-endian, as PNG stores it.
         patch(t.objects[1], ihdr + 4, be32(40000));  // wider than any picture is read
       }, false,
       {first, last}, 3, 1, QDataStream::Ok},
      {"record of another type than its id",
       [](DamagedPage& t) { patch(t.objects[1], kInnerTypeAt, be32(FigureObjectType)); }, false, {first, last}, 3, 1,
       QDataStream::Ok},
      {"NaN move step",
       [](DamagedPage& t) { t.steps[1] = moveStep("MoveCommand", "MoveCommand", kNaN, t.targets.at(1)->objectId()); }, false,
       {first, middle, last}, 2, 1, QDataStream::Ok},
      {"move step far off any page",
       [](DamagedPage& t) { t.steps[1] = moveStep("MoveCommand", "MoveCommand", 1e30, t.targets.at(1)->objectId()); }, false,
       {first, middle, last}, 2, 1, QDataStream::Ok},
      {"step whose inner name differs from its frame",
       [](DamagedPage& t) { t.steps[1] = moveStep("MoveCommand", "ColorCommand", 2, t.targets.at(1)->objectId()); }, false,
       {first, middle, last}, 2, 1, QDataStream::Ok},
      {"object of another version", [](DamagedPage& t) { patch(t.objects[1], kVersionAt, be32(fileVersion() + 1)); }, false,
       {first}, 0, 0, QDataStream::ReadCorruptData},
      {"unknown type id", [](DamagedPage& t) { patch(t.objects[1], kTypeAt, be32(999)); }, false, {first}, 0, 0,
       QDataStream::ReadCorruptData},
      {"unknown step kind",
       [](DamagedPage& t) { t.steps[1] = moveStep("BogusCommand", "BogusCommand", 2, t.targets.at(1)->objectId()); }, false,
       {first, middle, last}, 1, 0, QDataStream::ReadCorruptData},
      {"truncation inside the middle object", [](DamagedPage&) {}, true, {first}, 0, 0, QDataStream::ReadPastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // clear and build again for each case, so one case's damage never carries into the next.
    clear();
    build();
    c.damage(*this);
    // The cut case declares three objects but ends three bytes short inside the middle one, so the
    // last object and all steps are missing.
    const QByteArray bytes =
        c.cutInMiddle ? be32(3) + objects[0] + objects[1].left(objects[1].size() - 3) : pageBytes();
    QList<int> ids;
    // Case indices become the ids of the objects written this round, since each build creates new
    // ones.
    for (int i : c.objectIds) ids.append(written.at(i)->objectId());
    const Outcome got = read(bytes);
    EXPECT_EQ(got.objectIds, ids);
    EXPECT_EQ(got.steps, c.steps);
    EXPECT_EQ(got.dropped, c.dropped);
    EXPECT_EQ(got.status, c.status);
  }
}

// A bad member inside a group is removed from the group and counted, and the stream stays aligned
// after the group.
TEST_F(DamagedPage, DroppedMembersLeaveTheGroupAndCountAsDropped) {
  auto* group = new CombineObject;
  for (BaseObject* o : written) group->addChild(o);
  written = {group};  // deleted with its members
  // The group's bytes nest each member's own record, so the middle member's prefix can be found
  // inside them.
  QByteArray bytes = objectBytes(group);
  // The middle member's colour spec, found behind its own type id.
  const int at = bytes.indexOf(objects[1].left(kColorAt));
  ASSERT_GT(at, 0);
  // Damages only the colour spec byte of the middle member inside the group.
  bytes[at + kColorAt] = char(42);
  // A trailing 7 is appended so the read can show that it stopped exactly at the end of the group.
  BoardDataStream in(bytes + be32(7));
  DropCounter dropped(in);
  BaseObject* back = readObject(in);
  ASSERT_TRUE(back);
  // Two of the three members remain.
  EXPECT_EQ(back->childObjects().size(), 2);
  EXPECT_EQ(dropped.count(), 1);
  deleteObjectTree(back);
  ASSERT_TRUE(ok(in));
  qint32 after = 0;
  in >> after;
  EXPECT_EQ(after, 7);  // still in step behind the group
}

// A step whose inner name differs from its frame is dropped, and writing again never brings that
// inner name back.
TEST_F(DamagedPage, AStepIsWrittenUnderItsOwnNameOnly) {
  // A move step carrying another name inside never comes back under a frame.
  QByteArray bytes = be32(2) + moveStep("MoveCommand", "ColorCommand", 2, targets.at(0)->objectId()) +
                     moveStep("MoveCommand", "MoveCommand", 3, targets.at(1)->objectId());
  Recorder recorder(page.get());
  BoardDataStream in(bytes);
  // The mismatched step costs only itself; the read still succeeds with the second step.
  ASSERT_TRUE(recorder.read(in));
  ASSERT_EQ(recorder.commands().size(), 1);
  QByteArray again;
  {
    BoardDataStream out(&again, QIODevice::WriteOnly);
    recorder.write(out);
  }
  // The rewritten bytes hold no trace of the other name anywhere.
  EXPECT_FALSE(again.contains(utf16("ColorCommand")));
  // After the four-byte count, only the valid step remains, byte for byte as it was framed.
  EXPECT_EQ(again.mid(4), moveStep("MoveCommand", "MoveCommand", 3, targets.at(1)->objectId()));
  Recorder back(page.get());
  BoardDataStream in2(again);
  EXPECT_TRUE(back.read(in2));
  EXPECT_EQ(back.commands().size(), 1);
}

class EmbeddedLinks : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Restored embedded files go into folders under this temporary board folder.
    setTempDir(dir.filePath("board"));
    secret = file("secret.txt", "top secret bytes");
    chosen = file("notes.txt", "lesson notes bytes");
    // Only chosen is allowed to be embedded; secret is a file the document merely names.
    allowEmbedding(chosen);
  }
  void TearDown() override { setTempDir(QString()); }

  QString file(const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return f.fileName();
  }
  // A rectangle figure linked to a file path.
  static BaseObject* linked(const QString& path) {
    auto* f = new FigureObject;
    f->buildFigure(FigureRectangle, QRectF(0, 0, 40, 40));
    f->setLinkerType(LinkerFile);
    f->setLinker(path);
    return f;
  }
  static BaseObject* readBack(const QByteArray& bytes) {
    BoardDataStream in(bytes);
    return readObject(in);
  }
  // Lists the restore folders that reading embedded files created.
  QStringList restoreFolders() const {
    return QDir(dir.filePath("board")).entryList({"restore-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QTemporaryDir dir;
  QString secret, chosen;
};

// A link to a file that was never chosen or restored keeps its path, but its bytes are never
// written into the document.
TEST_F(EmbeddedLinks, OnlyFilesChosenHereOrRestoredAreEmbedded) {
  // A document naming a local file it does not embed re-saves without it.
  std::unique_ptr<BaseObject> named(linked(secret));
  const QByteArray first = objectBytes(named.get());
  // The file's text is not written into the record.
  EXPECT_FALSE(first.contains("top secret bytes"));
  std::unique_ptr<BaseObject> read(readBack(first));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->linker(), secret);  // the link keeps its text
  EXPECT_FALSE(objectBytes(read.get()).contains("top secret bytes"));

  // A file the user chose is embedded; restored, it re-saves with its bytes
  // even once the original is gone.
  std::unique_ptr<BaseObject> mine(linked(chosen));
  const QByteArray withFile = objectBytes(mine.get());
  EXPECT_TRUE(withFile.contains("lesson notes bytes"));
  QFile::remove(chosen);
  std::unique_ptr<BaseObject> restored(readBack(withFile));
  ASSERT_TRUE(restored);
  // The restored link points at a copy in a new restore folder, not at the removed file.
  EXPECT_NE(restored->linker(), chosen);
  EXPECT_TRUE(restored->linker().startsWith(dir.filePath("board") + "/restore-"));
  EXPECT_TRUE(objectBytes(restored.get()).contains("lesson notes bytes"));
  EXPECT_EQ(restoreFolders().size(), 1);

  // Freeing the objects removes every restore folder of this process.
  read.reset();
  restored.reset();
  EXPECT_TRUE(restoreFolders().isEmpty());
}

// A link set by a replayed step is not treated as chosen, so saving the object writes only the
// path.
TEST_F(EmbeddedLinks, AReplayedLinkStepEmbedsNothing) {
  FakeView view;
  PageScene page(&view);
  BaseObject* target = linked(QString());
  page.addObject(target);
  testutil::Bytes step;
  // A framed LinkerCommand step: count 1, frame name, time 1000, inner name, one id.
  step.i32(1).string("LinkerCommand").i32(1000).string("LinkerCommand").i32(1).i32(target->objectId());
  // Two link strings follow; the check after redo shows that the second one is the link redo sets.
  step.string(QString()).string(secret);
  Recorder recorder(&page);
  BoardDataStream in(step.bytes());
  ASSERT_TRUE(recorder.read(in));
  ASSERT_EQ(recorder.commands().size(), 1);
  recorder.commands().first()->redo();
  // The path is now set, but the file is still not embedded.
  EXPECT_EQ(target->linker(), secret);
  EXPECT_FALSE(objectBytes(target).contains("top secret bytes"));
}

// Every restored copy of a group's embedded members gets its own folder, and all of them go when
// the objects are freed.
TEST_F(EmbeddedLinks, RestoredMediaAndGroupMembersLeaveNoFolderBehind) {
  auto* group = new CombineObject;
  BaseObject* a = linked(chosen);
  BaseObject* b = linked(chosen);
  group->addChild(a);
  group->addChild(b);
  const QByteArray bytes = objectBytes(group);
  deleteObjectTree(group);
  QList<BaseObject*> back;
  // Three reads of a group with two embedded members give six restore folders.
  for (int i = 0; i < 3; ++i) back.append(readBack(bytes));
  // A copy whose second member is cut short frees what it restored too.
  BoardDataStream cut(bytes.left(bytes.size() - 2));
  EXPECT_FALSE(readObject(cut));
  // Still six: the failed read left no folder of its own.
  EXPECT_EQ(restoreFolders().size(), 6);
  for (BaseObject* o : back) deleteObjectTree(o);
  EXPECT_TRUE(restoreFolders().isEmpty());
}

}  // namespace
