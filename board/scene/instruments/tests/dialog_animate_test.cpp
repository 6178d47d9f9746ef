// The prompts of the curtain and the spotlight, the animation dialog, and
// animations as undo steps that never mix with each other or with a drag.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QUndoStack>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "board/objects/figure_object.h"
#include "board/scene/animate_config.h"
#include "board/scene/animate_manager.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/tests/instrument_test_util.h"
#include "platform/prompts/fake_prompts.h"

namespace {

// The curtain and the spotlight ask the same way; each row runs on both.
struct Cover {
  // Label streamed into every failure message, so a failing row says which of the two tools it
  // came from.
  const char* name;
  // Returns a new tool that the caller owns; the test holds it in a unique_ptr for the rest of the
  // row.
  std::function<BaseTool*()> make;
  // Forwards a button id to the tool's clicked slot: in the test below, id 1 opens the picture
  // prompt and id 2 the colour prompt.
  std::function<void(BaseTool*, int)> click;
  // The static_casts in a row are sound only because the same row's make builds that exact type.
  std::function<QColor(BaseTool*)> color;
  std::function<QPixmap(BaseTool*)> picture;
  // Clears the remembered picture folder, which is set through a static call and so is not tied to
  // one tool instance.
  std::function<void()> resetFolder;
};

// The two rows reach the same behaviour through members with different names, such as coverPicture
// against coverPixmap and setPictureFolder against setLastImageFolder.
const Cover kCovers[] = {
    {"curtain", [] { return new CurtainTool; }, [](BaseTool* t, int id) { static_cast<CurtainTool*>(t)->clicked(id); },
     [](BaseTool* t) { return static_cast<CurtainTool*>(t)->coverColor(); },
     [](BaseTool* t) { return static_cast<CurtainTool*>(t)->coverPicture(); },
     [] { CurtainTool::setPictureFolder(QString()); }},
    {"spotlight", [] { return new SearchLight; }, [](BaseTool* t, int id) { static_cast<SearchLight*>(t)->clicked(id); },
     [](BaseTool* t) { return static_cast<SearchLight*>(t)->coverColor(); },
     [](BaseTool* t) { return static_cast<SearchLight*>(t)->coverPixmap(); },
     [] { SearchLight::setLastImageFolder(QString()); }},
};

// Uses one real 40x20 PNG and one file that has a .png name but holds text, so it passes the
// filter by extension and still fails to load.
TEST(CoverPrompts, PictureChosenCancelledOrMissingAndColourChosenOrCancelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath("cover.png");
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(png));
  const QString notAPicture = dir.filePath("notes.png");
  {
    QFile f(notAPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  // The cover's starting colour, which is not the Qt::gray that the colour prompt is opened with.
  const QColor grey(125, 125, 125, 255);

  for (const Cover& c : kCovers) {
    // Reset before the tool is built, so a folder remembered by an earlier row cannot change the
    // expected default folder.
    c.resetFolder();
    std::unique_ptr<BaseTool> tool(c.make());
    // The test queues one answer per click in files or colors, and reads back each recorded
    // request through count and last.
    FakePrompts fake;

    // A nullopt answer acts as the user cancelling the prompt.
    fake.files = {std::nullopt};  // cancelled
    c.click(tool.get(), 1);
    ASSERT_EQ(fake.count(FakePrompts::Kind::OpenFile), 1) << c.name;
    EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->detail, appDirPath() + "/Media/figure") << c.name;
    EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->filter, QString("images(*.jpg;*.png;*.bmp;*.gif)"));
    EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->title, QString("Open File"));
    EXPECT_TRUE(c.picture(tool.get()).isNull()) << c.name;

    // A missing file and an unloadable file both leave the picture null, and neither changes the
    // folder the next prompt opens in.
    fake.files = {dir.filePath("gone.png"), notAPicture};  // missing, then not loadable
    c.click(tool.get(), 1);
    c.click(tool.get(), 1);
    EXPECT_TRUE(c.picture(tool.get()).isNull()) << c.name;
    EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->detail, appDirPath() + "/Media/figure") << c.name;

    // After a successful load, the next prompt starts in that picture's folder, dir.path(), not
    // the default media folder.
    fake.files = {png};
    c.click(tool.get(), 1);
    EXPECT_EQ(c.picture(tool.get()).size(), QSize(40, 20)) << c.name;
    fake.files = {std::nullopt};
    c.click(tool.get(), 1);
    EXPECT_EQ(fake.last(FakePrompts::Kind::OpenFile)->detail, dir.path()) << c.name;  // the folder of the last picture
    EXPECT_FALSE(c.picture(tool.get()).isNull()) << c.name;

    // Cancelling the colour keeps both the default grey and the loaded picture.
    fake.colors = {std::nullopt};  // cancelled: nothing changes, the picture stays
    c.click(tool.get(), 2);
    EXPECT_EQ(fake.last(FakePrompts::Kind::Color)->initial, QColor(Qt::gray));
    EXPECT_EQ(c.color(tool.get()), grey) << c.name;
    EXPECT_FALSE(c.picture(tool.get()).isNull()) << c.name;

    // Choosing a colour drops the picture, so the cover holds either a colour or a picture, never
    // both.
    fake.colors = {QColor(200, 30, 30)};
    c.click(tool.get(), 2);
    EXPECT_EQ(c.color(tool.get()), QColor(200, 30, 30)) << c.name;
    EXPECT_TRUE(c.picture(tool.get()).isNull()) << c.name;
  }
}

