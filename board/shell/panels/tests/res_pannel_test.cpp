/*
 * Tests the resource dock: its five-tab bar, pages made on the first click of their tab, the
 * classroom tab that stays off until a factory makes a classroom, presses on the title bar, and
 * page and tab bar geometry after a resize. Each test runs on the shared fixture's window and
 * faked 1920 x 1080 desktop. The fixture clears the static default classroom factory before making
 * its dock, so every dock here starts with no classroom factory.
 */
#include "board/shell/panels/res_pannel.h"

#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolTip>

#include "board/objects/common/toolbar_ex.h"
#include "board/shell/panels/attribute_lib.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/panels/resources_lib.h"
#include "board/shell/panels/tests/panels_test_util.h"

namespace {

using panelstest::PanelFixture;

class DockTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // The default factory is static and reaches docks made after it is set, so one left over from
    // another test would give this dock a classroom factory; clearing it first keeps the classroom
    // tab off.
    ResPannel::setDefaultClassroomFactory({});
    makeDock();
    window->show();
    QCoreApplication::processEvents();
  }
  QAction* tab(int id) const { return dock->tabBar()->findAction(id); }
  // Lists which of the five listed tab ids are checked, in tab order, so a test can assert that
  // exactly one tab is checked.
  QList<int> checkedTabs() const {
    QList<int> ids;
    for (int id : {140, 141, 142, 144, 145})
      if (tab(id)->isChecked()) ids << id;
    return ids;
  }
};

TEST_F(DockTest, StartsOnThePageListWithFiveTabsAndTheClassroomOff) {
  QList<int> ids;
  for (QAction* a : dock->tabBar()->listedActions()) ids << a->data().toInt();
  EXPECT_EQ(ids, (QList<int>{140, 141, 142, 144, 145}));
  // The bar's own id differs from its tabs' ids. Only the page list exists at the start; the other
  // pages stay null until their tab is first triggered.
  EXPECT_EQ(dock->tabBar()->id(), 100);
  EXPECT_EQ(tab(144)->text(), "Web Resources");
  EXPECT_EQ(dock->windowTitle(), "Resources library");
  EXPECT_EQ(checkedTabs(), QList<int>{140});
  EXPECT_FALSE(tab(145)->isEnabled());
  EXPECT_EQ(dock->currentPage(), dock->pageList());
  EXPECT_EQ(dock->pageList()->parentWidget(), dock);
  EXPECT_EQ(dock->pageList()->thumbs().size(), view->pages().size());
  EXPECT_FALSE(dock->attributeLib());
  EXPECT_FALSE(dock->resourcesLib());
  EXPECT_FALSE(dock->webLib());
  EXPECT_FALSE(dock->classroomLib());
}

TEST_F(DockTest, FirstClickMakesThePageAndLaterClicksShowTheSameOne) {
  struct Case {
    int id;
    std::function<QWidget*()> page;
  };
  // The page list comes last, so its tab is pressed after two other pages were shown and must be
  // shown again, not made again.
  const Case cases[] = {
      {141, [&] { return static_cast<QWidget*>(dock->attributeLib()); }},
      {142, [&] { return static_cast<QWidget*>(dock->resourcesLib()); }},
      {140, [&] { return static_cast<QWidget*>(dock->pageList()); }},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      // Hiding any tooltip first makes sure the text checked below comes from this trigger and not
      // from the round before.
      QToolTip::hideText();
      tab(c.id)->trigger();
      QWidget* page = c.page();
      ASSERT_TRUE(page) << c.id;
      EXPECT_EQ(dock->currentPage(), page) << c.id;
      EXPECT_TRUE(page->isVisible()) << c.id;
      EXPECT_EQ(page->parentWidget(), dock) << c.id;
      EXPECT_EQ(page->geometry(), dock->pageRect()) << c.id;
      EXPECT_EQ(checkedTabs(), QList<int>{c.id}) << c.id;
      // The tooltip shows every time, the page already shown or not.
      EXPECT_EQ(QToolTip::text(), tab(c.id)->toolTip()) << c.id << " round " << round;
    }
  }
  // One more trigger after other pages were shown returns the same attribute library pointer, so a
  // page is made only once.
  QWidget* attributes = dock->attributeLib();
  tab(141)->trigger();
  EXPECT_EQ(dock->attributeLib(), attributes);
}

