/*
 * Tests for the camera panel and the camera source beneath it. Some tests use the machine's own Qt
 * camera backend: one runs only without an attached camera and the other only with one. The rest
 * install a fake camera through FakeCameraScope, so that capture, stop, rotation and dragging can
 * be checked exactly. The panel's toolbar actions are reached by number; the assertions treat 1 as
 * capture, 2 as close (which stops the camera) and 3 as rotate.
 */
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtMultimedia/QCameraInfo>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsObject>
#include <gtest/gtest.h>

#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/classroom/capture/video_camera.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/camera/camera_qt.h"
#include "platform/camera/camera_source.h"
#include "testing/support/timing.h"

using namespace capture_test;

namespace {

// A fixed solid picture, so a still from the fake camera can be compared with it by value.
QImage picture() {
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(QColor(10, 120, 200));
  return img;
}

TEST(VideoCameraTest, WithoutACameraThePanelOpensEmptyAndReopens) {
  QWidget board;
  board.resize(1000, 700);
  board.show();
  // The machine's own backend: CI has no video device.
  auto* camera = new VideoCamera(&board);
  // The panel's starting rectangle on a 1000 x 700 board.
  EXPECT_EQ(camera->geometry(), QRect(200, 100, 470, 300));
  QSignalSpy captured(camera, &VideoCamera::imageCaptured);
  // The second round checks that a panel closed without a camera opens and closes again in the
  // same way.
  for (int round = 0; round < 2; ++round) {
    camera->startCamera();
    camera->show();
    camera->toolbar()->findAction(1)->trigger();
    QCoreApplication::processEvents();
    camera->toolbar()->findAction(2)->trigger();
    EXPECT_FALSE(camera->isVisible());
  }
  EXPECT_EQ(captured.count(), 0);
}

// These two tests use it to skip in opposite cases, so only one of them runs on any given machine.
bool cameraAttached() { return !QCameraInfo::availableCameras().isEmpty(); }

TEST(VideoCameraTest, RealBackendWithoutACameraNeitherStartsNorCaptures) {
  if (cameraAttached()) GTEST_SKIP() << "a camera is attached";
  platform::QtCameraSource source;
  EXPECT_FALSE(source.hasCamera());
  QSignalSpy captured(&source, &platform::CameraSource::imageCaptured);
  source.start();
  EXPECT_FALSE(source.isActive());
  source.capture();
  QCoreApplication::processEvents();
  EXPECT_EQ(captured.count(), 0);
  source.stop();
}

// A still reaches the board in memory and leaves no file behind in the
// pictures folder, whichever destination the backend supports.
TEST(VideoCameraTest, RealBackendKeepsStillsInMemory) {
  if (!cameraAttached()) GTEST_SKIP() << "needs a camera";
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QStringList before = QDir(pictures).entryList(QDir::Files);
  platform::QtCameraSource source;
  ASSERT_TRUE(source.hasCamera());
  QSignalSpy captured(&source, &platform::CameraSource::imageCaptured);
  source.start();
  QElapsedTimer t;
  t.start();
  // Capture is asked again every half second, because a backend that has just started may not give
  // a still yet; the loop is bounded by the scaled minute.
  while (captured.isEmpty() && t.elapsed() < testsupport::Scaled(60000)) {
    source.capture();
    captured.wait(500);
  }
  ASSERT_FALSE(captured.isEmpty()) << "the camera gave no still";
  // The source's signal carries the image as its second argument, while the panel's signal carries
  // it as its first.
  EXPECT_FALSE(captured.at(0).at(1).value<QImage>().isNull());
  // A file-only backend's file is deleted once it is reported.
  QTest::qWaitFor([&] { return QDir(pictures).entryList(QDir::Files) == before; }, testsupport::Scaled(60000));
  source.stop();
  EXPECT_EQ(QDir(pictures).entryList(QDir::Files), before);
}

TEST(VideoCameraTest, FakeCaptureGivesOnePicture) {
  platform::FakeCameraScope scope(picture());
  QWidget board;
  VideoCamera camera(&board);
  QSignalSpy captured(&camera, &VideoCamera::imageCaptured);
  // Before startCamera, the capture action gives nothing.
  camera.toolbar()->findAction(1)->trigger();  // not started: nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(captured.count(), 0);
  camera.startCamera();
  camera.toolbar()->findAction(1)->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(captured.count(), 1);
  EXPECT_EQ(captured.at(0).at(0).value<QImage>(), picture());
  // A second round of events makes sure no delayed duplicate still follows.
  QCoreApplication::processEvents();
  EXPECT_EQ(captured.count(), 1);
  camera.toolbar()->findAction(2)->trigger();
  // Closing stops the fake camera that the scope made last, exactly once.
  EXPECT_EQ(scope.last()->stops, 1);
}

TEST(VideoCameraTest, FourRotationsGiveTheIdentity) {
  platform::FakeCameraScope scope(picture());
  QWidget board;
  VideoCamera camera(&board);
  camera.show();
  QGraphicsObject* item = camera.videoView()->videoItem();
  const QPointF centre = item->boundingRect().center();
  QAction* rotate = camera.toolbar()->findAction(3);
  rotate->trigger();
  // A quarter turn about the item's centre keeps the centre where it was.
  EXPECT_EQ(item->transform().map(centre), centre);
  EXPECT_NE(item->transform(), QTransform());
  // It survives closing and reopening.
  camera.toolbar()->findAction(2)->trigger();
  camera.startCamera();
  camera.show();
  // Three more quarter turns make four in total, and the first turn survived the close and reopen.
  // The check uses a tolerance because the quarter-turn matrices need not be exact.
  for (int i = 0; i < 3; ++i) rotate->trigger();
  const QTransform t = item->transform();
  for (qreal v : {t.m11() - 1, t.m12(), t.m21(), t.m22() - 1, t.dx(), t.dy()}) EXPECT_NEAR(v, 0, 1e-9);
}

TEST(VideoCameraTest, GripResizesWithALowerLimitElsewhereMoves) {
  platform::FakeCameraScope scope(picture());
  QWidget board;
  board.resize(1200, 900);
  VideoCamera camera(&board);
  board.show();
  const int grip = camera.toolbar()->height();
  ASSERT_GT(grip, 0);
  // Bottom-right square: resize, stopping at 250 x 200.
  const QPoint inGrip(camera.width() - grip / 2, camera.height() - grip / 2);
  mouse(&camera, QEvent::MouseButtonPress, inGrip);
  EXPECT_EQ(camera.dragMode(), 2);
  // Dragging 600 left and 500 up would shrink the panel past its limit, so its size stops at 250 x
  // 200 while its top-left stays put.
  mouse(&camera, QEvent::MouseMove, inGrip - QPoint(600, 500));
  mouse(&camera, QEvent::MouseButtonRelease, inGrip - QPoint(600, 500));
  EXPECT_EQ(camera.size(), QSize(250, 200));
  EXPECT_EQ(camera.pos(), QPoint(200, 100));
  EXPECT_EQ(camera.dragMode(), 0);
  // Just outside the square, on the toolbar's band: a move.
  const QPoint beside(camera.width() - grip - 2, camera.height() - grip / 2);
  mouse(&camera, QEvent::MouseButtonPress, beside);
  EXPECT_EQ(camera.dragMode(), 1);
  mouse(&camera, QEvent::MouseMove, beside + QPoint(30, 40));
  // The move adds the drag to the position: (200,100) + (30,40) = (230,140), and the size does not
  // change.
  EXPECT_EQ(camera.pos(), QPoint(230, 140));
  EXPECT_EQ(camera.size(), QSize(250, 200));
}

}  // namespace
