/*
 * Tests the small scene items that media objects are built from: a button that emits its id when
 * clicked, a slider that maps a value in a range to a handle position, and the web view item,
 * whose selection passes to its parent item. Mouse events reach the items through
 * mediatest::sendMouse into a QGraphicsScene, and QSignalSpy records what they emit. SliderTest
 * gives each test a slider 110 wide over the range 0 to 1000, whose 10-wide handle leaves a
 * 100-unit track, so handle x = value / 1000 * 100.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QSignalSpy>

#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/slider_ctrl.h"
#include "board/objects/tests/media_test_util.h"

using mediatest::sendMouse;

namespace {

TEST(GraphicsButton, ClicksOnlyWhenReleasedNearThePress) {
  QGraphicsScene scene;
  auto* button = new GraphicsButton(QStringLiteral("Play"), 7);
  QPixmap picture(29, 29);
  picture.fill(Qt::red);
  button->setPixmap(picture);
  scene.addItem(button);
  QSignalSpy clicked(button, &GraphicsButton::clicked);
  struct Case {
    double releaseDx;
    bool clicks;
  };
  // A release 9 away clicks and one 10 away does not, so only a distance below 10 counts as a
  // click.
  for (const Case& c : {Case{9, true}, Case{10, false}, Case{0, true}}) {
    clicked.clear();
    sendMouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(10, 10));
    // While pressed, the button is drawn scaled to 0.95.
    EXPECT_DOUBLE_EQ(button->transform().m11(), 0.95);
    sendMouse(scene, button, QEvent::GraphicsSceneMouseRelease, QPointF(10 + c.releaseDx, 10));
    EXPECT_TRUE(button->transform().isIdentity()) << c.releaseDx;
    ASSERT_EQ(clicked.count(), c.clicks ? 1 : 0) << c.releaseDx;
    if (c.clicks) {
      // The clicked signal carries the id given to the constructor, 7.
      EXPECT_EQ(clicked.at(0).at(0).toInt(), 7);
    }
  }
  // The right button neither shrinks the picture nor takes a new press point.
  sendMouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(100, 100), QPointF(), Qt::RightButton);
  EXPECT_TRUE(button->transform().isIdentity());
}

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slider = new SliderCtrl(1);
    scene.addItem(slider);
    slider->setRect(QRectF(0, 0, 110, 10));  // handle 10 wide, track 100
    slider->setRange(0, 1000);
  }
  QGraphicsScene scene;
  SliderCtrl* slider = nullptr;
};

TEST_F(SliderTest, DragPinsAtTheEndsAndOnlyTheReleaseReports) {
  QSignalSpy changed(slider, &SliderCtrl::sliderChanged);
  // The press point becomes the handle's centre: 55 - 5 = 50 along the 100-unit track, so 50 / 100
  // * 1000 = 500.
  sendMouse(scene, slider, QEvent::GraphicsSceneMousePress, QPointF(55, 5));
  EXPECT_DOUBLE_EQ(slider->value(), 500);
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 50);
  // Past the right end the value pins at 1000 and the handle at x 100, the end of the track.
  sendMouse(scene, slider, QEvent::GraphicsSceneMouseMove, QPointF(500, 5));
  EXPECT_DOUBLE_EQ(slider->value(), 1000);
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 100);
  EXPECT_EQ(changed.count(), 0);
  sendMouse(scene, slider, QEvent::GraphicsSceneMouseMove, QPointF(-40, 5));
  EXPECT_DOUBLE_EQ(slider->value(), 0);
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 0);
  sendMouse(scene, slider, QEvent::GraphicsSceneMouseRelease, QPointF(-40, 5));
  ASSERT_EQ(changed.count(), 1);
  // The signal carries the slider's id, 1 from the constructor, and the final value 0.
  EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
  EXPECT_DOUBLE_EQ(changed.at(0).at(1).toDouble(), 0);
}

TEST_F(SliderTest, SetValueClampsAndPlacesTheHandle) {
  QSignalSpy changed(slider, &SliderCtrl::sliderChanged);
  // setValue clamps to the range and places the handle, and emits nothing: only a drag's release
  // reports.
  slider->setValue(5000);
  EXPECT_DOUBLE_EQ(slider->value(), 1000);
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 100);
  slider->setValue(-3);
  EXPECT_DOUBLE_EQ(slider->value(), 0);
  EXPECT_EQ(changed.count(), 0);
}

// A clip of length 0 and a slider squeezed to its handle's width divided by
// zero; the handle stays at the left end with finite coordinates.
TEST_F(SliderTest, EmptyRangeAndNarrowTrackStayFinite) {
  slider->setRange(0, 0);
  slider->setValue(0);
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 0);
  sendMouse(scene, slider, QEvent::GraphicsSceneMousePress, QPointF(80, 5));
  EXPECT_TRUE(std::isfinite(slider->value()));
  EXPECT_DOUBLE_EQ(slider->handleRect().x(), 0);

  slider->setRange(0, 100);
  // A track of width 10 is the handle's own width, so 10, 4 and 0 all leave no room to move the
  // handle.
  for (double width : {10.0, 4.0, 0.0}) {
    slider->setRect(QRectF(0, 0, width, 10));
    slider->setValue(50);
    EXPECT_TRUE(std::isfinite(slider->handleRect().x())) << width;
    sendMouse(scene, slider, QEvent::GraphicsSceneMouseMove, QPointF(3, 5));
    EXPECT_TRUE(std::isfinite(slider->value())) << width;
    EXPECT_DOUBLE_EQ(slider->handleRect().x(), 0) << width;
  }
  QImage image(50, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  slider->paint(&painter, nullptr, nullptr);  // no crash on a zero-width track
}

TEST_F(SliderTest, ShapeFollowsTheLatestRect) {
  for (double w : {300.0, 50.0, 120.0}) {
    slider->setRect(QRectF(20, 30, w, 12));
    // The shape is the latest rect's size measured from the item origin, not from the rect's (20,
    // 30): (w - 1, 6) is inside, while just past the width or the height of 12 is outside.
    EXPECT_TRUE(slider->shape().contains(QPointF(w - 1, 6))) << w;
    EXPECT_FALSE(slider->shape().contains(QPointF(w + 1, 6))) << w;
    EXPECT_FALSE(slider->shape().contains(QPointF(5, 13))) << w;
    // The handle is as wide as the slider is high, here 12.
    EXPECT_DOUBLE_EQ(slider->handleRect().width(), 12);
  }
}

TEST(GraphicsWebView, SelectionPassesToTheParentObject) {
  QGraphicsScene scene;
  auto* holder = new QGraphicsRectItem(0, 0, 100, 100);
  holder->setFlag(QGraphicsItem::ItemIsSelectable);
  scene.addItem(holder);
  auto* view = new GraphicsWebView(holder);
  view->setFlag(QGraphicsItem::ItemIsSelectable);
  // Selecting the view selects its parent, and deselecting it deselects the parent.
  view->setSelected(true);
  EXPECT_TRUE(holder->isSelected());
  view->setSelected(false);
  EXPECT_FALSE(holder->isSelected());
}

}  // namespace
