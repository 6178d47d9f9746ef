// Page painting: background layouts, the grid, the two-pen line, the page
// label, the live ink layer and the thumbnail.
#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/clock.h"

namespace {

// Each test gets a fresh 1920 x 1080 page on the fake board view, with time taken from a clock the
// tests advance by hand, so the timing of stroke points does not depend on how fast the test runs.
class PageRender : public ::testing::Test {
 public:
  void SetUp() override {
    // The manual clock is installed before startClock, so the time the page reads is the time the
    // tests set with clock.Advance.
    platform::SetDefaultClockForTesting(&clock);
    startClock();
    page = std::make_unique<PageScene>(&view);
    page->setSceneRect(0, 0, 1920, 1080);
  }
  void TearDown() override {
    // The page goes first, while the test clock is still installed; only then is the default clock
    // restored and restarted for the next test.
    page.reset();
    platform::SetDefaultClockForTesting(nullptr);
    startClock();
  }
  // Renders the whole scene 1:1 onto black, so any pixel the page leaves unpainted stays black and
  // shows up in the checks.
  QImage paint() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    page->render(&painter, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080));
    painter.end();
    return image;
  }

  platform::ManualClock clock;
  DesktopSizeOverride desktop{1920, 1080};
  FakeView view;
  std::unique_ptr<PageScene> page;
};

TEST_F(PageRender, BackgroundLayoutsPlaceThePicture) {
  QPixmap picture(3000, 500);
  picture.fill(Qt::green);
  page->setPageColor(Qt::white);
  page->setBackgroundImage(picture);
  struct Case {
    int layout;
    QRect target;
  };
  // For the 3000 x 500 picture on the 1920 x 1080 page: layout 0 stretches it over the page;
  // layout 1 keeps its 500 rows, centred at (1080 - 500) / 2 = 290; layout 2 keeps the aspect at
  // full width, 500 * 1920 / 3000 = 320 rows at (1080 - 320) / 2 = 380; the unknown layout 7 gives
  // no target.
  for (const Case& c : {Case{0, QRect(0, 0, 1920, 1080)}, Case{1, QRect(0, 290, 1920, 500)},
                        Case{2, QRect(0, 380, 1920, 320)}, Case{7, QRect()}}) {
    page->setBackgroundLayout(c.layout);
    EXPECT_EQ(page->backgroundImageTarget(), c.target) << c.layout;
  }
  page->setBackgroundLayout(2);
  const QImage image = paint();
  // Rows 370 and 710 lie just outside the band 380..699 of layout 2, and row 500 lies inside it.
  EXPECT_EQ(image.pixelColor(960, 370), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(960, 500), QColor(Qt::green));
  EXPECT_EQ(image.pixelColor(960, 710), QColor(Qt::white));
  // The page colour takes the picture away.
  page->setPageColor(Qt::yellow);
  EXPECT_TRUE(page->backgroundImageTarget().isEmpty());
  // Row 500 was inside the green band, so yellow here shows the picture is no longer painted.
  EXPECT_EQ(paint().pixelColor(960, 500), QColor(Qt::yellow));
}

