/*
 * Tests a frameless, always-on-top, translucent float window that holds two toolbars and a file
 * menu, built from a menu file, and turns pointer input into collapse, orientation, menu and drag
 * behaviour. The fixture fixes the desktop at 1920 x 1080, so the default placement can be
 * computed. Its helpers send synthetic mouse events straight to the window and collect the ids
 * that actionSignals carries. Hit rectangles exist only after a paint, so the tests call show and
 * repaint before they click, and again after each layout switch.
 */
#include "board/shell/window/float_toolbar.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/resources/board_resources.h"

namespace {

class FloatBar : public ::testing::Test {
 protected:
  // The window's default position depends on the desktop width, and 1920 gives x = (1920 - 462) /
  // 2 = 729 in the first test.
  void SetUp() override {
    initBoardResources();
    setDesktopSizeForTest(1920, 1080);
  }
  // Resets the desktop size and formula availability so the next test's constructors see neither
  // value.
  void TearDown() override {
    setDesktopSizeForTest(0, 0);
    setFormulaInputAvailable(false);
  }

  // Sends a mouse event with its screen position from the window's place.
  static void mouse(FloatToolbar& bar, QEvent::Type type, const QPoint& local) {
    // A release reports no held buttons, while a press or a move reports the left button held, as
    // a real drag would.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The event's own button is NoButton for a move, because moving changes no button; the screen
    // position comes from mapToGlobal so the window's drag code sees the global pointer.
    QMouseEvent e(type, local, local, bar.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  held, Qt::NoModifier);
    QApplication::sendEvent(&bar, &e);
  }
  // Press at `at`, move the pointer by `by` in one move, release there.
  static void pressMoveRelease(FloatToolbar& bar, const QPoint& at, const QPoint& by) {
    // Taken before any event is sent, because the window follows the pointer during the move;
    // later points are mapped back from this fixed global point.
    const QPoint pressGlobal = bar.mapToGlobal(at);
    mouse(bar, QEvent::MouseButtonPress, at);
    // mapFromGlobal runs before the move is delivered, so a press at (54, 31) with by = (9, 0)
    // moves to (63, 31); once the window has followed, the release maps back to (54, 31).
    mouse(bar, QEvent::MouseMove, bar.mapFromGlobal(pressGlobal + by));
    mouse(bar, QEvent::MouseButtonRelease, bar.mapFromGlobal(pressGlobal + by));
  }
  // An empty rectangle still has a centre, which is how a click before the first paint lands
  // somewhere.
  static void click(FloatToolbar& bar, const QRect& target) { pressMoveRelease(bar, target.center(), QPoint()); }

