// A recording longer than any fixed count (every stroke point is a step):
// the page reads back whatever it wrote, and the page after it as well.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"

namespace {

// Builds a two-point finished stroke and puts it on the page. An id of zero leaves the stroke's id
// as it comes. A nonzero id is set before the stroke goes onto the page, so a fresh page can hold
// a stroke with the id the writing pages reported.
CurveObject* strokeWithId(PageScene& page, int id) {
  auto* stroke = new CurveObject;
  stroke->addPoint(QPointF(0, 0));
  stroke->addPoint(QPointF(10, 10));
  stroke->finishStroke();
  if (id) stroke->setObjectId(id);
  page.addObject(stroke);
  return stroke;
}

TEST(LongRecording, MoreStepsThanAnyFixedCountAreKeptWithThePageAfter) {
  // This is over a million steps, and the read must give back every one of them.
  constexpr int kSteps = 1100000;
  QByteArray bytes;
  int firstId = 0;
  int secondId = 0;
  {
    PageScene first;
    PageScene second;
    CurveObject* a = strokeWithId(first, 0);
    CurveObject* b = strokeWithId(second, 0);
    // The ids are read only after the strokes went onto their pages, so they are the ids the
    // recordings were written against.
    firstId = a->objectId();
    secondId = b->objectId();
    // Mostly empty steps, to keep the test's memory down; a real one last.
    for (int i = 0; i < kSteps - 1; ++i) first.recorder()->addCommand(new Command);
    first.recorder()->addCommand(new AddPointCommand(a, QPointF(20, 30)));
    for (int i = 0; i < 3; ++i) second.recorder()->addCommand(new MoveCommand(b, 5, 0));
    // Both recordings go into one byte array, back to back. The second one starts exactly where
    // the first one ends.
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    first.recorder()->write(out);
    second.recorder()->write(out);
    ASSERT_EQ(out.status(), QDataStream::Ok);
  }
  // These pages are fresh, since the writing pages were destroyed with their scope. Each stroke is
  // rebuilt under the id saved above.
  PageScene first;
  PageScene second;
  strokeWithId(first, firstId);
  strokeWithId(second, secondId);
  BoardDataStream in(bytes);
  ASSERT_TRUE(first.recorder()->read(in));
  ASSERT_EQ(first.recorder()->commands().size(), kSteps);
  EXPECT_EQ(first.recorder()->commands().last()->name(), "AddPointCommand");
  // The last step still names one target, so the stroke was found again by its id on the new page.
  EXPECT_EQ(first.recorder()->commands().last()->targets().size(), 1);
  // This read starts where the first one stopped. It can succeed, with three steps, only if the
  // first read took exactly its own bytes.
  ASSERT_TRUE(second.recorder()->read(in));
  EXPECT_EQ(second.recorder()->commands().size(), 3);
  EXPECT_EQ(in.status(), QDataStream::Ok);
  EXPECT_TRUE(in.atEnd());
}

TEST(LongRecording, ACountBeyondTheBytesLeftIsRefused) {
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    // The count claims two billion records, but only ten small records follow, which is far fewer
    // bytes than that count would need.
    out << qint32(2000000000);
    for (int i = 0; i < 10; ++i) out << QStringLiteral("Command") << qint32(0) << QStringLiteral("Command");
  }
  PageScene page;
  BoardDataStream in(bytes);
  // The read fails, keeps none of the records it may have parsed, and leaves the stream in an
  // error state.
  EXPECT_FALSE(page.recorder()->read(in));
  EXPECT_TRUE(page.recorder()->commands().isEmpty());
  EXPECT_NE(in.status(), QDataStream::Ok);
}

}  // namespace