TEST_F(PageRender, GridAndTwoPenLine) {
  page->setGridVisible(true);
  page->setGridWidth(50);
  page->setGridHeight(50);
  int vertical = 0, horizontal = 0;
  // A line is counted as vertical when its two x coordinates are equal, and as horizontal
  // otherwise.
  for (const QLineF& l : page->gridLines()) (l.x1() == l.x2() ? vertical : horizontal)++;
  // Lines sit at every multiple of the spacing from 0 up to below the page size: x = 0, 50, ...,
  // 1900 gives 39, and y = 0, 50, ..., 1050 gives 22.
  EXPECT_EQ(vertical, 39);
  EXPECT_EQ(horizontal, 22);
  const QImage grid = paint();
  // These two pixels lie on the last vertical line (x 1900) and the last horizontal line (y 1050);
  // (77, 77) lies between lines and shows the white page.
  EXPECT_EQ(grid.pixelColor(1900, 77).rgb(), QColor(200, 200, 200).rgb());
  EXPECT_EQ(grid.pixelColor(77, 1050).rgb(), QColor(200, 200, 200).rgb());
  EXPECT_EQ(grid.pixelColor(77, 77), QColor(Qt::white));

  // The two-pen line shows with the grid off, and goes with the mode.
  page->setGridVisible(false);
  page->setMode(9);
  // In mode 9 the single line replaces the grid even though the grid is off, and it crosses (960,
  // 500).
  ASSERT_EQ(page->gridLines().size(), 1);
  EXPECT_EQ(paint().pixelColor(960, 500).rgb(), QColor(200, 200, 200).rgb());
  page->setMode(20);
  EXPECT_TRUE(page->gridLines().isEmpty());
}

TEST_F(PageRender, GridSpacingStaysUsable) {
  page->setGridVisible(true);
  page->setGridWidth(0);
  page->setGridHeight(-5);
  // Spacings below 1, and non-finite ones, are clamped to 1.
  EXPECT_EQ(page->gridWidth(), 1);
  EXPECT_EQ(page->gridHeight(), 1);
  page->setGridWidth(std::numeric_limits<double>::quiet_NaN());
  page->setGridHeight(std::numeric_limits<double>::infinity());
  EXPECT_EQ(page->gridWidth(), 1);
  EXPECT_EQ(page->gridHeight(), 1);
  // With a spacing of 1 there is a line at every pixel column 0..1919 and every row 0..1079.
  EXPECT_EQ(page->gridLines().size(), 1920 + 1080);
  page->setGridWidth(0.5);
  // A spacing of 0.5 must still paint without leaving a null image.
  EXPECT_FALSE(paint().isNull());
}

TEST_F(PageRender, LabelOnlyUnderTheBoardView) {
  view.pageText = QStringLiteral("3 / 7");
  EXPECT_EQ(page->pageLabel(), QStringLiteral("3 / 7"));
  const QImage labelled = paint();
  int red = 0;
  // On the white page, any pixel whose green falls below 200 is taken as label ink in the 80 x 25
  // area at the top-right corner.
  for (int y = 10; y < 35; ++y)
    for (int x = 1840; x < 1920; ++x) red += labelled.pixelColor(x, y).green() < 200;
  EXPECT_GT(red, 10);

  QObject other;
  PageScene overlay(&other);
  // A page whose parent is not a FakeView, or is a FakeView renamed "OverlayView", shows no label.
  EXPECT_TRUE(overlay.pageLabel().isEmpty());
  FakeView renamed;
  renamed.setObjectName(QStringLiteral("OverlayView"));
  PageScene shown(&renamed);
  EXPECT_TRUE(shown.pageLabel().isEmpty());
}

TEST_F(PageRender, InkLayerOnlyInPenModesAndOnlyWhileDrawing) {
  // No ink layer exists before anything is drawn.
  EXPECT_TRUE(page->inkLayer.isNull());
  page->setMode(2);
  page->setPenWidth(6);
  BaseObject* stroke = nullptr;
  page->createCurve(&stroke);
  page->addStrokePoint(stroke, QPointF(100, 100), false);
  page->pendAddObject(stroke);
  // Five more points 20 ms apart, 40 px each, take the stroke from x 100 to 300 along y 100, so
  // (200, 100) lies on it.
  for (int i = 1; i <= 5; ++i) {
    clock.Advance(20);
    page->addStrokePoint(stroke, QPointF(100 + 40 * i, 100), false);
  }
  ASSERT_FALSE(page->inkLayer.isNull());
  EXPECT_EQ(page->inkLayer.size(), QSize(1920, 1080));
  EXPECT_EQ(paint().pixelColor(200, 100).rgb(), QColor(Qt::black).rgb());
  // drawMode is set directly, as it is while painting in select mode, so the paint skips the live
  // layer and shows the white page.
  page->drawMode = 20;  // as the page paints in select mode
  EXPECT_EQ(paint().pixelColor(200, 100), QColor(Qt::white));
  page->drawMode = 2;
  page->commitPendingCommands();
  page->deactivate();
  // Once the stroke is committed and the page deactivated, the full-size layer is freed.
  EXPECT_TRUE(page->inkLayer.isNull());
}