  // Collects what actionSignals carries, by id.
  static QList<int> emitted(FloatToolbar& bar, const std::function<void()>& act) {
    QList<int> ids;
    // The lambda captures the local list by reference, so the connection is removed before
    // returning.
    auto c = QObject::connect(&bar, &FloatToolbar::actionSignals, [&](QAction* a) { ids << a->data().toInt(); });
    act();
    // Delivers anything triggered through queued or posted events before the ids are read.
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    return ids;
  }
  // Ids in the toolbar's listed order, so the comparisons also check ordering.
  static QList<int> ids(const ToolbarEx* bar) {
    QList<int> out;
    for (QAction* a : bar->listedActions()) out << a->data().toInt();
    return out;
  }
  // Returns the first entry with the id, or nullptr when the menu has none.
  static QAction* entry(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
      if (a->data().toInt() == id) return a;
    return nullptr;
  }
};

TEST_F(FloatBar, BuiltFromTheShippedMenuFile) {
  FloatToolbar bar;
  EXPECT_TRUE(bar.isWindow());
  EXPECT_TRUE(bar.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(bar.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(bar.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(bar.size(), QSize(462, 142));
  // Centred on the 1920-wide test desktop and 100 px from the top.
  EXPECT_EQ(bar.pos(), QPoint((1920 - 462) / 2, 100));
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_EQ(bar.orientation(), FloatToolbar::Horizontal);

  ASSERT_TRUE(bar.topToolbar() && bar.bottomToolbar());
  EXPECT_EQ(bar.topToolbar()->id(), 1001);
  EXPECT_EQ(bar.bottomToolbar()->id(), 1002);
  EXPECT_EQ(ids(bar.topToolbar()), QList<int>({180, 190, 230, 250, 210, 90, 110, 290, 330, 260, 280}));
  EXPECT_EQ(ids(bar.bottomToolbar()), QList<int>({49, 50, 21, 22, 72, 73, 78, 79, 242, 404, 81}));
  EXPECT_EQ(bar.topToolbar()->iconSize(), QSize(32, 32));
  EXPECT_FALSE(bar.topToolbar()->isMovable());
  auto* pages = qobject_cast<MenuEx*>(bar.topToolbar()->findAction(180)->menu());
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->listedActions().size(), 3);
  EXPECT_TRUE(bar.topToolbar()->findAction(125));  // in the tools button's menu
  EXPECT_FALSE(bar.bottomToolbar()->findAction(49)->menu());

  ASSERT_TRUE(bar.fileMenu());
  EXPECT_EQ(bar.fileMenu()->id(), 888);
  EXPECT_EQ(bar.fileMenu()->title(), "file");
  QList<int> file;
  QStringList texts;
  for (QAction* a : bar.fileMenu()->listedActions()) {
    file << a->data().toInt();
    texts << a->text();
    EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
  }
  EXPECT_EQ(file, QList<int>({2, 3, 4, 5, 6, 7, 8, 10}));
  // Index 2 holds the entry with id 4.
  EXPECT_EQ(texts.value(2), "Save");  // no language file: the built-in texts
}

TEST_F(FloatBar, FormulaInputFollowsItsAvailability) {
  // Availability is read when the window is built, so each pass builds a fresh window.
  for (bool available : {false, true}) {
    setFormulaInputAvailable(available);
    FloatToolbar bar;
    ASSERT_TRUE(bar.topToolbar()->findAction(122));
    EXPECT_EQ(bar.topToolbar()->findAction(122)->isEnabled(), available);
  }
  FloatToolbar bar;
  // enableAction finds the id in either toolbar: 49 is on the bottom one, 122 on the top one.
  bar.enableAction(49, false);
  bar.enableAction(122, true);
  EXPECT_FALSE(bar.bottomToolbar()->findAction(49)->isEnabled());
  EXPECT_TRUE(bar.topToolbar()->findAction(122)->isEnabled());
}

TEST_F(FloatBar, MenuFileWithoutTheSectionGivesEmptyToolbars) {
  QTemporaryDir dir;
  const QString path = dir.filePath("menu.xml");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A floatToolbars section with one toolbar: it becomes the top toolbar and the bottom one stays
  // empty.
  f.write(R"(<main><menus/><toolbars/><floatToolbars><toolbar caption="top" id="7"><action caption="a" id="49" icon=""/></toolbar></floatToolbars></main>)");
  f.close();
  FloatToolbar one(path, nullptr);
  EXPECT_EQ(ids(one.topToolbar()), QList<int>{49});
  EXPECT_TRUE(ids(one.bottomToolbar()).isEmpty());
  FloatToolbar none(dir.filePath("missing.xml"), nullptr);
  EXPECT_TRUE(ids(none.topToolbar()).isEmpty());
  EXPECT_TRUE(ids(none.bottomToolbar()).isEmpty());
  // With no readable menu file the toolbars are empty, but the file menu still has its 8 built-in
  // entries.
  EXPECT_EQ(none.fileMenu()->listedActions().size(), 8);
}

// Each orientation: window size, toolbars, and the click rectangles a paint stores.
TEST_F(FloatBar, GeometryPerOrientation) {
  // Expected geometry per orientation, in window coordinates.
  const struct {
    FloatToolbar::Orientation orientation;
    QSize size;
    QRect top, bottom, logo, collapse, turn, menu;
    Qt::Orientation toolbars;
  } cases[] = {
      {FloatToolbar::Horizontal, {462, 142}, {15, 45, 462, 46}, {15, 90, 462, 46}, {15, 12, 80, 40},
       {106, 18, 28, 28}, {146, 18, 28, 28}, {186, 18, 28, 28}, Qt::Horizontal},
      {FloatToolbar::Vertical, {120, 530}, {15, 87, 46, 530}, {60, 87, 46, 530}, {20, 12, 80, 40},
       {6, 56, 28, 28}, {46, 56, 28, 28}, {86, 56, 28, 28}, Qt::Vertical},
  };
  FloatToolbar bar;
  EXPECT_EQ(bar.hitRects().logo, QRect());  // nothing painted yet
  bar.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    // switchLayout toggles, so it is called only when the orientation differs from the case.
    if (bar.orientation() != c.orientation) bar.switchLayout();
    ASSERT_EQ(bar.orientation(), c.orientation);
    EXPECT_EQ(bar.size(), c.size);
    EXPECT_EQ(bar.topToolbar()->geometry(), c.top);
    EXPECT_EQ(bar.bottomToolbar()->geometry(), c.bottom);
    EXPECT_EQ(bar.topToolbar()->orientation(), c.toolbars);
    EXPECT_EQ(bar.bottomToolbar()->orientation(), c.toolbars);
    // The hit rectangles are stored during painting, so they are read only after a synchronous
    // repaint.
    bar.repaint();
    EXPECT_EQ(bar.hitRects().logo, c.logo);
    EXPECT_EQ(bar.hitRects().collapseButton, c.collapse);
    EXPECT_EQ(bar.hitRects().orientationButton, c.turn);
    EXPECT_EQ(bar.hitRects().menuButton, c.menu);
    // layoutOf returns the static layout without a window, and its logo matches the painted one.
    const FloatToolbar::Layout& l = FloatToolbar::layoutOf(c.orientation);
    EXPECT_EQ(l.logo, c.logo);
    EXPECT_EQ(l.collapsed.height(), 53);

    // The panel and the buttons are drawn; around them the window stays see-through.
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The top-left corner and a point near the right edge at y = 20 lie outside the drawn panel.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(c.size.width() - 2, 20)), 0);
    EXPECT_GT(qAlpha(image.pixel(c.logo.center())), 0);
    // A point 9 px right of the collapse button's centre must still be drawn.
    EXPECT_GT(qAlpha(image.pixel(c.collapse.center() + QPoint(9, 0))), 0);
  }
}

