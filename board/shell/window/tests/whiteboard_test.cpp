/*
 * Tests for the board's main window. Each test builds a WhiteBoard against a private config file,
 * with fake prompts and a fake program starter. It then drives the window through actionClicked,
 * triggered signals, relay codes, the phone server and closing. Actions are found by the integer
 * in their data through small helpers, and dispatched() records the ids the window hands on to the
 * view through actionDispatched. Prompts answer from queues that the tests fill before each step
 * and that are used up in order, so the number and order of questions a step asks is part of what
 * is checked.
 */
#include "board/shell/window/whiteboard.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "board/classroom/capture/record_toolbar.h"
#include "board/classroom/capture/video_camera.h"
#include "board/classroom/overlay/ppt_graphics_view.h"
#include "board/classroom/overlay/ppt_view.h"
#include "board/classroom/phone/mobile_server.h"
#include "board/classroom/phone/qr_code_dlg.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/shell/dialogs/base_config.h"
#include "board/scene/page_scene.h"
#include "board/shell/panels/attribute_lib.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/panels/res_pannel.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/window/session_folder.h"
#include "platform/camera/camera_source.h"
#include "platform/msgbus/msgbus.h"
#include "platform/opener/fake_desktop_opener.h"
#include "platform/input_region/input_region.h"
#include "platform/pointer/pointer_input.h"
#include "platform/presentation/fake_presentation.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/screen/screen_grab.h"
#include "platform/starter/fake_program_starter.h"
#include "testing/support/timing.h"

namespace {

// A private configuration file, the English language table, fake prompts and
// a fake program starter for every window made in a test.
class WindowTest : public ::testing::Test {
 protected:
  // The config path points into this test's temporary folder, so every window reads and writes its
  // own config.ini. The application style sheet is cleared because applying a skin sets it
  // globally and it would otherwise outlive the test.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setConfigPath(dir_.filePath("config.ini"));
    qApp->setStyleSheet(QString());
  }
  // Clearing the sheet again and resetting the language table keeps a skin or a language chosen by
  // one test from reaching the next one, since both live in application-wide state.
  void TearDown() override {
    qApp->setStyleSheet(QString());
    resetLanguageTable();
  }
  // Copies every shipped language file into a Language folder under the test's temporary folder
  // and returns that path for loadLanguage, so that choosing a language writes only to the copy.
  QString languageFolder() {
    const QString folder = dir_.filePath("Language");
    // mkpath also succeeds when the folder already exists. QFile::copy does not overwrite, so a
    // second call within one test keeps the first copies.
    QDir().mkpath(folder);
    for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, folder + "/" + name);
    return folder;
  }
  // Writes the given bytes to menu.xml in the temporary folder, truncating any earlier content,
  // and returns the path for the WhiteBoard(path, parent) constructor.
  QString writeMenuFile(const QByteArray& xml) {
    const QString path = dir_.filePath("menu.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    return path;
  }
  // Counts what the window hands on to the view, by id.
  static QList<int> dispatched(WhiteBoard& w, const std::function<void()>& act) {
    QList<int> ids;
    auto c = QObject::connect(&w, &WhiteBoard::actionDispatched, [&](QAction* a) { ids << a->data().toInt(); });
    act();
    // A single pass delivers what act posted, so dispatches queued by act are counted too.
    QCoreApplication::processEvents();
    // The lambda captures the local list by reference, so the connection must end before the list
    // goes out of scope. Otherwise a later emission on the same window would write to a dead
    // object.
    QObject::disconnect(c);
    return ids;
  }

  QTemporaryDir dir_;
  FakePrompts prompts_;
  platform::FakeProgramLauncher starter_;
};

// Renders a menu as text: each action's data id, "|" for a separator, and a submenu as id(...)
// with the same rules applied recursively, all joined by spaces. For example, entry 30 holding 31
// and 32, then a separator, then 28 gives "30(31 32) | 28".
QString describe(QMenu* menu) {
  QStringList parts;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) parts << "|";
    else if (a->menu()) parts << QString::number(a->data().toInt()) + "(" + describe(a->menu()) + ")";
    else parts << QString::number(a->data().toInt());
  }
  return parts.join(' ');
}

// Returns the first action whose data id is id on the first toolbar whose id() is barId, or null.
// An action without data compares as 0.
QAction* toolbarAction(WhiteBoard& w, int barId, int id) {
  for (ToolbarEx* bar : w.toolbarList())
    if (bar->id() == barId)
      for (QAction* a : bar->actions())
        if (a->data().toInt() == id) return a;
  return nullptr;
}

// Returns the submenu of the menu-bar entry carrying id. It is null when no entry matches or when
// the entry has no menu.
QMenu* menuBarMenu(WhiteBoard& w, int id) {
  for (QAction* a : w.menuBar()->actions())
    if (a->data().toInt() == id) return a->menu();
  return nullptr;
}

// Searches only the menu's own top-level actions, not its submenus.
QAction* entry(QMenu* menu, int id) {
  for (QAction* a : menu->actions())
    if (a->data().toInt() == id) return a;
  return nullptr;
}

