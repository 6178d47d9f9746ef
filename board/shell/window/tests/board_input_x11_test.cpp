// Keyboard and mouse input of the built board on a real X server (Xvfb)
// under openbox, driven through XTest as a teacher drives it and judged on
// the X server's pixels and on the document the board saves: a page capture
// started from its menu, the rich-text window taking the keyboard and keeping
// new text when a text object opens over it, Enter in the picture browser's
// folder tree, the picture browser on top with the keyboard at every show.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QTreeView>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QtWidgets/QDirModel>
QT_WARNING_POP

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/image_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"
#include "board/shell/input/text_input.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/stays_mapped.h"
#include "board/shell/window/tests/x_drive.h"
#include "board/shell/window/whiteboard.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"

namespace {

using namespace xdrive;

// Where pixels of `colour` lie within `area`: their bounding box.
QRect spanOf(const QImage& shot, const QRect& area, QColor colour, int by = 30) {
  const QRect r = area & shot.rect();
  QRect span;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (near(shot.pixel(x, y), colour, by)) span |= QRect(x, y, 1, 1);
  return span;
}

const QColor kPage = OnTheScreenWithALesson::lessonPage();

template <typename T>
std::vector<T*> objectsOf(const std::vector<std::unique_ptr<PageScene>>& pages) {
  std::vector<T*> found;
  for (const auto& page : pages)
    for (BaseObject* o : page->objectList())
      if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
  return found;
}

// The skin and font the board starts with, so that twins built here lay
// themselves out as the board's windows do.
void boardLook() {
  static bool done = false;
  if (done) return;
  done = true;
  EXPECT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  // The board's texts, as the program loads them: the toolbars' captions
  // set the buttons' widths, and with them where every later button sits.
  static QTemporaryDir language;
  EXPECT_TRUE(language.isValid());
  for (const QString& file : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    QFile::copy(QStringLiteral(ZEV_LANGUAGE_DIR "/") + file, language.filePath(file));
  loadLanguage(language.path());
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
}

class BoardInput : public OnTheScreenWithALesson {
 protected:
  void SetUp() override {
    OnTheScreenWithALesson::SetUp();
    // What is typed is compared letter for letter.
    testsupport::XServer().setKeyRepeat(false);
  }
  // The mouse pressed at `from`, moved and released at `to`.
  static void drag(QPoint from, QPoint to) {
    xdotool(at(from) + QStringList{"mousedown", "1"});
    xdotool(at((from + to) / 2));
    xdotool(at(to));
    xdotool(at(to) + QStringList{"mouseup", "1"});
  }
  static void click(QPoint p) { xdotool(at(p) + QStringList{"click", "1"}); }
  static bool gone(const QString& window) {
    return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(window);
  }
  static QStringList boardWindows() { return windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")); }

};

// --- Page capture from the menu ----------------------------------------------------------------

// Tools, Capture, Page Capture clicked: the picture the capture tool freezes
// is the board as it shows without the menus, where the menus were.
TEST_F(BoardInput, PageCapturePicturesTheBoardWithoutTheMenusThatStartedIt) {
  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // The board's own pixels, before any menu opened, once they hold still.
  QImage before = screen();
  waitFor([&] {
    const QImage now = screen();
    const bool still = now == before;
    before = now;
    return still;
  });
  keep(before, "page_capture_board_before");

  // Where the menus show, from opening them by keyboard: Tools and its
  // Capture entry's submenu (spotlight, curtain, magnifier, capture).
  QStringList old = boardWindows();
  keys(window, {"alt", "Right", "Right", "Right", "Right", "Right", "Down"});
  const QString toolsByKeys = newBoardWindow(old, 100);
  ASSERT_FALSE(toolsByKeys.isEmpty()) << "the Tools menu did not open";
  const QRect tools = geometryOf(toolsByKeys);
  old = boardWindows();
  keys(toolsByKeys, {"Down", "Down", "Down", "Right"});
  const QString captureByKeys = newBoardWindow(old, 20);
  ASSERT_FALSE(captureByKeys.isEmpty()) << "the Capture submenu did not open";
  const QRect capture = geometryOf(captureByKeys);
  keys(captureByKeys, {"Escape", "Escape", "Escape"});
  ASSERT_TRUE(waitFor([&] { return gone(toolsByKeys) && gone(captureByKeys); })) << "the menus stayed";
  // Its two entries, screen capture then page capture, of equal height; the
  // submenu's first entry is level with its entry in Tools.
  const QPoint captureEntry(tools.left() + tools.width() / 3, capture.top() + capture.height() / 4);
  const QPoint pageCaptureEntry(capture.left() + capture.width() / 3, capture.top() + capture.height() * 3 / 4);
  const QRect covered = tools.united(capture) & before.rect();
  // The board back as before wherever the menus were.
  ASSERT_TRUE(waitFor([&] { return screen().copy(covered) == before.copy(covered); }))
      << "the board did not come back as it was after the menus closed";

  // The same with the mouse: the menu's title just above the menu, the
  // submenu on hovering its entry.
  old = boardWindows();
  click(QPoint(tools.left() + 20, tools.top() - 12));
  const QString toolsMenu = newBoardWindow(old, 100);
  ASSERT_FALSE(toolsMenu.isEmpty()) << "a click on Tools opened no menu";
  ASSERT_EQ(geometryOf(toolsMenu), tools);
  old = boardWindows();
  // Hovering: the pointer stirred on the entry until its submenu shows.
  QString captureMenu;
  int stir = 0;
  waitFor([&] {
    xdotool(at(captureEntry + QPoint(++stir % 2 * 2, 0)));
    for (const QString& id : boardWindows())
      if (!old.contains(id) && geometryOf(id).height() > 20) captureMenu = id;
    return !captureMenu.isEmpty();
  });
  ASSERT_FALSE(captureMenu.isEmpty()) << "hovering Capture opened no submenu";
  ASSERT_EQ(geometryOf(captureMenu), capture);
  xdotool(at(QPoint(pageCaptureEntry.x(), captureEntry.y())));
  old = boardWindows();
  click(pageCaptureEntry);

  // The capture tool over the whole screen, the board still mapped under it.
  QString tool;
  waitFor([&] {
    for (const QString& id : boardWindows())
      if (!old.contains(id) && id != window && geometryOf(id).size() == QSize(1920, 1080)) tool = id;
    return !tool.isEmpty();
  });
  ASSERT_FALSE(tool.isEmpty()) << "the capture tool did not open";
  EXPECT_TRUE(gone(toolsMenu) && gone(captureMenu)) << "a menu is still mapped over the capture tool";
  // Its frozen picture under a faint veil: the page a shade darker.
  const QPoint onPage(1400, 800);
  QImage frozen;
  EXPECT_TRUE(waitFor([&] {
    frozen = screen();
    return qGray(frozen.pixel(onPage)) <= qGray(before.pixel(onPage)) - 10;
  })) << "the capture tool shows no veiled picture";
  keep(frozen, "page_capture_tool");

  // A rectangle over where the menus were, dragged from its top-left.
  drag(covered.topLeft(), covered.bottomRight() + QPoint(1, 1));
  ASSERT_TRUE(waitFor([&] { return gone(tool); })) << "the capture tool stayed after the rectangle";

  const auto pages = board.save(document_, [](const auto& p) { return !objectsOf<ImageObject>(p).empty(); });
  const std::vector<ImageObject*> pictures = objectsOf<ImageObject>(pages);
  ASSERT_EQ(pictures.size(), 1u) << "no picture was inserted";
  const QImage picture = pictures.front()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  keep(picture, "page_capture_inserted");
  ASSERT_EQ(picture.size(), covered.size());
  const QImage expected = before.copy(covered);
  keep(expected, "page_capture_expected");
  int differing = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) differing += !near(picture.pixel(x, y), expected.pixel(x, y), 6);
  EXPECT_EQ(differing, 0) << "of " << picture.width() * picture.height()
                          << " pixels where the menus were, so many differ from the board's own";
}

// --- The rich-text window takes the keyboard -------------------------------------------------

// Where the close button of the rich-text window sits, from its window's
// top-right corner, as a window of the board's look lays it out.
QPoint textWindowClose() {
  boardLook();
  TextInput twin;
  twin.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, testsupport::Scaled(60000)));
  QWidget* close = twin.systemButtons()->widgetForAction(twin.systemButtons()->findAction(413));
  EXPECT_NE(close, nullptr);
  const QPoint centre = close ? close->mapTo(&twin, close->rect().center()) : QPoint();
  const QPoint fromRight = centre - QPoint(twin.width(), 0);
  twin.hide();
  return fromRight;
}