// Each dialog proposes "animate-N" with N one above the previous dialog, even when that dialog was
// cancelled; the counter outlives a dialog, so only N >= 1 is checked for the first.
TEST(AnimateDialog, NamesCountOnAlsoAfterACancelAndOkNeedsAType) {
  FakePrompts fake;
  int first = 0;
  {
    AnimateConfig dialog;
    const QString name = dialog.animateName();
    ASSERT_TRUE(name.startsWith("animate-"));
    // mid(8) skips the eight characters of "animate-".
    first = name.mid(8).toInt();
    EXPECT_GE(first, 1);
    EXPECT_EQ(dialog.typeBox()->count(), 6);
    EXPECT_EQ(dialog.size(), QSize(360, 290));
    dialog.show();
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  AnimateConfig dialog;
  EXPECT_EQ(dialog.animateName(), QString("animate-%1").arg(first + 1));
  dialog.show();
  // With no type chosen, Ok shows one information prompt and the dialog stays visible, not
  // accepted.
  dialog.okButton()->click();  // no type chosen
  EXPECT_EQ(fake.count(FakePrompts::Kind::Information), 1);
  EXPECT_EQ(fake.last(FakePrompts::Kind::Information)->title, QString("ZEVBoard"));
  EXPECT_EQ(fake.last(FakePrompts::Kind::Information)->detail, QString("Select animate type"));
  EXPECT_TRUE(dialog.isVisible());
  // animateType returns the chosen combo index as it is, and the typed name replaces the proposed
  // one.
  dialog.typeBox()->setCurrentIndex(3);
  dialog.nameEdit()->setText("spin");
  dialog.okButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.animateType(), 3);
  EXPECT_EQ(dialog.animateName(), QString("spin"));
}

// Fixture with three 80x40 rectangles at x 100, 250 and 400, all at y 300; the undo stack is
// cleared so that step counts start at zero.
class Animations : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      auto* f = new FigureObject;
      f->buildFigure(FigureRectangle, QRectF(100 + 150 * i, 300, 80, 40));
      page.pushAddObject(f, false);
      figs << f;
    }
    page.undoStack()->clear();
  }
  // addAnimate is called while exactly the given figures are selected; the selection is cleared
  // again afterwards, and the node just added is read as the last entry of animations().
  AnimateNode* add(const QList<FigureObject*>& selected, int type) {
    page.clearSelection();
    for (FigureObject* f : selected) f->setSelected(true);
    page.animateManager()->addAnimate("a", type, 0, 0);
    page.clearSelection();
    return page.animateManager()->animations().last();
  }
  // Drives the node by calling timeout directly, with no timer; the guard caps the run at 100
  // ticks, so a node that never stops fails the test instead of hanging it.
  static void runToEnd(AnimateNode* node) {
    for (int guard = 0; node->isRunning() && guard < 100; ++guard) node->timeout();
  }
  PageScene page;
  QList<FigureObject*> figs;
};

TEST_F(Animations, EachMoveAnimationLeavesOneUndoStepAndNothingPending) {
  struct Case {
    int type;
    int objects;
  } cases[] = {{AnimateNode::Enter, 1}, {AnimateNode::Enter, 3}, {AnimateNode::ZoomIn, 2}, {AnimateNode::Rotate, 1}};
  for (const Case& c : cases) {
    const int before = page.undoStack()->count();
    const QList<FigureObject*> chosen = figs.mid(0, c.objects);
    QList<QTransform> start;
    QList<QRectF> rects;
    for (FigureObject* f : chosen) {
      start << f->sceneTransform();
      rects << f->sceneRect();
    }
    AnimateNode* node = add(chosen, c.type);
    node->start();
    runToEnd(node);
    EXPECT_EQ(page.undoStack()->count(), before + 1) << c.type;
    EXPECT_TRUE(page.pendingGestureSteps().isEmpty()) << c.type;
    for (int i = 0; i < chosen.size(); ++i) {
      const QTransform t = chosen[i]->sceneTransform();
      if (c.type == AnimateNode::ZoomIn) {
        // ZoomIn grows the scale by 1.01 per tick; 33 ticks give 1.01^33, about 1.389 times the
        // starting scale.
        EXPECT_NEAR(t.m11() / start[i].m11(), std::pow(1.01, 33), 1e-6);
      } else {  // enter comes back to its place; rotate turns once around
        // A full turn brings m11 and m12 back to their starting values, and the centre returns
        // within 1e-3.
        EXPECT_NEAR(t.m11(), start[i].m11(), 1e-6) << c.type;
        EXPECT_NEAR(t.m12(), start[i].m12(), 1e-6) << c.type;
        EXPECT_NEAR(chosen[i]->sceneRect().center().x(), rects[i].center().x(), 1e-3) << c.type;
        EXPECT_NEAR(chosen[i]->sceneRect().center().y(), rects[i].center().y(), 1e-3) << c.type;
      }
    }
    // One undo takes the whole animation back.
    page.undo();
    for (int i = 0; i < chosen.size(); ++i) {
      EXPECT_NEAR(chosen[i]->sceneRect().width(), rects[i].width(), 1e-3) << c.type;
      EXPECT_NEAR(chosen[i]->sceneRect().top(), rects[i].top(), 1e-3) << c.type;
    }
    // Redo reapplies the step, and the next case records its own starting transforms and rects.
    page.redo();
  }
}

