// The main window on a real X server (Xvfb, 1920 x 1080): screenshots of the
// skins, of an English and a Chinese menu, of full-screen mode and of the
// floating toolbar, saved under ZEV_SCREENSHOT_DIR for a person to look at;
// the real program, started from a private folder and ended through its
// close button; and the real program driven through XTest along a teacher's
// journeys, judged on the root window's pixels.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebPage>
#include <QtWebKitWidgets/QWebView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <numeric>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/student.h"
#include "board/objects/board_globals.h"
#include "board/objects/curve_object.h"
#include "board/objects/image_object.h"
#include "board/objects/tests/big_png.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/shell/document/document_file.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/res_pannel.h"
#include "board/shell/panels/resources_lib.h"
#include "board/shell/panels/web_lib.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/window/whiteboard.h"
#include "board/shell/window/tests/x_drive.h"
#include "board/classroom/capture/record_toolbar.h"
#include "board/classroom/capture/video_editor.h"
#include "board/classroom/capture/video_camera.h"
#include "board/classroom/overlay/ppt_toolbar.h"
#include "board/classroom/phone/phone_protocol.h"
#include "board/scene/page_scene.h"
#include "platform/msgbus/msgbus.h"
#include "platform/office/libreoffice.h"
#include "platform/presentation/tests/suite_traces.h"
#include "platform/starter/program_runner.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/starter/fake_program_starter.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/small_fs.h"
#include "testing/support/timing.h"
#include "testing/support/x_relay.h"
#include "testing/support/x_server.h"
// Last: Xlib's names would clash with the board's headers.
#include "board/objects/common/tests/compositing_manager.h"

namespace {

using namespace xdrive;

// A program the test needs: missing, it fails where the environment says CI,
// and skips elsewhere.
#define REQUIRE_PROGRAM(name, ...) \
  NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral(name), {__VA_ARGS__}) == 0, name)

// Every wait ends as soon as what it waits for is there; this deadline is
// reached only when it never comes, on a crowded machine too.
int deadline() { return testsupport::Scaled(60000); }

// Polls, with the event loop running between polls.
bool waitUntil(const std::function<bool()>& done, int ms = deadline()) {
  return testsupport::PollUntil(done, ms, [] { QTest::qWait(50); });
}

// The root window once it shows what `shows` looks for, kept under
// ZEV_SCREENSHOT_DIR as <name>.png; the last picture when it never did.
QImage shootWhen(const QString& name, const std::function<bool(const QImage&)>& shows, int ms = deadline()) {
  QImage image;
  waitUntil(
      [&] {
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return shows(image);
      },
      ms);
  keep(image, name);
  return image;
}

// The root window once two pictures in a row agree: for a person to look at.
QImage shoot(const QString& name) {
  QImage last;
  return shootWhen(name, [&last](const QImage& shot) {
    const bool settled = shot == last;
    last = shot;
    return settled;
  });
}

class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(dir_.isValid());
    setConfigPath(dir_.filePath("config.ini"));
    QDir().mkpath(dir_.filePath("Language"));
    for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, dir_.filePath("Language/" + name));
    loadLanguage(dir_.filePath("Language"));
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    resetLanguageTable();
  }
  QTemporaryDir dir_;
  FakePrompts prompts_;
  platform::FakeProgramLauncher starter_;
};

QAction* skinEntry(WhiteBoard& w, int id) {
  for (QAction* a : w.skinAction()->menu()->actions())
    if (a->data().toInt() == id) return a;
  return nullptr;
}

TEST_F(X11Window, SkinsMenusAndFullScreen) {
  WhiteBoard w;
  // Xvfb has no window manager to maximise it.
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  // Each skin's gradient ends in its own colour at the bottom of the menu
  // bar: what the X server shows there is nearer to it than to any other
  // skin's, or to the plain bar of no skin.
  struct Look {
    const char* name;
    QColor colour;
  };
  const struct {
    int id;
    Look look;
  } skins[] = {{450, {"default", QColor(220, 218, 239)}}, {451, {"light_blue", QColor(140, 174, 252)}},
               {452, {"pink", QColor(234, 186, 238)}},    {454, {"orange", QColor(225, 193, 30)}},
               {455, {"green", QColor(30, 225, 90)}},     {456, {"golden", QColor(214, 188, 111)}}};
  QMenuBar* menus = w.menuBar();
  // Between the last menu title and the window buttons nothing is drawn on
  // the bar; a skin changes its height.
  const auto spot = [&] {
    int titles = 0;
    for (QAction* a : menus->actions()) titles = std::max(titles, menus->actionGeometry(a).right());
    QWidget* buttons = menus->cornerWidget(Qt::TopRightCorner);
    const int free = buttons ? buttons->x() : menus->width();
    EXPECT_GT(free - titles, 40);
    return menus->mapToGlobal(QPoint((titles + free) / 2, menus->height() - 2));
  };
  std::vector<Look> looks = {{"none", shoot("skin_none").pixelColor(spot())}};
  for (const auto& s : skins) looks.push_back(s.look);
  const auto nearest = [&](const QColor& c) {
    const Look* best = nullptr;
    int distance = INT_MAX;
    for (const Look& l : looks) {
      const int d = std::abs(c.red() - l.colour.red()) + std::abs(c.green() - l.colour.green()) +
                    std::abs(c.blue() - l.colour.blue());
      if (d < distance) {
        distance = d;
        best = &l;
      }
    }
    return QString::fromLatin1(best->name);
  };
  for (const auto& s : skins) {
    w.actionClicked(skinEntry(w, s.id));
    const QImage shot = shootWhen(QStringLiteral("skin_%1").arg(s.look.name),
                                  [&](const QImage& i) { return nearest(i.pixelColor(spot())) == s.look.name; });
    const QColor shown = shot.pixelColor(spot());
    EXPECT_EQ(nearest(shown), s.look.name) << "the menu bar shows " << shown.name().toStdString();
  }
  for (const QString& language : {QStringLiteral("English"), QString::fromUtf8("简体中文")}) {
    setLanguage(language);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QAction* edit = w.menuBar()->actions().value(1);
    ASSERT_TRUE(edit && edit->menu());
    const QRect title = w.menuBar()->actionGeometry(edit);
    edit->menu()->popup(w.menuBar()->mapToGlobal(title.bottomLeft()));
    // Open the alignment submenu as well.
    QAction* align = nullptr;
    for (QAction* a : edit->menu()->actions())
      if (a->data().toInt() == 30) align = a;
    ASSERT_TRUE(align);
    shoot(language == "English" ? "menu_english" : "menu_chinese");
    edit->menu()->hide();
  }
  setLanguage("English");
  QAction full(nullptr);
  full.setData(80);
  w.actionClicked(&full);
  EXPECT_TRUE(w.isFullScreenMode());
  EXPECT_FALSE(w.menuBar()->isVisible());
  // Only the page: no menu bar row at the top.
  const QImage shot = shootWhen("fullscreen", [](const QImage& s) { return s.pixelColor(960, 10) == s.pixelColor(960, 300); });
  EXPECT_EQ(shot.pixelColor(960, 10), shot.pixelColor(960, 300));
}

// The floating toolbar over the full-screen board, expanded, upright and
// collapsed. Under a compositing manager its see-through parts show the board;
// without one they come out black.
TEST_F(X11Window, FloatingToolbarOverTheFullScreenBoard) {
  QProcess compositor;
  compositor.start(QStringLiteral("xcompmgr"), QStringList());
  NORVASH_NEEDS_INSTALLED(compositor.waitForStarted(deadline()), "xcompmgr");
  auto stop = qScopeGuard([&] {
    compositor.terminate();
    if (!compositor.waitForFinished(deadline())) {
      compositor.kill();
      compositor.waitForFinished();
    }
  });
  // It takes the compositing selection before the toolbar's window is made.
  testsupport::XServer x;
  ASSERT_TRUE(waitUntil([&] { return x.selectionOwned("_NET_WM_CM_S0"); })) << "no compositing manager";

  // The skin a fresh start applies.
  ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->geometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  QAction full(nullptr);
  full.setData(80);
  w.actionClicked(&full);
  w.setGeometry(QGuiApplication::primaryScreen()->geometry());
  FloatToolbar* bar = w.floatToolbar();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, deadline()));
  EXPECT_EQ(bar->pos(), QPoint((1920 - 462) / 2, 100));

  // The window's top-left corner (left of the logo, above the panel) and a
  // spot of the board just left of the window, on the same row.
  const auto seeThrough = [&](const QImage& shot) {
    const QPoint inside = bar->pos() + QPoint(4, 4);
    const QPoint outside = bar->pos() + QPoint(-20, 4);
    return shot.pixelColor(inside) == shot.pixelColor(outside) && shot.pixelColor(inside) != QColor(Qt::black);
  };
  QImage shot = shootWhen("float_horizontal", seeThrough);
  EXPECT_TRUE(seeThrough(shot));

  bar->switchLayout();
  shot = shootWhen("float_vertical", seeThrough);
  EXPECT_EQ(bar->size(), QSize(120, 530));
  EXPECT_TRUE(seeThrough(shot));

  bar->switchLayout();
  bar->setCollapsed(true);
  EXPECT_EQ(bar->size(), QSize(96, 53));
  EXPECT_TRUE(w.isVisible());
  // Only the logo is left: the toolbar row below it is the board again.
  const auto rowGone = [&](const QImage& s) {
    return s.pixelColor(bar->pos() + QPoint(200, 100)) == s.pixelColor(bar->pos() + QPoint(-20, 100));
  };
  shot = shootWhen("float_collapsed", rowGone);
  EXPECT_TRUE(rowGone(shot));
  bar->setCollapsed(false);

  // A real pointer click on the menu button opens the file menu below it.
  REQUIRE_PROGRAM("xdotool", "version");
  const QPoint at = bar->mapToGlobal(bar->hitRects().menuButton.center());
  xdotool(xdrive::at(at) + QStringList{"click", "1"});
  waitUntil([&] { return bar->fileMenu()->isVisible(); });
  EXPECT_TRUE(bar->fileMenu()->isVisible());
  EXPECT_EQ(bar->pos(), QPoint((1920 - 462) / 2, 100));  // a click, not a drag
  shoot("float_file_menu");
  bar->fileMenu()->hide();
}

// A plain web page on loopback for the web tab.
class LoopbackPage : public QTcpServer {
 public:
  LoopbackPage() { listen(QHostAddress::LocalHost); }

 protected:
  void incomingConnection(qintptr handle) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
      if (!socket->readAll().contains("\r\n\r\n")) return;
      const QByteArray body = QString::fromUtf8("<html><body style='font-family:sans-serif'><h2>Lesson links</h2>"
                                                "<p><a href='/a'>Triangles</a></p><p><a href='/b'>三角形</a></p>"
                                                "</body></html>").toUtf8();
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                    "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
};

TEST_F(X11Window, SideDockTabsAndPictureBrowser) {
  LoopbackPage web;
  ASSERT_TRUE(web.isListening());
  const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(web.serverPort());
  WebLib::setPresetsForTesting({address, address, address, address});
  auto reset = qScopeGuard([] { WebLib::setPresetsForTesting({}); });
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  ResPannel* dock = w.resPannel();
  ASSERT_TRUE(dock && dock->isVisible());
  dock->setClassroomFactory([](const QString& name, QWidget* parent) {
    auto* stand_in = new QLabel(name, parent);
    stand_in->setAlignment(Qt::AlignCenter);
    return stand_in;
  });
  w.graphicsView()->newPage();
  w.graphicsView()->newPage(QColor(40, 90, 60));
  for (const QString& language : {QStringLiteral("English"), QString::fromUtf8("简体中文")}) {
    setLanguage(language);
    QCoreApplication::processEvents();
    const QString suffix = language == "English" ? "english" : "chinese";
    for (int id : {140, 141, 142, 144}) {
      dock->tabBar()->findAction(id)->trigger();
      if (id == 142) {
        // The pictures root holds its material in folders.
        const QString root = dock->resourcesLib()->roots().at(0);
        const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_FALSE(folders.isEmpty()) << root.toStdString();
        dock->resourcesLib()->listFiles(root + "/" + folders.first());
      }
      if (id == 144) {
        QWebView* view = dock->webLib()->webView();
        EXPECT_TRUE(waitUntil([&] { return view->page()->mainFrame()->toPlainText().contains("Lesson links"); }));
      }
      shoot(QStringLiteral("dock_%1_%2").arg(id).arg(suffix));
    }
    dock->createClassroom(QStringLiteral("Class 1"));
    shoot(QStringLiteral("dock_145_%1").arg(suffix));
    QAction pictures(nullptr);
    pictures.setData(100);
    w.actionClicked(&pictures);
    ASSERT_TRUE(w.imageBrowse());
    EXPECT_GT(w.imageBrowse()->grid()->count(), 0);
    shoot(QStringLiteral("picture_browser_%1").arg(suffix));
    w.imageBrowse()->hide();
  }
  setLanguage("English");
}

// The main window's toolbar menu (its context menu over the toolbars) names
// each toolbar in the current language.
TEST_F(X11Window, ToolbarMenuNamesTheToolbarsInEnglish) {
  setLanguage("English");
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  QCoreApplication::processEvents();
  std::unique_ptr<QMenu> menu(w.createPopupMenu());
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) titles << a->text();
  for (const char* title : {"Common Toolset", "Properties", "Draw", "Common Tools", "Other Functions"})
    EXPECT_TRUE(titles.contains(QLatin1String(title))) << title << " in " << titles.join(", ").toStdString();
  for (const QString& t : titles)
    for (QChar c : t) EXPECT_LT(c.unicode(), 0x2E80) << "a CJK title in the English menu: " << t.toStdString();
  menu->popup(QPoint(400, 120));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get(), deadline()));
  // The menu's text shows on the screen; the same area of the empty page beside it has none.
  const auto darkPixels = [](const QImage& shot, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += shot.pixelColor(x, y).lightness() < 128;
    return n;
  };
  const QRect beside = menu->geometry().translated(700, 300);
  const QImage shot = shootWhen("toolbar_menu_english", [&](const QImage& s) {
    return darkPixels(s, menu->geometry()) > 300 && darkPixels(s, beside) < 20;
  });
  EXPECT_GT(darkPixels(shot, menu->geometry()), 300);
  EXPECT_LT(darkPixels(shot, beside), 20);
  menu->hide();
}

// The resource library's three program roots, English: each roots its tree
// at a folder of shipped material, whose first folder lists its files.
TEST_F(X11Window, ResourceLibraryRootsShowTheShippedMaterial) {
  setLanguage("English");
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  ResPannel* dock = w.resPannel();
  ASSERT_TRUE(dock && dock->isVisible());
  dock->tabBar()->findAction(142)->trigger();
  ResourcesLib* lib = dock->resourcesLib();
  ASSERT_TRUE(lib);
  for (int index = 0; index < 3; ++index) {
    lib->rootCombo()->setCurrentIndex(index);
    lib->comboxChange(index);
    const QModelIndex top = lib->folderTree()->rootIndex();
    ASSERT_TRUE(top.isValid()) << index;
    const QModelIndex first = top.model()->index(0, 0, top);
    ASSERT_TRUE(first.isValid()) << index;
    lib->folderTree()->setCurrentIndex(first);
    emit lib->folderTree()->activated(first);
    EXPECT_GT(lib->iconList()->count(), 0) << index;
    shoot(QStringLiteral("library_root_%1_english").arg(index));
  }
}

// The classroom as teacher and student see it, English. Handlers only: no
// socket is opened, the addresses are loopback ones given to the panels.
TEST_F(X11Window, ClassroomPanelAndStudentDialog) {
  setLanguage("English");
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  ResPannel* dock = w.resPannel();
  ASSERT_TRUE(dock && dock->isVisible());
  classroom::PeerOptions offline;
  offline.openSockets = false;
  offline.localAddress = [] { return QStringLiteral("127.0.0.1"); };
  ClassroomLib* teacher = nullptr;
  dock->setClassroomFactory([&](const QString& name, QWidget* parent) {
    teacher = new ClassroomLib(name, parent, offline);
    return teacher;
  });
  dock->createClassroom(QStringLiteral("Class 1"));
  ASSERT_TRUE(teacher);
  teacher->addStudent(QStringLiteral("Anna"), QStringLiteral("127.0.0.2"));
  teacher->addStudent(QStringLiteral("Ben"), QStringLiteral("127.0.0.3"));
  teacher->addStudent(QStringLiteral("Chen Li"), QStringLiteral("127.0.0.4"));
  EXPECT_TRUE(teacher->hasStudents());
  shoot(QStringLiteral("classroom_teacher_english"));

  Student student(&w, offline);
  student.addClassroom(QStringLiteral("Class 1"), QStringLiteral("127.0.0.1"), QStringLiteral("238.0.0.1"));
  student.addClassroom(QStringLiteral("Physics 7B"), QStringLiteral("127.0.0.5"), QStringLiteral("238.0.0.5"));
  ASSERT_EQ(student.classroomBox()->count(), 2);
  student.nameEdit()->setText(QStringLiteral("Anna"));
  student.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&student, deadline()));
  shoot(QStringLiteral("classroom_student_english"));
  student.classroomBox()->showPopup();
  shoot(QStringLiteral("classroom_student_list_english"));
  student.classroomBox()->hidePopup();
}

// The document camera opened over a picture on the page and closed again:
// the page shows where the panel was exactly as before it opened.
TEST_F(X11Window, ClosedDocumentCameraLeavesThePageAsItWas) {
  ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  WhiteBoard w;
  w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  GraphicsView* view = w.graphicsView();
  ASSERT_TRUE(view && view->currentPage());
  // A picture with detail everywhere, over the place the panel opens at.
  QImage picture(1000, 600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb((x * 3) % 256, (y * 2) % 256, ((x + y) / 4) % 256));
  view->currentPage()->addImage(QPixmap::fromImage(picture), QRectF(20, 20, 1000, 600));
  view->currentPage()->clearSelection();
  QAction select(nullptr);
  select.setData(49);
  w.actionClicked(&select);
  view->currentPage()->clearSelection();
  const QRect panel(view->viewport()->mapToGlobal(QPoint(200, 100)), QSize(470, 300));
  const QImage before = shoot("camera_before").copy(panel.adjusted(-20, -20, 20, 20));

  view->dispatchAction(119);
  QWidget* camera = view->findChild<VideoCamera*>();
  ASSERT_TRUE(camera);
  waitUntil([&] { return camera->isVisible(); });
  shoot("camera_open");
  static_cast<VideoCamera*>(camera)->toolbar()->findAction(2)->trigger();
  ASSERT_FALSE(camera->isVisible());
  const auto differing = [&](const QImage& shot) {
    const QImage after = shot.copy(panel.adjusted(-20, -20, 20, 20));
    int n = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) n += after.pixel(x, y) != before.pixel(x, y);
    return n;
  };
  EXPECT_EQ(differing(shootWhen("camera_closed", [&](const QImage& s) { return differing(s) == 0; })), 0);
}

// The recorder's toolbar under a window manager is what its flags say: no
// frame, so no title bar with a close button that hides it while the
// recording goes on.
TEST_F(X11Window, RecorderToolbarGetsNoFrameFromTheWindowManager) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  WhiteBoard w;
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, deadline()));
  QAction record(nullptr);
  record.setData(118);
  w.actionClicked(&record);
  RecordToolBar* bar = w.recordToolBar();
  ASSERT_TRUE(bar && bar->isWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, deadline()));
  testsupport::XServer x;
  const unsigned long id = bar->winId();
  // Managed once the window manager has told its frame's extents.
  ASSERT_TRUE(waitUntil([&] { return x.cardinals(id, "_NET_FRAME_EXTENTS").size() == 4; }));
  shoot("recorder_toolbar_window_manager");
  EXPECT_EQ(x.cardinals(id, "_NET_FRAME_EXTENTS"), (std::vector<long>{0, 0, 0, 0}));
  const testsupport::XRect own = x.geometry(id), frame = x.geometry(x.topAncestor(id));
  EXPECT_EQ(QRect(frame.x, frame.y, frame.width, frame.height), QRect(own.x, own.y, own.width, own.height));
  EXPECT_EQ(QSize(own.width, own.height), bar->size());
}

// Waits until no window whose name matches is visible.
bool waitForNoWindow(const QString& name) {
  return waitUntil([&] { return windows(name).isEmpty(); });
}

