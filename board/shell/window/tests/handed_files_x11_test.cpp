// Files handed to the built board on a real X server (Xvfb) under openbox:
// a "file:" address put on the clipboard as a file manager puts it and
// pasted from the Edit menu, or dragged from another program's window onto
// the page. A named pipe, a folder, /dev/zero or a file over its cap, under
// the names a teacher uses, inserts nothing and never stops the board. And
// the pictures a person picks for the texture and object pens and the covers
// of the spotlight and the curtain: taken only within the limits a saved
// picture is read back with.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <typeinfo>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/image_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/common/tests/handed_pages.h"
#include "board/objects/tests/big_png.h"
#include "board/objects/text_object.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"

namespace {

using namespace xdrive;

const QColor kPage = OnTheScreenWithALesson::lessonPage();

// A window of another program that a file is dragged from, as from a file
// manager: pressed, the drag starts with the file's address; the pointer
// goes to `target` until the board takes the drag, and is released there.
class DragSource : public QWidget {
 public:
  DragSource() {
    setWindowTitle(QStringLiteral("handed files"));
    resize(160, 120);
  }
  QList<QUrl> urls;
  std::function<QMimeData*()> content;  // else the urls
  QPoint target;
  bool taken = false;  // the board said it would take the drop
  bool ended = false;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 90, 200)); }
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    QMimeData* data = content ? content() : new QMimeData;
    if (!content) data->setUrls(urls);
    drag->setMimeData(data);
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction a) { taken = taken || a != Qt::IgnoreAction; });
    QTimer stir;
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    connect(&stir, &QTimer::timeout, this, [&] {
      // Released once the board takes it, or after a long while (the row
      // then fails on its control).
      if (taken || clock.elapsed() > testsupport::Scaled(30000)) {
        stir.stop();
        xdotool(at(target) + QStringList{"mouseup", "1"});
        return;
      }
      xdotool(at(target + QPoint(++n % 2 * 3, 0)));
    });
    stir.start(30);
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    stir.stop();
    ended = true;
  }
};

class HandedFiles : public OnTheScreenWithALesson {
 protected:
  // The address on the clipboard as a file manager puts it; Edit, Paste by
  // keys (the first entry open on a page with nothing to undo or select).
  void paste(const QString& window, const QString& path) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    pasteData(window, data);
  }
  // Content on the clipboard as a browser or an office program puts it.
  void pasteData(const QString& window, QMimeData* data) {
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    menuEntry(window, 1, {});
  }

  // Dragged from another window and dropped on the page at `on`; whether
  // the board took the drag.
  // One window for every drop: the board may ask for a drop's data after
  // the drag ended, from the window it came from.
  bool drop(const QString& path, QPoint on) { return drop(path, {}, on); }
  bool drop(const std::function<QMimeData*()>& content, QPoint on) { return drop(QString(), content, on); }
  bool drop(const QString& path, const std::function<QMimeData*()>& content, QPoint on) {
    if (!source_) {
      source_ = std::make_unique<DragSource>();
      // Clear of the board's side dock, which stays above the board.
      source_->move(1650, 820);
      source_->show();
      if (!QTest::qWaitForWindowExposed(source_.get(), testsupport::Scaled(60000))) return false;
    }
    xdotool({"windowactivate", "--sync", QString::number(source_->winId())});
    DragSource& source = *source_;
    source.urls = {QUrl::fromLocalFile(path)};
    source.content = content;
    source.target = on;
    source.taken = source.ended = false;
    const QPoint from = source.mapToGlobal(source.rect().center());
    xdotool(at(from));
    xdotool(at(from) + QStringList{"mousedown", "1"});
    // The press starts the drag in this program's event loop.
    waitFor([&] { return source.ended; });
    return source.taken;
  }

  std::unique_ptr<DragSource> source_;
};

