// The page record (write, read, the variant for peers), the tool factory, and
// the replay: its equivalence with the recorded edits and its timing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/scene/base_tool.h"
#include "board/scene/command.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

// Serialises a page into a new byte array, through the peer variant when forSending is set and
// through writePage otherwise, so that tests can compare the two outputs byte for byte.
QByteArray pageBytes(PageScene* page, bool forSending = false) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  if (forSending)
    page->writeForSending(out);
  else
    writePage(out, page);
  return bytes;
}

class PageRecord : public ::testing::Test {
 public:
  // The manual clock becomes the default before the page is built, so every timestamp the recorded
  // edits take comes from the clock the tests advance. Tests that call SetUp again replace the
  // page: assigning the new unique_ptr destroys the old page. The figure and the curve are adopted
  // here, and their recorded adds come later, in edit().
  void SetUp() override {
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    page = std::make_unique<PageScene>(&view);
    fig = new FigureObject;
    fig->buildFigure(FigureRectangle, QRectF(100, 100, 80, 40));
    line = new CurveObject;
    line->addPoint(QPointF(0, 0));
    line->addPoint(QPointF(30, 30));
    line->finishStroke();
    page->adoptObject(fig);
    page->adoptObject(line);
  }
  // The page is released while the manual clock is still the default. Only after that is the
  // default cleared and the clock restarted.
  void TearDown() override {
    page.reset();
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }
  // Two adds, a colour, a drag in two steps, a vertex move; `gap` ms apart.
  void edit(int gap = 0) {
    // Six steps: two adds, a colour, a drag split into a non-final and a final move of (10, 5),
    // and a vertex move.
    const std::function<void()> steps[] = {
        [&] { page->pushAddObject(fig, false); },
        [&] { page->pushAddObject(line, false); },
        [&] { page->pushColor({fig}, Qt::red); },
        [&] { page->moveObjects({fig, line}, 10, 5, false); },
        [&] { page->moveObjects({fig, line}, 10, 5, true); },
        [&] { page->moveAnglePoint(fig, 1, QPointF(200, 90), true); },
    };
    // The clock advances after every step, including the last. With gap 2000 the steps are
    // therefore stamped 0, 2000, ..., 10000 ms after the first.
    for (const auto& step : steps) {
      step();
      clock.Advance(gap);
    }
  }
  // Reads one page from the bytes with no view. It can also report whether the stream is still
  // good and how many records the read dropped.
  std::unique_ptr<PageScene> readBack(const QByteArray& bytes, bool* readOk = nullptr, int* dropped = nullptr) {
    BoardDataStream in(bytes);
    std::unique_ptr<PageScene> copy(readPage(in, nullptr));
    if (readOk) *readOk = ok(in);
    if (dropped) *dropped = copy->droppedOnRead();
    return copy;
  }
  // This clock is installed as the default in SetUp and advanced by edit() and replayTicks().
  platform::ManualClock clock;
  FakeView view;
  std::unique_ptr<PageScene> page;
  // These are raw pointers to the two adopted objects, and each SetUp sets them again.
  FigureObject* fig = nullptr;
  CurveObject* line = nullptr;
};

// --- Replay equivalence ---------------------------------------------------------------