// Whether `window` (or a window inside it) has the keyboard on the server,
// and the window manager names it active.
bool hasKeyboard(const QString& window) {
  testsupport::XServer x;
  const unsigned long id = window.toULong();
  const unsigned long focus = x.focusWindow();
  return focus > 1 && x.topAncestor(focus) == x.topAncestor(id) && x.activeWindow() == id;
}

TEST_F(BoardInput, TextWindowTakesTheKeyboardEachTimeItOpens) {
  const QPoint closeFromRight = textWindowClose();
  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // Each row shows the window in its own way and types into whatever has
  // the keyboard, as a teacher types once she sees the window. The last
  // row then gives the board the keyboard and asks for the window again
  // while it is still up.
  QRect textOnScreen;  // where the first text object shows
  const auto insertText = [&] { menuEntry(window, 4, {"Down", "Down"}); };  // insert: text
  const struct {
    const char* name;
    std::function<void()> open;
    QString typed, typedAgain;
  } rows[] = {
      {"new_text", insertText, "abc", {}},
      {"text_object_edited",
       [&] { xdotool(at(textOnScreen.center()) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"}); },
       "X", {}},
      {"new_text_asked_for_again", insertText, "d", "e"},
  };
  const QPoint emptyPage(1700, 950);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList old = boardWindows();
    row.open();
    const QString textWindow = newBoardWindow(old, 300);
    ASSERT_FALSE(textWindow.isEmpty()) << "no text window opened";
    bool keyboard = waitFor([&] { return hasKeyboard(textWindow); });
    EXPECT_TRUE(keyboard) << "the text window did not get the keyboard";
    xdotool({"type", "--delay", "60", row.typed});
    const QRect shown = geometryOf(textWindow);
    QImage shot;
    // The editor shows what was typed: dark pixels in its top-left corner.
    const QRect typedArea(shown.left() + 2, shown.top() + 100, 200, 60);
    waitFor([&] { return countIn(shot = screen(), typedArea, Qt::black, 90) > 20 || !keyboard; });
    keep(shot, QStringLiteral("text_window_typed_") + row.name);
    if (!row.typedAgain.isEmpty()) {
      // The board takes the keyboard; the window stays up.
      click(emptyPage);
      ASSERT_TRUE(waitFor([&] { return hasKeyboard(window); })) << "a click on the board left it without the keyboard";
      ASSERT_FALSE(gone(textWindow)) << "a click on the board closed the text window";
      insertText();
      keyboard = waitFor([&] { return hasKeyboard(textWindow); });
      EXPECT_TRUE(keyboard) << "the text window asked for again did not get the keyboard";
      xdotool({"type", "--delay", "60", row.typedAgain});
      waitFor([&] { return countIn(shot = screen(), typedArea, Qt::black, 90) > 40 || !keyboard; });
      keep(shot, QStringLiteral("text_window_typed_again_") + row.name);
    }
    click(QPoint(shown.right() + 1, shown.top()) + closeFromRight);
    ASSERT_TRUE(waitFor([&] { return gone(textWindow); })) << "its close button did not close the window";
    if (textOnScreen.isNull()) {
      // The new object sits where the window's top-left was. A click on the
      // empty page takes its selection frame away; then its dark pixels,
      // once the page shows again where the window was, are its text.
      click(emptyPage);
      const QRect body(shown.left(), shown.top() + 40, shown.width(), shown.height() - 40);
      const QRect around(shown.left() - 20, shown.top() - 30, 300, 70);
      QImage last;
      const bool settled = waitFor([&] {
        shot = screen();
        const bool still = !last.isNull() && shot.copy(around) == last.copy(around);
        last = shot;
        // (The page's marker may lie there too.)
        return still && countIn(shot, body, kPage, 4) >= body.width() * body.height() - 12 * 12 &&
               countIn(shot, around, Qt::black, 90) > 20;
      });
      ASSERT_TRUE(settled) << "the page did not show again with the new text where the window was";
      for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
          if (near(shot.pixel(x, y), Qt::black, 90)) textOnScreen |= QRect(x, y, 1, 1);
      keep(shot, "text_window_closed_new_text");
      ASSERT_FALSE(textOnScreen.isNull()) << "the new text is not on the page";
    }
  }

  const auto pages = board.save(document_, [&](const auto& p) { return objectsOf<TextObjectBase>(p).size() >= 2; });
  QStringList texts;
  for (TextObjectBase* t : objectsOf<TextObjectBase>(pages)) texts << t->document()->toPlainText();
  EXPECT_EQ(texts.join('|').toStdString(), "Xabc|de") << "the texts of the page's text objects";
}

// Where the board's toolbar button of command `id` shows on the screen, as
// a board of the same size, skin and font lays it out.
QPoint toolbarButton(int id) {
  boardLook();
  WhiteBoard twin;
  twin.setGeometry(0, 0, 1920, 1080);
  twin.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, testsupport::Scaled(60000)));
  QPoint found;
  for (ToolbarEx* bar : twin.findChildren<ToolbarEx*>()) {
    QAction* a = bar->findAction(id);
    QWidget* b = a ? bar->widgetForAction(a) : nullptr;
    if (b && b->isVisible() && found.isNull()) found = b->mapTo(&twin, b->rect().center());
  }
  twin.hide();
  return found;
}

