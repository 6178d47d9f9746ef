// Documents in the built board on a real X server (Xvfb) under openbox,
// driven through XTest as a teacher drives it and judged on the root
// window's pixels: a local web page typed in, saved and opened again, whose
// script never runs; formulas holding form controls typed, saved, opened
// and exported; the page commands of the toolbar after File > Open.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "board/objects/math_object.h"
#include "board/objects/tests/form_pages.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/loopback_http.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"

namespace {

using namespace xdrive;

// The page's origin on the screen once a page of `colour` is shown.
std::optional<QPoint> shownPage(QColor colour) {
  std::optional<QPoint> origin;
  waitFor([&] { return pageShows(screen(), colour, &origin); });
  return origin;
}

class LocalWebPage : public OnTheScreen {};
class PageCommands : public OnTheScreen {};

// File > Open with `path` typed into the file dialog; empty when done.
QString openThroughMenu(const QString& window, const QString& path) {
  const QStringList old = windows("^Open File$");
  menuEntry(window, 0, {"Down"});  // file: open
  const QString dialog = newWindow("^Open File$", old);
  if (dialog.isEmpty()) return "no file dialog";
  answer(dialog, path);
  if (!waitFor([&] { return windows("^Open File$").isEmpty(); })) return "the file dialog stayed";
  return QString();
}

// --- The toolbars ---------------------------------------------------------------------------

int saturation(QRgb p) {
  return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
}

enum class Command { Missing, Enabled, Disabled };

const char* named(Command c) {
  switch (c) {
    case Command::Missing: return "not found";
    case Command::Enabled: return "enabled";
    case Command::Disabled: return "disabled";
  }
  return "?";
}

// Where the toolbars show a command's icon and how: the first place in
// `band` where the icon's opaque part shows in its own colours (enabled), or
// in grey ink with the toolbar's light ground where it is clear (disabled).
struct ToolbarIcon {
  QPoint centre;
  Command state = Command::Missing;
};
ToolbarIcon toolbarIcon(const QImage& shot, const char* resource, const QRect& band = QRect(0, 40, 1920, 160)) {
  initBoardResources();
  const QImage icon =
      QIcon(QString::fromLatin1(resource)).pixmap(QSize(36, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  std::vector<QPoint> opaque, clear;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      if (qAlpha(icon.pixel(x, y)) == 255) opaque.emplace_back(x, y);
      if (qAlpha(icon.pixel(x, y)) == 0) clear.emplace_back(x, y);
    }
  // Spread, so most places fail at their first few pixels.
  std::shuffle(opaque.begin(), opaque.end(), std::mt19937(7));
  std::shuffle(clear.begin(), clear.end(), std::mt19937(7));
  // Grey ink where the icon is opaque, the light ground where it is clear.
  const auto ink = [](QPoint, QRgb p) { return qGray(p) < 215 && saturation(p) <= 12; };
  const auto ground = [](QPoint, QRgb p) { return qGray(p) > 225; };
  const auto own = [&](QPoint i, QRgb p) { return near(p, QColor(icon.pixel(i)), 24); };
  const auto fits = [&](QPoint at, const std::vector<QPoint>& points, const std::function<bool(QPoint, QRgb)>& kind) {
    const int allowed = int(points.size()) / 10;
    int misses = 0;
    for (const QPoint& p : points)
      if (!kind(p, shot.pixel(at + p)) && ++misses > allowed) return false;
    return true;
  };
  const QRect r = band & shot.rect();
  for (int y = r.top(); y + icon.height() <= r.bottom(); ++y)
    for (int x = r.left(); x + icon.width() <= r.right(); ++x) {
      const QPoint at(x, y);
      const QPoint centre = at + QPoint(icon.width() / 2, icon.height() / 2);
      if (fits(at, opaque, own)) return {centre, Command::Enabled};
      if (fits(at, opaque, ink) && fits(at, clear, ground)) return {centre, Command::Disabled};
    }
  return {};
}

// --- A local web page ----------------------------------------------------------------------

const QColor kPage(244, 240, 226);
const QColor kLocal(200, 30, 40);   // the local page's own background
const QColor kLink(30, 80, 220);    // the block of its link
const QColor kWeb(40, 170, 60);     // the web page's own background
const QColor kScript(150, 40, 190);  // what every script paints

// A web server on loopback: it serves the web page and keeps the path of
// every request it is sent, so a request a page's script sends shows.
class LoopbackSite : public testsupport::LoopbackHttp {
 public:
  QStringList asked;
  int askedFor(const QString& prefix) const {
    return int(std::count_if(asked.begin(), asked.end(), [&](const QString& p) { return p.startsWith(prefix); }));
  }

 protected:
  void answer(QTcpSocket* socket, const QString& path) override {
    asked << path;
    // The web page paints itself by its script and says so.
    const QByteArray body = QStringLiteral("<html><body style='margin:0;background:%1'><h1>On the web</h1><script>"
                                           "document.body.style.background = '%2';"
                                           "new Image().src = '/ran?' + Date.now();"
                                           "</script></body></html>")
                                .arg(kWeb.name(), kScript.name())
                                .toUtf8();
    reply(socket, body, "Cache-Control: no-store\r\n");
  }
};

// The local page: its own colour, a link to the web page at its top-left,
// and a script that would paint it, read a file beside it and call the
// server in every way it can.
QByteArray localPage(const QString& secret, const LoopbackSite& site) {
  return QStringLiteral(
             "<html><body style='margin:0;background:%1'>"
             "<a href='%2' style='display:block;width:300px;height:200px;background:%3'></a>"
             "<script>"
             "document.body.style.background = '%4';"
             "try { var r = new XMLHttpRequest(); r.open('GET', '%5', false); r.send();"
             "  new Image().src = '%6/leak-read?' + encodeURIComponent(r.responseText); } catch (e) {}"
             "new Image().src = '%6/leak-image';"
             "try { var x = new XMLHttpRequest(); x.open('POST', '%6/leak-post'); x.send('hello'); } catch (e) {}"
             "try { window.open('%6/leak-window'); } catch (e) {}"
             "</script></body></html>")
      .arg(kLocal.name(), site.address("/web"), kLink.name(), kScript.name(), QUrl::fromLocalFile(secret).toString(),
           site.address(QString()))
      .toUtf8();
}

TEST_F(LocalWebPage, ShowsAsWrittenTypedSavedAndReopenedAndRunsNothing) {
  LoopbackSite site;
  ASSERT_TRUE(site.isListening());
  const QString secret = files_.filePath("marks.txt");
  {
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the marks of the class");
  }
  const QString lesson = files_.filePath("lesson.html");
  {
    QFile f(lesson);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(localPage(secret, site));
  }
  const QString address = QUrl::fromLocalFile(lesson).toString();
  const QString document = files_.filePath("lesson.lmz");
  ASSERT_TRUE(writeDocument(document, kPage));

  RealBoard board;
  const QString failure = board.start({document});
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  std::optional<QPoint> origin = shownPage(kPage);
  ASSERT_TRUE(origin) << "the document's page is not on the screen";
  const auto on = [&](QPoint page) { return *origin + page; };
  // The object takes (200, 100, 600, 530) of the page, its page below the
  // bar of 28 pixels; the link is the page's top-left 300 x 200.
  const QRect view(200, 128, 600, 502);
  const QRect link(210, 138, 280, 180);
  const QRect beside(520, 350, 260, 260);
  const auto area = [&](QRect r) { return QRect(on(r.topLeft()), r.size()); };

  // The local page as it is written: its colours, and none a script paints.
  QImage shot;
  const auto asWritten = [&](const QString& name) -> QString {
    const auto shows = [&] {
      shot = screen();
      return countIn(shot, area(link), kLink) >= link.width() * link.height() * 9 / 10 &&
             countIn(shot, area(beside), kLocal) >= beside.width() * beside.height() * 9 / 10;
    };
    waitFor(shows);
    keep(shot, "local_page_" + name);
    if (const int painted = countIn(shot, area(view), kScript))
      return QStringLiteral("its script ran: %1 pixels of its colour").arg(painted);
    if (!shows())
      return QStringLiteral("%1 pixels of the link and %2 of the page on the screen")
          .arg(countIn(shot, area(link), kLink))
          .arg(countIn(shot, area(beside), kLocal));
    return QString();
  };
  // The web page once its script painted it.
  const auto webPageRan = [&](const QString& name, int before) -> QString {
    const auto ran = [&] {
      shot = screen();
      return site.askedFor("/ran") > before && countIn(shot, area(beside), kScript) >= beside.width() * beside.height() * 9 / 10;
    };
    waitFor(ran);
    keep(shot, "local_page_" + name);
    return ran() ? QString() : QStringLiteral("the web page's script did not run (%1 calls)").arg(site.askedFor("/ran"));
  };

  // Insert, Web page, the local page's address typed.
  const QStringList oldDialogs = windows("^Insert web linker$");
  menuEntry(window, 4, {"Up"});  // insert: web page, its last entry
  const QString dialog = newWindow("^Insert web linker$", oldDialogs);
  ASSERT_FALSE(dialog.isEmpty()) << "no address dialog";
  answer(dialog, address);
  QString problem = asWritten("typed");
  ASSERT_TRUE(problem.isEmpty()) << "typed: " << problem.toStdString();

  // File > Save writes over the document it came from.
  QByteArray stored;
  {
    QDataStream s(&stored, QIODevice::WriteOnly);
    s << address;
  }
  menuEntry(window, 0, {"Down", "Down"});  // file: save
  const auto saved = [&] {
    QFile f(document);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(stored.mid(4));
  };
  ASSERT_TRUE(waitFor(saved)) << "the document was not saved with the page's address";

  // File > New: the object goes with its page.
  menuEntry(window, 0, {});  // file: new
  ASSERT_TRUE(waitFor([&] { return countIn(screen(), area(view), kLocal) == 0 && !pageOrigin(screen()); }))
      << "the page stayed after File > New";

  // File > Open of the saved document: the page shows again.
  problem = openThroughMenu(window, document);
  ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
  origin = shownPage(kPage);
  ASSERT_TRUE(origin) << "the reopened document's page is not on the screen";
  problem = asWritten("reopened");
  ASSERT_TRUE(problem.isEmpty()) << "reopened: " << problem.toStdString();

  // The control: its link, clicked with the select tool, leads to a web
  // page whose script runs.
  const ToolbarIcon select = toolbarIcon(screen(), ":/UI/Icon/edit_select.png");
  ASSERT_EQ(select.state, Command::Enabled) << "no select button";
  xdotool(at(select.centre) + QStringList{"click", "1"});
  xdotool(at(on(link.center())) + QStringList{"click", "1"});
  problem = webPageRan("web_page_followed", 0);
  ASSERT_TRUE(problem.isEmpty()) << "link followed: " << problem.toStdString();

  // Back, through the bar's second button: the local page again, and its
  // script stays off though the page before ran one.
  const QPoint backButton(200 + 600 - 100 + 26 + 12, 100 + 3 + 12);
  const QPoint forwardButton = backButton + QPoint(26, 0);
  xdotool(at(on(backButton)) + QStringList{"click", "1"});
  problem = asWritten("back");
  EXPECT_TRUE(problem.isEmpty()) << "back: " << problem.toStdString();

  // Forward: the web page runs its script again. Its call comes after any
  // the local page could have made, so none can still be on its way.
  const int calls = site.askedFor("/ran");
  xdotool(at(on(forwardButton)) + QStringList{"click", "1"});
  problem = webPageRan("web_page_forward", calls);
  EXPECT_TRUE(problem.isEmpty()) << "forward: " << problem.toStdString();
  EXPECT_EQ(site.askedFor("/leak"), 0) << "the local page reached the server: " << site.asked.join(' ').toStdString();
  EXPECT_GE(site.askedFor("/web"), 1);
}

// --- A local web page naming what it may not load ------------------------------------------

// The most the board process held at once, in MB, from the kernel's account.
long peakMegabytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
  return -1;
}

// A web server on loopback that keeps every path it is asked for and
// answers with a page of the web colour.
class RecordingSite : public testsupport::LoopbackHttp {
 public:
  QStringList asked;