// Sums the angle change of each tick, read with atan2 from the m12 and m11 terms of the scene
// transform.
TEST_F(Animations, RotateTotalsOneTurnInThirtySixSteps) {
  AnimateNode* node = add({figs[0]}, AnimateNode::Rotate);
  node->start();
  int ticks = 0;
  double turned = 0;
  QTransform last = figs[0]->sceneTransform();
  for (; node->isRunning() && ticks < 100; ++ticks) {
    node->timeout();
    const QTransform now = figs[0]->sceneTransform();
    double step = std::atan2(now.m12(), now.m11()) - std::atan2(last.m12(), last.m11());
    // A tick that crosses the ±180 seam reads as about -350 degrees; adding 2π turns it back into
    // the true small step, for example 175 to -175 gives -350 + 360 = 10.
    if (step < -M_PI) step += 2 * M_PI;
    turned += step * 180 / M_PI;
    last = now;
  }
  // Measured from the state after start(), 35 timeouts bring the node to rest with exactly 360
  // degrees turned.
  EXPECT_EQ(ticks, 35);
  EXPECT_NEAR(turned, 360, 1e-6);
}

TEST_F(Animations, TwoAnimationsAndADragUndoSeparately) {
  const QRectF r0 = figs[0]->sceneRect(), r1 = figs[1]->sceneRect(), r2 = figs[2]->sceneRect();
  AnimateNode* zoom = add({figs[0]}, AnimateNode::ZoomIn);
  AnimateNode* turn = add({figs[1]}, AnimateNode::Rotate);
  zoom->start();
  turn->start();
  // Ticks interleave, and a drag of the third object runs through them.
  for (int i = 0; zoom->isRunning() || turn->isRunning(); ++i) {
    if (zoom->isRunning()) zoom->timeout();
    // Ten moves with false, then one with true that closes the drag: 11 moves of 3 px each give
    // the 33 px checked below.
    if (i < 10) page.moveObjects({figs[2]}, 3, 0, false);
    if (i == 10) page.moveObjects({figs[2]}, 3, 0, true);  // the drag ends
    if (turn->isRunning()) turn->timeout();
    ASSERT_LT(i, 100);
  }
  // Three steps: the zoom, the rotation and the drag, none merged with another.
  EXPECT_EQ(page.undoStack()->count(), 3);
  EXPECT_TRUE(page.pendingGestureSteps().isEmpty());
  EXPECT_NEAR(figs[2]->sceneRect().left(), r2.left() + 33, 1e-6);

  // Last closed first: the rotation, then the zoom; the drag stays until its own undo.
  page.undo();
  EXPECT_NEAR(figs[1]->sceneTransform().m12(), 0, 1e-6);
  EXPECT_NEAR(figs[0]->sceneRect().width(), r0.width() * std::pow(1.01, 33), 1e-3);
  EXPECT_NEAR(figs[2]->sceneRect().left(), r2.left() + 33, 1e-6);
  page.undo();
  EXPECT_NEAR(figs[0]->sceneRect().width(), r0.width(), 1e-3);
  EXPECT_NEAR(figs[2]->sceneRect().left(), r2.left() + 33, 1e-6);
  page.undo();
  EXPECT_NEAR(figs[2]->sceneRect().left(), r2.left(), 1e-6);
  // After its undo, the rotated figure's rect equals the original exactly.
  EXPECT_EQ(figs[1]->sceneRect(), r1);
  EXPECT_FALSE(page.canUndo());
}

// Unlike the move animations, Hide and Show leave one undo step per tick, 33 each; they end at
// transparence 0 for Hide and 1 for Show.
TEST_F(Animations, ShowAndHideKeepTheirThirtyThreeTransparencySteps) {
  // Hide runs first, so Show starts from the transparence 0 that Hide left behind.
  for (int type : {AnimateNode::Hide, AnimateNode::Show}) {
    const int before = page.undoStack()->count();
    AnimateNode* node = add({figs[0]}, type);
    node->start();
    runToEnd(node);
    EXPECT_EQ(page.undoStack()->count(), before + 33);
    EXPECT_EQ(figs[0]->transparence(), type == AnimateNode::Hide ? 0.0 : 1.0);
  }
}

}  // namespace