// New text typed, the window moved aside, a text object on the page opened
// with a double click while the window is up: the editor takes the object's
// text, and the typed text becomes a text object of its own, as the close
// would have made it, where the window was.
TEST_F(BoardInput, NewTextTypedBeforeATextObjectOpensIsKept) {
  const QColor navy(0, 0, 128);
  const QPointF abcOnPage(300, 650);
  ASSERT_TRUE(writeDocument(document_, kPage, 1, [&](PageScene& page) {
    auto* text = new TextObject;
    text->setHtml(QStringLiteral("<p style='font-size:48px;color:#000080'>abc</p>"));
    text->setPos(abcOnPage);
    page.addObject(text);
  }));
  const QPoint closeFromRight = textWindowClose();
  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  QImage shot = screen();
  const std::optional<QPoint> origin = pageOrigin(shot);
  ASSERT_TRUE(origin);
  // Select by its key (Shift+W), as a teacher picks it before opening an object.
  keys(window, {"shift+w"});

  // "abc" on the page: its navy letters.
  const QRect nearAbc(*origin + abcOnPage.toPoint() - QPoint(20, 20), QSize(400, 140));
  QRect abc;
  ASSERT_TRUE(waitFor([&] { return !(abc = spanOf(screen(), nearAbc, navy)).isNull(); }))
      << "the text object abc is not on the page";

  // Insert, Text; "typed words" typed into it.
  QStringList old = boardWindows();
  menuEntry(window, 4, {"Down", "Down"});  // insert: text
  const QString textWindow = newBoardWindow(old, 300);
  ASSERT_FALSE(textWindow.isEmpty()) << "Insert, Text opened no text window";
  ASSERT_TRUE(waitFor([&] { return hasKeyboard(textWindow); })) << "the text window did not get the keyboard";
  xdotool({"type", "--delay", "60", "typed words"});
  const QRect shown = geometryOf(textWindow);
  const QPoint typedFrom(2, 100);  // the editor's first line, from the window's top-left
  ASSERT_TRUE(waitFor([&] {
    return countIn(screen(), QRect(shown.topLeft() + typedFrom, QSize(200, 60)), Qt::black, 90) > 20;
  })) << "the editor does not show the typed text";

  // The window dragged by its title strip to the right, clear of "abc".
  const QPoint aside(1100, 320);
  const QPoint grip = shown.topLeft() + QPoint(200, 12);
  const QPoint gripTo = aside + QPoint(200, 12);
  xdotool(at(grip) + QStringList{"mousedown", "1"});
  int stir = 0;
  const bool moved = waitFor([&] {
    xdotool(at(gripTo + QPoint(++stir % 2, 0)));
    return (geometryOf(textWindow).topLeft() - aside).manhattanLength() <= 2;
  });
  xdotool(at(gripTo) + QStringList{"mouseup", "1"});
  ASSERT_TRUE(moved) << "the text window did not follow its title strip";
  const QRect movedTo = geometryOf(textWindow);
  ASSERT_FALSE(movedTo.intersects(abc)) << "the text window still covers abc";
  keep(screen(), "new_text_typed_window_aside");

  // A double click on "abc": the editor shows its navy letters.
  xdotool(at(abc.center()) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
  const QRect editorLine(movedTo.topLeft() + typedFrom, QSize(300, 80));
  const bool switched = waitFor([&] { return countIn(shot = screen(), editorLine, navy) > 20; });
  keep(shot, "new_text_object_opened");
  ASSERT_TRUE(switched) << "the editor did not switch to abc";
  EXPECT_FALSE(gone(textWindow)) << "the text window went";

  // Closed: the page shows again where the window was, with the typed text
  // at its top-left.
  click(QPoint(movedTo.right() + 1, movedTo.top()) + closeFromRight);
  ASSERT_TRUE(waitFor([&] { return gone(textWindow); })) << "its close button did not close the window";
  const QRect body(movedTo.left(), movedTo.top() + 60, movedTo.width(), movedTo.height() - 60);
  const QRect around(movedTo.left() - 20, movedTo.top() - 30, 300, 70);
  const bool typedShown = waitFor([&] {
    shot = screen();
    return countIn(shot, body, kPage, 4) >= body.width() * body.height() * 9 / 10 &&
           countIn(shot, around, Qt::black, 90) > 20;
  });
  keep(shot, "new_text_window_closed");
  EXPECT_TRUE(typedShown) << "the typed text is not on the page where the window was";
  EXPECT_FALSE(spanOf(shot, nearAbc, navy).isNull()) << "abc went from the page";

  const auto pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_FALSE(pages.empty()) << "the document was not saved";
  QStringList texts;
  for (TextObjectBase* t : objectsOf<TextObjectBase>(pages)) texts << t->document()->toPlainText();
  texts.sort();
  EXPECT_EQ(texts.join('|').toStdString(), "abc|typed words") << "the texts of the page's text objects";
}

// --- New text kept by the writes and the close ------------------------------------------------

// The texts of the text objects in `pages`, sorted, joined by "|".
std::string textsOf(const std::vector<std::unique_ptr<PageScene>>& pages) {
  QStringList texts;
  for (TextObjectBase* t : objectsOf<TextObjectBase>(pages)) texts << t->document()->toPlainText();
  texts.sort();
  return texts.join('|').toStdString();
}

// Pen ink on the page: a stroke from `from` to `to`, dark pixels around it.
bool inkAlong(const QImage& shot, QPoint from, QPoint to) {
  return countIn(shot, QRect(from, to).normalized().adjusted(-6, -6, 6, 6), Qt::black, 90) > 20;
}

// Insert, Text and `typed` into the window, once it has the keyboard; the
// window's id and where it shows, or a fatal failure.
void typeNewText(const QString& board, const QString& typed, QString* textWindow, QRect* shown) {
  const QStringList old = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  menuEntry(board, 4, {"Down", "Down"});  // insert: text
  *textWindow = newBoardWindow(old, 300);
  ASSERT_FALSE(textWindow->isEmpty()) << "Insert, Text opened no text window";
  ASSERT_TRUE(waitFor([&] { return hasKeyboard(*textWindow); })) << "the text window did not get the keyboard";
  xdotool({"type", "--delay", "60", typed});
  *shown = geometryOf(*textWindow);
  const QRect editor(shown->topLeft() + QPoint(2, 100), QSize(200, 60));
  ASSERT_TRUE(waitFor([&] { return countIn(screen(), editor, Qt::black, 90) > 20; }))
      << "the editor does not show the typed text";
}

// Text typed into the window, the window left up, the board's close button:
// the close asks to save, also on a board just started with nothing else
// changed, and OK writes the typed text with whatever else the page holds.
TEST_F(BoardInput, TheCloseAsksAboutNewTextAndSavesIt) {
  const struct {
    const char* name;
    bool stroke;
  } rows[] = {{"just_started", false}, {"after_a_stroke", true}};
  const QPoint strokeFrom(1300, 900), strokeTo(1700, 940);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString lesson = files_.filePath(QStringLiteral("%1.lmz").arg(row.name));
    ASSERT_TRUE(writeDocument(lesson, kPage));
    RealBoard board;
    const QString failure = board.open(lesson, kPage);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString window = board.window();
    if (row.stroke) {
      const QRect place(strokeFrom, strokeTo);
      ASSERT_EQ(countIn(screen(), place, kPage, 4), place.width() * place.height()) << "the stroke's place is not empty page";
      drag(strokeFrom, strokeTo);
      ASSERT_TRUE(waitFor([&] { return inkAlong(screen(), strokeFrom, strokeTo); })) << "the pen drew nothing";
    }
    QString textWindow;
    QRect shown;
    ASSERT_NO_FATAL_FAILURE(typeNewText(window, "unsaved words", &textWindow, &shown));
    keep(screen(), QStringLiteral("close_with_new_text_%1_typed").arg(row.name));

    // The board's close button. A click can come while the window manager
    // hands the focus over from the text window, and go nowhere: as a person
    // does, it is clicked again while no question came.
    const QRect placed = geometryOf(window);
    QString exitBox;
    QElapsedTimer clock;
    clock.start();
    do {
      click(QPoint(placed.right() - 15, placed.top() + 18));
      exitBox = newWindow("^ZEVBoard$", {}, 3000);
    } while (exitBox.isEmpty() && clock.elapsed() < testsupport::Scaled(60000));
    ASSERT_FALSE(exitBox.isEmpty()) << "the close did not ask to exit";
    xdotool({"windowfocus", "--sync", exitBox, "key", "Return"});
    const QString saveBox = newWindow("^ZEVBoard$", {exitBox});
    ASSERT_FALSE(saveBox.isEmpty()) << "the close did not ask to save";
    keep(screen(), QStringLiteral("close_with_new_text_%1_save_question").arg(row.name));
    xdotool({"windowfocus", "--sync", saveBox, "key", "Return"});
    ASSERT_TRUE(waitFor([&] { return !board.running(); })) << "the board did not end";
    EXPECT_TRUE(board.endedCleanly()) << "the board did not end cleanly";

    const auto pages = readBack(lesson);
    ASSERT_EQ(pages.size(), 1u) << "the saved document does not read";
    EXPECT_EQ(textsOf(pages), "unsaved words") << "the texts of the saved page";
    EXPECT_EQ(pages.front()->objectList().size(), row.stroke ? 2 : 1) << "the saved page's objects";
  }
}

// `key` `n` times, for xdotool.
QStringList repeated(int n, const QString& key) {
  QStringList keys;
  for (int i = 0; i < n; ++i) keys << key;
  return keys;
}

