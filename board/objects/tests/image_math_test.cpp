/*
 * Tests the picture, picture-window and formula objects: erasing and restoring areas of a picture,
 * paging through a picture window by its buttons, the resize rule shared by window-like objects,
 * which MathML is accepted and how its text is escaped, and how formulas size themselves, change
 * font size, are written and draw. pattern() builds a checkerboard of 4-pixel squares so drawings
 * can be compared pixel by pixel, and pixels() brings pixmaps to one format before they are
 * compared. Most tests end with mediatest::roundTrip, which writes the object, reads it back and
 * returns the copy with two records that must be equal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QScopeGuard>

#include <cmath>
#include <limits>

#include "board/objects/image_object.h"
#include "board/objects/math_object.h"
#include "board/objects/media/mathml_renderer.h"
#include "board/objects/tests/media_test_util.h"

using mediatest::roundTrip;
using mediatest::sendMouse;

namespace {

QPixmap pattern(int w, int h, QColor a, QColor b) {
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    // A pixel takes colour a where x/4 + y/4 is odd and b where it is even: (5, 0) gives 1 + 0 =
    // 1, so a; (5, 4) gives 1 + 1 = 2, so b.
    for (int x = 0; x < w; ++x) image.setPixelColor(x, y, ((x / 4 + y / 4) % 2) ? a : b);
  }
  return QPixmap::fromImage(image);
}

// Converting both sides to ARGB32 makes equality compare pixel values rather than the pixmaps' own
// formats.
QImage pixels(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

const QString kFraction = QStringLiteral(
    "<math xmlns='http://www.w3.org/1998/Math/MathML'><mfrac><mi>a</mi><mi>b</mi></mfrac></math>");
const QString kPlain = QStringLiteral("<math xmlns='http://www.w3.org/1998/Math/MathML'><mi>a</mi><mo>+</mo><mi>b</mi></math>");

// --- Pictures --------------------------------------------------------------------

TEST(ImageObject, HolesSurviveARoundTripAndSetRectRestoresThem) {
  ImageObject image;
  image.setPixmap(pattern(80, 60, Qt::red, Qt::blue));
  image.setRect(QRectF(10, 10, 80, 60));
  image.eraseAt(QRectF(40, 30, 20, 20));  // a 20 x 20 hole centred on (50, 40)
  const QImage before = testutil::render(&image);
  EXPECT_EQ(testutil::alphaAt(before, QPointF(50, 40)), 0);
  // (20, 20) lies outside the hole, so the picture stays fully opaque there.
  EXPECT_EQ(testutil::alphaAt(before, QPointF(20, 20)), 255);

  auto r = roundTrip(&image);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<ImageObject*>(r.copy.get());
  EXPECT_EQ(pixels(copy->pixmap()), pixels(image.pixmap()));
  const QImage after = testutil::render(copy);
  EXPECT_EQ(after, before);

  // Setting the rect, even to the value it already has, brings the erased area back.
  copy->setRect(copy->rect());
  EXPECT_EQ(testutil::alphaAt(testutil::render(copy), QPointF(50, 40)), 255);
}

TEST(ImageObject, EraseAndRestoreOnAScaledPictureUseTheSameSquare) {
  ImageObject image;
  image.setPixmap(pattern(100, 100, Qt::green, Qt::black));
  image.setRect(QRectF(0, 0, 100, 100));
  // The eraser is given in the scaled units: 90 to 110 divided by 2 is 45 to 55, a 10-unit square
  // around (50, 50), which is why (50, 50) is cut and (44, 50) is not.
  image.scaleItem(2, 2);  // handleScale 2: a 20-unit eraser cuts 10 item units
  const QPainterPath whole = image.visibleArea();
  const QRectF eraser(90, 90, 20, 20);
  image.eraseAt(eraser);
  EXPECT_FALSE(image.visibleArea().contains(QPointF(50, 50)));
  EXPECT_TRUE(image.visibleArea().contains(QPointF(44, 50)));
  // Restoring with the same eraser rect goes through the same scale, so it covers just the erased
  // square and the bounding box returns to the whole picture.
  image.restoreAt(eraser);
  EXPECT_TRUE(image.visibleArea().contains(QPointF(50, 50)));
  EXPECT_EQ(image.visibleArea().boundingRect(), whole.boundingRect());
}

TEST(ImageObject, ErasingEverythingShowsNothing) {
  ImageObject image;
  image.setPixmap(pattern(40, 40, Qt::red, Qt::red));
  image.setRect(QRectF(0, 0, 40, 40));
  // The eraser reaches 10 units past the picture on every side.
  image.eraseAt(QRectF(-10, -10, 60, 60));
  // visibleArea() is not empty even with everything erased; what counts is that the drawing has no
  // inked pixel.
  EXPECT_FALSE(image.visibleArea().isEmpty());
  EXPECT_EQ(testutil::inkedPixels(testutil::render(&image)), 0);
}

TEST(ImageWindowObject, PagesThroughItsPicturesByButton) {
  QGraphicsScene scene;
  auto* window = new ImageWindowObject;
  scene.addItem(window);
  window->setRect(QRectF(0, 0, 400, 300));
  EXPECT_EQ(window->buttonRects().size(), 1);  // the plus button alone
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) window->addImage(pattern(40, 30, c, c));
  ASSERT_EQ(window->buttonRects().size(), 4);
  // After three pictures are added, the last one added is the current one.
  EXPECT_EQ(window->currentIndex(), 2);
  // n = 3: x0 = (400 - 70) / 2, row 30 above the bottom, pitch 32.
  EXPECT_EQ(window->buttonRects()[0], QRectF(165, 270, 22, 22));
  EXPECT_EQ(window->buttonRects()[3], QRectF(165 + 96, 270, 22, 22));

  const QPointF second = window->buttonRects()[1].center();
  sendMouse(scene, window, QEvent::GraphicsSceneMousePress, second);
  sendMouse(scene, window, QEvent::GraphicsSceneMouseRelease, second);
  EXPECT_EQ(window->currentIndex(), 1);
  // Pressing and releasing on the second button shows picture 1, so the window's middle draws in
  // that picture's colour, green.
  EXPECT_EQ(testutil::render(window).pixelColor(200, 100), QColor(Qt::green));

  // A release 10 or more away is an ordinary release: nothing is paged.
  const QPointF first = window->buttonRects()[0].center();
  sendMouse(scene, window, QEvent::GraphicsSceneMousePress, first);
  sendMouse(scene, window, QEvent::GraphicsSceneMouseRelease, first + QPointF(10, 0));
  EXPECT_EQ(window->currentIndex(), 1);

  auto r = roundTrip(window);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<ImageWindowObject*>(r.copy.get());
  EXPECT_EQ(copy->currentIndex(), 1);
  ASSERT_EQ(copy->pictureCount(), 3);
  EXPECT_EQ(pixels(copy->picture(2)), pixels(window->picture(2)));
  // The copy lays out the same buttons as the original.
  EXPECT_EQ(copy->buttonRects(), window->buttonRects());
}

TEST(ImageWindowObject, ImageFilesAndRecordsFromOutside) {
  QTemporaryDir dir;
  ImageWindowObject window;
  window.setRect(QRectF(0, 0, 300, 200));
  // A path that does not exist is refused.
  EXPECT_FALSE(window.addImageFile(dir.filePath(QStringLiteral("missing.png"))));
  QFile junk(dir.filePath(QStringLiteral("junk.png")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  EXPECT_TRUE(window.addImageFile(junk.fileName()));  // an empty picture with its button
  EXPECT_EQ(window.pictureCount(), 1);
  EXPECT_TRUE(window.picture(0).isNull());
  // One empty picture plus the plus button.
  EXPECT_EQ(window.buttonRects().size(), 2);

  // A count of pictures far beyond the bytes: refused, nothing allocated.
  QByteArray bytes = testutil::writeBytes(&window);
  const int countAt = bytes.size() - 4 - 4;  // count, then one null picture
  // Putting 0x7f in the count's first byte gives a count far beyond the few bytes that follow, and
  // reading must fail rather than make room for that many pictures.
  bytes[countAt] = char(0x7f);
  bool ok = true;
  EXPECT_FALSE(testutil::readBytes(bytes, &ok));
  EXPECT_FALSE(ok);
}

// --- The resize rule of picture windows (and web pages, video, Flash) ------------------

TEST(ImageWindowObject, ResizeRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    QSizeF size;
    double sx, sy;
    QSizeF expected;
  };
  // 210 * 0.9 = 189: a width of 210 may shrink to 189, but at 189, already below 200, a further
  // shrink is refused; a low object of height 140 takes the width factor, 300 * 1.2 = 360, and
  // keeps its height.
  const Case cases[] = {
      {{210, 300}, 0.9, 1.0, {189, 300}},   // shrinks once below 200 ...
      {{189, 300}, 0.9, 1.0, {189, 300}},   // ... but no further
      {{300, 300}, 1.6, 1.0, {300, 300}},   // too big a step: refused as a whole
      {{300, 300}, 1.2, 1.6, {300, 300}},
      {{300, 140}, 1.2, 0.5, {360, 140}},   // low objects keep their height
      {{300, 300}, 1.5, 1.5, {450, 450}},
      {{300, 300}, nan, 1.2, {300, 300}},   // unusable factors change nothing
      {{300, 300}, 1.2, inf, {300, 300}},
      {{300, 300}, 0.0, 1.2, {300, 300}},
      {{300, 300}, -1.0, 1.2, {300, 300}},
  };
  for (const Case& c : cases) {
    ImageWindowObject window;
    window.setRect(QRectF(QPointF(5, 5), c.size));
    // The factors are applied to the rect itself: the transform stays the identity and
    // handleScale() stays 1, and the top-left (5, 5) stays put although the anchor point is far
    // away.
    window.scaleItemAt(QPointF(1000, 1000), c.sx, c.sy);
    EXPECT_EQ(window.rect(), QRectF(QPointF(5, 5), c.expected)) << c.size.width() << " " << c.sx << " " << c.sy;
    EXPECT_TRUE(window.transform().isIdentity());
    EXPECT_DOUBLE_EQ(window.handleScale(), 1.0);
  }
}

// --- Formulas ---------------------------------------------------------------------------

TEST(MathmlDocument, AcceptsOnlyWellFormedMathRoots) {
  struct Case {
    const char* markup;
    bool accepted;
  };
  const Case cases[] = {
      {"<math><mi>x</mi></math>", true},
      {"<?xml version='1.0'?><!-- c --><math><mn>1</mn></math>", true},
      {"<math><mi>x</mi>", false},
      {"<mrow><mi>x</mi></mrow>", false},
      {"<html><math/></html>", false},
      {"<math/><math/>", false},
      {"", false},
      {"plain text", false},
      {"<math><mi>&nbsp;</mi></math>", false},  // undeclared entity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MathmlDocument::isAccepted(QString::fromUtf8(c.markup)), c.accepted) << c.markup;
  }
  // Well-formed markup longer than 1 << 20 characters is still refused.
  QString huge = QStringLiteral("<math>");
  while (huge.size() <= (1 << 20)) huge += QStringLiteral("<mi>x</mi>");
  EXPECT_FALSE(MathmlDocument::isAccepted(huge + QStringLiteral("</math>")));
  // Text and attributes come out escaped: no markup of their own reaches the page.
  const QString n = MathmlDocument::normalizedMarkup(
      QStringLiteral("<math><mtext><![CDATA[<img src='http://x/'>]]></mtext><mi title='a&quot;b'>x</mi></math>"));
  // The CDATA text comes out escaped as &lt;img and never as a tag of its own.
  EXPECT_FALSE(n.contains(QStringLiteral("<img")));
  EXPECT_TRUE(n.contains(QStringLiteral("&lt;img")));
}

TEST(MathObject, RendersOffscreenAndAFractionIsTallerThanPlainText) {
  MathObject fraction, plain;
  ASSERT_TRUE(fraction.setMathML(kFraction));
  ASSERT_TRUE(plain.setMathML(kPlain));
  fraction.setRect(QRectF(10, 20, 500, 500));  // the requested size is ignored
  plain.setRect(QRectF(0, 0, 1, 1));
  EXPECT_EQ(fraction.rect().topLeft(), QPointF(10, 20));
  // The rect's size comes from the laid-out document, not from the size asked for.
  EXPECT_EQ(fraction.rect().size(), QSizeF(fraction.document()->size()));
  EXPECT_GT(fraction.rect().height(), plain.rect().height());
  EXPECT_GT(plain.rect().width(), 0);
  // More than 20 inked pixels shows the formula was really drawn offscreen.
  EXPECT_GT(testutil::inkedPixels(testutil::render(&fraction)), 20);

  MathObject rejected;
  EXPECT_FALSE(rejected.setMathML(QStringLiteral("<b>not math</b>")));
  rejected.setRect(QRectF(0, 0, 100, 100));
  // Markup that was refused leaves nothing to draw, so even a 100 x 100 rect renders blank.
  EXPECT_EQ(testutil::inkedPixels(testutil::render(&rejected)), 0);
}

TEST(MathObject, FontSizeGrowsTheFormulaAndSmallSizesAreIgnored) {
  MathObject math;
  math.setMathML(kFraction);
  const QSize base = math.document()->size();
  math.setFontSize(7);
  // 7 is below the allowed range and is ignored; the size stays 16, the value in force before the
  // call.
  EXPECT_EQ(math.fontSize(), 16);
  math.setFontSize(32);
  EXPECT_EQ(math.fontSize(), 32);
  // Doubling the font size from 16 to 32 must grow the laid-out height by more than half.
  EXPECT_GT(math.document()->size().height(), base.height() * 3 / 2);
}

// A formula read back keeps its colour and size.
TEST(MathObject, ReadBackKeepsColourAndSize) {
  MathObject math;
  ASSERT_TRUE(math.setMathML(kFraction));
  math.setFontSize(26);
  math.setColor(QColor(200, 0, 0));
  // A zero size is asked for: only the position is taken, and the size follows the layout.
  math.setRect(QRectF(30, 40, 0, 0));
  // The layout after font size and colour are set, to be compared with the copy's own layout.
  const QSize laidOut = math.document()->size();

  auto r = roundTrip(&math);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<MathObject*>(r.copy.get());
  EXPECT_EQ(copy->fontSize(), 26);
  EXPECT_EQ(copy->document()->foregroundColor(), QColor(200, 0, 0));
  EXPECT_EQ(copy->document()->size(), laidOut);
  EXPECT_EQ(copy->rect(), math.rect());
  // Equal renders show that colour and size also survive into the drawing.
  EXPECT_EQ(testutil::render(copy), testutil::render(&math));
}

// Under a style sheet, a formula holding form controls draws into a
// picture, as thumbnails and exports draw it, and fades with the formula.
TEST(MathObject, FormControlsDrawIntoAPictureUnderAStyleSheetAndFade) {
  // The guard clears the style sheet when the test leaves scope, so a failed ASSERT does not leave
  // it set for later tests.
  qApp->setStyleSheet(QStringLiteral("QGraphicsView { border: 1px solid black; }"));
  const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
  // Highest alpha found anywhere in the image, 255 as soon as any pixel is fully opaque.
  const auto mostOpaque = [](const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
  };
  for (const char* control : {"<input value='answer'/>", "<textarea>answer</textarea>",
                              "<select><option>answer</option></select>", "<button>answer</button>"}) {
    SCOPED_TRACE(control);
    MathObject math;
    ASSERT_TRUE(math.setMathML(QStringLiteral("<math><mi>x</mi><mo>=</mo><mtext>%1</mtext></math>").arg(control)));
    math.setRect(QRectF(0, 0, 1, 1));
    const QImage opaque = testutil::render(&math);
    // "x =" alone is far narrower than the formula with its control.
    EXPECT_GE(math.rect().width(), 100);
    EXPECT_GT(testutil::inkedPixels(opaque), 400);
    EXPECT_EQ(mostOpaque(opaque), 255);
    math.setTransparence(0.5);
    const int faded = mostOpaque(testutil::render(&math));
    EXPECT_GE(faded, 110);
    // Transparence 0.5 roughly halves the opacity, 255 * 0.5 = 127.5; the band from 110 to 145
    // leaves room for blending and antialiasing.
    EXPECT_LE(faded, 145);
  }
}

TEST(MathObject, MarkupFontSizeRewritesOnlyTheRoot) {
  const QString in = QStringLiteral("<math display='block' mathsize='12pt'><mi mathsize='9'>x</mi></math>");
  EXPECT_EQ(MathObject::markupFontSize(in), 12);
  const QString out = MathObject::withMarkupFontSize(in, 26);
  EXPECT_EQ(MathObject::markupFontSize(out), 26);
  // Only the root's mathsize is read and rewritten; the inner mi keeps its own '9'.
  EXPECT_TRUE(out.contains(QStringLiteral("<mi mathsize='9'>x</mi>")));
  // A root with no mathsize gets one added.
  EXPECT_EQ(MathObject::markupFontSize(MathObject::withMarkupFontSize(QStringLiteral("<math/>"), 30)), 30);
  EXPECT_EQ(MathObject::markupFontSize(QStringLiteral("<math mathsize='big'/>")), 0);
  // A size that is not a number, or is as large as 99999, reads as 0.
  EXPECT_EQ(MathObject::markupFontSize(QStringLiteral("<math mathsize='99999'/>")), 0);
}

}  // namespace