 protected:
  void answer(QTcpSocket* socket, const QString& path) override {
    asked << path;
    reply(socket, QStringLiteral("<html><body style='margin:0;background:%1'><h1>On the web</h1></body></html>")
                      .arg(kWeb.name())
                      .toUtf8(),
          "Cache-Control: no-store\r\n");
  }
};

// Pages of the teacher's disk that name a pipe, a device, huge or endless
// files or the web, typed through Insert, Web page into a board each: the
// board keeps answering, its memory stays small, nothing reaches the web,
// the page shows, and TERM still ends it. The last page's link, clicked,
// loads the web page it names with exactly that one request.
TEST_F(LocalWebPage, NamingPipesDevicesHugeFilesOrTheWebKeepsTheBoardAnswering) {
  RecordingSite site;
  ASSERT_TRUE(site.isListening());
  // Beside the pages: a pipe no one writes to, a file of 1 GiB and a link
  // to one of 10 GiB, both sparse.
  ASSERT_EQ(::mkfifo(QFile::encodeName(files_.filePath("pipe")).constData(), 0600), 0);
  for (const auto& [name, size] : {std::pair<const char*, qint64>{"huge.html", qint64(1) << 30},
                                   std::pair<const char*, qint64>{"larger.html", qint64(10) << 30}}) {
    QFile f(files_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size)) << name;
  }
  ASSERT_TRUE(QFile::link(files_.filePath("larger.html"), files_.filePath("link.html")));
  // A frame of each page moves on to a page of its own colour a second after
  // the page's own refresh was due: once it shows, that refresh was made.
  const QColor kArrived(240, 200, 20);
  for (const auto& [name, content] :
       {std::pair<const char*, QString>{"frame.html", "<html><head><meta http-equiv='refresh' "
                                                      "content='1;url=arrived.html'></head><body></body></html>"},
        std::pair<const char*, QString>{"arrived.html", QStringLiteral("<html><body style='background:%1'></body></html>")
                                                            .arg(kArrived.name())}}) {
    QFile f(files_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.toUtf8());
  }
  const QString document = files_.filePath("lesson.lmz");
  ASSERT_TRUE(writeDocument(document, kPage));

