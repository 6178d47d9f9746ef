// The page fuzzers' seeds: whole pages and recordings, and one of each kind
// of damage the readers must survive. ZEV_WRITE_PAGE_SEEDS=folder (the seeds
// root) writes them afresh; every committed seed must read as expected.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <limits>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/fuzz/fuzz_input_end.h"
#include "board/scene/base_tool.h"
#include "board/scene/fuzz/fuzz_page_objects.h"
#include "board/scene/fuzz/fuzz_page_run.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

// Runs a writer against a board stream over a fresh array and returns what it wrote.
template <typename Write>
QByteArray bytesOf(Write write) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  write(out);
  return bytes;
}

QByteArray i32(qint32 v) {
  return bytesOf([&](QDataStream& s) { s << v; });
}

// A move step as the recorder frames it, the inner name given apart.
QByteArray moveStep(const QString& frame, const QString& inner, double dx, int id) {
  // The frame name, the value 1000, the inner name, dx, a zero dy, then 1 and the object id; frame
  // and inner names differ only in the damaged seeds.
  return bytesOf([&](QDataStream& s) { s << frame << qint32(1000) << inner << dx << 0.0 << qint32(1) << qint32(id); });
}

// A manual clock is installed as the default clock for each test, and startClock runs once after
// it is installed and again after it is removed.
class FuzzSeeds : public ::testing::Test {
 public:
  void SetUp() override {
    platform::SetDefaultClockForTesting(&clock);
    startClock();
  }
  void TearDown() override {
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }

  // Pages: an empty one, a full one (every plain kind of object, a hidden
  // one, a picture, the seven instruments, a recording), and damaged ones.
  QMap<QString, QByteArray> pageSeeds() {
    QMap<QString, QByteArray> seeds;
    PageScene empty(&view);
    seeds["empty"] = bytesOf([&](QDataStream& s) { empty.write(s); });

    PageScene page(&view);
    const QList<BaseObject*> known = fuzzpage::addKnownObjects(&page);
    page.pushColor({known[0], known[1]}, Qt::red);
    page.moveObjects({known[0], known[2]}, 12, 5, false);
    page.moveObjects({known[0], known[2]}, 8, 5, true);
    page.rotateObjects({known[3]}, 30, true);
    page.moveAnglePoint(static_cast<FigureObject*>(known[0]), 1, QPointF(210, 90), true);
    // createObject may return null for a listed type; those are skipped.
    for (int type : {3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 19, 27, 32}) {
      if (BaseObject* o = createObject(type)) page.pushAddObject(o, false);
    }
    page.pushVisible({known[2]}, false);
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    page.backgroundImage = HeldPicture::fromImage(picture);
    page.backgroundLayout = 1;
    // The seven tools, types 100 to 106, each with a rotated and translated transform.
    for (int type = 100; type <= 106; ++type) {
      BaseTool* tool = createTool(type);
      tool->setTransform(QTransform().rotate(15).translate(40, 20));
      page.addTool(tool);
    }
    const QByteArray full = bytesOf([&](QDataStream& s) { page.write(s); });
    seeds["full"] = full;

    // The page header rebuilt by hand, with an empty pixmap, so damaged pages can be assembled
    // from it.
    const QByteArray settings = bytesOf([&](QDataStream& s) {
      s << qint32(page.version) << page.backgroundColor;
      writePixmap(s, QPixmap());
      s << qint32(page.pageId()) << qint32(page.backgroundLayout);
    });
    const QByteArray figure = bytesOf([&](QDataStream& s) { writeObject(s, known[0]); });
    const QByteArray stroke = bytesOf([&](QDataStream& s) { writeObject(s, known[1]); });
    const QByteArray compasses = bytesOf([&](QDataStream& s) { writeTool(s, page.toolList().at(5)); });
    // Claims two objects: a figure, then type 99 followed by the stroke's record minus its 4-byte
    // type id, then two zero counts.
    seeds["damaged_unknown_object_type"] = settings + i32(2) + figure + i32(99) + stroke.mid(4) + i32(0) + i32(0);
    // Type 107 is one past the tools written above, followed by the compasses' record minus its
    // type id.
    seeds["damaged_tool_107"] = settings + i32(1) + figure + i32(1) + i32(107) + compasses.mid(4) + i32(0);
    // Claims the largest qint32 count of objects but holds only one figure.
    seeds["damaged_object_count"] = settings + i32(std::numeric_limits<qint32>::max()) + figure;
    seeds["damaged_truncated"] = full.left(full.size() * 2 / 3);
    return seeds;
  }

