/*
 * Tests ToolbarEx, the toolbar whose actions are added with a numeric id. Actions added that way
 * carry the id as data, their text and icon, and get a tool button. Lookup and enabling by id
 * reach into submenus and stop at the first match. Actions added through plain QToolBar::addAction
 * are left out of this. Retranslation takes texts from a language table that TestLanguage loads
 * from a temporary folder.
 */
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

namespace {

// Writes a language file holding the given "id=text" lines under [Text], resets the table, loads
// the folder and selects "Test"; the destructor resets the table again, so these texts last only
// as long as the object.
class TestLanguage {
 public:
  explicit TestLanguage(const QString& texts) {
    QFile f(dir_.path() + "/Test.dll");
    f.open(QIODevice::WriteOnly);
    f.write(QString("[Title]\nDescription=Test\n[Text]\n" + texts).toUtf8());
    f.close();
    resetLanguageTable();
    loadLanguage(dir_.path());
    setLanguage("Test");
  }
  ~TestLanguage() { resetLanguageTable(); }

 private:
  QTemporaryDir dir_;
};

QIcon redIcon() {
  QPixmap p(8, 8);
  p.fill(Qt::red);
  return QIcon(p);
}

// A toolbar with 124 listed twice, each time under a submenu, and a plain action.
struct Bar {
  // Members are set up in declaration order, so bar exists before the menus and actions that are
  // given it.
  ToolbarEx bar{"Tools", 120};
  MenuEx* first = new MenuEx("First", 130, &bar);
  MenuEx* second = new MenuEx("Second", 140, &bar);
  QAction* play = bar.addAction(redIcon(), "play", 242);
  QAction* firstHolder = bar.addAction(QIcon(), "First", 130);
  QAction* secondHolder = bar.addAction(QIcon(), "Second", 140);
  QAction* inFirst = first->addAction("Shot", 124);
  QAction* inSecond = second->addAction("Shot", 124);
  // Goes around ToolbarEx's own addAction, so this action is never listed; its data of 125 shows
  // that lookup follows the listing and not the data.
  QAction* plain = bar.QToolBar::addAction("Plain");
  Bar() {
    firstHolder->setMenu(first);
    secondHolder->setMenu(second);
    plain->setData(125);
  }
};

TEST(ToolbarEx, AddedActionsCarryDataTextIconAndAButton) {
  Bar b;
  struct Row {
    QAction* action;
    int id;
    const char* text;
    bool icon;
  } rows[] = {{b.play, 242, "play", true}, {b.firstHolder, 130, "First", false}, {b.secondHolder, 140, "Second", false}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.action->data().toInt(), r.id);
    EXPECT_EQ(r.action->text(), QString(r.text));
    EXPECT_EQ(!r.action->icon().isNull(), r.icon) << r.text;
    EXPECT_NE(qobject_cast<QToolButton*>(b.bar.widgetForAction(r.action)), nullptr) << r.text;
  }
  EXPECT_EQ(b.bar.id(), 120);
  EXPECT_EQ(b.bar.windowTitle(), "Tools");
  // Only the actions added with an id are listed, in the order they were added.
  EXPECT_EQ(b.bar.listedActions(), (QList<QAction*>{b.play, b.firstHolder, b.secondHolder}));
  // Built with no title, the bar keeps an empty window title.
  ToolbarEx untitled(nullptr, 402);
  EXPECT_EQ(untitled.id(), 402);
  EXPECT_TRUE(untitled.windowTitle().isEmpty());
}

TEST(ToolbarEx, FindsAndEnablesTheFirstOccurrenceOnly) {
  Bar b;
  EXPECT_EQ(b.bar.findAction(124), b.inFirst);
  // Only inFirst, the first listed action with 124, changes; inSecond keeps its state.
  b.bar.enableAction(124, false);
  EXPECT_FALSE(b.inFirst->isEnabled());
  EXPECT_TRUE(b.inSecond->isEnabled());
  // Plainly added: not listed, so never found or changed by id.
  EXPECT_EQ(b.bar.findAction(125), nullptr);
  b.bar.enableAction(125, false);
  EXPECT_TRUE(b.plain->isEnabled());
  // Menus and toolbars answer the same shared lookups.
  EXPECT_EQ(findListedAction(&b.bar, 242), b.play);
  EXPECT_EQ(findListedAction(b.first, 124), b.inFirst);
  enableListedAction(&b.bar, 242, false);
  EXPECT_FALSE(b.play->isEnabled());
  QObject other;
  EXPECT_EQ(findListedAction(&other, 242), nullptr);
  // Called on an object that is neither a menu nor a toolbar, only to show that the call returns.
  enableListedAction(&other, 242, true);
}

TEST(ToolbarEx, RetranslateWithAndWithoutALanguageText) {
  // Each line maps an id to its text; 130 and 140 are left out on purpose.
  TestLanguage lang("120=Werkzeuge\n242=abspielen\n124=Bildschirmfoto\n");
  Bar b;
  b.bar.retranslate();
  EXPECT_EQ(b.bar.windowTitle(), "Werkzeuge");
  EXPECT_EQ(b.play->text(), "abspielen");
  EXPECT_EQ(b.play->toolTip(), "abspielen");
  // No text for 130: the current text stays, as text and tooltip.
  EXPECT_EQ(b.firstHolder->text(), "First");
  EXPECT_EQ(b.firstHolder->toolTip(), "First");
  EXPECT_EQ(b.inFirst->text(), "Bildschirmfoto");  // submenus retranslate too
  EXPECT_EQ(b.inSecond->text(), "Bildschirmfoto");
  EXPECT_EQ(b.plain->text(), "Plain");
}

TEST(ToolbarEx, PressIsNoDragOfTheBar) {
  QWidget window;
  auto* bar = new ToolbarEx(&window, 1);
  bar->setMovable(true);
  bar->setGeometry(0, 0, 200, 30);
  window.show();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  // The bar is movable, but it leaves the left press ignored instead of starting a drag on it.
  EXPECT_FALSE(press.isAccepted());  // QWidget's handling ignores it
}

}  // namespace