// Clicks at `at`, which opens a menu of the program (a new window of its
// class), then the entry at `entry` in that menu once it is there. Under load
// the menu can take seconds to come.
void clickMenuEntry(const QPoint& at, const QPoint& entry) {
  const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  xdotool(xdrive::at(at) + QStringList{"click", "1"});
  // Tall enough to hold the entry.
  const QString menu = newBoardWindow(before, entry.y());
  ASSERT_FALSE(menu.isEmpty()) << "the menu did not open";
  xdotool(xdrive::at(geometryOf(menu).topLeft() + entry) + QStringList{"click", "1"});
}

TEST_F(X11Window, RealProgramStartsAndEndsThroughItsCloseButton) {
  REQUIRE_PROGRAM("xdotool", "version");
  QTemporaryDir program, temp;
  ASSERT_TRUE(program.isValid() && temp.isValid());
  ASSERT_TRUE(installBoard(program.path()));

  QProcess zev;
  // Its temporary folder goes under `temp`.
  ASSERT_TRUE(runBoard(zev, program.path(), {}, temp.path()));
  const qint64 pid = zev.processId();
  auto end = qScopeGuard([&] {
    if (zev.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      zev.waitForFinished(deadline());
    }
  });

  const QString window = newWindow("^WhiteBoard_Vrk$");
  ASSERT_FALSE(window.isEmpty()) << zev.readAllStandardError().toStdString();
  const QString session = temp.path() + QStringLiteral("/zev-%1/whiteboard-%2").arg(::geteuid()).arg(pid);
  EXPECT_TRUE(QFileInfo(session).isDir());
  EXPECT_EQ(QSettings(program.filePath("config.ini"), QSettings::IniFormat).value("BaseConfig/skin").toString(),
            ":/UI/custom_blue.qss");

  const QRect placed = geometryOf(window);
  ASSERT_GT(placed.width(), 0);
  shoot("program_started");
  // The close button sits last in the menu bar's right corner.
  xdotool(at(QPoint(placed.x() + placed.width() - 16, placed.y() + 18)) + QStringList{"click", "1"});
  const QString exitBox = newWindow("^ZEVBoard$");
  ASSERT_FALSE(exitBox.isEmpty());
  shoot("program_exit_question");
  xdotool({"windowfocus", "--sync", exitBox, "key", "Return"});
  // A fresh board counts as modified: the save question follows; Escape is Cancel.
  const QString saveBox = newWindow("^ZEVBoard$", {exitBox});
  ASSERT_FALSE(saveBox.isEmpty());
  xdotool({"windowfocus", "--sync", saveBox, "key", "Escape"});
  ASSERT_TRUE(zev.waitForFinished(deadline()));
  EXPECT_EQ(zev.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(zev.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(session));
}

// A process seen in /proc.
struct Proc {
  qint64 pid = 0;
  qint64 ppid = 0;
  char state = '?';
  QString exe;
  QString comm;
};

QList<Proc> processes() {
  QList<Proc> all;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < 0) continue;
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2) continue;
    Proc p;
    p.pid = pid;
    p.comm = QString::fromLatin1(line.mid(open + 1, close - open - 1));
    p.state = rest[0].isEmpty() ? '?' : rest[0][0];
    p.ppid = rest[1].toLongLong();
    p.exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    all.append(p);
  }
  return all;
}

// Still running: there and not a zombie waiting for a parent that does not reap.
bool running(qint64 pid) {
  for (const Proc& p : processes())
    if (p.pid == pid) return p.state != 'Z' && p.state != 'X';
  return false;
}

// How long a process has run, in milliseconds: its start in /proc against
// the system's uptime; -1 when it is not there.
qint64 runningMs(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid)), uptime(QStringLiteral("/proc/uptime"));
  if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // Fields after the name, from the state (field 3) on; the start is field 22.
  const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (rest.size() < 20) return -1;
  const double started = rest[19].toDouble() / double(sysconf(_SC_CLK_TCK));
  const double now = uptime.readAll().split(' ').value(0).toDouble();
  return qint64((now - started) * 1000);
}

QList<Proc> descendantsOf(qint64 root);

// The real board in a private program folder with the recorder beside it,
// made to record through its tools menu, as a user does.
class RealRecording : public X11Window {
 protected:
  void SetUp() override {
    X11Window::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/ffmpeg", "/usr/bin/ffprobe"}) {
      NORVASH_NEEDS_INSTALLED(QFile::exists(QString::fromLatin1(tool)), tool);
    }
    ASSERT_TRUE(program_.isValid() && temp_.isValid());
    ASSERT_TRUE(installBoard(program_.path()));
    QDir().mkpath(program_.filePath("Recorder"));
    recorderPath_ = program_.filePath("Recorder/Recorder");
    ASSERT_TRUE(QFile::copy(RECORDER_PROGRAM, recorderPath_));
    QFile(recorderPath_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    useTemp(temp_.path());
  }
  void TearDown() override {
    // Nothing of ours outlives the test, whatever it found.
    for (const Proc& p : processes())
      if (p.exe == recorderPath_ || p.pid == ffmpeg_ || p.pid == zevPid_) ::kill(pid_t(p.pid), SIGKILL);
    if (zev_.state() != QProcess::NotRunning) zev_.waitForFinished(deadline());
    X11Window::TearDown();
  }

  // The board's temporary folder from now on: `path` instead of temp_.
  void useTemp(const QString& path) {
    tempRoot_ = path;
    recording_ = tempRoot_ + QStringLiteral("/zev-%1/zev_vedio.avi").arg(::geteuid());
  }

  void startBoard() {
    ASSERT_TRUE(runBoard(zev_, program_.path(), {}, tempRoot_));
    zevPid_ = zev_.processId();
    window_ = newWindow("^WhiteBoard_Vrk$");
    ASSERT_FALSE(window_.isEmpty()) << zev_.readAllStandardError().toStdString();
    session_ = tempRoot_ + QStringLiteral("/zev-%1/whiteboard-%2").arg(::geteuid()).arg(zevPid_);
  }

  // Tools menu, then its screen recording entry; placed as a board of the
  // same skin and font places them.
  void startRecording() {
    ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
    QFont font = QApplication::font();
    font.setPointSize(11);
    QApplication::setFont(font);
    QRect title, entry;
    {
      WhiteBoard twin;
      twin.setGeometry(0, 0, 1200, 700);
      twin.show();
      QAction* tools = nullptr;
      for (QAction* a : twin.menuBar()->actions())
        if (a->data().toInt() == 110) tools = a;
      ASSERT_TRUE(tools && tools->menu());
      title = twin.menuBar()->actionGeometry(tools).translated(twin.menuBar()->pos());
      for (QAction* a : tools->menu()->actions())
        if (a->data().toInt() == 118) {
          tools->menu()->ensurePolished();
          tools->menu()->adjustSize();
          entry = tools->menu()->actionGeometry(a);
        }
      twin.hide();
    }
    ASSERT_FALSE(entry.isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickMenuEntry(geometryOf(window_).topLeft() + title.center(), entry.center()));
    ASSERT_NO_FATAL_FAILURE(awaitRecording());
  }

  // Recording: the recorder runs ffmpeg, whose file grows. The board looks
  // for its recorder for up to half a minute.
  void awaitRecording() {
    waitUntil([&] {
      // The recorder, not the guard ffmpeg runs below (a copy of it, its child).
      const QList<Proc> all = processes();
      for (const Proc& p : all)
        if (p.exe == recorderPath_ && p.state != 'Z' &&
            std::none_of(all.begin(), all.end(), [&](const Proc& q) { return q.pid == p.ppid && q.exe == p.exe; }))
          recorder_ = p.pid;
      for (const Proc& p : descendantsOf(recorder_))
        if (p.comm == QLatin1String("ffmpeg")) ffmpeg_ = p.pid;
      return ffmpeg_ && QFileInfo(recording_).size() >= 20000;
    });
    shoot("recording");
    ASSERT_NE(recorder_, 0) << "no recorder started";
    ASSERT_NE(ffmpeg_, 0) << "the recorder runs no ffmpeg";
    ASSERT_GE(QFileInfo(recording_).size(), 20000);
  }

  // Stop on the record toolbar, placed as a toolbar of the same skin and
  // font places it; the save offer that follows once the recorder has
  // finished the file, or empty.
  QString stopRecording() {
    QPoint stop;
    {
      platform::msgbus::FakeBus bus;
      RecordToolBar twin(QStringLiteral("Recorder"), nullptr, &bus);
      twin.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
      twin.show();
      if (!QTest::qWaitForWindowExposed(&twin, deadline())) return QString();
      stop = twin.widgetForAction(twin.stopAction())->geometry().center();
    }
    const QString bar = newWindow("^Recorder$");
    if (bar.isEmpty()) return QString();
    xdotool(xdrive::at(geometryOf(bar).topLeft() + stop) + QStringList{"click", "1"});
    return newWindow("^Save as$");
  }

  // The page button's menu on the first toolbar, then its desktop
  // annotation entry (124); placed as a board of the same size places them.
  void openDesktopAnnotation() {
    QString geometry;
    xdotool({"getwindowgeometry", "--shell", window_}, &geometry);
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : geometry.split('\n')) {
      if (line.startsWith("X=")) x = line.mid(2).toInt();
      if (line.startsWith("Y=")) y = line.mid(2).toInt();
      if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
      if (line.startsWith("HEIGHT=")) height = line.mid(7).toInt();
    }
    ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
    QFont font = QApplication::font();
    font.setPointSize(11);
    QApplication::setFont(font);
    QRect button, entry;
    {
      WhiteBoard twin;
      twin.setGeometry(0, 0, width, height);
      twin.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
      for (ToolbarEx* bar : twin.findChildren<ToolbarEx*>()) {
        QAction* page = bar->findAction(180);
        if (!page || !page->menu() || !bar->widgetForAction(page)) continue;
        QWidget* b = bar->widgetForAction(page);
        button = QRect(b->mapTo(&twin, QPoint(0, 0)), b->size());
        for (QAction* a : page->menu()->actions())
          if (a->data().toInt() == 124) {
            page->menu()->ensurePolished();
            page->menu()->adjustSize();
            entry = page->menu()->actionGeometry(a);
          }
      }
      twin.hide();
    }
    ASSERT_FALSE(button.isEmpty());
    ASSERT_FALSE(entry.isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickMenuEntry(QPoint(x, y) + button.center(), entry.center()));
    // The board's window is hidden while the overlay runs.
    const bool hidden = waitForNoWindow("^WhiteBoard_Vrk$");
    if (!hidden) shoot("overlay_not_opened");
    ASSERT_TRUE(hidden) << "the overlay did not open";
  }

  // Neither the recorder nor its ffmpeg is left after a while: the recorder
  // looks for its board once a second, and ffmpeg finishes the file first.
  bool helpersEnd() {
    return waitUntil([&] { return !running(recorder_) && !running(ffmpeg_); });
  }

  // A message box of the recorder's toolbar (titled as the toolbar, and
  // taller than it), or of its save offer; empty when none came.
  QString toolbarBox(const QString& title = QStringLiteral("^Recorder$"), const QStringList& old = {}) {
    QString box;
    waitUntil([&] {
      for (const QString& id : windows(title))
        if (!old.contains(id) && geometryOf(id).height() > 80) box = id;
      return !box.isEmpty();
    });
    return box;
  }
  // Its OK clicked, placed from the box's lower right corner as a box of the
  // same skin and font places it, and again while the box stays; true once
  // it went.
  bool closeToolbarBox(const QString& box, const QString& title = QStringLiteral("^Recorder$")) {
    QPoint fromCorner;
    {
      QMessageBox twin(QMessageBox::Information, QStringLiteral("Recorder"), QStringLiteral("said"), QMessageBox::Ok);
      twin.show();
      if (!QTest::qWaitForWindowExposed(&twin, deadline())) return false;
      QWidget* ok = twin.button(QMessageBox::Ok);
      fromCorner = QPoint(twin.width(), twin.height()) - ok->mapTo(&twin, ok->rect().center());
      twin.hide();
    }
    testsupport::XServer x;
    return waitUntil([&] {
      if (!windows(title).contains(box)) return true;
      const testsupport::XRect own = x.geometry(box.toULong());
      const QRect placed(own.x, own.y, own.width, own.height);
      xdotool(xdrive::at(placed.topLeft() + QPoint(placed.width(), placed.height()) - fromCorner) +
              QStringList{"click", "1"});
      return waitUntil([&] { return !windows(title).contains(box); }, testsupport::Scaled(3000));
    });
  }
  // The record toolbar's Stop clicked, placed as a toolbar of the same skin
  // and font places it.
  void clickStop() {
    QPoint stop;
    {
      platform::msgbus::FakeBus bus;
      RecordToolBar twin(QStringLiteral("Recorder"), nullptr, &bus);
      twin.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
      twin.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
      stop = twin.widgetForAction(twin.stopAction())->geometry().center();
    }
    const QString bar = newWindow("^Recorder$");
    ASSERT_FALSE(bar.isEmpty());
    xdotool(xdrive::at(geometryOf(bar).topLeft() + stop) + QStringList{"click", "1"});
  }

  double recordedSeconds() const {
    QProcess p;
    p.start("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", recording_});
    if (!p.waitForFinished(deadline()) || p.exitCode() != 0) return -1;
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble();
  }

  QTemporaryDir program_, temp_;
  QString tempRoot_, recorderPath_, recording_, window_, session_;
  QProcess zev_;
  qint64 zevPid_ = 0, recorder_ = 0, ffmpeg_ = 0;
};

TEST_F(RealRecording, ARecordingOutlivesTheBoardsClose) {
  startBoard();
  ASSERT_NO_FATAL_FAILURE(startRecording());
  // ffmpeg keeps the screen's time: the recording holds more than a second
  // once it has recorded for longer.
  ASSERT_TRUE(waitUntil([&] { return runningMs(ffmpeg_) > 2000; }));
  QString geometry;
  xdotool({"getwindowgeometry", "--shell", window_}, &geometry);
  int x = 0, y = 0, width = 0;
  for (const QString& line : geometry.split('\n')) {
    if (line.startsWith("X=")) x = line.mid(2).toInt();
    if (line.startsWith("Y=")) y = line.mid(2).toInt();
    if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
  }
  xdotool({"mousemove", QString::number(x + width - 16), QString::number(y + 18), "click", "1"});
  const QString exitBox = newWindow("^ZEVBoard$");
  ASSERT_FALSE(exitBox.isEmpty());
  xdotool({"windowfocus", "--sync", exitBox, "key", "Return"});
  const QString saveBox = newWindow("^ZEVBoard$", {exitBox});
  ASSERT_FALSE(saveBox.isEmpty());
  xdotool({"windowfocus", "--sync", saveBox, "key", "Escape"});
  ASSERT_TRUE(zev_.waitForFinished(deadline()));
  EXPECT_FALSE(QFileInfo::exists(session_));
  EXPECT_TRUE(helpersEnd());
  // The session folder went with the board; the recording did not.
  EXPECT_GT(recordedSeconds(), 1.0);
}

TEST_F(RealRecording, KilledBoardLeavesNoRecorder) {
  startBoard();
  ASSERT_NO_FATAL_FAILURE(startRecording());
  ::kill(pid_t(zevPid_), SIGKILL);
  ASSERT_TRUE(zev_.waitForFinished(deadline()));
  EXPECT_TRUE(helpersEnd());
  EXPECT_GT(recordedSeconds(), 0.0);
}

TEST_F(RealRecording, TerminatedBoardEndsAsItsCloseDoesWithoutAsking) {
  startBoard();
  ASSERT_NO_FATAL_FAILURE(startRecording());
  ::kill(pid_t(zevPid_), SIGTERM);
  ASSERT_TRUE(zev_.waitForFinished(deadline()));
  EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(zev_.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(session_));
  EXPECT_TRUE(helpersEnd());
  EXPECT_GT(recordedSeconds(), 0.0);
}

// The end signals by their names in shots and traces.
const char* endSignalName(int sig) { return sig == SIGTERM ? "term" : sig == SIGINT ? "int" : "hup"; }

// TERM, INT and HUP, with the desktop overlay open over a recording: the
// board ends as its close does (session folder removed) without any
// question, and no helper is left.
TEST_F(RealRecording, SignalledBoardWithTheOverlayOpenEnds) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(endSignalName(sig));
    recorder_ = ffmpeg_ = 0;
    startBoard();
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(openDesktopAnnotation());
    shoot(QStringLiteral("overlay_before_%1").arg(endSignalName(sig)));
    ::kill(pid_t(zevPid_), sig);
    ASSERT_TRUE(zev_.waitForFinished(deadline()));
    EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zev_.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(session_));
    EXPECT_TRUE(helpersEnd());
  }
}

TEST_F(RealRecording, EndedRecorderTakesFfmpegAlong) {
  startBoard();
  ASSERT_NO_FATAL_FAILURE(startRecording());
  // TERM: the recording is finished and the toolbar hears it.
  ::kill(pid_t(recorder_), SIGTERM);
  EXPECT_TRUE(helpersEnd());
  EXPECT_GT(recordedSeconds(), 0.0);
  EXPECT_EQ(zev_.state(), QProcess::Running);
  // The board offers to save it.
  const QString saveAs = newWindow("^Save as$");
  ASSERT_FALSE(saveAs.isEmpty());
  shoot("recording_ended_by_term");
  xdotool({"windowfocus", "--sync", saveAs, "key", "Escape"});
  ASSERT_TRUE(waitForNoWindow("^Save as$"));
  // KILL: ffmpeg still ends with it.
  recorder_ = ffmpeg_ = 0;
  ASSERT_NO_FATAL_FAILURE(startRecording());
  ::kill(pid_t(recorder_), SIGKILL);
  EXPECT_TRUE(helpersEnd());
}

// --- TERM and INT while one of the board's dialogs is open ------------------

// The title of the menu `menuId` in the menu bar and the geometry of its
// entry `id`, as a board of the same skin and font lays them out.
void menuBarEntry(int menuId, int id, QRect* title, QRect* entry) {
  ASSERT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
  WhiteBoard twin;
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

// Clicks the menu title at `at`, then the entry at `entry` of the menu it
// opens; the window that entry opens (a new one of the program's, neither
// the menu nor a tool tip), or empty.
QString openThroughMenu(const QPoint& at, const QPoint& entry) {
  const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
  xdotool(xdrive::at(at) + QStringList{"click", "1"});
  const QString menu = newBoardWindow(before, 0);
  if (menu.isEmpty()) return QString();
  xdotool(xdrive::at(geometryOf(menu).topLeft() + entry) + QStringList{"click", "1"});
  // Three digits of height: neither the menu nor a tool tip.
  return newBoardWindow(before + QStringList{menu}, 99);
}

// The board recording, then one of its modal dialogs open when TERM, INT or
// HUP comes: the board ends as its close does (exit 0, session folder removed)
// and neither the recorder nor its ffmpeg is left.
class SignalledDialog : public RealRecording {
 protected:
  // A name in a folder that is not there typed into the save offer: the
  // copy fails and the board says so in a message box; that box, or empty.
  QString failSave(const QString& saveAs) {
    if (saveAs.isEmpty()) return QString();
    answer(saveAs, temp_.path() + "/missing/clip.avi");
    return newWindow("^Save as$", {saveAs});
  }

  // Settings, System settings: the settings dialog, or empty.
  QString openSettings() {
    QRect title, entry;
    menuBarEntry(130, 131, &title, &entry);
    if (entry.isEmpty()) return QString();
    return openThroughMenu(geometryOf(window_).topLeft() + title.center(), entry.center());
  }
};

TEST_F(SignalledDialog, BoardEndsAsItsCloseDoesWhateverDialogIsOpen) {
  const struct {
    const char* name;
    std::function<QString()> open;  // the dialog's window once it shows, else empty
  } dialogs[] = {
      {"save_as", [&] { return stopRecording(); }},
      {"failed_save_box", [&] { return failSave(stopRecording()); }},
      {"settings", [&] { return openSettings(); }},
  };
  for (const auto& dialog : dialogs) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      const QString run = QStringLiteral("%1_%2").arg(dialog.name, endSignalName(sig));
      SCOPED_TRACE(run.toStdString());
      recorder_ = ffmpeg_ = 0;
      ASSERT_NO_FATAL_FAILURE(startBoard());
      ASSERT_NO_FATAL_FAILURE(startRecording());
      const QString opened = dialog.open();
      ASSERT_FALSE(opened.isEmpty()) << "the dialog did not open";
      shoot("signalled_" + run);
      ::kill(pid_t(zevPid_), sig);
      ASSERT_TRUE(zev_.waitForFinished(testsupport::Scaled(60000)));
      EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit) << zev_.readAllStandardError().toStdString();
      EXPECT_EQ(zev_.exitCode(), 0);
      EXPECT_FALSE(QFileInfo::exists(session_));
      EXPECT_TRUE(helpersEnd());
    }
  }
}