// The text of the PDF at `path`, blanks taken out; empty when it does not read.
QString pdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  if (!p.waitForFinished(testsupport::Scaled(60000)) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

// Each way the page is written or printed, taken with new text typed into
// the text window and the window left up: what it writes holds that text,
// the window still shows it, and the pen still draws afterwards. Each row
// types its words on a line of their own below the earlier rows' (their
// objects lie at the same place), so that the PDF's text keeps them apart.
TEST_F(BoardInput, EveryWriteWithTheTextWindowUpHoldsItsText) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils)");
  const QPoint closeFromRight = textWindowClose();
  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  const std::optional<QPoint> origin = pageOrigin(screen());
  ASSERT_TRUE(origin);

  // A file dialog of `title` from the File menu's entry `moves` down, answered with `path`.
  const auto throughFileDialog = [&](const QString& title, int moves, const QString& path) -> QString {
    const QString name = QStringLiteral("^%1$").arg(title);
    const QStringList old = windows(name);
    menuEntry(window, 0, repeated(moves, QStringLiteral("Down")));
    const QString dialog = newWindow(name, old);
    if (dialog.isEmpty()) return title + " opened no dialog";
    answer(dialog, path);
    if (!waitFor([&] { return !windows(name).contains(dialog); })) return "the dialog stayed";
    return QString();
  };
  QRect shown;  // where the text window shows
  const struct {
    const char* name;
    QString words;
    std::function<QString()> write;  // empty when it wrote the words, else what is wrong
  } rows[] = {
      {"save_as_picture", "pictured",
       [&]() -> QString {
         const QString picture = files_.filePath("page.png");
         const QString failed = throughFileDialog("Export", 3, picture);  // file: save as
         if (!failed.isEmpty()) return failed;
         QImage exported;
         waitFor([&] { return exported.load(picture); });
         if (exported.isNull()) return "no picture of the page";
         keep(exported, "write_with_new_text_picture");
         // The text's dark pixels where the window's top-left lies over the page.
         const QRect text(shown.topLeft() - *origin - QPoint(0, 12), QSize(300, 60));
         if (countIn(exported.convertToFormat(QImage::Format_RGB32), text, Qt::black, 90) <= 20)
           return "the picture has no text where the window was";
         return QString();
       }},
      {"save_as_document", "documented",
       [&]() -> QString {
         const QString saved = files_.filePath("saved_as.lmz");
         const QString failed = throughFileDialog("Export", 3, saved);  // file: save as
         if (!failed.isEmpty()) return failed;
         std::vector<std::unique_ptr<PageScene>> pages;
         waitFor([&] { return !(pages = readBack(saved)).empty(); });
         const std::string texts = textsOf(pages);
         if (texts.find("documented") == std::string::npos) return QString::fromStdString("its texts: " + texts);
         return QString();
       }},
      {"export_as_pdf", "exported",
       [&]() -> QString {
         const QString pdf = files_.filePath("page.pdf");
         const QString failed = throughFileDialog("Export", 5, pdf);  // file: export
         if (!failed.isEmpty()) return failed;
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("exported"); });
         return text.contains("exported") ? QString() : "its text: " + text;
       }},
      {"print_to_file", "printed",
       [&]() -> QString {
         const QString name = QStringLiteral("^Print$");
         const QStringList old = windows(name);
         menuEntry(window, 0, repeated(6, QStringLiteral("Down")));  // file: print
         const QString dialog = newWindow(name, old);
         if (dialog.isEmpty()) return "Print opened no dialog";
         keep(screen(), "write_with_new_text_print_dialog");
         // Printing to a PDF file in the board's home is all this machine offers.
         xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
         const QString pdf = QDir(board.home()).filePath("print.pdf");
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("printed"); });
         return text.contains("printed") ? QString() : "its text: " + text;
       }},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QString textWindow;
    const QStringList lines = repeated(row++, QStringLiteral("Return"));
    const QStringList old = boardWindows();
    menuEntry(window, 4, {"Down", "Down"});  // insert: text
    textWindow = newBoardWindow(old, 300);
    ASSERT_FALSE(textWindow.isEmpty()) << "Insert, Text opened no text window";
    ASSERT_TRUE(waitFor([&] { return hasKeyboard(textWindow); })) << "the text window did not get the keyboard";
    if (!lines.isEmpty()) xdotool(QStringList{"key", "--delay", "60"} + lines);
    xdotool({"type", "--delay", "60", r.words});
    shown = geometryOf(textWindow);
    const QRect editor(shown.topLeft() + QPoint(2, 90), QSize(300, 40 + 30 * row));
    ASSERT_TRUE(waitFor([&] { return countIn(screen(), editor, Qt::black, 90) > 20; }))
        << "the editor does not show the typed text";

    const QString wrong = r.write();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
    EXPECT_FALSE(gone(textWindow)) << "the text window went";
    QImage shot;
    EXPECT_TRUE(waitFor([&] { return countIn(shot = screen(), editor, Qt::black, 90) > 20; }))
        << "the editor no longer shows the text";
    keep(shot, QStringLiteral("write_with_new_text_%1").arg(r.name));
    click(QPoint(shown.right() + 1, shown.top()) + closeFromRight);
    ASSERT_TRUE(waitFor([&] { return gone(textWindow); })) << "its close button did not close the window";
    // The closed window left no window active: a click on the board's menu
    // bar makes it the active one, whose menus then take keys.
    ASSERT_TRUE(boardAnswers(window)) << "the board does not answer";
  }

  // The pen, picked again (each close of the window picks the selection, as
  // it always did), still draws; the page saved holds each row's text once.
  const QPoint strokeFrom(1300, 900), strokeTo(1700, 940);
  ASSERT_FALSE(QRect(strokeFrom, strokeTo).intersects(shown)) << "the text window was over the stroke's place";
  menuEntry(window, 3, {});  // draw: pencil
  drag(strokeFrom, strokeTo);
  QImage shot;
  EXPECT_TRUE(waitFor([&] { return inkAlong(shot = screen(), strokeFrom, strokeTo); }))
      << "the pen no longer draws after the writes";
  keep(shot, "write_with_new_text_stroke");
  const auto pages = board.save(document_, [](const auto& p) { return objectsOf<TextObjectBase>(p).size() >= 4; });
  EXPECT_EQ(textsOf(pages), "\n\n\nprinted|\n\nexported|\ndocumented|pictured") << "the texts of the page";
}

// File, Save with the text window up, then typing on: the close of the
// window makes one text of the words typed before and after the save.
TEST_F(BoardInput, TypingOnAfterASaveExtendsTheSameText) {
  const QPoint closeFromRight = textWindowClose();
  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  QString textWindow;
  QRect shown;
  ASSERT_NO_FATAL_FAILURE(typeNewText(window, "typed before", &textWindow, &shown));
  const auto pages = board.save(document_, [](const auto& p) { return !objectsOf<TextObjectBase>(p).empty(); });
  ASSERT_EQ(textsOf(pages), "typed before") << "the texts of the page saved with the window up";

  menuEntry(window, 4, {"Down", "Down"});  // insert: text, the window still up
  ASSERT_TRUE(waitFor([&] { return hasKeyboard(textWindow); })) << "the text window did not take the keyboard again";
  xdotool({"type", "--delay", "60", " and after"});
  click(QPoint(shown.right() + 1, shown.top()) + closeFromRight);
  ASSERT_TRUE(waitFor([&] { return gone(textWindow); })) << "its close button did not close the window";
  ASSERT_TRUE(boardAnswers(window)) << "the board does not answer";
  const auto again = board.save(document_, [](const auto& p) { return textsOf(p) != "typed before"; });
  EXPECT_EQ(textsOf(again), "typed before and after") << "the texts of the page";
}

