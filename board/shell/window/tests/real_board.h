// The built board run on the test's X server with a document of marked
// pages, and the screen read back: what the tests that drive the real
// program share. Header-only, as each of them links the board's window
// library already.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"

namespace xdrive {

// The whole screen of the X server.
inline QImage screen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool near(QRgb p, QColor c, int by = 30) {
  return qAbs(qRed(p) - c.red()) <= by && qAbs(qGreen(p) - c.green()) <= by && qAbs(qBlue(p) - c.blue()) <= by;
}

// Pixels near `colour` inside `area` of the screen.
inline int countIn(const QImage& shot, const QRect& area, QColor colour, int by = 30) {
  const QRect r = area & shot.rect();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += near(shot.pixel(x, y), colour, by);
  return n;
}

// Pages of one colour with the marker: where it shows gives the page's
// origin on the screen, and its colour tells which document is shown.
// `fill` puts what a test wants on each page.
inline bool writeDocument(const QString& path, QColor colour, int pageCount = 1,
                          const std::function<void(PageScene&)>& fill = {}) {
  std::vector<std::unique_ptr<PageScene>> pages;
  QList<PageScene*> list;
  for (int n = 0; n < pageCount; ++n) {
    auto page = std::make_unique<PageScene>();
    page->setSceneRect(0, 0, 1918, 1078);
    page->setPageColor(colour);
    QPixmap background(1918, 1078);
    background.fill(colour);
    {
      QPainter marking(&background);
      marking.fillRect(QRect(kMarker, QSize(12, 12)), QColor(255, 140, 0));
    }
    page->setBackgroundImage(background);
    page->setBackgroundLayout(0);
    if (fill) fill(*page);
    list.append(page.get());
    pages.push_back(std::move(page));
  }
  return docfile::saveDocumentFile(path, QSizeF(1918, 1078), list);
}

// The pages of the document at `path` as the board saved it; empty when it
// does not read.
inline std::vector<std::unique_ptr<PageScene>> readBack(const QString& path) {
  std::vector<std::unique_ptr<PageScene>> pages;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return pages;
  const docfile::ReadResult read = docfile::readDocument(&f, nullptr);
  for (PageScene* p : read.pages) pages.emplace_back(p);
  if (read.status != docfile::ReadStatus::Ok) pages.clear();
  return pages;
}

// A page of `colour` shows on `shot`: its marker, and the page's colour
// beside it. Where the marker puts the page's origin in `origin`.
inline bool pageShows(const QImage& shot, QColor colour, std::optional<QPoint>* origin = nullptr) {
  const std::optional<QPoint> o = pageOrigin(shot);
  if (origin) *origin = o;
  return o && shot.rect().contains(*o + kMarker + QPoint(30, 30)) &&
         near(shot.pixel(*o + kMarker + QPoint(30, 30)), colour, 4);
}

// The board program from a private folder with a private home, its window
// maximised by openbox; killed when a test leaves it running.
class RealBoard {
 public:
  RealBoard() = default;
  RealBoard(const RealBoard&) = delete;
  RealBoard& operator=(const RealBoard&) = delete;
  ~RealBoard() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
      process_.waitForFinished(testsupport::Scaled(60000));
    }
  }
  QString window() const { return window_; }
  // The temporary folder the program is started with (TMPDIR); its home
  // when none is given.
  void setTemp(const QString& temp) { temp_ = temp; }
  QString folder() const { return program_.path(); }
  QString home() const { return home_.path(); }
  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() == QProcess::Running; }
  // What the board wrote to its standard error so far: its log.
  QByteArray errorOutput() {
    errors_ += process_.readAllStandardError();
    return errors_;
  }
  // Ended by itself with exit code 0.
  bool endedCleanly() const {
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }

  // Empty when it started and fills the screen, else what went wrong.
  // `install` adds to the program's folder before it starts; the window
  // comes within `windowMs` (before scaling), after the lesson is read.
  QString start(const QStringList& arguments, const std::function<void(const QString&)>& install = {},
                int windowMs = 60000) {
    if (!program_.isValid() || !home_.isValid()) return "no folders";
    if (!installBoard(program_.path())) return "no program";
    if (install) install(program_.path());
    if (!runBoard(process_, program_.path(), arguments, temp_.isEmpty() ? home_.path() : temp_, home_.path()))
      return "it did not start";
    window_ = newWindow("^WhiteBoard_Vrk$", {}, windowMs);
    if (window_.isEmpty()) return "no window";
    if (!waitMaximised(window_)) return "the window manager did not maximise it";
    return QString();
  }

  // Started with `document`: empty when its page of `colour` shows, else
  // what went wrong.
  QString open(const QString& document, QColor colour, const std::function<void(const QString&)>& install = {},
               int windowMs = 60000) {
    const QString failure = start({document}, install, windowMs);
    if (!failure.isEmpty()) return failure;
    if (!waitFor([&] { return pageShows(screen(), colour); })) return "the document's page is not on the screen";
    return QString();
  }

  // TERM, and whether the program ended within `ms` (before scaling).
  bool terminate(int ms) {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    return process_.waitForFinished(testsupport::Scaled(ms));
  }

  // File > Save over the document it was started with, then that document
  // read back once `holds` accepts it; empty pages when it never did.
  std::vector<std::unique_ptr<PageScene>> save(
      const QString& document, const std::function<bool(const std::vector<std::unique_ptr<PageScene>>&)>& holds) {
    const QDateTime before = QFileInfo(document).lastModified();
    const qint64 size = QFileInfo(document).size();
    menuEntry(window_, 0, {"Down", "Down"});  // file: save
    std::vector<std::unique_ptr<PageScene>> pages;
    waitFor([&] {
      const QFileInfo now(document);
      if (now.lastModified() == before && now.size() == size) return false;
      pages = readBack(document);
      return !pages.empty() && holds(pages);
    });
    return pages;
  }

 private:
  QTemporaryDir program_, home_;
  QString temp_;
  QProcess process_;
  QByteArray errors_;
  QString window_;
};

// Openbox on the test's X server, and a folder for the test's files; the
// test is skipped where xdotool, openbox or the X server is missing.
class OnTheScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("xdotool"), {"version"}) == 0, "xdotool");
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("openbox"), {"--version"}) == 0, "openbox");
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(openbox_.start()) << "openbox did not take the screen";
    ASSERT_TRUE(files_.isValid());
  }

  testsupport::Openbox openbox_;
  QTemporaryDir files_;
};

// ... with the lesson the board starts with: one marked page of lessonPage().
class OnTheScreenWithALesson : public OnTheScreen {
 public:
  static QColor lessonPage() { return QColor(250, 246, 232); }

 protected:
  void SetUp() override {
    OnTheScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    document_ = files_.filePath("lesson.lmz");
    ASSERT_TRUE(writeDocument(document_, lessonPage()));
  }

  QString document_;
};

}  // namespace xdrive