TEST_F(PageRecord, ReplayEndsOnTheFinalPageHoweverItIsStopped) {
  edit();
  // The snapshot of the finished page is the target that every way of stopping must reach.
  const QString done = scenetest::snapshot(page.get());
  struct Case {
    const char* name;
    std::function<void(Recorder*)> run;
  };
  // Every loop is capped at 100 ticks, so a replay that never stops fails the test instead of
  // hanging. The third case adds one tick after the end to show that a late tick changes nothing.
  const Case cases[] = {
      {"completed", [](Recorder* r) { for (int i = 0; i < 100 && r->state() != Recorder::Stopped; ++i) r->timeout(); }},
      {"stopped midway", [](Recorder* r) { r->timeout(); r->timeout(); r->stop(); }},
      {"stop then start at once, run to the end",
       [](Recorder* r) {
         r->timeout();
         r->timeout();
         r->stop();
         r->start();
         for (int i = 0; i < 100 && r->state() != Recorder::Stopped; ++i) r->timeout();
         r->timeout();
       }},
      {"paused then stopped", [](Recorder* r) { r->timeout(); r->pause(); r->timeout(); r->stop(); }},
  };
  // All cases share one page, so each case starts from the state the previous case left behind,
  // which must be the final page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder* r = page->recorder();
    r->start();
    EXPECT_TRUE(page->objectList().isEmpty()) << "start shows the page before the edits";
    c.run(r);
    EXPECT_EQ(r->state(), Recorder::Stopped);
    EXPECT_EQ(scenetest::snapshot(page.get()), done);
  }
}

TEST_F(PageRecord, NoStepIsAppliedTwice) {
  edit();
  // A move applied twice, or undone twice, shows in the position; count on
  // the figure's position after each path instead of on the Commands.
  const QPointF finalPos = fig->sceneBoundingRect().topLeft();
  Recorder* r = page->recorder();
  r->start();
  // Right after start the figure is back where it was before any edit, and this position is the
  // baseline for the restart check.
  const QPointF startPos = fig->sceneBoundingRect().topLeft();
  r->timeout();  // add fig
  r->timeout();  // add line
  r->timeout();  // colour
  r->timeout();  // first move
  // Stopping after four of the six steps jumps straight to the final position. A step applied
  // twice would show up here as an extra offset of (10, 5).
  r->stop();
  EXPECT_EQ(fig->sceneBoundingRect().topLeft(), finalPos);
  // Restarting must rewind exactly as far as the first start did. This shows that the stop left no
  // step half applied.
  r->start();
  EXPECT_EQ(fig->sceneBoundingRect().topLeft(), startPos);
  r->stop();
  EXPECT_EQ(fig->sceneBoundingRect().topLeft(), finalPos);
  r->timeout();  // the late tick after the stop applies nothing
  EXPECT_EQ(fig->sceneBoundingRect().topLeft(), finalPos);
}

TEST_F(PageRecord, AnEditWhilePlayingOrPausedStopsTheReplayAndIsRecorded) {
  // The loop runs SetUp and TearDown itself, so each variant gets a fresh page. The fixture still
  // calls them once more around the whole test.
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    SetUp();
    edit();
    Recorder* r = page->recorder();
    // Six steps are recorded here. The delete below must raise the count to seven even though it
    // happens mid-replay.
    const int recorded = r->commands().size();
    r->start();
    r->timeout();
    if (paused) r->pause();
    // The user deletes the figure mid-replay: the page is completed first.
    page->pushDeleteObjects({fig});
    EXPECT_EQ(r->state(), Recorder::Stopped);
    EXPECT_EQ(r->commands().size(), recorded + 1);
    const QString afterDelete = scenetest::snapshot(page.get());
    EXPECT_FALSE(page->objectList().contains(fig));
    // The next replay ends without the figure too.
    r->start();
    // The replay is run to its end, plus one extra tick, and must finish on the page as it was
    // after the delete.
    for (int i = 0; i < 100 && r->state() != Recorder::Stopped; ++i) r->timeout();
    r->timeout();
    EXPECT_EQ(scenetest::snapshot(page.get()), afterDelete);
    TearDown();
  }
}

// After one tick only the first add has been replayed. The undo first completes the page, then
// takes back the vertex move, the last edit of all, so both objects remain.
TEST_F(PageRecord, UndoDuringAReplayTakesBackTheLastEditOfTheWholePage) {
  edit();
  Recorder* r = page->recorder();
  r->start();
  r->timeout();
  page->undo();  // the vertex move
  EXPECT_EQ(r->state(), Recorder::Stopped);
  EXPECT_EQ(page->objectList().size(), 2);
}