// The kinds of object on the saved pages, in page and stacking order: the
// typed text as its text, any other object as "stroke".
std::string objectsIn(const std::vector<std::unique_ptr<PageScene>>& pages) {
  QStringList out;
  for (const auto& page : pages)
    for (BaseObject* o : page->objectList())
      if (auto* t = dynamic_cast<TextObjectBase*>(o)) out << t->document()->toPlainText();
      else out << QStringLiteral("stroke");
  return out.join('|').toStdString();
}

// For each of Save, Export to PDF and Print to a file, with the text window
// up: a command of the board, then words typed on and the window closed. The
// write leaves the page and its history alone, so the command does what it
// does without the write, and at the close the page shows, and File, Save
// writes, the whole text once. (What the class takes is judged with a
// student's board in the view's classroom tests: the real board finds no
// network address in the test's private network.) Each row starts from
// File, New, its stroke away from where the window shows.
TEST_F(BoardInput, WhatTheTextWindowShowsAfterAWriteAndACommandIsWhatThePageHolds) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils)");
  const QPoint closeFromRight = textWindowClose();
  const QPoint undo = toolbarButton(21), redo = toolbarButton(22), clear = toolbarButton(150);
  const QPoint next = toolbarButton(73), previous = toolbarButton(72), newPage = toolbarButton(91);
  const QPoint select = toolbarButton(49);
  for (const QPoint& b : {undo, redo, clear, next, previous, newPage, select})
    ASSERT_FALSE(b.isNull()) << "a toolbar button the rows use is not on the toolbars";
  const QColor otherPage(205, 230, 250);
  const QPoint strokeFrom(1300, 900), strokeTo(1700, 940);
  const QString typed = QStringLiteral("typed then saved"), more = QStringLiteral(" and more");
  const std::string whole = (typed + more).toStdString();

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // A file dialog named `title` that `open` brings, answered with `path`.
  const auto throughDialog = [&](const QString& title, const std::function<void()>& open,
                                 const QString& path) -> QString {
    const QString name = QStringLiteral("^%1$").arg(title);
    const QStringList old = windows(name);
    open();
    const QString dialog = newWindow(name, old);
    if (dialog.isEmpty()) return title + " opened no dialog";
    answer(dialog, path);
    if (!waitFor([&] { return !windows(name).contains(dialog); })) return "the dialog stayed";
    return QString();
  };
  const auto fileSave = [&] { menuEntry(window, 0, {"Down", "Down"}); };
  // File, Save: to `path`, through the dialog when the board asks for a
  // name; the document read back once it holds what `holds` wants.
  const auto saveTo = [&](const QString& path, const std::function<bool(const std::string&)>& holds) {
    const QFileInfo before(path);
    const QDateTime at = before.exists() ? before.lastModified() : QDateTime();
    QStringList seen = windows("^Save$");
    fileSave();
    std::string found = "not written";
    waitFor([&] {
      for (const QString& dialog : windows("^Save$"))
        if (!seen.contains(dialog)) {
          seen << dialog;
          answer(dialog, path);
        }
      const QFileInfo now(path);
      if (!now.exists() || now.lastModified() == at) return false;
      const auto pages = readBack(path);
      found = pages.empty() ? "unreadable" : objectsIn(pages);
      return holds(found);
    });
    return found;
  };

  struct Write {
    const char* name;
    std::function<QString(const QString& rowName)> write;  // empty when it holds the typed text
  };
  const Write writes[] = {
      {"save",
       [&](const QString& row) -> QString {
         const QString saved = files_.filePath(row + ".lmz");
         const std::string found = saveTo(saved, [&](const std::string& o) { return o.find(typed.toStdString()) != std::string::npos; });
         return found.find(typed.toStdString()) != std::string::npos ? QString()
                                                                     : QString::fromStdString("the saved page holds " + found);
       }},
      {"export_pdf",
       [&](const QString& row) -> QString {
         const QString pdf = files_.filePath(row + ".pdf");
         const QString failed =
             throughDialog("Export", [&] { menuEntry(window, 0, repeated(5, QStringLiteral("Down"))); }, pdf);
         if (!failed.isEmpty()) return failed;
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("typedthensaved"); });
         return text.contains("typedthensaved") ? QString() : "the PDF's text: " + text;
       }},
      {"print",
       [&](const QString&) -> QString {
         const QString pdf = QDir(board.home()).filePath("print.pdf");
         QFile::remove(pdf);
         const QString name = QStringLiteral("^Print$");
         const QStringList old = windows(name);
         menuEntry(window, 0, repeated(6, QStringLiteral("Down")));  // file: print
         const QString dialog = newWindow(name, old);
         if (dialog.isEmpty()) return "Print opened no dialog";
         xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("typedthensaved"); });
         return text.contains("typedthensaved") ? QString() : "the printed PDF's text: " + text;
       }},
  };
  struct Command {
    const char* name;
    std::function<void()> before;  // after the stroke, before the text
    std::function<void()> command;
    bool strokeShown;     // on the page shown at the end
    std::string written;  // the document saved at the end
    bool opens = false;   // the document saved at the end is the one it opened
    bool everyWrite = true;  // else after Save alone: the writes share one path, and a row takes 20 s
  };
  QString opened;  // the row's copy of another lesson, for Open
  const Command commands[] = {
      {"undo", {}, [&] { click(undo); }, false, whole},
      {"redo", [&] { click(undo); }, [&] { click(redo); }, true, "stroke|" + whole, false, false},
      {"clear_page", {}, [&] { click(clear); }, false, whole},
      {"delete", {},
       [&] {
         click(select);
         click((strokeFrom + strokeTo) / 2);
         keys(window, {"Delete"});
       },
       false, whole, false, false},
      {"page_change",
       [&] {
         // A second page to go to, then back to the first.
         click(newPage);
         click(previous);
       },
       [&] { click(next); }, false, "stroke|" + whole},
      {"new", {}, [&] { menuEntry(window, 0, {}); }, false, whole, false, false},
      {"open", {},
       [&] {
         const QString failed =
             throughDialog("Open File", [&] { menuEntry(window, 0, {"Down"}); }, opened);
         EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
       },
       false, whole, true, false},
  };

  for (const Write& w : writes) {
    for (const Command& c : commands) {
      if (!c.everyWrite && std::string(w.name) != "save") continue;
      const QString row = QStringLiteral("%1_then_%2").arg(w.name, c.name);
      SCOPED_TRACE(row.toStdString());
      opened = files_.filePath(row + "_other.lmz");
      ASSERT_TRUE(writeDocument(opened, otherPage));
      // A new document, the pencil's stroke on its page.
      menuEntry(window, 0, {});  // file: new
      ASSERT_TRUE(waitFor([&] { return !pageOrigin(screen()); })) << "File, New left the lesson shown";
      menuEntry(window, 3, {});  // draw: pencil
      drag(strokeFrom, strokeTo);
      ASSERT_TRUE(waitFor([&] { return inkAlong(screen(), strokeFrom, strokeTo); })) << "the pen drew nothing";
      if (c.before) c.before();
      QString textWindow;
      QRect shown;
      ASSERT_NO_FATAL_FAILURE(typeNewText(window, typed, &textWindow, &shown));
      ASSERT_FALSE(QRect(strokeFrom, strokeTo).intersects(shown)) << "the text window is over the stroke's place";

      const QString wrong = w.write(row);
      EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
      keep(screen(), "written_" + row);
      // The window stays up with its text through the command, not a moment
      // off the screen; the words typed on go on it.
      StaysMapped watched(textWindow);
      c.command();
      // A click into the editor, as a person goes back to typing.
      keep(screen(), "after_write_" + row + "_command");
      const QPoint intoEditor = shown.topLeft() + QPoint(shown.width() / 2, shown.height() * 3 / 4);
      int tries = 0;
      ASSERT_TRUE(waitFor([&] {
        if (tries++ % 20 == 0) click(intoEditor);
        return hasKeyboard(textWindow);
      })) << "the text window did not take the keyboard";
      xdotool({"key", "ctrl+End"});
      xdotool({"type", "--delay", "60", more});
      const QRect editor(shown.topLeft() + QPoint(2, 90), QSize(400, 60));
      QImage shot;
      waitFor([&] { return countIn(shot = screen(), editor, Qt::black, 90) > 60; });
      keep(shot, "after_write_" + row + "_typed_on");
      watched.stop();
      EXPECT_EQ(watched.unmapped(), 0) << "the text window was off the screen in " << watched.looks()
                                       << " looks from the command on";
      click(QPoint(shown.right() + 1, shown.top()) + closeFromRight);
      ASSERT_TRUE(waitFor([&] { return gone(textWindow); })) << "its close button did not close the window";

      // The page shows the text where the window was, and the stroke or not.
      const QRect body(shown.left(), shown.top() + 60, shown.width(), shown.height() - 60);
      const QRect around(shown.left() - 20, shown.top() - 30, 420, 70);
      bool textShown = false;
      waitFor([&] {
        shot = screen();
        textShown = countIn(shot, around, Qt::black, 90) > 60 && countIn(shot, body, Qt::black, 90) < 20;
        return textShown && inkAlong(shot, strokeFrom, strokeTo) == c.strokeShown;
      });
      keep(shot, "after_write_" + row + "_closed");
      EXPECT_TRUE(textShown) << "the page does not show the whole text where the window was";
      EXPECT_EQ(inkAlong(shot, strokeFrom, strokeTo), c.strokeShown) << "the stroke on the page shown";

      // File, Save holds the whole text once.
      // Named by the save of the row, else asked for (a new name: the dialog
      // would ask before replacing a file).
      const bool named = std::string(w.name) == "save" && !c.opens && std::string(c.name) != "new";
      const QString saved = c.opens ? opened : files_.filePath(row + (named ? ".lmz" : "_end.lmz"));
      const std::string found = saveTo(saved, [&](const std::string& o) { return o == c.written; });
      EXPECT_EQ(found, c.written) << "the document saved after the close";
    }
  }
}

