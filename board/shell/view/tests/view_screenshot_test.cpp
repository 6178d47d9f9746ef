// The board view as a person sees it: a page with a few objects, the history
// playback bar and the animation play button. With ZEV_SCREENSHOT_DIR set
// (run under Xvfb with QT_QPA_PLATFORM=xcb) the picture is saved there.
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

#include "board/objects/common/toolbar_ex.h"
#include "board/objects/figure_object.h"
#include "board/scene/animate_manager.h"
#include "board/shell/view/tests/view_test_util.h"
#include "testing/support/timing.h"

namespace {

using viewtest::ViewFixture;

TEST_F(ViewFixture, ScreenshotOfAPageWithThePlaybackBarAndThePlayButton) {
  window->setFixedSize(1024, 768);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFrameShape(QFrame::NoFrame);
  view->setGeometry(0, 0, 1024, 768);
  PageScene* p = view->currentPage();
  view->dispatchAction(297);
  view->dispatchAction(266);
  view->dispatchAction(317);
  FigureObject* f = p->createFigure(0, QRectF(120, 120, 260, 160));
  p->pushAddObject(f, true);
  // The replay keeps the recorded gaps: this one holds the ellipse back long
  // enough for the pause below to land before it, however slow the machine.
  QTest::qSleep(1500);
  view->dispatchAction(293);
  FigureObject* g = p->createFigure(2, QRectF(480, 160, 200, 200));
  p->pushAddObject(g, true);
  g->setSelected(true);
  p->animateManager()->addAnimate("spin", 3, 360.0f, 10.0f);
  p->clearSelection();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  view->dispatchAction(242);
  // The first step (the rectangle) comes back at once; the ellipse waits its turn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f->scene() == p; }, testsupport::Scaled(60000)));
  view->dispatchAction(243);  // paused: the bar stays
  ASSERT_NE(g->scene(), p);
  // Pictured once the bars are up (judged below).
  QImage image;
  QTest::qWaitFor([&] {
    image = window->grab().toImage();
    return view->playToolbar() && view->animateToolbar() && view->playToolbar()->isVisible() &&
           view->animateToolbar()->isVisible();
  }, testsupport::Scaled(60000));
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath("board-view-playback.png"));

  ASSERT_NE(view->playToolbar(), nullptr);
  ASSERT_NE(view->animateToolbar(), nullptr);
  EXPECT_TRUE(view->playToolbar()->isVisible());
  EXPECT_TRUE(view->animateToolbar()->isVisible());
  // The play button's icon is drawn: not all of its square is the page's white.
  const QRect button = view->animateToolbar()->geometry();
  int coloured = 0;
  for (int x = button.left(); x <= button.right(); ++x)
    for (int y = button.top(); y <= button.bottom(); ++y) coloured += image.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_GT(coloured, 50);
  // The page number sits on the page.
  EXPECT_EQ(p->pageLabel(), "1 / 1");
}

}  // namespace