// The default constructor loads the shipped menu file. A 1920-wide desktop gives the wider icon
// size checked below.
TEST_F(WindowTest, BuildsTheShippedMenusToolbarsAndWindowButtons) {
  DesktopSizeOverride desktop(1920, 1080);
  WhiteBoard w;
  EXPECT_EQ(w.windowTitle(), "WhiteBoard_Vrk");
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.menuBar()->height(), 36);
  QList<int> menuIds;
  for (QAction* a : w.menuBar()->actions()) menuIds << a->data().toInt();
  EXPECT_EQ(menuIds, (QList<int>{1, 20, 70, 417, 90, 110, 130, 390, 395, 133}));
  // Eleven menus: the skin menu with id 888 comes first, followed by one menu for each of the ten
  // menu-bar entries.
  ASSERT_EQ(w.menuList().size(), 11);
  EXPECT_EQ(w.menuList()[0]->id(), 888);
  EXPECT_EQ(describe(w.menuList()[0]), "450 451 452 454 455 456");
  EXPECT_EQ(describe(menuBarMenu(w, 20)),
            "21 22 | 23 24 25 26 | 30(31 32 33 34) 35(36 37 38 39) 46(47 48) | 28 29 52 53 55");
  EXPECT_EQ(describe(menuBarMenu(w, 110)), "111 112 113 350(355 354) | 114 115 116 117 | 119 121 118 125 122 123 126");

  QList<int> barIds;
  for (ToolbarEx* bar : w.toolbarList()) barIds << bar->id();
  // The order of the toolbars as built. Only bar 408 starts a new toolbar row.
  EXPECT_EQ(barIds, (QList<int>{1, 405, 406, 407, 408, 70, 20, 409}));
  for (ToolbarEx* bar : w.toolbarList()) {
    EXPECT_EQ(w.toolBarBreak(bar), bar->id() == 408) << bar->id();
    EXPECT_EQ(bar->iconSize(), QSize(36, 32));
  }
  // The Tools button's menu differs from the menu-bar Tools menu. Entries 355 and 354 sit flat
  // instead of under 350, and 124 appears only here.
  QAction* tools = toolbarAction(w, 405, 110);
  ASSERT_TRUE(tools && tools->menu());
  EXPECT_EQ(describe(tools->menu()), "111 112 113 355 354 | 114 115 116 117 | 119 121 118 125 122 123 124 126");
  EXPECT_EQ(w.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

  QList<int> buttons;
  for (QAction* a : w.systemButtons()->actions()) buttons << a->data().toInt();
  // The window buttons run 416 to 413. Later tests use index 1 (415) and index 3 (413).
  EXPECT_EQ(buttons, (QList<int>{416, 415, 414, 413}));
  // Only buttons placed on a toolbar count. The skin action and the entries inside a button's menu
  // do not.
  EXPECT_FALSE(w.isToolbarAction(w.skinAction()));
  EXPECT_TRUE(w.isToolbarAction(tools));
  EXPECT_FALSE(w.isToolbarAction(entry(tools->menu(), 111)));
  EXPECT_EQ(w.skinAction()->menu(), w.menuList()[0]);
  EXPECT_TRUE(w.graphicsView());
  EXPECT_EQ(w.centralWidget(), w.graphicsView());
  EXPECT_TRUE(w.pageList());
  // The attribute panel does not exist yet. The side dock's 141 tab creates it, as a later test
  // shows.
  EXPECT_FALSE(w.attributeLib());
}

// 1024 is the boundary: at exactly 1024 the icons are 34x32, and from 1025 they are 36x32.
TEST_F(WindowTest, ToolbarIconsFollowTheDesktopWidth) {
  for (int width : {1024, 1025}) {
    DesktopSizeOverride desktop(width, 768);
    WhiteBoard w;
    for (ToolbarEx* bar : w.toolbarList())
      EXPECT_EQ(bar->iconSize(), width > 1024 ? QSize(36, 32) : QSize(34, 32)) << width;
  }
}

TEST_F(WindowTest, MenuFileVariants) {
  loadLanguage(languageFolder());
  struct Case {
    const char* what;
    QByteArray xml;  // empty: no file at all
    int menus;       // menu bar entries
    int toolbars;
    bool translated;
  } cases[] = {
      {"unreadable file", QByteArray(), 0, 0, false},
      {"wrong root", "<menus><menu caption=\"x\" id=\"1\"/></menus>", 0, 0, false},
      {"no toolbar section", "<main><menus><menu caption=\"\xe6\x96\x87\" id=\"1\"><action caption=\"c\" id=\"122\"/></menu></menus></main>", 1, 0,
       false},
      {"both sections",
       "<main><menus><menu caption=\"\xe6\x96\x87\" id=\"1\"><action caption=\"c\" id=\"122\"/></menu></menus>"
       "<toolbars><toolbar caption=\"t\" id=\"70\"><action caption=\"z\" id=\"78\" icon=\"view_zoomin.png\"/></toolbar></toolbars></main>",
       1, 1, true},
  };
  // The formula flag is cleared first, so command 122 being enabled below can only come from the
  // view announcing its formula panel.
  setFormulaInputAvailable(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty xml case points at a file that is never written, so the window must cope with an
    // unreadable path.
    const QString path = c.xml.isEmpty() ? dir_.filePath("missing.xml") : writeMenuFile(c.xml);
    // The constructor that takes a menu file path and a parent.
    WhiteBoard w(path, nullptr);
    EXPECT_EQ(w.menuBar()->actions().size(), c.menus);
    EXPECT_EQ(w.toolbarList().size(), c.toolbars);
    // The window buttons and the skin menu are always there.
    EXPECT_EQ(w.systemButtons()->actions().size(), 4);
    EXPECT_EQ(w.menuList().first()->id(), 888);
    // The skin menu is always present, so even the "wrong root" case, with no menu-bar entries,
    // has one menu.
    EXPECT_EQ(w.menuList().size(), 1 + c.menus);
    if (c.menus) {
      // The caption is translated to "File" only in the case with both sections. Otherwise it
      // keeps the raw UTF-8 caption from the file.
      EXPECT_EQ(w.menuList()[1]->title(), c.translated ? QString("File") : QString::fromUtf8("\xe6\x96\x87"));
      // The view announces its formula panel, which enables the formula command.
      EXPECT_TRUE(entry(w.menuList()[1], 122)->isEnabled());
    }
  }
}

// Every way of choosing a command must hand exactly one id to the view, and only after the window
// has handled it.
TEST_F(WindowTest, EveryCommandReachesTheViewOnceAfterTheWindow) {
  WhiteBoard w;
  w.show();
  QAction* pens = toolbarAction(w, 405, 190);
  ASSERT_TRUE(pens && pens->menu());

  // A button with a menu opens the menu only.
  EXPECT_TRUE(dispatched(w, [&] { w.actionClicked(pens); }).isEmpty());
  // A menu button only opens its popup and hands nothing on. The popup is hidden again so it does
  // not swallow the next step's input.
  EXPECT_TRUE(pens->menu()->isVisible());
  pens->menu()->hide();
  // The skin action behaves the same way: it opens the skin menu and dispatches nothing.
  EXPECT_TRUE(dispatched(w, [&] { w.actionClicked(w.skinAction()); }).isEmpty());
  EXPECT_TRUE(w.skinAction()->menu()->isVisible());
  w.skinAction()->menu()->hide();

  // The button's entry, a menu-bar entry and a skin entry: once each.
  EXPECT_EQ(dispatched(w, [&] { emit pens->menu()->triggered(entry(pens->menu(), 192)); }), QList<int>{192});
  // Emitting the menu bar's own triggered signal stands in for a click on an entry of its View
  // menu.
  QMenu* view = menuBarMenu(w, 70);
  EXPECT_EQ(dispatched(w, [&] { emit w.menuBar()->triggered(entry(view, 78)); }), QList<int>{78});
  EXPECT_EQ(dispatched(w, [&] { emit w.skinAction()->menu()->triggered(entry(w.skinAction()->menu(), 452)); }),
            QList<int>{452});
  // A plain toolbar button.
  QAction* zoom = toolbarAction(w, 70, 79);
  // A button without a menu hands its own id on when triggered.
  EXPECT_EQ(dispatched(w, [&] { zoom->trigger(); }), QList<int>{79});
  // Window ids go on to the view as well.
  EXPECT_EQ(dispatched(w, [&] { w.actionClicked(toolbarAction(w, 70, 72)); }), QList<int>{72});
  // Index 1 of the window buttons is 415. Even window commands reach the view.
  QAction* minimise = w.systemButtons()->actions()[1];
  EXPECT_EQ(dispatched(w, [&] { minimise->trigger(); }), QList<int>{415});
}