// --- An end signal while the board's UI thread is held up ------------------

// The presentation `fodp` converted by the office suite into a .pptx in
// `folder`, as a teacher's file is; empty when it did not convert.
QString convertedToPptx(const QString& fodp, const QString& folder) {
  const QString office = platform::findOfficeProgram();
  QTemporaryDir work;
  if (office.isEmpty() || !work.isValid()) return QString();
  platform::RunRequest convert;
  convert.program = office;
  convert.arguments = platform::officeArguments(work.filePath(QStringLiteral("profile")))
                      << QStringLiteral("--convert-to") << QStringLiteral("pptx:Impress MS PowerPoint 2007 XML")
                      << QStringLiteral("--outdir") << folder << fodp;
  convert.environment = platform::officeEnvironment(work.filePath(QStringLiteral("tmp")));
  convert.timeoutMs = testsupport::Scaled(180000);
  platform::runProgram(convert);
  const QString pptx = folder + QLatin1Char('/') + QFileInfo(fodp).completeBaseName() + QStringLiteral(".pptx");
  return QFileInfo(pptx).isFile() ? pptx : QString();
}

// A flat presentation of `count` slides, each with its number.
bool writeSlides(const QString& path, int count) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
      "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
      "<office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties "
      "fo:page-width=\"28cm\" fo:page-height=\"15.75cm\" style:print-orientation=\"landscape\"/>"
      "</style:page-layout></office:automatic-styles><office:master-styles><style:master-page "
      "style:name=\"Default\" style:page-layout-name=\"PM1\"/></office:master-styles>"
      "<office:body><office:presentation>";
  for (int n = 1; n <= count; ++n)
    xml += "<draw:page draw:name=\"s" + QByteArray::number(n) +
           "\" draw:master-page-name=\"Default\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" "
           "svg:height=\"3cm\"><draw:text-box><text:p>Slide " +
           QByteArray::number(n) + "</text:p></draw:text-box></draw:frame></draw:page>";
  xml += "</office:presentation></office:body></office:document>\n";
  return f.write(xml) == xml.size();
}

// The processor time a process has used so far, all its threads, in ms.
qint64 processorMs(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The board's UI thread held up for many seconds where its loop reads no
// signal: inside File > Import of a presentation of 300 slides (the office
// suite converts it, then the slides are drawn, while the board waits); no
// text the board takes holds it up for long any more. TERM and HUP then end the board
// within a second (judged with a generous deadline on a loaded machine),
// while it is still held up, leaving nothing behind: no child running (the
// suite's conversion among them), no session folder.
TEST_F(RealRecording, AnEndSignalEndsTheBoardWithinASecondWhateverHoldsItUp) {
  REQUIRE_PROGRAM("openbox", "--version");
  NORVASH_NEEDS_INSTALLED(!platform::findOfficeProgram().isEmpty(), "the office suite");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  const QString fodp = temp_.filePath(QStringLiteral("many_slides.fodp"));
  ASSERT_TRUE(writeSlides(fodp, 300));
  const QString pptx = convertedToPptx(fodp, temp_.path());
  ASSERT_FALSE(pptx.isEmpty()) << "the slides did not convert";
  const auto importing = [&] {
    const QStringList dialogs = windows(QStringLiteral("^Import$"));
    if (!menuEntry(window_, 0, {"Down", "Down", "Down", "Down"})) return false;  // file: import
    const QString dialog = newWindow(QStringLiteral("^Import$"), dialogs);
    if (dialog.isEmpty()) return false;
    answer(dialog, pptx);
    // Held up once the suite converts.
    return waitUntil([&] {
      for (const Proc& p : descendantsOf(zevPid_))
        if (p.comm.startsWith(QLatin1String("soffice"))) return true;
      return false;
    });
  };
  const struct {
    const char* name;
    std::function<bool()> holdUp;
    int signal;
  } rows[] = {{"import_term", importing, SIGTERM},
              {"import_hup", importing, SIGHUP}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(startBoard());
    ASSERT_TRUE(waitMaximised(window_));
    const bool heldUp = row.holdUp();
    shoot(QStringLiteral("held_up_%1").arg(row.name));
    ASSERT_TRUE(heldUp) << "the board was not held up";
    const QList<Proc> children = descendantsOf(zevPid_);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(zevPid_), row.signal);
    const bool ended = zev_.waitForFinished(deadline());
    const qint64 ms = clock.elapsed();
    std::printf("%s: the board ended %lld ms after the signal\n", row.name, static_cast<long long>(ms));
    ASSERT_TRUE(ended) << "the board did not end";
    // A second's grace and the end, judged with room for a loaded machine;
    // the held-up work outlasts the grace, so the end is the backstop's.
    EXPECT_LT(ms, testsupport::Scaled(4000)) << "the board took " << ms << " ms to end";
    EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit) << "killed by the signal";
    EXPECT_EQ(zev_.exitCode(), 128 + row.signal) << "not ended while held up";
    for (const Proc& p : children)
      EXPECT_TRUE(waitUntil([&] { return !running(p.pid); }))
          << p.comm.toStdString() << " (" << p.pid << ") outlived the board";
    QStringList left;
    for (QDirIterator it(session_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext() && left.size() < 20;)
      left << it.next();
    EXPECT_FALSE(QFileInfo::exists(session_)) << "the session folder was left: " << left.join(", ").toStdString();
  }
}

quint16 phonePortOf(qint64 pid);

// The board's output goes to a pipe whose reader went (a closed terminal, a
// log viewer that quit): each write of its log there fails (EPIPE). The
// board goes on, neither ended by SIGPIPE nor held by the write: a datagram
// on its phone port that is none of the phone's, which it logs, and it
// answers after it; TERM ends it as its close does. (Before it starts a
// child, nothing else keeps SIGPIPE from it.)
TEST_F(RealRecording, AnOutputWhoseReaderWentNeitherEndsNorHoldsTheBoard) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  const QByteArray output = QFile::encodeName(temp_.filePath(QStringLiteral("output")));
  ASSERT_EQ(::mkfifo(output.constData(), 0600), 0);
  // A reader while the board opens its end, gone once the board runs.
  const int reader = ::open(output.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  zev_.setStandardOutputFile(QFile::decodeName(output));
  zev_.setStandardErrorFile(QFile::decodeName(output));
  ASSERT_NO_FATAL_FAILURE(startBoard());
  ASSERT_TRUE(waitMaximised(window_));
  quint16 port = 0;
  ASSERT_TRUE(waitUntil([&] { return (port = phonePortOf(zevPid_)) != 0; })) << "the board holds no phone port";
  ::close(reader);

  QUdpSocket stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
  for (int i = 0; i < 3; ++i) stranger.writeDatagram(QByteArray("no phone's datagram"), QHostAddress::LocalHost, port);
  ASSERT_TRUE(waitUntil([&] { return zev_.state() != QProcess::Running || boardAnswers(window_, 1000); }));
  ASSERT_EQ(zev_.state(), QProcess::Running) << "the board ended: status " << zev_.exitStatus() << ", code "
                                             << zev_.exitCode();
  EXPECT_TRUE(boardAnswers(window_));
  ::kill(pid_t(zevPid_), SIGTERM);
  ASSERT_TRUE(zev_.waitForFinished(deadline()));
  EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit) << "killed by a signal";
  EXPECT_EQ(zev_.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(session_));
}

// --- The video editor's watermark and a recording cut short ----------------

// Where the video editor's buttons, preview and strip sit in its window, as
// an editor of the same skin and font lays them out.
struct EditorPlaces {
  QPoint open, save, logo, close;
  QRect preview, strip;
};

// Laid out at the real editor's size and never mapped: a twin shown on the
// screen could be measured before the window manager's size reached it.
EditorPlaces editorPlaces(const QSize& size) {
  EditorPlaces at;
  VideoEditor twin;
  twin.setAttribute(Qt::WA_DontShowOnScreen);
  twin.show();
  twin.resize(size);
  twin.layout()->activate();
  const auto centre = [&](QWidget* w) { return w->mapTo(&twin, w->rect().center()); };
  at.open = centre(twin.openButton());
  at.save = centre(twin.saveButton());
  at.logo = centre(twin.logoButton());
  at.close = twin.closeBoxRect().center();
  at.preview = QRect(twin.preview()->mapTo(&twin, QPoint(0, 0)), twin.preview()->size());
  at.strip = QRect(twin.thumbnailView()->mapTo(&twin, QPoint(0, 0)), twin.thumbnailView()->size());
  twin.hide();
  return at;
}

// The real board with its video editor open from the Tools menu.
class EditorOnTheBoard : public RealRecording {
 protected:
  // Tools, Video Editing: the editor's window, or empty.
  QString openEditor() {
    QRect title, entry;
    menuBarEntry(110, 125, &title, &entry);
    if (entry.isEmpty()) return QString();
    const QString editor = openThroughMenu(geometryOf(window_).topLeft() + title.center(), entry.center());
    if (!editor.isEmpty()) places_ = editorPlaces(geometryOf(editor).size());
    return editor;
  }
  // A click on the editor's button at `place`: the file dialog it opens, or
  // empty when none came within `ms`.
  QString fileDialogFrom(const QString& editor, QPoint place, int ms = 60000) {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    xdotool(xdrive::at(geometryOf(editor).topLeft() + place) + QStringList{"click", "1"});
    return newBoardWindow(before + QStringList{editor}, 99, ms);
  }
  // Red pixels in the lower right quarter of the editor's preview.
  int redInPreview(const QString& editor, const QImage& shot) const {
    const QRect preview = places_.preview.translated(geometryOf(editor).topLeft());
    const QRect quarter = QRect(preview.center(), preview.bottomRight()) & shot.rect();
    int n = 0;
    for (int y = quarter.top(); y <= quarter.bottom(); ++y)
      for (int x = quarter.left(); x <= quarter.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) > 195 && qGreen(p) < 60 && qBlue(p) < 60;
      }
    return n;
  }

  EditorPlaces places_;
};

// Tools, Video Editing, Add Watermark with a named pipe (no writer ever
// comes): refused at once, the editor answers (Add Watermark asks again) and
// a regular picture then watermarks the frames; the editor closed, the board
// ends within its usual deadline through its close button, and by TERM.
TEST_F(EditorOnTheBoard, APipeAsWatermarkIsRefusedAndTheBoardStillEnds) {
  // Two seconds of green: red in the preview is the watermark's.
  const QString clip = temp_.filePath("clip.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x30a050:size=160x120:rate=25:duration=2", "-c:v", "mpeg4",
                                                  clip}),
            0);
  const QString pipe = temp_.filePath("mark.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString red = temp_.filePath("red.png");
  QImage mark(60, 45, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(red));
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";

  for (const char* end : {"close", "term"}) {
    SCOPED_TRACE(end);
    ASSERT_NO_FATAL_FAILURE(startBoard());
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "the video editor did not open";
    // Frames of the clip.
    const QString opened = fileDialogFrom(editor, places_.open);
    ASSERT_FALSE(opened.isEmpty()) << "Open Video asked for no file";
    answer(opened, clip);
    const QString frame = session_ + "/img/image1.jpg";
    ASSERT_TRUE(waitUntil([&] { return !QImage(frame).isNull() && QFileInfo::exists(session_ + "/img/image50.jpg"); }));

    // The pipe: refused, and the editor still answers.
    const QString chooser = fileDialogFrom(editor, places_.logo);
    ASSERT_FALSE(chooser.isEmpty()) << "Add Watermark asked for no file";
    answer(chooser, pipe);
    ASSERT_TRUE(waitForNoWindow("^选择水印$"));
    shoot(QStringLiteral("watermark_pipe_refused_%1").arg(end));
    const QString again = fileDialogFrom(editor, places_.logo, 30000);
    ASSERT_FALSE(again.isEmpty()) << "the editor stopped answering after the pipe";

    // A regular picture: every frame gets it in its lower right corner,
    // and the preview shows it once a frame is chosen.
    answer(again, red);
    ASSERT_TRUE(waitUntil([&] {
      const QImage f(frame);
      return !f.isNull() && QColor(f.pixel(f.width() - 10, f.height() - 10)).red() > 200 &&
             QColor(f.pixel(f.width() - 10, f.height() - 10)).green() < 80;
    })) << "the frames were not watermarked";
    // The editor in front again once its file dialog has gone, as a person
    // sees it before clicking on: a click while the window manager hands the
    // focus back can land on the board behind.
    testsupport::XServer x;
    ASSERT_TRUE(waitUntil([&] {
      return x.activeWindow() == editor.toULong() && x.stackedAbove(editor.toULong(), window_.toULong());
    })) << "the editor is not in front after its file dialog";
    // The first frame clicked: the preview shows the watermark. The end of
    // the watermark's work puts its message over the preview, also after a
    // frame was chosen, and a frame already chosen shows nothing new when
    // clicked again: as a person then does, another frame is clicked, then
    // the first again.
    const QPoint firstThumb = geometryOf(editor).topLeft() + places_.strip.topLeft() + QPoint(50, 55);
    const QPoint secondThumb = firstThumb + QPoint(102, 0);
    bool clickedOnce = false;
    QImage shown;
    waitUntil([&] {
      if (clickedOnce) xdotool(xdrive::at(secondThumb) + QStringList{"click", "1"});
      clickedOnce = true;
      xdotool(xdrive::at(firstThumb) + QStringList{"click", "1"});
      return waitUntil(
          [&] {
            shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return redInPreview(editor, shown) > 2000;
          },
          testsupport::Scaled(3000));
    });
    keep(shown, QStringLiteral("watermark_shown_%1").arg(end));
    EXPECT_GT(redInPreview(editor, shown), 2000) << "the chosen frame shows no watermark";

    // The editor closed by its close box, then the board's end.
    const auto editorGone = [&] {
      return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(editor);
    };
    xdotool(xdrive::at(geometryOf(editor).topLeft() + places_.close) + QStringList{"click", "1"});
    ASSERT_TRUE(waitUntil(editorGone)) << "the editor did not close";
    QElapsedTimer ending;
    ending.start();
    if (QLatin1String(end) == QLatin1String("term")) {
      ::kill(pid_t(zevPid_), SIGTERM);
    } else {
      const QRect placed = geometryOf(window_);
      xdotool(xdrive::at(QPoint(placed.x() + placed.width() - 16, placed.y() + 18)) + QStringList{"click", "1"});
      const QString exitBox = newWindow("^ZEVBoard$");
      ASSERT_FALSE(exitBox.isEmpty());
      xdotool({"windowfocus", "--sync", exitBox, "key", "Return"});
      // A fresh board counts as modified: the save question follows; Escape is Cancel.
      const QString saveBox = newWindow("^ZEVBoard$", {exitBox});
      ASSERT_FALSE(saveBox.isEmpty());
      xdotool({"windowfocus", "--sync", saveBox, "key", "Escape"});
    }
    const bool ended = zev_.waitForFinished(testsupport::Scaled(10000));
    if (!ended) shoot(QStringLiteral("board_not_ended_%1").arg(end));
    ASSERT_TRUE(ended) << "the board did not end";
    EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zev_.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(session_));
  }
}

// Lines of text in the editor's preview on the screen: bands of rows with
// pixels unlike the ground at the row's start (the ground is a gradient).
int previewTextLines(const QImage& shot, const QRect& preview) {
  const QRect area = preview.adjusted(4, 4, -4, -4) & shot.rect();
  if (area.isEmpty()) return 0;
  int lines = 0;
  bool inLine = false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const QRgb ground = shot.pixel(area.left(), y);
    const auto unlike = [&](QRgb p) {
      return std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) +
                 std::abs(qBlue(p) - qBlue(ground)) > 120;
    };
    bool inked = false;
    for (int x = area.left(); x <= area.right() && !inked; ++x) inked = unlike(shot.pixel(x, y));
    if (inked && !inLine) ++lines;
    inLine = inked;
  }
  return lines;
}

// Frames ffprobe reads from `path`; -1 when it cannot.
int framesIn(const QString& path) {
  QProcess p;
  p.start("/usr/bin/ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_packets", "-of", "csv=p=0", path});
  if (!p.waitForFinished(deadline()) || p.exitCode() != 0) return -1;
  bool ok = false;
  const int n = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok ? n : -1;
}

// Tools, Video Editing, Open Video, Save Video onto a name holding an
// earlier whole video, on a disk with too little room for the new one: the
// earlier video stays as it was, nothing is left beside it, and the editor
// says the save failed, with the reason on a line of its own. With the room
// back the same save replaces it with the whole new video.
TEST_F(EditorOnTheBoard, SaveVideoOntoAFullDiskKeepsTheEarlierVideo) {
  // 30 frames of the test picture, and the size of the video the editor
  // makes of them where there is room.
  const QString clip = temp_.filePath("clip.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "testsrc=size=320x240:rate=25:duration=1.2", "-c:v", "mpeg4",
                                                  "-q:v", "2", clip}),
            0);
  QTemporaryDir frames;
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", clip, frames.filePath("image%d.jpg")}),
            0);
  const QString sized = frames.filePath("sized.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg",
                              {"-nostdin", "-v", "error", "-f", "image2", "-i", frames.filePath("image%d.jpg"), sized}),
            0);
  const qint64 size = QFileInfo(sized).size();
  ASSERT_GT(size, 16384);
  // The earlier video: a whole one of 25 green frames.
  const QString earlierVideo = temp_.filePath("earlier.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x30a050:size=320x240:rate=25:duration=1", "-c:v", "mpeg4",
                                                  earlierVideo}),
            0);
  ASSERT_EQ(framesIn(earlierVideo), 25);
  QFile e(earlierVideo);
  ASSERT_TRUE(e.open(QIODevice::ReadOnly));
  const QByteArray earlier = e.readAll();
  e.close();
  // Room for the earlier video and the new one; a filler leaves half the new one's.
  testsupport::SmallFs small(size_t(earlier.size() + size + 64 * 1024));
  ASSERT_TRUE(small.ok()) << small.error();
  const QString disk = QString::fromStdString(small.path());
  const QString target = disk + "/lesson.avi";
  ASSERT_TRUE(QFile::copy(earlierVideo, target));
  {
    QFile filler(disk + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_EQ(filler.write(QByteArray(int(size / 2 + 64 * 1024), 'f')), size / 2 + 64 * 1024);
    ASSERT_TRUE(filler.flush());
  }
  ASSERT_LT(small.freeBytes(), size * 2 / 3);
  const auto leftOnDisk = [&] { return QDir(disk).entryList(QDir::Files | QDir::Hidden); };

  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  ASSERT_NO_FATAL_FAILURE(startBoard());
  const QString editor = openEditor();
  ASSERT_FALSE(editor.isEmpty()) << "the video editor did not open";
  const QString opened = fileDialogFrom(editor, places_.open);
  ASSERT_FALSE(opened.isEmpty()) << "Open Video asked for no file";
  answer(opened, clip);
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(session_ + "/img/image30.jpg"); }));
  testsupport::XServer x;
  ASSERT_TRUE(waitUntil([&] {
    return x.activeWindow() == editor.toULong() && x.stackedAbove(editor.toULong(), window_.toULong());
  })) << "the editor is not in front after its file dialog";
  const QRect preview = places_.preview.translated(geometryOf(editor).topLeft());
  // The first frame shown: no text in the preview.
  shootWhen("save_video_opened", [&](const QImage& shot) { return previewTextLines(shot, preview) > 3; });

  // Save Video, the name given and the question to replace it answered Yes.
  const auto saveVideo = [&](const QString& name) -> QString {
    const QString dialog = fileDialogFrom(editor, places_.save);
    if (dialog.isEmpty()) return "Save Video asked for no file";
    QString title;
    xdotool({"getwindowname", dialog}, &title);
    answer(dialog, name);
    // Titled as the dialog.
    const QString question =
        newWindow("^" + QRegularExpression::escape(title.trimmed()) + "$", {dialog}, testsupport::Scaled(20000));
    if (question.isEmpty()) return "not asked before replacing the earlier video";
    keys(question, {"y"});
    if (!waitUntil([&] {
          const QStringList now = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
          return !now.contains(dialog) && !now.contains(question);
        }))
      return "the save dialog stayed";
    return QString();
  };
  const QString asked = saveVideo(target);
  ASSERT_TRUE(asked.isEmpty()) << asked.toStdString();
  // The failure said: two lines in the preview, the second the reason.
  const QImage failed = shootWhen("save_video_full_disk",
                                  [&](const QImage& shot) { return previewTextLines(shot, preview) == 2; });
  EXPECT_EQ(previewTextLines(failed, preview), 2) << "the failure and its reason were not said";
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_TRUE(t.readAll() == earlier) << "the earlier video was replaced";
  t.close();
  EXPECT_EQ(framesIn(target), 25);
  EXPECT_EQ(leftOnDisk(), (QStringList{"filler", "lesson.avi"})) << "the new video's part was left";

  // Room again: the same save replaces it with the whole new video.
  ASSERT_TRUE(QFile::remove(disk + "/filler"));
  const QString again = saveVideo(target);
  ASSERT_TRUE(again.isEmpty()) << again.toStdString();
  ASSERT_TRUE(waitUntil([&] { return framesIn(target) == 30; })) << "the whole video was not saved";
  shootWhen("save_video_saved", [&](const QImage& shot) { return previewTextLines(shot, preview) == 1; });
  EXPECT_EQ(leftOnDisk(), QStringList{"lesson.avi"});
  // The editor closed by its close box: the board answers.
  xdotool(xdrive::at(geometryOf(editor).topLeft() + places_.close) + QStringList{"click", "1"});
  ASSERT_TRUE(waitUntil([&] { return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(editor); }));
  EXPECT_TRUE(boardAnswers(window_));
}

