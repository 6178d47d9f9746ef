// What draws itself after it was put on the page reaches the screen by
// itself, without a zoom: an imported word-processor document, a web page
// loading, a video's pictures (also played again after its end), an
// animation's step. The built board on a real X server (Xvfb), driven
// through XTest as a teacher drives it, judged on the root window's pixels.
// Each page already holds finished strokes, so the page's layer of finished
// objects is in use when the content arrives.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "board/objects/curve_object.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"
#include "board/shell/window/tests/x_drive.h"
#include "platform/office/libreoffice.h"
#include "platform/starter/program_runner.h"
#include "testing/support/installed.h"
#include "testing/support/loopback_http.h"
#include "testing/support/timing.h"

namespace {

using testsupport::Scaled;
using namespace xdrive;

// A right-click on the page: its menu comes as a new window of the program.
// Returns the menu's place on the screen, empty when it did not come.
QRect rightClick(QPoint p) {
  const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  xdotool(at(p) + QStringList{"click", "3"});
  const QString menu = newBoardWindow(before, 100);
  return menu.isEmpty() ? QRect() : geometryOf(menu);
}

QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// Pixels of that kind inside `area` of the screen.
int countIn(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& kind) {
  const QRect r = area & shot.rect();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += kind(shot.pixel(x, y));
  return n;
}

bool near(QRgb p, QColor c, int by = 40) {
  return qAbs(qRed(p) - c.red()) <= by && qAbs(qGreen(p) - c.green()) <= by && qAbs(qBlue(p) - c.blue()) <= by;
}

// The colours each kind of content shows: none is in the page or its strokes.
const QColor kPage(244, 240, 226);
const QColor kDocumentBand(30, 80, 220);  // the title's background in the fixture
const QColor kWebPage(200, 30, 40);
// The clip shows these one after another, three seconds each.
const QColor kClip[3] = {QColor(0, 160, 170), QColor(150, 210, 40), QColor(150, 60, 210)};
bool blueInk(QRgb p) { return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110; }
bool clipColour(QRgb p) {
  for (const QColor& c : kClip)
    if (near(p, c)) return true;
  return false;
}

// Where the program's toolbar shows a button's icon: the best place in `band`
// for the icon's opaque pixels, drawn at the toolbar's icon size.
std::optional<QPoint> findIcon(const QImage& shot, const char* resource, QSize size, const QRect& band) {
  initBoardResources();
  const QImage icon = QIcon(QString::fromLatin1(resource)).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
  std::vector<QPoint> opaque;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x)
      if (qAlpha(icon.pixel(x, y)) == 255) opaque.emplace_back(x, y);
  if (opaque.empty()) return std::nullopt;
  const QRect r = band & shot.rect();
  int best = 0;
  QPoint place;
  for (int y = r.top(); y + icon.height() <= r.bottom(); ++y)
    for (int x = r.left(); x + icon.width() <= r.right(); ++x) {
      int same = 0;
      for (const QPoint& p : opaque) same += near(shot.pixel(x + p.x(), y + p.y()), icon.pixel(p), 24);
      if (same > best) {
        best = same;
        place = QPoint(x, y);
      }
    }
  if (best < int(opaque.size()) * 9 / 10) return std::nullopt;
  return place + QPoint(icon.width() / 2, icon.height() / 2);
}

// Which of the clip's colours fills `area` of the screen; -1 when none does.
int clipShown(const QImage& shot, const QRect& area) {
  for (int i = 0; i < 3; ++i)
    if (countIn(shot, area, [&](QRgb p) { return near(p, kClip[i]); }) >= 4000) return i;
  return -1;
}

// Pages of their own colour with the marker, each under black strokes
// across it: finished objects the page keeps in its layer.
bool writeDocument(const QString& path, int pageCount) {
  std::vector<std::unique_ptr<PageScene>> pages;
  QList<PageScene*> list;
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int n = 0; n < pageCount; ++n) {
    auto page = std::make_unique<PageScene>();
    page->setSceneRect(0, 0, 1918, 1078);
    page->setPageColor(kPage);
    QPixmap background(1918, 1078);
    background.fill(kPage);
    {
      QPainter marking(&background);
      marking.fillRect(QRect(kMarker, QSize(12, 12)), QColor(255, 140, 0));
    }
    page->setBackgroundImage(background);
    page->setBackgroundLayout(0);
    for (int row = 0; row < 8; ++row) {
      auto* stroke = new CurveObject;
      stroke->setColor(Qt::black);
      stroke->setPenWidth(3);
      QPainter painter(&ink);
      for (int i = 0; i <= 24; ++i) {
        stroke->addPoint(QPointF(60 + i * 74, 120 + row * 125 + (i % 2) * 14));
        stroke->drawNewSegments(&painter);
      }
      painter.end();
      stroke->finishStroke();
      page->addObject(stroke);
    }
    list.append(page.get());
    pages.push_back(std::move(page));
  }
  return docfile::saveDocumentFile(path, QSizeF(1918, 1078), list);
}