// The tool button's own popup (long press or arrow) forwards the chosen entry
// into the toolbar as well: it must still arrive once.
TEST_F(WindowTest, EntryChosenFromTheButtonsOwnPopupArrivesOnce) {
  // Pressing the button itself runs QToolButton's own popup, which forwards the chosen entry to
  // the toolbar as well. The window must still hand it on only once.
  WhiteBoard w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Each pair is (holding button id, entry id). A first value of 0 means the skin action on the
  // window buttons bar.
  for (const std::pair<int, int>& pick : {std::make_pair(190, 193), std::make_pair(180, 181), std::make_pair(0, 455)}) {
    const int pagesBefore = w.graphicsView()->pages().size();
    // The bar starts as the toolbar showing button 190 or as the window buttons bar. It is then
    // replaced by any QToolBar the holder is actually placed on.
    QAction* holder = pick.first ? toolbarAction(w, 405, pick.first) : w.skinAction();
    QToolBar* bar = pick.first ? static_cast<QToolBar*>(toolbarAction(w, 405, 190)->associatedWidgets().value(0))
                               : static_cast<QToolBar*>(w.systemButtons());
    for (QWidget* widget : holder->associatedWidgets())
      if (qobject_cast<QToolBar*>(widget)) bar = static_cast<QToolBar*>(widget);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(holder));
    ASSERT_TRUE(button);
    QMenu* menu = holder->menu();
    // showMenu blocks in the menu's own loop until it closes, so the click on the entry must be
    // scheduled before the menu opens. It fires 50 ms later, from inside that loop.
    QTimer::singleShot(50, [&] {
      QAction* chosen = entry(menu, pick.second);
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    });
    EXPECT_EQ(dispatched(w, [&] { button->showMenu(); }), QList<int>{pick.second});
    // A new page from the page button's menu: one page, not two.
    EXPECT_EQ(w.graphicsView()->pages().size(), pagesBefore + (pick.second == 181 ? 1 : 0));
  }
}

// A close command answered with Cancel is still handed on as 413, but the window stays, after
// exactly one question.
TEST_F(WindowTest, CloseCommandAnsweredCancelKeepsTheWindowAndStillPassesOn) {
  WhiteBoard w;
  w.show();
  prompts_.answers = {false};
  QAction* close = w.systemButtons()->actions()[3];
  EXPECT_EQ(dispatched(w, [&] { close->trigger(); }), QList<int>{413});
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(prompts_.count(FakePrompts::Kind::Question), 1);
}

// frameRegionAt decides what a press on the frameless window does: Caption moves the window, edge
// and corner regions resize it, and None leaves the press to the widget under it.
TEST_F(WindowTest, HitTestOfTheMenuBar) {
  WhiteBoard w;
  w.resize(1200, 700);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int h = w.height(), wd = w.width();
  // The last menu-bar entry. A point 40 px to its right at y=18 is empty menu bar, which counts as
  // Caption, while the entry itself gives None.
  QAction* first = w.menuBar()->actions().last();
  const QRect title = w.menuBar()->actionGeometry(first);
  const QPoint free(title.right() + 40, 18);
  ASSERT_EQ(w.childAt(free), w.menuBar());
  EXPECT_EQ(w.frameRegionAt(free), platform::FrameRegion::Caption);
  EXPECT_EQ(w.frameRegionAt(w.menuBar()->mapTo(&w, title.center())), platform::FrameRegion::None);
  // A window button sits on the menu bar's row at any size: a click there is
  // the button's, not a move.
  QWidget* button = w.systemButtons()->widgetForAction(w.systemButtons()->actions().first());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(w.frameRegionAt(button->mapTo(&w, button->rect().center())), platform::FrameRegion::None);
  // Points within a few pixels of the edges resize. For example (3, h-2) is both near the left
  // edge and near the bottom edge, so it is BottomLeft, while (3, h/2) is only Left.
  EXPECT_EQ(w.frameRegionAt(QPoint(3, h - 2)), platform::FrameRegion::BottomLeft);
  EXPECT_EQ(w.frameRegionAt(QPoint(wd - 1, h - 1)), platform::FrameRegion::BottomRight);
  EXPECT_EQ(w.frameRegionAt(QPoint(3, h / 2)), platform::FrameRegion::Left);
  EXPECT_EQ(w.frameRegionAt(QPoint(wd / 2, h - 3)), platform::FrameRegion::Bottom);
  EXPECT_EQ(w.frameRegionAt(QPoint(wd / 2, h / 2)), platform::FrameRegion::None);
}

// Each skin id must load its resource sheet into the application exactly as the file reads, and
// store its path under BaseConfig/skin.
TEST_F(WindowTest, SkinsApplyTheirSheetAndAreStored) {
  WhiteBoard w;
  QMenu* skins = w.skinAction()->menu();
  struct Case {
    int id;
    const char* sheet;
  } cases[] = {{450, ":/UI/custom_golden.qss"}, {451, ":/UI/custom_blue.qss"}, {452, ":/UI/custom_pink.qss"},
               {454, ":/UI/custom_orange.qss"}, {455, ":/UI/custom_green.qss"}, {456, ":/UI/custom.qss"}};
  for (const Case& c : cases) {
    // A known placeholder sheet is set before each click, so an unchanged sheet would show up as a
    // failure.
    qApp->setStyleSheet("QWidget{}");
    w.actionClicked(entry(skins, c.id));
    QFile f(c.sheet);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(f.readAll())) << c.id;
    EXPECT_EQ(QSettings(configPath(), QSettings::IniFormat).value("BaseConfig/skin").toString(), c.sheet) << c.id;
  }
  // 453 is no skin; a missing sheet changes and stores nothing.
  QAction unused(nullptr);
  unused.setData(453);
  qApp->setStyleSheet("QWidget{}");
  w.actionClicked(&unused);
  EXPECT_EQ(qApp->styleSheet(), "QWidget{}");
  // applySkin returns false for a resource that does not exist and changes nothing.
  EXPECT_FALSE(WhiteBoard::applySkin(":/UI/custom_missing.qss"));
  EXPECT_EQ(qApp->styleSheet(), "QWidget{}");
  // The stored skin is still the one from the last successful click, 456.
  EXPECT_EQ(QSettings(configPath(), QSettings::IniFormat).value("BaseConfig/skin").toString(), ":/UI/custom.qss");
}

