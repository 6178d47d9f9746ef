// The finished-object layer: a page painted from it looks as the page painted
// object by object, after every kind of edit, in the view and in renders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTouchEvent>
#include <QUndoStack>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/text_object.h"
#include "board/scene/animate_manager.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

CurveObject* stroke(QPointF origin, QColor color) {
  auto* s = new CurveObject;
  s->setColor(color);
  s->setPenWidth(4);
  QImage ink(800, 600, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  for (int i = 0; i < 20; ++i) {
    s->addPoint(origin + QPointF(i * 6, 20 * std::sin(i * 0.5)));
    s->drawNewSegments(&painter);
  }
  painter.end();
  s->finishStroke();
  return s;
}

// The largest difference of any channel between two pictures of one size.
int maxDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) return 256;
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      worst = qMax(worst, qAbs(qRed(p[col]) - qRed(q[col])));
      worst = qMax(worst, qAbs(qGreen(p[col]) - qGreen(q[col])));
      worst = qMax(worst, qAbs(qBlue(p[col]) - qBlue(q[col])));
      worst = qMax(worst, qAbs(qAlpha(p[col]) - qAlpha(q[col])));
    }
  }
  return worst;
}

class ObjectLayer : public ::testing::Test {
 public:
  void SetUp() override {
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    clock.Advance(100000);
    view = std::make_unique<QGraphicsView>();
    view->setOptimizationFlag(QGraphicsView::IndirectPainting);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setSceneRect(0, 0, 800, 600);
    view->resize(800, 600);
    page = new PageScene(view.get());
    page->setSceneRect(0, 0, 800, 600);
    page->setPageColor(QColor(250, 248, 235));
    page->setGridVisible(true);
    const QColor colors[] = {Qt::black, QColor(200, 30, 30), QColor(20, 40, 200, 150)};
    for (int i = 0; i < 12; ++i) {
      CurveObject* s = stroke(QPointF(40 + (i % 4) * 150, 60 + (i / 4) * 160), colors[i % 3]);
      page->addObject(s);
      strokes.append(s);
    }
    figure = new FigureObject;
    figure->buildFigure(FigureRectangle, QRectF(100, 100, 300, 200));
    figure->setFillColor(QColor(0, 160, 0, 90));
    page->addObject(figure);
    picture = new ImageObject;
    QImage pixels(30, 20, QImage::Format_ARGB32);
    pixels.fill(QColor(255, 200, 0, 180));
    picture->setPixmap(QPixmap::fromImage(pixels));
    picture->setRect(QRectF(420, 260, 120, 80));
    page->addObject(picture);
    view->setScene(page);
    view->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    PageScene::setObjectLayerEnabled(true);
    view.reset();
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }

  QImage viewShot(bool layered) {
    PageScene::setObjectLayerEnabled(layered);
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view->viewport()->render(&image);
    PageScene::setObjectLayerEnabled(true);
    return image;
  }
  QImage renderShot(bool layered) {
    PageScene::setObjectLayerEnabled(layered);
    const QImage image = page->renderToPixmap(800, 600).toImage();
    PageScene::setObjectLayerEnabled(true);
    return image;
  }
  // Both ways of painting agree: a render right after the edit, and the
  // view once the edit's change notices went round.
  void expectSameBothWays(const char* edit) {
    SCOPED_TRACE(edit);
    const QImage rendered = renderShot(true);
    EXPECT_LE(maxDifference(rendered, renderShot(false)), 2);
    QApplication::processEvents();
    const QImage shown = viewShot(true);
    EXPECT_LE(maxDifference(shown, viewShot(false)), 2);
    EXPECT_TRUE(page->hasObjectLayer());
  }
  void mouse(QEvent::Type type, QPointF pos) {
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setScreenPos(pos.toPoint());
    e.setLastScenePos(last);
    e.setButtonDownScenePos(Qt::LeftButton, pos);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    last = pos;
    QCoreApplication::sendEvent(page, &e);
  }

  platform::ManualClock clock;
  DesktopSizeOverride desktop{800, 600};
  std::unique_ptr<QGraphicsView> view;
  PageScene* page = nullptr;
  QList<BaseObject*> strokes;
  FigureObject* figure = nullptr;
  ImageObject* picture = nullptr;
  QPointF last;
};