// The texts of the table cells on the saved pages that have one, in page,
// table and cell order, joined by "|"; "no table" without a table.
std::string cellTextsOf(const std::vector<std::unique_ptr<PageScene>>& pages) {
  const std::vector<TableObject*> tables = objectsOf<TableObject>(pages);
  if (tables.empty()) return "no table";
  QStringList texts;
  for (TableObject* t : tables)
    for (int i = 0; i < t->cellCount(); ++i)
      if (!t->cell(i).text.isEmpty()) texts << t->cell(i).text;
  return texts.join('|').toStdString();
}

// For each of Save, Export to PDF and Print to a file, with a table cell
// being edited: words typed right after the write go on in the cell, then a
// command of the board. A command that takes the table away takes the editor
// with it at once (the cell's place empty), a press on the page then loses
// nothing, and the step that puts the table back brings the editor back
// with what was typed, taking the keyboard again. The page and the document
// saved at the end hold what the editor showed. (What the class takes is
// judged with a student's board in the view's classroom tests: the real
// board finds no network address in the test's private network.)
TEST_F(BoardInput, WhatTheCellEditorShowsAfterAWriteAndACommandIsWhatThePageHolds) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils)");
  const QPoint undo = toolbarButton(21), redo = toolbarButton(22), clear = toolbarButton(150);
  const QPoint next = toolbarButton(73), previous = toolbarButton(72), newPage = toolbarButton(91);
  const QPoint select = toolbarButton(49), tableButton = toolbarButton(104);
  for (const QPoint& b : {undo, redo, clear, next, previous, newPage, select, tableButton})
    ASSERT_FALSE(b.isNull()) << "a toolbar button the rows use is not on the toolbars";
  const QColor otherPage(205, 230, 250);
  const QPoint strokeFrom(1300, 900), strokeTo(1700, 940), laterFrom(1300, 700), laterTo(1700, 740);
  // The table dragged out from here: its first cell is 80 by 40 from it.
  const QPoint tableAt(600, 500), tableTo(850, 640);
  const QRect cell(tableAt + QPoint(3, 3), QSize(74, 34));
  const QPoint emptyPlace(1000, 300);

  RealBoard board;
  const QString failure = board.open(document_, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  const auto throughDialog = [&](const QString& title, const std::function<void()>& open,
                                 const QString& path) -> QString {
    const QString name = QStringLiteral("^%1$").arg(title);
    const QStringList old = windows(name);
    open();
    const QString dialog = newWindow(name, old);
    if (dialog.isEmpty()) return title + " opened no dialog";
    answer(dialog, path);
    if (!waitFor([&] { return !windows(name).contains(dialog); })) return "the dialog stayed";
    return QString();
  };
  // File, Save to `path` (through the dialog when the board asks for a
  // name), read back once `holds` takes its cells' texts.
  const auto saveTo = [&](const QString& path, const std::function<bool(const std::string&)>& holds) {
    const QFileInfo before(path);
    const QDateTime at = before.exists() ? before.lastModified() : QDateTime();
    QStringList seen = windows("^Save$");
    menuEntry(window, 0, {"Down", "Down"});  // file: save
    std::string found = "not written";
    waitFor([&] {
      for (const QString& dialog : windows("^Save$"))
        if (!seen.contains(dialog)) {
          seen << dialog;
          answer(dialog, path);
        }
      const QFileInfo now(path);
      if (!now.exists() || now.lastModified() == at) return false;
      const auto pages = readBack(path);
      found = pages.empty() ? "unreadable" : cellTextsOf(pages);
      return holds(found);
    });
    return found;
  };
  const auto typeInto = [](const QString& words) { xdotool({"type", "--delay", "60", words}); };
  const auto cellInk = [&](const QImage& shot) { return countIn(shot, cell, Qt::black, 90); };

  struct Write {
    const char* name;
    std::function<QString(const QString& rowName)> write;  // empty when it holds the typed text
  };
  const Write writes[] = {
      {"save",
       [&](const QString& row) -> QString {
         const std::string found =
             saveTo(files_.filePath(row + ".lmz"), [](const std::string& o) { return o == "CELLTEXT"; });
         return found == "CELLTEXT" ? QString() : QString::fromStdString("the saved cells hold " + found);
       }},
      {"export_pdf",
       [&](const QString& row) -> QString {
         const QString pdf = files_.filePath(row + ".pdf");
         const QString failed =
             throughDialog("Export", [&] { menuEntry(window, 0, repeated(5, QStringLiteral("Down"))); }, pdf);
         if (!failed.isEmpty()) return failed;
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("CELLTEXT"); });
         return text.contains("CELLTEXT") ? QString() : "the PDF's text: " + text;
       }},
      {"print",
       [&](const QString&) -> QString {
         const QString pdf = QDir(board.home()).filePath("print.pdf");
         QFile::remove(pdf);
         const QString name = QStringLiteral("^Print$");
         const QStringList old = windows(name);
         menuEntry(window, 0, repeated(6, QStringLiteral("Down")));  // file: print
         const QString dialog = newWindow(name, old);
         if (dialog.isEmpty()) return "Print opened no dialog";
         xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
         QString text;
         waitFor([&] { return (text = pdfText(pdf)).contains("CELLTEXT"); });
         return text.contains("CELLTEXT") ? QString() : "the printed PDF's text: " + text;
       }},
  };
  struct Command {
    const char* name;
    std::function<void()> before;  // after the table, before the cell opens
    std::function<void()> command;
    QPoint putBack;        // the button that brings the table back, or none
    bool editorStays;      // through the command
    std::string written;   // the cells of the document saved at the end
    bool opens = false;    // the document saved at the end is the one it opened
    bool everyWrite = true;  // else after Save alone
  };
  QString opened;
  const std::string whole = "CELLTEXT more again";
  const Command commands[] = {
      {"undo", {}, [&] { click(undo); }, redo, false, whole},
      {"redo",
       [&] {
         // A later step, undone: what Redo puts back is not the table.
         menuEntry(window, 3, {});  // draw: pencil
         drag(laterFrom, laterTo);
         waitFor([&] { return inkAlong(screen(), laterFrom, laterTo); });
         click(undo);
       },
       [&] { click(redo); }, QPoint(), true, whole, false, false},
      {"clear_page", {}, [&] { click(clear); }, undo, false, whole},
      {"page_change",
       [&] {
         click(newPage);
         click(previous);
       },
       [&] { click(next); }, QPoint(), false, "CELLTEXT more"},
      {"new", {}, [&] { menuEntry(window, 0, {}); }, QPoint(), false, "no table", false, false},
      {"open", {},
       [&] {
         const QString failed = throughDialog("Open File", [&] { menuEntry(window, 0, {"Down"}); }, opened);
         EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
       },
       QPoint(), false, "no table", true, false},
  };

  for (const Write& w : writes) {
    for (const Command& c : commands) {
      if (!c.everyWrite && std::string(w.name) != "save") continue;
      const QString row = QStringLiteral("cell_%1_then_%2").arg(w.name, c.name);
      SCOPED_TRACE(row.toStdString());
      opened = files_.filePath(row + "_other.lmz");
      ASSERT_TRUE(writeDocument(opened, otherPage));
      menuEntry(window, 0, {});  // file: new
      ASSERT_TRUE(waitFor([&] { return !pageOrigin(screen()); })) << "File, New left the lesson shown";
      menuEntry(window, 3, {});  // draw: pencil
      drag(strokeFrom, strokeTo);
      ASSERT_TRUE(waitFor([&] { return inkAlong(screen(), strokeFrom, strokeTo); })) << "the pen drew nothing";
      click(tableButton);
      drag(tableAt, tableTo);
      ASSERT_TRUE(waitFor([&] { return countIn(screen(), QRect(tableAt, tableTo), Qt::black, 90) > 200; }))
          << "no table was drawn";
      if (c.before) c.before();
      // Select, then a double click for the cells, and one for the first cell's editor.
      click(select);
      const QPoint inCell = cell.center();
      xdotool(at(inCell) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
      xdotool(at(inCell) + QStringList{"click", "--repeat", "2", "--delay", "80", "1"});
      typeInto("CELLTEXT");
      ASSERT_TRUE(waitFor([&] { return cellInk(screen()) > 40; })) << "the cell shows no typed text";

      const QString wrong = w.write(row);
      EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
      // Typed right after the write: it goes on in the cell.
      typeInto(" more");
      QImage shot;
      waitFor([&] { return cellInk(shot = screen()) > 60; });
      keep(shot, "written_" + row);

      c.command();
      if (!c.editorStays) {
        const bool empty = waitFor([&] { return cellInk(shot = screen()) == 0; });
        keep(shot, "after_write_" + row + "_command");
        EXPECT_TRUE(empty) << "the cell's text stayed on the screen without its table";
      }
      if (!c.putBack.isNull()) {
        click(emptyPlace);  // the next press on the page
        click(c.putBack);
        const bool back = waitFor([&] { return cellInk(shot = screen()) > 60; });
        keep(shot, "after_write_" + row + "_put_back");
        EXPECT_TRUE(back) << "the table came back without the typed text";
      }
      if (c.editorStays || !c.putBack.isNull()) {
        typeInto(" again");
        waitFor([&] { return cellInk(shot = screen()) > 80; });
        keep(shot, "after_write_" + row + "_typed_on");
        click(emptyPlace);  // closes the editor
      }

      const bool named = std::string(w.name) == "save" && !c.opens && std::string(c.name) != "new";
      const QString saved = c.opens ? opened : files_.filePath(row + (named ? ".lmz" : "_end.lmz"));
      const std::string found = saveTo(saved, [&](const std::string& o) { return o == c.written; });
      EXPECT_EQ(found, c.written) << "the cells of the document saved at the end";
    }
  }
}