// One setLanguage call must retranslate menu titles, submenu entries, toolbar buttons with their
// tooltips, button menus, the window buttons' tips and the view's pop-up menus built earlier.
TEST_F(WindowTest, LanguageSwitchRetranslatesMenusSubmenusToolbarsAndTips) {
  loadLanguage(languageFolder());
  WhiteBoard w;
  QMenu* edit = menuBarMenu(w, 20);
  QAction* align = entry(edit, 30);
  QAction* pens = toolbarAction(w, 405, 190);
  struct Want {
    QString language, menu, submenuEntry, button, buttonEntry, closeTip;
  } wants[] = {
      {QString::fromUtf8("简体中文"), QString::fromUtf8("编辑"), QString::fromUtf8("左对齐"), QString::fromUtf8("笔"),
       QString::fromUtf8("软笔"), QString::fromUtf8("关闭")},
      {"English", "Edit", "Left Alignment", "Pen", "Soft Pen", "Close"},
  };
  for (const Want& want : wants) {
    setLanguage(want.language);
    // The change reaches the window as a posted LanguageChange.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(edit->title(), want.menu);
    EXPECT_EQ(entry(align->menu(), 31)->text(), want.submenuEntry);
    EXPECT_EQ(pens->text(), want.button);
    EXPECT_EQ(pens->toolTip(), want.button);
    EXPECT_EQ(entry(pens->menu(), 192)->text(), want.buttonEntry);
    EXPECT_EQ(w.systemButtons()->actions()[3]->toolTip(), want.closeTip);
    // The view's pop-up menus, built before the change, too.
    EXPECT_EQ(w.graphicsView()->popGeneralMenu()->findAction(74)->text(),
              want.language == "English" ? QString("End Page") : translateText(74, QString()));
  }
}

// Command 134 opens Language/<language>.pdf from the program folder through the desktop opener. If
// that file is missing it falls back to English.pdf, and if both are missing it opens nothing.
TEST_F(WindowTest, ManualOpensInTheLanguageInUseElseInEnglish) {
  loadLanguage(languageFolder());
  QTemporaryDir program;
  WhiteBoard::setProgramFolderForTesting(program.path());
  QDir(program.path()).mkdir("Language");
  platform::FakeDesktopOpener opener;
  QAction manual(nullptr);
  manual.setData(134);
  WhiteBoard w;
  w.actionClicked(&manual);  // no manual: nothing
  EXPECT_TRUE(opener.opened.isEmpty());
  const QString english = program.filePath("Language/English.pdf");
  const QString chinese = program.filePath(QString::fromUtf8("Language/简体中文.pdf"));
  // Empty files are enough: only their existence is checked.
  for (const QString& path : {english, chinese}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  setLanguage(QString::fromUtf8("简体中文"));
  w.actionClicked(&manual);
  // With the Chinese file gone, the same command in Chinese opens the English manual.
  QFile::remove(chinese);
  w.actionClicked(&manual);
  EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl::fromLocalFile(chinese), QUrl::fromLocalFile(english)}));
  // The program folder override is static, so it is cleared before the temporary folder disappears
  // and later windows stop using it.
  WhiteBoard::setProgramFolderForTesting(QString());
}

