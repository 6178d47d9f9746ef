// The built board touched as a classroom board's frame touches it: shown
// under openbox on an Xorg of the test's own whose touch screen the test
// drives through the server's touch driver, so that the board gets the X
// server's own XI2 touches. Judged on the windows the taps open and close.
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "board/classroom/capture/video_editor.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "board/shell/window/whiteboard.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/touch_screen_app.h"
#include "testing/support/touch_server.h"
#include "testing/support/x_server.h"

namespace {

using namespace xdrive;

// The touch screen's server for the whole program, and the test program's
// own application on it: the screen it reads is the one the board is on.
testsupport::TouchXServer*& g_server = testsupport::OnATouchScreen::server;
QApplication*& g_app = testsupport::OnATouchScreen::app;
// The phone server binds loopback: the touch screen has no other address.
const bool kLoopbackPhone = qputenv("ZEV_PHONE_ADDRESS", "127.0.0.1");
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testsupport::OnATouchScreen("zev_touch_test"));

// The title of the menu `menuId` in the menu bar and the geometry of its
// entry `id`, as a board of the same skin and font lays them out.
void menuBarEntry(int menuId, int id, QRect* title, QRect* entry) {
  ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
  WhiteBoard twin;
  twin.setAttribute(Qt::WA_DontShowOnScreen);
  twin.setGeometry(0, 0, 1200, 700);
  twin.show();
  QAction* menu = nullptr;
  for (QAction* a : twin.menuBar()->actions())
    if (a->data().toInt() == menuId) menu = a;
  ASSERT_TRUE(menu && menu->menu());
  *title = twin.menuBar()->actionGeometry(menu).translated(twin.menuBar()->pos());
  for (QAction* a : menu->menu()->actions())
    if (a->data().toInt() == id) {
      menu->menu()->ensurePolished();
      menu->menu()->adjustSize();
      *entry = menu->menu()->actionGeometry(a);
    }
  twin.hide();
  ASSERT_FALSE(entry->isEmpty());
}

// The notice a window manager sends when it moves a frame, claiming that
// `window` sits at the screen's corner: the toolkit then believes it, as
// when it read the place of a window being framed too early. Taken by the
// server before this returns, so before any touch made after it.
void claimCorner(const QString& window) {
  xcb_connection_t* c = xcb_connect(g_server->name().c_str(), nullptr);
  const QRect placed = geometryOf(window);
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = notice.window = xcb_window_t(window.toULong());
  notice.width = uint16_t(placed.width());
  notice.height = uint16_t(placed.height());
  xcb_send_event(c, 0, notice.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

class BoardByTouch : public ::testing::Test {
 protected:
  void SetUp() override {
    NORVASH_NEEDS_INSTALLED(g_app != nullptr, "Xorg with the dummy video and inputtest input drivers");
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("xdotool"), {"version"}) == 0, "xdotool");
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("openbox"), {"--version"}) == 0, "openbox");
    ASSERT_TRUE(openbox_.start()) << "openbox did not take the screen";
    touch_ = g_server->touch();
    ASSERT_NE(touch_, nullptr) << "no touch driver; see " << g_server->logPath();
  }
  void tap(QPoint p) { ASSERT_TRUE(touch_->tap(p.x(), p.y())); }
  // A tap on the menu title at `at` (board coordinates on the screen), then
  // on the entry at `entry` of the menu it opens: the window that opened.
  QString tapThroughMenu(const QPoint& at, const QPoint& entry) {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    touch_->tap(at.x(), at.y());
    const QString menu = newBoardWindow(before, 0);
    if (menu.isEmpty()) return QString();
    const QPoint e = geometryOf(menu).topLeft() + entry;
    touch_->tap(e.x(), e.y());
    return newBoardWindow(before + QStringList{menu}, 99);
  }
  bool gone(const QString& window) {
    return waitFor([&] { return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(window); });
  }

  testsupport::Openbox openbox_;
  testsupport::TouchScreen* touch_ = nullptr;
};

// Tools, Video Editing opened by touch, then the toolkit made to believe the
// editor sits at the screen's corner: a tap on Open Video opens its file
// dialog and a tap on the close box closes the editor. Without the board's keeper of
// window places each tap lands 540, 150 pixels off and the modal editor
// keeps the board from every touch. The close box acts on the press, so
// the editor is gone before the finger lifts: a tap on the board after it
// still opens the board's menu.
TEST_F(BoardByTouch, TheMisplacedVideoEditorTakesItsTaps) {
  QRect toolsTitle, editing;
  ASSERT_NO_FATAL_FAILURE(menuBarEntry(110, 125, &toolsTitle, &editing));
  RealBoard board;
  const QString failure = board.start({});
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QPoint origin = geometryOf(board.window()).topLeft();

  const QString editor = tapThroughMenu(origin + toolsTitle.center(), editing.center());
  ASSERT_FALSE(editor.isEmpty()) << "Tools, Video Editing opened nothing by touch";
  const QRect placed = geometryOf(editor);
  ASSERT_NE(placed.topLeft(), QPoint(0, 0)) << "the editor is not away from the corner: nothing to tell";
  // Where its buttons sit, from an editor of the same size laid out here.
  QPoint open, close;
  {
    VideoEditor twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.show();
    twin.resize(placed.size());
    twin.layout()->activate();
    open = twin.openButton()->mapTo(&twin, twin.openButton()->rect().center());
    close = twin.closeBoxRect().center();
    twin.hide();
  }

  claimCorner(editor);
  const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  ASSERT_NO_FATAL_FAILURE(tap(placed.topLeft() + open));
  const QString dialog = newBoardWindow(before, 99);
  keep(screen(), QStringLiteral("touch_open_video"));
  ASSERT_FALSE(dialog.isEmpty()) << "the tap on Open Video did nothing";
  xdotool({"windowfocus", "--sync", dialog, "key", "Escape"});
  ASSERT_TRUE(gone(dialog));

  // The editor in front again once its file dialog has gone, as a person
  // sees it before tapping on: a tap while the window manager hands the
  // focus back can land on the board behind.
  testsupport::XServer x;
  ASSERT_TRUE(waitFor([&] {
    return x.activeWindow() == editor.toULong() && x.stackedAbove(editor.toULong(), board.window().toULong());
  })) << "the editor is not in front after its file dialog";
  claimCorner(editor);
  // The close box acts on the press: the editor is gone before the finger
  // lifts, and the board must still take the next tap.
  const QPoint box = placed.topLeft() + close;
  ASSERT_TRUE(touch_->down(0, box.x(), box.y()));
  const bool closed = gone(editor);
  ASSERT_TRUE(touch_->up(0, box.x(), box.y()));
  keep(screen(), QStringLiteral("touch_editor_closed"));
  ASSERT_TRUE(closed) << "the tap on the close box did not close the editor";

  // The finger was lifted from a window the server no longer has: the next
  // tap on the board still opens its menu.
  const QStringList shown = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  ASSERT_NO_FATAL_FAILURE(tap(origin + toolsTitle.center()));
  const QString menu = newBoardWindow(shown, 0);
  keep(screen(), QStringLiteral("touch_after_editor"));
  EXPECT_FALSE(menu.isEmpty()) << "the board took no tap after the editor was closed by one";
}

}  // namespace
