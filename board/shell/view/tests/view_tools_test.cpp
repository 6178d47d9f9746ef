// The capture tools reached from the view: screen capture (354 keeps the
// board in the picture, 355 hides it first), the magnifier and the document
// camera, over a faked desktop grab and a faked camera.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include "board/classroom/capture/capturer.h"
#include "board/classroom/capture/magnifier.h"
#include "board/classroom/capture/video_camera.h"
#include "board/objects/image_object.h"
#include "board/shell/view/tests/view_test_util.h"
#include "platform/camera/camera_source.h"
#include "platform/screen/screen_grab.h"

namespace {

using viewtest::ViewFixture;

// Collects the visible top-level windows of type T; a tool window that was closed is hidden and so
// left out, which lets a test count only the ones still open.
template <typename T>
QList<T*> windowsOf() {
  QList<T*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out << t;
  return out;
}

class Tools : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // The faked grab hands back a 1024 by 768 picture, the fixture's desktop size; the board
    // window is shown so a test can see capture hide it and bring it back.
    grab.picture = QPixmap(1024, 768);
    grab.picture.fill(Qt::darkCyan);
    window->show();
  }
  // Tool windows left open are closed and the deletions they post on close are run here, so they
  // are gone before the fixture drops the board window.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<Capturer*>(w) || qobject_cast<Magnifier*>(w)) w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewFixture::TearDown();
  }
  FakeScreenGrab grab;
};

TEST_F(Tools, CaptureHidesTheBoardOnlyForTheScreenAndBringsItBackWithThePicture) {
  struct Case {
    int id;
    bool boardInPicture;
  } cases[] = {{354, true}, {355, false}};
  // Both cases share one fixture, so the grab count adds up: 354 makes grab 1, then 355 makes grab
  // 2, and grabs() - 1 is the index of the latest grab.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    view->dispatchAction(c.id);
    ASSERT_EQ(grab.grabs(), c.id == 354 ? 1 : 2);
    // Whether the board window was visible at that grab tells whether the board is in the picture.
    EXPECT_EQ(grab.wasVisible(grab.grabs() - 1, window.get()), c.boardInPicture);
    const QList<Capturer*> capturers = windowsOf<Capturer>();
    ASSERT_EQ(capturers.size(), 1);
    EXPECT_TRUE(capturers.first()->isFullScreen());
    EXPECT_TRUE(capturers.first()->testAttribute(Qt::WA_DeleteOnClose));
    const int before = view->currentPage()->objectList().size();
    QPixmap part(30, 20);
    part.fill(Qt::red);
    // The picture goes to the view's insertImage slot, which puts it on the current page at the
    // given rect and shows the board again.
    emit capturers.first()->insertImage(part, QRectF(40, 50, 30, 20));
    capturers.first()->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(view->currentPage()->objectList().size(), before + 1);
    auto* image = qobject_cast<ImageObject*>(view->currentPage()->objectList().last());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rect(), QRectF(40, 50, 30, 20));
    // 20 is the mode insertImage sets after adding a picture.
    EXPECT_EQ(view->drawMode(), 20);
  }
}

TEST_F(Tools, CaptureClosedWithoutAPictureBringsTheBoardBack) {
  view->dispatchAction(355);
  EXPECT_FALSE(window->isVisible());
  const QList<Capturer*> capturers = windowsOf<Capturer>();
  ASSERT_EQ(capturers.size(), 1);
  // Escape is expected to close the capturer without a picture; the board must still come back and
  // the page stay empty.
  QTest::keyClick(capturers.first(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(view->currentPage()->objectList().isEmpty());
}

TEST_F(Tools, EachMagnifierCommandOpensANewOne) {
  // Unlike the camera, the view keeps no magnifier, so each dispatch makes a new parentless
  // window.
  view->dispatchAction(113);
  view->dispatchAction(113);
  const QList<Magnifier*> magnifiers = windowsOf<Magnifier>();
  ASSERT_EQ(magnifiers.size(), 2);
  for (Magnifier* m : magnifiers) {
    EXPECT_TRUE(m->isFullScreen());
    EXPECT_TRUE(m->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(m->parentWidget(), nullptr);
  }
}

TEST_F(Tools, DocumentCameraIsMadeOnceAndItsStillsGoOnThePage) {
  QImage still(80, 60, QImage::Format_RGB32);
  still.fill(Qt::yellow);
  platform::FakeCameraScope camera(still);
  // The still is placed at the press point, so its rect comes out as (120, 90) with the still's 80
  // by 60 size.
  view->currentPage()->pressPos = QPointF(120, 90);
  view->dispatchAction(119);
  // The second dispatch reuses the camera the first one made, so only one child is found.
  view->dispatchAction(119);
  const QList<VideoCamera*> cameras = view->findChildren<VideoCamera*>();
  ASSERT_EQ(cameras.size(), 1);
  EXPECT_TRUE(cameras.first()->isVisible());
  // The signal reaches the view's imageCaptued slot, connected by name when the camera was made.
  emit cameras.first()->imageCaptured(still);
  ASSERT_EQ(view->currentPage()->objectList().size(), 1);
  auto* image = qobject_cast<ImageObject*>(view->currentPage()->objectList().first());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->rect(), QRectF(120, 90, 80, 60));
}

}  // namespace