// Helper programs are looked up in the program folder and started through the fake starter only
// when they are there.
TEST_F(WindowTest, HelperProgramsStartFromTheProgramFolder) {
  loadLanguage(languageFolder());
  QTemporaryDir program;
  WhiteBoard::setProgramFolderForTesting(program.path());
  QAction order(nullptr);
  order.setData(126);
  {
    // Nothing there: nothing started.
    WhiteBoard w;
    w.actionClicked(&order);
    EXPECT_TRUE(starter_.starts.isEmpty());
  }
  // The empty files are made owner-executable, so they pass as programs.
  for (const char* name : {"Tabulon", "GlyphTrace", "GlyphTraceEN"}) {
    QFile f(program.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  }
  {
    WhiteBoard w;
    // Constructing a window starts Tabulon once, with no arguments.
    ASSERT_EQ(starter_.starts.size(), 1);
    EXPECT_EQ(starter_.starts[0].path, program.filePath("Tabulon"));
    EXPECT_TRUE(starter_.starts[0].arguments.isEmpty());
    w.actionClicked(&order);
    ASSERT_EQ(starter_.starts.size(), 2);
    // In English, command 126 starts GlyphTraceEN with one argument. After switching to Chinese it
    // starts GlyphTrace.
    EXPECT_EQ(starter_.starts[1].path, program.filePath("GlyphTraceEN"));
    EXPECT_EQ(starter_.starts[1].arguments.size(), 1);
    setLanguage(QString::fromUtf8("简体中文"));
    w.actionClicked(&order);
    ASSERT_EQ(starter_.starts.size(), 3);
    EXPECT_EQ(starter_.starts[2].path, program.filePath("GlyphTrace"));
  }
  WhiteBoard::setProgramFolderForTesting(QString());
}

// Fresh start, save answers and the temporary folders of this and another board.
TEST_F(WindowTest, CloseAsksBeforeTearingDown) {
  struct Case {
    const char* what;
    QList<bool> answers;  // 543, then 540
    bool modified;
    int saveResult;  // -1: no save asked for
    bool closed;
    int questions;
  } cases[] = {
      {"exit cancelled", {false}, true, -1, false, 1},
      {"save OK", {true, true}, true, 1, true, 2},
      {"save failed or its dialog cancelled", {true, true}, true, 0, false, 2},
      {"save question cancelled: closes unsaved", {true, false}, true, -1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir root;
    auto session = SessionFolder::create(root.path());
    ASSERT_TRUE(session);
    // Another board's folder, holding a lock file, sits beside this session and must survive the
    // teardown untouched.
    QDir().mkpath(root.path() + "/whiteboard-other");
    QFile lock(root.path() + "/whiteboard-other/lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    WhiteBoard w;
    w.setSessionFolder(session.get());
    int saves = 0;
    w.setSaveHandler([&] {
      ++saves;
      return c.saveResult == 1;
    });
    w.show();
    ASSERT_EQ(w.graphicsView()->isModified(), c.modified);
    prompts_.requests.clear();
    prompts_.answers.assign(c.answers.begin(), c.answers.end());
    w.close();
    EXPECT_EQ(!w.isVisible(), c.closed);
    EXPECT_EQ(prompts_.count(FakePrompts::Kind::Question), c.questions);
    EXPECT_EQ(saves, c.saveResult < 0 ? 0 : 1);
    // The window's own session folder is removed only when the close goes through.
    EXPECT_EQ(QFileInfo::exists(session->path()), !c.closed);
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/whiteboard-other/lock"));
    // Whenever two questions are asked, the second is the save question, shown by its text.
    if (c.questions > 1) EXPECT_EQ(prompts_.requests.last().detail, "Are you save current file?");
  }
}

// Registers an endpoint on the program's private bus under the recorder's name. It records the
// wParam and lParam of every message 2127 and answers 1 to all messages.
TEST_F(WindowTest, RecorderToolbarAndVideoEditorCommands) {
  // The program's private bus (set up for every test of this program).
  platform::msgbus::Bus* bus = WhiteBoard::messageBusForTesting();
  ASSERT_TRUE(bus);
  QList<QPair<int64_t, int64_t>> commands;
  std::string error;
  auto recorder = bus->Register("KervinRecorder", [&](const platform::msgbus::Message& m) -> int64_t {
    if (m.msg == 2127) commands << qMakePair(m.wParam, m.lParam);
    return 1;
  }, &error);
  ASSERT_TRUE(recorder);
  {
    WhiteBoard w;
    w.show();
    QAction record(nullptr);
    record.setData(118);
    w.actionClicked(&record);
    QPointer<RecordToolBar> bar = w.recordToolBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget(), &w);
    const Qt::WindowFlags flags = Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    EXPECT_EQ(bar->windowFlags() & flags, flags);
    const int64_t id = bar->windowId();
    // Showing the record toolbar sends 1001 and then 1003, each carrying the bar's window id.
    EXPECT_EQ(commands, (QList<QPair<int64_t, int64_t>>{{1001, id}, {1003, id}}));
    w.actionClicked(&record);
    // A second command 118 reuses the existing bar instead of making another.
    EXPECT_EQ(w.recordToolBar(), bar.data());

    QAction edit(nullptr);
    edit.setData(125);
    w.actionClicked(&edit);
    ASSERT_EQ(prompts_.count(FakePrompts::Kind::Dialog), 1);
    EXPECT_EQ(prompts_.last(FakePrompts::Kind::Dialog)->title, "VideoEditor");

    // Closing deletes the toolbar, which tells the recorder.
    prompts_.answers = {true, false};
    w.close();
    EXPECT_FALSE(bar);
    // Deleting the bar while the window closes sends 1002 with a zero lParam.
    EXPECT_EQ(commands.last(), qMakePair(int64_t(1002), int64_t(0)));
  }
}

// The phone server is a process-wide instance, already listening once a window exists.
TEST_F(WindowTest, ThePhoneServerTurnsPagesShowsItsCodeAndStopsWithTheWindow) {
  FakeScreenGrab grab;
  grab.picture = QPixmap(64, 48);
  FakePointerInput pointer;
  WhiteBoard w;
  w.show();
  MobileServer* server = MobileServer::instance();
  ASSERT_TRUE(server->isListening()) << "bound at start-up";
  EXPECT_TRUE(server->boundAddress().isLoopback()) << "tests keep the server on loopback";

  GraphicsView* view = w.graphicsView();
  // After command 91 the view is on index 1, so lastPage and nextPage move it between 0 and 1.
  view->dispatchAction(91);
  ASSERT_EQ(view->currentIndex(), 1);
  emit server->lastPage();
  EXPECT_EQ(view->currentIndex(), 0);
  emit server->nextPage();
  EXPECT_EQ(view->currentIndex(), 1);

  // 396 runs the QR dialog modally; a phone pairs while it is open.
  QAction qr;
  qr.setData(396);
  prompts_.dialogs.push_back([server](QDialog* dialog) {
    EXPECT_TRUE(qobject_cast<QRCodeDlg*>(dialog));
    const QHostAddress phone(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(server->session().handleDatagram(phone::writeConnect(9, 320, 240), phone));
    return 0;
  });
  w.actionClicked(&qr);
  EXPECT_EQ(prompts_.count(FakePrompts::Kind::Dialog), 1);
  ASSERT_NE(server->desktopServer(), nullptr);
  const QHostAddress phone(QStringLiteral("127.0.0.2"));
  // A touch from the paired phone presses the fake pointer's button, which closing must let up
  // again.
  server->session().handleDatagram(phone::writeTouch(1, 10, 10), phone);
  EXPECT_TRUE(pointer.buttonDown());

  // A photo becomes a picture object at the page's corner; a camera frame its background.
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  PageScene* page = view->currentPage();
  ASSERT_NE(page, nullptr);
  const int objects = page->objectList().size();
  // A whole photo packet adds one object to the current page. A video frame of the same PNG sets
  // the page background to 40x30.
  server->session().handleDatagram(
      phone::writeImagePart(phone::PhoneCommand::Photo, classroom::PacketPart::Whole, 0, png), phone);
  EXPECT_EQ(page->objectList().size(), objects + 1);
  server->session().handleDatagram(
      phone::writeImagePart(phone::PhoneCommand::VideoFrame, classroom::PacketPart::Whole, 0, png), phone);
  EXPECT_EQ(page->backgroundImage.size(), QSize(40, 30));
  // A picture that does not decode leaves the background as it was.
  server->session().handleDatagram(
      phone::writeImagePart(phone::PhoneCommand::VideoFrame, classroom::PacketPart::Whole, 0, png.left(30)), phone);
  EXPECT_EQ(page->backgroundImage.size(), QSize(40, 30));

  // Closing stops the casting worker and lets the button up.
  prompts_.answers.assign({true, false});
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(server->desktopServer()->isRunning());
  EXPECT_FALSE(server->session().paired());
  EXPECT_FALSE(pointer.buttonDown());
}

// Returns the first visible top-level widget whose meta class inherits className, or null.
// Capturer and Magnifier are found this way because the tests hold no pointer to them.
QWidget* shownTopLevel(const char* className) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits(className) && w->isVisible()) return w;
  return nullptr;
}

// Builds a synthetic left-button mouse event and delivers it at once. A move holds the button
// without naming one, a release names the button with none held, and a press does both.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// A fake 800x600 desktop grab in blue and a fake camera serving a red 40x30 still, so capture and
// camera run without real devices.
TEST_F(WindowTest, CaptureMagnifierAndCameraThroughTheView) {
  DesktopSizeOverride size(800, 600);
  FakeScreenGrab grab;
  grab.picture = QPixmap(800, 600);
  grab.picture.fill(Qt::blue);
  QImage still(40, 30, QImage::Format_RGB32);
  still.fill(Qt::red);
  platform::FakeCameraScope camera(still);
  WhiteBoard w;
  w.show();
  GraphicsView* view = w.graphicsView();
  const int before = view->currentPage()->objectList().size();

  // Leaving the capture without a picture brings the board back, with nothing added.
  view->dispatchAction(355);
  EXPECT_FALSE(w.isVisible());
  QWidget* capturer = shownTopLevel("Capturer");
  ASSERT_TRUE(capturer);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(capturer, &escape);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(view->currentPage()->objectList().size(), before);

  // A selection goes onto the page and the board comes back.
  view->dispatchAction(355);
  capturer = shownTopLevel("Capturer");
  ASSERT_TRUE(capturer);
  // A drag from (100,100) to (300,200) selects a 200x100 area, which becomes one new object on the
  // page.
  sendMouse(capturer, QEvent::MouseButtonPress, QPoint(100, 100));
  sendMouse(capturer, QEvent::MouseMove, QPoint(300, 200));
  sendMouse(capturer, QEvent::MouseButtonRelease, QPoint(300, 200));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(view->currentPage()->objectList().size(), before + 1);

  view->dispatchAction(113);
  QWidget* magnifier = shownTopLevel("Magnifier");
  ASSERT_TRUE(magnifier);
  magnifier->close();

  view->dispatchAction(119);
  auto* panel = view->findChild<VideoCamera*>();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(camera.last()->isActive());
  // Deferred deletions queued during the test run now, while the window still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A fresh window already counts as modified, so closing asks both the exit question and the save
// question.
TEST_F(WindowTest, FreshStartIsModifiedSoClosingAsksToSave) {
  WhiteBoard w;
  w.show();
  EXPECT_TRUE(w.graphicsView()->isModified());
  prompts_.answers = {true, false};
  w.close();
  EXPECT_EQ(prompts_.count(FakePrompts::Kind::Question), 2);
  EXPECT_FALSE(w.isVisible());
}

// The view's own save: a file written lets the window close; a cancelled
// save dialog keeps it open.
TEST_F(WindowTest, ClosingSavesThroughTheViewAndStaysOpenWhenNotSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    WhiteBoard w;
    w.show();
    prompts_.answers = {true, true};
    // A cancelled save dialog keeps the window open and writes nothing to the folder.
    prompts_.saves = {std::nullopt};
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    prompts_.answers = {true, true};
    // The chosen name has no extension. The saved file gets .lmz from the chosen filter.
    prompts_.saves = {SaveChoice{dir.filePath("lesson"), "Lumaslate(*.lmz)"}};
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QFile::exists(dir.filePath("lesson.lmz")));
  }
}