// A web page on loopback that answers only when told to: the web object is
// on the page, empty, before its content arrives.
class HeldPage : public testsupport::LoopbackHttp {
 public:
  bool asked() const { return !waiting_.isEmpty() || answered_; }
  void release() {
    released_ = true;
    for (const QPointer<QTcpSocket>& s : waiting_)
      if (s) respond(s);
    waiting_.clear();
  }

 protected:
  void answer(QTcpSocket* socket, const QString&) override {
    if (released_)
      respond(socket);
    else
      waiting_.append(socket);
  }

 private:
  void respond(QTcpSocket* socket) {
    answered_ = true;
    reply(socket, QStringLiteral("<html><body style='margin:0;background:%1'><h1>Lesson links</h1></body></html>")
                      .arg(kWebPage.name())
                      .toUtf8());
  }
  QList<QPointer<QTcpSocket>> waiting_;  // a socket closed meanwhile is gone
  bool released_ = false;
  bool answered_ = false;
};

// The board program from a private folder with a private home, given the screen.
class RealBoard {
 public:
  ~RealBoard() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
      process_.waitForFinished(5000);
    }
  }
  QString window() const { return window_; }
  bool start(const QStringList& arguments) {
    if (!program_.isValid() || !home_.isValid()) return false;
    if (!installBoard(program_.path())) return false;
    if (!runBoard(process_, program_.path(), arguments, home_.path(), home_.path())) return false;
    window_ = newWindow("^WhiteBoard_Vrk$", {});
    if (window_.isEmpty()) return false;
    // No window manager maximises it: it is given the screen.
    xdotool({"windowmove", "--sync", window_, "0", "0"});
    xdotool({"windowsize", "--sync", window_, "1920", "1080"});
    return true;
  }

 private:
  QTemporaryDir program_, home_;
  QProcess process_;
  QString window_;
};

// A row: what the teacher does, and what must then show in which part of
// the page (page coordinates), however much of it is in sight.
struct Row {
  const char* name;
  std::function<QString()> act;  // what went wrong, empty when nothing did
  QRect area;
  std::function<bool(QRgb)> kind;
  int least;  // pixels of that kind at least
};