// Every file a paste or a drop hands the board that is no regular file
// within its cap: named as a page, a note, a picture and a clip, a named
// pipe (no writer ever comes), a folder, /dev/zero and a file over the cap
// of its kind. The board answers after each, inserts nothing for any, and
// TERM ends it at once; a regular page pasted and dropped last goes in.
TEST_F(HandedFiles, PastedOrDroppedFilesThatAreNoRegularFilesInsertNothing) {
  const QDir root(files_.path());
  const struct {
    const char* name;
    qint64 cap;
  } names[] = {{"lesson.html", TextObject::kMaxFileBytes},
               {"notes.txt", FileCaps::kEmbedded},
               {"picture.png", FileCaps::kPicture},
               {"clip.mp4", FileCaps::kEmbedded}};
  QStringList handed;
  for (const auto& n : names) {
    for (const char* kind : {"pipe", "folder", "zero", "over"}) {
      ASSERT_TRUE(root.mkpath(kind));
      const QString path = root.filePath(QString::fromLatin1(kind) + "/" + n.name);
      const QByteArray native = QFile::encodeName(path);
      if (QLatin1String(kind) == QLatin1String("pipe")) {
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
      } else if (QLatin1String(kind) == QLatin1String("folder")) {
        ASSERT_TRUE(root.mkpath(path));
      } else if (QLatin1String(kind) == QLatin1String("zero")) {
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
      } else {
        QFile over(path);
        ASSERT_TRUE(over.open(QIODevice::WriteOnly));
        ASSERT_TRUE(over.resize(n.cap + 1));  // sparse: no disk space
      }
      handed << path;
    }
  }
  const QString control = root.filePath("lesson-page.html");
  {
    QFile page(control);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>handed control</p>");
  }

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  const QPoint onPage(1300, 700);

  // A board stuck on a file is shown, then TERM tried on it; the fixture
  // kills what is left.
  const auto stuck = [&](const QString& how) {
    keep(screen(), "handed_files_stuck");
    ADD_FAILURE() << "the board stopped answering after " << how.toStdString();
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the stuck board";
  };
  for (const QString& path : handed) {
    const QString how = "a paste of " + root.relativeFilePath(path);
    SCOPED_TRACE(how.toStdString());
    paste(window, path);
    if (!boardAnswers(window, 30000)) return stuck(how);
  }
  keep(screen(), "handed_files_after_pastes");
  for (const QString& path : handed) {
    const QString how = "a drop of " + root.relativeFilePath(path);
    SCOPED_TRACE(how.toStdString());
    EXPECT_TRUE(drop(path, onPage)) << "the board did not take the drag";
    if (!boardAnswers(window, 30000)) return stuck(how);
  }
  keep(screen(), "handed_files_after_drops");

  // The controls: the same routes with a regular page.
  paste(window, control);
  ASSERT_TRUE(boardAnswers(window, 30000));
  EXPECT_TRUE(drop(control, onPage)) << "the board did not take the drag";
  ASSERT_TRUE(boardAnswers(window, 30000));
  keep(screen(), "handed_files_controls");

  // Saved: the two control pages and nothing else.
  const QDateTime before = QFileInfo(document_).lastModified();
  menuEntry(window, 0, {"Down", "Down"});  // file: save
  std::vector<std::unique_ptr<PageScene>> pages;
  ASSERT_TRUE(waitFor([&] {
    if (QFileInfo(document_).lastModified() == before) return false;
    pages = readBack(document_);
    return pages.size() == 1 && pages.front()->objectList().size() >= 2;
  })) << "the saved document does not hold the two control pages";
  QStringList inserted;
  int controls = 0;
  for (BaseObject* o : pages.front()->objectList()) {
    auto* text = dynamic_cast<TextObject*>(o);
    if (text && text->document()->toPlainText().contains(QLatin1String("handed control"))) {
      ++controls;
    } else {
      inserted << QString::fromLatin1(typeid(*o).name()) + " linked to " + o->linker();
    }
  }
  EXPECT_EQ(controls, 2) << "a paste and a drop of a regular page";
  EXPECT_TRUE(inserted.isEmpty()) << inserted.join("; ").toStdString();

  // TERM ends it at once.
  EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
}

// --- Picked pen and cover pictures -----------------------------------------------------------

// A number of /proc/<pid>/status in MiB, or -1.
double statusMiB(qint64 pid, const char* field) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (!line.startsWith(QByteArray(field) + ':')) continue;
    bool ok = false;
    const double kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble(&ok);
    return ok ? kib / 1024 : -1;
  }
  return -1;
}

// The peak of the process's memory starts again from what it holds now.
bool resetPeak(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

// A flat picture of `colour`, `width` x `height`, as a PNG file of a few
// hundred KB.
bool writeFlatPicture(const QString& path, int width, int height, QColor colour) {
  bigpng::Picture p;
  p.width = width;
  p.height = height;
  p.ground = colour;
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bigpng::encode(p, false)) > 0 && f.flush();
}

// The picture is all `colour` where sampled (a grid over it, corners
// included).
bool flatly(const QImage& image, QColor colour) {
  if (image.isNull()) return false;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j)
      if (!near(image.pixel((image.width() - 1) * i / 8, (image.height() - 1) * j / 8), colour, 2)) return false;
  return true;
}

class PickedPictures : public OnTheScreenWithALesson {};