// A page left keeps its strokes' pictures as PNG only; shown again it looks
// the same. A thumbnail of a page not shown leaves them so too.
TEST_F(PageRender, ALeftPagesStrokesKeepOnlyTheirPngAndPaintTheSameAgain) {
  page->setMode(2);
  for (int k = 0; k < 3; ++k) {
    // Three strokes of widths 4, 7 and 10 px, 80 px apart from y 100.
    page->setPenWidth(4 + 3 * k);
    BaseObject* stroke = nullptr;
    page->createCurve(&stroke);
    page->addStrokePoint(stroke, QPointF(100, 100 + 80 * k), false);
    page->pendAddObject(stroke);
    for (int i = 1; i <= 6; ++i) {
      clock.Advance(20);
      page->addStrokePoint(stroke, QPointF(100 + 50 * i, 100 + 80 * k + 20 * std::sin(i)), false);
    }
    page->commitPendingCommands();
  }
  QList<CurveObject*> strokes;
  for (BaseObject* o : page->objectList())
    if (auto* c = dynamic_cast<CurveObject*>(o)) strokes << c;
  ASSERT_EQ(strokes.size(), 3);
  const QImage shown = paint();
  for (CurveObject* c : strokes) {
    // After a full paint, each stroke holds both its PNG and its decoded picture.
    EXPECT_TRUE(c->cachePngKept());
    EXPECT_FALSE(c->cacheUndecoded());
  }
  page->deactivate();
  for (CurveObject* c : strokes) EXPECT_TRUE(c->cacheUndecoded());
  // Painting again decodes the PNGs, and the result must be pixel-identical to the first paint.
  EXPECT_EQ(paint(), shown);
  for (CurveObject* c : strokes) EXPECT_FALSE(c->cacheUndecoded());
  const QImage thumb = page->renderToPixmap(480, 270).toImage();
  for (CurveObject* c : strokes) EXPECT_TRUE(c->cacheUndecoded());
  // A thumbnail of the same size comes out the same and still decodes nothing.
  EXPECT_EQ(page->renderToPixmap(480, 270).toImage(), thumb);
  for (CurveObject* c : strokes) EXPECT_TRUE(c->cacheUndecoded());
  // A thumbnail decodes nothing, shown or not (drawn again at another size:
  // the page is unchanged, so the same size is not drawn again); a page a
  // view shows keeps what painting it at full size decoded.
  QGraphicsView view(page.get());
  page->renderToPixmap(400, 225);
  for (CurveObject* c : strokes) EXPECT_TRUE(c->cacheUndecoded());
  // Nor does it make the page's full-size layer before a view painted the page.
  EXPECT_FALSE(page->hasObjectLayer());
  EXPECT_EQ(paint(), shown);
  page->renderToPixmap(360, 203);
  // After the full paint while a view shows the page, a thumbnail keeps what that paint decoded.
  for (CurveObject* c : strokes) EXPECT_FALSE(c->cacheUndecoded());
}

