/*
 * Checks the owner-drawn tab button and the bitmaps the tool builds. A one-button dialog hosts a
 * CMybutton whose bitmap 561 holds four strips side by side, one per drawn state. The tests
 * compare a pixel of the painted button with the same spot in the strip for that state, and read
 * lastDrawnState after each grab to see which state the paint chose. Hover is driven by moving the
 * real cursor in and out. The bitmap test rebuilds the images under each language to compare their
 * text areas, then checks pixels of the application icon.
 */
#include <QCursor>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/ui/fake_services.h"
#include "tool/bitmaps.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/mybutton.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

// Builds a popup template with one owner-drawn button, id 1019, at (10,10) and sized 121 by 44,
// the size of one strip of bitmap 561.
ui::DialogTemplate OneButton() {
  ui::DialogTemplate t;
  t.style = ui::DialogStyle::Popup;
  t.width = 300;
  t.height = 200;
  t.controls = {{1019, ui::ControlKind::OwnerDrawButton, "首页", 10, 10, 121, 44, ui::kVisible}};
  return t;
}

class ButtonHost : public ui::Dialog {
 public:
  ButtonHost() : Dialog(OneButton()) {
    AttachControl(1019, tab);
    OnClicked(1019, [this] { ++clicks; });
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // Set after the base OnInitDialog has run; 44 and 121 match the strip height and width that
    // the image size check below expects.
    tab.SetBitmap(561, 44, 121);
    return true;
  }
  CMybutton tab;
  int clicks = 0;
};

// Grabs the widget again on each call, so the colour comes from a repaint in the button's current
// state.
ui::Colour PixelOf(QWidget& w, int x, int y) { return ui::Colour::FromQt(QColor(w.grab().toImage().pixel(x, y))); }

TEST(CMybutton, DrawsTheStripOfItsStateAndHonoursTheLock) {
  ButtonHost host;
  host.Create(nullptr);
  host.show();
  CMybutton& b = host.tab;
  EXPECT_EQ(b.loaded, 1);
  EXPECT_EQ(b.passMouseMove, 1);
  const QImage strips = LoadBitmap(561).Image();
  ASSERT_EQ(strips.size(), QSize(4 * 121, 44));
  // The corner pixel of each strip tells the states apart.
  auto stripPixel = [&](int state) { return ui::Colour::FromQt(QColor(strips.pixel(state * 121 + 60, 40))); };
  // If states 0 and 2 shared a colour, the pixel comparisons below could not tell a locked button
  // from a normal one.
  ASSERT_NE(stripPixel(0), stripPixel(2));
  EXPECT_EQ(PixelOf(b, 60, 40), stripPixel(0));
  EXPECT_EQ(b.lastDrawnState, 0);

  // Locked into state 2, the button draws strip 2, so its pixel (60,40) matches the bitmap's pixel
  // at x = 2*121+60 = 302.
  b.Lock(2, false);
  EXPECT_EQ(PixelOf(b, 60, 40), stripPixel(2));
  b.setEnabled(false);
  b.grab();
  EXPECT_EQ(b.lastDrawnState, 2);  // locked wins over disabled
  b.setEnabled(true);
  b.Unlock();
  b.grab();
  EXPECT_EQ(b.lastDrawnState, 0);
  // Unlocking leaves passMouseMove at 1, as it was after creation.
  EXPECT_EQ(b.passMouseMove, 1);
  b.setEnabled(false);
  b.grab();
  // With no lock held, a disabled button draws strip 3.
  EXPECT_EQ(b.lastDrawnState, 3);
}

TEST(CMybutton, HoverStartsOnAMoveAndEndsWhenTheCursorLeaves) {
  ButtonHost host;
  host.Create(nullptr);
  host.show();
  CMybutton& b = host.tab;
  // The real cursor is moved as well, because the hover timer looks at where the cursor is and
  // would clear hover otherwise.
  QCursor::setPos(b.mapToGlobal(QPoint(20, 20)));
  QTest::mouseMove(&b, QPoint(20, 20));
  EXPECT_EQ(b.hover, 1);
  b.grab();
  EXPECT_EQ(b.lastDrawnState, 1);
  // The 50 ms timer clears hover once the cursor is outside.
  QCursor::setPos(b.mapToGlobal(QPoint(200, 150)));
  ASSERT_TRUE(tool_test::WaitUntil([&] { return b.hover == 0; }));
  b.grab();
  EXPECT_EQ(b.lastDrawnState, 0);
  // A click after hover has ended still reaches the handler set in ButtonHost, exactly once.
  QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(host.clicks, 1);
}

TEST(Bitmaps, EachBuildsBitmapsCarryItsOwnTextsAndTheIconIsDrawn) {
  // ResetBitmaps after each language switch makes LoadBitmap build the image again, so each
  // capture uses that language's texts; the last switch restores Chinese for later tests.
  SetLanguage(Language::Chinese);
  ResetBitmaps();
  const QImage chinese = LoadBitmap(586).Image();
  SetLanguage(Language::English);
  ResetBitmaps();
  const QImage english = LoadBitmap(586).Image();
  SetLanguage(Language::Chinese);
  ResetBitmaps();
  // At 420 by 70, rows 0 to 41 hold the shared name line and rows 42 to 69 hold the subtitle.
  ASSERT_EQ(chinese.size(), QSize(420, 70));
  ASSERT_EQ(english.size(), chinese.size());
  // The product name line is shared; the subtitle below it is the build's own.
  EXPECT_EQ(chinese.copy(0, 0, 420, 42), english.copy(0, 0, 420, 42));
  EXPECT_NE(chinese.copy(0, 42, 420, 28), english.copy(0, 42, 420, 28));

  const ui::Bitmap& icon = LoadBitmap(kAppIconId);
  ASSERT_EQ(icon.Image().size(), QSize(32, 32));
  // Not a flat square: the tile, the white frame and the touch point.
  EXPECT_EQ(QColor(icon.Image().pixel(3, 28)), QColor(25, 134, 199));
  EXPECT_EQ(QColor(icon.Image().pixel(16, 16)), QColor(250, 138, 18));
  EXPECT_GT(qAlpha(icon.Image().pixel(2, 2)), 0);
  EXPECT_EQ(qAlpha(icon.Image().pixel(0, 0)), 0);  // rounded corner
  const QIcon windowIcon = AppIcon();
  EXPECT_FALSE(windowIcon.isNull());
  // AppIcon must offer at least four sizes for the window manager.
  EXPECT_GE(windowIcon.availableSizes().size(), 4);
}

}  // namespace
}  // namespace tool