  const struct {
    const char* name;
    QString head, body;
    bool clickLink;
  } rows[] = {
      {"frame_of_a_pipe", {}, "<iframe src='pipe'></iframe>", false},
      {"picture_of_a_pipe", {}, "<img src='pipe'>", false},
      {"refresh_to_a_pipe", "<meta http-equiv='refresh' content='0;url=pipe'>", {}, false},
      {"video_of_a_pipe", {}, "<video src='pipe' autoplay controls></video>", false},
      {"audio_of_a_pipe", {}, "<audio src='pipe' autoplay controls></audio>", false},
      {"frame_of_a_device", {}, "<iframe src='file:///dev/zero'></iframe>", false},
      {"frame_of_a_file_of_1_GiB", {}, "<iframe src='huge.html'></iframe>", false},
      {"frame_of_a_link_to_10_GiB", {}, "<iframe src='link.html'></iframe>", false},
      {"frame_of_an_endless_file", {}, "<iframe src='file:///proc/self/pagemap'></iframe>", false},
      {"refresh_to_the_web", QStringLiteral("<meta http-equiv='refresh' content='0;url=%1'>").arg(site.address("/refresh")),
       {}, false},
      {"picture_from_the_web", {}, QStringLiteral("<img src='%1'>").arg(site.address("/picture.png")), false},
      {"style_sheet_from_the_web", QStringLiteral("<link rel='stylesheet' href='%1'>").arg(site.address("/sheet.css")),
       {}, false},
      {"frame_from_the_web", {}, QStringLiteral("<iframe src='%1'></iframe>").arg(site.address("/frame")), true},
  };
  // The object takes (200, 100, 600, 530) of the page, its page below the
  // bar of 28 pixels; the link is the page's top-left 300 x 200, the
  // named content below it, the moving frame right of the link.
  const QRect link(210, 138, 280, 180);
  const QRect moved(530, 138, 180, 100);
  const QRect beside(520, 350, 260, 260);
  long slowestAnswer = 0, largestPeak = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString page = files_.filePath(QStringLiteral("%1.html").arg(row.name));
    {
      QFile f(page);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QStringLiteral("<html><head>%1</head><body style='margin:0;background:%2'>"
                             "<a href='%3' style='display:block;width:300px;height:200px;background:%4'></a>%5"
                             "<iframe src='frame.html' style='position:absolute;left:320px;top:0;width:200px;"
                             "height:120px;border:0'></iframe></body></html>")
                  .arg(row.head, kLocal.name(), site.address("/clicked"), kLink.name(), row.body)
                  .toUtf8());
    }
    RealBoard board;
    const QString failure = board.start({document});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString window = board.window();
    const std::optional<QPoint> origin = shownPage(kPage);
    ASSERT_TRUE(origin) << "the document's page is not on the screen";
    const auto area = [&](QRect r) { return QRect(*origin + r.topLeft(), r.size()); };

    // Answers: the time from the click on the menu to the menu's window.
    const auto answers = [&](const char* when) {
      QElapsedTimer clock;
      clock.start();
      const bool answered = boardAnswers(window, 10000);
      slowestAnswer = std::max(slowestAnswer, long(clock.elapsed()));
      EXPECT_TRUE(answered) << "the board did not answer " << when;
      if (!answered) keep(screen(), QStringLiteral("bounded_page_%1_no_answer").arg(row.name));
      return answered;
    };
    const QStringList oldDialogs = windows("^Insert web linker$");
    menuEntry(window, 4, {"Up"});  // insert: web page, its last entry
    const QString dialog = newWindow("^Insert web linker$", oldDialogs);
    ASSERT_FALSE(dialog.isEmpty()) << "no address dialog";
    answer(dialog, QUrl::fromLocalFile(page).toString());
    // The dialog goes first: the window takes no click while it is there.
    const bool dialogWent = waitFor([&] { return !windows("^Insert web linker$").contains(dialog); }, 10000);
    EXPECT_TRUE(dialogWent) << "the address dialog stayed";
    const bool answeredWhileLoading = dialogWent && answers("while the page loaded");
    QImage shot;
    const auto shows = [&] {
      shot = screen();
      return countIn(shot, area(link), kLink) >= link.width() * link.height() * 9 / 10 &&
             countIn(shot, area(beside), kLocal) >= beside.width() * beside.height() * 9 / 10;
    };
    EXPECT_TRUE(answeredWhileLoading && waitFor(shows))
        << "the local page does not show: " << countIn(shot, area(link), kLink) << " pixels of its link";
    const bool frameMoved = waitFor([&] {
      shot = screen();
      return countIn(shot, area(moved), kArrived) >= moved.width() * moved.height() * 9 / 10;
    });
    EXPECT_TRUE(frameMoved) << "the page's frame did not move on";
    keep(shot, QStringLiteral("bounded_page_%1").arg(row.name));
    answers("once the page showed");
    const long peak = peakMegabytes(board.pid());
    largestPeak = std::max(largestPeak, peak);
    EXPECT_LT(peak, 500) << "MB at most";
    EXPECT_EQ(site.asked.join(' ').toStdString(), "") << "the local page reached the web";

    if (row.clickLink) {
      // The teacher's click on its link, with the select tool.
      const ToolbarIcon select = toolbarIcon(screen(), ":/UI/Icon/edit_select.png");
      ASSERT_EQ(select.state, Command::Enabled) << "no select button";
      xdotool(at(select.centre) + QStringList{"click", "1"});
      xdotool(at(*origin + link.center()) + QStringList{"click", "1"});
      const bool web = waitFor([&] {
        shot = screen();
        return countIn(shot, area(beside), kWeb) >= beside.width() * beside.height() * 9 / 10;
      });
      keep(shot, QStringLiteral("bounded_page_%1_link_followed").arg(row.name));
      EXPECT_TRUE(web) << "the clicked link's web page does not show";
      EXPECT_TRUE(answers("after the link was followed"));
      EXPECT_EQ(site.asked.join(' ').toStdString(), "/clicked");
      site.asked.clear();
    }
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
  }
  RecordProperty("slowest_answer_ms", int(slowestAnswer));
  RecordProperty("largest_peak_mb", int(largestPeak));
  std::printf("slowest answer %ld ms, largest peak %ld MB\n", slowestAnswer, largestPeak);
}

