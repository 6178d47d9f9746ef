// On a real X server (Xvfb): the recorder program records the display, and
// screenshots of the capture tools as a person sees them. Every wait ends
// when what it waits for happened; its deadline (a minute, widened by
// NORVASH_TIMING_SCALE) is reached only on failure.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "board/classroom/capture/capturer.h"
#include "board/classroom/capture/magnifier.h"
#include "board/classroom/capture/record_toolbar.h"
#include "board/classroom/capture/tests/capture_test_util.h"
#include "board/classroom/capture/video_camera.h"
#include "board/classroom/capture/video_editor.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/common/tests/compositing_manager.h"
#include "board/objects/common/tests/screen_test_util.h"
#include "board/resources/board_resources.h"
#include "platform/camera/camera_source.h"
#include "platform/msgbus/msgbus.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/screen/screen_grab.h"
#include "testing/support/x_relay.h"
#include "testing/support/x_server.h"

using namespace capture_test;

using namespace screen_test;

namespace {

// A minute, widened by the timing scale: what a program's start, a reply on
// the bus or the recorder's endpoint may take on a crowded machine.
int deadline() { return testsupport::Scaled(kDeadlineMs); }

// The recorder's endpoint once the program has made it.
int64_t findRecorder(platform::msgbus::Bus& bus) {
  int64_t id = 0;
  testsupport::PollUntil([&] { return (id = bus.FindWindow("KervinRecorder")) != 0; }, deadline(),
                         [] { QThread::msleep(50); });
  return id;
}

// The recorder's notes (message 2128) to the test's endpoint, heard on the
// bus's thread.
class Notes {
 public:
  void add(int64_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(code);
  }
  bool heard(int64_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(notes_.begin(), notes_.end(), code) != notes_.end();
  }
  // True once `code` came.
  bool waitFor(int64_t code) const {
    return testsupport::PollUntil([&] { return heard(code); }, deadline(), [] { QThread::msleep(20); });
  }
  std::vector<int64_t> all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> notes_;
};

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
  CAPTURE_NEED_PROGRAM("/usr/bin/ffmpeg");
  CAPTURE_NEED_PROGRAM("/usr/bin/ffprobe");
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("zev_vedio.avi"));
  QProcess program;
  program.start(QStringLiteral(RECORDER_PROGRAM), {out});
  ASSERT_TRUE(program.waitForStarted(deadline()));

  auto bus = platform::msgbus::OpenSocketBus();
  Notes notes;
  std::string error;
  auto toolbar = bus->Register(std::string(), [&](const platform::msgbus::Message& m) -> int64_t {
    if (m.msg == 2128) notes.add(m.wParam);
    return 1;
  }, &error);
  ASSERT_TRUE(toolbar) << error;
  const int64_t recorder = findRecorder(*bus);
  ASSERT_NE(recorder, 0);
  QElapsedTimer span;
  span.start();
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1001, toolbar->Id(), std::string(), deadline()).ok());
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1003, toolbar->Id(), std::string(), deadline()).ok());
  ASSERT_TRUE(notes.waitFor(1003));
  // The start is heard once ffmpeg has its first frame: from then on at
  // least two seconds of the display are recorded, however slow the machine.
  QElapsedTimer recording;
  recording.start();
  QThread::msleep(2000);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1005, 0, std::string(), deadline()).ok());
  const double least = recording.elapsed() / 1000.0;
  ASSERT_TRUE(notes.waitFor(1006));
  // The recording lies within the time from the start command to the end
  // heard, and covers the time from the start heard to the stop sent
  // (less what ffmpeg had not yet taken in when the stop came).
  const double most = span.elapsed() / 1000.0;
  const std::vector<int64_t> heard = notes.all();
  EXPECT_EQ(heard.front(), 1003);
  EXPECT_EQ(heard.back(), 1006);
  const double seconds = duration(out);
  EXPECT_GT(seconds, least - 1.0);
  EXPECT_LT(seconds, most + 0.5);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1002, 0, std::string(), deadline()).ok());
  EXPECT_TRUE(program.waitForFinished(deadline()));
  EXPECT_EQ(program.exitCode(), 0);
}

// The state letter of process `pid` and its parent; false when it is gone.
bool statOf(qint64 pid, char* state, qint64* parent) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray s = stat.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 2 || fields[0].isEmpty()) return false;
  *state = fields[0][0];
  *parent = fields[1].toLongLong();
  return true;
}