TEST(LateContent, AppearsOnTheScreenWithoutAZoom) {
  for (const char* tool : {"xdotool", "ffmpeg"})
    NORVASH_NEEDS_INSTALLED(!platform::findExecutable(tool).isEmpty(), tool);
  const QString office = platform::findOfficeProgram();
  NORVASH_NEEDS_INSTALLED(!office.isEmpty(), "the office suite");
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";

  QTemporaryDir files, profile;
  ASSERT_TRUE(files.isValid() && profile.isValid());
  // The word-processor document: a title on a coloured band, a line below.
  platform::RunRequest convert;
  convert.program = office;
  convert.arguments = platform::officeArguments(profile.path());
  convert.arguments << "--convert-to" << "docx" << "--outdir" << files.path()
                    << QString(ZEV_LATE_FIXTURES) + "/coloured_lesson.fodt";
  convert.timeoutMs = Scaled(180000);
  convert.environment = platform::officeEnvironment(profile.path());
  ASSERT_EQ(platform::runProgram(convert).outcome, platform::RunResult::Finished);
  const QString docx = files.filePath("coloured_lesson.docx");
  ASSERT_TRUE(QFileInfo(docx).isFile());
  // The video: three colours of three seconds each, MJPEG in AVI, no sound track.
  const QString video = files.filePath("clip.avi");
  QStringList clip = {"-v", "error", "-y"};
  for (const QColor& c : kClip)
    clip << "-f" << "lavfi" << "-i" << QStringLiteral("color=c=0x%1:s=320x240:d=3:r=10").arg(c.name().mid(1));
  clip << "-filter_complex" << "[0][1][2]concat=n=3:v=1:a=0" << "-an" << "-c:v" << "mjpeg" << "-q:v" << "3" << video;
  ASSERT_EQ(QProcess::execute("ffmpeg", clip), 0);
  // And no sound device, whatever this machine has: no sound server, no
  // sound card in the sound library's configuration.
  QFile noCards(files.filePath("no_sound_cards.conf"));
  ASSERT_TRUE(noCards.open(QIODevice::WriteOnly));
  noCards.close();
  qputenv("ALSA_CONFIG_PATH", noCards.fileName().toLocal8Bit());
  qputenv("PULSE_SERVER", ("unix:" + files.filePath("no_sound_server")).toLocal8Bit());
  qputenv("JACK_NO_START_SERVER", "1");
  const QString document = files.filePath("lesson.lmz");
  ASSERT_TRUE(writeDocument(document, 4));
  HeldPage web;
  ASSERT_TRUE(web.isListening());

  RealBoard board;
  ASSERT_TRUE(board.start({document})) << "the board did not start";
  const QString window = board.window();
  std::optional<QPoint> found;
  waitFor([&] { return (found = pageOrigin(screen())).has_value(); }, 60000);
  ASSERT_TRUE(found) << "the document's page is not on the screen";
  const QPoint origin = *found;
  const auto on = [&](QPoint page) { return origin + page; };
  // Within the part of the page in sight whatever the view's scroll: the
  // marker is, and so is the page up to 700 pixels right and 300 below it.
  const QPoint inSight = kMarker - QPoint(200, 150);
  const QPoint strokeFrom = inSight + QPoint(40, 60), strokeTo = inSight + QPoint(640, 80);

  // The document opens on its last page; each row goes one page back.
  const std::vector<Row> rows = {
      {"imported word-processor document",
       [&]() -> QString {
         const QStringList old = windows("^Import$");
         menuEntry(window, 0, {"Down", "Down", "Down", "Down"});  // file: import
         const QString dialog = newWindow("^Import$", old);
         if (dialog.isEmpty()) return QStringLiteral("no Import dialog");
         answer(dialog, docx);
         // The office suite converts on the board's UI thread, as long as
         // the office tests allow it: the dialog goes and the board answers
         // again once it is done.
         if (!waitFor([&] { return !windows("^Import$").contains(dialog); }, 180000))
           return QStringLiteral("the Import dialog stayed");
         if (!boardAnswers(window, 180000)) return QStringLiteral("the board did not answer after the import");
         return QString();
       },
       // The imported page sits in the web object at the page's top-left, under its bar.
       QRect(0, 28, 800, 492), [](QRgb p) { return near(p, kDocumentBand); }, 4000},
      {"web page loading",
       [&]() -> QString {
         keys(window, {"shift+g"});
         const QStringList old = windows("^Insert web linker$");
         menuEntry(window, 4, {"Up"});  // insert: web page, its last entry
         const QString dialog = newWindow("^Insert web linker$", old);
         if (dialog.isEmpty()) return QStringLiteral("no address dialog");
         answer(dialog, QStringLiteral("http://127.0.0.1:%1/").arg(web.serverPort()));
         if (!waitFor([&] { return web.asked(); }, 60000)) return QStringLiteral("the page was never asked for");
         // The object is on the page, its content not yet there.
         keep(screen(), "late_web_asked");
         web.release();
         return QString();
       },
       QRect(200, 128, 600, 502), [](QRgb p) { return near(p, kWebPage); }, 4000},
      {"video without sound, played again",
       [&]() -> QString {
         keys(window, {"shift+g"});
         // A press on the page (in the select mode the web page left) is
         // where the video goes.
         const QPoint place = inSight + QPoint(100, 50);
         xdotool(at(on(place)) + QStringList{"click", "1"});
         const QStringList old = windows("^Open File$");
         menuEntry(window, 4, {"Up", "Up", "Up"});  // insert: video
         const QString dialog = newWindow("^Open File$", old);
         if (dialog.isEmpty()) return QStringLiteral("no file dialog");
         answer(dialog, video);
         if (!waitFor([&] { return windows("^Open File$").isEmpty(); }, 60000))
           return QStringLiteral("the file dialog stayed");
         // The clip's pictures, letterboxed in the object above its bar.
         const QRect picture(on(place + QPoint(0, 40)), QSize(500, 320));
         // It plays at once: its three colours in turn, and at its end the
         // placeholder again.
         const auto playsThrough = [&](const QString& after) -> QString {
           const QString name = QStringLiteral("late_video_") + QString(after).replace(' ', '_');
           for (int colour : {0, 1, 2, -1}) {
             QImage shot;
             if (!waitFor([&] { return clipShown(shot = screen(), picture) == colour; }, 60000)) {
               keep(shot, name);
               const int shown = clipShown(shot, picture);
               return QStringLiteral("after the %1 the pictures did not move on to %2 (%3 shown)")
                   .arg(after, colour < 0 ? QStringLiteral("the clip's end")
                                          : QStringLiteral("colour %1 of the clip").arg(colour + 1),
                        shown < 0 ? QStringLiteral("no colour of it") : QStringLiteral("colour %1").arg(shown + 1));
             }
             if (colour == 1) keep(shot, name);
           }
           return QString();
         };
         QString problem = playsThrough(QStringLiteral("insertion"));
         if (!problem.isEmpty()) return problem;
         // Played again after its end, by double-click and (chosen by that
         // click) by its Play button: the pictures move on to the end again.
         xdotool(at(on(place + QPoint(250, 150))) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
         problem = playsThrough(QStringLiteral("double-click"));
         if (!problem.isEmpty()) return problem;
         xdotool(at(on(place + QPoint(19, 395))) + QStringList{"click", "1"});
         problem = playsThrough(QStringLiteral("Play button"));
         if (!problem.isEmpty()) return problem;
         // The last picture shows for the row's own look.
         xdotool(at(on(place + QPoint(250, 150))) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
         return QString();
       },
       QRect(inSight + QPoint(100, 90), QSize(500, 320)), clipColour, 4000},
      {"animation step",
       [&]() -> QString {
         keys(window, {"shift+g", "shift+s"});  // the first page; blue pencil
         xdotool(at(on(strokeFrom)) + QStringList{"mousedown", "1"});
         for (int i = 1; i <= 16; ++i)
           xdotool(at(on(strokeFrom + (strokeTo - strokeFrom) * i / 16)) + QStringList{"sleep", "0.02"});
         xdotool({"mouseup", "1"});
         const auto stroke = [&] {
           return countIn(screen(), QRect(on(strokeFrom), on(strokeTo)).adjusted(-6, -6, 6, 6), blueInk);
         };
         if (!waitFor([&] { return stroke() > 300; }, 60000)) return QStringLiteral("the stroke was not drawn");
         // The select tool, from its toolbar button.
         const std::optional<QPoint> select = findIcon(screen(), ":/UI/Icon/edit_select.png", QSize(36, 32), QRect(0, 40, 1920, 160));
         if (!select) return QStringLiteral("no select button");
         xdotool(at(*select) + QStringList{"click", "1"});
         const QPoint middle = on((strokeFrom + strokeTo) / 2);
         xdotool(at(middle) + QStringList{"click", "1"});
         // Its menu's last entry animates it: shown by the animation, hidden until then.
         const QRect menu = rightClick(middle);
         if (menu.isEmpty()) return QStringLiteral("no object menu");
         const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
         xdotool(at(QPoint(menu.left() + 40, menu.bottom() - 14)) + QStringList{"click", "1"});
         QString config;
         waitFor(
             [&] {
               for (const QString& id : windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")))
                 if (!before.contains(id) && geometryOf(id).size() == QSize(360, 290)) config = id;
               return !config.isEmpty();
             },
             60000);
         if (config.isEmpty()) return QStringLiteral("no animation dialog");
         // Its type box after the name, four down: "Show"; then Cancel, OK.
         xdotool({"windowfocus", "--sync", config, "key", "--delay", "60", "Tab", "Down", "Down", "Down", "Down",
                  "Tab", "Tab", "space"});
         // Let go of the stroke: it then belongs to the page's layer.
         xdotool(at(on(inSight + QPoint(650, 280))) + QStringList{"click", "1"});
         if (!waitFor([&] { return stroke() == 0; }, 60000)) return QStringLiteral("the stroke did not hide");
         keep(screen(), "late_animation_hidden");
         // The play button at the view's bottom-right corner: its green triangle.
         const QImage shot = screen();
         QPoint sum;
         int n = 0;
         for (int y = shot.height() - 300; y < shot.height(); ++y)
           for (int x = shot.width() - 300; x < shot.width(); ++x)
             if (near(shot.pixel(x, y), QColor(50, 150, 70), 30)) {
               sum += QPoint(x, y);
               ++n;
             }
         if (n < 20) return QStringLiteral("no play button");
         xdotool(at(sum / n) + QStringList{"click", "1"});
         return QString();
       },
       QRect(strokeFrom, strokeTo).adjusted(-6, -6, 6, 6), blueInk, 300},
  };

  QStringList failed;
  for (const Row& row : rows) {
    QString problem = row.act();
    const QString name = QString::fromUtf8(row.name).replace(' ', '_');
    int seen = 0;
    if (problem.isEmpty()) {
      const QRect area(on(row.area.topLeft()), row.area.size());
      QImage shot;
      waitFor(
          [&] {
            shot = screen();
            seen = countIn(shot, area, row.kind);
            return seen >= row.least;
          },
          60000);
      keep(shot, "late_" + name);
      if (seen < row.least) problem = QStringLiteral("%1 pixels of it on the screen, %2 wanted").arg(seen).arg(row.least);
    } else {
      keep(screen(), "late_" + name);
    }
    EXPECT_TRUE(problem.isEmpty()) << row.name << ": " << problem.toStdString();
    if (!problem.isEmpty()) failed << QString::fromUtf8(row.name);
  }
  RecordProperty("failed_rows", failed.join("; ").toStdString());
}

}  // namespace
