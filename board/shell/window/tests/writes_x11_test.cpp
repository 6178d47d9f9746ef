// Files the built board writes under a name the teacher typed, on a real X
// server (Xvfb) under openbox, driven through XTest: the PDF and picture
// exports and the print to a file, aimed at a named pipe, a folder, a full
// file system and a read-only one, keep the board answering, say so, keep
// what was at the name and leave TERM working; a Save onto a full file
// system names the system's reason. A lesson at the page limit takes no new
// page by any route and says so, and saves whole.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "board/objects/audio_object.h"
#include "board/objects/video_object.h"
#include "board/resources/board_resources.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/stays_mapped.h"
#include "board/shell/window/whiteboard.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/small_fs.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"

// Last: its macros (None, Bool) would break the toolkit's headers.
#include <X11/Xlib.h>

namespace {

using namespace xdrive;

const QColor kPage = OnTheScreenWithALesson::lessonPage();

QByteArray contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool isFifo(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(testsupport::Scaled(60000)) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

bool chownTree(const QString& path, uid_t uid) {
  if (::chown(QFile::encodeName(path).constData(), uid, uid) != 0) return false;
  if (!QFileInfo(path).isDir()) return true;
  for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    if (!chownTree(path + "/" + name, uid)) return false;
  return true;
}

// The shot of `window`'s area of the screen, inside the window manager's frame.
QImage shotOf(const QString& window) {
  testsupport::XServer x;
  const testsupport::XRect r = x.geometry(window.toULong());
  return screen().copy(QRect(r.x, r.y, r.width, r.height));
}

// The window manager's close asked of `window`, as its title bar's close
// button asks: a window already gone takes nothing, where a key would go on
// to the board's own window (whose Escape closes the board).
void askToClose(const QString& window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const auto old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window.toULong();
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window.toULong(), False, NoEventMask, &e);
  XSync(display, False);
  XSetErrorHandler(old);
  XCloseDisplay(display);
}

// How the board's message box with `text` looks: drawn here under the
// board's skin and font, never shown on the screen.
QImage messageLooks(const QString& text) {
  static const bool styled = [] {
    initBoardResources();
    WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss"));
    QFont font = QApplication::font();
    font.setPointSize(11);
    QApplication::setFont(font);
    return true;
  }();
  (void)styled;
  QMessageBox box(QMessageBox::Information, QStringLiteral("ZEVBoard"), text);
  box.setAttribute(Qt::WA_DontShowOnScreen);
  box.show();
  QApplication::processEvents();
  const QImage looks = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  box.hide();
  return looks;
}

// The message box `window` of the board shows `text`: its pixels are those
// of the box drawn here with that text, but for a few (a reason of another
// wording differs in hundreds).
bool boxSays(const QString& window, const QString& text) {
  const QImage expected = messageLooks(text);
  const QImage shot = shotOf(window);
  if (qAbs(shot.width() - expected.width()) > 2 || qAbs(shot.height() - expected.height()) > 2) return false;
  int differ = 0;
  for (int y = 0; y < qMin(shot.height(), expected.height()); ++y)
    for (int x = 0; x < qMin(shot.width(), expected.width()); ++x)
      differ += !near(shot.pixel(x, y), QColor(expected.pixel(x, y)), 24);
  return differ <= expected.width() * expected.height() / 1000;
}

// --- The commands -------------------------------------------------------------------------

enum class Kind { Pdf, Png, Print };

const char* named(Kind k) {
  switch (k) {
    case Kind::Pdf: return "pdf";
    case Kind::Png: return "png";
    case Kind::Print: return "print";
  }
  return "?";
}

QString suffix(Kind k) { return k == Kind::Png ? QStringLiteral(".png") : QStringLiteral(".pdf"); }

// What the command's dialog does with the name before the board sees it.
enum class Asked {
  Nothing,  // takes it
  Replace,  // asks before replacing what is there: Yes
  Refused,  // says it cannot take it (OK) and stays open: cancelled
  Stays,    // goes into the folder of that name and stays open: cancelled
};

// What the board showed after the command was given a name.
struct Outcome {
  bool dialog = false;  // the command's dialog came
  QString box;          // the board's own message, its window; empty when none came
  bool said = false;    // the message said what it should
};

// File, Export (or Print, its file named in the print dialog) with `name`,
// answered as a person does: the dialog's question, then the board's
// message, each taken away again.
Outcome give(const QString& window, Kind kind, const QString& name, Asked asked, const QString& shot,
             const QString& says = QString()) {
  const QStringList boxesBefore = windows("^ZEVBoard$");
  const QString title = kind == Kind::Print ? QStringLiteral("^Print$") : QStringLiteral("^Export$");
  const QStringList before = windows(title);
  if (kind == Kind::Print) menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down", "Down"});  // file: print
  else menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down"});  // file: export
  const QString dialog = newWindow(title, before);
  Outcome out;
  if (dialog.isEmpty()) return out;
  out.dialog = true;
  // The print dialog offers print.pdf in the home folder: printed there
  // as offered, with no name typed (its field's completion would take the
  // keys that come after the name).
  if (kind == Kind::Print) keys(dialog, {"Return"});
  else answer(dialog, name);
  if (asked == Asked::Replace || asked == Asked::Refused) {
    const QString question = newWindow(title, before + QStringList{dialog});
    if (question.isEmpty()) {
      keep(screen(), shot + "_not_asked");
      return out;
    }
    keep(screen(), shot + "_asked");
    keys(question, {asked == Asked::Replace ? "y" : "Return"});
    waitFor([&] { return !windows(title).contains(question); });
  }
  if (asked == Asked::Refused || asked == Asked::Stays) {
    keep(screen(), shot + "_dialog");
    if (!waitFor([&] {
          if (!windows(title).contains(dialog)) return true;
          askToClose(dialog);
          return false;
        }))
      keep(screen(), shot + "_dialog_stayed");
    return out;
  }
  if (says.isEmpty()) return out;
  out.box = newWindow("^ZEVBoard$", boxesBefore);
  if (!out.box.isEmpty()) {
    out.said = waitFor([&] { return boxSays(out.box, says); }, 20000);
    keep(screen(), shot + "_message");
    keys(out.box, {"Return"});
    waitFor([&] { return !windows("^ZEVBoard$").contains(out.box); });
  }
  return out;
}

// The exported or printed file is whole: a PDF of one page that shows the
// lesson's page, or the page's picture at the screen's size.
QString wholeFile(Kind kind, const QString& path) {
  if (!QFileInfo(path).isFile()) return "no file";
  if (kind == Kind::Png) {
    const QImage picture(path);
    if (picture.size() != QSize(1920, 1080)) return "the picture does not decode whole";
    if (!near(picture.pixel(100, 100), kPage, 4)) return "the picture is not the page";
    return QString();
  }
  const QString info = run("pdfinfo", {path});
  if (!info.contains(QRegularExpression("Pages:\\s+1\\n"))) return "pdfinfo: " + info;
  const QString out = QFileInfo(path).absolutePath() + "/" + QFileInfo(path).baseName() + "-shown";
  run("pdftoppm", {"-r", "20", "-png", "-singlefile", path, out});
  const QImage shown(out + ".png");
  if (shown.isNull()) return "pdftoppm drew nothing";
  const QColor middle(shown.pixel(shown.width() / 4, shown.height() / 4));
  if (!near(middle.rgb(), kPage, 6)) return "the PDF does not show the page: " + middle.name();
  return QString();
}

class WritesTo : public OnTheScreenWithALesson {
 protected:
  void SetUp() override {
    OnTheScreenWithALesson::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdfinfo").isEmpty(), "pdfinfo (poppler-utils)");
  }
};

// Each command at a named pipe, a folder, a full file system and a
// read-only one: the board says so (or the dialog keeps the name back),
// keeps answering, leaves what was at the name as it was; the ordinary
// command still writes its file whole, and TERM ends the board.
TEST_F(WritesTo, NamesThatCannotTakeTheFileLeaveTheBoardAnsweringAndWhatWasThere) {
  const QByteArray earlier("what was there before\n");
  struct Row {
    const char* name;
    // Makes the name written; `fs` is the row's own file system.
    std::function<QString(const QString& file, std::unique_ptr<testsupport::SmallFs>& fs)> make;
    std::function<Asked(Kind)> asked;
    std::function<bool(const QString& file)> kept;
    const char* reason;  // in the board's message
  };
  const auto onSmallFs = [&](const QString& file, std::unique_ptr<testsupport::SmallFs>& fs, bool readOnly) {
    fs = std::make_unique<testsupport::SmallFs>(512 * 1024);
    EXPECT_TRUE(fs->ok()) << fs->error();
    const QString name = QString::fromStdString(fs->path()) + "/" + file;
    EXPECT_TRUE(writeFile(name, earlier));
    EXPECT_TRUE(readOnly ? fs->makeReadOnly() : fs->fill()) << fs->error();
    return name;
  };
  const Row rows[] = {
      {"pipe",
       [&](const QString& file, auto&) {
         const QString name = files_.filePath(file);
         EXPECT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0666), 0);
         return name;
       },
       [](Kind k) { return k == Kind::Print ? Asked::Nothing : Asked::Replace; },
       [](const QString& name) { return isFifo(name); },
       "Not a regular file"},
      {"folder",
       [&](const QString& file, auto&) {
         const QString name = files_.filePath(file);
         EXPECT_TRUE(QDir().mkdir(name));
         return name;
       },
       [](Kind k) { return k == Kind::Print ? Asked::Refused : Asked::Stays; },
       [](const QString& name) { return QFileInfo(name).isDir() && QDir(name).isEmpty(); },
       ""},
      {"full",
       [&](const QString& file, auto& fs) { return onSmallFs(file, fs, false); },
       [](Kind) { return Asked::Replace; },
       [&](const QString& name) { return contentOf(name) == earlier; },
       "No space left on device"},
      {"read_only",
       [&](const QString& file, auto& fs) { return onSmallFs(file, fs, true); },
       [](Kind k) { return k == Kind::Print ? Asked::Refused : Asked::Replace; },
       [&](const QString& name) { return contentOf(name) == earlier; },
       "Read-only file system"},
  };
  for (Kind kind : {Kind::Print, Kind::Pdf, Kind::Png}) {
    SCOPED_TRACE(named(kind));
    RealBoard board;
    ASSERT_EQ(board.open(document_, kPage), QString());
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const QString shot = QStringLiteral("writes_%1_%2").arg(named(kind), row.name);
      std::unique_ptr<testsupport::SmallFs> fs;
      const QString target = row.make(QStringLiteral("%1_%2%3").arg(named(kind), row.name, suffix(kind)), fs);
      // The print goes to the name its dialog offers, a link to the row's.
      const QString name = kind == Kind::Print ? board.home() + "/print.pdf" : target;
      if (kind == Kind::Print) ASSERT_TRUE(QFile::link(target, name));
      const Asked asked = row.asked(kind);
      const QString message = (kind == Kind::Png ? QStringLiteral("The picture could not be saved: %1\n%2")
                                                 : QStringLiteral("The PDF file could not be written: %1\n%2"))
                                  .arg(name, row.reason);
      const bool told = asked != Asked::Refused && asked != Asked::Stays;
      const Outcome out = give(board.window(), kind, name, asked, shot, told ? message : QString());
      ASSERT_TRUE(out.dialog) << "the command's dialog did not come";
      if (told) {
        EXPECT_FALSE(out.box.isEmpty()) << "no message";
        EXPECT_TRUE(out.box.isEmpty() || out.said) << "the message does not say " << message.toStdString();
      }
      if (!boardAnswers(board.window())) {
        keep(screen(), shot + "_not_answering");
        FAIL() << "the board stopped answering";
      }
      EXPECT_TRUE(row.kept(target)) << "what was at the name changed";
      if (kind == Kind::Print) EXPECT_TRUE(QFile::remove(name));
      EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(".pdf.").size() +
                    QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(".png.").size(),
                0)
          << "a temporary file was left";
    }
    const QString plain = kind == Kind::Print ? board.home() + "/print.pdf"
                                              : files_.filePath(QStringLiteral("%1_whole%2").arg(named(kind), suffix(kind)));
    ASSERT_TRUE(give(board.window(), kind, plain, Asked::Nothing, "").dialog);
    QString whole = "no file";
    waitFor([&] { return (whole = wholeFile(kind, plain)).isEmpty(); });
    EXPECT_EQ(whole, QString());
    EXPECT_TRUE(windows("^ZEVBoard$").isEmpty()) << "a message for the ordinary command";
    EXPECT_TRUE(board.terminate(60000)) << "TERM did not end the board";
  }
}