// Command 80 enters full screen and 81 goes back to edit mode. The floating toolbar is made on the
// first entry and only hidden, not deleted, on leaving.
TEST_F(WindowTest, FullScreenAndEditModes) {
  WhiteBoard w;
  w.show();
  QAction full(nullptr), edit(nullptr);
  full.setData(80);
  edit.setData(81);
  EXPECT_FALSE(w.floatToolbar());
  w.actionClicked(&full);
  EXPECT_TRUE(w.isFullScreenMode());
  EXPECT_FALSE(w.menuBar()->isVisible());
  for (ToolbarEx* bar : w.toolbarList()) EXPECT_FALSE(bar->isVisible());
  FloatToolbar* floating = w.floatToolbar();
  ASSERT_TRUE(floating);
  EXPECT_TRUE(floating->isVisible());
  EXPECT_EQ(floating->parentWidget(), &w);
  EXPECT_TRUE(floating->isWindow());
  // Its place survives the mode switches.
  floating->move(40, 700);
  w.actionClicked(&edit);
  EXPECT_FALSE(w.isFullScreenMode());
  EXPECT_TRUE(w.menuBar()->isVisible());
  for (ToolbarEx* bar : w.toolbarList()) EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(floating->isVisible());
  EXPECT_EQ(w.floatToolbar(), floating);  // made once, kept
  w.actionClicked(&full);
  EXPECT_EQ(w.floatToolbar(), floating);
  EXPECT_EQ(floating->pos(), QPoint(40, 700));
  // Its edit-mode button goes back.
  QAction* back = floating->bottomToolbar()->findAction(81);
  ASSERT_TRUE(back);
  EXPECT_EQ(dispatched(w, [&] { back->trigger(); }), QList<int>{81});
  EXPECT_FALSE(w.isFullScreenMode());
  EXPECT_FALSE(floating->isVisible());
}

// What is chosen on the floating toolbar reaches the window, and the view, once;
// the window's enabling and texts reach the toolbar.
TEST_F(WindowTest, FloatingToolbarTalksToTheWindow) {
  loadLanguage(languageFolder());
  WhiteBoard w;
  w.show();
  QAction full(nullptr);
  full.setData(80);
  w.actionClicked(&full);
  FloatToolbar* floating = w.floatToolbar();
  ASSERT_TRUE(floating);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
  // Any file dialog that opens during this step is answered as cancelled.
  prompts_.saves = {std::nullopt};
  // Clicks the third listed entry of the floating file menu while exec runs its loop. That choice
  // must dispatch id 4.
  QTimer::singleShot(50, [&] {
    MenuEx* menu = floating->fileMenu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->listedActions().value(2)).center());
  });
  EXPECT_EQ(dispatched(w, [&] { floating->fileMenu()->exec(QPoint(10, 10)); }), QList<int>{4});
  // A button's submenu entry: a new white page, once.
  const int pages = w.graphicsView()->pages().size();
  EXPECT_EQ(dispatched(w, [&] { floating->topToolbar()->findAction(181)->trigger(); }), QList<int>{181});
  EXPECT_EQ(w.graphicsView()->pages().size(), pages + 1);
  // The button itself opens its menu and reaches nothing.
  EXPECT_TRUE(dispatched(w, [&] { floating->topToolbar()->findAction(180)->trigger(); }).isEmpty());
  floating->topToolbar()->findAction(180)->menu()->hide();

  // Enabling or disabling 49 on the window is mirrored on the floating bottom toolbar while the
  // toolbar is shown.
  w.enableAction(49, false);
  EXPECT_FALSE(floating->bottomToolbar()->findAction(49)->isEnabled());
  w.enableAction(49, true);
  EXPECT_TRUE(floating->bottomToolbar()->findAction(49)->isEnabled());
  // Hidden, it hears nothing; shown again, by whatever way, it takes what
  // it missed.
  floating->hide();
  w.enableAction(49, false);
  EXPECT_TRUE(floating->bottomToolbar()->findAction(49)->isEnabled());
  floating->show();
  EXPECT_FALSE(floating->bottomToolbar()->findAction(49)->isEnabled());
  w.enableAction(49, true);
  setLanguage(QString::fromUtf8("简体中文"));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  // Button 81 takes the table's Chinese text, which differs from the fallback "x".
  EXPECT_EQ(floating->bottomToolbar()->findAction(81)->text(), translateText(81, "x"));
  EXPECT_NE(floating->bottomToolbar()->findAction(81)->text(), "x");
  setLanguage("English");
}