// There and not a zombie.
bool alive(qint64 pid) {
  char state = 0;
  qint64 parent = 0;
  return statOf(pid, &state, &parent) && state != 'Z' && state != 'X';
}

// The live processes below `root` whose command is `comm`.
QList<qint64> descendantsNamed(qint64 root, const QByteArray& comm) {
  QList<qint64> below{root}, found;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (int i = 0; i < below.size(); ++i)
    for (const QString& entry : entries) {
      char state = 0;
      qint64 parent = 0;
      const qint64 pid = entry.toLongLong();
      if (pid <= 0 || !statOf(pid, &state, &parent) || parent != below[i] || state == 'Z') continue;
      below << pid;
      QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
      if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == comm) found << pid;
    }
  return found;
}

// The recorder's display goes as it goes for a program that writes before
// it reads the end: through a relay the test breaks, its writes to the
// server fail (EPIPE) once a change of the keyboard makes it ask the server
// again, and it ends through the toolkit's exit(1), not killed by SIGPIPE
// before its exit handlers. Claimed by its toolbar before a recording (no
// child yet), and recording: its ffmpeg does not outlive it.
TEST(CaptureX11, ARecorderWhoseWritesFailEndsThroughItsExit) {
  if (!onX11()) GTEST_SKIP() << "needs an X server";
  CAPTURE_NEED_PROGRAM("/usr/bin/ffmpeg");
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "claimed");
    testsupport::OwnXServer own;
    ASSERT_TRUE(own.start("1920x1080x24")) << "no X server of the test's own";
    testsupport::XRelay display(own.name());
    ASSERT_TRUE(display.start()) << "no relay in front of the test's X server";
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(RECORDER_PROGRAM), {dir.filePath(QStringLiteral("zev_vedio.avi"))});
    ASSERT_TRUE(program.waitForStarted(deadline()));

    auto bus = platform::msgbus::OpenSocketBus();
    Notes notes;
    std::string error;
    auto toolbar = bus->Register(std::string(), [&](const platform::msgbus::Message& m) -> int64_t {
      if (m.msg == 2128) notes.add(m.wParam);
      return 1;
    }, &error);
    ASSERT_TRUE(toolbar) << error;
    const int64_t recorder = findRecorder(*bus);
    ASSERT_NE(recorder, 0);
    ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1001, toolbar->Id(), std::string(), deadline()).ok());
    QList<qint64> ffmpeg;
    if (recording) {
      ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1003, toolbar->Id(), std::string(), deadline()).ok());
      ASSERT_TRUE(notes.waitFor(1003)) << "the recording did not start";
      // ffmpeg runs below the recorder's guard.
      ffmpeg = descendantsNamed(program.processId(), "ffmpeg");
      ASSERT_FALSE(ffmpeg.isEmpty()) << "no ffmpeg below the recorder";
    }

    display.refuseWrites();
    testsupport::XServer x(own.name());
    ASSERT_TRUE(x.connected());
    const bool ended = testsupport::PollUntil(
        [&] {
          x.changeKeyboardMapping();
          return program.state() == QProcess::NotRunning || program.waitForFinished(50);
        },
        deadline(), [] { QThread::msleep(20); });
    display.end();
    if (!ended) program.kill();
    program.waitForFinished(deadline());
    ASSERT_TRUE(ended) << "the recorder did not end when its writes failed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(program.exitCode(), 1);
    for (const qint64 pid : ffmpeg)
      EXPECT_TRUE(testsupport::PollUntil([pid] { return !alive(pid); }, deadline(), [] { QThread::msleep(20); }))
          << "ffmpeg (" << pid << ") outlived the recorder";
  }
}

// Colours within a few steps of each other (JPEG frames, scaled pictures).
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The language files copied to `folder` and English chosen, while it lives.
class EnglishTexts {
 public:
  explicit EnglishTexts(const QString& folder) {
    QDir().mkpath(folder);
    for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, folder + "/" + name);
    loadLanguage(folder);
    setLanguage(QStringLiteral("English"));
  }
  ~EnglishTexts() { resetLanguageTable(); }
};

// Each tool as a person sees it on the X server, judged on the screen's own
// pixels and kept under ZEV_SCREENSHOT_DIR.
class CaptureScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    initBoardResources();
    ASSERT_TRUE(dir.isValid());
    setTempDir(dir.filePath(QStringLiteral("tmp")));
    grab.picture = testScreen();
  }
  void TearDown() override {
    VideoEditor::finishWorkers();
    setTempDir(QString());
  }
  QTemporaryDir dir;
  FakeScreenGrab grab;
};

