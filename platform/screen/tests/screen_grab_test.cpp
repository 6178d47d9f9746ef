/*
 * Checks that a FakeScreenGrab takes over screenGrab while alive, hands back its picture, records
 * which top-level widgets were visible at each grab, and restores the earlier grabber on exit.
 */
#include "platform/screen/screen_grab.h"

#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace {

TEST(ScreenGrab, FakeAnswersThePictureAndRecordsVisibleWindows) {
  ScreenGrab* before = &screenGrab();
  {
    FakeScreenGrab fake;
    EXPECT_EQ(&screenGrab(), &fake);
    fake.picture = QPixmap(40, 30);
    fake.picture.fill(Qt::green);
    QWidget shown, hidden;
    shown.show();
    const QPixmap first = screenGrab().grabDesktop();
    EXPECT_EQ(first.size(), QSize(40, 30));
    shown.hide();
    hidden.show();
    screenGrab().grabDesktop();
    ASSERT_EQ(fake.grabs(), 2);
    EXPECT_TRUE(fake.wasVisible(0, &shown));
    EXPECT_FALSE(fake.wasVisible(0, &hidden));
    EXPECT_FALSE(fake.wasVisible(1, &shown));
    EXPECT_TRUE(fake.wasVisible(1, &hidden));
    // Only two grabs were taken, so index 5 answers false.
    EXPECT_FALSE(fake.wasVisible(5, &hidden));
  }
  EXPECT_EQ(&screenGrab(), before);
}

}  // namespace