TEST_F(PageRender, ThumbnailLetterboxIsFilled) {
  page->setPageColor(QColor(10, 120, 30));
  // The 16:9 page in a 200 x 200 thumbnail fills about 113 rows in the middle, so rows 2 and 197
  // lie in the letterbox bands, which must also take the page colour.
  const QImage thumb = page->renderToPixmap(200, 200).toImage();
  EXPECT_EQ(thumb.pixelColor(100, 2).rgb(), QColor(10, 120, 30).rgb());
  EXPECT_EQ(thumb.pixelColor(100, 197).rgb(), QColor(10, 120, 30).rgb());
  EXPECT_EQ(thumb.pixelColor(100, 100).rgb(), QColor(10, 120, 30).rgb());
}

}  // namespace

// Pages through a view. With ZEV_SCREENSHOT_DIR set (run under Xvfb with
// QT_QPA_PLATFORM=xcb) the pictures are saved there for a person to look at.
#include <QDir>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QTest>

namespace {

// Shows the page 1:1 in a 1280 x 720 view with no scroll bars or frame, so the grabbed pixels are
// page coordinates.
QImage shootPage(PageScene& page, const QString& name) {
  QGraphicsView shown(&page);
  shown.setFixedSize(1280, 720);
  shown.setSceneRect(0, 0, 1280, 720);
  shown.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shown.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  shown.setFrameShape(QFrame::NoFrame);
  shown.show();
  // The grab is taken only after the window is exposed, so it holds painted content.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
  const QImage image = shown.grab().toImage();
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + ".png"));
  return image;
}

TEST(PageScreenshots, LayoutsGridTwoPenLabelAndLiveInk) {
  platform::ManualClock clock;
  platform::SetDefaultClockForTesting(&clock);
  startClock();
  {
    DesktopSizeOverride desktop(1280, 720);
    FakeView board;
    board.pageText = QStringLiteral("2 / 5");
    PageScene page(&board);
    page.setSceneRect(0, 0, 1280, 720);
    page.setPageColor(QColor(250, 248, 235));
    QPixmap picture(3000, 500);
    QPainter p(&picture);
    QLinearGradient g(0, 0, 3000, 0);
    g.setColorAt(0, QColor(40, 90, 200));
    g.setColorAt(1, QColor(230, 120, 40));
    p.fillRect(picture.rect(), g);
    p.end();
    page.setBackgroundImage(picture);
    for (int layout : {0, 1, 2}) {
      page.setBackgroundLayout(layout);
      const QImage shot = shootPage(page, QStringLiteral("page-layout-%1").arg(layout));
      // Every layout covers the page centre with the gradient.
      EXPECT_NE(shot.pixelColor(640, 360), QColor(250, 248, 235)) << layout;
    }
    page.setPageColor(Qt::white);
    page.setGridVisible(true);
    page.setGridWidth(40);
    page.setGridHeight(40);
    // x 400 is a multiple of the 40 px spacing, so this pixel lies on a vertical grid line.
    EXPECT_EQ(shootPage(page, "page-grid").pixelColor(400, 101).rgb(), QColor(200, 200, 200).rgb());
    page.setGridVisible(false);
    page.setMode(9);
    EXPECT_EQ(shootPage(page, "page-two-pen").pixelColor(640, 300).rgb(), QColor(200, 200, 200).rgb());
    page.setMode(2);
    page.setPenWidth(8);
    page.setPenColor(QColor(200, 30, 30));
    BaseObject* stroke = nullptr;
    page.createCurve(&stroke);
    page.addStrokePoint(stroke, QPointF(200, 400), false);
    page.pendAddObject(stroke);
    for (int i = 1; i <= 40; ++i) {
      clock.Advance(20);
      page.addStrokePoint(stroke, QPointF(200 + 20 * i, 400 + 120 * std::sin(i / 5.0)), false);
    }
    const QImage live = shootPage(page, "page-stroke-live");
    // Before the commit, the first point of the stroke shows the pen colour from the live ink
    // layer.
    EXPECT_EQ(live.pixelColor(200, 400).rgb(), QColor(200, 30, 30).rgb());
    page.commitPendingCommands();
  }
  platform::SetDefaultClockForTesting(nullptr);
  startClock();
}

}  // namespace
