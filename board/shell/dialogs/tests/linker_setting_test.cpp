/*
 * Drives the link dialog over a GraphicsView of three pages, with the fixture's prompts and a
 * FakeDesktopOpener recording what the dialog asks for. The tests cover a web, file or page link
 * going in and coming back unchanged, and the page list of thumbnails with its chosen item. They
 * also check that the three checkable group boxes exclude one another, which addresses the test
 * button opens, and what file browsing accepts. The remaining tests cover sizing, rejection, and
 * the view's link command, which copies an accepted setting into the single selected, unlocked
 * object.
 */
#include "board/shell/dialogs/linker_setting.h"

#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyleOptionGroupBox>

#include <memory>

#include "board/objects/figure_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/dialogs/tests/dialog_test_util.h"
#include "board/shell/view/graphics_view.h"
#include "platform/opener/fake_desktop_opener.h"

namespace {

class LinkerTest : public dialogtest::DialogFixture {
 protected:
  // The view starts with one page, and two more make three; the assert guards the page count that
  // later tests compare the list against.
  void SetUp() override {
    DialogFixture::SetUp();
    window = std::make_unique<QWidget>();
    view = new GraphicsView(window.get());
    view->newPage();
    view->newPage();
    ASSERT_EQ(view->pages().size(), 3);
  }
  // The window, and the view it owns as a child, are deleted before the fixture's own teardown
  // runs.
  void TearDown() override {
    window.reset();
    DialogFixture::TearDown();
  }
  // The id of the i-th page in view order, written as a number, is the text of a page link.
  int pageId(int i) const { return view->pages().at(i)->pageId(); }
  // A user's click on a group box's check box.
  static void clickGroup(QGroupBox* group) {
    // The option is built like the group box's own, so that the style reports where the check box
    // is drawn. Clicking its centre then goes through the widget's mouse handling as a user's
    // click does, unlike calling setChecked.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.subControls = QStyle::SC_GroupBoxCheckBox;
    option.text = group->title();
    option.features = QStyleOptionFrame::None;
    option.state |= QStyle::State_On;
    const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
    QTest::mouseClick(group, Qt::LeftButton, Qt::NoModifier, box.center());
  }

  std::unique_ptr<QWidget> window;
  GraphicsView* view = nullptr;
  // Keeps in opened each address that the dialog's test button passes on to be opened.
  platform::FakeDesktopOpener opener;
};

TEST_F(LinkerTest, ALinkPutInAndAcceptedUntouchedComesBackUnchanged) {
  struct Case {
    int type;
    QString linker;
    int trigger;
    int wantType;
    QString wantLinker;
    int wantTrigger;
  };
  // A page link's text is the page's id, here that of the second page.
  const QString page = QString::number(pageId(1));
  QList<Case> cases;
  for (int trigger : {0, 1}) {
    cases << Case{1, "https://example.com/a", trigger, 1, "https://example.com/a", trigger};
    cases << Case{2, "/home/teacher/plan.pdf", trigger, 2, "/home/teacher/plan.pdf", trigger};
    cases << Case{3, page, trigger, 3, page, trigger};
  }
  // These are the edge cases. Type 0 and the unknown type 5 come back as a web link (1) with empty
  // text, keeping their trigger. A web link with trigger 2 comes back with trigger 0.
  cases << Case{0, "ignored", 0, 1, "", 0} << Case{5, "ignored", 1, 1, "", 1} << Case{1, "x", 2, 1, "x", 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(QString("type %1 trigger %2").arg(c.type).arg(c.trigger)));
    LinkerSetting dialog(view);
    dialog.setLinkerSetting(c.type, c.linker, c.trigger);
    dialog.show();
    // The dialog is accepted untouched, and the values are read back from it afterwards.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.linkerType(), c.wantType);
    EXPECT_EQ(dialog.linker(), c.wantLinker);
    EXPECT_EQ(dialog.linkerTrigger(), c.wantTrigger);
  }
}

TEST_F(LinkerTest, APageLinkShowsEveryPageWithTheLinkedOneChosen) {
  LinkerSetting dialog(view);
  dialog.setLinkerSetting(3, QString::number(pageId(2)), 0);
  EXPECT_FALSE(dialog.webGroup()->isChecked());
  EXPECT_FALSE(dialog.fileGroup()->isChecked());
  EXPECT_TRUE(dialog.pageGroup()->isChecked());
  // Each thumbnail pairs a page with its list item, in the view's page order.
  ASSERT_EQ(dialog.pageThumbs().size(), 3);
  ASSERT_EQ(dialog.pageList()->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialog.pageThumbs()[i].page, view->pages()[i]);
    EXPECT_EQ(dialog.pageThumbs()[i].item, dialog.pageList()->item(i));
    EXPECT_TRUE(dialog.pageList()->item(i)->text().isEmpty());
    EXPECT_FALSE(dialog.pageList()->item(i)->icon().isNull());
  }
  // The linked page, the third, is both the only selected item and the current one.
  EXPECT_EQ(dialog.pageList()->selectedItems(), QList<QListWidgetItem*>{dialog.pageList()->item(2)});
  EXPECT_EQ(dialog.pageList()->currentItem(), dialog.pageList()->item(2));
  // The thumbnails keep the desktop's shape at a height of 100.
  EXPECT_EQ(dialog.pageList()->iconSize(), QSize(177, 100));

  // The user picks another page.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The first item is scrolled into view and events are processed, so visualItemRect gives an
  // on-screen rectangle for the click.
  dialog.pageList()->scrollToItem(dialog.pageList()->item(0));
  QCoreApplication::processEvents();
  const QRect first = dialog.pageList()->visualItemRect(dialog.pageList()->item(0));
  QTest::mouseClick(dialog.pageList()->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  // Clicking a thumbnail makes that page's id the link text.
  EXPECT_EQ(dialog.linker(), QString::number(pageId(0)));
}