// A screen page taken in full screen grabs the desktop without the board and
// without its floating toolbar; both come back.
TEST_F(WindowTest, ScreenPageInFullScreenHidesTheFloatingToolbarForTheGrab) {
  FakeScreenGrab grab;
  grab.picture = QPixmap(64, 48);
  grab.picture.fill(Qt::darkGreen);
  WhiteBoard w;
  w.show();
  QAction full(nullptr);
  full.setData(80);
  w.actionClicked(&full);
  ASSERT_TRUE(w.floatToolbar() && w.floatToolbar()->isVisible());
  EXPECT_EQ(dispatched(w, [&] { w.floatToolbar()->topToolbar()->findAction(184)->trigger(); }), QList<int>{184});
  ASSERT_EQ(grab.grabs(), 1);
  EXPECT_FALSE(grab.wasVisible(0, &w));
  EXPECT_FALSE(grab.wasVisible(0, w.floatToolbar()));
  EXPECT_TRUE(w.isVisible());
  // The board shows its toolbar again once it is on the screen.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.floatToolbar()->isVisible(); }, testsupport::Scaled(60000)));
}

// run clicks a bare action carrying the given id and returns the title of the last dialog the
// prompts recorded. That dialog may come from an earlier call when this one opened none.
TEST_F(WindowTest, SettingsAndInformationCommandsRunTheirDialogs) {
  loadLanguage(languageFolder());
  WhiteBoard w;
  auto run = [&](int id) {
    QAction a(nullptr);
    a.setData(id);
    w.actionClicked(&a);
    return prompts_.last(FakePrompts::Kind::Dialog) ? prompts_.last(FakePrompts::Kind::Dialog)->title : QString();
  };
  EXPECT_EQ(run(132), "QupConfig");
  EXPECT_EQ(run(136), "AboutDlg");
  EXPECT_EQ(run(397), "AppDownloadDlg");
  // Command 397 also sets up the view's link editing dialog.
  EXPECT_TRUE(w.graphicsView()->peers().editLink);  // the link command's dialog

  // Settings cancelled: nothing written, nothing reloaded.
  QFile::remove(dir_.filePath("config.ini"));
  EXPECT_EQ(run(131), "BaseConfig");
  EXPECT_FALSE(QSettings(dir_.filePath("config.ini"), QSettings::IniFormat).contains("BaseConfig/PenWidth"));

  // Accepted: saved, the language in force, the view's pen from the file.
  prompts_.dialogs.push_back([](QDialog* d) {
    auto* settings = qobject_cast<BaseConfig*>(d);
    if (!settings) return int(QDialog::Rejected);
    settings->widthBox()->setCurrentIndex(4);
    settings->languageBox()->setCurrentText(QString::fromUtf8("简体中文"));
    return int(QDialog::Accepted);
  });
  run(131);
  EXPECT_EQ(QSettings(dir_.filePath("config.ini"), QSettings::IniFormat).value("BaseConfig/PenWidth").toDouble(), 5.0);
  EXPECT_EQ(currentLanguage(), QString::fromUtf8("简体中文"));
  EXPECT_EQ(w.graphicsView()->penWidth(), 5.0);
  EXPECT_EQ(menuBarMenu(w, 20)->title(), QString::fromUtf8("编辑"));  // retranslated at once
}

// The side dock follows the view: its page list selects the page shown and
// starts again for a new document, its attribute panel reloads on a page
// switch, and the picture browser of command 100 inserts into the view.
TEST_F(WindowTest, SideDockAndPictureBrowserFollowTheView) {
  WhiteBoard w;
  w.show();
  ResPannel* dock = w.resPannel();
  ASSERT_TRUE(dock);
  EXPECT_EQ(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
  EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  EXPECT_EQ(w.pageList(), dock->pageList());
  GraphicsView* view = w.graphicsView();
  ListWidgetEx* list = w.pageList()->listWidget();

  // Two new pages make three rows, and the newest, row 2, is current.
  view->newPage();
  view->newPage();
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);
  view->gotoPage(0);
  EXPECT_EQ(list->currentRow(), 0);

  // The 141 tab creates the attribute panel. A page switch loads that page's grid width, 321, into
  // the slider.
  dock->tabBar()->findAction(141)->trigger();
  ASSERT_TRUE(w.attributeLib());
  view->pages().at(1)->setGridWidth(321);
  view->gotoPage(1);
  EXPECT_EQ(w.attributeLib()->widthSlider()->value(), 321);

  // A page list shown again is rebuilt; New starts it again.
  dock->tabBar()->findAction(140)->trigger();
  view->newDocument();
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(w.pageList()->thumbs().at(0).page, view->currentPage());

  // Command 404 and relay code 1 hide and show the dock.
  QAction toggle(nullptr);
  toggle.setData(404);
  w.actionClicked(&toggle);
  EXPECT_FALSE(dock->isVisible());
  w.onBoardCommand(1);
  EXPECT_TRUE(dock->isVisible());

  QAction pictures(nullptr);
  pictures.setData(100);
  // Command 100 creates the picture browser, and a second 100 reuses it.
  w.actionClicked(&pictures);
  QPointer<ImageBrowse> browse = w.imageBrowse();
  ASSERT_TRUE(browse);
  EXPECT_TRUE(browse->isVisible());
  w.actionClicked(&pictures);
  EXPECT_EQ(w.imageBrowse(), browse.data());
  QTemporaryDir dir;
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.filePath("blue.png")));
  const int before = view->currentPage()->objectList().size();
  // The browser's insertImage signal, carrying a real PNG path, adds one object to the current
  // page.
  emit browse->insertImage(dir.filePath("blue.png"));
  EXPECT_EQ(view->currentPage()->objectList().size(), before + 1);

  prompts_.answers = {true, false};
  w.close();
  // The browser dies with the window, so the guarded pointer is null after the close.
  EXPECT_FALSE(browse);
}

// Counts how often the page is drawn into a picture (no widget: not a view's paint).
class PaintCounter : public QGraphicsRectItem {
 public:
  explicit PaintCounter(int* count) : QGraphicsRectItem(100, 100, 300, 200), count_(count) {
    setBrush(Qt::darkBlue);
  }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
    if (!widget) ++*count_;
    QGraphicsRectItem::paint(painter, option, widget);
  }

 private:
  int* count_;
};