  // Recordings of edits of the fuzzer's known objects, and damaged ones.
  QMap<QString, QByteArray> stepSeeds() {
    QMap<QString, QByteArray> seeds;
    PageScene page(&view);
    const QList<BaseObject*> known = fuzzpage::addKnownObjects(&page);
    page.pushColor({known[0], known[2]}, Qt::red);
    page.pushFillColor({known[0]}, Qt::yellow);
    page.pushPenWidth({known[1]}, 7);
    page.pushLineStyle({known[2]}, 2);
    page.pushTransparence({known[3]}, 0.5);
    page.moveObjects({known[0], known[1]}, 10, 4, true);
    page.scaleObjects({known[3]}, 1.5, 0.8, true);
    page.rotateObjects({known[2]}, 45, true);
    page.moveAnglePoint(static_cast<FigureObject*>(known[0]), 2, QPointF(190, 150), true);
    page.pointErase({known[1]}, QRectF(250, 200, 20, 40), true);
    page.imageErase({known[3]}, QRectF(410, 310, 10, 10), true);
    page.recordSetRect(known[0], QRectF(90, 90, 120, 60));
    page.pushLocked({known[2]}, true);
    page.pushVisible({known[0]}, false);
    page.pushDeleteObjects({known[1]});
    auto* added = new CurveObject;
    page.pushAddObject(added, false);
    // The recorder's whole stream of edits, written after all of them.
    const QByteArray steps = bytesOf([&](QDataStream& s) { page.recorder()->write(s); });
    seeds["steps"] = steps;

    const int figureId = fuzzpage::kFigureId;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three moves of the same figure with NaN in the middle one; the table expects two kept, one
    // dropped, and the stream still ok.
    seeds["damaged_nan_move"] = i32(3) + moveStep("MoveCommand", "MoveCommand", 5, figureId) +
                                moveStep("MoveCommand", "MoveCommand", nan, figureId) +
                                moveStep("MoveCommand", "MoveCommand", 5, figureId);
    // An inner name that does not match its frame: one kept, one dropped, stream ok.
    seeds["damaged_inner_name"] = i32(2) + moveStep("MoveCommand", "ColorCommand", 5, figureId) +
                                  moveStep("MoveCommand", "MoveCommand", 5, figureId);
    // An unknown frame name: one kept, none counted as dropped, and the stream fails.
    seeds["damaged_unknown_name"] = i32(2) + moveStep("MoveCommand", "MoveCommand", 5, figureId) +
                                    moveStep("NoSuchCommand", "NoSuchCommand", 5, figureId);
    seeds["damaged_truncated"] = steps.left(steps.size() / 2);
    return seeds;
  }

  platform::ManualClock clock;
  FakeView view;
};

// An ASSERT here only returns from this function; the test carries on with the committed seeds.
void writeSeeds(const QString& folder, const QMap<QString, QByteArray>& seeds) {
  ASSERT_TRUE(QDir().mkpath(folder));
  for (auto it = seeds.begin(); it != seeds.end(); ++it) {
    QFile f(folder + "/" + it.key());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(it.value());
  }
}

// Files that fail to open are left out, so the key comparison in the tests catches them.
QMap<QString, QByteArray> committedSeeds(const QString& kind) {
  QMap<QString, QByteArray> seeds;
  const QDir dir(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/") + kind);
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) seeds[name] = f.readAll();
  }
  return seeds;
}