// --- Enter in the picture browser's folder tree ----------------------------------------------

// Where the picture browser shows the file system's root in its tree.
QPoint browserRoot() {
  boardLook();
  ImageBrowse twin;
  twin.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, testsupport::Scaled(60000)));
  QTreeView* tree = twin.folderTree();
  const QModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
  const QPoint p = tree->viewport()->mapTo(&twin, tree->visualRect(root).center());
  twin.hide();
  return p;
}

QImage filledPicture(QColor colour) {
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// A folder under the system's temporary folder whose name starts with a
// letter no other entry there starts with, so that one typed letter finds it.
QString folderOfOwnLetter(QTemporaryDir*& made) {
  const QStringList names = QDir(QStringLiteral("/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (char c = 'a'; c <= 'z'; ++c) {
    const QString letter = QString(QLatin1Char(c));
    if (std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(letter, Qt::CaseInsensitive); }))
      continue;
    made = new QTemporaryDir(QStringLiteral("/tmp/") + letter + QStringLiteral("zevpictures-XXXXXX"));
    return letter;
  }
  made = nullptr;
  return QString();
}

// The row of "tmp" under "/" in the picture browser's folder tree.
int tmpRowInTree() {
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  QDirModel model;
  model.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  return model.index(QStringLiteral("/tmp")).row();
  QT_WARNING_POP
}

// Keys from "/" in the folder tree to our folder under /tmp, as a teacher
// at the keyboard goes: down to "tmp", open it, our folder's first letter.
// The tree keeps its folders open between uses: the first time "/" and
// "tmp" are opened with Right, after that Right would step into them.
// (No "+": it is text too, and would spoil the letter typed after it.)
QStringList keysToFolder(int tmpRow, const QString& letter, bool treeOpened) {
  QStringList moves;
  if (!treeOpened) moves << "Right";
  for (int i = 0; i <= tmpRow; ++i) moves << "Down";
  if (!treeOpened) moves << "Right";
  return moves << letter;
}

// The program's own picture and ours, each filled with a colour of its own.
const QColor kProgramsPicture(40, 90, 230), kOurPicture(30, 190, 60);

// Our folder under /tmp, of its own first letter, with our picture in it,
// and the board started with the program's picture in its picture folder.
struct PicturesBoard {
  std::unique_ptr<QTemporaryDir> folder;
  QString letter;
  int tmpRow = -1;
  RealBoard board;
};