TEST_F(LinkerTest, APageThatNoLongerExistsLeavesNoPageChosen) {
  // These ids name no page: a number that is not a page id, text that is not a number, and an
  // empty string.
  for (const QString& gone : {QString("12345"), QString("abc"), QString()}) {
    LinkerSetting dialog(view);
    dialog.setLinkerSetting(3, gone, 1);
    // The page group is still checked and the list still filled, but no item is chosen and the
    // link text is empty.
    EXPECT_TRUE(dialog.pageGroup()->isChecked());
    EXPECT_EQ(dialog.pageList()->count(), 3);
    EXPECT_TRUE(dialog.pageList()->selectedItems().isEmpty());
    EXPECT_EQ(dialog.linkerType(), 3);
    EXPECT_EQ(dialog.linker(), "");
    // A current item that the list takes for itself (on focus) is no choice.
    dialog.pageList()->selectionModel()->setCurrentIndex(dialog.pageList()->model()->index(0, 0),
                                                         QItemSelectionModel::NoUpdate);
    EXPECT_EQ(dialog.linker(), "");
  }
}

TEST_F(LinkerTest, AClickOnAGroupTurnsTheOthersOff) {
  LinkerSetting dialog(view);
  dialog.setLinkerSetting(1, "https://example.com", 0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  // Checking the page group unchecks the web group and fills the page list.
  clickGroup(dialog.pageGroup());
  EXPECT_TRUE(dialog.pageGroup()->isChecked());
  EXPECT_FALSE(dialog.webGroup()->isChecked());
  EXPECT_EQ(dialog.pageList()->count(), 3);  // filled when checked
  EXPECT_EQ(dialog.linkerType(), 3);

  clickGroup(dialog.fileGroup());
  EXPECT_TRUE(dialog.fileGroup()->isChecked());
  EXPECT_FALSE(dialog.pageGroup()->isChecked());
  EXPECT_EQ(dialog.linkerType(), 2);

  // Unchecking the only checked group leaves none: no link.
  clickGroup(dialog.fileGroup());
  // None of the three groups is checked, so the type is 0 and the text is empty.
  EXPECT_FALSE(dialog.webGroup()->isChecked() || dialog.fileGroup()->isChecked() || dialog.pageGroup()->isChecked());
  EXPECT_EQ(dialog.linkerType(), 0);
  EXPECT_EQ(dialog.linker(), "");
}

TEST_F(LinkerTest, LinkerTestOpensOnlyWebAddresses) {
  struct Case {
    const char* address;
    // Here boxes counts the information prompts shown and opened counts the addresses handed on.
    // Empty, file: and javascript: addresses get a prompt and open nothing; https: and mailto:
    // open once, exactly as typed.
    int boxes;
    int opened;
  } cases[] = {
      {"", 1, 0},
      {"file:///etc/passwd", 1, 0},
      {"javascript:alert(1)", 1, 0},
      {"https://example.com/lesson", 0, 1},
      {"mailto:class@example.com", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The fixture's records outlive each dialog, so they are cleared for each case.
    prompts.requests.clear();
    opener.opened.clear();
    LinkerSetting dialog(view);
    dialog.webEdit()->setText(c.address);
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, "ZEVBoard");
    }
    ASSERT_EQ(opener.opened.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(opener.opened[0], QUrl(c.address));
    }
  }
  // With nothing typed, the prompt asks for a web link.
  LinkerSetting dialog(view);
  QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail, "Please input web linker");
}