// The texture pen, the object pen, the spotlight's and the curtain's picture
// button, each given a picture just over the limits a saved picture is read
// back with (8193 x 8192, one column over the pixel limit, 256 MiB decoded)
// and one just within them (32767 x 64, the longest side taken), both flat
// PNGs of a few hundred KB, through the board's own file dialog. Over: refused as a missing
// file is (the pen falls back to selecting, so a drag draws nothing; the
// cover stays grey), and the board's memory never rises by the picture.
// Within: taken and drawn; saved, the document reads back whole with each
// picture at its full size.
TEST_F(PickedPictures, PenAndCoverPicturesAreTakenWithinTheLimitsOnly) {
  const QColor overColour(200, 40, 60), underColour(30, 150, 90);
  const QString over = files_.filePath("over.png"), under = files_.filePath("under.png");
  ASSERT_TRUE(writeFlatPicture(over, 8193, 8192, overColour));
  const QSize within(StreamLimits::kMaxImageSide, 64);
  ASSERT_TRUE(writeFlatPicture(under, within.width(), within.height(), underColour));
  ASSERT_FALSE(pictureWithinLimits(8193, 8192));
  ASSERT_TRUE(pictureWithinLimits(within));
  ASSERT_FALSE(pictureWithinLimits(within.width() + 1, within.height()));

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  std::optional<QPoint> origin;
  ASSERT_TRUE(pageShows(screen(), kPage, &origin));
  QPoint o = *origin;

  // The picture button of a spotlight or curtain (both as large as the
  // screen, at the page's origin): third from the right of its buttons,
  // in sight in full screen.
  const QSize desk = QGuiApplication::primaryScreen()->size();
  const QPoint button = QPoint(desk.width() - 32 - 15 - 2 * 42 + 16, desk.height() - 32 - 10 + 16);
  const QPoint cover(300, 200);
  const QColor grey(125, 125, 125);

  const auto drag = [&](QPoint from, QPoint to) {
    xdotool(at(from));
    xdotool(at(from) + QStringList{"mousedown", "1"});
    for (int i = 1; i <= 10; ++i) xdotool(at(from + (to - from) * i / 10));
    xdotool(at(to) + QStringList{"mouseup", "1"});
  };
  // The picture's file dialog, `path` typed in; then the board answers: its
  // menu opens, or in full screen, where it has no menu bar, the dialog
  // comes again (and is cancelled, which changes nothing). A picture taken
  // is decoded and encoded once: seconds on a crowded machine, so the board
  // is given minutes (`ms`, before scaling).
  const auto pick = [&](const std::function<void()>& open, const QString& path, bool menus, int ms) -> QString {
    QStringList old = windows("^Open File$");
    open();
    QString dialog = newWindow("^Open File$", old);
    if (dialog.isEmpty()) return "no file dialog";
    answer(dialog, path);
    if (!waitFor([&] { return windows("^Open File$").isEmpty(); })) return "the file dialog stayed";
    if (menus) return boardAnswers(window, ms) ? QString() : "the board stopped answering";
    old = windows("^Open File$");
    open();
    dialog = newWindow("^Open File$", old, ms);
    if (dialog.isEmpty()) return "the board stopped answering";
    keys(dialog, {"Escape"});
    if (!waitFor([&] { return windows("^Open File$").isEmpty(); })) return "the file dialog stayed";
    return QString();
  };
  const auto texturePen = [&] { menuEntry(window, 3, {"Down", "Down", "Down", "Down"}); };
  const auto objectPen = [&] { menuEntry(window, 3, {"Down", "Down", "Down", "Down", "Down", "Down", "Down"}); };
  // Tools, Spotlight; then View, Full screen (its last entry), where the
  // page shows whole through the spotlight's hole.
  const auto spotlight = [&] {
    menuEntry(window, 5, {});
    menuEntry(window, 2, {"Up"});
    std::optional<QPoint> whole;
    waitFor([&] { return pageShows(screen(), kPage, &whole) && whole->x() <= 2 && whole->y() <= 2; });
    if (whole) o = *whole;
  };
  // Its key in full screen.
  const auto curtain = [&] { keys(window, {"shift+x"}); };
  const auto pictureButton = [&] { xdotool(at(o + button) + QStringList{"click", "1"}); };

  // Where each pen row draws, apart from the others.
  const QRect strokes[] = {QRect(o + QPoint(200, 300), QSize(500, 60)), QRect(o + QPoint(200, 450), QSize(500, 60)),
                           QRect(o + QPoint(200, 600), QSize(500, 60)), QRect(o + QPoint(200, 750), QSize(500, 60))};
  const struct {
    const char* name;
    bool pen;
    std::function<void()> insert;  // the instrument, before its first pick
    std::function<void()> open;
  } kinds[] = {
      {"texture pen", true, {}, texturePen},
      {"object pen", true, {}, objectPen},
      {"spotlight", false, spotlight, pictureButton},
      {"curtain", false, curtain, pictureButton},
  };
  int row = 0;
  for (const auto& kind : kinds) {
    if (kind.insert) {
      kind.insert();
      const bool inserted = waitFor([&] { return near(screen().pixel(o + cover), grey, 3); });
      keep(screen(), QStringLiteral("picked_%1_inserted").arg(QString::fromLatin1(kind.name)));
      ASSERT_TRUE(inserted) << kind.name << ": not shown";
    }
    for (const bool within : {false, true}) {
      const std::string name = std::string(kind.name) + (within ? ", within" : ", over");
      SCOPED_TRACE(name);
      const QColor colour = within ? underColour : overColour;
      ASSERT_TRUE(resetPeak(board.pid()));
      const double before = statusMiB(board.pid(), "VmRSS");
      const QString picked = pick(kind.open, within ? under : over, kind.pen, within ? 300000 : 60000);
      ASSERT_TRUE(picked.isEmpty()) << picked.toStdString();
      const double rose = statusMiB(board.pid(), "VmHWM") - before;
      std::printf("%s: memory rose by %.0f MiB at most\n", name.c_str(), rose);
      if (!within) EXPECT_LT(rose, 64) << "MiB: the picture was decoded";
      const QRect area = strokes[row++];
      if (kind.pen) drag(area.topLeft() + QPoint(10, 30), area.topRight() + QPoint(-10, 30));
      QImage shot;
      const bool shown = waitFor(
          [&] {
            shot = screen();
            return kind.pen ? countIn(shot, area, colour, 8) > 300 : near(shot.pixel(o + cover), colour, 3);
          },
          within ? 300000 : 3000);
      keep(shot, QString::fromStdString("picked_" + name).replace(' ', '_').replace(',', QString()));
      if (within) {
        EXPECT_TRUE(shown) << "not drawn with the picture";
      } else {
        EXPECT_FALSE(shown) << "drawn with a picture over the limits";
        EXPECT_EQ(countIn(screen(), QRect(o, QSize(1918, 1078)), overColour, 8), 0);
        if (!kind.pen) EXPECT_TRUE(near(screen().pixel(o + cover), grey, 3)) << "the cover changed";
      }
    }
  }

  // Saved as the board ends: Escape (in full screen it has no menu bar),
  // then yes to ending and yes to saving. Read back whole: each picture at
  // its full size.
  keys(window, {"Escape"});
  QStringList boxes;
  for (const char* question : {"end", "save"}) {
    const QString box = newWindow("^ZEVBoard$", boxes);
    ASSERT_FALSE(box.isEmpty()) << "no question whether to " << question;
    keys(box, {"Return"});
    boxes << box;
  }
  ASSERT_TRUE(waitFor([&] { return !board.running(); }, 300000)) << "the board did not end";
  const auto pages = readBack(document_);
  ASSERT_EQ(pages.size(), 1u) << "the saved document did not read back whole";
  EXPECT_EQ(pages.front()->toolList().size(), 2);
  const PageScene& page = *pages.front();
  int textures = 0, stamps = 0;
  for (BaseObject* object : page.objectList()) {
    if (auto* t = dynamic_cast<TextureCurve*>(object)) {
      ++textures;
      const QPixmap texture = t->texture();
      EXPECT_EQ(texture.size(), within);
      EXPECT_TRUE(flatly(texture.toImage(), underColour)) << "the texture";
    } else if (auto* stamp = dynamic_cast<ObjectCurve*>(object)) {
      ++stamps;
      const QPixmap picture = stamp->pixmap();
      EXPECT_EQ(picture.size(), within);
      EXPECT_TRUE(flatly(picture.toImage(), underColour)) << "the stamp";
    }
  }
  EXPECT_EQ(textures, 1);
  EXPECT_EQ(stamps, 1);
  int covers = 0;
  for (BaseTool* tool : page.toolList()) {
    QPixmap cover;
    if (auto* c = dynamic_cast<CurtainTool*>(tool)) cover = c->coverPicture();
    else if (auto* l = dynamic_cast<SearchLight*>(tool)) cover = l->coverPixmap();
    else continue;
    ++covers;
    EXPECT_EQ(cover.size(), within);
    EXPECT_TRUE(flatly(cover.toImage(), underColour)) << "a cover";
  }
  EXPECT_EQ(covers, 2);
}