// --- Pages with form controls ---------------------------------------------------------------

// Pages with text fields (and a select and a button, which drew before),
// typed through Insert, Web page, saved, and opened from the document by a
// board started anew: the board answers, the page shows on the board and
// in the page list's thumbnail, drawn away from the screen.
TEST_F(LocalWebPage, FormPagesTypedOrOpenedShowOnTheBoardAndInTheThumbnail) {
  const QColor kForm = formpages::background();
  // The object takes (200, 100, 600, 530) of the page, its page below the
  // bar of 28 pixels; the controls lie at its top-left.
  const QRect view(200, 128, 600, 502);
  const QRect beside(520, 350, 260, 260);
  for (const formpages::Page& row : formpages::kPages) {
    SCOPED_TRACE(row.name);
    const QString page = files_.filePath(QStringLiteral("%1.html").arg(row.name));
    ASSERT_TRUE(formpages::write(page, row));
    const QString document = files_.filePath(QStringLiteral("%1.lmz").arg(row.name));
    ASSERT_TRUE(writeDocument(document, kPage));

    // The page on the board, and its thumbnail in the page list, left of
    // the board's view.
    const auto showsWithThumbnail = [&](const QString& window, QPoint origin, const QString& when) -> QString {
      const QRect list(0, 0, origin.x() - 2, 1080);
      QImage shot;
      const auto shows = [&] {
        shot = screen();
        return countIn(shot, QRect(origin + beside.topLeft(), beside.size()), kForm) >=
                   beside.width() * beside.height() * 9 / 10 &&
               countIn(shot, list, kForm) >= 600;
      };
      waitFor(shows);
      keep(shot, QStringLiteral("form_page_%1_%2").arg(row.name, when));
      if (!boardAnswers(window, 10000)) return QStringLiteral("the board did not answer");
      if (!shows())
        return QStringLiteral("%1 pixels of the page on the board, %2 in the thumbnail")
            .arg(countIn(shot, QRect(origin + beside.topLeft(), beside.size()), kForm))
            .arg(countIn(shot, list, kForm));
      return QString();
    };

    {
      RealBoard board;
      const QString failure = board.start({document});
      ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
      const QString window = board.window();
      const std::optional<QPoint> origin = shownPage(kPage);
      ASSERT_TRUE(origin) << "the document's page is not on the screen";
      const QStringList oldDialogs = windows("^Insert web linker$");
      menuEntry(window, 4, {"Up"});  // insert: web page, its last entry
      const QString dialog = newWindow("^Insert web linker$", oldDialogs);
      ASSERT_FALSE(dialog.isEmpty()) << "no address dialog";
      answer(dialog, QUrl::fromLocalFile(page).toString());
      QString problem = showsWithThumbnail(window, *origin, "typed");
      ASSERT_TRUE(problem.isEmpty()) << "typed: " << problem.toStdString();

      // File > Save writes over the document it came from.
      const QByteArray before = [&] {
        QFile f(document);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
      }();
      menuEntry(window, 0, {"Down", "Down"});  // file: save
      ASSERT_TRUE(waitFor([&] {
        QFile f(document);
        return f.open(QIODevice::ReadOnly) && f.readAll() != before;
      })) << "the document was not saved";
      EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
    }
    {
      // A board started with the saved document: the page loads at open.
      RealBoard board;
      const QString failure = board.start({document});
      ASSERT_TRUE(failure.isEmpty()) << "reopened: " << failure.toStdString();
      const std::optional<QPoint> origin = shownPage(kPage);
      ASSERT_TRUE(origin) << "the reopened document's page is not on the screen";
      const QString problem = showsWithThumbnail(board.window(), *origin, "reopened");
      ASSERT_TRUE(problem.isEmpty()) << "reopened: " << problem.toStdString();
      EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
    }
  }
}