TEST_F(CaptureScreens, EditorShowsTheFramesAndTheSelectedOne) {
  const auto frameColour = [](int i) { return QColor::fromHsv((i * 25) % 360, 160, 230); };
  for (int i = 1; i <= 14; ++i) {
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(frameColour(i));
    QPainter p(&img);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 60));
    p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
    p.end();
    ASSERT_TRUE(img.save(VideoEditor::frameFolder() + QStringLiteral("/image%1.jpg").arg(i)));
  }
  EnglishTexts english(dir.filePath(QStringLiteral("Language")));
  VideoEditor editor;
  editor.show();
  editor.move(100, 60);
  EXPECT_EQ((QStringList{editor.openButton()->text(), editor.saveButton()->text(), editor.logoButton()->text(),
                         editor.preview()->text()}),
            (QStringList{"Open Video", "Save Video", "Add Watermark", "Choose the video to edit"}));
  ASSERT_TRUE(exposed(&editor));
  screenshot(QStringLiteral("video_editor_start_english"));
  editor.scene()->reload();
  while (editor.scene()->isLoading()) editor.scene()->timeout();
  editor.scene()->items()[2]->setSelected(true);
  // Each thumbnail in the strip shows its own frame; the preview shows the
  // selected third frame.
  QGraphicsView* strip = editor.thumbnailView();
  QLabel* preview = editor.preview();
  int shown = 0;
  QList<int> wrong;
  bool previewRight = false;
  screenShows([&](const QImage& shot) {
    shown = 0;
    wrong.clear();
    for (int i = 0; i < editor.scene()->items().size(); ++i) {
      const QPoint inItem = strip->mapFromScene(editor.scene()->items()[i]->boundingRect().topLeft() + QPointF(8, 8));
      if (!strip->viewport()->rect().contains(inItem)) continue;
      ++shown;
      if (!near(shot.pixelColor(strip->viewport()->mapToGlobal(inItem)), frameColour(i + 1))) wrong << i + 1;
    }
    previewRight = near(
        shot.pixelColor(preview->mapToGlobal(preview->rect().center() + QPoint(0, preview->height() / 3))), frameColour(3));
    return shown >= 5 && wrong.isEmpty() && previewRight;
  });
  screenshot(QStringLiteral("video_editor"));
  EXPECT_GE(shown, 5);
  for (int frame : wrong) ADD_FAILURE() << "frame " << frame << " not shown in its thumbnail";
  EXPECT_TRUE(previewRight);
}

TEST_F(CaptureScreens, DocumentCameraShowsThePictureInItsPanel) {
  QImage page(640, 480, QImage::Format_RGB32);
  page.fill(QColor(245, 240, 220));
  QPainter p(&page);
  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 36));
  p.setPen(Qt::darkBlue);
  p.drawText(page.rect(), Qt::AlignCenter, QStringLiteral("Camera picture"));
  p.end();
  platform::FakeCameraScope scope(page);
  EnglishTexts english(dir.filePath(QStringLiteral("Language")));
  QWidget board;
  board.setGeometry(0, 0, 1200, 800);
  board.setAutoFillBackground(true);
  board.setPalette(QPalette(QColor(250, 250, 250)));
  auto* camera = new VideoCamera(&board);
  camera->startCamera();
  board.show();
  camera->show();
  ASSERT_TRUE(exposed(&board));
  QWidget* video = camera->videoView()->viewport();
  const auto corners = [video](const QImage& shot) {
    return QList<QColor>{shot.pixelColor(video->mapToGlobal(QPoint(12, 12))),
                         shot.pixelColor(video->mapToGlobal(QPoint(video->width() - 12, video->height() - 12)))};
  };
  QImage shot;
  screenShows([&](const QImage& s) {
    for (const QColor& c : corners(s))
      if (!near(c, QColor(245, 240, 220))) return false;
    return s.pixelColor(camera->geometry().topLeft() - QPoint(10, 10)) == QColor(250, 250, 250);
  }, &shot);
  screenshot(QStringLiteral("video_camera"));
  QStringList actions;
  for (QAction* a : camera->toolbar()->actions()) actions << a->text();
  EXPECT_EQ(actions, (QStringList{"Capture Image", "Rotate", "Close"}));
  // The buttons show icons; their names show as tips.
  QAction* capture = camera->toolbar()->actions().value(0);
  ASSERT_TRUE(capture);
  const QRect button = camera->toolbar()->actionGeometry(capture);
  QToolTip::showText(camera->toolbar()->mapToGlobal(button.bottomLeft()), capture->toolTip(), camera->toolbar());
  // (The tip is for a person to see: it is shown, not judged.)
  settleUntil([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel") && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
        return true;
    return false;
  });
  screenshot(QStringLiteral("video_camera_tip_english"));
  QToolTip::hideText();
  for (const QColor& c : corners(shot)) EXPECT_TRUE(near(c, QColor(245, 240, 220))) << qPrintable(c.name());
  // The board around the panel is untouched.
  EXPECT_EQ(shot.pixelColor(camera->geometry().topLeft() - QPoint(10, 10)), QColor(250, 250, 250));
}