TEST_F(ObjectLayer, PaintsWhatTheObjectsPaintAfterEveryEdit) {
  expectSameBothWays("first paint");
  EXPECT_EQ(page->layeredObjectCount(), 14);

  const std::pair<const char*, std::function<void()>> edits[] = {
      {"move", [&] { page->moveObjects({strokes[0], strokes[5]}, 37, -12, true); }},
      {"colour", [&] { page->pushColor({strokes[1], figure}, QColor(0, 90, 200)); }},
      {"pen width", [&] { page->pushPenWidth({strokes[2]}, 11); }},
      {"hide", [&] { page->pushVisible({strokes[3]}, false); }},
      {"show", [&] { page->pushVisible({strokes[3]}, true); }},
      {"rotate", [&] { page->rotateObjects({figure}, 20, true); }},
      {"delete", [&] { page->pushDeleteObjects({strokes[4], strokes[6]}); }},
      {"undo the delete", [&] { page->undo(); }},
      {"select the bottom stroke", [&] { strokes[0]->setSelected(true); }},
      {"move the selection", [&] { page->moveObjects({strokes[0]}, -20, 30, true); }},
      {"bring it to the top", [&] { page->moveToTop(); }},
      {"deselect", [&] { page->clearSelection(); }},
      {"draw a stroke",
       [&] {
         page->setMode(CurveObjectType);
         last = QPointF(300, 320);
         mouse(QEvent::GraphicsSceneMousePress, last);
         for (int i = 1; i <= 15; ++i) {
           clock.Advance(20);
           mouse(QEvent::GraphicsSceneMouseMove, QPointF(300 + i * 12, 320 + (i % 3) * 9));
         }
         mouse(QEvent::GraphicsSceneMouseRelease, last);
         page->setMode(20);
       }},
      {"undo everything", [&] { page->undoStack()->setIndex(0); }},
      {"clear the page", [&] { page->clearPage(); }},
  };
  for (const auto& [name, edit] : edits) {
    edit();
    expectSameBothWays(name);
  }
}

// What an object takes on by itself after it went in, outside any edit of
// the page (a picture arriving, its own repaint, an animation's steps on
// their timer), reaches the layer through the object's own update.
TEST_F(ObjectLayer, WhatAnObjectTakesOnLaterReachesTheLayer) {
  expectSameBothWays("first paint");
  // Show: hidden once the animation is added, back at its last step.
  // Enter: moved off the page's top, then brought down step by step.
  auto animate = [&](BaseObject* object, int type) {
    page->clearSelection();
    object->setSelected(true);
    page->animateManager()->addAnimate(QStringLiteral("a"), type, 0, 0);
    page->clearSelection();
    return page->animateManager()->animations().last();
  };
  AnimateNode* show = nullptr;
  AnimateNode* enter = nullptr;
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a picture arriving",
       [&] {
         QImage pixels(40, 30, QImage::Format_ARGB32);
         pixels.fill(QColor(30, 120, 220));
         picture->setPixmap(QPixmap::fromImage(pixels));
       }},
      {"a stroke repainted in another colour", [&] { strokes[7]->setColor(QColor(0, 170, 90)); }},
      {"a figure reshaped", [&] { figure->setRect(QRectF(140, 380, 220, 150)); }},
      {"a show animation added: hidden", [&] { show = animate(strokes[8], AnimateNode::Show); }},
      {"its steps until shown", [&] { for (int i = 0; i < 32; ++i) show->timeout(); }},
      {"an enter animation's first step", [&] { enter = animate(strokes[9], AnimateNode::Enter); enter->timeout(); }},
      {"its next steps", [&] { for (int i = 0; i < 10; ++i) enter->timeout(); }},
      {"its last steps", [&] { for (int i = 0; i < 18; ++i) enter->timeout(); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    expectSameBothWays(name);
  }
  // The steps went round: the stroke is back where it was, and shown.
  EXPECT_TRUE(strokes[8]->isVisible());
}