// Tools, Video Editing, Open Video of 30 frames, then Add Watermark where
// the board's temporary folder has room for only a few watermarked frames:
// the editor says the watermark failed with the reason on a line of its
// own, every frame keeps its bytes with nothing left beside them, and the
// strip still shows the frames without the mark. Save Video onto the name
// of an earlier video then writes all 30 frames, each decoding whole.
TEST_F(EditorOnTheBoard, AWatermarkOnAFullFolderLeavesTheFramesAsTheyWere) {
  // Green frames: red in the strip is the watermark's.
  const QString clip = temp_.filePath("clip.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x30a050:size=320x240:rate=25:duration=1.2", "-c:v", "mpeg4",
                                                  "-q:v", "2", clip}),
            0);
  const QString red = temp_.filePath("red.png");
  QImage mark(120, 90, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(red));
  const QString target = temp_.filePath("lesson.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x30a050:size=320x240:rate=25:duration=1", "-c:v", "mpeg4",
                                                  target}),
            0);
  testsupport::SmallFs small(8 * 1024 * 1024);
  ASSERT_TRUE(small.ok()) << small.error();
  useTemp(QString::fromStdString(small.path()));

  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  ASSERT_NO_FATAL_FAILURE(startBoard());
  const QString editor = openEditor();
  ASSERT_FALSE(editor.isEmpty()) << "the video editor did not open";
  const QString opened = fileDialogFrom(editor, places_.open);
  ASSERT_FALSE(opened.isEmpty()) << "Open Video asked for no file";
  answer(opened, clip);
  const QString img = session_ + "/img";
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(img + "/image30.jpg"); }));
  testsupport::XServer x;
  ASSERT_TRUE(waitUntil([&] {
    return x.activeWindow() == editor.toULong() && x.stackedAbove(editor.toULong(), window_.toULong());
  })) << "the editor is not in front after its file dialog";
  const QRect preview = places_.preview.translated(geometryOf(editor).topLeft());
  const QRect strip = places_.strip.translated(geometryOf(editor).topLeft());
  const auto frames = [&] {
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(img).entryList(QDir::Files | QDir::Hidden)) {
      QFile f(img + "/" + name);
      out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
  };
  const auto redIn = [](const QImage& shot, const QRect& area) {
    int n = 0;
    const QRect r = area & shot.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        n += qRed(p) > 195 && qGreen(p) < 60 && qBlue(p) < 60;
      }
    return n;
  };
  // The frame shown and the strip loaded: the same on two shots running.
  QImage lastStrip;
  const QImage loaded = shootWhen("watermark_full_opened", [&](const QImage& shot) {
    const QImage now = shot.copy(strip);
    const bool steady = now == lastStrip;
    lastStrip = now;
    const QRgb middle = shot.pixel(preview.center());
    return qGreen(middle) > 130 && qRed(middle) < 90 && steady;
  });
  const QMap<QString, QByteArray> before = frames();
  ASSERT_EQ(before.size(), 30);
  // Room for three watermarked frames and a half.
  const QString room = QString::fromStdString(small.path()) + "/room";
  {
    QFile r(room);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    const qint64 bytes = qint64(before.first().size() * 3.5);
    ASSERT_EQ(r.write(QByteArray(int(bytes), 'r')), bytes);
  }
  ASSERT_TRUE(small.fill()) << small.error();
  ASSERT_TRUE(QFile::remove(room));

  const QString picked = fileDialogFrom(editor, places_.logo);
  ASSERT_FALSE(picked.isEmpty()) << "Add Watermark asked for no picture";
  answer(picked, red);
  const QImage failed = shootWhen("watermark_full_failed",
                                  [&](const QImage& shot) { return previewTextLines(shot, preview) == 2; });
  EXPECT_EQ(previewTextLines(failed, preview), 2) << "the failure and its reason were not said";
  EXPECT_EQ(frames(), before) << "the frames changed";
  EXPECT_EQ(redIn(failed, strip), 0) << "the strip shows a watermark the frames do not have";
  EXPECT_EQ(failed.copy(strip), loaded.copy(strip)) << "the strip changed";

  ASSERT_TRUE(small.unfill());
  const QString dialog = fileDialogFrom(editor, places_.save);
  ASSERT_FALSE(dialog.isEmpty()) << "Save Video asked for no file";
  QString title;
  xdotool({"getwindowname", dialog}, &title);
  answer(dialog, target);
  const QString question =
      newWindow("^" + QRegularExpression::escape(title.trimmed()) + "$", {dialog}, testsupport::Scaled(20000));
  ASSERT_FALSE(question.isEmpty()) << "not asked before replacing the earlier video";
  keys(question, {"y"});
  ASSERT_TRUE(waitUntil([&] { return framesIn(target) == 30; })) << "the whole video was not saved";
  QProcess check;
  check.start("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", target, "-f", "null", "-"});
  ASSERT_TRUE(check.waitForFinished(testsupport::Scaled(60000)));
  EXPECT_EQ(check.exitCode(), 0);
  EXPECT_EQ(check.readAllStandardError(), QByteArray()) << "the saved video does not decode cleanly";
  shootWhen("watermark_full_saved", [&](const QImage& shot) { return previewTextLines(shot, preview) == 1; });
  xdotool(xdrive::at(geometryOf(editor).topLeft() + places_.close) + QStringList{"click", "1"});
  ASSERT_TRUE(waitUntil([&] { return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(editor); }));
  EXPECT_TRUE(boardAnswers(window_));
}

// The temporary folder on a small file system that fills while the board
// records: ffmpeg fails, the board says the recording stopped early and then
// offers what there is. A recording that Stop ends is offered without a word.
TEST_F(RealRecording, ARecordingCutShortByAFullDiskIsSaidThenOffered) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  // Room for some seconds of a still screen.
  testsupport::SmallFs small(400 * 1024);
  ASSERT_TRUE(small.ok()) << small.error();
  useTemp(QString::fromStdString(small.path()));
  ASSERT_NO_FATAL_FAILURE(startBoard());
  ASSERT_NO_FATAL_FAILURE(startRecording());
  // ffmpeg fails once the disk is full; the message comes first, as a box
  // of the toolbar's (titled as the toolbar, and taller than it), and the
  // save offer waits behind it.
  QString box;
  waitUntil([&] {
    for (const QString& id : windows("^Recorder$"))
      if (geometryOf(id).height() > 80) box = id;
    return !box.isEmpty();
  });
  shoot("recording_cut_short");
  EXPECT_TRUE(windows("^Save as$").isEmpty()) << "offered before the early stop was said";
  ASSERT_FALSE(box.isEmpty()) << "nothing said the recording stopped early";
  EXPECT_TRUE(waitUntil([&] { return !running(ffmpeg_); })) << "ffmpeg did not end on the full disk";
  // Its OK clicked, placed from the box's lower right corner as a box of the
  // same skin and font places it; clicked again while the box stays.
  QPoint fromCorner;
  {
    QMessageBox twin(QMessageBox::Information, QStringLiteral("Recorder"), QStringLiteral("stopped early"),
                     QMessageBox::Ok);
    twin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
    QWidget* ok = twin.button(QMessageBox::Ok);
    fromCorner = QPoint(twin.width(), twin.height()) - ok->mapTo(&twin, ok->rect().center());
    twin.hide();
  }
  // The box's own place on the screen: xdotool's counts its frame's title
  // bar twice, which puts the click below the OK.
  testsupport::XServer x;
  EXPECT_TRUE(waitUntil([&] {
    if (!windows("^Recorder$").contains(box)) return true;
    const testsupport::XRect own = x.geometry(box.toULong());
    const QRect placed(own.x, own.y, own.width, own.height);
    xdotool(xdrive::at(placed.topLeft() + QPoint(placed.width(), placed.height()) - fromCorner) +
            QStringList{"click", "1"});
    return waitUntil([&] { return !windows("^Recorder$").contains(box); }, testsupport::Scaled(3000));
  })) << "the box did not close";
  const QString saveAs = newWindow("^Save as$");
  if (saveAs.isEmpty()) shoot("recording_cut_short_no_offer");
  ASSERT_FALSE(saveAs.isEmpty()) << "what was recorded was not offered";
  shoot("recording_cut_short_offered");
  xdotool({"windowfocus", "--sync", saveAs, "key", "Escape"});
  ASSERT_TRUE(waitForNoWindow("^Save as$"));
  EXPECT_GT(QFileInfo(recording_).size(), 20000);
  EXPECT_TRUE(boardAnswers(window_));
}

TEST_F(RealRecording, AStoppedRecordingIsOfferedWithoutAWord) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  ASSERT_NO_FATAL_FAILURE(startBoard());
  ASSERT_NO_FATAL_FAILURE(startRecording());
  const QString bar = newWindow("^Recorder$");
  ASSERT_FALSE(bar.isEmpty());
  const QString saveAs = stopRecording();
  ASSERT_FALSE(saveAs.isEmpty()) << "the recording was not offered";
  shoot("recording_stopped_offered");
  QStringList boxes;
  for (const QString& id : windows("^Recorder$"))
    if (geometryOf(id).height() > 80) boxes << id;
  EXPECT_TRUE(boxes.isEmpty()) << "a stopped recording was reported as cut short";
  xdotool({"windowfocus", "--sync", saveAs, "key", "Escape"});
  ASSERT_TRUE(waitForNoWindow("^Save as$"));
  EXPECT_GT(recordedSeconds(), 0.0);
}

// A signal waiting for process `pid` (its pending sets in /proc).
bool signalPending(qint64 pid, int sig) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  const quint64 bit = quint64(1) << (sig - 1);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:"))
      if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) return true;
  return false;
}

// Stop pressed when the recording's file system has no room left for the
// file's end: ffmpeg ends as asked (and exits with 255) but could not write
// the end. The board says so with the reason, then offers what there is;
// saved onto a full disk over an earlier file, the copy fails, is said, and
// the earlier file stays.
TEST_F(RealRecording, ARecordingWhoseEndCannotBeWrittenIsSaidThenOffered) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  testsupport::SmallFs small(16 << 20);
  ASSERT_TRUE(small.ok()) << small.error();
  useTemp(QString::fromStdString(small.path()));
  // An earlier recording kept on the same disk.
  const QString earlier = QString::fromStdString(small.path()) + "/lesson.avi";
  {
    QFile e(earlier);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    ASSERT_EQ(e.write(QByteArray(64 * 1024, 'e')), 64 * 1024);
  }
  ASSERT_NO_FATAL_FAILURE(startBoard());
  ASSERT_NO_FATAL_FAILURE(startRecording());
  // ffmpeg held while the disk fills, then given the stop's TERM: what it
  // writes from then on is the file's end.
  ASSERT_EQ(::kill(pid_t(ffmpeg_), SIGSTOP), 0);
  ASSERT_TRUE(small.fill()) << small.error();
  ASSERT_NO_FATAL_FAILURE(clickStop());
  const bool termed = waitUntil([&] { return signalPending(ffmpeg_, SIGTERM); });
  ::kill(pid_t(ffmpeg_), SIGCONT);
  ASSERT_TRUE(termed) << "Stop did not reach ffmpeg";
  const QString box = toolbarBox();
  shoot("recording_end_not_written");
  ASSERT_FALSE(box.isEmpty()) << "a recording whose end was not written was not said";
  EXPECT_TRUE(windows("^Save as$").isEmpty()) << "offered before it was said";
  ASSERT_TRUE(closeToolbarBox(box)) << "the box did not close";
  const QString saveAs = newWindow("^Save as$");
  ASSERT_FALSE(saveAs.isEmpty()) << "what was recorded was not offered";
  shoot("recording_end_not_written_offered");
  // Onto the full disk, over the earlier recording: confirmed, then refused by the disk.
  answer(saveAs, earlier);
  const QString replace = newWindow("^Save as$", {saveAs});
  ASSERT_FALSE(replace.isEmpty()) << "not asked before replacing";
  keys(replace, {"y"});
  ASSERT_TRUE(waitUntil([&] { return !windows("^Save as$").contains(replace); }));
  const QString failed = toolbarBox("^Save as$", {saveAs, replace});
  shoot("recording_saved_onto_a_full_disk");
  ASSERT_FALSE(failed.isEmpty()) << "the failed copy was not said";
  EXPECT_TRUE(closeToolbarBox(failed, "^Save as$"));
  QFile e(earlier);
  ASSERT_TRUE(e.open(QIODevice::ReadOnly));
  EXPECT_EQ(e.readAll(), QByteArray(64 * 1024, 'e')) << "the earlier recording was replaced";
  QStringList left = QDir(QString::fromStdString(small.path())).entryList(QDir::Files | QDir::Hidden);
  left.removeAll(".filler");
  EXPECT_EQ(left, QStringList{"lesson.avi"});
  EXPECT_TRUE(boardAnswers(window_));
}

// A video as ffprobe reads it to its end: the length its index gives, the
// frames its header counts and the frames read. A file whose end was never
// written has neither length nor count, though its frames read.
struct ReadToTheEnd {
  double seconds = -1;
  qint64 counted = -1;
  qint64 read = -1;
};

ReadToTheEnd readToTheEnd(const QString& path) {
  QProcess p;
  p.start("/usr/bin/ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                               "format=duration:stream=nb_frames,nb_read_packets", "-of", "default=nw=1", path});
  ReadToTheEnd r;
  if (!p.waitForFinished(deadline()) || p.exitCode() != 0) return r;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> kv = line.trimmed().split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "duration") r.seconds = kv[1].toDouble();
    if (kv[0] == "nb_frames") r.counted = kv[1].toLongLong();
    if (kv[0] == "nb_read_packets") r.read = kv[1].toLongLong();
  }
  return r;
}

// The recorder program ended from outside while it records (killed, or
// crashed): the board says the recording stopped early once its ffmpeg has
// finished the file, offers what was recorded, whole, and records again
// afterwards.
TEST_F(RealRecording, AKilledRecorderIsSaidAndItsRecordingOffered) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  ASSERT_NO_FATAL_FAILURE(startBoard());
  const struct {
    int sig;
    const char* name;
  } ends[] = {{SIGKILL, "killed"}, {SIGSEGV, "crashed"}, {SIGABRT, "aborted"}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    recorder_ = ffmpeg_ = 0;
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_TRUE(waitUntil([&] { return runningMs(ffmpeg_) > 2000; }));
    ASSERT_EQ(::kill(pid_t(recorder_), end.sig), 0);
    const QString box = toolbarBox();
    shoot(QStringLiteral("recorder_%1").arg(end.name));
    ASSERT_FALSE(box.isEmpty()) << "the recorder's end was not said";
    EXPECT_FALSE(running(ffmpeg_)) << "said before ffmpeg finished the file";
    ASSERT_TRUE(closeToolbarBox(box)) << "the box did not close";
    const QString saveAs = newWindow("^Save as$");
    ASSERT_FALSE(saveAs.isEmpty()) << "what was recorded was not offered";
    shoot(QStringLiteral("recorder_%1_offered").arg(end.name));
    const QString kept = temp_.filePath(QStringLiteral("rescued_%1.avi").arg(end.name));
    answer(saveAs, kept);
    ASSERT_TRUE(waitForNoWindow("^Save as$"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(kept); }));
    // Whole: read to its end, its length and its count of frames written
    // with it, each as the frames read say (25 a second, the recorder's rate).
    const ReadToTheEnd video = readToTheEnd(kept);
    EXPECT_GT(video.read, 0) << "size " << QFileInfo(kept).size();
    EXPECT_EQ(video.counted, video.read) << "the file's end is missing";
    EXPECT_NEAR(video.seconds, video.read / 25.0, 0.1) << "the file's end is missing";
  }
  EXPECT_TRUE(boardAnswers(window_));
}

// --- The board's end when its display goes ----------------------------------

// The processes below `root` that still run, children before grandchildren.
QList<Proc> descendantsOf(qint64 root) {
  // Not yet known: below 0 is every process on the machine.
  if (root <= 0) return {};
  const QList<Proc> all = processes();
  QList<qint64> parents{root};
  QList<Proc> found;
  for (int i = 0; i < parents.size(); ++i)
    for (const Proc& p : all)
      if (p.ppid == parents[i] && p.state != 'Z' && p.state != 'X') {
        found << p;
        parents << p.pid;
      }
  return found;
}

// The phone server's port: the UDP port in the phone's range that process
// `pid` holds on 127.0.0.1, found by its socket's inode; 0 when none.
quint16 phonePortOf(qint64 pid) {
  QSet<QByteArray> inodes;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char link[64];
    const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(name)).constData(), link, sizeof link);
    const QByteArray target(link, n > 0 ? int(n) : 0);
    if (target.startsWith("socket:[") && target.endsWith(']')) inodes.insert(target.mid(8, target.size() - 9));
  }
  QFile udp(QStringLiteral("/proc/net/udp"));
  if (!udp.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : udp.readAll().split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 10 || !inodes.contains(f[9])) continue;
    const QList<QByteArray> local = f[1].split(':');
    const uint port = local.value(1).toUInt(nullptr, 16);
    if (local.value(0) == "0100007F" && port >= 17878 && port <= 17977) return quint16(port);
  }
  return 0;
}

// The real board on an X server of the test's own, which the test ends
// under it as a log-out does: the toolkit then ends the board by exit(1),
// without unwinding. xdotool, openbox and the test's questions to the
// server reach that server through DISPLAY; the twins that give places
// stay on the display the test started with. Where the board's writes are
// to fail first, it reaches the server through a relay the test breaks
// (openbox does not).
class DisplayGoes : public EditorOnTheBoard {
 protected:
  void SetUp() override {
    EditorOnTheBoard::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    REQUIRE_PROGRAM("openbox", "--version");
    testDisplay_ = qgetenv("DISPLAY");
  }
  void TearDown() override {
    for (const Proc& p : children_)
      if (running(p.pid)) ::kill(pid_t(p.pid), SIGKILL);
    manager_.reset();
    qputenv("DISPLAY", testDisplay_);
    relay_.reset();
    server_.reset();
    EditorOnTheBoard::TearDown();
  }

  // A new X server with openbox, and the board on it, through a relay when
  // `throughRelay`.
  void startOnOwnDisplay(bool throughRelay = false) {
    manager_.reset();
    relay_.reset();
    server_ = std::make_unique<testsupport::OwnXServer>();
    ASSERT_TRUE(server_->start()) << "no X server of the test's own";
    qputenv("DISPLAY", QByteArray::fromStdString(server_->name()));
    manager_ = std::make_unique<testsupport::Openbox>();
    ASSERT_TRUE(manager_->start()) << "openbox did not take the screen";
    if (throughRelay) {
      relay_ = std::make_unique<testsupport::XRelay>(server_->name());
      ASSERT_TRUE(relay_->start()) << "no relay in front of the test's X server";
      qputenv("DISPLAY", QByteArray::fromStdString(relay_->name()));
    }
    children_.clear();
    ASSERT_NO_FATAL_FAILURE(startBoard());
    ASSERT_TRUE(waitMaximised(window_));
  }