TEST_F(CaptureScreens, CapturerVeilsAllButTheSelection) {
  Capturer capturer;
  capturer.showFullScreen();
  ASSERT_TRUE(exposed(&capturer));
  mouse(&capturer, QEvent::MouseButtonPress, QPoint(500, 300));
  mouse(&capturer, QEvent::MouseMove, QPoint(1100, 700));
  const QImage frozen = grab.picture.toImage();
  QImage shot;
  // Judged once the selection's outline is drawn.
  screenShows([&](const QImage& s) {
    return s.pixelColor(500, 500) == QColor(255, 0, 0) && s.pixelColor(520, 320) == frozen.pixelColor(520, 320);
  }, &shot);
  screenshot(QStringLiteral("capturer_selecting"));
  // Inside the selection the frozen screen as it was; outside, a shade darker.
  for (const QPoint& in : {QPoint(520, 320), QPoint(1000, 650)}) EXPECT_EQ(shot.pixelColor(in), frozen.pixelColor(in));
  for (const QPoint& out : {QPoint(200, 200), QPoint(1500, 900)}) {
    const QColor veiled = shot.pixelColor(out), plain = frozen.pixelColor(out);
    EXPECT_LE(veiled.red(), plain.red());
    EXPECT_LT(veiled.red() + veiled.green() + veiled.blue(), plain.red() + plain.green() + plain.blue());
  }
  // The red outline on the selection's left edge.
  EXPECT_EQ(shot.pixelColor(500, 500), QColor(255, 0, 0));
  capturer.hide();
}

TEST_F(CaptureScreens, MagnifierLensShowsTheFrozenScreenEnlarged) {
  // The magnifier's window is translucent: it needs a compositing manager.
  CAPTURE_NEED_PROGRAM(CompositingManager::program().toUtf8().constData());
  CompositingManager compositor;
  ASSERT_TRUE(compositor.running()) << "xcompmgr started but no compositing manager owns the selection";
  {
    const QImage frozen = grab.picture.toImage();
    QLabel desk;
    desk.setPixmap(grab.picture);
    desk.setGeometry(0, 0, 1920, 1080);
    desk.show();
    ASSERT_TRUE(screenShows([&](const QImage& s) { return near(s.pixelColor(100, 100), frozen.pixelColor(100, 100), 3); }));
    Magnifier magnifier;
    for (int i = 0; i < 2; ++i) magnifier.toolbar()->findAction(2)->trigger();
    ASSERT_DOUBLE_EQ(magnifier.zoom(), 0.5);
    magnifier.showFullScreen();
    ASSERT_TRUE(exposed(&magnifier));
    const QPoint centre = magnifier.lens().center().toPoint();
    // Judged once the lens's border is drawn.
    QImage shot;
    screenShows([&](const QImage& s) {
      return s.pixelColor(magnifier.frame().toRect().topLeft() + QPoint(5, 100)) == QColor(0, 255, 0);
    }, &shot);
    screenshot(QStringLiteral("magnifier"));
    // Twice as large about the lens's centre: 80 px out in the lens is 40 px out on the screen.
    for (const QPoint& d : {QPoint(80, 0), QPoint(0, 80), QPoint(-80, -40)})
      EXPECT_TRUE(near(shot.pixelColor(centre + d), frozen.pixelColor(centre + d / 2), 6)) << d.x() << "," << d.y();
    // The green border, and the screen itself beyond it.
    EXPECT_EQ(shot.pixelColor(magnifier.frame().toRect().topLeft() + QPoint(5, 100)), QColor(0, 255, 0));
    EXPECT_TRUE(near(shot.pixelColor(100, 100), frozen.pixelColor(100, 100), 3));
    magnifier.hide();
    desk.hide();
  }
}