// --- A save where no temporary file can be made -------------------------------------------

constexpr uid_t kNobody = 65534;

// The board run as the user nobody, from folders of its own that this user
// may use, on the test's X server.
class BoardAsNobody {
 public:
  BoardAsNobody() = default;
  BoardAsNobody(const BoardAsNobody&) = delete;
  BoardAsNobody& operator=(const BoardAsNobody&) = delete;
  ~BoardAsNobody() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(pid_t(process_.processId()), SIGKILL);
      process_.waitForFinished(testsupport::Scaled(60000));
    }
  }
  QString window() const { return window_; }

  // Empty when it started with `document` and shows its page of `colour`.
  QString open(const QString& document, QColor colour) {
    if (!base_.isValid()) return "no folder";
    ::chmod(QFile::encodeName(base_.path()).constData(), 0755);
    const QDir base(base_.path());
    for (const char* folder : {"program", "home", "tmp", "locks", "processes"})
      if (!base.mkdir(folder)) return "no folders";
    if (!installBoard(base.filePath("program"))) return "no program";
    ::chmod(QFile::encodeName(base.filePath("locks")).constData(), 0700);
    // The X server's cookie, readable by that user.
    const QString cookie = base.filePath("Xauthority");
    const QString xauthority = qEnvironmentVariable("XAUTHORITY");
    if (!xauthority.isEmpty() && !QFile::copy(xauthority, cookie)) return "the X server's cookie did not copy";
    for (const char* owned : {"program", "home", "tmp", "locks", "Xauthority"})
      if (QFileInfo::exists(base.filePath(owned)) && !chownTree(base.filePath(owned), kNobody))
        return "the folders could not be handed to nobody";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("TMPDIR", base.filePath("tmp"));
    env.insert("HOME", base.filePath("home"));
    env.insert("USER", "nobody");
    env.insert("LOGNAME", "nobody");
    env.insert("NORVASH_LOCK_DIR", base.filePath("locks"));
    env.insert("NORVASH_PROC_ROOT", base.filePath("processes"));
    env.remove("XDG_RUNTIME_DIR");
    if (!xauthority.isEmpty()) env.insert("XAUTHORITY", cookie);
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(base.filePath("program"));
    process_.start(base.filePath("program/Zev"), {document});
    if (!process_.waitForStarted(testsupport::Scaled(60000))) return "it did not start";
    window_ = newWindow("^WhiteBoard_Vrk$");
    if (window_.isEmpty())
      return "no window (can nobody reach the X display?): " + QString::fromLocal8Bit(process_.readAllStandardError());
    if (!waitMaximised(window_)) return "the window manager did not maximise it";
    if (!waitFor([&] { return pageShows(screen(), colour); })) return "the document's page is not on the screen";
    return QString();
  }

  bool terminate(int ms) {
    ::kill(pid_t(process_.processId()), SIGTERM);
    return process_.waitForFinished(testsupport::Scaled(ms));
  }

 private:
  // The child drops root before the program runs.
  class AsNobody : public QProcess {
   protected:
    void setupChildProcess() override {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(126);
    }
  };

  QTemporaryDir base_;
  AsNobody process_;
  QString window_;
};