// The page left last keeps its layer, so coming back shows it at once;
// leaving another page drops it. Edits made meanwhile still reach it.
TEST_F(ObjectLayer, ThePageLeftLastKeepsItsLayer) {
  viewShot(true);
  ASSERT_TRUE(page->hasObjectLayer());
  auto otherPage = [&] {
    auto* other = new PageScene(view.get());
    other->setSceneRect(0, 0, 800, 600);
    other->addObject(stroke(QPointF(300, 300), Qt::black));
    return other;
  };
  PageScene* second = otherPage();
  view->setScene(second);
  page->deactivate();
  viewShot(true);
  EXPECT_TRUE(page->keepsObjectLayer());
  EXPECT_TRUE(page->hasObjectLayer());
  // A thumbnail of the page left paints its objects and keeps the layer.
  const QImage thumb = page->renderToPixmap(200, 112).toImage();
  QImage blank(thumb.size(), thumb.format());
  blank.fill(QColor(250, 248, 235));
  EXPECT_GT(maxDifference(thumb, blank), 100);
  EXPECT_TRUE(page->hasObjectLayer());
  page->moveObjects({strokes[0], strokes[5]}, 50, 20, true);
  page->pushColor({strokes[1]}, QColor(0, 150, 0));
  QApplication::processEvents();  // their notices arrive while no view shows the page

  view->setScene(page);
  second->deactivate();
  expectSameBothWays("back on the page, changed while away");
  EXPECT_FALSE(page->keepsObjectLayer());
  EXPECT_TRUE(second->keepsObjectLayer());

  view->setScene(second);
  page->deactivate();
  PageScene* third = otherPage();
  view->setScene(third);
  second->deactivate();
  EXPECT_TRUE(second->keepsObjectLayer());
  EXPECT_FALSE(page->hasObjectLayer());
  // A page no view shows and none kept paints its objects itself.
  view->setScene(nullptr);
  third->deactivate();
  EXPECT_GT(maxDifference(page->renderToPixmap(200, 112).toImage(), blank), 100);
  EXPECT_FALSE(page->hasObjectLayer());
}

// An object the layer cannot hold, below the others, is painted by itself
// under the layer; the objects above it stay in the layer.
TEST_F(ObjectLayer, ATextOrASelectionBelowLeavesTheRestLayered) {
  expectSameBothWays("first paint");
  auto* text = new TextObject;
  page->adoptObject(text);
  text->setHtml(QStringLiteral("<p style='font-size:40px'>Under every stroke</p>"));
  text->setPos(60, 40);
  page->insertObject(text, 0);
  expectSameBothWays("a text at the bottom");
  EXPECT_EQ(page->layeredObjectCount(), 14);
  strokes[0]->setSelected(true);
  expectSameBothWays("the lowest stroke selected");
  EXPECT_EQ(page->layeredObjectCount(), 13);
  page->moveObjects({strokes[0]}, 25, 15, true);
  expectSameBothWays("the selection moved");
  page->clearSelection();
  page->removeObject(text);
  expectSameBothWays("the text gone, nothing selected");
  EXPECT_EQ(page->layeredObjectCount(), 14);
}

// Zoomed in, the objects are painted themselves (the layer is 1:1).
TEST_F(ObjectLayer, AZoomedViewPaintsTheObjectsThemselves) {
  view->scale(2, 2);
  QApplication::processEvents();
  EXPECT_LE(maxDifference(viewShot(true), viewShot(false)), 0);
}

// A page of 10,000 strokes, many beyond the view's edges: roaming and
// pinching move every object at once, which the layer follows by moving its
// pixels and drawing only what comes in.
class LargePageLayer : public ObjectLayer {
 public:
  void SetUp() override {
    ObjectLayer::SetUp();
    QRandomGenerator rng(17);
    const QColor colors[] = {Qt::black, QColor(200, 30, 30), QColor(20, 40, 200)};
    QImage ink(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&ink);
    for (int i = 0; i < 10000; ++i) {
      auto* s = new CurveObject;
      s->setColor(colors[i % 3]);
      s->setPenWidth(3);
      const QPointF origin(-400 + rng.bounded(1500), -300 + rng.bounded(1100));
      for (int k = 0; k < 6; ++k) {
        s->addPoint(origin + QPointF(k * 7, 9 * std::sin(k + i)));
        s->drawNewSegments(&painter);
      }
      s->finishStroke();
      page->addObject(s);
    }
    painter.end();
    QApplication::processEvents();
    viewShot(true);
  }
  void rightMouse(QEvent::Type type, QPointF pos) {
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setScreenPos(pos.toPoint());
    e.setLastScenePos(last);
    e.setButtonDownScenePos(Qt::RightButton, pos);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::RightButton);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::RightButton);
    last = pos;
    QCoreApplication::sendEvent(page, &e);
  }
  void touch(QEvent::Type type, const QList<QTouchEvent::TouchPoint>& points) {
    static QTouchDevice* device = [] {
      auto* d = new QTouchDevice;
      d->setType(QTouchDevice::TouchScreen);
      return d;
    }();
    Qt::TouchPointStates states;
    for (const auto& p : points) states |= p.state();
    QTouchEvent e(type, device, Qt::NoModifier, states, points);
    QCoreApplication::sendEvent(page, &e);
  }
  static QTouchEvent::TouchPoint finger(int id, Qt::TouchPointState state, QPointF pos) {
    QTouchEvent::TouchPoint p(id);
    p.setState(state);
    p.setScenePos(pos);
    p.setPos(pos);
    p.setScreenPos(pos);
    return p;
  }
  // The view as the user sees it, after the change notices went round. Ten
  // thousand strokes overlap: blending them into the layer first rounds a
  // few units apart from blending them onto the page; an object drawn
  // elsewhere differs by far more.
  void expectDrawnWhereTheyAre(const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    EXPECT_EQ(pixelsApart(viewShot(true), viewShot(false), 24), 0);
  }
  static int pixelsApart(const QImage& a, const QImage& b, int tolerance) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size()) return -1;
    int apart = 0;
    for (int row = 0; row < x.height(); ++row) {
      const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
      const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
      for (int col = 0; col < x.width(); ++col)
        if (qAbs(qRed(p[col]) - qRed(q[col])) > tolerance || qAbs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
            qAbs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
          ++apart;
    }
    return apart;
  }
};

