// Pages of the board view: placement, going to and deleting pages under
// seeded random sequences, background and screenshot pages, the animation
// dialog and its play button.
#include <QtCore/QDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <random>

#include "board/objects/common/toolbar_ex.h"
#include "board/objects/figure_object.h"
#include "board/scene/animate_config.h"
#include "board/scene/animate_manager.h"
#include "board/shell/view/tests/view_test_util.h"
#include "board/shell/view/view_host.h"
#include "platform/screen/screen_grab.h"

namespace {

using viewtest::ViewFixture;

// Adds a check of the document invariants, run after each operation with a label naming that step.
class Pages : public ViewFixture {
 protected:
  // The document's invariants after any operation.
  void checkInvariants(const std::string& where) {
    const QList<PageScene*> all = view->pages();
    ASSERT_FALSE(all.isEmpty()) << where;
    ASSERT_GE(view->currentIndex(), 0) << where;
    ASSERT_LT(view->currentIndex(), all.size()) << where;
    EXPECT_EQ(view->currentPage(), all.at(view->currentIndex())) << where;
    EXPECT_EQ(view->scene(), view->currentPage()) << where;
    // The page number reads "current / total", one-based: index 1 of 3 gives "2 / 3".
    EXPECT_EQ(view->pageNumberText(), QString("%1 / %2").arg(view->currentIndex() + 1).arg(all.size())) << where;
    // Every page must stay parented to the view.
    for (PageScene* p : all) EXPECT_EQ(p->parent(), view) << where;
  }
};

// newPage inserts after the current page and makes the new page current: with a current at index 0
// of [a, b, c, d], e lands at index 1.
TEST_F(Pages, NewPagesGoAfterTheCurrentOne) {
  PageScene* a = page(0);
  PageScene* b = view->newPage();
  PageScene* c = view->newPage();
  EXPECT_EQ(view->pages(), (QList<PageScene*>{a, b, c}));
  PageScene* d = view->newPage();  // C current: appended
  EXPECT_EQ(view->pages(), (QList<PageScene*>{a, b, c, d}));
  view->gotoPage(0);
  PageScene* e = view->newPage();  // A current: between A and B
  EXPECT_EQ(view->pages(), (QList<PageScene*>{a, e, b, c, d}));
  EXPECT_EQ(view->currentPage(), e);
  EXPECT_EQ(view->currentIndex(), 1);
  // The colour and pixmap overloads set the new page's colour or background image.
  EXPECT_EQ(view->newPage(QColor(0, 64, 0))->pageColor(), QColor(0, 64, 0));
  QPixmap picture(20, 10);
  picture.fill(Qt::blue);
  EXPECT_EQ(view->newPage(picture)->backgroundImage.size(), QSize(20, 10));
  checkInvariants("after new pages");
}

// gotoPage clamps into [0, n-1]: with three pages -5 gives 0, 99 gives 2 and 3 gives 2.
TEST_F(Pages, GotoClampsIntoTheDocument) {
  view->newPage();
  view->newPage();
  const struct {
    int asked;
    int shown;
  } cases[] = {{-5, 0}, {99, 2}, {1, 1}, {3, 2}, {-1, 0}};
  for (const auto& c : cases) {
    view->gotoPage(c.asked);
    EXPECT_EQ(view->currentIndex(), c.shown) << c.asked;
    checkInvariants("goto " + std::to_string(c.asked));
  }
}

TEST_F(Pages, DeletingPages) {
  // The only page: a new white one takes its place.
  PageScene* only = page(0);
  // The guard goes null once the page object is destroyed, showing deletePage frees the page, not
  // just unlists it.
  QPointer<PageScene> guard(only);
  view->deletePage(only);
  EXPECT_TRUE(guard.isNull());
  ASSERT_EQ(view->pages().size(), 1);
  EXPECT_NE(page(0), nullptr);
  EXPECT_EQ(page(0)->pageColor(), QColor(Qt::white));
  checkInvariants("only page deleted");
  // The last of three while current: the new last page is shown.
  PageScene* a = page(0);
  PageScene* b = view->newPage();
  PageScene* c = view->newPage();
  view->deletePage(c);
  EXPECT_EQ(view->pages(), (QList<PageScene*>{a, b}));
  EXPECT_EQ(view->currentPage(), b);
  checkInvariants("last deleted");
  // Another page than the current one: the current one stays current.
  PageScene* d = view->newPage();
  // a precedes the current page d, so deleting it keeps d current while d's index drops from 2 to
  // 1.
  view->deletePage(a);
  EXPECT_EQ(view->pages(), (QList<PageScene*>{b, d}));
  EXPECT_EQ(view->currentPage(), d);
  checkInvariants("earlier page deleted");
  // A page of no document, or null: nothing.
  PageScene foreign;
  view->deletePage(&foreign);
  view->deletePage(nullptr);
  EXPECT_EQ(view->pages(), (QList<PageScene*>{b, d}));
  checkInvariants("foreign page");
}

TEST_F(Pages, RandomSequencesKeepTheInvariants) {
  // The seed is printed and traced so a failing sequence can be replayed with that seed.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("page sequence seed %u\n", seed);
  std::mt19937 rng(seed);
  PageScene foreign;
  for (int step = 0; step < 400; ++step) {
    const int op = int(rng() % 5);
    const QList<PageScene*> before = view->pages();
    PageScene* current = view->currentPage();
    std::string what;
    switch (op) {
      case 0:
        what = "new";
        view->newPage();
        break;
      case 1: {
        // Targets run from -5 to 99, so out-of-range requests exercise the clamping.
        const int to = int(rng() % 105) - 5;
        what = "goto " + std::to_string(to);
        // A switch to the page shown deactivates nothing: its replay keeps going.
        const int target = qBound(0, to, before.size() - 1);
        // Only a switch to the page already shown gets a running replay; stopPlayback afterwards
        // keeps it from carrying into later steps.
        if (before.at(target) == current) {
          current->animateManager();
          FigureObject* f = current->createFigure(0, QRectF(0, 0, 5, 5));
          current->pushAddObject(f, true);
          current->startPlayback();
          view->gotoPage(to);
          EXPECT_FALSE(current->isPlaybackStopped()) << "goto same page stopped its replay";
          current->stopPlayback();
        } else {
          view->gotoPage(to);
        }
        break;
      }
      case 2:
        what = "delete current";
        view->deletePage(current);
        break;
      case 3: {
        what = "delete other";
        // The page is drawn from the list taken before the step and may be the current one; only
        // otherwise must the current page stay.
        PageScene* other = before.at(int(rng() % before.size()));
        view->deletePage(other);
        if (other != current) {
          EXPECT_EQ(view->currentPage(), current);
        }
        break;
      }
      case 4:
        what = "delete foreign";
        view->deletePage(&foreign);
        EXPECT_EQ(view->pages(), before);
        break;
    }
    checkInvariants("step " + std::to_string(step) + " " + what);
    // Past 30 pages the document is cut back to 3 from the end, so the page count stays bounded
    // over the 400 steps.
    if (view->pages().size() > 30) {
      while (view->pages().size() > 3) view->deletePage(view->pages().last());
    }
  }
}

// mobileNextPage stops at the last page; each mobileLastPage call moves back one and stops at the
// first, so from index 2 the third call stays at 0.
TEST_F(Pages, PhoneRequestsMoveOnePage) {
  view->newPage();
  view->newPage();
  view->gotoPage(1);
  view->mobileNextPage();
  EXPECT_EQ(view->currentIndex(), 2);
  view->mobileNextPage();
  EXPECT_EQ(view->currentIndex(), 2);
  view->mobileLastPage();
  view->mobileLastPage();
  view->mobileLastPage();
  EXPECT_EQ(view->currentIndex(), 0);
}

TEST_F(Pages, BackgroundPageFromAChosenPicture) {
  // Cancelled, then a file that is not there: nothing.
  view->dispatchAction(94);
  prompts.files = {configDir.filePath("gone.png")};
  view->dispatchAction(185);
  EXPECT_EQ(view->pages().size(), 1);
  ASSERT_EQ(prompts.count(FakePrompts::Kind::OpenFile), 2);
  // The first prompt starts in the Media/background folder under appDirPath() and filters for jpg,
  // png and bmp.
  EXPECT_EQ(prompts.requests[0].detail, appDirPath() + "/Media/background");
  EXPECT_EQ(prompts.requests[0].filter, "images(*.jpg;*.png;*.bmp;)");
  EXPECT_EQ(prompts.requests[0].title, "Open File");
  // A picture: a new page with it, and its folder is remembered.
  QDir(configDir.path()).mkdir("pics");
  const QString file = configDir.filePath("pics/sky.png");
  QPixmap sky(32, 16);
  sky.fill(Qt::cyan);
  ASSERT_TRUE(sky.save(file));
  prompts.files = {file};
  view->dispatchAction(94);
  ASSERT_EQ(view->pages().size(), 2);
  EXPECT_EQ(view->currentPage()->backgroundImage.size(), QSize(32, 16));
  view->dispatchAction(185);
  // After a picture is chosen, the next prompt starts in that picture's folder.
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->detail, configDir.filePath("pics"));
}

