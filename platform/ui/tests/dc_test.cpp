/*
 * Checks the drawing context's pixel rules by painting into a 40x40 RGB32 image filled with the
 * background colour and reading single pixels back. Lines leave out their last pixel and
 * rectangles their right and bottom edges. Fills and ellipses stay inside their rectangle, and
 * text cells are placed by their top-left corner. Wide and dotted pens draw, and bitmaps copy or
 * stretch. Each Dc lives in an inner block, so it is gone before the pixels are read.
 */
#include <gtest/gtest.h>

#include "platform/ui/dc.h"

namespace ui {
namespace {

const Colour kBg(241, 248, 252);
const Colour kInk(33, 33, 33);
const Colour kFill(25, 134, 199);

class DcTest : public ::testing::Test {
 protected:
  DcTest() : image_(40, 40, QImage::Format_RGB32) { image_.fill(kBg.ToQt()); }
  Colour At(int x, int y) const { return Colour::FromQt(QColor(image_.pixel(x, y))); }
  QImage image_;
};

TEST_F(DcTest, LineToLeavesOutItsLastPixelInEveryDirection) {
  struct Case { int x0, y0, x1, y1; };
  // Right, left, down, up and one diagonal.
  const Case cases[] = {{2, 5, 12, 5}, {12, 7, 2, 7}, {20, 2, 20, 12}, {22, 12, 22, 2}, {2, 20, 12, 30}};
  for (const Case& c : cases) {
    image_.fill(kBg.ToQt());
    {
      Dc dc(&image_);
      dc.SelectPen(Pen(PenStyle::Solid, 1, kInk));
      dc.MoveTo(c.x0, c.y0);
      dc.LineTo(c.x1, c.y1);
      EXPECT_EQ(dc.CurrentPosition(), Point(c.x1, c.y1));
    }
    EXPECT_EQ(At(c.x0, c.y0), kInk) << c.x0 << "," << c.y0;
    EXPECT_EQ(At(c.x1, c.y1), kBg) << "last pixel of " << c.x1 << "," << c.y1;
    // The pixel before the last one is drawn.
    const int px = c.x1 - (c.x1 > c.x0) + (c.x1 < c.x0);
    const int py = c.y1 - (c.y1 > c.y0) + (c.y1 < c.y0);
    EXPECT_EQ(At(px, py), kInk);
  }
}

TEST_F(DcTest, RectangleExcludesRightAndBottomEdgesAndHonoursBrush) {
  {
    Dc dc(&image_);
    dc.SelectPen(Pen(PenStyle::Solid, 1, kInk));
    dc.SelectBrush(Brush::Solid(kFill));
    // Rect(5,5,15,12) spans x 5..14 and y 5..11, so (14,11) is the outline corner and (15,11) and
    // (14,12) lie outside it.
    dc.Rectangle(Rect(5, 5, 15, 12));
    dc.SelectBrush(Brush::Hollow());
    dc.Rectangle(Rect(20, 20, 30, 30));
  }
  // Outline on left/top and on right-1/bottom-1.
  EXPECT_EQ(At(5, 5), kInk);
  EXPECT_EQ(At(14, 11), kInk);
  EXPECT_EQ(At(15, 11), kBg);
  EXPECT_EQ(At(14, 12), kBg);
  EXPECT_EQ(At(10, 8), kFill);
  // Hollow: the inside keeps what was there.
  EXPECT_EQ(At(20, 25), kInk);
  EXPECT_EQ(At(25, 25), kBg);
  EXPECT_EQ(At(29, 29), kInk);
  EXPECT_EQ(At(30, 29), kBg);
}

TEST_F(DcTest, FillSolidRectAndEllipseStayInsideTheirRectangle) {
  {
    Dc dc(&image_);
    // Rect(0,0,10,10) fills pixels 0..9 in each direction.
    dc.FillSolidRect(Rect(0, 0, 10, 10), kFill);
    dc.SelectPen(Pen(PenStyle::Solid, 1, kInk));
    dc.SelectBrush(Brush::Solid(kFill));
    // The bounding box ends before 31, so the loop below requires row 31 and column 31 to stay
    // background.
    dc.Ellipse(Rect(20, 20, 31, 31));
  }
  EXPECT_EQ(At(9, 9), kFill);
  EXPECT_EQ(At(10, 9), kBg);
  EXPECT_EQ(At(9, 10), kBg);
  EXPECT_EQ(At(25, 25), kFill);
  for (int i = 19; i <= 31; ++i) {
    EXPECT_EQ(At(31, i), kBg) << i;
    EXPECT_EQ(At(i, 31), kBg) << i;
  }
  // (20,25) is the ellipse's leftmost column on its middle row, where the outline is drawn.
  EXPECT_EQ(At(20, 25), kInk);
}

TEST_F(DcTest, TextCellIsPlacedByItsTopLeftWithOpaqueOrTransparentBackground) {
  Font f = Font::Create(20, 10, 700, "宋体");
  QSize ext;
  {
    Dc dc(&image_);
    dc.SelectFont(f);
    dc.SetTextColor(kInk);
    dc.SetBkColor(kFill);
    ext = dc.GetTextExtent("W");
    // The top-left and bottom-right pixels of the cell must differ from the background, while the
    // pixels just left of, above and below the cell must not.
    dc.TextOut(4, 6, QString("W"));
  }
  EXPECT_EQ(ext.height(), 20);
  // The whole cell is painted in the background colour or the ink.
  EXPECT_NE(At(4, 6), kBg);
  EXPECT_NE(At(4 + ext.width() - 1, 6 + ext.height() - 1), kBg);
  EXPECT_EQ(At(3, 6), kBg);
  EXPECT_EQ(At(4, 5), kBg);
  EXPECT_EQ(At(4, 6 + ext.height()), kBg);

  image_.fill(kBg.ToQt());
  {
    Dc dc(&image_);
    dc.SelectFont(f);
    dc.SetBkMode(BkMode::Transparent);
    dc.SetBkColor(kFill);
    dc.TextOut(4, 6, QString("W"));
  }
  // In transparent mode the background colour is not painted, so the cell's top-left keeps the
  // image's background.
  EXPECT_EQ(At(4, 6), kBg);
}

TEST_F(DcTest, CellHeightFollowsTheRequestedHeightForCjkFaces) {
  for (const char* face : {"楷体", "宋体"}) {
    for (int h : {16, 20}) {
      QImage img(10, 10, QImage::Format_RGB32);
      Dc dc(&img);
      dc.SelectFont(Font::Create(h, 0, 400, face));
      // One pixel either way is allowed for each face and size.
      EXPECT_NEAR(dc.GetTextExtent(QString::fromUtf8("设备")).height(), h, 1) << face << " " << h;
    }
  }
  EXPECT_FALSE(ResolvedFamily("楷体").isEmpty());
}

TEST_F(DcTest, WidePenAndDotPenDraw) {
  {
    Dc dc(&image_);
    // A 10-pixel pen on y = 20 must cover rows 16 and 24 but not row 27.
    dc.SelectPen(Pen(PenStyle::Solid, 10, kInk));
    dc.MoveTo(5, 20);
    dc.LineTo(35, 20);
    dc.SelectPen(Pen(PenStyle::Dot, 1, kFill));
    dc.MoveTo(0, 35);
    dc.LineTo(20, 35);
  }
  EXPECT_EQ(At(20, 16), kInk);
  EXPECT_EQ(At(20, 24), kInk);
  EXPECT_EQ(At(20, 27), kBg);
  int on = 0;
  // Over 20 pixels a dotted line must draw some but not all of them, between 6 and 14.
  for (int x = 0; x < 20; ++x) on += At(x, 35) == kFill;
  EXPECT_GT(on, 5);
  EXPECT_LT(on, 15);
}

TEST_F(DcTest, BitmapsCopyAtTheirOwnSizeAndStretch) {
  Bitmap bmp(6, 4, kFill);
  QImage strip(20, 5, QImage::Format_RGB32);
  strip.fill(kBg.ToQt());
  for (int y = 0; y < 5; ++y)
    for (int x = 10; x < 20; ++x) strip.setPixel(x, y, kInk.ToQt().rgb());
  {
    Dc dc(&image_);
    dc.DrawBitmap(bmp, 2, 3);
    // Stretches the 10x5 ink half of the strip (x 10..19) over the 30x10 area from (0,20), so ink
    // reaches (29,29) but not (30,29).
    dc.StretchBlt(Rect(0, 20, 30, 30), strip, Rect(10, 0, 20, 5));
  }
  // The 6x4 bitmap at (2,3) covers x 2..7 and y 3..6.
  EXPECT_EQ(At(2, 3), kFill);
  EXPECT_EQ(At(7, 6), kFill);
  EXPECT_EQ(At(8, 6), kBg);
  EXPECT_EQ(At(7, 7), kBg);
  EXPECT_EQ(At(0, 20), kInk);
  EXPECT_EQ(At(29, 29), kInk);
  EXPECT_EQ(At(30, 29), kBg);
}

}  // namespace
}  // namespace ui