// --- Formulas with form controls ------------------------------------------------------------

// Dark pixels of `area` and the width from the leftmost to the rightmost:
// a formula's "x =" and its control's "answer" lie far apart on one line.
struct Ink {
  int pixels = 0;
  int span = 0;
};
Ink inkIn(const QImage& image, const QRect& area, int below) {
  const QRect r = area & image.rect();
  Ink ink;
  int left = r.right() + 1, right = r.left() - 1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      if (qGray(image.pixel(x, y)) >= below) continue;
      ++ink.pixels;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  ink.span = ink.pixels ? right - left + 1 : 0;
  return ink;
}

// Where the page list shows the page, left of the board's view: the
// commonest colour there that is not the list's white (the page's own,
// tinted when the page is the one chosen), given in `colour`.
QRect thumbnailOf(const QImage& shot, QPoint origin, QColor* colour) {
  QHash<QRgb, int> counts;
  const QRect list = QRect(0, 0, origin.x() - 2, shot.height()) & shot.rect();
  for (int y = list.top(); y <= list.bottom(); ++y)
    for (int x = list.left(); x <= list.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 240) ++counts[shot.pixel(x, y)];
  QRgb page = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), page = it.key();
  QRect found;
  for (int y = list.top(); y <= list.bottom(); ++y)
    for (int x = list.left(); x <= list.right(); ++x)
      if (near(shot.pixel(x, y), QColor(page), 3)) found |= QRect(x, y, 1, 1);
  *colour = QColor(page);
  return found;
}