  // The board's screen, kept as <name>.png.
  void shootOwn(const QString& name) {
    testsupport::XServer x;
    const std::vector<uint32_t> pixels = x.pixels({0, 0, 1920, 1080});
    if (pixels.size() != size_t(1920) * 1080) return;
    QImage shot(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y)
      std::copy_n(pixels.data() + size_t(y) * 1920, 1920, reinterpret_cast<QRgb*>(shot.scanLine(y)));
    keep(shot, name);
  }

  bool ffmpegRuns() {
    for (const Proc& p : descendantsOf(zevPid_))
      if (p.comm == QLatin1String("ffmpeg")) return true;
    return false;
  }

  // The editor active and over the board, as a person sees it before a click.
  bool editorInFront(const QString& editor) {
    testsupport::XServer x;
    return waitUntil(
        [&] { return x.activeWindow() == editor.toULong() && x.stackedAbove(editor.toULong(), window_.toULong()); });
  }

  // Ends the board's X server under it (with a relay: breaks the board's
  // writes first, and a change of the keyboard makes the board write), or,
  // with `signal`, sends it that signal; then judges the board's end: the
  // toolkit's exit(1) for a display that went, exit 0 for a signal, and no
  // crash, no death by a signal; no word from Xlib about a connection of the
  // board's own (its handler would have called exit() again inside the
  // exit); nothing the board started still running; no session folder.
  void endTheBoard(const QString& name, int signal = 0) {
    shootOwn("board_ends_" + name);
    children_ = descendantsOf(zevPid_);
    bool ended = false;
    if (signal) {
      ::kill(pid_t(zevPid_), signal);
      ended = zev_.waitForFinished(deadline());
    } else if (relay_) {
      relay_->refuseWrites();
      testsupport::XServer x(server_->name());
      ended = waitUntil([&] {
        x.changeKeyboardMapping();
        return zev_.state() == QProcess::NotRunning;
      });
      relay_->end();
    } else {
      server_->end();
      ended = zev_.waitForFinished(deadline());
    }
    ASSERT_TRUE(ended) << "the board did not end";
    const std::string said = zev_.readAllStandardError().toStdString();
    EXPECT_EQ(zev_.exitStatus(), QProcess::NormalExit) << "the board crashed or was killed: " << said;
    EXPECT_EQ(zev_.exitCode(), signal ? 0 : 1);
    EXPECT_EQ(said.find("XIO:"), std::string::npos) << said;
    EXPECT_EQ(said.find("X connection to"), std::string::npos) << said;
    for (const Proc& p : children_)
      EXPECT_FALSE(running(p.pid)) << p.comm.toStdString() << " (" << p.pid << ") outlived the board";
    EXPECT_FALSE(QFileInfo::exists(session_)) << "the session folder was left";
  }

  QByteArray testDisplay_;
  std::unique_ptr<testsupport::OwnXServer> server_;
  std::unique_ptr<testsupport::XRelay> relay_;
  std::unique_ptr<testsupport::Openbox> manager_;
  QList<Proc> children_;
};

// Idle; with the desktop annotation up (its input region is shaped through
// an X connection of the board's own); with a phone connected, cast to and
// touching (its touches go through another).
TEST_F(DisplayGoes, TheBoardEndsCleanlyIdleAnnotatingOrWithAPhone) {
  {
    SCOPED_TRACE("idle");
    ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
    ASSERT_TRUE(boardAnswers(window_));
    ASSERT_NO_FATAL_FAILURE(endTheBoard("idle"));
  }
  {
    SCOPED_TRACE("annotation");
    ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(openDesktopAnnotation());
    ASSERT_NO_FATAL_FAILURE(endTheBoard("annotation"));
  }
  {
    SCOPED_TRACE("phone");
    ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
    quint16 board = 0;
    ASSERT_TRUE(waitUntil([&] { return (board = phonePortOf(zevPid_)) != 0; })) << "the board holds no phone port";
    // Phone, Scan to Connect: the phone pairs while the code shows.
    QRect title, entry;
    menuBarEntry(395, 396, &title, &entry);
    const QString code = openThroughMenu(geometryOf(window_).topLeft() + title.center(), entry.center());
    ASSERT_FALSE(code.isEmpty()) << "the pairing code did not show";
    QUdpSocket phone;
    ASSERT_TRUE(phone.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const auto send = [&](const QByteArray& datagram) { phone.writeDatagram(datagram, QHostAddress::LocalHost, board); };
    send(phone::writeConnect(phone.localPort(), 2160, 1080));
    ASSERT_TRUE(waitUntil([&] { return phone.hasPendingDatagrams(); })) << "the board cast nothing to the phone";
    xdotool({"windowfocus", "--sync", code, "key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(code); }));
    // A touch a quarter across and down the phone: the pointer goes there.
    send(phone::writeTouch(1, 540, 270));
    ASSERT_TRUE(waitUntil([&] {
      QString at;
      xdotool({"getmouselocation", "--shell"}, &at);
      return at.contains(QLatin1String("X=480\n")) && at.contains(QLatin1String("Y=270\n"));
    })) << "the phone's touch did not move the pointer";
    send(phone::writeTouch(2, 540, 270));
    ASSERT_NO_FATAL_FAILURE(endTheBoard("phone"));
  }
}

// The video editor at work, cut short by the display's end: extracting a
// clip's frames, adding a watermark to them, saving them as a clip. ffmpeg
// is killed and reaped, the watermark stops before the libraries it draws
// with go, and the partial clip beside the chosen name goes.
TEST_F(DisplayGoes, TheVideoEditorsWorkEndsWithTheBoard) {
  // A minute at 1280 x 720: each of the editor's works takes seconds.
  const QString clip = temp_.filePath("clip.avi");
  ASSERT_EQ(QProcess::execute("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x30a050:size=1280x720:rate=25:duration=60", "-c:v", "mpeg4",
                                                  clip}),
            0);
  const QString red = temp_.filePath("red.png");
  QImage mark(60, 45, QImage::Format_RGB32);
  mark.fill(Qt::red);
  ASSERT_TRUE(mark.save(red));
  const QDir out(temp_.filePath("out"));
  ASSERT_TRUE(QDir().mkpath(out.path()));
  const auto marked = [](const QString& path) {
    const QImage f(path);
    return !f.isNull() && QColor(f.pixel(f.width() - 10, f.height() - 10)).red() > 200 &&
           QColor(f.pixel(f.width() - 10, f.height() - 10)).green() < 80;
  };

  // Each work cut short by the display's end; the save by TERM and HUP too
  // (a closed terminal, a log-out), which end the board as its close does.
  const struct {
    const char* work;
    int signal;
    const char* end;
  } rows[] = {{"extracting", 0, "display"}, {"watermark", 0, "display"}, {"saving", 0, "display"},
              {"saving", SIGTERM, "term"},  {"saving", SIGHUP, "hup"}};
  for (const auto& row : rows) {
    const QString work = QLatin1String(row.work);
    const QString name = work + QLatin1Char('_') + QLatin1String(row.end);
    SCOPED_TRACE(name.toStdString());
    ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
    const QString editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "the video editor did not open";
    const QString opened = fileDialogFrom(editor, places_.open);
    ASSERT_FALSE(opened.isEmpty()) << "Open Video asked for no file";
    answer(opened, clip);
    const QString frames = session_ + "/img";
    if (work == QLatin1String("extracting")) {
      ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(frames + "/image1.jpg"); })) << "no frame came";
      ASSERT_TRUE(ffmpegRuns()) << "the extraction ended before the display";
      ASSERT_NO_FATAL_FAILURE(endTheBoard(name, row.signal));
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(frames + "/image1500.jpg") && !ffmpegRuns(); }))
        << "the frames were not extracted";
    ASSERT_TRUE(editorInFront(editor)) << "the editor is not in front after its file dialog";
    if (work == QLatin1String("watermark")) {
      const QString chooser = fileDialogFrom(editor, places_.logo);
      ASSERT_FALSE(chooser.isEmpty()) << "Add Watermark asked for no file";
      answer(chooser, red);
      ASSERT_TRUE(waitUntil([&] { return marked(frames + "/image1.jpg"); })) << "the watermark was not begun";
      ASSERT_FALSE(marked(frames + "/image1500.jpg")) << "the watermark was done before the display went";
      ASSERT_NO_FATAL_FAILURE(endTheBoard(name, row.signal));
    } else {
      const QString saver = fileDialogFrom(editor, places_.save);
      ASSERT_FALSE(saver.isEmpty()) << "Save Video asked for no file";
      answer(saver, out.filePath("saved.avi"));
      ASSERT_TRUE(waitUntil([&] {
        return ffmpegRuns() && !out.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
      })) << "the save did not begin";
      ASSERT_NO_FATAL_FAILURE(endTheBoard(name, row.signal));
      const QStringList left = out.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
      EXPECT_TRUE(left.isEmpty()) << "a partial clip was left: " << left.join(", ").toStdString();
    }
  }
}

// A recording under way: the recorder, a program of its own started apart
// from the board, sees its board gone and ends with its ffmpeg.
TEST_F(DisplayGoes, ARecordingBoardEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
  ASSERT_NO_FATAL_FAILURE(startRecording());
  ASSERT_NO_FATAL_FAILURE(endTheBoard("recording"));
  EXPECT_TRUE(helpersEnd()) << "the recorder or its ffmpeg was left";
}

// The display goes as it goes for a program that writes before it reads the
// end: the board's writes to its server fail (EPIPE), and the toolkit ends
// it through its exit(1), not a SIGPIPE before any exit handler runs.
TEST_F(DisplayGoes, AWriteThatFailsEndsItThroughItsExit) {
  ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay(true));
  ASSERT_TRUE(boardAnswers(window_));
  ASSERT_NO_FATAL_FAILURE(endTheBoard("writes_fail"));
}

// A slide show (Presentation Lecture: the office suite in an instance of
// the board's own, under a compositing manager) when the display goes: the
// board ends cleanly, the suite and its bridge before it, and the teacher's
// presentation is left as it was found, without the suite's lock file
// beside it, which would make the next open of it fail.
TEST_F(DisplayGoes, ASlideShowEndsWithTheBoardAndLeavesThePresentationAsFound) {
  const QString office = platform::findOfficeProgram();
  NORVASH_NEEDS_INSTALLED(!office.isEmpty(), "the office suite");
  NORVASH_NEEDS_INSTALLED(suite_traces::pythonHasUno(), "python3's UNO module");
  NORVASH_NEEDS_INSTALLED(screen_test::CompositingManager::installed(), "xcompmgr");
  const QString pptx = temp_.filePath(QStringLiteral("three_slides.pptx"));
  {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    platform::RunRequest convert;
    convert.program = office;
    convert.arguments = platform::officeArguments(work.filePath(QStringLiteral("profile")))
                        << QStringLiteral("--convert-to") << QStringLiteral("pptx:Impress MS PowerPoint 2007 XML")
                        << QStringLiteral("--outdir") << temp_.path()
                        << QStringLiteral(PRESENTATION_FIXTURE_DIR "/three_slides.fodp");
    convert.environment = platform::officeEnvironment(work.filePath(QStringLiteral("tmp")));
    convert.timeoutMs = testsupport::Scaled(180000);
    platform::runProgram(convert);
  }
  ASSERT_TRUE(QFileInfo(pptx).isFile());
  const QByteArray before = [&] {
    QFile f(pptx);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const auto presentationFolder = [&] {
    return QDir(temp_.path()).entryList({QStringLiteral("*three_slides*")}, QDir::Files | QDir::Hidden);
  };
  const QStringList found = presentationFolder();

  ASSERT_NO_FATAL_FAILURE(startOnOwnDisplay());
  screen_test::CompositingManager compositor;
  ASSERT_TRUE(compositor.running()) << "the compositing manager did not start";
  // Tools, Presentation Lecture.
  QRect title, entry;
  menuBarEntry(110, 123, &title, &entry);
  const QString dialog = openThroughMenu(geometryOf(window_).topLeft() + title.center(), entry.center());
  ASSERT_FALSE(dialog.isEmpty()) << "Presentation Lecture asked for no file";
  answer(dialog, pptx);
  // The show runs: the suite holds the file and shows it, and the board's
  // window is hidden under the overlay, which opens only once the suite has
  // started the show.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(suite_traces::lockFileOf(pptx)); }, deadline() * 3))
      << "the show did not start";
  ASSERT_TRUE(waitForNoWindow("^WhiteBoard_Vrk$")) << "the overlay did not open";
  ASSERT_TRUE(waitUntil([&] { return !windows(QStringLiteral("three_slides")).isEmpty(); }, deadline() * 3))
      << "the suite shows nothing";
  ASSERT_NO_FATAL_FAILURE(endTheBoard("slide_show"));
  EXPECT_FALSE(QFileInfo::exists(suite_traces::lockFileOf(pptx))) << "the suite's lock file was left";
  EXPECT_EQ(presentationFolder(), found);
  QFile after(pptx);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
}

// --- The built program driven as a user drives it --------------------------

const QColor kDocumentPage(240, 255, 224);

bool dark(QRgb p) { return qRed(p) < 110 && qGreen(p) < 110 && qBlue(p) < 110; }
bool blue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110; }
bool magenta(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) > 200; }
bool documentPage(QRgb p) { return QColor(p) == kDocumentPage; }

// The share of points along a-b with a pixel of that kind within 4 pixels.
double shareAlong(const QImage& shot, QPoint a, QPoint b, const std::function<bool(QRgb)>& kind) {
  const int steps = 40;
  int hits = 0;
  for (int i = 0; i <= steps; ++i) {
    const QPoint c = a + (b - a) * i / steps;
    bool hit = false;
    for (int dy = -4; dy <= 4 && !hit; ++dy)
      for (int dx = -4; dx <= 4 && !hit; ++dx) {
        const QPoint q = c + QPoint(dx, dy);
        hit = shot.rect().contains(q) && kind(shot.pixel(q));
      }
    hits += hit;
  }
  return double(hits) / (steps + 1);
}

// Where the document page's marker puts the page's origin on the screen;
// kNowhere when it is not in sight.
const QPoint kNowhere(-100000, -100000);
QPoint pageOrigin(const QImage& shot) { return xdrive::pageOrigin(shot).value_or(kNowhere); }

// The part of the page in sight, in screen pixels: from the marker out to
// where the page's colour ends, along the marker's row and along the column
// at scene x 1500, which nothing the journeys put down crosses.
bool pageColour(QRgb p) {
  // An instrument shades its whole frame faintly.
  return marker(p) || (qAbs(qRed(p) - kDocumentPage.red()) <= 16 && qAbs(qGreen(p) - kDocumentPage.green()) <= 16 &&
                       qAbs(qBlue(p) - kDocumentPage.blue()) <= 16);
}
QRect pageInSight(const QImage& shot, QPoint origin) {
  const QPoint row = origin + kMarker + QPoint(6, 6);
  const QPoint column = origin + QPoint(1500, kMarker.y() + 6);
  if (!shot.rect().contains(row) || !shot.rect().contains(column)) return QRect();
  int left = row.x(), right = row.x(), top = column.y(), bottom = column.y();
  while (left > 0 && pageColour(shot.pixel(left - 1, row.y()))) --left;
  while (right + 1 < shot.width() && pageColour(shot.pixel(right + 1, row.y()))) ++right;
  while (top > 0 && pageColour(shot.pixel(column.x(), top - 1))) --top;
  while (bottom + 1 < shot.height() && pageColour(shot.pixel(column.x(), bottom + 1))) ++bottom;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The board program from its own private folder, with a private home.
class RealBoard {
 public:
  ~RealBoard() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
      process_.waitForFinished(deadline());
    }
  }
  QString folder() const { return program_.path(); }
  QString window() const { return window_; }
  qint64 pid() const { return process_.processId(); }
  // Started and its window on the whole screen: maximised by the window
  // manager when there is one, else given the screen as a user would, each
  // step within `ms` (before scaling). Empty when all went well, else what
  // did not.
  QString start(const QStringList& arguments, bool windowManager, int ms = 60000) {
    if (!program_.isValid() || !home_.isValid()) return "no folders";
    if (!installBoard(program_.path())) return "no program";
    // One picture for the picture browser.
    QDir().mkpath(program_.filePath("Media/image"));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.save(program_.filePath("Media/image/square.png"));
    if (!runBoard(process_, program_.path(), arguments, home_.path(), home_.path())) return "it did not start";
    window_ = newWindow("^WhiteBoard_Vrk$", {}, ms);
    if (window_.isEmpty()) return "no window";
    testsupport::XServer x;
    const unsigned long id = window_.toULong();
    const auto whole = [&] {
      const testsupport::XRect r = x.geometry(id);
      return r.x == 0 && r.y == 0 && r.width == 1920 && r.height == 1080;
    };
    if (windowManager) {
      if (!waitMaximised(window_, ms)) return "the window manager did not maximise it";
    } else {
      xdotool({"windowmove", "--sync", window_, "0", "0"});
      xdotool({"windowsize", "--sync", window_, "1920", "1080"});
      if (!waitUntil(whole, testsupport::Scaled(ms))) return "it did not take the screen";
    }
    return QString();
  }

 private:
  QTemporaryDir program_, home_;
  QProcess process_;
  QString window_;
};

// Visible windows of the program other than its main window: pop-ups.
QList<QRect> popups(const QString& mainWindow) {
  QList<QRect> found;
  QString ids;
  xdotool({"search", "--onlyvisible", "--class", "Zev"}, &ids);
  for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
    if (id == mainWindow) continue;
    found << geometryOf(id);
  }
  return found;
}

// A press, a move in small steps and a release, at a hand's pace. What it
// leaves is judged by polling the screen.
void drag(QPoint from, QPoint to, int button = 1) {
  QStringList args = at(from);
  args << "sleep" << "0.05" << "mousedown" << QString::number(button);
  const int steps = 16;
  for (int i = 1; i <= steps; ++i) args << at(from + (to - from) * i / steps) << "sleep" << "0.02";
  args << "mouseup" << QString::number(button);
  xdotool(args);
}

// The wheel turned over the page, `clicks` notches down (negative: up).
void wheel(QPoint over, int clicks) {
  QStringList args = at(over);
  for (int i = 0; i < std::abs(clicks); ++i) args << "click" << (clicks > 0 ? "5" : "4");
  xdotool(args);
}

// Root-window picture once `shows` holds (or the deadline passed), kept
// under ZEV_SCREENSHOT_DIR as journey_<name>.png, or journey_wm_<name>.png
// under a window manager.
bool gUnderWindowManager = false;
QString journeyShot(const QString& name) {
  return (gUnderWindowManager ? QStringLiteral("journey_wm_") : QStringLiteral("journey_")) + name;
}
QImage screen(const QString& name, const std::function<bool(const QImage&)>& shows) {
  return shootWhen(journeyShot(name), shows);
}

// A two-page document on pages of its own colour: a text on the first page,
// a thick stroke near the top-left corner on the second, the page shown
// after opening (the last one read).
void markPage(PageScene& page) {
  page.setSceneRect(0, 0, 1918, 1078);
  page.setPageColor(kDocumentPage);
  QPixmap background(1918, 1078);
  background.fill(kDocumentPage);
  {
    QPainter marking(&background);
    marking.fillRect(QRect(kMarker, QSize(12, 12)), QColor(255, 140, 0));
  }
  page.setBackgroundImage(background);
  page.setBackgroundLayout(0);
}

bool writeDocument(const QString& path, QPointF strokeFrom, QPointF strokeTo, QPointF textAt) {
  PageScene first, second;
  markPage(first);
  markPage(second);
  auto* text = new TextObject;
  text->setHtml(QStringLiteral("<p style='font-size:48px;color:#000080'>Triangles</p>"));
  text->setPos(textAt);
  first.addObject(text);
  auto* stroke = new CurveObject;
  stroke->setColor(Qt::black);
  stroke->setPenWidth(6);
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  for (int i = 0; i <= 20; ++i) {
    stroke->addPoint(strokeFrom + (strokeTo - strokeFrom) * i / 20.0);
    stroke->drawNewSegments(&painter);
  }
  painter.end();
  stroke->finishStroke();
  second.addObject(stroke);
  return docfile::saveDocumentFile(path, QSizeF(1918, 1078), {&first, &second});
}

// The page's number, drawn in red near the page's top-right corner
// ("2 / 2" from scene x 1840 on, on the line of y 30).
bool labelRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120; }
int labelPixels(const QImage& shot, QPoint origin) {
  int n = 0;
  const QRect area(origin + QPoint(1834, 10), QSize(70, 26));
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += shot.rect().contains(x, y) && labelRed(shot.pixel(x, y));
  return n;
}