// Writing during a replay must produce the same bytes as writing before it started, and the write
// also stops the replay.
TEST_F(PageRecord, ASaveMidReplayWritesTheCompletedPage) {
  edit();
  const QByteArray whole = pageBytes(page.get());
  page->recorder()->start();
  page->recorder()->timeout();
  EXPECT_EQ(pageBytes(page.get()), whole);
  EXPECT_EQ(page->recorder()->state(), Recorder::Stopped);
}

// --- Replay timing ------------------------------------------------------------------------

// Ticks of 5 ms on the manual clock; the tick at which each step applied.
QList<int> replayTicks(Recorder* r, platform::ManualClock& clock, int maxTicks,
                       std::function<void(int)> atTick = nullptr) {
  // Ticks are numbered from 1, and the clock advances 5 ms before each timeout, so tick n falls n
  // * 5 ms after start. Each playProgress signal records the tick current at that moment.
  QList<int> at;
  // The connection is tied to this local receiver and is removed when the receiver is destroyed on
  // return. That matters because the lambda holds references to locals.
  QObject ctx;
  int tick = 0;
  QObject::connect(r, &Recorder::playProgress, &ctx, [&](int, int) { at.append(tick); });
  r->start();
  // The loop ends at maxTicks, or as soon as the recorder reports Stopped.
  for (tick = 1; tick <= maxTicks && r->state() != Recorder::Stopped; ++tick) {
    clock.Advance(5);
    if (atTick) atTick(tick);
    r->timeout();
  }
  return at;
}

// Gaps of 12 s are replayed as 5000 ms, which is 1000 ticks of 5 ms. The six steps therefore land
// at ticks 1, 1001, ..., 5001, well inside the 10000-tick cap.
TEST_F(PageRecord, LongGapsReplayFiveSecondsApart) {
  edit(12000);
  const QList<int> at = replayTicks(page->recorder(), clock, 10000);
  ASSERT_EQ(at.size(), 6);
  EXPECT_EQ(at[0], 1);
  for (int i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 1000) << i;  // 5000 ms
}