TEST_F(CaptureScreens, RecordToolbarShowsItsButtonsAndClock) {
  platform::msgbus::FakeBus bus;
  RecordToolBar::setBus(&bus);
  {
    QWidget desk;
    desk.setGeometry(0, 0, 1920, 1080);
    desk.setAutoFillBackground(true);
    desk.setPalette(QPalette(QColor(40, 40, 40)));
    desk.show();
    RecordToolBar toolbar(QStringLiteral("Recorder"));
    toolbar.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    toolbar.move(200, 200);
    toolbar.show();
    for (int i = 0; i < 75; ++i) toolbar.recordTime();
    EXPECT_EQ(toolbar.clockLabel()->text(), QStringLiteral(" 0: 1:15"));
    ASSERT_TRUE(exposed(&toolbar));
    // The toolbar stands out from the desk, and the clock's digits are drawn.
    QColor centre;
    QSet<QRgb> colours;
    screenShows([&](const QImage& shot) {
      const QRect bar(toolbar.mapToGlobal(QPoint(0, 0)), toolbar.size());
      centre = shot.pixelColor(bar.center());
      const QRect clock(toolbar.clockLabel()->mapToGlobal(QPoint(0, 0)), toolbar.clockLabel()->size());
      colours.clear();
      for (int y = clock.top(); y <= clock.bottom(); y += 2)
        for (int x = clock.left(); x <= clock.right(); x += 2) colours.insert(shot.pixel(x, y));
      return centre != QColor(40, 40, 40) && colours.size() > 3;
    });
    screenshot(QStringLiteral("record_toolbar"));
    EXPECT_NE(centre, QColor(40, 40, 40));
    EXPECT_GT(colours.size(), 3);
  }
  RecordToolBar::setBus(nullptr);
}

// A recording keeps its length through the editor: the recorder takes frames
// at the rate the editor encodes at.
TEST(CaptureX11, RecordingKeepsItsLengthThroughTheEditor) {
  if (!onX11()) GTEST_SKIP() << "needs an X server";
  CAPTURE_NEED_PROGRAM("/usr/bin/ffmpeg");
  CAPTURE_NEED_PROGRAM("/usr/bin/ffprobe");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString recording = dir.filePath(QStringLiteral("zev_vedio.avi"));
  QProcess program;
  program.start(QStringLiteral(RECORDER_PROGRAM), {recording});
  ASSERT_TRUE(program.waitForStarted(deadline()));
  auto bus = platform::msgbus::OpenSocketBus();
  Notes notes;
  std::string error;
  auto toolbar = bus->Register(std::string(), [&](const platform::msgbus::Message& m) -> int64_t {
    if (m.msg == 2128) notes.add(m.wParam);
    return 1;
  }, &error);
  ASSERT_TRUE(toolbar) << error;
  const int64_t recorder = findRecorder(*bus);
  ASSERT_NE(recorder, 0);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1001, toolbar->Id(), std::string(), deadline()).ok());
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1003, toolbar->Id(), std::string(), deadline()).ok());
  ASSERT_TRUE(notes.waitFor(1003));
  // Four seconds of the display at least (see above).
  QThread::msleep(4000);
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1005, 0, std::string(), deadline()).ok());
  ASSERT_TRUE(notes.waitFor(1006));
  ASSERT_TRUE(bus->SendMessage(recorder, 2127, 1002, 0, std::string(), deadline()).ok());
  EXPECT_TRUE(program.waitForFinished(deadline()));
  const double recorded = duration(recording);
  ASSERT_GT(recorded, 3.0);

  // Through the editor: cut into frames, then encoded with its fixed arguments.
  setTempDir(dir.filePath(QStringLiteral("tmp")));
  FFMpegCmd::setProgram(QStringLiteral("/usr/bin/ffmpeg"));
  FakePrompts prompts;
  const QString edited = dir.filePath(QStringLiteral("edited.avi"));
  {
    VideoEditor editor;
    prompts.files.push_back(recording);
    editor.openButton()->click();
    ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(120000)));
    while (editor.scene()->isLoading()) editor.scene()->timeout();
    prompts.saves.push_back(SaveChoice{edited, QString()});
    editor.saveButton()->click();
    ASSERT_TRUE(VideoEditor::waitForWorkers(testsupport::Scaled(120000)));
  }
  const double kept = duration(edited);
  EXPECT_NEAR(kept, recorded, recorded * 0.05) << "recorded " << recorded << " s, edited " << kept << " s";
  VideoEditor::finishWorkers();
  setTempDir(QString());
}

}  // namespace
