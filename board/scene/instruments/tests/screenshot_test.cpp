// Every instrument on a page, painted through a view. With
// ZEV_SCREENSHOT_DIR set (run under Xvfb with QT_QPA_PLATFORM=xcb) the
// pictures are saved there for a person to look at.
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsView>
#include <gtest/gtest.h>

#include "board/objects/common/menu_ex.h"
#include "board/objects/media/graphics_button.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/tests/instrument_test_util.h"

namespace {

// The view is 1280 by 720, with no frame or scroll bars and its scene rect at the origin, so each
// image pixel matches the scene point with the same coordinates. It waits until the window is
// exposed before grabbing, and writes name.png only when ZEV_SCREENSHOT_DIR is set.
QImage shoot(PageScene& page, const QString& name) {
  QGraphicsView view(&page);
  view.setFixedSize(1280, 720);
  view.setSceneRect(0, 0, 1280, 720);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setFrameShape(QFrame::NoFrame);
  view.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QImage image = view.grab().toImage();
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + ".png"));
  return image;
}

// Returns the first tool of type T in the page's tool list, or null if there is none.
template <typename T>
T* toolOf(PageScene& page) {
  for (BaseTool* t : page.toolList())
    if (auto* x = dynamic_cast<T*>(t)) return x;
  return nullptr;
}

TEST(Screenshots, DrawingInstruments) {
  DesktopSizeOverride desktop(1280, 720);
  PageScene page;
  page.setBackgroundBrush(Qt::white);
  page.insertRuler();
  page.insertTriangles();
  page.insertCompasses();
  page.insertProtractor();
  toolOf<Protractor>(page)->actionClicked(toolOf<Protractor>(page)->menu()->findAction(14));  // round
  // Indices 0 to 3 follow the order of the inserts above: ruler, set square, compasses,
  // protractor.
  page.toolList().at(0)->setPos(40, 20);     // ruler
  page.toolList().at(1)->setPos(20, 180);    // set square
  page.toolList().at(1)->resize(420, 420);
  page.toolList().at(2)->setPos(700, 330);   // compasses
  page.toolList().at(2)->setTransform(QTransform().translate(200, 0).rotate(10));
  page.toolList().at(3)->setPos(560, -60);   // protractor
  page.toolList().at(3)->setTransform(QTransform().scale(0.9, 0.9));
  const QImage image = shoot(page, "instruments-drawing");
  // The ruler's cream body shows where it lies.
  const QColor body = image.pixelColor(300, 20 + 100);
  // Pixel (300, 120) lies 100 below the top of the ruler, which is placed at (40, 20). Cream shows
  // as high red and green with lower blue, unlike the white background.
  EXPECT_GT(body.red(), 240);
  EXPECT_GT(body.green(), 240);
  EXPECT_LT(body.blue(), 235);
}

TEST(Screenshots, CoversWithARoundHole) {
  DesktopSizeOverride desktop(1280, 720);
  PageScene page;
  page.setBackgroundBrush(Qt::white);
  page.insertSearchLight();
  insttest::clickItem(toolOf<SearchLight>(page)->button(4));
  const QImage light = shoot(page, "spotlight-round");
  // After button 4, the centre of the 1280 by 720 page shows white background through the hole, a
  // corner far from it shows the grey cover, and the point 157 above the centre falls on the green
  // ring.
  EXPECT_EQ(light.pixelColor(640, 360), QColor(Qt::white));          // through the hole
  EXPECT_EQ(light.pixelColor(100, 100), QColor(125, 125, 125));     // the cover
  EXPECT_EQ(light.pixelColor(640, 360 - 157), QColor(Qt::green));   // the ring

  PageScene curtainPage;
  curtainPage.setBackgroundBrush(Qt::white);
  curtainPage.insertCurtain();
  CurtainTool* curtain = toolOf<CurtainTool>(curtainPage);
  curtain->resize(700, 500);
  curtain->setPos(300, 120);
  const QImage covered = shoot(curtainPage, "curtain");
  // The curtain at (300, 120), sized 700 by 500, covers x 300 to 1000 and y 120 to 620. So (150,
  // 60) lies outside it and stays white, while (500, 300) lies inside and shows the grey cover.
  EXPECT_EQ(covered.pixelColor(150, 60), QColor(Qt::white));
  EXPECT_EQ(covered.pixelColor(500, 300), QColor(125, 125, 125));
}

}  // namespace