// Pages handed to the view one after another (a class joined), each going
// through the page switch that refreshes the page list shown beside it; then
// the list is rebuilt. Every page is drawn once, not once for every page
// added after it, and not again when the list shows it.
TEST_F(WindowTest, OpeningPagesWithThePageListShownDrawsEachPageOnce) {
  WhiteBoard w;
  w.show();
  ASSERT_TRUE(w.pageList()->isVisible());
  GraphicsView* view = w.graphicsView();
  constexpr int kPages = 12;
  std::vector<int> drawn(kPages, 0);
  QList<PageScene*> pages;
  for (int i = 0; i < kPages; ++i) {
    // The pages are parented to the view, so they are freed with it.
    auto* page = new PageScene(view);
    page->addItem(new PaintCounter(&drawn[size_t(i)]));
    pages << page;
  }
  // The steps of GraphicsView::openDocument after the file is read.
  PageScene* empty = view->currentPage();
  for (PageScene* page : pages) view->addPage(page);
  view->deletePage(empty);
  w.pageList()->selectPage(nullptr);
  ASSERT_EQ(w.pageList()->thumbs().size(), kPages);
  int total = 0;
  for (int i = 0; i < kPages; ++i) {
    EXPECT_EQ(drawn[size_t(i)], 1) << "page " << i;
    total += drawn[size_t(i)];
  }
  EXPECT_EQ(total, kPages);
  // Each thumbnail shows its page as it is now, labelled with the final
  // count, once the list has shown it.
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
  for (int i = 0; i < kPages; ++i) {
    QListWidgetItem* item = w.pageList()->thumbs().at(i).item;
    w.pageList()->listWidget()->scrollToItem(item);
    const QImage expected = PageList::thumbnail(pages[i]).toImage();
    // Polls until the item's icon matches the page's thumbnail pixel for pixel, with a scaled
    // limit of 10 s per page.
    EXPECT_TRUE(testsupport::PollUntil([&] { return item->icon().pixmap(expected.size()).toImage() == expected; },
                                       testsupport::Scaled(10000), pump))
        << "page " << i;
  }
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(drawn[size_t(i)], 1) << "page " << i;
  // Shown again, the list draws nothing that did not change.
  w.pageList()->hide();
  w.pageList()->show();
  for (int i = 0; i < kPages; ++i) EXPECT_EQ(drawn[size_t(i)], 1) << "page " << i;
  // The single answer cancels the exit question. The window stays and is destroyed at the end of
  // the scope.
  prompts_.answers = {false};
  w.close();
}

}  // namespace

namespace {

// Fails the test program when a step hangs (a modal loop nobody ends).
class Watchdog {
 public:
  // The thread sleeps in 100 ms steps, up to seconds*10 of them. If done_ is still false at the
  // end it aborts the whole program, since a main thread stuck in a modal loop cannot fail a test
  // any other way.
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          for (int i = 0; i < seconds * 10 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (!done_) {
            fprintf(stderr, "watchdog: the overlay command hung\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    // Setting done_ ends the loop within one 100 ms step, and join waits for that. A scope left in
    // time therefore costs at most one step.
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Overlay commands 123 (open a presentation) and 124 (desktop) run a host dialog modally while the
// window is hidden, then bring the window back.
TEST_F(WindowTest, OverlayCommandsHideTheWindowWhileTheHostRuns) {
  platform::FakePresentationFactory apps;
  FakeInputRegion region;
  const QString pptx = dir_.filePath("talk.pptx");
  {
    QFile f(pptx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two bytes are enough for a file to pick. The fake presentation factory decides whether it
    // opens.
    f.write("PK");
  }
  WhiteBoard w;
  w.show();
  QAction open(nullptr);
  open.setData(123);
  QAction desktop(nullptr);
  desktop.setData(124);

  // The host runs modally while the window is hidden; it then comes back.
  bool hiddenWhileRunning = false;
  QString overlay;
  // Stands in for the host's modal run. It records whether the window was hidden and which overlay
  // the host's view shows, then rejects, so the host ends at once.
  auto runHost = [&](QDialog* d) {
    hiddenWhileRunning = !w.isVisible();
    auto* view = d->findChild<PPT_GraphicsView*>();
    overlay = !view ? "none" : view->isPresentation() ? "presentation" : "desktop";
    return int(QDialog::Rejected);
  };
  // Queues the file the open-file dialog returns. Its title and filter are checked after the
  // command.
  prompts_.files = {pptx};
  prompts_.dialogs = {runHost};
  w.actionClicked(&open);
  EXPECT_EQ(prompts_.last(FakePrompts::Kind::OpenFile)->title, "Open PPT");
  EXPECT_EQ(prompts_.last(FakePrompts::Kind::OpenFile)->filter, "ppt(*.ppt;*.pptx)");
  EXPECT_TRUE(hiddenWhileRunning);
  EXPECT_EQ(overlay, "presentation");
  EXPECT_TRUE(w.isVisible());
  // The host closed: the application it started is gone.
  EXPECT_FALSE(apps.show->applicationRunning);

  hiddenWhileRunning = false;
  prompts_.dialogs = {runHost};
  w.actionClicked(&desktop);
  EXPECT_TRUE(hiddenWhileRunning);
  EXPECT_EQ(overlay, "desktop");
  EXPECT_TRUE(w.isVisible());

  // A start that fails: its error, no host run, the window stays.
  for (bool creatable : {false, true}) {
    apps.show->creatable = creatable;
    apps.show->opens = false;
    const int dialogs = prompts_.count(FakePrompts::Kind::Dialog);
    const int errors = prompts_.count(FakePrompts::Kind::Information);
    prompts_.files = {pptx};
    {
      Watchdog watchdog(20);
      w.actionClicked(&open);
    }
    EXPECT_EQ(prompts_.count(FakePrompts::Kind::Dialog), dialogs);
    EXPECT_EQ(prompts_.count(FakePrompts::Kind::Information), errors + 1);
    EXPECT_EQ(prompts_.last(FakePrompts::Kind::Information)->title, "Error");
    EXPECT_TRUE(w.isVisible());
  }
  // A cancelled file dialog does nothing.
  const int dialogs = prompts_.count(FakePrompts::Kind::Dialog);
  w.actionClicked(&open);
  EXPECT_EQ(prompts_.count(FakePrompts::Kind::Dialog), dialogs);

  // Yes to exiting and no to saving, so the close goes through and the window is not left open.
  prompts_.answers = {true, false};
  w.close();
}

}  // namespace
