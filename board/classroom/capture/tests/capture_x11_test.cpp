// On a real X server (Xvfb): the recorder program records the display, and
// screenshots of the capture tools as a person sees them.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "board/classroom/capture/capturer.h"
#include "board/classroom/capture/magnifier.h"
#include "board/classroom/capture/record_toolbar.h"
#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/classroom/capture/video_camera.h"
#include "board/classroom/capture/video_editor.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/common/tests/screen_test_util.h"
#include "board/resources/board_resources.h"
#include "platform/camera/camera_source.h"
#include "platform/msgbus/msgbus.h"
#include "platform/screen/screen_grab.h"

using namespace capture_test;

using namespace screen_test;

namespace {

QPixmap testScreen() {
  QPixmap p = gradientScreen(1920, 1080);
  QPainter painter(&p);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 1920, 1080), Qt::AlignCenter, QStringLiteral("Frozen screen 1 2 3"));
  return p;
}

TEST(CaptureX11, RecorderProgramRecordsTheDisplay) {
  if (!onX11()) GTEST_SKIP() << "needs an X server";
  if (!haveProgram("/usr/bin/ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("zev_vedio.avi"));
  QProcess program;
  program.start(QStringLiteral(RECORDER_PROGRAM), {out});
  ASSERT_TRUE(program.waitForStarted(5000));

  auto bus = platform::msgbus::OpenSocketBus();
  std::mutex mutex;
  std::vector<int64_t> notes;
  std::string error;
  auto toolbar = bus->Register(std::string(), [&](const platform::msgbus::Message& m) -> int64_t {
    std::lock_guard<std::mutex> lock(mutex);
    if (m.msg == 2128) notes.push_back(m.wParam);
    return 1;
  }, &error);
  ASSERT_TRUE(toolbar) << error;
  auto waitFor = [&](int64_t code) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(notes.begin(), notes.end(), code) != notes.end()) return true;
      }
      QThread::msleep(20);
    }
    return false;
  };
  int64_t recorder = 0;
  for (int i = 0; i < 250 && !recorder; ++i) {
    recorder = bus->FindWindow("KervinRecorder");
    if (!recorder) QThread::msleep(20);
  }
  ASSERT_NE(recorder, 0);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1001, toolbar->Id(), std::string(), 3000).ok());
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1003, toolbar->Id(), std::string(), 3000).ok());
  ASSERT_TRUE(waitFor(1003));
  QThread::msleep(2000);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1005, 0, std::string(), 3000).ok());
  ASSERT_TRUE(waitFor(1006));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(notes.front(), 1003);
    EXPECT_EQ(notes.back(), 1006);
  }
  const double seconds = duration(out);
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 4.0);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1002, 0, std::string(), 3000).ok());
  EXPECT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(CaptureX11, Screenshots) {
  if (!onX11()) GTEST_SKIP() << "needs an X server";
  initBoardResources();
  QTemporaryDir dir;
  setTempDir(dir.filePath(QStringLiteral("tmp")));
  FakeScreenGrab grab;
  grab.picture = testScreen();

  {
    // Frames of a gradient, so the strip shows distinct thumbnails.
    for (int i = 1; i <= 14; ++i) {
      QImage img(320, 240, QImage::Format_RGB32);
      img.fill(QColor::fromHsv((i * 25) % 360, 160, 230));
      QPainter p(&img);
      p.setFont(QFont(QStringLiteral("DejaVu Sans"), 60));
      p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
      p.end();
      ASSERT_TRUE(img.save(VideoEditor::frameFolder() + QStringLiteral("/image%1.jpg").arg(i)));
    }
    VideoEditor editor;
    editor.show();
    editor.move(100, 60);
    editor.scene()->reload();
    while (editor.scene()->isLoading()) editor.scene()->timeout();
    editor.scene()->items()[2]->setSelected(true);
    settle();
    screenshot(QStringLiteral("video_editor"));
  }
  {
    QImage page(640, 480, QImage::Format_RGB32);
    page.fill(QColor(245, 240, 220));
    QPainter p(&page);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 36));
    p.setPen(Qt::darkBlue);
    p.drawText(page.rect(), Qt::AlignCenter, QStringLiteral("Camera picture"));
    p.end();
    platform::FakeCameraScope scope(page);
    QWidget board;
    board.setGeometry(0, 0, 1200, 800);
    board.setAutoFillBackground(true);
    board.setPalette(QPalette(QColor(250, 250, 250)));
    auto* camera = new VideoCamera(&board);
    camera->startCamera();
    board.show();
    camera->show();
    settle();
    screenshot(QStringLiteral("video_camera"));
  }
  {
    Capturer capturer;
    capturer.showFullScreen();
    settle();
    mouse(&capturer, QEvent::MouseButtonPress, QPoint(500, 300));
    mouse(&capturer, QEvent::MouseMove, QPoint(1100, 700));
    settle();
    screenshot(QStringLiteral("capturer_selecting"));
    capturer.hide();
  }
  {
    // The magnifier's window is translucent: it needs a compositing manager.
    QProcess compositor;
    if (QFile::exists(QStringLiteral("/usr/bin/xcompmgr"))) {
      compositor.start(QStringLiteral("/usr/bin/xcompmgr"), QStringList());
      compositor.waitForStarted(3000);
      settle(500);
    }
    QLabel desk;
    desk.setPixmap(grab.picture);
    desk.setGeometry(0, 0, 1920, 1080);
    desk.show();
    settle();
    Magnifier magnifier;
    for (int i = 0; i < 2; ++i) magnifier.toolbar()->findAction(2)->trigger();
    magnifier.showFullScreen();
    settle(500);
    screenshot(QStringLiteral("magnifier"));
    magnifier.hide();
    desk.hide();
    if (compositor.state() != QProcess::NotRunning) {
      compositor.terminate();
      compositor.waitForFinished(3000);
    }
  }
  {
    platform::msgbus::FakeBus bus;
    RecordToolBar::setBus(&bus);
    {
      RecordToolBar toolbar(QStringLiteral("Recorder"));
      toolbar.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
      toolbar.move(200, 200);
      toolbar.show();
      for (int i = 0; i < 75; ++i) toolbar.recordTime();
      settle();
      screenshot(QStringLiteral("record_toolbar"));
    }
    RecordToolBar::setBus(nullptr);
  }
  VideoEditor::finishWorkers();
  setTempDir(QString());
}

}  // namespace
