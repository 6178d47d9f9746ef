/*
 * Tests for the board's frameless dialog base and its command-id menu, driven by mouse events sent
 * straight to the widget, so each effect can be checked on the next line. LanguageFolder writes a
 * folder holding a single "Test" language and resets the language table on creation and
 * destruction, so no test sees another's language. MenuTree builds a two-level menu that the menu
 * tests share, and each test builds its own fresh tree.
 */
#include "board/objects/common/base_dialog.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>
#include <gtest/gtest.h>

namespace {

// A release carries Qt::NoButton in its held buttons, while a press keeps the left button held,
// matching what a real mouse reports.
void press(QWidget* w, QPoint pos, QEvent::Type type = QEvent::MouseButtonPress) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Takes a global point and maps it through the widget's current position, because during a drag
// the dialog moves under the pointer.
void moveTo(QWidget* w, QPoint globalPos) {
  QMouseEvent e(QEvent::MouseMove, w->mapFromGlobal(globalPos), globalPos, Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A language folder with one extra language "Test" and the given texts.
class LanguageFolder {
 public:
  // The table is reset before loading, so the lookup sees only this folder's languages.
  explicit LanguageFolder(const QString& texts) {
    QFile f(dir_.path() + "/Test.dll");
    f.open(QIODevice::WriteOnly);
    f.write(QString("[Title]\nDescription=Test\n[Text]\n" + texts).toUtf8());
    f.close();
    resetLanguageTable();
    loadLanguage(dir_.path());
  }
  ~LanguageFolder() { resetLanguageTable(); }

 private:
  QTemporaryDir dir_;
};

TEST(BaseDialog, IsFramelessAndShowsItsCloseBox) {
  BaseDialog d;
  EXPECT_EQ(d.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
  d.resize(300, 200);
  // The box sits 38 pixels in from the right edge: for a width of 300 that puts it at x 262 to 291
  // and y 2 to 31.
  EXPECT_EQ(d.closeBoxRect(), QRect(262, 2, 30, 30));
  const QImage img = d.grab().toImage();
  ASSERT_EQ(img.size(), QSize(300, 200));
  const QColor face = d.palette().color(QPalette::Window);
  EXPECT_EQ(QColor(img.pixel(150, 100)), face);        // body
  EXPECT_NE(QColor(img.pixel(150, 35)), face);         // title band outline
  bool boxDrawn = false;
  for (int x = 262; x < 290 && !boxDrawn; ++x)
    for (int y = 3; y < 31 && !boxDrawn; ++y) boxDrawn = QColor(img.pixel(x, y)) != face;
  EXPECT_TRUE(boxDrawn);
}

TEST(BaseDialog, CloseBoxEdgesRejectAndOnlyThem) {
  const struct {
    int dxFromRight;  // press x = width - dx
    int y;
    bool closes;
  } cases[] = {{38, 2, true}, {9, 31, true}, {39, 2, false}, {38, 1, false}, {8, 10, false}, {20, 32, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width-" << c.dxFromRight << ", " << c.y);
    BaseDialog d;
    d.resize(300, 200);
    d.show();
    QApplication::processEvents();
    // -1 is neither Accepted nor Rejected, so a result still at -1 shows the press did not close
    // the dialog.
    d.setResult(-1);
    press(&d, QPoint(300 - c.dxFromRight, c.y));
    EXPECT_EQ(d.isVisible(), !c.closes);
    EXPECT_EQ(d.result(), c.closes ? int(QDialog::Rejected) : -1);
  }
}

TEST(BaseDialog, ModalRunEndsRejectedThroughTheCloseBox) {
  BaseDialog d;
  d.resize(300, 200);
  bool accepted = false;
  QObject::connect(&d, &QDialog::accepted, [&] { accepted = true; });
  // A zero-delay timer fires only once exec() has started its loop, so the press lands inside the
  // modal run; (280, 15) lies within the close box.
  QTimer::singleShot(0, &d, [&] { press(&d, QPoint(280, 15)); });
  EXPECT_EQ(d.exec(), int(QDialog::Rejected));
  EXPECT_FALSE(accepted);
}

TEST(BaseDialog, DragsByTheTopBandOnly) {
  BaseDialog d;
  d.resize(300, 200);
  d.move(100, 100);
  d.show();
  QApplication::processEvents();
  // Row 40 is the first row below the drag band and row 39 the last row inside it.
  press(&d, QPoint(50, 40));
  EXPECT_FALSE(d.isDragging());
  moveTo(&d, d.mapToGlobal(QPoint(80, 60)));
  EXPECT_EQ(d.pos(), QPoint(100, 100));

  press(&d, QPoint(50, 39));
  EXPECT_TRUE(d.isDragging());
  const QPoint start = d.pos();
  moveTo(&d, d.mapToGlobal(QPoint(50, 39)) + QPoint(25, 15));
  EXPECT_EQ(d.pos(), start + QPoint(25, 15));
  press(&d, QPoint(50, 39), QEvent::MouseButtonRelease);
  EXPECT_FALSE(d.isDragging());
}

class TitledDialog : public BaseDialog {
 public:
  TitledDialog() : title(this) { retranslate(); }
  QLabel title;

 protected:
  void retranslate() override { title.setText(translateText(600, "Settings")); }
};

TEST(BaseDialog, RetranslatesOnLanguageChange) {
  LanguageFolder lang("600=Einstellungen\n");
  TitledDialog d;
  d.show();
  EXPECT_EQ(d.title.text(), "Settings");
  setLanguage("Test");
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(d.title.text(), "Einstellungen");
}

// Members initialise in declaration order: top exists before sub takes it as parent, and copy,
// subAction and paste are listed in that order. plain goes through QMenu's own addAction, so it
// stays unlisted even though its data is 99.
struct MenuTree {
  MenuEx top{"Edit", 10};
  MenuEx* sub = new MenuEx("Insert", 20, &top);
  QAction* copy = top.addAction("Copy", 11);
  QAction* subAction = top.addMenu(sub);
  QAction* table = sub->addAction(QIcon(), "Table", 21);
  QAction* paste = top.addAction("Paste", 12);
  QAction* plain = top.QMenu::addAction("Plain");
  MenuTree() { plain->setData(99); }
};

TEST(MenuEx, FindsActionsDepthFirstByCommandId) {
  MenuTree m;
  EXPECT_EQ(m.top.findAction(11), m.copy);
  EXPECT_EQ(m.top.findAction(20), m.subAction);
  EXPECT_EQ(m.subAction->menu(), m.sub);
  EXPECT_EQ(m.top.findAction(21), m.table);
  EXPECT_EQ(m.top.findAction(12), m.paste);
  EXPECT_EQ(m.top.findAction(99), nullptr);  // added by the plain menu operation
  EXPECT_EQ(m.top.findAction(1234), nullptr);
  EXPECT_EQ(m.top.listedActions(), (QList<QAction*>{m.copy, m.subAction, m.paste}));
  EXPECT_EQ(m.table->data().toInt(), 21);
  // Deleting the action removes it from the menu, and the listing drops it too.
  delete m.paste;  // an action deleted elsewhere drops out of the list
  EXPECT_EQ(m.top.findAction(12), nullptr);
  EXPECT_EQ(m.top.listedActions().size(), 2);
}

TEST(MenuEx, EnablesAndDisablesByCommandId) {
  MenuTree m;
  m.top.enableAction(21, false);
  EXPECT_FALSE(m.table->isEnabled());
  m.top.enableAction(21, true);
  EXPECT_TRUE(m.table->isEnabled());
  m.top.enableAction(777, false);
  for (QAction* a : m.top.actions()) EXPECT_TRUE(a->isEnabled());
}

TEST(MenuEx, RetranslateKeepsWordingTheLanguageLacks) {
  LanguageFolder lang("10=Bearbeiten\n11=Kopieren\n20=Einf\u00fcgen\n21=Tabelle\n");
  MenuTree m;
  setLanguage("Test");
  m.top.retranslate();
  EXPECT_EQ(m.top.title(), "Bearbeiten");
  EXPECT_EQ(m.copy->text(), "Kopieren");
  EXPECT_EQ(m.sub->title(), QString::fromUtf8("Einf\xc3\xbcgen"));
  EXPECT_EQ(m.subAction->text(), QString::fromUtf8("Einf\xc3\xbcgen"));
  EXPECT_EQ(m.table->text(), "Tabelle");
  EXPECT_EQ(m.paste->text(), "Paste");  // text 12 is missing: previous wording stays
  EXPECT_EQ(m.plain->text(), "Plain");  // not listed: untouched
}

// setStyle does not take ownership, so both widgets return to the default style before the style
// is deleted.
TEST(MyIconStyle, SmallIconsAre20Pixels) {
  MyIconStyle* style = new MyIconStyle;
  EXPECT_EQ(style->pixelMetric(QStyle::PM_SmallIconSize), 20);
  EXPECT_EQ(style->pixelMetric(QStyle::PM_ToolBarIconSize),
            QApplication::style()->pixelMetric(QStyle::PM_ToolBarIconSize));
  QToolBar bar;
  bar.setStyle(style);
  MenuEx menu(1);
  menu.setStyle(style);
  EXPECT_EQ(menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu), 20);
  bar.setStyle(nullptr);
  menu.setStyle(nullptr);
  delete style;
}

}  // namespace
