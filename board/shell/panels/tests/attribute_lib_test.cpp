/*
 * Tests the page attribute tab against the view's current page. The checks cover slider ranges and
 * the opacity steps, how the opacity combo follows and sets the grid alpha, that only a slider
 * release changes the grid size, that every control reloads from another page, and that cancelled
 * or unreadable choices leave the page as it was. Each test makes the dock, shows the window and
 * triggers tab 141, which makes the page. The picture folder is a static setting, so it is reset
 * before and after each test.
 */
#include "board/shell/panels/attribute_lib.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>

#include "board/objects/common/toolbar_ex.h"
#include "board/shell/panels/tests/panels_test_util.h"

namespace {

using panelstest::PanelFixture;

class AttributeTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    AttributeLib::setPictureFolder(QString());
    makeDock();
    window->show();
    // The tab's first trigger makes the page and shows it.
    dock->tabBar()->findAction(141)->trigger();
    lib = dock->attributeLib();
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->isVisible());
  }
  void TearDown() override {
    AttributeLib::setPictureFolder(QString());
    PanelFixture::TearDown();
  }
  PageScene* current() const { return view->currentPage(); }
  // Changes only the alpha and keeps the rest of the pen.
  void setGridAlpha(int alpha) {
    QPen pen = current()->gridPen();
    QColor c = pen.color();
    c.setAlpha(alpha);
    pen.setColor(c);
    current()->setGridPen(pen);
  }
  // The centre pixel of the button's icon, which is the colour it shows.
  static QColor iconColor(const QPushButton* b) {
    return QColor::fromRgba(b->icon().pixmap(32, 32).toImage().pixel(16, 16));
  }
  AttributeLib* lib = nullptr;
};

TEST_F(AttributeTest, SlidersSpanTheDesktop) {
  EXPECT_EQ(lib->widthSlider()->minimum(), 10);
  EXPECT_EQ(lib->widthSlider()->maximum(), 1920);
  EXPECT_EQ(lib->widthSlider()->pageStep(), 100);
  EXPECT_EQ(lib->heightSlider()->minimum(), 10);
  EXPECT_EQ(lib->heightSlider()->maximum(), 1080);
  EXPECT_EQ(lib->heightSlider()->pageStep(), 56);
  EXPECT_EQ(lib->heightSlider()->singleStep(), 10);
  ASSERT_EQ(lib->alphaCombo()->count(), 10);
  EXPECT_EQ(lib->alphaCombo()->itemText(0), "100 %");
  EXPECT_EQ(lib->alphaCombo()->itemText(9), "10 %");
}

TEST_F(AttributeTest, OpacityComboFollowsTheGridAlpha) {
  struct Case {
    int alpha;
    int shownIndex;  // -1: the combo keeps its item
  };
  // Alpha is int(255 * step): 229 is 90 % (index 1), 25 is 10 %, 255 is 100 %. 200 and 128 match
  // no step, so the combo keeps its item.
  const Case cases[] = {{229, 1}, {200, -1}, {25, 9}, {255, 0}, {128, -1}};
  // The expected index carries over from case to case when the combo keeps its item.
  int expected = lib->alphaCombo()->currentIndex();
  for (const Case& c : cases) {
    setGridAlpha(c.alpha);
    lib->updateFromPage();
    if (c.shownIndex >= 0) expected = c.shownIndex;
    EXPECT_EQ(lib->alphaCombo()->currentIndex(), expected) << c.alpha;
  }
  // Again int(255 * step): 70 % gives 178 and 50 % gives 127.
  const std::pair<const char*, int> choices[] = {{"70 %", 178}, {"100 %", 255}, {"10 %", 25}, {"50 %", 127}};
  for (const auto& [text, alpha] : choices) {
    const int index = lib->alphaCombo()->findText(text);
    lib->alphaCombo()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the test emits it.
    emit lib->alphaCombo()->activated(index);
    EXPECT_EQ(current()->gridPen().color().alpha(), alpha) << text;
  }
  // A new colour keeps the grid's opacity; the button shows it opaque.
  lib->gridGroup()->setChecked(true);
  // The answer the next colour dialog gives.
  prompts.colors = {QColor(200, 30, 40)};
  lib->gridColorButton()->click();
  // The alpha of 127 left by the 50 % choice.
  EXPECT_EQ(current()->gridPen().color(), QColor(200, 30, 40, 127));
  EXPECT_EQ(iconColor(lib->gridColorButton()), QColor(200, 30, 40));
}