TEST_F(PageRecord, NoGapAndBackwardGapsApplyAtConsecutiveTicks) {
  // With no gap, each tick applies exactly one step.
  edit(0);
  const QList<int> same = replayTicks(page->recorder(), clock, 100);
  EXPECT_EQ(same, (QList<int>{1, 2, 3, 4, 5, 6}));
  // This tick comes after the replay has stopped. SetUp then replaces the page for the second
  // half.
  page->recorder()->timeout();
  // A recording read from elsewhere can run backwards in time.
  SetUp();
  // Each step is stamped 1000 ms earlier than the previous one, and the replay must still apply
  // one step per tick.
  edit(-1000);
  const QList<int> back = replayTicks(page->recorder(), clock, 100);
  EXPECT_EQ(back, (QList<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PageRecord, APauseLongerThanTheWaitAppliesTheStepAtTheFirstTickAfterResuming) {
  // A 2000 ms gap is 400 ticks. The hook runs before the timeout, so the step due at tick 2 is
  // held by the pause. Resuming at tick 1002, 5000 ms later and past the wait, applies it on that
  // same tick.
  edit(2000);
  Recorder* r = page->recorder();
  const QList<int> at = replayTicks(r, clock, 10000, [&](int tick) {
    if (tick == 2) r->pause();
    if (tick == 2 + 1000) r->start();  // 5 s paused, the wait is 2 s
  });
  ASSERT_GE(at.size(), 2);
  EXPECT_EQ(at[0], 1);
  EXPECT_EQ(at[1], 2 + 1000);
}

TEST_F(PageRecord, TheLastStepReportsProgressThenTheNextTickStops) {
  edit();
  Recorder* r = page->recorder();
  QSignalSpy progress(r, &Recorder::playProgress);
  QSignalSpy states(r, &Recorder::playState);
  r->start();
  // Six timeouts apply all six steps. The last progress signal carries 5 and 6, yet the recorder
  // is still Playing, and only the seventh tick moves it to Stopped.
  for (int i = 0; i < 6; ++i) r->timeout();
  ASSERT_EQ(progress.count(), 6);
  EXPECT_EQ(progress.last().at(0).toInt(), 5);
  EXPECT_EQ(progress.last().at(1).toInt(), 6);
  EXPECT_EQ(r->state(), Recorder::Playing);
  r->timeout();
  EXPECT_EQ(r->state(), Recorder::Stopped);
  EXPECT_EQ(states.last().at(0).toInt(), 2);
}

TEST_F(PageRecord, PauseAnnouncesTheRealState) {
  // Pausing a recorder that never started emits playState once, and the state it carries is
  // Stopped.
  QSignalSpy states(page->recorder(), &Recorder::playState);
  page->recorder()->pause();
  ASSERT_EQ(states.count(), 1);
  EXPECT_EQ(states.at(0).at(0).toInt(), int(Recorder::Stopped));
}

// --- Page record ---------------------------------------------------------------------------

TEST_F(PageRecord, AnEmptyPageWritesItsSettingsAndThreeZeros) {
  // The expected layout is the file version, the colour, a zero for the missing picture, the id,
  // the background layout (2 on a fresh page), then three zero counts for objects, tools and
  // recorded steps. With nothing recorded, the peer variant is identical.
  page->setPageId(4242);
  page->backgroundColor = QColor(10, 20, 30);
  QByteArray expected;
  {
    BoardDataStream out(&expected, QIODevice::WriteOnly);
    out << qint32(fileVersion()) << QColor(10, 20, 30);
    out << qint32(0);  // no picture
    out << qint32(4242) << qint32(2) << qint32(0) << qint32(0) << qint32(0);
  }
  EXPECT_EQ(pageBytes(page.get()), expected);
  EXPECT_EQ(pageBytes(page.get(), true), expected);
}

TEST_F(PageRecord, SendingReplacesOnlyTheRecordingWithAZero) {
  edit();
  const QByteArray full = pageBytes(page.get());
  const QByteArray sent = pageBytes(page.get(), true);
  QByteArray rec;
  {
    BoardDataStream out(&rec, QIODevice::WriteOnly);
    page->recorder()->write(out);
  }
  // The recording's own bytes sit at the end of the full write. head is everything before them,
  // and the peer variant must match that prefix and follow it with exactly one four-byte zero
  // count.
  const int head = full.size() - rec.size();
  EXPECT_EQ(full.left(head), sent.left(head));
  EXPECT_EQ(sent.size(), head + 4);
  EXPECT_EQ(sent.mid(head), QByteArray(4, '\0'));

  bool readOk = false;
  // A page read from the peer bytes has no steps, so starting playback stops it at once.
  auto copy = readBack(sent, &readOk);
  EXPECT_TRUE(readOk);
  EXPECT_TRUE(copy->recorder()->commands().isEmpty());
  copy->startPlayback();
  EXPECT_TRUE(copy->isPlaybackStopped());
}

TEST_F(PageRecord, RoundTripKeepsEveryObjectToolAndStepByteForByte) {
  edit();
  // One object of every kind whose empty record reads back the same, after
  // the recorded ones. (Text, links and the media kinds are checked below.)
  for (int type : {3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 19, 27, 32}) {
    BaseObject* o = createObject(type);
    if (!o) continue;
    page->addObject(o);
  }
  line->setVisible(false);
  QImage picture(40, 30, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  page->backgroundImage = HeldPicture::fromImage(picture);
  page->backgroundLayout = 1;
  // Each of the seven tools gets a rotated and translated transform, so the matrix is exercised as
  // well as the type.
  for (int type = 100; type <= 106; ++type) {
    BaseTool* tool = createTool(type);
    ASSERT_NE(tool, nullptr) << type;
    tool->setTransform(QTransform().rotate(30).translate(12, 7));
    page->addTool(tool);
  }
  const QByteArray first = pageBytes(page.get());
  bool readOk = false;
  int dropped = -1;
  auto copy = readBack(first, &readOk, &dropped);
  ASSERT_TRUE(readOk);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(copy->pageId(), page->pageId());
  // Reading registers the stored id. It does not fill the undo stack, even though the recorder
  // keeps every step.
  EXPECT_TRUE(idExists(copy->pageId()));
  EXPECT_FALSE(copy->canUndo());
  EXPECT_EQ(copy->backgroundLayout, 1);
  EXPECT_EQ(copy->backgroundImage.size(), QSize(40, 30));
  ASSERT_EQ(copy->objectList().size(), page->objectList().size());
  for (int i = 0; i < copy->objectList().size(); ++i) {
    EXPECT_EQ(copy->objectList()[i]->objectId(), page->objectList()[i]->objectId());
    EXPECT_EQ(copy->objectList()[i]->objectType(), page->objectList()[i]->objectType());
  }
  ASSERT_EQ(copy->toolList().size(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(copy->toolList()[i]->toolType(), 100 + i);
  EXPECT_EQ(copy->recorder()->commands().size(), page->recorder()->commands().size());
  const QByteArray second = pageBytes(copy.get());
  int diff = 0;
  while (diff < qMin(first.size(), second.size()) && first[diff] == second[diff]) ++diff;
  EXPECT_EQ(diff, first.size()) << "sizes " << first.size() << " " << second.size() << " around "
                                << first.mid(diff - 40, 80).toHex().toStdString() << " vs "
                                << second.mid(diff - 40, 80).toHex().toStdString();

  // The other kinds fill themselves in on reading (a text's document, a
  // restored media path): they come back as themselves, in their place.
  for (int type : {14, 15, 16, 28, 29, 30, 31}) {
    BaseObject* o = createObject(type);
    ASSERT_NE(o, nullptr) << type;
    page->addObject(o);
  }
  auto more = readBack(pageBytes(page.get()), &readOk, &dropped);
  ASSERT_TRUE(readOk);
  EXPECT_EQ(dropped, 0);
  ASSERT_EQ(more->objectList().size(), page->objectList().size());
  for (int i = 0; i < more->objectList().size(); ++i) {
    EXPECT_EQ(more->objectList()[i]->objectId(), page->objectList()[i]->objectId());
    EXPECT_EQ(more->objectList()[i]->objectType(), page->objectList()[i]->objectType());
  }
  EXPECT_EQ(more->toolList().size(), 7);
  EXPECT_EQ(more->recorder()->commands().size(), page->recorder()->commands().size());
}

TEST_F(PageRecord, ReadKeepsTheStoredIdAndRegistersIt) {
  page->setPageId(777001);
  const QByteArray bytes = pageBytes(page.get());
  // Reading the same bytes twice gives both copies id 777001. A duplicate is not renumbered.
  auto a = readBack(bytes);
  auto b = readBack(bytes);
  EXPECT_EQ(a->pageId(), 777001);
  EXPECT_EQ(b->pageId(), 777001);
  EXPECT_TRUE(idExists(777001));
}

// --- Tool records ------------------------------------------------------------------------------

TEST(ToolRecord, CompassesWriteTheirIdTwiceThenPathAndMatrix) {
  Compasses compasses;
  compasses.setTransform(QTransform::fromTranslate(5, 6));
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    writeTool(out, &compasses);
  }
  QByteArray expected;
  {
    BoardDataStream out(&expected, QIODevice::WriteOnly);
    // A tool record is its type written twice, then its shape as a path, then its transform.
    out << qint32(105) << qint32(105);
    writePath(out, compasses.shape());
    writeMatrix(out, compasses.transform());
  }
  EXPECT_EQ(bytes, expected);
  BoardDataStream in(bytes);
  std::unique_ptr<BaseTool> back(readTool(in));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toolType(), 105);
  EXPECT_EQ(back->transform(), compasses.transform());
}

TEST(ToolRecord, FactoryKnowsOneHundredToOneHundredSix) {
  // The factory covers 100 to 106 inclusive. Type 100 is a plain BaseTool, and 99 and 107 give
  // null.
  std::unique_ptr<BaseTool> plain(createTool(100));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->toolType(), 100);
  EXPECT_STREQ(plain->metaObject()->className(), "BaseTool");
  EXPECT_EQ(createTool(99), nullptr);
  EXPECT_EQ(createTool(107), nullptr);

  QPainterPath path;
  path.addRect(1, 2, 3, 4);
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    // A hand-built record with type 100 must read back with the same shape and transform.
    out << qint32(100) << qint32(100);
    writePath(out, path);
    writeMatrix(out, QTransform::fromScale(2, 2));
  }
  BoardDataStream in(bytes);
  std::unique_ptr<BaseTool> back(readTool(in));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->metaObject()->className(), "BaseTool");
  EXPECT_EQ(back->shape(), path);
  EXPECT_EQ(back->transform(), QTransform::fromScale(2, 2));
}