// A form control inside a formula's text: its markup, and its tag as the
// saved record holds it.
struct FormulaControl {
  const char* name;
  const char* control;
  const char* tag;
};

class FormulaWithControls : public OnTheScreenWithALesson, public ::testing::WithParamInterface<FormulaControl> {};

// Tools, Formula Input; the markup typed into the panel and inserted with
// the keyboard; the formula saved; a board started on the document shows
// it on the page and in the page list and exports it to PDF.
TEST_P(FormulaWithControls, GoesInIsSavedOpensAndExports) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftoppm").isEmpty(), "pdftoppm (poppler-utils)");
  const FormulaControl& row = GetParam();
  // The formula goes to the page's press point, (400, 300) on a board just
  // started; 26 points high, its control right of "x =".
  const QRect formula(390, 290, 560, 170);
  const QString name = QString::fromLatin1(row.name);
  const QString markup =
      QStringLiteral("<math><mi>x</mi><mo>=</mo><mtext>%1</mtext></math>").arg(QString::fromLatin1(row.control));
  QImage shot;
  // The formula on the page on the screen: "x =" and the control's text,
  // on one line.
  const auto formulaShows = [&](QPoint origin, const QString& when) {
    const QRect area(origin + formula.topLeft(), formula.size());
    Ink ink;
    std::optional<QPoint> shown;
    waitFor([&] {
      shot = screen();
      ink = inkIn(shot, area, 110);
      return pageShows(shot, lessonPage(), &shown) && shown == origin && ink.pixels >= 150 && ink.span >= 100;
    });
    keep(shot, QStringLiteral("formula_%1_%2").arg(name, when));
    ASSERT_TRUE(shown == origin) << when.toStdString() << ": the page is not on the screen where it was";
    EXPECT_GE(ink.pixels, 150) << when.toStdString() << ": dark pixels of the formula";
    EXPECT_GE(ink.span, 100) << when.toStdString() << ": width of the formula's ink";
  };

  {
    RealBoard board;
    const QString failure = board.open(document_, lessonPage());
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString window = board.window();
    std::optional<QPoint> origin;
    ASSERT_TRUE(pageShows(screen(), lessonPage(), &origin));

    // The panel: a window of the board's of 600 x 500. Keys can come while
    // the window manager still hands the focus over and open no menu: as a
    // person does, the menu is closed and taken again until the panel shows.
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    QString panel;
    const auto panelShows = [&] {
      for (const QString& id : windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")))
        if (!before.contains(id) && geometryOf(id).size() == QSize(600, 500)) panel = id;
      return !panel.isEmpty();
    };
    bool again = false;
    waitFor([&] {
      if (std::exchange(again, true)) keys(window, {"Escape", "Escape"});  // a menu left open
      menuEntry(window, 5, {"Up", "Up", "Up"});  // tools: formula input, third from the end
      return waitFor(panelShows, 10000);
    });
    if (panel.isEmpty()) keep(screen(), QStringLiteral("formula_%1_no_panel").arg(name));
    ASSERT_FALSE(panel.isEmpty()) << "no formula panel";
    xdotool({"windowfocus", "--sync", panel, "type", "--delay", "20", markup});
    // The preview lays the markup out: the control shows in it.
    const QRect preview = geometryOf(panel).adjusted(12, 150, -12, -80);
    waitFor([&] {
      shot = screen();
      return inkIn(shot, preview, 110).span >= 100;
    });
    keep(shot, QStringLiteral("formula_%1_preview").arg(name));
    // Tab leaves the field for Insert, the first button.
    keys(panel, {"Tab", "space"});
    const auto panelGone = [&] {
      return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(panel);
    };
    ASSERT_TRUE(waitFor(panelGone)) << "the panel stayed";
    ASSERT_NO_FATAL_FAILURE(formulaShows(*origin, "inserted")) << "the board ended at the insert";
    ASSERT_TRUE(boardAnswers(window, 10000)) << "the board did not answer after the insert";

    const auto pages = board.save(document_, [&](const std::vector<std::unique_ptr<PageScene>>& saved) {
      for (BaseObject* o : saved.front()->objectList())
        if (auto* math = qobject_cast<MathObject*>(o)) return math->mathML().contains(QLatin1String(row.tag));
      return false;
    });
    ASSERT_FALSE(pages.empty()) << "the document was not saved with the formula";
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
  }
  {
    // A board started on the saved document draws the formula at open, on
    // the page and in the page list's thumbnail.
    RealBoard board;
    const QString failure = board.open(document_, lessonPage());
    ASSERT_TRUE(failure.isEmpty()) << "reopened: " << failure.toStdString();
    const QString window = board.window();
    std::optional<QPoint> origin;
    ASSERT_TRUE(pageShows(screen(), lessonPage(), &origin));
    ASSERT_NO_FATAL_FAILURE(formulaShows(*origin, "reopened"));
    QRect thumb;
    int thumbInk = 0;
    waitFor([&] {
      shot = screen();
      QColor colour;
      thumb = thumbnailOf(shot, *origin, &colour);
      if (thumb.width() < 100) return false;
      const double s = thumb.width() / 1918.0;
      const QRect scaled(thumb.x() + int(formula.x() * s), thumb.y() + int(formula.y() * s),
                         int(formula.width() * s) + 1, int(formula.height() * s) + 1);
      // The formula's ink and its control's box, darker or lighter than the flat page.
      thumbInk = scaled.width() * scaled.height() - countIn(shot, scaled, colour, 8);
      return thumbInk >= 6;
    });
    keep(shot.copy(0, 0, origin->x(), 400), QStringLiteral("formula_%1_thumbnail").arg(name));
    EXPECT_GE(thumb.width(), 100) << "no thumbnail of the page";
    EXPECT_GE(thumbInk, 6) << "the thumbnail does not show the formula";
    ASSERT_TRUE(boardAnswers(window, 10000)) << "the reopened board did not answer";

    // File > Export to a PDF: the formula in it as on the page.
    const QString pdf = files_.filePath(name + ".pdf");
    const QStringList old = windows("^Export$");
    menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down"});  // file: export
    const QString dialog = newWindow("^Export$", old);
    ASSERT_FALSE(dialog.isEmpty()) << "no export dialog";
    answer(dialog, pdf);
    QImage rendered;
    const QString picture = files_.filePath(name + "_pdf");
    waitFor([&] {
      if (!QFileInfo(pdf).isFile()) return false;
      QFile::remove(picture + ".png");
      QProcess pdftoppm;
      pdftoppm.setStandardErrorFile(QProcess::nullDevice());  // a PDF still being written says so
      pdftoppm.start("pdftoppm", {"-r", "150", "-png", "-singlefile", pdf, picture});
      pdftoppm.waitForFinished(testsupport::Scaled(60000));
      rendered = QImage(picture + ".png");
      return !rendered.isNull();
    });
    ASSERT_FALSE(rendered.isNull()) << "no whole PDF";
    keep(rendered, QStringLiteral("formula_%1_pdf").arg(name));
    // Where the PDF shows the page: its colour.
    QRect page;
    for (int y = 0; y < rendered.height(); ++y)
      for (int x = 0; x < rendered.width(); ++x)
        if (near(rendered.pixel(x, y), lessonPage(), 4)) page |= QRect(x, y, 1, 1);
    ASSERT_GE(page.width(), rendered.width() / 2) << "the PDF does not show the page";
    const double s = page.width() / 1918.0;
    const QRect scaled(page.x() + int(formula.x() * s), page.y() + int(formula.y() * s), int(formula.width() * s),
                       int(formula.height() * s));
    const Ink ink = inkIn(rendered, scaled, 140);
    EXPECT_GE(ink.pixels, 60) << "PDF: dark pixels of the formula";
    EXPECT_GE(ink.span, int(100 * s)) << "PDF: width of the formula's ink";
    EXPECT_TRUE(boardAnswers(window, 10000)) << "the board did not answer after the export";
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, FormulaWithControls,
    ::testing::Values(FormulaControl{"text_field", "<input value=\"answer\"/>", "<input"},
                      FormulaControl{"text_area", "<textarea>answer</textarea>", "<textarea"},
                      FormulaControl{"select", "<select><option>answer</option></select>", "<select"},
                      FormulaControl{"button", "<button>answer</button>", "<button"}),
    [](const ::testing::TestParamInfo<FormulaControl>& info) { return std::string(info.param.name); });

// --- Page commands after File > Open ---------------------------------------------------------

TEST_F(PageCommands, FollowTheDocumentOpened) {
  const QColor severalColour(240, 255, 224), oneColour(224, 236, 255);
  const QString several = files_.filePath("three pages.lmz");
  const QString one = files_.filePath("one page.lmz");
  ASSERT_TRUE(writeDocument(several, severalColour, 3));
  ASSERT_TRUE(writeDocument(one, oneColour));

  RealBoard board;
  const QString failure = board.start({several});
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // Each row: how the document comes, which, and the state the teacher
  // must see of Previous Page and Next Page on the toolbar. A document
  // opens on its last page.
  const struct {
    const char* name;
    QString path;
    bool fromMenu;
    QColor colour;
    Command previous, next;
  } rows[] = {
      {"several_pages_from_the_command_line", several, false, severalColour, Command::Enabled, Command::Disabled},
      {"one_page_through_file_open", one, true, oneColour, Command::Disabled, Command::Disabled},
      {"several_pages_through_file_open", several, true, severalColour, Command::Enabled, Command::Disabled},
      {"one_page_again", one, true, oneColour, Command::Disabled, Command::Disabled},
  };
  for (const auto& row : rows) {
    if (row.fromMenu) {
      const QString problem = openThroughMenu(window, row.path);
      if (!problem.isEmpty()) {
        ADD_FAILURE() << row.name << ": " << problem.toStdString();
        continue;
      }
    }
    if (!shownPage(row.colour)) {
      ADD_FAILURE() << row.name << ": the document's page is not on the screen";
      keep(screen(), QStringLiteral("page_commands_") + row.name);
      continue;
    }
    QImage shot;
    Command previous = Command::Missing, next = Command::Missing;
    waitFor([&] {
      shot = screen();
      previous = toolbarIcon(shot, ":/UI/Icon/view_lastpage.png").state;
      next = toolbarIcon(shot, ":/UI/Icon/view_nextpage.png").state;
      return previous == row.previous && next == row.next;
    });
    keep(shot, QStringLiteral("page_commands_") + row.name);
    EXPECT_EQ(named(previous), std::string(named(row.previous))) << row.name << ": Previous Page";
    EXPECT_EQ(named(next), std::string(named(row.next))) << row.name << ": Next Page";
  }
}

}  // namespace