// A main window with a floating toolbar, as the main window's hook gives them.
class Host : public ViewHost {
 public:
  QWidget* window = nullptr;
  QWidget* floating = nullptr;
  QWidget* mainWindow() override { return window; }
  QWidget* floatingToolbar() override { return floating; }
};

// The fake grab records which widgets were visible at each grab: the window must be hidden during
// the grab and shown again after it, and the grabbed picture becomes the new page's background.
TEST_F(Pages, ScreenPageGrabsTheDesktopWithoutTheWindow) {
  FakeScreenGrab grab;
  grab.picture = QPixmap(64, 48);
  grab.picture.fill(Qt::darkGreen);
  window->show();
  view->dispatchAction(95);
  ASSERT_EQ(grab.grabs(), 1);
  EXPECT_FALSE(grab.wasVisible(0, window.get()));
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(view->pages().size(), 2);
  EXPECT_EQ(view->currentPage()->backgroundImage.size(), QSize(64, 48));
  EXPECT_EQ(view->currentPage()->backgroundImage.fullImage().pixelColor(3, 3), QColor(Qt::darkGreen));

  // Full screen: the floating toolbar goes too; the main window brings it
  // back once it is mapped (a real board does), not the view.
  QWidget floating;
  Host host;
  host.window = window.get();
  host.floating = &floating;
  // With a host supplying the main window and a floating toolbar, a full-screen grab also hides
  // the toolbar and leaves it hidden; showing it again is left to the main window.
  view->setHost(&host);
  window->showFullScreen();
  floating.show();
  view->dispatchAction(184);
  ASSERT_EQ(grab.grabs(), 2);
  EXPECT_FALSE(grab.wasVisible(1, window.get()));
  EXPECT_FALSE(grab.wasVisible(1, &floating));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(floating.isVisible());
  EXPECT_EQ(view->pages().size(), 3);
  // The host is a local object, so it is detached before the test ends.
  view->setHost(nullptr);
}

