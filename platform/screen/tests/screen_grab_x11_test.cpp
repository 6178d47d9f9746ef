// The backend on a real X server (Xvfb, 1920 x 1080, see xvfb_run.sh): the
// picture is the whole screen with what it shows, up to its far corner.
#include "platform/screen/screen_grab.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include "testing/support/timing.h"

namespace {

// A plain window of one colour at `at`.
class Patch : public QWidget {
 public:
  Patch(const QRect& at, const QColor& colour) {
    setWindowFlags(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    setPalette(QPalette(colour));
    setGeometry(at);
    show();
  }
};

TEST(ScreenGrab, BackendGrabsTheWholeScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through xvfb_run.sh";
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
  // One window near the top left, one in the bottom right corner.
  Patch near(QRect(100, 200, 300, 150), QColor(200, 40, 40));
  Patch far(QRect(1800, 1000, 120, 80), QColor(40, 60, 200));
  QImage shot;
  const bool shown = testsupport::PollUntil(
      [&] {
        shot = screenGrab().grabDesktop().toImage();
        return shot.size() == QSize(1920, 1080) && shot.pixelColor(250, 275) == QColor(200, 40, 40) &&
               shot.pixelColor(1915, 1075) == QColor(40, 60, 200);
      },
      testsupport::Scaled(60000), [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
      });
  EXPECT_TRUE(shown);
  ASSERT_EQ(shot.size(), QSize(1920, 1080));
  EXPECT_EQ(shot.pixelColor(250, 275), QColor(200, 40, 40));
  EXPECT_EQ(shot.pixelColor(1915, 1075), QColor(40, 60, 200));
  // Between them the bare root window, not either window.
  EXPECT_NE(shot.pixelColor(1000, 600), QColor(200, 40, 40));
  EXPECT_NE(shot.pixelColor(1000, 600), QColor(40, 60, 200));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