// Journeys through the real program, in one run of it: what the teacher sees
// on the screen after each step, judged at the pixels where the ink must be.
// Once on the bare X server, the window given the screen, and once under a
// window manager that maximises it, as on a desktop.
class Journeys : public X11Window, public ::testing::WithParamInterface<bool> {};

TEST_P(Journeys, ShowThePageAsDrawn) {
  REQUIRE_PROGRAM("xdotool", "version");
  const bool managed = GetParam();
  gUnderWindowManager = managed;
  testsupport::Openbox manager;
  if (managed) {
    REQUIRE_PROGRAM("openbox", "--version");
    ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  }
  // Where a teacher starts writing: near the page's top-left corner.
  const QPointF docFrom(40, 40), docTo(280, 50), textAt(1150, 230);
  QTemporaryDir documents;
  ASSERT_TRUE(documents.isValid());
  const QString document = documents.filePath("lesson.lmz");
  ASSERT_TRUE(writeDocument(document, docFrom, docTo, textAt));

  RealBoard board;
  const QString failure = board.start({document}, managed);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  // Laid out on the whole screen: the page's part in sight is large.
  const QImage first = screen("start", [](const QImage& s) {
    const QPoint o = pageOrigin(s);
    return o != kNowhere && pageInSight(s, o).width() > 600 && pageInSight(s, o).height() > 400;
  });
  QPoint origin = pageOrigin(first);
  ASSERT_NE(origin, kNowhere) << "the document's page is not on the screen";
  const QPoint start = origin;
  const QRect sight = pageInSight(first, origin);
  ASSERT_GT(sight.width(), 600);
  ASSERT_GT(sight.height(), 400);
  const auto on = [&](QPointF scene) { return origin + scene.toPoint(); };
  const auto docStroke = [&](const QImage& shot) { return shareAlong(shot, on(docFrom), on(docTo), dark); };
  // The page shown from its top-left corner: the part in sight starts at the
  // page's origin, or at the view's one-pixel margin before it.
  const auto fromTopLeft = [&](const QImage& shot) {
    const QPoint d = pageInSight(shot, origin).topLeft() - origin;
    return d.x() <= 0 && d.x() >= -2 && d.y() <= 0 && d.y() >= -2;
  };
  // Pen strokes in the upper-left quarter of the view, in page coordinates.
  const auto inQuarter = [&](double fx, double fy) {
    return QPointF(sight.topLeft() - origin) + QPointF(fx * sight.width() / 2, fy * sight.height() / 2);
  };
  const QPointF penFrom = inQuarter(0.2, 0.15), penTo = inQuarter(0.9, 0.17);
  const QPointF eraseFrom = inQuarter(0.2, 0.45), eraseTo = inQuarter(0.9, 0.47);
  const auto penStroke = [&](const QImage& shot) { return shareAlong(shot, on(penFrom), on(penTo), dark); };
  const QPointF pictureAt = QPointF(sight.topLeft() - origin) + QPointF(20, 85);

  // Each journey returns what went wrong, empty when nothing did.
  const std::vector<std::pair<const char*, std::function<QString()>>> journeys = {
      {"document opened from the command line, dock shown",
       [&]() -> QString {
         const QImage shot = screen("document_dock_shown", [&](const QImage& s) {
           return fromTopLeft(s) && docStroke(s) >= 0.9;
         });
         if (!fromTopLeft(shot))
           return QStringLiteral("the page is not shown from its top-left: in sight from %1,%2 of the page")
               .arg(sight.left() - origin.x())
               .arg(sight.top() - origin.y());
         const double share = docStroke(shot);
         return share >= 0.9 ? QString() : QStringLiteral("stroke near the top-left shows %1").arg(share);
       }},
      {"document opened from the File menu after a scroll, from its top-left",
       [&]() -> QString {
         wheel(on({1300, 750}), 1);
         const QImage scrolled = screen("scrolled", [&](const QImage& s) {
           return pageOrigin(s) != kNowhere && pageOrigin(s).y() < start.y() - 40;
         });
         if (pageOrigin(scrolled) == kNowhere || pageOrigin(scrolled).y() >= start.y() - 40)
           return QStringLiteral("the wheel did not scroll the page");
         origin = pageOrigin(scrolled);
         menuEntry(window, 0, {"Down"});  // file: open
         const QString dialog = newWindow("^Open File$");
         if (dialog.isEmpty()) return QStringLiteral("no file dialog");
         // Its file name field has the focus.
         xdotool({"windowfocus", "--sync", dialog, "type", "--delay", "20", document});
         xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
         if (!waitForNoWindow("^Open File$")) return QStringLiteral("the file dialog stayed");
         origin = start;
         const QImage shot = screen("document_reopened", [&](const QImage& s) {
           return pageOrigin(s) == start && docStroke(s) >= 0.9;
         });
         origin = pageOrigin(shot);
         if (origin != start)
           return QStringLiteral("the page's origin is at %1,%2 on the screen, at the start %3,%4")
               .arg(origin.x())
               .arg(origin.y())
               .arg(start.x())
               .arg(start.y());
         const double share = docStroke(shot);
         return share >= 0.9 ? QString() : QStringLiteral("stroke near the top-left shows %1").arg(share);
       }},
      {"pen stroke in the upper-left quarter, after pen-up",
       [&]() -> QString {
         drag(on(penFrom), on(penTo));
         const double share = penStroke(screen("pen_up", [&](const QImage& s) { return penStroke(s) >= 0.9; }));
         return share >= 0.9 ? QString() : QStringLiteral("stroke shows %1").arg(share);
       }},
      {"pen stroke after a page switch away and back",
       [&]() -> QString {
         keys(window, {"shift+k"});  // a new white page, shown
         const auto away = [&](const QImage& s) { return !documentPage(s.pixel(on({1300, 750}))); };
         if (!away(screen("page_away", away))) return QStringLiteral("no other page was shown");
         keys(window, {"shift+g"});  // back to the previous page
         const QImage back =
             screen("page_back", [&](const QImage& s) { return penStroke(s) >= 0.9 && docStroke(s) >= 0.9; });
         const double mine = penStroke(back);
         const double doc = docStroke(back);
         return mine >= 0.9 && doc >= 0.9 ? QString() : QStringLiteral("strokes show %1 and %2").arg(mine).arg(doc);
       }},
      {"an erased stroke is gone, the rest stays",
       [&]() -> QString {
         drag(on(eraseFrom), on(eraseTo));
         const auto erasable = [&](const QImage& s) { return shareAlong(s, on(eraseFrom), on(eraseTo), dark); };
         const double before = erasable(screen("before_erasing", [&](const QImage& s) { return erasable(s) >= 0.9; }));
         if (before < 0.9) return QStringLiteral("the stroke to erase shows %1").arg(before);
         keys(window, {"shift+m"});  // object eraser
         const QPointF across = (eraseFrom + eraseTo) / 2;
         drag(on(across - QPointF(0, 15)), on(across + QPointF(2, 15)));
         keys(window, {"shift+n"});  // pencil again
         const auto rest = [&](const QImage& s) {
           return erasable(s) <= 0.1 && penStroke(s) >= 0.9 && docStroke(s) >= 0.9;
         };
         const QImage shot = screen("erased", rest);
         return rest(shot) ? QString()
                           : QStringLiteral("erased stroke shows %1, the other %2").arg(erasable(shot)).arg(penStroke(shot));
       }},
      {"ruler inserted and a line drawn along it",
       [&]() -> QString {
         menuEntry(window, 5, {"Down", "Down", "Down", "Down"});  // tools: ruler
         // The ruler's body starts 25 pixels below its top; its edge draws.
         const QPointF ruler(desktopWidth() / 4, desktopHeight() / 3 + 25);
         keys(window, {"shift+s"});  // blue pencil
         drag(on(ruler + QPointF(80, -12)), on(ruler + QPointF(520, -10)));
         const auto line = [&](const QImage& s) {
           return shareAlong(s, on(ruler + QPointF(120, 0)), on(ruler + QPointF(480, 0)), blue);
         };
         const double share = line(screen("ruler_line", [&](const QImage& s) { return line(s) >= 0.9; }));
         return share >= 0.9 ? QString() : QStringLiteral("the line along the ruler shows %1").arg(share);
       }},
      {"picture inserted from the picture browser",
       [&]() -> QString {
         // A right-click leaves the place where the picture goes: near the
         // top-left of the part of the page in sight.
         xdotool(at(on(pictureAt)) + QStringList{"click", "3"});
         if (!waitUntil([&] { return popups(window).size() == 1; })) return QStringLiteral("no general menu");
         keys(window, {"Escape"});
         if (!waitUntil([&] { return popups(window).isEmpty(); })) return QStringLiteral("the general menu stayed");
         menuEntry(window, 4, {"Down", "Down", "Down"});  // insert: picture
         QRect browser;
         waitUntil([&] {
           for (const QRect& r : popups(window))
             if (r.size() == QSize(580, 450)) browser = r;
           return !browser.isNull();
         });
         if (browser.isNull()) {
           shoot(journeyShot("no_browser"));
           return QStringLiteral("no picture browser among %1 pop-ups").arg(popups(window).size());
         }
         // Where its first picture and its OK button are: the same browser,
         // laid out here in the program's skin and font.
         WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss"));
         const QFont font = QApplication::font();
         QFont programFont = font;
         programFont.setPointSize(11);
         QApplication::setFont(programFont);
         auto restore = qScopeGuard([&] {
           QApplication::setFont(font);
           qApp->setStyleSheet(QString());
         });
         ImageBrowse mirror(nullptr);
         mirror.showFolder(board.folder() + "/Media/image");
         mirror.setGeometry(QRect(QPoint(0, 0), browser.size()));
         mirror.show();
         QTest::qWaitForWindowExposed(&mirror, deadline());
         const QRect item = mirror.grid()->visualItemRect(mirror.grid()->item(0));
         const QPoint itemAt = mirror.grid()->viewport()->mapTo(&mirror, item.center());
         QPoint okAt;
         for (QPushButton* b : mirror.findChildren<QPushButton*>())
           if (b->isVisible() && b->geometry().center().x() > okAt.x()) okAt = b->geometry().center();
         mirror.hide();
         shoot(journeyShot("picture_browser"));
         xdotool(at(browser.topLeft() + itemAt) + QStringList{"click", "1"});
         shoot(journeyShot("picture_chosen"));
         xdotool(at(browser.topLeft() + okAt) + QStringList{"click", "1"});
         const auto browserGone = [&] {
           for (const QRect& r : popups(window))
             if (r.size() == QSize(580, 450)) return false;
           return true;
         };
         if (!waitUntil(browserGone)) return QStringLiteral("the browser stayed");
         // The picture comes in chosen, in select mode; a click on the page
         // beside it lets it go.
         xdotool(at(on({1300, 750})) + QStringList{"click", "1"});
         const auto picture = [&](const QImage& s) {
           return shareAlong(s, on(pictureAt + QPointF(10, 40)), on(pictureAt + QPointF(110, 40)), magenta);
         };
         const double share = picture(screen("picture", [&](const QImage& s) { return picture(s) >= 0.9; }));
         return share >= 0.9 ? QString() : QStringLiteral("the picture shows %1").arg(share);
       }},
      {"right-click on a text opens the text menu",
       [&]() -> QString {
         keys(window, {"shift+n", "shift+g"});  // pencil; the text's page
         const auto back = qScopeGuard([&] { keys(window, {"shift+h"}); });
         const auto oneMenu = [&] { return popups(window).size() == 1; };
         const auto noMenu = [&] { return popups(window).isEmpty(); };
         xdotool(at(on({1300, 750})) + QStringList{"click", "3"});
         waitUntil(oneMenu);
         const QList<QRect> general = popups(window);
         shoot(journeyShot("general_menu"));
         keys(window, {"Escape"});
         if (!waitUntil(noMenu)) return QStringLiteral("the general menu stayed");
         xdotool(at(on(textAt + QPointF(60, 30))) + QStringList{"click", "3"});
         waitUntil(oneMenu);
         const QList<QRect> text = popups(window);
         shoot(journeyShot("text_menu"));
         keys(window, {"Escape"});
         waitUntil(noMenu);
         if (general.size() != 1 || text.size() != 1)
           return QStringLiteral("%1 and %2 pop-ups").arg(general.size()).arg(text.size());
         // The text menu has the general entries but Animate, and Reading and
         // Spell below a separator: it is taller.
         return text[0].height() > general[0].height()
                    ? QString()
                    : QStringLiteral("menus of %1 and %2 pixels").arg(text[0].height()).arg(general[0].height());
       }},
      {"document with the dock hidden, its page number in sight",
       [&]() -> QString {
         keys(window, {"shift+b"});
         const auto widened = [&](const QImage& s) {
           const QPoint o = pageOrigin(s);
           return o != kNowhere && pageInSight(s, o).left() <= 20;
         };
         const QImage shot = screen("document_dock_hidden", [&](const QImage& s) {
           if (!widened(s)) return false;
           origin = pageOrigin(s);
           return docStroke(s) >= 0.9 && labelPixels(s, origin) >= 10;
         });
         origin = pageOrigin(shot);
         if (origin == kNowhere) return QStringLiteral("the page is not on the screen");
         if (!widened(shot)) return QStringLiteral("the view did not take the dock's place");
         if (labelPixels(shot, origin) < 10) return QStringLiteral("the page number is out of sight");
         const double share = docStroke(shot);
         return share >= 0.9 ? QString() : QStringLiteral("stroke near the top-left shows %1").arg(share);
       }},
      {"a resize keeps where the teacher scrolled to",
       [&]() -> QString {
         const QPoint top = origin;
         wheel(on({1300, 750}), 1);
         const QImage scrolled = screen("scrolled_dock_hidden", [&](const QImage& s) {
           return pageOrigin(s) != kNowhere && pageOrigin(s).y() < top.y() - 40;
         });
         const QPoint down = pageOrigin(scrolled);
         if (down == kNowhere || down.y() >= top.y() - 40) return QStringLiteral("the wheel did not scroll the page");
         keys(window, {"shift+b"});  // the dock again: the view narrows
         const QImage narrowed = screen("scrolled_dock_shown", [&](const QImage& s) {
           const QPoint o = pageOrigin(s);
           return o != kNowhere && o.x() > down.x() + 100;
         });
         const QPoint now = pageOrigin(narrowed);
         keys(window, {"shift+b"});
         wheel(on({1300, 750}), -1);
         origin = top;
         screen("scrolled_back", [&](const QImage& s) { return pageOrigin(s) == top; });
         if (now == kNowhere || now.x() <= down.x() + 100) return QStringLiteral("the dock did not come back");
         return now.y() == down.y() ? QString()
                                    : QStringLiteral("the page's top went from %1 to %2").arg(down.y()).arg(now.y());
       }},
      {"document in full screen",
       [&]() -> QString {
         menuEntry(window, 2, {"Up"});  // view: full screen, its last entry
         const auto wholePage = [&](const QImage& s) {
           const QPoint o = pageOrigin(s);
           if (o == kNowhere) return false;
           const QRect r = pageInSight(s, o);
           return r.left() <= 2 && r.top() <= 2;
         };
         const QImage shot = screen("document_full_screen", [&](const QImage& s) {
           if (!wholePage(s)) return false;
           origin = pageOrigin(s);
           return docStroke(s) >= 0.9 && penStroke(s) >= 0.9 && labelPixels(s, origin) >= 10;
         });
         origin = pageOrigin(shot);
         if (origin == kNowhere) return QStringLiteral("the page is not on the screen");
         const QRect whole = pageInSight(shot, origin);
         if (whole.left() > 2 || whole.top() > 2)
           return QStringLiteral("no full screen: the page starts at %1,%2").arg(whole.left()).arg(whole.top());
         if (labelPixels(shot, origin) < 10) return QStringLiteral("the page number is out of sight");
         const double doc = docStroke(shot);
         const double mine = penStroke(shot);
         return doc >= 0.9 && mine >= 0.9 ? QString() : QStringLiteral("strokes show %1 and %2").arg(doc).arg(mine);
       }},
  };
  QStringList failed;
  for (const auto& [name, journey] : journeys) {
    const QString problem = journey();
    EXPECT_TRUE(problem.isEmpty()) << name << ": " << problem.toStdString();
    if (!problem.isEmpty()) failed << QString::fromUtf8(name);
  }
  RecordProperty("failed_journeys", failed.join("; ").toStdString());
}

INSTANTIATE_TEST_SUITE_P(X11Window, Journeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderAWindowManager" : "OnTheBareServer";
                         });

// --- Command enabling after the page's edits --------------------------------

// Where the teacher clicks on the board in edit mode, as a board of the same
// size, skin and font lays it out (window at the screen's top-left): the
// Edit menu's title and entries, its Combine submenu's entries and the
// buttons of the toolbars.
struct EditPlaces {
  QRect editTitle;
  QMap<int, QRect> entries;      // in the Edit menu, from its top-left
  QMap<int, QRect> combineMenu;  // in the Combine submenu, from its top-left
  QMap<int, QRect> buttons;      // on the screen
  QRect drawTitle;
  QMap<int, QRect> drawEntries;  // in the Drawing menu, from its top-left
  QMap<int, QRect> lineMenu;     // in the Lines button's menu, from its top-left
};

EditPlaces editPlaces() {
  EditPlaces at;
  EXPECT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
  WhiteBoard twin;
  twin.setGeometry(0, 0, 1920, 1080);
  twin.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
  QMenu* edit = nullptr;
  QMenu* draw = nullptr;
  for (QAction* a : twin.menuBar()->actions()) {
    const QRect title = twin.menuBar()->actionGeometry(a).translated(twin.menuBar()->pos());
    if (a->data().toInt() == 20) {
      at.editTitle = title;
      edit = a->menu();
    } else if (a->data().toInt() == 417) {
      at.drawTitle = title;
      draw = a->menu();
    }
  }
  const auto place = [](QMenu* menu, QMap<int, QRect>& into) {
    if (!menu) return;
    menu->ensurePolished();
    menu->adjustSize();
    for (QAction* a : menu->actions())
      if (a->data().toInt() > 0) into.insert(a->data().toInt(), menu->actionGeometry(a));
  };
  place(edit, at.entries);
  if (edit)
    for (QAction* a : edit->actions())
      if (a->data().toInt() == 46) place(a->menu(), at.combineMenu);
  place(draw, at.drawEntries);
  for (ToolbarEx* bar : twin.findChildren<ToolbarEx*>())
    for (int id : {49, 21, 22, 23, 25, 47, 150, 242, 250})
      if (QAction* a = bar->findAction(id); a && bar->widgetForAction(a) && bar->widgetForAction(a)->isVisible()) {
        QWidget* b = bar->widgetForAction(a);
        if (!at.buttons.contains(id)) at.buttons.insert(id, QRect(b->mapTo(&twin, QPoint(0, 0)), b->size()));
        if (id == 250 && at.lineMenu.isEmpty()) place(a->menu(), at.lineMenu);
      }
  twin.hide();
  EXPECT_FALSE(at.editTitle.isEmpty());
  EXPECT_FALSE(at.drawTitle.isEmpty());
  for (int id : {21, 22, 23, 24, 25, 26, 28, 29, 30, 35, 46, 52, 53, 55}) EXPECT_TRUE(at.entries.contains(id)) << id;
  for (int id : {47, 48}) EXPECT_TRUE(at.combineMenu.contains(id)) << id;
  EXPECT_TRUE(at.drawEntries.contains(191));
  EXPECT_TRUE(at.lineMenu.contains(251));
  for (int id : {49, 21, 22, 23, 25, 47, 150, 242, 250}) EXPECT_TRUE(at.buttons.contains(id)) << id;
  return at;
}

// A menu entry's text drawn in the enabled colour: dark pixels in its row.
int darkText(const QImage& shot, const QRect& entry) {
  int n = 0;
  for (int y = entry.top(); y <= entry.bottom(); ++y)
    for (int x = entry.left(); x <= entry.right(); ++x)
      n += shot.rect().contains(x, y) && QColor(shot.pixel(x, y)).lightness() < 60;
  return n;
}

// A toolbar button's icon in its own colours: the disabled icon is grey.
int colouredIcon(const QImage& shot, const QRect& button) {
  int n = 0;
  for (int y = button.top(); y <= button.bottom(); ++y)
    for (int x = button.left(); x <= button.right(); ++x) {
      if (!shot.rect().contains(x, y)) continue;
      const QColor c(shot.pixel(x, y));
      n += c.hsvSaturation() > 120 || c.lightness() < 60;
    }
  return n;
}