// Types 2 and 3 get the parameters (2, 0.1) and (360, 10); the other types leave both at 0.
TEST_F(Pages, AnimationParametersFollowTheType) {
  const struct {
    int type;
    float p1;
    float p2;
  } cases[] = {{1, 0, 0}, {2, 2.0f, 0.1f}, {3, 360.0f, 10.0f}, {4, 0, 0}, {5, 0, 0}};
  PageScene* p = view->currentPage();
  for (const auto& c : cases) {
    // Enter and show animations hide their objects: a fresh one each time.
    FigureObject* f = p->createFigure(0, QRectF(10, 10, 30, 30));
    p->pushAddObject(f, true);
    p->clearSelection();
    f->setSelected(true);
    // Queued dialog handler: it checks the dialog is an AnimateConfig parented to the view, fills
    // in a name and the type index, and accepts it.
    prompts.dialogs.push_back([&](QDialog* d) {
      auto* config = qobject_cast<AnimateConfig*>(d);
      EXPECT_NE(config, nullptr);
      EXPECT_EQ(d->parentWidget(), view);
      config->nameEdit()->setText(QString("anim %1").arg(c.type));
      config->typeBox()->setCurrentIndex(c.type);
      return int(QDialog::Accepted);
    });
    view->dispatchAction(56);
    ASSERT_FALSE(p->animateManager()->animations().isEmpty());
    AnimateNode* node = p->animateManager()->animations().last();
    EXPECT_EQ(node->type(), c.type);
    EXPECT_EQ(node->name(), QString("anim %1").arg(c.type));
    EXPECT_FLOAT_EQ(node->param1(), c.p1) << c.type;
    EXPECT_FLOAT_EQ(node->param2(), c.p2) << c.type;
  }
  // Rejected: nothing added.
  const int count = p->animateManager()->animations().size();
  // No handler is queued for this call, so the dialog is rejected and no animation is added.
  view->dispatchAction(56);
  EXPECT_EQ(p->animateManager()->animations().size(), count);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Dialog)->title, "AnimateConfig");
}

TEST_F(Pages, PlayButtonSitsAtTheBottomRightWhileAnimationsWait) {
  window->show();
  PageScene* p = view->currentPage();
  FigureObject* f = p->createFigure(0, QRectF(10, 10, 30, 30));
  p->pushAddObject(f, true);
  f->setSelected(true);
  p->animateManager()->addAnimate("a", 2, 2.0f, 0.1f);
  ToolbarEx* button = view->animateToolbar();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  // A 50×50 square whose corner is 100 pixels from the right and bottom: in an 800×600 view it
  // sits at (700, 500).
  EXPECT_EQ(button->geometry(), QRect(view->width() - 100, view->height() - 100, 50, 50));
  EXPECT_EQ(button->id(), 402);
  EXPECT_EQ(button->iconSize(), QSize(48, 48));
  ASSERT_NE(button->findAction(402), nullptr);
  EXPECT_EQ(button->findAction(402)->text(), "play");

  // Another page without animations hides it; back again shows it.
  view->newPage();
  EXPECT_FALSE(button->isVisible());
  view->gotoPage(0);
  EXPECT_TRUE(button->isVisible());

  // The button runs command 402: the last animation starts and the button goes.
  auto* tool = qobject_cast<QToolButton*>(button->widgetForAction(button->findAction(402)));
  ASSERT_NE(tool, nullptr);
  // Clicking runs command 402; the animation manager must report it finished and the button hide.
  tool->click();
  EXPECT_TRUE(p->animateManager()->isFinished());
  EXPECT_FALSE(button->isVisible());
}

}  // namespace