TEST_F(DockTest, ClassroomTabWaitsForTheFirstClassroomAndKeepsItsName) {
  // Without a factory nothing is made and the tab stays off.
  EXPECT_FALSE(dock->createClassroom("Class A"));
  EXPECT_FALSE(tab(145)->isEnabled());
  // A click on the disabled tab's button changes nothing, so the page list stays current.
  QTest::mouseClick(dock->tabBar()->widgetForAction(tab(145)), Qt::LeftButton);
  EXPECT_EQ(checkedTabs(), QList<int>{140});
  EXPECT_EQ(dock->currentPage(), dock->pageList());

  QStringList made;
  dock->setClassroomFactory([&](const QString& name, QWidget* parent) -> QWidget* {
    made << name;
    return new QLabel(name, parent);
  });
  QWidget* first = dock->createClassroom("Class A");
  ASSERT_TRUE(first);
  EXPECT_TRUE(tab(145)->isEnabled());
  EXPECT_EQ(checkedTabs(), QList<int>{145});
  EXPECT_EQ(dock->currentPage(), first);
  EXPECT_EQ(first->geometry(), dock->pageRect());
  EXPECT_EQ(dock->classroomLib(), first);

  tab(140)->trigger();
  // A second request returns the first classroom, does not call the factory again, keeps the first
  // name and checks the classroom tab again.
  EXPECT_EQ(dock->createClassroom("Class B"), first);
  EXPECT_EQ(made, QStringList{"Class A"});
  EXPECT_EQ(static_cast<QLabel*>(first)->text(), "Class A");
  EXPECT_EQ(checkedTabs(), QList<int>{145});
  tab(140)->trigger();
  tab(145)->trigger();
  EXPECT_EQ(dock->currentPage(), first);
}

TEST_F(DockTest, DefaultFactoryReachesDocksMadeLater) {
  ResPannel::setDefaultClassroomFactory([](const QString& name, QWidget* parent) { return new QLabel(name, parent); });
  ResPannel later(window.get());
  // Clearing the default after `later` was made leaves `later` with its factory, while the
  // fixture's dock, made earlier, still has none.
  ResPannel::setDefaultClassroomFactory({});
  EXPECT_TRUE(later.hasClassroomFactory());
  EXPECT_TRUE(later.createClassroom("Room"));
  EXPECT_FALSE(dock->hasClassroomFactory());
}

TEST_F(DockTest, TitleBarPressesHideToggleOrPassOn) {
  DockTitleBar* bar = dock->dockTitleBar();
  ASSERT_GT(bar->width(), 100);
  EXPECT_EQ(bar->minimumSizeHint(), QSize(260, 28));
  const auto press = [&](int fromRight) {
    const QPoint at(bar->rect().right() - fromRight, 5);
    QMouseEvent event(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent unaccepted, so isAccepted afterwards tells whether the title bar handled the press or
    // passed it on.
    event.setAccepted(false);
    QCoreApplication::sendEvent(bar, &event);
    return event.isAccepted();
  };
  struct Case {
    int fromRight;
    bool hides;
    bool toggles;
  };
  // Worked: pixels 0 to 29 from the right edge hide the dock, 30 to 49 set the minimum width, and
  // 50 or more are passed on without effect.
  const Case cases[] = {{0, true, false}, {29, true, false}, {30, false, true}, {49, false, true},
                        {50, false, false}, {120, false, false}};
  for (const Case& c : cases) {
    dock->show();
    dock->setMinimumWidth(0);
    dock->resize(300, 700);
    QCoreApplication::processEvents();
    const bool accepted = press(c.fromRight);
    EXPECT_EQ(accepted, c.hides || c.toggles) << c.fromRight;
    EXPECT_EQ(dock->isHidden(), c.hides) << c.fromRight;
    EXPECT_EQ(dock->minimumWidth(), c.toggles ? 1820 : 0) << c.fromRight;
  }
  // A dock 300 wide on a 1920 desktop: 1820 first, then 260.
  dock->show();
  dock->setMinimumWidth(0);
  dock->resize(300, 700);
  press(35);
  EXPECT_EQ(dock->minimumWidth(), 1820);
  EXPECT_GE(dock->width(), 1820);
  // A second press in the same area sets the minimum to 260, the width of the title bar's minimum
  // size hint.
  press(35);
  EXPECT_EQ(dock->minimumWidth(), 260);
}

TEST_F(DockTest, ResizePlacesEveryPageAndTheTabBar) {
  tab(141)->trigger();
  tab(142)->trigger();
  for (const QSize size : {QSize(400, 600), QSize(280, 900)}) {
    dock->resize(size);
    // The tab bar leaves 10 pixels on the left and 1 on the right: a dock 400 wide gives a bar 389
    // wide.
    EXPECT_EQ(dock->tabBar()->width(), size.width() - 11);
    EXPECT_EQ(dock->tabBar()->x(), 10);
    const QRect area = dock->pageRect();
    // Under the 28-pixel title bar and the 44-pixel tab bar.
    EXPECT_EQ(area, QRect(2, 72, size.width() - 4, size.height() - 74));
    for (QWidget* page : {static_cast<QWidget*>(dock->pageList()), static_cast<QWidget*>(dock->attributeLib()),
                          static_cast<QWidget*>(dock->resourcesLib())})
      EXPECT_EQ(page->geometry(), area);
  }
}

}  // namespace