// The real board in edit mode under openbox, strokes on its page: after
// each command that changes the page's selection or its objects, driven
// from the Edit menu or a toolbar, the commands that follow the page read
// on the screen as the page now is: the Edit menu's entries, the Combine
// submenu's and the edit toolbar's buttons.
TEST_F(X11Window, CommandsFollowThePageAfterEachEdit) {
  REQUIRE_PROGRAM("xdotool", "version");
  REQUIRE_PROGRAM("openbox", "--version");
  // Laid out before the window manager runs, which would frame the twin.
  const EditPlaces at = editPlaces();
  ASSERT_FALSE(HasFailure()) << "the places to click were not found";
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  RealBoard board;
  const QString failure = board.start({}, true);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // Four strokes across the page, one above the other; an empty place.
  const QPoint d(1000, 300), a(1000, 450), b(1000, 600), c(1000, 750), empty(1600, 950);
  const auto stroke = [](QPoint mid) { drag(mid - QPoint(120, 0), mid + QPoint(120, 4)); };
  const auto ink = [](QPoint mid) {
    return [mid](const QImage& s) { return shareAlong(s, mid - QPoint(100, 0), mid + QPoint(100, 3), dark) >= 0.9; };
  };
  for (QPoint mid : {d, a, b, c}) stroke(mid);
  const auto allInk = [&](const QImage& s) { return ink(d)(s) && ink(a)(s) && ink(b)(s) && ink(c)(s); };
  ASSERT_TRUE(allInk(shootWhen("enabling_strokes", allInk))) << "the strokes did not show";

  const auto click = [](QPoint p) { xdotool(xdrive::at(p) + QStringList{"click", "1"}); };
  const auto button = [&](int id) { click(at.buttons.value(id).center()); };
  // The Edit menu's entry, or the Combine submenu's once a click opened it.
  const auto menu = [&](int id) {
    clickMenuEntry(at.editTitle.center(), at.entries.value(id).center());
  };
  const auto combineMenu = [&](int id) {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    click(at.editTitle.center());
    const QString edit = newBoardWindow(before, at.entries.value(46).bottom());
    if (edit.isEmpty()) return;
    xdotool(xdrive::at(geometryOf(edit).topLeft() + at.entries.value(46).center()) + QStringList{"click", "1"});
    const QString sub = newBoardWindow(before + QStringList{edit}, at.combineMenu.value(id).bottom());
    if (sub.isEmpty()) return;
    xdotool(xdrive::at(geometryOf(sub).topLeft() + at.combineMenu.value(id).center()) + QStringList{"click", "1"});
  };
  // A rubber band from empty page around the points.
  const auto around = [](QPoint from, QPoint to) { drag(from - QPoint(170, 40), to + QPoint(170, 40)); };
  const auto menuGone = [&](const QStringList& before) {
    waitUntil([&] { return windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).size() <= before.size(); });
  };
  // A straight line from the Lines button's menu, below the strokes.
  const QPoint lineFrom(1300, 880), lineTo(1500, 884), lineMid(1400, 882);
  const auto drawLine = [&] {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    button(250);
    const QString lines = newBoardWindow(before, at.lineMenu.value(251).bottom());
    ASSERT_FALSE(lines.isEmpty()) << "the Lines menu did not open";
    click(geometryOf(lines).topLeft() + at.lineMenu.value(251).center());
    menuGone(before);
    drag(lineFrom, lineTo);
    shootWhen("enabling_line", [&](const QImage& s) { return shareAlong(s, lineFrom, lineTo, dark) >= 0.9; });
  };
  // The lock icon of a chosen locked stroke, its padlock inside the stroke's
  // top-right corner: its shackle, just above the orange body, lies within
  // the stroke's frame, where a press reaches the stroke.
  QPoint lockIcon;
  const auto lockShown = [&](QPoint mid) {
    return [&lockIcon, mid](const QImage& s) {
      QRect box;
      for (int y = mid.y() - 60; y <= mid.y() + 60; ++y)
        for (int x = mid.x() + 40; x <= mid.x() + 200; ++x) {
          const QColor c(s.pixel(x, y));
          if (c.hsvSaturation() > 150 && c.value() > 150 && c.hsvHue() >= 20 && c.hsvHue() <= 60)
            box |= QRect(x, y, 1, 1);
        }
      lockIcon = box.isEmpty() ? QPoint() : QPoint(box.center().x(), box.top() - 3);
      return box.width() >= 8 && box.height() >= 8;
    };
  };
  // Play: the page goes back to empty and is drawn again as it was drawn;
  // the next row clicks on what the replay puts back.
  const auto grab = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  const auto replayed = [&] {
    waitUntil([&] { return !allInk(grab()); });
    // The line comes last in the replay: its ink, not the Play button (in
    // colour also while it runs), tells that the replay has ended.
    shootWhen("enabling_replayed", [&](const QImage& s) {
      return allInk(s) && shareAlong(s, lineFrom, lineTo, dark) >= 0.9 && colouredIcon(s, at.buttons.value(242)) > 20;
    });
  };
  button(49);  // select mode

  // What the page holds after the command: its selection counted as the
  // commands count it (unlocked objects), a group among it, hidden objects.
  struct Page {
    int selected;
    bool group, hidden, undo, redo;
  };
  const struct {
    const char* name;
    std::function<void()> before;  // the selection the command works on
    std::function<void()> command;
    Page after;
  } rows[] = {
      // A click on a straight line in select mode chooses it.
      {"line_clicked", [&] { drawLine(); button(49); }, [&] { click(lineMid); }, {1, false, false, true, false}},
      // A tool picked (here with the line and a stroke chosen) lets the
      // selection go, as does the object eraser by a key of the relay.
      {"pencil_picked", [&] { click(d); },
       [&] { clickMenuEntry(at.drawTitle.center(), at.drawEntries.value(191).center()); },
       {0, false, false, true, false}},
      {"eraser_by_relay_key", [&] { button(49); click(d); }, [&] { keys(window, {"shift+m"}); },
       {0, false, false, true, false}},
      // Locked, the stroke counts for nothing; its lock icon unlocks it and
      // it stays chosen.
      {"unlock_by_lock_icon",
       [&] {
         button(49);
         click(d);
         menu(28);
         shootWhen("enabling_locked", lockShown(d));
       },
       [&] { click(lockIcon); }, {1, false, false, true, false}},
      // A replay starts from an empty page: nothing stays chosen.
      {"play", [&] { click(empty); click(d); }, [&] { button(242); replayed(); }, {0, false, false, true, false}},
      {"delete", [&] { click(a); }, [&] { menu(29); }, {0, false, false, true, false}},
      // The stroke comes back as it went, selected.
      {"undo", [&] { click(empty); }, [&] { button(21); }, {1, false, false, true, true}},
      {"redo", [&] { around(a, a); }, [&] { button(22); }, {0, false, false, true, false}},
      // The copy goes where its record puts it, over the stroke, unselected.
      {"paste", [&] { click(b); button(23); click(empty); }, [&] { menu(25); }, {0, false, false, true, false}},
      {"hide", [&] { click(b); }, [&] { menu(52); }, {0, false, true, true, false}},
      {"show", [&] { click(empty); }, [&] { menu(53); }, {0, false, false, true, false}},
      {"combine", [&] { around(b, c); }, [&] { combineMenu(47); }, {0, false, false, true, false}},
      // The group's members come back unselected; undone, the group comes
      // back as it went, selected.
      {"cancel_combination", [&] { click(c); }, [&] { combineMenu(48); }, {0, false, false, true, false}},
      {"undo_cancel_combination", [&] { click(empty); }, [&] { button(21); }, {1, true, false, true, true}},
      {"lock", [&] { click(empty); click(c); }, [&] { menu(28); }, {0, false, false, true, false}},
      {"cut", [&] { click(d); }, [&] { menu(24); }, {0, false, false, true, false}},
      {"clear_page", [&] { button(21); around(d, d); }, [&] { button(150); }, {0, false, false, true, false}},
  };

  QStringList failed;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    row.command();
    const Page& p = row.after;
    // The commands of the table as the page now is, by id.
    const QMap<int, bool> want = {
        {53, p.hidden},         {21, p.undo},          {22, p.redo},           {23, p.selected > 0},
        {24, p.selected > 0},   {26, p.selected > 0},  {28, p.selected > 0},   {29, p.selected > 0},
        {46, p.selected > 0},   {52, p.selected > 0},  {35, p.selected == 1},  {55, p.selected == 1},
        {47, p.selected >= 2},  {48, p.selected == 1 && p.group},               {30, p.selected >= 2}};
    // Read with the Edit menu open, the toolbar's buttons in the same
    // picture; then, where the Combine entry opens its submenu, 47 and 48
    // there (a disabled entry opens none: its commands are out of reach).
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    click(at.editTitle.center());
    const QString edit = newBoardWindow(before, at.entries.value(46).bottom());
    ASSERT_FALSE(edit.isEmpty()) << "the Edit menu did not open";
    const QPoint editAt = geometryOf(edit).topLeft();
    QMap<int, bool> expected;
    for (auto it = want.cbegin(); it != want.cend(); ++it)
      if (it.key() != 47 && it.key() != 48) expected[it.key()] = it.value();
    for (int id : {21, 22, 23, 47}) expected[1000 + id] = want.value(id);
    const auto read = [&](const QImage& s) {
      QMap<int, bool> shown;
      for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int id = it.key();
        shown[id] = id > 1000 ? colouredIcon(s, at.buttons.value(id - 1000)) > 20
                              : darkText(s, at.entries.value(id).translated(editAt)) > 20;
      }
      return shown;
    };
    QImage last;
    const auto settledAnd = [&](const std::function<bool(const QImage&)>& holds) {
      return [&, holds](const QImage& s) {
        const bool settled = s == last;
        last = s;
        return settled && holds(s);
      };
    };
    const QString name = QString::fromLatin1(row.name);
    const auto asExpected = [&](const QImage& s) { return read(s) == expected; };
    QMap<int, bool> shown = read(shootWhen("enabling_" + name, settledAnd(asExpected)));
    if (want.value(46) && shown.value(46)) {
      xdotool(xdrive::at(editAt + at.entries.value(46).center()) + QStringList{"click", "1"});
      const QString sub = newBoardWindow(before + QStringList{edit}, at.combineMenu.value(48).bottom());
      ASSERT_FALSE(sub.isEmpty()) << "the Combine submenu did not open";
      const QPoint subAt = geometryOf(sub).topLeft();
      const auto readSub = [&](const QImage& s) {
        QMap<int, bool> m;
        for (int id : {47, 48}) m[id] = darkText(s, at.combineMenu.value(id).translated(subAt)) > 20;
        return m;
      };
      const QMap<int, bool> wantSub = {{47, want.value(47)}, {48, want.value(48)}};
      last = QImage();
      const auto subAsExpected = [&](const QImage& s) { return readSub(s) == wantSub; };
      const QMap<int, bool> sub2 = readSub(shootWhen("enabling_combine_" + name, settledAnd(subAsExpected)));
      for (int id : {47, 48}) {
        expected[id] = want.value(id);
        shown[id] = sub2.value(id);
      }
    }
    QStringList wrong;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      if (shown.value(it.key()) != it.value())
        wrong << QStringLiteral("%1%2 %3").arg(it.key() > 1000 ? "button " : "").arg(it.key() % 1000).arg(
                     it.value() ? "disabled" : "enabled");
    keys(window, {"Escape", "Escape"});
    waitUntil([&] { return windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).size() <= before.size(); });
    EXPECT_TRUE(wrong.isEmpty()) << row.name << ": " << wrong.join(", ").toStdString();
    if (!wrong.isEmpty()) failed << QString::fromLatin1(row.name);
  }
  RecordProperty("failed_rows", failed.join("; ").toStdString());
}

// --- The floating toolbar over the full-screen board ------------------------

// Where the teacher clicks in full screen, as a board of the same skin and
// font lays it out: on the floating toolbar (from its top-left corner), in
// the menus of its buttons (from the menu's), on the annotation overlay's
// toolbar and on the recorder's.
struct FullScreenPlaces {
  QPoint logo, editMode, pageButton, toolsButton, previousPage, undo;
  QPoint screenPage, annotation, capture, recorder;  // in their menus
  QPoint overlayClose;                               // on the screen
  QPoint recorderStop;                               // on its toolbar
};

FullScreenPlaces fullScreenPlaces() {
  FullScreenPlaces at;
  EXPECT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
  {
    FloatToolbar twin;
    twin.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
    const FloatToolbar::Layout& layout = FloatToolbar::layoutOf(FloatToolbar::Horizontal);
    at.logo = layout.logo.center();
    // The edit-mode button is the bottom row's last; the window clips it.
    const auto button = [&](ToolbarEx* bar, int id) {
      QWidget* b = bar->widgetForAction(bar->findAction(id));
      return b ? QRect(b->mapTo(&twin, QPoint(0, 0)), b->size()).intersected(twin.rect()).center() : QPoint();
    };
    at.editMode = button(twin.bottomToolbar(), 81);
    at.previousPage = button(twin.bottomToolbar(), 72);
    at.undo = button(twin.bottomToolbar(), 21);
    at.pageButton = button(twin.topToolbar(), 180);
    at.toolsButton = button(twin.topToolbar(), 110);
    const auto entry = [](QAction* holder, int id) {
      QMenu* menu = holder ? holder->menu() : nullptr;
      if (!menu) return QPoint();
      menu->ensurePolished();
      menu->adjustSize();
      for (QAction* a : menu->actions())
        if (a->data().toInt() == id) return menu->actionGeometry(a).center();
      return QPoint();
    };
    at.screenPage = entry(twin.topToolbar()->findAction(180), 184);
    QAction* tools = twin.topToolbar()->findAction(110);
    at.annotation = entry(tools, 124);
    at.capture = entry(tools, 355);
    at.recorder = entry(tools, 118);
    twin.hide();
  }
  {
    PPT_Toolbar twin(false, nullptr);
    twin.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
    QWidget* close = twin.bar()->widgetForAction(twin.bar()->findAction(10));
    // Placed by the overlay at the screen's centre, 200 from the top.
    if (close)
      at.overlayClose = QPoint((desktopWidth() - twin.width()) / 2, 200) + close->mapTo(&twin, close->rect().center());
    twin.hide();
  }
  {
    platform::msgbus::FakeBus bus;
    RecordToolBar twin(QStringLiteral("Recorder"), nullptr, &bus);
    twin.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    twin.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&twin, deadline()));
    at.recorderStop = twin.widgetForAction(twin.stopAction())->geometry().center();
    twin.hide();
  }
  for (const QPoint& p : {at.editMode, at.previousPage, at.undo, at.pageButton, at.toolsButton, at.screenPage,
                          at.annotation, at.capture, at.recorder, at.overlayClose, at.recorderStop})
    EXPECT_FALSE(p.isNull());
  return at;
}

// The floating toolbar's own painting at `topLeft` on the screen: the share
// of points along its logo's ellipse and its three round buttons where the
// outline's colour shows.
double toolbarOutlineShare(const QImage& shot, QPoint topLeft) {
  const FloatToolbar::Layout& layout = FloatToolbar::layoutOf(FloatToolbar::Horizontal);
  const auto outline = [](QRgb p) {
    return qAbs(qRed(p) - 0) <= 60 && qAbs(qGreen(p) - 149) <= 60 && qAbs(qBlue(p) - 218) <= 60 && qBlue(p) > qRed(p) + 80;
  };
  int points = 0, hits = 0;
  for (const QRect& shape : {layout.logo, layout.collapseButton, layout.orientationButton, layout.menuButton}) {
    const QRectF r = QRectF(shape).translated(topLeft);
    for (int i = 0; i < 36; ++i) {
      const double a = i * M_PI / 18;
      const QPoint c = (r.center() + QPointF(std::cos(a) * r.width() / 2, std::sin(a) * r.height() / 2)).toPoint();
      bool hit = false;
      for (int dy = -2; dy <= 2 && !hit; ++dy)
        for (int dx = -2; dx <= 2 && !hit; ++dx)
          hit = shot.rect().contains(c + QPoint(dx, dy)) && outline(shot.pixel(c + QPoint(dx, dy)));
      ++points;
      hits += hit;
    }
  }
  return double(hits) / points;
}

// Pixels that are not the page's white in the top-left band of the screen,
// where edit mode shows its menu bar and toolbars and full screen the page.
int pixelsOffWhite(const QImage& shot) {
  int n = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 700; ++x) n += QColor(shot.pixel(x, y)).lightness() < 235;
  return n;
}