TEST_F(FloatBar, AnimationSteps) {
  // Expanding from the collapsed logo: 36 x 8 at a time, each side stopping on its own.
  const QVector<QSize> expand = FloatToolbar::animationSteps({96, 53}, {462, 142});
  ASSERT_EQ(expand.size(), 12);
  // Step i adds 36 to the width and 8 to the height: at i = 9 that gives 96 + 360 = 456 and 53 +
  // 80 = 133.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expand[i], QSize(96 + 36 * (i + 1), 53 + 8 * (i + 1))) << i;
  EXPECT_EQ(expand[9], QSize(456, 133));
  // Adding 36 to 456 would pass 462, so the width stops at 462 while the height goes on to 141 and
  // then 142.
  EXPECT_EQ(expand[10], QSize(462, 141));
  EXPECT_EQ(expand[11], QSize(462, 142));
  const QVector<QSize> collapse = FloatToolbar::animationSteps({462, 142}, {96, 53});
  // Collapsing runs the other way: 462 - 36 = 426 and 142 - 8 = 134.
  EXPECT_EQ(collapse.first(), QSize(426, 134));
  EXPECT_EQ(collapse.last(), QSize(96, 53));
  // Upright: the width stays, steps of at least one.
  const QVector<QSize> upright = FloatToolbar::animationSteps({120, 530}, {120, 53});
  EXPECT_EQ(upright.size(), 11);
  for (const QSize& s : upright) EXPECT_EQ(s.width(), 120);
  // A 7 px difference takes 7 steps, one pixel each.
  EXPECT_EQ(FloatToolbar::animationSteps({120, 60}, {120, 53}).size(), 7);
  EXPECT_TRUE(FloatToolbar::animationSteps({96, 53}, {96, 53}).isEmpty());
}