TEST_F(AttributeTest, OnlyTheSliderReleaseReachesThePage) {
  const double width = current()->gridWidth();
  lib->gridGroup()->setChecked(true);
  lib->widthSlider()->setFocus();
  // Keys move the slider, but the page changes only on release.
  QTest::keyClick(lib->widthSlider(), Qt::Key_Right);
  QTest::keyClick(lib->widthSlider(), Qt::Key_PageUp);
  EXPECT_NE(lib->widthSlider()->value(), int(width));
  EXPECT_EQ(current()->gridWidth(), width);

  lib->widthSlider()->setValue(240);
  emit lib->widthSlider()->sliderReleased();
  EXPECT_EQ(current()->gridWidth(), 240.0);
  lib->heightSlider()->setValue(75);
  emit lib->heightSlider()->sliderReleased();
  EXPECT_EQ(current()->gridHeight(), 75.0);
}

TEST_F(AttributeTest, GridSwitchLineStyleAndReloadFollowTheCurrentPage) {
  lib->gridGroup()->setChecked(true);
  // setChecked does not emit clicked, so it is emitted to reach the page.
  emit lib->gridGroup()->clicked(true);
  EXPECT_TRUE(current()->isGridVisible());
  lib->dotButton()->click();
  EXPECT_EQ(current()->gridPen().style(), Qt::DotLine);
  lib->solidButton()->click();
  EXPECT_EQ(current()->gridPen().style(), Qt::SolidLine);

  // Another page with its own settings: every control reloads from it.
  PageScene* first = current();
  // The new page becomes the current one.
  view->newPage();
  PageScene* second = current();
  ASSERT_NE(first, second);
  QPen pen(QColor(0, 0, 255, 102));
  pen.setStyle(Qt::DotLine);
  second->setGridPen(pen);
  second->setGridVisible(false);
  second->setGridWidth(333.7);
  second->setGridHeight(44);
  second->setPageColor(QColor(10, 200, 10));
  lib->updateFromPage();
  EXPECT_FALSE(lib->gridGroup()->isChecked());
  EXPECT_TRUE(lib->dotButton()->isChecked());
  // The width 333.7 shows as 333 on the slider.
  EXPECT_EQ(lib->widthSlider()->value(), 333);
  EXPECT_EQ(lib->heightSlider()->value(), 44);
  // An alpha of 102 is int(255 * 0.4), shown as 40 %.
  EXPECT_EQ(lib->alphaCombo()->currentText(), "40 %");
  EXPECT_EQ(iconColor(lib->colorButton()), QColor(10, 200, 10));
  // A change now goes to the second page only.
  lib->alphaCombo()->setCurrentIndex(0);
  emit lib->alphaCombo()->activated(0);
  EXPECT_EQ(second->gridPen().color().alpha(), 255);
  EXPECT_EQ(first->gridPen().style(), Qt::SolidLine);
  EXPECT_TRUE(first->isGridVisible());
}

TEST_F(AttributeTest, CancelledOrUnreadableChoicesChangeNothing) {
  QTemporaryDir pictures;
  const QString good = pictures.filePath("sky.png");
  QImage sky(40, 30, QImage::Format_RGB32);
  sky.fill(Qt::cyan);
  ASSERT_TRUE(sky.save(good));
  const QString broken = pictures.filePath("broken.png");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();

  current()->setPageColor(QColor(1, 2, 3));
  current()->setBackgroundImage(QPixmap::fromImage(sky));
  // nullopt is a cancelled dialog.
  prompts.colors = {std::nullopt};
  lib->colorButton()->click();
  EXPECT_EQ(current()->pageColor(), QColor(1, 2, 3));
  // The cancelled colour also keeps the background picture.
  EXPECT_FALSE(current()->backgroundImage.isNull());
  const QPen pen = current()->gridPen();
  lib->gridGroup()->setChecked(true);
  prompts.colors = {std::nullopt};
  lib->gridColorButton()->click();
  EXPECT_EQ(current()->gridPen(), pen);

  // The first dialog opens in the program's background folder.
  current()->setPageColor(Qt::white);
  prompts.files = {broken};
  lib->imageButton()->click();
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->detail, appDirPath() + "/Media/background");
  // The unreadable file leaves the page without a picture.
  EXPECT_TRUE(current()->backgroundImage.isNull());
  prompts.files = {std::nullopt};
  lib->imageButton()->click();
  EXPECT_TRUE(current()->backgroundImage.isNull());

  prompts.files = {good};
  lib->imageButton()->click();
  EXPECT_EQ(current()->backgroundImage.size(), QSize(40, 30));
  lib->imageButton()->click();
  // After a picture is chosen, the next dialog opens in that picture's folder.
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->detail, QDir(pictures.path()).path());

  prompts.colors = {QColor(9, 9, 9)};
  lib->colorButton()->click();
  EXPECT_EQ(current()->pageColor(), QColor(9, 9, 9));
  EXPECT_EQ(iconColor(lib->colorButton()), QColor(9, 9, 9));
}

}  // namespace