// The real board under openbox, in full screen, made to show again by each
// way it comes back: the floating toolbar is then in sight on it, and a
// click on its edit-mode button takes the board back to edit mode.
class FullScreenReturns : public RealRecording {
 protected:
  // The floating toolbar's window, expanded or collapsed; empty when none
  // is mapped.
  QString floatingToolbar() {
    QString found;
    for (const QString& id : windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"))) {
      const QSize size = geometryOf(id).size();
      if (size == QSize(462, 142) || size == QSize(96, 53)) found = id;
    }
    return found;
  }
  bool boardShown() { return !windows("^WhiteBoard_Vrk$").isEmpty(); }
  bool fullScreen() {
    testsupport::XServer x;
    const std::vector<std::string> state = x.atoms(window_.toULong(), "_NET_WM_STATE");
    return std::count(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN") > 0;
  }
  // Relay code `code` to the board, as the key relay sends it.
  bool relay(int code) {
    std::unique_ptr<platform::msgbus::Bus> bus = platform::msgbus::OpenSocketBus();
    const int64_t board = bus->FindWindow(platform::msgbus::kWhiteBoardTitle);
    return board && bus->SendMessage(board, 3127, code, 0, {}, deadline()).ok();
  }
  // A full-screen window of the program's other than the board (the
  // overlay, the capture tool), once it is there; empty when none came.
  QString fullScreenTool(const QStringList& before) {
    QString found;
    waitUntil([&] {
      for (const QString& id : windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")))
        if (!before.contains(id) && id != window_ && geometryOf(id).size() == QSize(1920, 1080)) found = id;
      return !found.isEmpty();
    });
    return found;
  }
};

TEST_F(FullScreenReturns, FloatingToolbarStaysOverTheBoardItShowsAgain) {
  REQUIRE_PROGRAM("openbox", "--version");
  testsupport::Openbox manager;
  ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
  const FullScreenPlaces at = fullScreenPlaces();
  ASSERT_FALSE(HasFailure()) << "the places to click were not found";
  QPoint bar;  // the floating toolbar's top-left corner on the screen

  // The page at a point of the screen: the white of a page (not the black
  // of the bare desktop a screen page or a capture pictures).
  const auto whiteAt = [](QPoint p) {
    return [p](const QImage& s) { return QColor(s.pixel(p)).lightness() > 200; };
  };
  // A click on a button of the floating toolbar that must act: what the
  // screen shows then, judged by `acted`; what went wrong, or empty.
  const auto clickActs = [&](QPoint button, const char* what, const std::function<bool(const QImage&)>& acted) {
    xdotool(xdrive::at(bar + button) + QStringList{"click", "1"});
    const QImage shot = shootWhen(QStringLiteral("full_screen_click_") + what, acted);
    return acted(shot) ? QString() : QStringLiteral("a click on %1 did nothing").arg(what);
  };

  // Each way makes the board go and come back (or only come back over
  // something of its own) and returns what went wrong, empty when nothing
  // did; then a command that the way back enabled, when there is one, is
  // clicked on the floating toolbar and must act.
  struct Return {
    const char* name;
    std::function<QString()> leaveAndReturn;
    std::function<QString()> enabled;
  };
  const std::vector<Return> returns = {
      {"logo",
       [&]() -> QString {
         xdotool(xdrive::at(bar + at.logo) + QStringList{"click", "1"});
         if (!waitUntil([&] { return !boardShown(); })) return "the logo did not hide the board";
         xdotool(xdrive::at(bar + at.logo) + QStringList{"click", "1"});
         return QString();
       }},
      {"relay_code_11",
       [&]() -> QString {
         if (!relay(11)) return "the board did not take relay code 11";
         if (!waitUntil([&] { return !boardShown(); })) return "relay code 11 did not hide the board";
         return relay(11) ? QString() : "the board did not take relay code 11 again";
       }},
      {"desktop_annotation",
       [&]() -> QString {
         const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
         clickMenuEntry(bar + at.toolsButton, at.annotation);
         if (fullScreenTool(before).isEmpty() || !waitUntil([&] { return !boardShown(); }))
           return "the overlay did not open";
         // Its toolbar comes once the desktop's picture is taken: till then
         // nothing of the overlay shows, and a click goes past it.
         const auto toolbarShown = [&](const QImage& s) {
           int drawn = 0;
           for (int dy = -8; dy <= 8; ++dy)
             for (int dx = -8; dx <= 8; ++dx) drawn += !dark(s.pixel(at.overlayClose + QPoint(dx, dy)));
           return drawn > 20;
         };
         if (!toolbarShown(shootWhen("full_screen_return_overlay", toolbarShown)))
           return "the overlay shows no toolbar";
         xdotool(xdrive::at(at.overlayClose) + QStringList{"click", "1"});
         return QString();
       }},
      {"screen_capture_with_a_picture",
       [&]() -> QString {
         const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
         clickMenuEntry(bar + at.toolsButton, at.capture);
         if (fullScreenTool(before).isEmpty() || boardShown()) return "the capture tool did not open";
         drag({300, 600}, {500, 750});
         return QString();
       },
       // The black picture in the page, taken away by Undo.
       [&]() -> QString {
         const auto picture = [](const QImage& s) { return dark(s.pixel(400, 675)) && dark(s.pixel(320, 610)); };
         if (!picture(shootWhen("full_screen_capture_picture", picture))) return "no picture came into the page";
         return clickActs(at.undo, "undo", whiteAt({400, 675}));
       }},
      {"screen_capture_left_without_a_picture",
       [&]() -> QString {
         const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
         clickMenuEntry(bar + at.toolsButton, at.capture);
         const QString tool = fullScreenTool(before);
         if (tool.isEmpty() || boardShown()) return "the capture tool did not open";
         keys(tool, {"Escape"});
         return QString();
       }},
      {"screen_page",
       [&]() -> QString {
         clickMenuEntry(bar + at.pageButton, at.screenPage);
         // The board hides for the desktop's picture and comes back with it
         // as a new page: openbox's bare desktop is black.
         const auto desktopPage = [](const QImage& s) { return dark(s.pixel(960, 700)) && dark(s.pixel(300, 900)); };
         return desktopPage(shootWhen("full_screen_screen_page", desktopPage)) ? QString() : "no screen page came";
       },
       // Page 2 of 2: Previous Page shows the white first page again.
       [&]() -> QString { return clickActs(at.previousPage, "previous_page", whiteAt({960, 700})); }},
      {"recorder",
       [&]() -> QString {
         recorder_ = ffmpeg_ = 0;
         clickMenuEntry(bar + at.toolsButton, at.recorder);
         awaitRecording();
         if (HasFatalFailure()) return "no recording";
         const QString recorderBar = newWindow("^Recorder$");
         if (recorderBar.isEmpty()) return "no recorder toolbar";
         xdotool(xdrive::at(geometryOf(recorderBar).topLeft() + at.recorderStop) + QStringList{"click", "1"});
         const QString saveAs = newWindow("^Save as$");
         if (saveAs.isEmpty()) return "no save offer";
         xdotool({"windowfocus", "--sync", saveAs, "key", "Escape"});
         return waitForNoWindow("^Save as$") ? QString() : "the save offer stayed";
       }},
  };

  QStringList failed;
  for (const auto& [name, leaveAndReturn, enabled] : returns) {
    SCOPED_TRACE(name);
    const QString row = QString::fromLatin1(name);
    QString problem;
    // A board in edit mode, the previous one's if it got back there.
    if (window_.isEmpty() || fullScreen()) {
      if (zev_.state() != QProcess::NotRunning) {
        ::kill(pid_t(zevPid_), SIGKILL);
        zev_.waitForFinished(deadline());
      }
      ASSERT_NO_FATAL_FAILURE(startBoard());
    }
    menuEntry(window_, 2, {"Up"});  // view: full screen, its last entry
    QString toolbar;
    waitUntil([&] { return !(toolbar = floatingToolbar()).isEmpty() && fullScreen(); });
    ASSERT_FALSE(toolbar.isEmpty()) << "no floating toolbar in full screen";
    bar = geometryOf(toolbar).topLeft();
    const QImage before = shootWhen("full_screen_before_" + row,
                                    [&](const QImage& s) { return toolbarOutlineShare(s, bar) >= 0.9; });
    ASSERT_GE(toolbarOutlineShare(before, bar), 0.9) << "the floating toolbar is not in sight in full screen";

    problem = leaveAndReturn();
    if (problem.isEmpty() && !waitUntil([&] { return boardShown() && fullScreen(); }))
      problem = "the board did not come back in full screen";
    if (problem.isEmpty()) {
      // Stacked over the board on the server too: its pixels alone may be
      // what the board, mapped over it, has not painted yet.
      const auto overBoard = [&] {
        testsupport::XServer x;
        const unsigned long now = floatingToolbar().toULong();
        return now && x.viewable(now) && x.stackedAbove(now, window_.toULong());
      };
      const QImage back = shootWhen("full_screen_return_" + row, [&](const QImage& s) {
        return overBoard() && toolbarOutlineShare(s, bar) >= 0.9;
      });
      if (!overBoard())
        problem = QStringLiteral("the floating toolbar is not stacked over the board");
      else if (toolbarOutlineShare(back, bar) < 0.9)
        problem = QStringLiteral("the floating toolbar is not in sight: %1 of its outline shows")
                      .arg(toolbarOutlineShare(back, bar));
    }
    if (problem.isEmpty() && enabled) problem = enabled();
    if (problem.isEmpty()) {
      xdotool(xdrive::at(bar + at.editMode) + QStringList{"click", "1"});
      const auto editMode = [&] { return !fullScreen() && floatingToolbar().isEmpty(); };
      const QImage edit = shootWhen("full_screen_left_" + row, [&](const QImage& s) {
        return editMode() && pixelsOffWhite(s) > 2000;
      });
      if (!editMode() || pixelsOffWhite(edit) <= 2000)
        problem = "a click on the edit-mode button did not bring edit mode back";
    }
    EXPECT_TRUE(problem.isEmpty()) << name << ": " << problem.toStdString();
    if (!problem.isEmpty()) failed << row;
  }
  RecordProperty("failed_returns", failed.join("; ").toStdString());
}

// --- Large pictures ---------------------------------------------------------------------

// A number of /proc/<pid>/status, or -1.
double statusNumber(qint64 pid, const char* field) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(field)),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = line.match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}
// A field of /proc/<pid>/status in MiB, or -1.
double statusMiB(qint64 pid, const char* field) {
  const double kib = statusNumber(pid, field);
  return kib < 0 ? -1 : kib / 1024;
}

// Twelve pictures of 8192 x 8192 with an alpha channel, each a PNG of a few
// hundred KB that is 256 MiB decoded, in one document: opened on the real
// board under openbox, the page shows them within bounds of memory. Every
// rect is of another aspect than its picture (3 : 2). On one page, eight
// drawn small in two rows and four at their own width reaching past the
// page's lower right corner; or one picture a page, shown small, on twelve
// pages. What is judged is memory and pixels; how long the open takes is the
// benchmark's (board_open_bench, LargePictures), so the waits here are those
// of a crowded machine.
struct PictureLayout {
  const char* name;
  bool interlaced;
  bool onePage;
};

class LargePictures : public X11Window, public ::testing::WithParamInterface<PictureLayout> {};

TEST_P(LargePictures, OpenWithinAGigabyteAndShowOnThePage) {
  REQUIRE_PROGRAM("xdotool", "version");
  REQUIRE_PROGRAM("openbox", "--version");
  const PictureLayout layout = GetParam();
  constexpr int kSide = 8192;
  // Twelve such pictures read on two busy cores: minutes, not seconds.
  constexpr int kOpenMs = 300000;
  // Three pictures, each used four times: ground colours far apart, and a
  // see-through block in the middle over which the page shows.
  const QColor grounds[3] = {QColor(230, 40, 40), QColor(40, 170, 60), QColor(50, 70, 220)};
  const QColor block(20, 20, 20, 128);
  QList<QByteArray> pngs;
  for (const QColor& ground : grounds) {
    bigpng::Picture p;
    p.width = p.height = kSide;
    p.alpha = true;
    p.ground = ground;
    p.blocks.append({QRect(kSide / 4, kSide / 4, kSide / 2, kSide / 2), block});
    pngs << bigpng::encode(p, layout.interlaced);
  }
  std::printf("each picture %d KB as a PNG\n", int(pngs.first().size() / 1024));
  const double a = block.alphaF();
  const QColor throughBlock(int(block.red() * a + kDocumentPage.red() * (1 - a) + 0.5),
                            int(block.green() * a + kDocumentPage.green() * (1 - a) + 0.5),
                            int(block.blue() * a + kDocumentPage.blue() * (1 - a) + 0.5));

  // Rects on the page: eight small ones in two rows, clear of the marker at
  // the centre and of the notes the board may show at the top left; four at
  // their own width from the lower right quarter on.
  QList<QRectF> rects;
  for (int i = 0; i < 8; ++i) rects << QRectF(60 + (i % 4) * 220, 420 + (i / 4) * 240, 210, 140);
  for (int i = 0; i < 4; ++i) rects << QRectF(1100 + i * 200, 620 + i * 80, kSide, kSide * 2 / 3);
  std::vector<std::unique_ptr<PageScene>> pages;
  QList<PageScene*> pageList;
  QList<QByteArray> order;
  for (int i = 0; i < 12; ++i) {
    if (layout.onePage ? pages.empty() : true) {
      pages.push_back(std::make_unique<PageScene>());
      markPage(*pages.back());
      pageList << pages.back().get();
    }
    // Stand-in pictures, replaced by the large ones in the file's bytes.
    auto* image = new ImageObject;
    image->setPixmap(QPixmap::fromImage(bigpng::standInPicture()));
    // Large ones go below the small ones; on pages of their own all are small.
    const int at = layout.onePage ? (i < 4 ? 8 + i : i - 4) : i % 8;
    image->setRect(rects.at(at));
    pages.back()->addObject(image);
    order << pngs.at(at % 3);
  }
  QTemporaryDir documents;
  ASSERT_TRUE(documents.isValid());
  const QString document = documents.filePath("pictures.lmz");
  ASSERT_TRUE(docfile::saveDocumentFile(document, QSizeF(1918, 1078), pageList));
  {
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_EQ(bigpng::replacePictures(bytes, bigpng::standInPng(), order), 12);
    ASSERT_TRUE(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
  }
  pages.clear();

  testsupport::Openbox openbox;
  ASSERT_TRUE(openbox.start()) << "openbox did not take the screen";
  RealBoard board;
  QElapsedTimer clock;
  clock.start();
  const QString failure = board.start({document}, true, kOpenMs);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << " after " << clock.elapsed() << " ms";
  // The page shown: the last one read. Its small pictures' colours where
  // they are, their middles the page through the block, and on one page the
  // large ones' in the lower right.
  struct Spot {
    QPoint page;
    QColor colour;
  };
  std::vector<Spot> spots;
  const int lastSmall = layout.onePage ? 7 : 3;  // the twelfth object on its own page: rect 3, picture 2
  if (layout.onePage) {
    for (int i = 0; i < 8; ++i) spots.push_back({rects.at(i).topLeft().toPoint() + QPoint(10, 10), grounds[i % 3]});
    for (int i = 0; i < 8; ++i) spots.push_back({rects.at(i).center().toPoint(), throughBlock});
    spots.push_back({QPoint(1500 + 40, 780 + 40), grounds[10 % 3]});  // a large one, under the last
  } else {
    spots.push_back({rects.at(lastSmall).topLeft().toPoint() + QPoint(10, 10), grounds[lastSmall % 3]});
    spots.push_back({rects.at(lastSmall).center().toPoint(), throughBlock});
  }
  const auto near = [](QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 16 && qAbs(a.green() - b.green()) <= 16 && qAbs(a.blue() - b.blue()) <= 16;
  };
  const auto shows = [&](const QImage& s) {
    const QPoint o = pageOrigin(s);
    if (o == kNowhere) return false;
    for (const Spot& spot : spots)
      if (!s.rect().contains(o + spot.page) || !near(s.pixelColor(o + spot.page), spot.colour)) return false;
    return true;
  };
  const QImage shot = shootWhen(QStringLiteral("large_pictures_%1").arg(layout.name), shows, testsupport::Scaled(kOpenMs));
  const qint64 answered = clock.elapsed();
  EXPECT_TRUE(shows(shot)) << "the pictures did not show on the page";
  if (!shows(shot)) {
    const QPoint o = pageOrigin(shot);
    for (const Spot& spot : spots)
      if (o != kNowhere && shot.rect().contains(o + spot.page))
        std::printf("at (%d, %d): %s, wanted %s\n", spot.page.x(), spot.page.y(),
                    qPrintable(shot.pixelColor(o + spot.page).name()), qPrintable(spot.colour.name()));
  }
  const double peak = statusMiB(board.pid(), "VmHWM"), now = statusMiB(board.pid(), "VmRSS");
  // Where the time went: the board's processor time, its threads, and how
  // often it was made to wait for a processor.
  double cpuSeconds = -1;
  {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(board.pid()));
    if (stat.open(QIODevice::ReadOnly)) {
      const QByteArray line = stat.readAll();
      const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (f.size() > 12) cpuSeconds = (f.at(11).toDouble() + f.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
  }
  std::printf("%s: shown after %lld ms; board's processor time %.1f s, %.0f threads, %.0f forced switches; "
              "peak %.0f MiB, resident %.0f MiB\n",
              layout.name, static_cast<long long>(answered), cpuSeconds, statusNumber(board.pid(), "Threads"),
              statusNumber(board.pid(), "nonvoluntary_ctxt_switches"), peak, now);
  RecordProperty("peak_mib", int(peak));
  RecordProperty("shown_ms", int(answered));
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 1024) << "MiB at the board's peak";
}

// A photo-like picture: smooth shading under fine noise, as a camera gives.
QImage photoLike(int w, int h, quint32 seed) {
  QImage image(w, h, QImage::Format_RGB32);
  quint32 state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int n = int(state >> 27) - 16;  // -16 .. 15
      line[x] = qRgb(qBound(0, 40 + 180 * x / w + n, 255), qBound(0, 60 + 150 * y / h + n, 255),
                     qBound(0, 200 - 120 * x / w + n, 255));
    }
  }
  return image;
}

// The share of pixels in `area` differing by more than 16 levels in a channel.
double differingShare(const QImage& a, const QImage& b, const QRegion& area) {
  qint64 off = 0, all = 0;
  for (const QRect& r : area) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        ++all;
        off += qAbs(qRed(p) - qRed(q)) > 16 || qAbs(qGreen(p) - qGreen(q)) > 16 || qAbs(qBlue(p) - qBlue(q)) > 16;
      }
  }
  return all ? double(off) / all : 1;
}

// A page of pictures on the real board, at 100 % and zoomed in twice by the
// toolbar's button, looks as the whole pictures drawn into their rects look:
// two photos shown far smaller than they are, a large flat picture and a
// photo at its own size.
TEST_F(X11Window, APageOfPicturesLooksAsTheWholePicturesAtEveryZoom) {
  REQUIRE_PROGRAM("xdotool", "version");
  bigpng::Picture flat;
  flat.width = flat.height = 4096;
  flat.ground = QColor(220, 200, 90);
  flat.blocks.append({QRect(1024, 1024, 2048, 2048), QColor(30, 90, 160)});
  QImage flatImage(4096, 4096, QImage::Format_RGB32);
  flatImage.fill(flat.ground);
  {
    QPainter p(&flatImage);
    p.fillRect(flat.blocks.first().first, flat.blocks.first().second);
  }
  // Kept clear of the marker's row and column at every zoom step.
  const std::vector<std::pair<QImage, QRectF>> placed = {{photoLike(3000, 2000, 1), QRectF(150, 200, 450, 300)},
                                                         {photoLike(3000, 2000, 2), QRectF(1350, 200, 450, 300)},
                                                         {flatImage, QRectF(150, 600, 360, 360)},
                                                         {photoLike(640, 480, 3), QRectF(1100, 580, 640, 480)}};
  QTemporaryDir documents;
  ASSERT_TRUE(documents.isValid());
  const QString document = documents.filePath("pictures.lmz");
  {
    PageScene page;
    markPage(page);
    for (const auto& p : placed) {
      auto* image = new ImageObject;
      image->setPixmap(QPixmap::fromImage(p.first));
      image->setRect(p.second);
      page.addObject(image);
    }
    ASSERT_TRUE(docfile::saveDocumentFile(document, QSizeF(1918, 1078), {&page}));
  }
  // The same objects here, zoomed as the board zooms its page.
  QGraphicsScene local;
  local.setSceneRect(0, 0, 1920, 1080);
  std::vector<std::unique_ptr<ImageObject>> twins;
  for (const auto& p : placed) {
    twins.push_back(std::make_unique<ImageObject>());
    twins.back()->setRect(p.second);
  }

  RealBoard board;
  const QString failure = board.start({document}, false);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  // The part of the page in sight: along the marker's row and column, which
  // no picture crosses.
  const auto sight = [](const QImage& shot, QPoint origin) {
    const QPoint m = origin + kMarker + QPoint(6, 6);
    if (!shot.rect().contains(m)) return QRect();
    int left = m.x(), right = m.x(), top = m.y(), bottom = m.y();
    while (left > 0 && pageColour(shot.pixel(left - 1, m.y()))) --left;
    while (right + 1 < shot.width() && pageColour(shot.pixel(right + 1, m.y()))) ++right;
    while (top > 0 && pageColour(shot.pixel(m.x(), top - 1))) --top;
    while (bottom + 1 < shot.height() && pageColour(shot.pixel(m.x(), bottom + 1))) ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
  };
  // The screen with the whole pictures drawn over it where they go, in sight,
  // the page's origin taken `nudge` from where its marker shows (the marker
  // is in the background picture, scaled onto the page: a pixel either way).
  QRegion compared;
  const auto expectedAt = [&](const QImage& shot, QPoint nudge) {
    const QPoint origin = pageOrigin(shot) + nudge;
    const QRect inSight = sight(shot, origin);
    QImage out = shot.convertToFormat(QImage::Format_RGB32);
    compared = QRegion();
    QPainter painter(&out);
    painter.setClipRect(inSight);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (size_t i = 0; i < placed.size(); ++i) {
      const QTransform t = twins[i]->sceneTransform() * QTransform::fromTranslate(origin.x(), origin.y());
      painter.setTransform(t);
      painter.drawPixmap(twins[i]->rect().toRect(), QPixmap::fromImage(placed[i].first));
      // Less a pixel at the edges, which rounding may place either way.
      compared += t.mapRect(twins[i]->rect()).toAlignedRect().adjusted(2, 2, -2, -2) & inSight;
    }
    return out;
  };
  // The nudge that fits best.
  QImage want;
  const auto closest = [&](const QImage& shot) {
    double best = 1;
    const QImage seen = shot.convertToFormat(QImage::Format_RGB32);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QImage candidate = expectedAt(shot, QPoint(dx, dy));
        const double share = compared.isEmpty() ? 1 : differingShare(seen, candidate, compared);
        if (share < best || want.isNull()) {
          best = share;
          want = candidate;
        }
      }
    return best;
  };
  const auto looksRight = [&](const QImage& s) {
    if (pageOrigin(s) == kNowhere || sight(s, pageOrigin(s)).width() < 600) return false;
    want = QImage();
    return closest(s) <= 0.01;
  };
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step) {
      // Zoom In on the toolbar, as the board zooms: about the page's centre.
      xdotool(at(QPoint(1195, 130)) + QStringList{"click", "1"});
      for (auto& twin : twins) twin->scaleItemAtScene(QPointF(960, 540), 1.25, 1.25);
    }
    const QImage shot = shootWhen(QStringLiteral("page_of_pictures_zoom_%1").arg(step), looksRight);
    ASSERT_NE(pageOrigin(shot), kNowhere);
    want = QImage();
    const double share = closest(shot);
    keep(want, QStringLiteral("page_of_pictures_expected_%1").arg(step));
    std::printf("zoom step %d: %.3f %% of %d picture pixels in sight differ by more than 16 levels\n", step,
                100 * share, int(std::accumulate(compared.begin(), compared.end(), qint64(0),
                                                 [](qint64 n, const QRect& r) { return n + qint64(r.width()) * r.height(); })));
    EXPECT_LE(share, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(X11Window, LargePictures,
                         ::testing::Values(PictureLayout{"OnePage", false, true},
                                           PictureLayout{"TwelvePagesInterlaced", true, false}),
                         [](const ::testing::TestParamInfo<PictureLayout>& info) { return info.param.name; });

}  // namespace