// The window passes through every step, painted, and ends in its state.
TEST_F(FloatBar, CollapseAndExpandAnimateTheWindow) {
  FloatToolbar bar;
  bar.show();
  QList<QSize> painted;
  // Records the window size at every paint event; returning false lets the paint go ahead.
  struct Watch : QObject {
    QList<QSize>* sizes;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) sizes->append(static_cast<QWidget*>(o)->size());
      return false;
    }
  } watch;
  watch.sizes = &painted;
  bar.installEventFilter(&watch);

  // The animation runs before setCollapsed returns, so the final size can be checked on the next
  // line.
  bar.setCollapsed(true);
  EXPECT_TRUE(bar.isCollapsed());
  EXPECT_EQ(bar.size(), QSize(96, 53));
  EXPECT_FALSE(bar.topToolbar()->isVisible());
  EXPECT_FALSE(bar.bottomToolbar()->isVisible());
  EXPECT_EQ(bar.hitRects().logo, QRect(15, 12, 80, 40));

  painted.clear();
  bar.setCollapsed(false);
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_TRUE(bar.topToolbar()->isVisible());
  QList<QSize> expected;
  for (const QSize& s : FloatToolbar::animationSteps({96, 53}, {462, 142})) expected << s;
  expected << QSize(462, 142);  // the closing repaint
  EXPECT_EQ(painted, expected);

  bar.switchLayout();
  bar.setCollapsed(true);
  // The vertical layout keeps its 120 px width when collapsed.
  EXPECT_EQ(bar.size(), QSize(120, 53));
  EXPECT_EQ(bar.orientation(), FloatToolbar::Vertical);
  bar.setCollapsed(false);
  EXPECT_EQ(bar.size(), QSize(120, 530));
}

TEST_F(FloatBar, ClicksOnTheLogoAndTheButtons) {
  QWidget board;
  board.show();
  FloatToolbar bar;
  // The logo hides and shows this widget, while the collapse button leaves it alone.
  bar.setMainWindow(&board);
  // Before the first paint no rectangle is set: a click on the logo does nothing.
  click(bar, FloatToolbar::layoutOf(FloatToolbar::Horizontal).logo);
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_TRUE(board.isVisible());
  bar.move(0, 100);  // the file menu fits on the small test screen
  bar.show();
  bar.repaint();

  // The collapse button keeps the board.
  click(bar, bar.hitRects().collapseButton);
  EXPECT_TRUE(bar.isCollapsed());
  EXPECT_TRUE(board.isVisible());
  click(bar, bar.hitRects().logo);
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_TRUE(board.isVisible());

  // The logo takes the board away and brings it back.
  click(bar, bar.hitRects().logo);
  EXPECT_TRUE(bar.isCollapsed());
  EXPECT_FALSE(board.isVisible());
  EXPECT_TRUE(bar.isVisible());
  click(bar, bar.hitRects().logo);
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_TRUE(board.isVisible());
  EXPECT_EQ(bar.size(), QSize(462, 142));

  // The menu button opens the file menu at its bottom-right corner.
  click(bar, bar.hitRects().menuButton);
  EXPECT_TRUE(bar.fileMenu()->isVisible());
  // The menu opens with its top-left at the global bottom-right corner of the menu button.
  EXPECT_EQ(bar.fileMenu()->pos(), bar.mapToGlobal(bar.hitRects().menuButton.bottomRight()));
  bar.fileMenu()->hide();

  // The orientation button turns it upright and back.
  click(bar, bar.hitRects().orientationButton);
  EXPECT_EQ(bar.orientation(), FloatToolbar::Vertical);
  EXPECT_EQ(bar.size(), QSize(120, 530));
  // The vertical layout puts the orientation button at (46, 56), so the rectangles must be
  // repainted before clicking it again.
  bar.repaint();
  click(bar, bar.hitRects().orientationButton);
  EXPECT_EQ(bar.orientation(), FloatToolbar::Horizontal);

  // A click on the panel away from the buttons does nothing.
  bar.repaint();
  // (300, 30) lies right of the buttons, which end at x = 214, and above the top toolbar, which
  // starts at y = 45.
  click(bar, QRect(300, 30, 1, 1));
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_EQ(bar.orientation(), FloatToolbar::Horizontal);
}

TEST_F(FloatBar, NinePixelsClickTenPixelsDrag) {
  FloatToolbar bar;
  bar.show();
  bar.repaint();
  const QPoint start = bar.pos();
  const QPoint logo = bar.hitRects().logo.center();
  // 9 px (Euclidean) is still a click on what lies under the release point.
  pressMoveRelease(bar, logo, QPoint(9, 0));
  EXPECT_TRUE(bar.isCollapsed());
  EXPECT_EQ(bar.pos(), start + QPoint(9, 0));  // it followed the pointer meanwhile
  EXPECT_FALSE(bar.isDragging());
  bar.setCollapsed(false);

  const QPoint moved = bar.pos();
  // sqrt(6² + 8²) = 10, which is at the drag threshold, so no click happens.
  pressMoveRelease(bar, logo, QPoint(6, 8));  // 10 px: a drag only
  EXPECT_FALSE(bar.isCollapsed());
  EXPECT_EQ(bar.pos(), moved + QPoint(6, 8));
  EXPECT_FALSE(bar.isDragging());

  pressMoveRelease(bar, logo, QPoint(-200, 300));
  // The window sat at moved + (6, 8) and then follows (-200, 300), ending at moved + (-194, 308).
  EXPECT_EQ(bar.pos(), moved + QPoint(-194, 308));
}