TEST_F(FuzzSeeds, PageSeedsReadAsTheyShould) {
  const QString writeTo = qEnvironmentVariable("ZEV_WRITE_PAGE_SEEDS");
  // Seeds are written before being read back, so a writing run checks the fresh files.
  if (!writeTo.isEmpty()) writeSeeds(writeTo + "/page_record", pageSeeds());
  const auto seeds = committedSeeds("page_record");
  // The committed names must equal the generated ones; pageSeeds is built again just for its keys.
  EXPECT_EQ(seeds.keys(), pageSeeds().keys());
  for (auto it = seeds.begin(); it != seeds.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    BoardDataStream in(it.value());
    std::unique_ptr<PageScene> page(readPage(in, nullptr));
    const bool damaged = it.key().startsWith("damaged_");
    // Only seeds named "damaged_" may leave the stream failed.
    EXPECT_EQ(ok(in), !damaged);
    if (it.key() == "full") {
      EXPECT_GE(page->objectList().size(), 14);
      EXPECT_EQ(page->toolList().size(), 7);
      EXPECT_GE(page->recorder()->commands().size(), 5);
    }
  }
}

TEST_F(FuzzSeeds, StepSeedsReadAsTheyShould) {
  const QString writeTo = qEnvironmentVariable("ZEV_WRITE_PAGE_SEEDS");
  if (!writeTo.isEmpty()) writeSeeds(writeTo + "/command_stream", stepSeeds());
  const auto seeds = committedSeeds("command_stream");
  EXPECT_EQ(seeds.keys(), stepSeeds().keys());
  // What each seed leaves: steps kept, steps dropped, stream Ok.
  const QMap<QString, std::tuple<int, int, bool>> expected = {
      {"damaged_inner_name", {1, 1, true}},
      {"damaged_nan_move", {2, 1, true}},
      {"damaged_truncated", {-1, 0, false}},
      {"damaged_unknown_name", {1, 0, false}},
      {"steps", {-1, 0, true}},
  };
  for (auto it = seeds.begin(); it != seeds.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    PageScene page(&view);
    fuzzpage::addKnownObjects(&page);
    BoardDataStream in(it.value());
    // Counts the steps the recorder drops while reading this stream.
    DropCounter drops(in);
    page.recorder()->read(in);
    const auto [steps, dropped, streamOk] = expected.value(it.key());
    if (steps >= 0) EXPECT_EQ(page.recorder()->commands().size(), steps);
    EXPECT_GT(page.recorder()->commands().size(), 0);
    EXPECT_EQ(drops.count(), dropped);
    EXPECT_EQ(ok(in), streamOk);
    // The fuzzer's replay: all undone, all applied again.
    page.startPlayback();
    page.stopPlayback();
  }
}

// An input run and ended as the page fuzzers do leaves none of its ids in
// use: kept, they grew by every object each input made, so that every input
// left memory behind and the fuzzer scanned the whole process for leaks
// after it, a few inputs a second.
TEST_F(FuzzSeeds, AnInputEndsWithItsIdsForgotten) {
  // Each committed seed goes through the fuzzer's own run function; the ids it adds must all be
  // gone after finishInput.
  const QList<std::pair<QString, std::function<void(const QByteArray&)>>> kinds = {
      {"page_record", fuzzpage::runPageRecord}, {"command_stream", fuzzpage::runCommandStream}};
  for (const auto& [kind, run] : kinds) {
    const auto seeds = committedSeeds(kind);
    ASSERT_FALSE(seeds.isEmpty()) << kind.toStdString();
    for (auto it = seeds.begin(); it != seeds.end(); ++it) {
      SCOPED_TRACE((kind + "/" + it.key()).toStdString());
      const QSet<int> before = idsInUse();
      run(it.value());
      // What the input made: its page, and the objects it read.
      const QSet<int> made = idsInUse() - before;
      // An input that made no ids would make the check below vacuous.
      ASSERT_FALSE(made.isEmpty());
      fuzzqt::finishInput();
      for (int id : made) EXPECT_FALSE(idExists(id)) << id;
    }
  }
}

}  // namespace