TEST_F(LinkerTest, BrowseTakesOnlyAnExistingFile) {
  writeFile(dir.filePath("plan"), "x");  // no dot in the name
  LinkerSetting dialog(view);
  dialog.setLinkerSetting(2, "/old/path.pdf", 0);

  // No file is queued in prompts, so the open-file request returns nothing and the old path stays.
  dialog.fileBrowse();  // cancelled
  EXPECT_EQ(dialog.fileEdit()->text(), "/old/path.pdf");
  const FakePrompts::Request* asked = prompts.last(FakePrompts::Kind::OpenFile);
  ASSERT_NE(asked, nullptr);
  // The request records its filter, its starting folder (the home folder, kept in detail) and its
  // title.
  EXPECT_EQ(asked->filter, "(*)");
  EXPECT_EQ(asked->detail, QDir::homePath());
  EXPECT_EQ(asked->title, "Open File");

  // A path that does not exist, and then a folder, both leave the old path in place.
  prompts.files.push_back(dir.filePath("missing.pdf"));
  dialog.fileBrowse();
  EXPECT_EQ(dialog.fileEdit()->text(), "/old/path.pdf");

  prompts.files.push_back(dir.path());  // a folder
  dialog.fileBrowse();
  EXPECT_EQ(dialog.fileEdit()->text(), "/old/path.pdf");

  // An existing file is taken, and because the file group is checked it also becomes the link
  // text.
  prompts.files.push_back(dir.filePath("plan"));
  dialog.fileBrowse();
  EXPECT_EQ(dialog.fileEdit()->text(), dir.filePath("plan"));
  EXPECT_EQ(dialog.linker(), dir.filePath("plan"));
}

TEST_F(LinkerTest, WindowSizeFollowsTheDesktop) {
  {
    LinkerSetting dialog(view);
    // By default the dialog is at least 434 wide and exactly 440 high, with the web group and the
    // icon trigger chosen.
    EXPECT_EQ(dialog.minimumWidth(), 434);
    EXPECT_EQ(dialog.minimumHeight(), 440);
    EXPECT_EQ(dialog.maximumHeight(), 440);
    EXPECT_EQ(dialog.windowTitle(), "Linker Setting");
    EXPECT_TRUE(dialog.webGroup()->isChecked());
    EXPECT_TRUE(dialog.iconTrigger()->isChecked());
  }
  DesktopSizeOverride narrow(1024, 768);
  LinkerSetting dialog(view);
  // On a 1024 x 768 desktop the minimum width becomes 133 * 2 + 80 = 346.
  EXPECT_EQ(dialog.minimumWidth(), 133 * 2 + 80);
}

TEST_F(LinkerTest, CancelAndTheCloseBoxReject) {
  // Road 0 presses Cancel and road 1 the close box; both give Rejected.
  for (int road = 0; road < 2; ++road) {
    LinkerSetting dialog(view);
    dialog.show();
    if (road == 0) QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    else pressCloseBox(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

}  // namespace

namespace {

// The view's link command runs the dialog over the one selected object.
TEST_F(LinkerTest, TheLinkCommandCopiesAnAcceptedLinkIntoTheObject) {
  PageScene* page = view->currentPage();
  FigureObject* a = page->createFigure(0, QRectF(10, 10, 100, 80));
  page->pushAddObject(a, true);
  FigureObject* b = page->createFigure(2, QRectF(200, 10, 100, 80));
  page->pushAddObject(b, true);
  // Object a has a file link with trigger 1 and is the only selected object.
  a->setLinkerType(2);
  a->setLinker("/home/teacher/plan.pdf");
  a->setLinkerTrigger(1);
  a->setSelected(true);
  // Hooks the view's link command to the dialog.
  view->peers().editLink = editLinkInDialog;

  // Shown as stored, changed to a page link by the user, accepted.
  const int target = pageId(2);
  QString shown;
  // The queued handler receives the dialog the command runs and returns its result. This one
  // records what the dialog shows, switches it to a page link and accepts.
  prompts.dialogs.push_back([&](QDialog* d) {
    auto* dialog = qobject_cast<LinkerSetting*>(d);
    if (!dialog) return int(QDialog::Rejected);
    shown = QString("%1 %2 %3").arg(dialog->linkerType()).arg(dialog->linker()).arg(dialog->linkerTrigger());
    dialog->setLinkerSetting(3, QString::number(target), 0);
    return int(QDialog::Accepted);
  });
  view->dispatchAction(55);
  // The dialog opened on the object's stored link, type, text and trigger.
  EXPECT_EQ(shown, "2 /home/teacher/plan.pdf 1");
  EXPECT_EQ(a->linkerType(), 3);
  EXPECT_EQ(a->linker(), QString::number(target));
  EXPECT_EQ(a->linkerTrigger(), 0);

  // Rejected: nothing changes.
  prompts.dialogs.push_back([](QDialog* d) {
    static_cast<LinkerSetting*>(d)->setLinkerSetting(1, "https://example.com", 1);
    return int(QDialog::Rejected);
  });
  view->dispatchAction(55);
  EXPECT_EQ(a->linkerType(), 3);

  // Two selected, or the one locked: no dialog at all.
  const int runs = prompts.count(FakePrompts::Kind::Dialog);
  b->setSelected(true);
  view->dispatchAction(55);
  b->setSelected(false);
  // a is selected alone again but now locked.
  page->lockSelected();
  ASSERT_TRUE(a->isLocked());
  view->dispatchAction(55);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Dialog), runs);
}

}  // namespace