// --- Damaged pages ---------------------------------------------------------------------------

TEST_F(PageRecord, DamagedPagesKeepWhatCameBeforeTheDamage) {
  edit();
  page->addTool(createTool(105));
  const QByteArray whole = pageBytes(page.get());
  // Offsets: settings, then the object count.
  QByteArray settings;
  {
    BoardDataStream out(&settings, QIODevice::WriteOnly);
    out << qint32(page->version) << page->backgroundColor;
    page->backgroundImage.write(out);
    out << qint32(page->pageId()) << qint32(page->backgroundLayout);
  }
  QByteArray figRecord, lineRecord, toolRecord, recRecord;
  {
    BoardDataStream a(&figRecord, QIODevice::WriteOnly);
    writeObject(a, fig);
    BoardDataStream b(&lineRecord, QIODevice::WriteOnly);
    writeObject(b, line);
    BoardDataStream c(&toolRecord, QIODevice::WriteOnly);
    writeTool(c, page->toolList().first());
    BoardDataStream d(&recRecord, QIODevice::WriteOnly);
    page->recorder()->write(d);
  }
  auto i32 = [](qint32 v) {
    QByteArray b;
    BoardDataStream s(&b, QIODevice::WriteOnly);
    s << v;
    return b;
  };
  // This pins down the page layout that the damaged cases splice together: settings, the object
  // count 2, two object records, the tool count 1, one tool record, then the recording.
  ASSERT_EQ(whole, settings + i32(2) + figRecord + lineRecord + i32(1) + toolRecord + recRecord);

  // A NaN in the middle object: only it is lost, and the next page reads.
  {
    // The damaged object goes in as the middle of three, with the count raised to 3 to match.
    FigureObject* nanFig = new FigureObject;
    nanFig->buildFigure(FigureRectangle, QRectF(0, 0, 10, 10));
    page->adoptObject(nanFig);
    QByteArray nanRecord;
    {
      BoardDataStream s(&nanRecord, QIODevice::WriteOnly);
      writeObject(s, nanFig);
    }
    // The first 10.0 of the record is a coordinate of its rectangle.
    const QByteArray nan = QByteArray::fromHex("7ff8000000000000");
    int at = nanRecord.indexOf(QByteArray::fromHex("4034000000000000"));  // 20.0, a corner
    // If the eight-byte form is absent, the coordinate is searched for and replaced in its
    // four-byte form. The test then works whichever width the record stores.
    if (at > 0) {
      nanRecord.replace(at, 8, nan);
    } else {
      at = nanRecord.indexOf(QByteArray::fromHex("41200000"));  // 10.0f
      ASSERT_GT(at, 0) << nanRecord.toHex().toStdString();
      nanRecord.replace(at, 4, QByteArray::fromHex("7fc00000"));
    }
    const QByteArray damaged =
        settings + i32(3) + figRecord + nanRecord + lineRecord + i32(1) + toolRecord + recRecord;
    // The damaged page is followed by a whole one. The second read succeeds only if dropping the
    // bad object left the stream at the right place.
    const QByteArray twice = damaged + whole;
    BoardDataStream in(twice);
    std::unique_ptr<PageScene> one(readPage(in, nullptr));
    std::unique_ptr<PageScene> two(readPage(in, nullptr));
    EXPECT_TRUE(ok(in));
    EXPECT_EQ(one->objectList().size(), 2);
    EXPECT_EQ(one->droppedOnRead(), 1);
    EXPECT_EQ(one->toolList().size(), 1);
    EXPECT_EQ(two->objectList().size(), 2);
    EXPECT_EQ(two->droppedOnRead(), 0);
  }

  // Each case gives the bytes along with the number of objects and tools expected to survive the
  // failed read.
  struct Case {
    const char* name;
    QByteArray bytes;
    int objects;
    int tools;
  };
  QByteArray otherInner = toolRecord;
  // Bytes 4 to 7 are the second copy of the tool's type, the one written after the outer id.
  otherInner.replace(4, 4, i32(103));  // inner id of a ruler behind the outer compasses id
  QByteArray unknownName = recRecord;
  {
    // The bogus recording is one step whose name no factory knows, followed by a zero.
    QByteArray bogus;
    BoardDataStream s(&bogus, QIODevice::WriteOnly);
    s << qint32(1) << QString("NoSuchCommand") << qint32(0);
    unknownName = bogus;
  }
  // The tool-107 case swaps only the outer type. The object-99 case swaps the curve's type, so
  // only the figure survives. Each huge count has too few records behind it, so the read fails
  // keeping only the complete records before it.
  const QList<Case> cases = {
      {"tool 107", settings + i32(2) + figRecord + lineRecord + i32(1) + i32(107) + toolRecord.mid(4) + recRecord, 2, 0},
      {"unknown object type", settings + i32(2) + figRecord + i32(99) + lineRecord.mid(4) + i32(0) + i32(0), 1, 0},
      {"unknown command name", settings + i32(2) + figRecord + lineRecord + i32(1) + toolRecord + unknownName, 2, 1},
      {"object count 2^31-1", settings + i32(0x7fffffff) + figRecord, 0, 0},
      {"tool count 2^31-1", settings + i32(2) + figRecord + lineRecord + i32(0x7fffffff) + toolRecord, 2, 0},
      {"step count 2^31-1", settings + i32(2) + figRecord + lineRecord + i32(1) + toolRecord + i32(0x7fffffff), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDataStream in(c.bytes);
    PageScene copy;
    EXPECT_FALSE(copy.read(in));
    EXPECT_FALSE(ok(in));
    EXPECT_EQ(copy.objectList().size(), c.objects);
    EXPECT_EQ(copy.toolList().size(), c.tools);
  }

  // An inner tool id other than the outer one: that tool is dropped, the page reads on.
  {
    // Unlike an unknown outer type, a mismatched inner type drops just that tool, counts it, and
    // lets the read succeed.
    BoardDataStream in(settings + i32(2) + figRecord + lineRecord + i32(1) + otherInner + recRecord);
    PageScene copy;
    EXPECT_TRUE(copy.read(in));
    EXPECT_TRUE(ok(in));
    EXPECT_EQ(copy.toolList().size(), 0);
    EXPECT_EQ(copy.droppedOnRead(), 1);
    EXPECT_EQ(copy.objectList().size(), 2);
  }

  // Truncation at every byte: never a crash, never Ok, never more than was written.
  for (int cut = 0; cut < whole.size(); ++cut) {
    BoardDataStream in(whole.left(cut));
    PageScene copy;
    EXPECT_FALSE(copy.read(in)) << cut;
    EXPECT_FALSE(ok(in)) << cut;
    EXPECT_LE(copy.objectList().size(), 2);
  }
}

}  // namespace