TEST_F(LargePageLayer, ObjectsStayWhereTheyAreThroughARoamAndAPinch) {
  BaseObject* probe = page->objectList().at(5000);
  const QPointF home = probe->pos();
  expectDrawnWhereTheyAre("at first");
  // A right-button roam of 200 x 80 px, the view repainting every step.
  last = QPointF(300, 300);
  rightMouse(QEvent::GraphicsSceneMousePress, last);
  for (int i = 1; i <= 40; ++i) {
    rightMouse(QEvent::GraphicsSceneMouseMove, QPointF(300 + 5 * i, 300 + 2 * i));
    QApplication::processEvents();
    viewShot(true);
  }
  expectDrawnWhereTheyAre("roaming");
  rightMouse(QEvent::GraphicsSceneMouseRelease, last);
  expectDrawnWhereTheyAre("after the roam");
  EXPECT_EQ(probe->pos(), home + QPointF(200, 80));

  // Two close fingers: a pan by fractions of a pixel, then a 25 % pinch. The
  // layer follows while the fingers move, not only once they are up: ten
  // steps in, the pan is whole pixels again and the layer matches exactly.
  page->setMode(2);
  clock.Advance(2000);
  touch(QEvent::TouchBegin, {finger(1, Qt::TouchPointPressed, {400, 300})});
  clock.Advance(20);
  touch(QEvent::TouchUpdate,
        {finger(1, Qt::TouchPointStationary, {400, 300}), finger(2, Qt::TouchPointPressed, {460, 300})});
  ASSERT_TRUE(page->twoFingerActive);
  QPointF a(400, 300), b(460, 300);
  for (int i = 1; i <= 12; ++i) {
    a += QPointF(3.3, -1.7);
    b += QPointF(3.3, -1.7);
    clock.Advance(20);
    touch(QEvent::TouchUpdate, {finger(1, Qt::TouchPointMoved, a), finger(2, Qt::TouchPointMoved, b)});
    QApplication::processEvents();
    viewShot(true);
    if (i == 10) {
      ASSERT_TRUE(page->twoFingerActive);
      EXPECT_EQ(probe->pos(), home + QPointF(200, 80) + QPointF(33, -17));
      expectDrawnWhereTheyAre("panning, 33 x -17 px in");
    }
  }
  // The pinch step scales the page and pans it by half a pixel: the layer
  // shows both at once, drawn where the objects end up.
  b += QPointF(15, 0);
  touch(QEvent::TouchUpdate, {finger(1, Qt::TouchPointMoved, a), finger(2, Qt::TouchPointMoved, b)});
  ASSERT_TRUE(page->twoFingerActive);
  expectDrawnWhereTheyAre("pinching, the fingers still down");
  // A whole-pixel pan from there: no fraction from before the pinch is left over.
  a += QPointF(3, -2);
  b += QPointF(3, -2);
  touch(QEvent::TouchUpdate, {finger(1, Qt::TouchPointMoved, a), finger(2, Qt::TouchPointMoved, b)});
  ASSERT_TRUE(page->twoFingerActive);
  expectDrawnWhereTheyAre("panning after the pinch");
  touch(QEvent::TouchUpdate, {finger(1, Qt::TouchPointReleased, a), finger(2, Qt::TouchPointStationary, b)});
  touch(QEvent::TouchEnd, {finger(2, Qt::TouchPointReleased, b)});
  page->setMode(20);
  EXPECT_FALSE(page->twoFingerActive);
  expectDrawnWhereTheyAre("after the pinch");

  // Taking the pan back (one undo step) puts the page where it was.
  page->undo();
  expectDrawnWhereTheyAre("after undoing the pan");
  page->undo();
  expectDrawnWhereTheyAre("after undoing the roam");
}

}  // namespace