// A page of `size` bytes of paragraphs, as a lesson saved as HTML.
QByteArray notesPage(qint64 size) {
  QByteArray page = "<html><body>\n";
  const QByteArray end = "</body></html>\n";
  for (int n = 1; page.size() + end.size() < size; ++n)
    page += "<p>Line " + QByteArray::number(n) + " of the notes: the quick brown fox jumps over the lazy dog.</p>\n";
  page.truncate(int(size - end.size()));
  return page + end;
}

// A writer that keeps appending to a page while the board reads it, fast
// enough that a reader going on to the end finds more, from a small page
// up to 30 MiB (below the cap the board once had).
class GrowingPage {
 public:
  explicit GrowingPage(const QString& path) : path_(path) {
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly)) f.write(notesPage(4096));
    writer_ = std::thread([this] {
      QFile f(path_);
      if (!f.open(QIODevice::Append)) return;
      const QByteArray chunk = notesPage(256 * 1024);
      while (!stop_ && f.size() < (30 << 20)) {
        if (f.write(chunk) != chunk.size()) return;
        f.flush();
        // About 20 MiB a second: a board that reads on past what the open
        // saw has megabytes to lay out.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
      }
    });
  }
  ~GrowingPage() {
    stop_ = true;
    writer_.join();
  }

 private:
  QString path_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// The processor time the program has used so far, all its threads, in ms;