TEST_F(FloatBar, PressOnAToolbarNeverDrags) {
  FloatToolbar bar;
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  bar.repaint();
  const QPoint start = bar.pos();
  QWidget* button = bar.bottomToolbar()->widgetForAction(bar.bottomToolbar()->findAction(49));
  ASSERT_TRUE(button);
  // Through the window, as the pointer would: the button takes the press.
  const QPoint onButton = button->mapTo(&bar, button->rect().center());
  // Sent through the window handle so Qt routes the press to the child button under it rather than
  // to the float window.
  QTest::mousePress(bar.windowHandle(), Qt::LeftButton, {}, onButton);
  EXPECT_FALSE(bar.isDragging());
  QTest::mouseRelease(bar.windowHandle(), Qt::LeftButton, {}, onButton);
  // The toolbar's free space below its buttons hands the press on; still no drag.
  mouse(bar, QEvent::MouseButtonPress, bar.bottomToolbar()->geometry().topLeft() + QPoint(2, 2));
  EXPECT_FALSE(bar.isDragging());
  mouse(bar, QEvent::MouseMove, QPoint(300, 300));
  mouse(bar, QEvent::MouseButtonRelease, QPoint(300, 300));
  EXPECT_EQ(bar.pos(), start);
  EXPECT_FALSE(bar.isCollapsed());
}

TEST_F(FloatBar, CommandsLeaveOnce) {
  FloatToolbar bar;
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // A plain button.
  EXPECT_EQ(emitted(bar, [&] { bar.bottomToolbar()->findAction(81)->trigger(); }), QList<int>{81});
  // A button with a menu opens it and sends nothing.
  QAction* pages = bar.topToolbar()->findAction(180);
  EXPECT_TRUE(emitted(bar, [&] { pages->trigger(); }).isEmpty());
  EXPECT_TRUE(pages->menu()->isVisible());
  pages->menu()->hide();
  // An entry chosen from the button's own popup comes once, not again through the toolbar.
  auto* button = qobject_cast<QToolButton*>(bar.topToolbar()->widgetForAction(pages));
  ASSERT_TRUE(button);
  // showMenu and exec block in their own event loop, so the click on the entry is scheduled to run
  // inside that loop.
  QTimer::singleShot(50, [&] {
    QMenu* menu = pages->menu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry(menu, 181)).center());
  });
  EXPECT_EQ(emitted(bar, [&] { button->showMenu(); }), QList<int>{181});
  // "Save" from the file menu.
  QTimer::singleShot(50, [&] {
    QMenu* menu = bar.fileMenu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry(menu, 4)).center());
  });
  // The file menu's exec opens it at a global point and returns once the timer's click has chosen
  // Save.
  EXPECT_EQ(emitted(bar, [&] { bar.fileMenu()->exec(bar.mapToGlobal(QPoint(200, 45))); }), QList<int>{4});
}

TEST_F(FloatBar, RetranslateCoversTheToolbarsNotTheFileMenu) {
  FloatToolbar bar;
  QAction* select = bar.bottomToolbar()->findAction(49);
  QAction* save = bar.fileMenu()->findAction(4);
  select->setText("old");
  save->setText("old");
  QTemporaryDir dir;
  QFile f(dir.filePath("English.dll"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A language file with a Text section that maps ids 49 and 4 to new texts.
  f.write("[Title]\nDescription=English\n\n[Text]\n49=\"Pick\"\n4=\"Keep\"\n");
  f.close();
  loadLanguage(dir.path());
  bar.retranslate();
  EXPECT_EQ(select->text(), "Pick");
  EXPECT_EQ(select->toolTip(), "Pick");
  EXPECT_EQ(save->text(), "old");
  // Clears the loaded table so later tests see the built-in texts again.
  resetLanguageTable();
}

}  // namespace