// A lesson the user may write in a class folder where the user may create
// no file: Save on a full file system keeps the lesson byte for byte and
// says so; Save As onto a named pipe there is refused and the board answers;
// TERM ends it. As root every folder may take a file, so the board runs as
// nobody: the test needs root to hand it over and to mount.
TEST_F(WritesTo, ASaveWhereNoTemporaryFileCanBeMadeKeepsTheLessonAndTheBoardAnswering) {
  ASSERT_EQ(::geteuid(), 0u) << "the test needs root: to mount its file system and run the board as nobody";
  testsupport::SmallFs fs(1024 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString folder = QString::fromStdString(fs.path());
  const QString lesson = folder + "/y.lmz";
  const QString pipe = folder + "/z.lmz";
  ASSERT_TRUE(writeDocument(lesson, kPage));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(chownTree(lesson, kNobody) && chownTree(pipe, kNobody));
  const QByteArray before = contentOf(lesson);
  ASSERT_TRUE(fs.fill()) << fs.error();

  BoardAsNobody board;
  ASSERT_EQ(board.open(lesson, kPage), QString());
  const QString window = board.window();

  // A long stroke: the document grows by more than the last block of the
  // file holds.
  const std::optional<QPoint> origin = pageOrigin(screen());
  ASSERT_TRUE(origin);
  QStringList stroke = at(*origin + QPoint(300, 200)) + QStringList{"mousedown", "1"};
  for (int i = 1; i <= 200; ++i) stroke << at(*origin + QPoint(i % 2 ? 900 : 300, 200 + 2 * i)) << "sleep" << "0.02";
  stroke << "mouseup" << "1";
  xdotool(stroke);
  keep(screen(), "writes_nobody_drawn");

  QStringList boxes = windows("^ZEVBoard$");
  menuEntry(window, 0, {"Down", "Down"});  // file: save
  const QString saved = newWindow("^ZEVBoard$", boxes);
  ASSERT_FALSE(saved.isEmpty()) << "no message: the save went through on a full file system";
  const QString full = "The file could not be saved: " + lesson + "\nNo space left on device";
  EXPECT_TRUE(waitFor([&] { return boxSays(saved, full); }, 20000)) << "the message does not say " << full.toStdString();
  keep(screen(), "writes_nobody_full_message");
  keys(saved, {"Return"});
  ASSERT_TRUE(waitFor([&] { return !windows("^ZEVBoard$").contains(saved); }));
  EXPECT_EQ(contentOf(lesson), before) << "the lesson changed";
  ASSERT_TRUE(boardAnswers(window)) << "the board stopped answering after the save";

  boxes = windows("^ZEVBoard$");
  const QStringList dialogs = windows("^Export$");
  menuEntry(window, 0, {"Down", "Down", "Down"});  // file: save as
  const QString dialog = newWindow("^Export$", dialogs);
  ASSERT_FALSE(dialog.isEmpty());
  answer(dialog, pipe);
  const QString replace = newWindow("^Export$", dialogs + QStringList{dialog});
  ASSERT_FALSE(replace.isEmpty());
  keys(replace, {"y"});
  const QString refused = newWindow("^ZEVBoard$", boxes);
  EXPECT_FALSE(refused.isEmpty()) << "no message for the named pipe";
  keep(screen(), "writes_nobody_pipe_message");
  if (!refused.isEmpty()) {
    const QString notRegular = "The file could not be saved: " + pipe + "\nNot a regular file";
    EXPECT_TRUE(waitFor([&] { return boxSays(refused, notRegular); }, 20000))
        << "the message does not say " << notRegular.toStdString();
    keys(refused, {"Return"});
    waitFor([&] { return !windows("^ZEVBoard$").contains(refused); });
  }
  EXPECT_TRUE(isFifo(pipe));
  ASSERT_TRUE(boardAnswers(window)) << "the board stopped answering after the save as";
  EXPECT_EQ(contentOf(lesson), before);
  EXPECT_TRUE(board.terminate(60000)) << "TERM did not end the board";
}


// --- Media a lesson holds ---------------------------------------------------------------

// The video's and the sound's files of a lesson's pages, by name, with their
// bytes as the lesson holds them.
QMap<QString, QByteArray> mediaHeld(const std::vector<std::unique_ptr<PageScene>>& pages) {
  QMap<QString, QByteArray> out;
  for (const auto& page : pages)
    for (BaseObject* o : page->objectList()) {
      QString file;
      if (auto* video = dynamic_cast<VideoObject*>(o)) file = video->filePath();
      else if (auto* audio = dynamic_cast<AudioObject*>(o)) file = audio->clipPath();
      else continue;
      out.insert(QFileInfo(file).fileName(), contentOf(file));
    }
  return out;
}

class MediaHeld : public OnTheScreenWithALesson {};

// A lesson holding a video and a sound, opened by File > Open in a board
// whose temporary folder is full: the board says which files could not be
// restored and why, and after a stroke File > Save writes the lesson back
// with both files whole. Before, nothing was said and the save dropped them.
TEST_F(MediaHeld, ALessonOpenedWithAFullTemporaryFolderSaysSoAndSavesItsMediaWhole) {
  const QByteArray clip = QByteArray("video ") + QByteArray(67 * 1024, 'v');
  const QByteArray sound = QByteArray("sound ") + QByteArray(20 * 1024, 's');
  ASSERT_TRUE(writeFile(files_.filePath("clip.mp4"), clip) && writeFile(files_.filePath("sound.wav"), sound));
  const QString lesson = files_.filePath("media.lmz");
  ASSERT_TRUE(writeDocument(lesson, kPage, 1, [&](PageScene& page) {
    auto* video = new VideoObject;
    video->setFile(files_.filePath("clip.mp4"));
    video->setRect(QRectF(1200, 600, 320, 240));
    page.addObject(video);
    auto* audio = new AudioObject;
    audio->setClipPath(files_.filePath("sound.wav"));
    page.addObject(audio);
  }));
  const QMap<QString, QByteArray> whole{{"clip.mp4", clip}, {"sound.wav", sound}};
  ASSERT_EQ(mediaHeld(readBack(lesson)), whole);

  testsupport::SmallFs fs(1024 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString temp = QString::fromStdString(fs.path()) + "/tmp";
  ASSERT_TRUE(QDir().mkpath(temp));
  RealBoard board;
  board.setTemp(temp);
  ASSERT_EQ(board.open(document_, kPage), QString());
  const QString window = board.window();
  ASSERT_TRUE(fs.fill()) << fs.error();

  QStringList boxes = windows("^ZEVBoard$");
  const QStringList dialogs = windows("^Open File$");
  menuEntry(window, 0, {"Down"});  // file: open
  const QString dialog = newWindow("^Open File$", dialogs);
  ASSERT_FALSE(dialog.isEmpty());
  answer(dialog, lesson);
  const QString said = newWindow("^ZEVBoard$", boxes);
  ASSERT_FALSE(said.isEmpty()) << "nothing was said of the files that could not be restored";
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
  const QString text = "These files of the lesson could not be restored:\nclip.mp4: " + reason + "\nsound.wav: " + reason;
  EXPECT_TRUE(waitFor([&] { return boxSays(said, text); }, 20000)) << "the message does not say " << text.toStdString();
  keep(screen(), "media_unrestored_message");
  keys(said, {"Return"});
  ASSERT_TRUE(waitFor([&] { return !windows("^ZEVBoard$").contains(said); }));
  ASSERT_TRUE(waitFor([&] { return pageShows(screen(), kPage); }));

  const std::optional<QPoint> origin = pageOrigin(screen());
  ASSERT_TRUE(origin);
  QStringList stroke = at(*origin + QPoint(300, 200)) + QStringList{"mousedown", "1"};
  for (int i = 1; i <= 20; ++i) stroke << at(*origin + QPoint(300 + 20 * i, 200 + 5 * i)) << "sleep" << "0.02";
  stroke << "mouseup" << "1";
  xdotool(stroke);
  keep(screen(), "media_drawn");
  boxes = windows("^ZEVBoard$");
  const auto pages = board.save(lesson, [&](const std::vector<std::unique_ptr<PageScene>>& read) {
    return !read.empty() && read.front()->objectList().size() == 3;
  });
  ASSERT_FALSE(pages.empty()) << "the lesson was not saved with the stroke";
  EXPECT_EQ(mediaHeld(pages), whole);
  EXPECT_EQ(windows("^ZEVBoard$"), boxes) << "the save asked or said something";
  ASSERT_TRUE(boardAnswers(window));
  EXPECT_TRUE(board.terminate(60000)) << "TERM did not end the board";
}

// --- The page limit -----------------------------------------------------------------------

// A lesson of as many pages as a lesson holds (or `count`), its first and
// last pages marked.
bool writeFullLesson(const QString& path, int count = docfile::kMaxPages) {
  std::vector<std::unique_ptr<PageScene>> pages;
  QList<PageScene*> list;
  for (int n = 0; n < count; ++n) {
    auto page = std::make_unique<PageScene>();
    page->setSceneRect(0, 0, 1918, 1078);
    page->setPageColor(kPage);
    // The board shows the first page or the last one read.
    if (n == 0 || n == count - 1) {
      QPixmap background(1918, 1078);
      background.fill(kPage);
      QPainter marking(&background);
      marking.fillRect(QRect(kMarker, QSize(12, 12)), QColor(255, 140, 0));
      marking.end();
      page->setBackgroundImage(background);
      page->setBackgroundLayout(0);
    }
    list.append(page.get());
    pages.push_back(std::move(page));
  }
  return docfile::saveDocumentFile(path, QSizeF(1918, 1078), list);
}

class PageLimit : public OnTheScreen {};

// Where the program's toolbar shows a button's icon: the best place in `band`
// for the icon's opaque pixels, drawn at the toolbar's icon size.
std::optional<QPoint> findIcon(const QImage& shot, const char* resource, QSize size = QSize(36, 32),
                               const QRect& band = QRect(0, 20, 1920, 200)) {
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

// A lesson at the page limit opened on the board: every way a person adds a
// page (the new-page key, Insert > New White Page, the toolbar's New White
// Page, the toolbar's Page > Picture Page, Insert > Screen Snapshot Page,
// File > Import of a picture or a presentation) says that the lesson holds
// no more pages and adds none, asking for no picture first, reading no file
// and never leaving the screen; the lesson's file stays as it was, and
// File > Save writes it whole, every page read back. Before, the
// board added the page without a word and the save wrote a lesson that
// opened as destroyed.
TEST_F(PageLimit, NewPageAtTheLimitSaysSoAndTheLessonSavesWhole) {
  const QString lesson = files_.filePath("full.lmz");
  ASSERT_TRUE(writeFullLesson(lesson));
  const QByteArray before = contentOf(lesson);
  // A picture to import: a page of it would show green where the page is.
  const QString picture = files_.filePath("slide.png");
  {
    QImage green(640, 360, QImage::Format_RGB32);
    green.fill(QColor(40, 170, 60));
    ASSERT_TRUE(green.save(picture));
  }
  // Files whose content a refusal must not reach: no picture, no presentation.
  const QString unreadable = files_.filePath("torn.png");
  const QString slides = files_.filePath("slides.pptx");
  for (const QString& name : {unreadable, slides}) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("not what its name says\n"), 23);
  }
  RealBoard board;
  // The board reads the 10000 pages before its window shows.
  ASSERT_EQ(board.open(lesson, kPage, {}, 60000), QString());
  const QString window = board.window();
  std::optional<QPoint> origin;
  ASSERT_TRUE(pageShows(screen(), kPage, &origin));
  const QPoint shownAt = *origin;
  const QString says = "The lesson has 10000 pages, the most a lesson can hold: no page was added.";
  constexpr int kInsertMenu = 4;

  const auto click = [](const char* icon) {
    const std::optional<QPoint> at = findIcon(screen(), icon);
    if (at) xdotool(xdrive::at(*at) + QStringList{"click", "1"});
    return at.has_value();
  };
  // File > Import of `file`, named in its dialog.
  const auto import = [&](const QString& file) {
    const QStringList dialogs = windows("^Import$");
    if (!menuEntry(window, 0, {"Down", "Down", "Down", "Down"})) return false;  // file: import
    const QString dialog = newWindow("^Import$", dialogs);
    if (dialog.isEmpty()) return false;
    answer(dialog, file);
    return true;
  };
  struct Route {
    const char* name;
    std::function<bool()> give;  // false when the route's control was not found
  };
  const Route routes[] = {
      {"new_page_key", [&] {
         keys(window, {"shift+k"});  // the board's key for a new white page
         return true;
       }},
      {"insert_menu_new_white_page", [&] { return menuEntry(window, kInsertMenu, {}); }},
      {"toolbar_new_white_page", [&] { return click(":/UI/Icon/insert_newpage.png"); }},
      {"toolbar_page_picture_page", [&] {
         // The Page button's menu: pressed until it shows, then its second entry.
         const std::optional<QPoint> at = findIcon(screen(), ":/UI/Icon/insert_page.png");
         if (!at) return false;
         const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
         xdotool(xdrive::at(*at) + QStringList{"mousedown", "1"});
         const QString menu = newBoardWindow(before, 40);
         xdotool({"mouseup", "1"});
         if (menu.isEmpty()) return false;
         keep(screen(), "limits_page_menu");
         xdotool({"key", "--delay", "60", "Down", "Down", "Return"});
         return true;
       }},
      {"insert_menu_screen_snapshot_page", [&] { return menuEntry(window, kInsertMenu, {"Down"}); }},
      {"file_import_picture", [&] { return import(picture); }},
      // Neither read nor converted: what is in them is never looked at.
      {"file_import_unreadable_picture", [&] { return import(unreadable); }},
      {"file_import_presentation", [&] { return import(slides); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const QStringList boxes = windows("^ZEVBoard$");
    const QStringList dialogs = windows("^Open File$");
    // No route takes the board off the screen, as a screen page would.
    StaysMapped watched(window);
    ASSERT_TRUE(route.give()) << "the route's control was not found";
    const QString box = newWindow("^ZEVBoard$", boxes);
    keep(screen(), QStringLiteral("limits_%1_message").arg(route.name));
    EXPECT_EQ(windows("^Open File$"), dialogs) << "a picture was asked for";
    ASSERT_FALSE(box.isEmpty()) << "no message: a page went in past the limit";
    EXPECT_TRUE(waitFor([&] { return boxSays(box, says); }, 20000))
        << "the message does not say " << says.toStdString();
    keys(box, {"Return"});
    ASSERT_TRUE(waitFor([&] { return !windows("^ZEVBoard$").contains(box); }));
    // The lesson's page is still the one shown, where it was: no white
    // page, picture or shot of the screen came.
    EXPECT_TRUE(waitFor([&] { return pageShows(screen(), kPage, &origin) && origin == shownAt; }))
        << "the page shown changed";
    keep(screen(), QStringLiteral("limits_%1_after").arg(route.name));
    watched.stop();
    EXPECT_GT(watched.looks(), 0);
    EXPECT_EQ(watched.unmapped(), 0) << "the board left the screen in " << watched.unmapped() << " of "
                                     << watched.looks() << " looks";
    EXPECT_EQ(contentOf(lesson), before);
    EXPECT_FALSE(board.errorOutput().contains(QFile::encodeName(slides))) << "the presentation was converted";
  }

  const auto saved = board.save(lesson, [](const std::vector<std::unique_ptr<PageScene>>& pages) {
    return int(pages.size()) == docfile::kMaxPages;
  });
  EXPECT_EQ(int(saved.size()), docfile::kMaxPages) << "the saved lesson does not read back whole";
  EXPECT_TRUE(windows("^ZEVBoard$").isEmpty()) << "a message for the save";
  ASSERT_TRUE(boardAnswers(window)) << "the board stopped answering";
  EXPECT_TRUE(board.terminate(60000)) << "TERM did not end the board";
}

// A lesson of 9999 pages opened by File > Open over a one-page lesson of
// another colour: its progress shows while it is read, and what a teacher
// does meanwhile (Escape, which asks whether to exit; the new-page key; a page
// key; a click on the page; the window manager's close) acts on nothing, then
// or after: no question, no page added, the lesson's last page shown and
// saved back whole. Before, nothing showed, and everything was played once
// the open ended: the exit question came up.
TEST_F(PageLimit, InputDuringALongOpenActsOnNothingAndTheProgressShows) {
  constexpr int kPages = docfile::kMaxPages - 1;
  const QColor before(232, 246, 250);
  const QString first = files_.filePath("first.lmz");
  ASSERT_TRUE(writeDocument(first, before));
  const QString lesson = files_.filePath("long.lmz");
  ASSERT_TRUE(writeFullLesson(lesson, kPages));
  RealBoard board;
  ASSERT_EQ(board.open(first, before), QString());
  const QString window = board.window();
  std::optional<QPoint> origin;
  ASSERT_TRUE(pageShows(screen(), before, &origin));

  const QStringList dialogs = windows("^Open File$");
  ASSERT_TRUE(menuEntry(window, 0, {"Down"}));  // file: open
  const QString dialog = newWindow("^Open File$", dialogs);
  ASSERT_FALSE(dialog.isEmpty()) << "no file dialog";
  const QStringList boxes = windows("^ZEVBoard$");
  answer(dialog, lesson);
  const QString progress = newWindow("^ZEVBoard$", boxes);
  ASSERT_FALSE(progress.isEmpty()) << "no progress shown during the open";
  const QImage shown = screen();
  keep(shown, "long_open_progress");
  EXPECT_FALSE(pageShows(shown, kPage)) << "the lesson showed before its progress went";

  keys(window, {"Escape", "shift+k", "Right"});
  xdotool(at(*origin + QPoint(600, 400)) + QStringList{"click", "1"});
  askToClose(window);
  // Made while the progress showed, so during the open.
  ASSERT_TRUE(windows("^ZEVBoard$").contains(progress))
      << "the open ended before the input was made: the lesson is too short for this machine";
  keep(screen(), "long_open_input_made");

  ASSERT_TRUE(waitFor([&] { return !windows("^ZEVBoard$").contains(progress) && pageShows(screen(), kPage); }))
      << "the lesson did not show";
  keep(screen(), "long_open_shown");
  // The board has taken every event queued before this round trip through
  // its menu: none of them brought a question or a message.
  ASSERT_TRUE(boardAnswers(window)) << "the board stopped answering";
  EXPECT_TRUE(windows("^ZEVBoard$").isEmpty()) << "input made during the open acted after it";
  EXPECT_TRUE(board.running());
  EXPECT_TRUE(pageShows(screen(), kPage)) << "the page shown changed";

  const auto saved = board.save(lesson, [&](const std::vector<std::unique_ptr<PageScene>>& pages) {
    return int(pages.size()) >= kPages;
  });
  EXPECT_EQ(int(saved.size()), kPages) << "a page was added or lost";
  EXPECT_TRUE(board.terminate(60000)) << "TERM did not end the board";
}

}  // namespace