// -1 when it cannot be read.
qint64 processorMs(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  // After the name in parentheses: state is field 3, utime 14, stime 15.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
  return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The processor the program spends from `spent` (ms) until it rests (less
// than a tenth of a second's work in a second) or has spent `budgetMs`
// anyway, within a generous deadline; `busy` is its work in the last second.
qint64 spentUntilResting(qint64 pid, qint64 spent, qint64 budgetMs, qint64* busy) {
  qint64 now = processorMs(pid);
  *busy = 1000;
  QElapsedTimer resting;
  resting.start();
  while (*busy >= 100 && now - spent < budgetMs && resting.elapsed() < testsupport::Scaled(120000)) {
    const qint64 last = now;
    QTest::qWait(1000);
    now = processorMs(pid);
    *busy = now - last;
  }
  return now - spent;
}

// Handed text the board lays out whole, of the kinds that cost most, as a
// file, as HTML and as plain text on the clipboard or in a drag. Each kind
// the rule weighs is made as large as the rule takes (table rows and lines
// of text to the characters, dense cells, list items, pictures and cells of
// nested tables to the blocks, open elements to the nesting) and one step
// larger. One step over, and a page a writer keeps appending to, pasted or
// dropped: nothing goes in (what the board read of the growing page, if
// anything, within the cap) and the board answers. At the bound each goes
// in, the board answers within its usual 30 s, and it has spent on the page
// no more of its processor than the bounds were set for: a bound raised or
// removed lets in a page that costs several times that. TERM ends the board.
TEST_F(HandedFiles, LargeOrGrowingTextFilesKeepTheBoardAnswering) {
  using handedtext::kMaxBlocks;
  using handedtext::kMaxChars;
  using handedtext::kMaxDepth;
  using namespace handedpages;
  const qint64 cap = TextObject::kMaxFileBytes;
  const QDir root(files_.path());
  const auto html = [](const QString& page) {
    return [page] {
      auto* d = new QMimeData;
      d->setHtml(page);
      // A browser puts the text beside it, far shorter.
      d->setText(QStringLiteral("a table"));
      return d;
    };
  };
  const auto text = [](const QString& page) {
    return [page] {
      auto* d = new QMimeData;
      d->setText(page);
      return d;
    };
  };

  // Each kind at the bound the rule sets for it: the largest page of it the
  // rule takes, searched up to far past the bounds (a rule that takes
  // everything is given pages sixteen times their bound).
  const struct Kind {
    const char* name;
    std::function<QString(qint64, const QString&)> make;
    qint64 limit;
  } kinds[] = {
      {"table rows", [](qint64 n, const QString& m) { return QString::fromUtf8(tableRows(n, m.toUtf8())); },
       16 * kMaxChars},
      // Long lines: bound by the characters alone, however far they are raised.
      {"lines of text", [](qint64 n, const QString& m) { return plainLines(n, m, 512); }, 16 * kMaxChars},
      {"dense cells", [](qint64 n, const QString& m) { return QString::fromUtf8(denseCells(n, m.toUtf8())); },
       16 * kMaxBlocks},
      {"list items", listItems, 16 * kMaxBlocks},
      {"pictures", pictures, 16 * kMaxBlocks},
      {"cells of nested tables", nestedCells, 16 * kMaxBlocks},
      {"open elements", [](qint64 n, const QString& m) { return deepLines(n, 0, m); }, 16 * kMaxDepth},
  };
  std::map<std::string, qint64> at;
  for (const Kind& k : kinds) {
    const QString mark = QStringLiteral("Under the cap, %1").arg(QLatin1String(k.name));
    at[k.name] = largestFitting([&](qint64 n) { return k.make(n, mark); }, k.limit);
    ASSERT_GT(at[k.name], 0) << k.name;
  }
  // The open elements at their bound, filled with lines to the blocks.
  const qint64 depth = at["open elements"];
  const qint64 deepFill =
      largestFitting([&](qint64 n) { return deepLines(depth, n, "Under the cap, open elements"); }, 16 * kMaxBlocks);
  // The file: table rows, as large as the rule takes, and a byte more.
  const QString over = root.filePath("over.html");
  const QString under = root.filePath("under.html");
  {
    // Its own mark: where the rows break counts.
    const auto file = [](qint64 n) { return QString::fromUtf8(tableRows(n, "Under the cap, a file")); };
    const qint64 size = largestFitting(file, 16 * kMaxChars);
    qint64 more = size + 1;
    while (handedtext::fits(QString::fromUtf8(tableRows(more, "Over the cap, a file")), true) && more < size + 16)
      ++more;
    QFile f(over);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(tableRows(more, "Over the cap, a file")), more);
    QFile g(under);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    ASSERT_EQ(g.write(tableRows(size, "Under the cap, a file")), size);
  }
  const auto page = [&](const char* kind, bool overTheBound) {
    const QString mark = QStringLiteral("%1 the cap, %2").arg(overTheBound ? "Over" : "Under", QLatin1String(kind));
    if (QLatin1String(kind) == QLatin1String("open elements"))
      return deepLines(depth + overTheBound, deepFill, mark);
    for (const Kind& k : kinds) {
      if (QLatin1String(k.name) != QLatin1String(kind)) continue;
      // The next larger page of the kind the rule refuses (a step of a
      // kind may add nothing the binding bound counts).
      qint64 n = at[kind] + overTheBound;
      while (overTheBound && handedtext::fits(k.make(n, mark), true) && n < at[kind] + 16) ++n;
      return k.make(n, mark);
    }
    return QString();
  };

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  const QPoint onPage(1300, 700);
  const auto stuck = [&](const QString& how) {
    keep(screen(), "handed_files_large_stuck");
    ADD_FAILURE() << "the board stopped answering after " << how.toStdString();
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the stuck board";
  };

  // Pasted first: Edit's first entry is Paste only while nothing can be
  // undone; the one paste at the bounds last.
  const struct {
    const char* how;
    bool paste;
    bool growing;
    std::function<QMimeData*()> content;  // else the file `over`
  } rows[] = {
      {"a paste of a page just over the cap", true, false, {}},
      {"a paste of a growing page", true, true, {}},
      {"a paste of HTML just over the cap", true, false, html(page("table rows", true))},
      {"a paste of text just over the cap", true, false, text(page("lines of text", true))},
      {"a paste of HTML just over the blocks", true, false, html(page("dense cells", true))},
      {"a paste of a list just over the blocks", true, false, html(page("list items", true))},
      {"a paste of pictures just over the blocks", true, false, html(page("pictures", true))},
      {"a paste of nested tables just over the blocks", true, false, html(page("cells of nested tables", true))},
      {"a paste of HTML just over the nesting", true, false, html(page("open elements", true))},
      {"a drop of a page just over the cap", false, false, {}},
      {"a drop of a growing page", false, true, {}},
      {"a drop of HTML just over the cap", false, false, html(page("table rows", true))},
      {"a drop of text just over the cap", false, false, text(page("lines of text", true))},
      {"a drop of HTML just over the nesting", false, false, html(page("open elements", true))},
  };
  int growing = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    std::unique_ptr<GrowingPage> writer;
    QString path = over;
    if (row.growing) {
      path = root.filePath(QStringLiteral("growing%1.html").arg(++growing));
      writer = std::make_unique<GrowingPage>(path);
    }
    if (row.paste) {
      if (row.content) pasteData(window, row.content());
      else paste(window, path);
    } else {
      EXPECT_TRUE(row.content ? drop(row.content, onPage) : drop(path, onPage)) << "the board did not take the drag";
    }
    if (!boardAnswers(window, 30000)) return stuck(row.how);
    // A refusal is said in a box of the board's: closed, as the teacher
    // would, before the next.
    for (const QString& box : windows(QStringLiteral("^ZEVBoard$"))) {
      xdotool({"windowactivate", "--sync", box});
      keys(box, {"Return"});
      EXPECT_TRUE(waitFor([&] { return !windows(QStringLiteral("^ZEVBoard$")).contains(box); }, 60000))
          << "the box did not close";
    }
  }
  keep(screen(), "handed_files_large_refused");

  // Saved: nothing over a bound went in (what the board read of a growing
  // page, if anything, within the cap).
  std::vector<std::unique_ptr<PageScene>> pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_EQ(pages.size(), 1u) << "the lesson was not saved";
  QStringList inserted;
  for (BaseObject* o : pages.front()->objectList()) {
    auto* t = dynamic_cast<TextObject*>(o);
    const QString plain = t ? t->document()->toPlainText() : QString();
    // A page over a bound is found by its mark whatever its size.
    if (t && !plain.contains(QLatin1String("Over the cap")) && plain.size() < cap) continue;
    inserted << QString::fromLatin1(typeid(*o).name()) + " of " + QString::number(plain.size()) + " characters: " +
                    plain.left(40);
  }
  EXPECT_TRUE(inserted.isEmpty()) << inserted.join("; ").toStdString();

  // Each costly kind at its bound: in, and the board answers within its
  // usual 30 s. The bounds were set so that each costs the board a few
  // seconds of its processor at most, well within that on a crowded
  // machine: a bound raised eight times lets in pages that cost more than
  // kBudgetMs, while the time a crowded machine keeps the board waiting,
  // not working, does not count.
  constexpr int kBudgetMs = 8000;
  const struct {
    const char* how;
    const char* kind;  // else the file `under`
    bool paste;
    bool plain;
  } controls[] = {
      {"a paste of HTML at the cap", "table rows", true, false},
      {"a drop of a page at the cap", nullptr, false, false},
      {"a drop of text at the cap", "lines of text", false, true},
      {"a drop of HTML at the blocks", "dense cells", false, false},
      {"a drop of a list at the blocks", "list items", false, false},
      {"a drop of pictures at the blocks", "pictures", false, false},
      {"a drop of nested tables at the blocks", "cells of nested tables", false, false},
      {"a drop of HTML at the nesting", "open elements", false, false},
  };
  QStringList marks;
  for (const auto& row : controls) {
    SCOPED_TRACE(row.how);
    marks << (row.kind ? QStringLiteral("Under the cap, %1").arg(QLatin1String(row.kind))
                       : QStringLiteral("Under the cap, a file"));
    std::function<QMimeData*()> content;
    if (row.kind) {
      if (row.plain) content = text(page(row.kind, false));
      else content = html(page(row.kind, false));
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 spent = processorMs(board.pid());
    if (row.paste) {
      pasteData(window, content());
    } else {
      // The board lays the drop out before the drag ends.
      ASSERT_TRUE(content ? drop(content, onPage) : drop(under, onPage)) << "the board did not take the drag";
    }
    if (!boardAnswers(window, 60000)) return stuck(row.how);
    const qint64 took = clock.elapsed();
    // And whatever the page left to do after it answered.
    qint64 busy = 0;
    const qint64 cost = spentUntilResting(board.pid(), spent, testsupport::Scaled(kBudgetMs), &busy);
    EXPECT_TRUE(busy < 100 || cost >= testsupport::Scaled(kBudgetMs))
        << "the board never rests: " << busy << " ms of work in its last second";
    std::printf("%s: the board answered after %lld ms, %lld ms of its processor\n", row.how,
                static_cast<long long>(took), static_cast<long long>(cost));
    // The verdict is the processor's, below: on a crowded machine the wall
    // clock only says the board answered at all.
    EXPECT_LT(took, testsupport::Scaled(90000)) << "ms: the board took far longer than its processor time says";
    EXPECT_LT(cost, testsupport::Scaled(kBudgetMs)) << "ms of the processor: the bound lets in more than it was set for";
    if (row.paste) {
      // Its lines fill the page in sight from where it was pasted (a line
      // of text has a tenth of their ink).
      QImage shot;
      EXPECT_TRUE(waitFor(
          [&] { return countIn(shot = screen(), QRect(240, 180, 1660, 880), Qt::black, 80) > 12000; }, 120000))
          << "the page at the cap does not show";
      keep(shot, "handed_files_large_under_cap");
    }
  }
  keep(screen(), "handed_files_large_controls");

  // Saved: each page at its bound went in.
  pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_EQ(pages.size(), 1u) << "the lesson was not saved";
  for (BaseObject* o : pages.front()->objectList()) {
    auto* t = dynamic_cast<TextObject*>(o);
    const QString start = t ? t->document()->toPlainText().left(64) : QString();
    for (int i = 0; i < marks.size(); ++i)
      if (start.contains(marks[i])) marks.removeAt(i--);
  }
  EXPECT_TRUE(marks.isEmpty()) << "not inserted: " << marks.join("; ").toStdString();

  EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
}

// Handed text whose cost lies in its layout more than in its characters,
// tags or nesting: one line without a place to break it (plain and in
// HTML), a style sheet of descendant rules over deep spans, one of class
// rules over paragraphs, tables nested in one another. Each kind just over
// the rule, pasted (the long line dropped too): nothing goes in, the board
// says why in a box of its own, and it answers, having spent no more than
// the 10 s of its processor the rule keeps it to. Each just within (the
// first pasted, the others dropped): in, within the same 10 s, said nothing.
TEST_F(HandedFiles, TextCostlyToLayOutIsRefusedAndSaid) {
  constexpr int kBudgetMs = 10000;
  std::vector<handedpages::LayoutKind> kinds;
  for (const handedpages::LayoutKind& k : handedpages::layoutKinds())
    if (k.name != std::string("plain lines") && k.name != std::string("table rows")) kinds.push_back(k);
  const auto content = [](const handedpages::LayoutKind& kind, bool over) {
    const QString mark = QStringLiteral("%1 the rule, %2").arg(over ? "Over" : "Within", QLatin1String(kind.name));
    const qint64 n = handedpages::justWithin(kind, mark) + (over ? 1 : 0);
    const QString text = kind.make(n, mark);
    const bool rich = kind.rich;
    return [text, rich] {
      auto* d = new QMimeData;
      if (rich) {
        d->setHtml(text);
        d->setText(QStringLiteral("a page"));
      } else {
        d->setText(text);
      }
      return d;
    };
  };

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  const QPoint onPage(1300, 700);
  const auto stuck = [&](const QString& how) {
    keep(screen(), "handed_layout_stuck");
    ADD_FAILURE() << "the board stopped answering after " << how.toStdString();
    EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the stuck board";
  };
  // What one row cost the board: answered, then until it rests.
  const auto judged = [&](const char* how, qint64 spent) {
    if (!boardAnswers(window, 60000)) return false;
    qint64 busy = 0;
    const qint64 cost = spentUntilResting(board.pid(), spent, testsupport::Scaled(kBudgetMs), &busy);
    std::printf("%s: %lld ms of the board's processor\n", how, static_cast<long long>(cost));
    EXPECT_LT(cost, testsupport::Scaled(kBudgetMs)) << "ms of the processor for " << how;
    return true;
  };

  struct Over {
    std::string how;
    bool paste;
    std::function<QMimeData*()> data;
  };
  std::vector<Over> overs;
  for (const auto& k : kinds) overs.push_back({std::string("a paste of ") + k.name + " just over", true, content(k, true)});
  overs.push_back({"a drop of a long plain line just over", false, content(kinds.front(), true)});
  bool shown = false;
  for (const Over& row : overs) {
    SCOPED_TRACE(row.how);
    const QStringList before = windows(QStringLiteral("^ZEVBoard$"));
    const qint64 spent = processorMs(board.pid());
    if (row.paste)
      pasteData(window, row.data());
    else
      EXPECT_TRUE(drop(row.data, onPage)) << "the board did not take the drag";
    // The board's box says it, once.
    const QString said = newWindow(QStringLiteral("^ZEVBoard$"), before, 60000);
    EXPECT_FALSE(said.isEmpty()) << "the refusal was not said";
    if (!said.isEmpty() && !shown) {
      keep(screen(), "handed_layout_refused_said");
      shown = true;
    }
    if (!said.isEmpty()) {
      xdotool({"windowactivate", "--sync", said});
      keys(said, {"Return"});
      EXPECT_TRUE(waitFor([&] { return !windows(QStringLiteral("^ZEVBoard$")).contains(said); }, 60000))
          << "the box did not close";
    }
    if (!judged(row.how.c_str(), spent)) return stuck(QString::fromStdString(row.how));
  }

  QStringList marks;
  bool first = true;
  for (const auto& k : kinds) {
    const std::string how = std::string(first ? "a paste of " : "a drop of ") + k.name + " just within";
    SCOPED_TRACE(how);
    marks << QStringLiteral("Within the rule, %1").arg(QLatin1String(k.name));
    const QStringList before = windows(QStringLiteral("^ZEVBoard$"));
    const qint64 spent = processorMs(board.pid());
    if (first)
      pasteData(window, content(k, false)());
    else
      ASSERT_TRUE(drop(content(k, false), onPage)) << "the board did not take the drag";
    first = false;
    if (!judged(how.c_str(), spent)) return stuck(QString::fromStdString(how));
    EXPECT_EQ(windows(QStringLiteral("^ZEVBoard$")).size(), before.size()) << "a page within the rule was refused";
  }
  keep(screen(), "handed_layout_within");

  // Saved: each page within went in, none over.
  std::vector<std::unique_ptr<PageScene>> pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_EQ(pages.size(), 1u) << "the lesson was not saved";
  QStringList over;
  for (BaseObject* o : pages.front()->objectList()) {
    auto* t = dynamic_cast<TextObject*>(o);
    const QString plain = t ? t->document()->toPlainText() : QString();
    for (int i = 0; i < marks.size(); ++i)
      if (plain.contains(marks[i])) marks.removeAt(i--);
    if (plain.contains(QLatin1String("Over the rule"))) over << plain.left(60);
  }
  EXPECT_TRUE(marks.isEmpty()) << "not inserted: " << marks.join("; ").toStdString();
  EXPECT_TRUE(over.isEmpty()) << "inserted: " << over.join("; ").toStdString();
  // TERM once the save's own work is done (what TERM does amid a layout is
  // the signal handling's to judge).
  qint64 busy = 0;
  spentUntilResting(board.pid(), processorMs(board.pid()), testsupport::Scaled(kBudgetMs), &busy);
  EXPECT_TRUE(board.terminate(10000)) << "TERM did not end the board";
}

}  // namespace