// Sets `to` up; a fatal failure when it could not.
void startWithPictures(const QString& document, PicturesBoard& to) {
  QTemporaryDir* made = nullptr;
  to.letter = folderOfOwnLetter(made);
  to.folder.reset(made);
  ASSERT_TRUE(to.folder && to.folder->isValid()) << "no letter free in /tmp";
  ASSERT_TRUE(filledPicture(kOurPicture).save(to.folder->filePath("ours.png")));
  to.tmpRow = tmpRowInTree();
  ASSERT_GE(to.tmpRow, 0);
  const QString failure = to.board.open(document, kPage, [](const QString& program) {
    QDir(program).mkpath("Media/image");
    filledPicture(kProgramsPicture).save(program + "/Media/image/program.png");
  });
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST_F(BoardInput, EnterOnAFolderShowsItAndKeepsThePictureBrowser) {
  const QPoint rootInBrowser = browserRoot();
  const QColor programs = kProgramsPicture, ours = kOurPicture;
  PicturesBoard set;
  ASSERT_NO_FATAL_FAILURE(startWithPictures(document_, set));
  const auto toOurFolder = [&](bool treeOpened) { return keysToFolder(set.tmpRow, set.letter, treeOpened); };
  RealBoard& board = set.board;
  const QString window = board.window();

  const struct {
    const char* name;
    bool pictureSelected;
  } rows[] = {{"nothing_selected", false}, {"a_picture_selected", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList old = boardWindows();
    menuEntry(window, 4, {"Down", "Down", "Down"});  // insert: picture
    const QString browser = newBoardWindow(old, 300);
    ASSERT_FALSE(browser.isEmpty()) << "Insert, Picture opened no browser";
    const QRect shown = geometryOf(browser);
    // The grid right of the tree.
    const QRect grid(shown.left() + 230, shown.top() + 50, shown.width() - 240, shown.height() - 110);
    QImage shot;
    ASSERT_TRUE(waitFor([&] { return countIn(shot = screen(), grid, programs, 6) > 1000; }))
        << "the program's picture folder is not shown";
    if (row.pictureSelected) {
      // A click on the picture selects it.
      QRect icon;
      for (int y = grid.top(); y <= grid.bottom(); ++y)
        for (int x = grid.left(); x <= grid.right(); ++x)
          if (near(shot.pixel(x, y), programs, 6)) icon |= QRect(x, y, 1, 1);
      click(icon.center());
      ASSERT_TRUE(waitFor([&] { return countIn(screen(), grid, programs, 6) < icon.width() * icon.height() * 9 / 10; }))
          << "the picture did not show selected";
    }
    // The click puts the keyboard in the tree; Home goes to "/" however far
    // the tree was scrolled when the browser was last closed.
    click(shown.topLeft() + rootInBrowser);
    keys(browser, QStringList{"Home"} + toOurFolder(&row != &rows[0]) + QStringList{"Return"});

    // Our folder's picture in the grid, the browser still up.
    const bool ourFolderShown = waitFor([&] { return gone(browser) || countIn(shot = screen(), grid, ours, 6) > 1000; });
    keep(shot, QStringLiteral("picture_browser_enter_") + row.name);
    EXPECT_FALSE(gone(browser)) << "Enter on the folder closed the browser";
    EXPECT_TRUE(ourFolderShown && countIn(shot, grid, ours, 6) > 1000) << "the folder is not shown";
    EXPECT_EQ(countIn(shot, grid, programs, 6), 0) << "the program's pictures stayed";
    if (!gone(browser)) {
      keys(browser, {"Escape"});
      ASSERT_TRUE(waitFor([&] { return gone(browser); })) << "Escape did not close the browser";
    }
  }

  // Nothing was put on the page.
  const auto pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_FALSE(pages.empty()) << "the document was not saved";
  EXPECT_TRUE(objectsOf<ImageObject>(pages).empty()) << "a picture was inserted";
}

// --- The picture browser comes to the top and takes the keyboard -----------------------------

// The window is the top of what the window manager stacks, the active one,
// and has the keyboard.
bool onTopWithTheKeyboard(const QString& window) {
  testsupport::XServer x;
  const std::vector<unsigned long> stacking = x.clientStacking();
  return !stacking.empty() && stacking.back() == window.toULong() && hasKeyboard(window);
}

// Picture from the toolbar, a click on the page, Insert, Picture while the
// browser is still up under the board: each show brings the browser to the
// top with the keyboard in its folder tree, so keys alone (to whatever has
// the keyboard) reach a folder, a picture and OK, and the picture lands
// where the page was pressed.
TEST_F(BoardInput, PictureBrowserComesToTheTopWithTheKeyboardEachTimeItShows) {
  const QPoint pictureButton = toolbarButton(100);
  ASSERT_FALSE(pictureButton.isNull()) << "no Picture button on the toolbars";
  const QColor programs = kProgramsPicture, ours = kOurPicture;
  PicturesBoard set;
  ASSERT_NO_FATAL_FAILURE(startWithPictures(document_, set));
  RealBoard& board = set.board;
  const QString window = board.window();
  const std::optional<QPoint> origin = pageOrigin(screen());
  ASSERT_TRUE(origin);

  // Picture on the toolbar.
  const QStringList old = boardWindows();
  click(pictureButton);
  const QString browser = newBoardWindow(old, 300);
  ASSERT_FALSE(browser.isEmpty()) << "the toolbar's Picture opened no browser";
  const QRect shown = geometryOf(browser);
  const QRect grid(shown.left() + 230, shown.top() + 50, shown.width() - 240, shown.height() - 110);
  QImage shot;
  bool top = waitFor([&] { return onTopWithTheKeyboard(browser) && countIn(shot = screen(), grid, programs, 6) > 1000; });
  keep(shot, "picture_browser_from_the_toolbar");
  EXPECT_TRUE(top) << "the browser from the toolbar is not on top with the keyboard";

  // A click on the page: the board comes over the browser.
  const QPoint onPage(1700, 900);
  ASSERT_FALSE(shown.contains(onPage));
  click(onPage);
  ASSERT_TRUE(waitFor([&] {
    testsupport::XServer x;
    return hasKeyboard(window) && x.stackedAbove(window.toULong(), browser.toULong());
  })) << "a click on the page did not bring the board over the browser";
  keep(screen(), "picture_browser_under_the_board");

  // Insert, Picture while it is up: the same browser, on top again.
  menuEntry(window, 4, {"Down", "Down", "Down"});  // insert: picture
  top = waitFor([&] { return onTopWithTheKeyboard(browser) && countIn(shot = screen(), grid, programs, 6) > 1000; });
  keep(shot, "picture_browser_asked_for_again");
  ASSERT_TRUE(top) << "Insert, Picture left the browser under the board or without the keyboard";
  EXPECT_EQ(geometryOf(browser), shown);

  // Keys alone: our folder, then its picture selected in the grid.
  xdotool(QStringList{"key", "--delay", "60"} + keysToFolder(set.tmpRow, set.letter, false) + QStringList{"Return"});
  ASSERT_TRUE(waitFor([&] { return countIn(shot = screen(), grid, ours, 6) > 1000; }))
      << "the keys did not show our folder";
  const int unselected = countIn(shot, grid, ours, 6);
  xdotool({"key", "--delay", "60", "Tab", "space"});
  const bool selected = waitFor([&] { return countIn(shot = screen(), grid, ours, 6) < unselected * 9 / 10; });
  keep(shot, "picture_browser_picture_chosen_by_keys");
  ASSERT_TRUE(selected) << "Tab and Space did not select the picture";
  // Tab past Cancel to OK, Space presses it.
  xdotool({"key", "--delay", "60", "Tab", "Tab", "space"});
  ASSERT_TRUE(waitFor([&] { return gone(browser); })) << "OK did not close the browser";

  // The picture where the page was pressed.
  const QRect picture(onPage, QSize(64, 64));
  const bool onTheBoard = waitFor([&] { return countIn(shot = screen(), picture, ours, 6) > 64 * 64 * 3 / 4; });
  keep(shot, "picture_browser_picture_inserted");
  EXPECT_TRUE(onTheBoard) << "the picture does not show where the page was pressed";
  const auto pages = board.save(document_, [](const auto&) { return true; });
  ASSERT_FALSE(pages.empty()) << "the document was not saved";
  const std::vector<ImageObject*> pictures = objectsOf<ImageObject>(pages);
  ASSERT_EQ(pictures.size(), 1u) << "no picture was inserted";
  const QImage saved = pictures.front()->pixmap().toImage();
  ASSERT_EQ(saved.size(), QSize(64, 64));
  EXPECT_TRUE(near(saved.pixel(32, 32), ours, 0)) << "the picture inserted is not ours";
  // (Within a pixel: the marker gives the page's origin to a pixel.)
  const QPoint sits = pictures.front()->rect().topLeft().toPoint();
  EXPECT_LE((sits - (onPage - *origin)).manhattanLength(), 2)
      << "the picture sits at " << sits.x() << "," << sits.y() << " on the page";
}

}  // namespace
