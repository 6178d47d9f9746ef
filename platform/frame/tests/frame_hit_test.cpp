/*
 * Checks frameHit against fixed points of a 1024 x 620 window, then with wider resize bands, then
 * the window-system edges frameEdges gives each region and that startFrameDrag refuses a null
 * window. Each check calls the functions directly, so no window is shown.
 */
#include "platform/frame/frame_hit.h"

#include <gtest/gtest.h>

namespace {

using platform::FrameRegion;
using platform::frameHit;

// With the default edge of 5 the left band covers x 1 to 5 and the right band covers w-5 to w-1.
// For example, x 6 and x w-6 fall outside and give None.
TEST(FrameHit, RegionsOfA1024By620Window) {
  const int w = 1024, h = 620;
  struct Case {
    int x, y;
    bool caption;
    FrameRegion want;
  } cases[] = {
      {3, h - 2, false, FrameRegion::BottomLeft},
      {w - 1, h - 1, false, FrameRegion::BottomRight},
      {1, h - 5, false, FrameRegion::BottomLeft},
      {5, h - 1, false, FrameRegion::BottomLeft},
      {w - 5, h - 5, false, FrameRegion::BottomRight},
      {1, 300, false, FrameRegion::Left},
      {5, 300, false, FrameRegion::Left},
      {6, 300, false, FrameRegion::None},
      {0, 300, false, FrameRegion::None},  // the band starts at 1
      {w - 5, 300, false, FrameRegion::Right},
      {w - 1, 300, false, FrameRegion::Right},
      {w - 6, 300, false, FrameRegion::None},
      {w, 300, false, FrameRegion::None},
      {500, h - 5, false, FrameRegion::Bottom},
      {500, h - 1, false, FrameRegion::Bottom},
      {500, h - 6, false, FrameRegion::None},
      {500, h, false, FrameRegion::None},
      {500, 0, false, FrameRegion::None},  // no top edge
      {500, 2, false, FrameRegion::None},
      {500, 10, true, FrameRegion::Caption},
      {3, 10, true, FrameRegion::Caption},  // the caption wins over the left band
      {3, 10, false, FrameRegion::Left},
  };
  // On a failure the message gives the point and the caption flag, so the failing case can be
  // found.
  for (const Case& c : cases)
    EXPECT_EQ(frameHit(c.x, c.y, w, h, c.caption), c.want) << c.x << "," << c.y << " caption " << c.caption;
}

TEST(FrameHit, WiderBandsForAnotherWindow) {
  platform::FrameBands bands;
  bands.edge = 8;
  EXPECT_EQ(frameHit(8, 50, 200, 100, false, bands), FrameRegion::Left);
  // The same point with the default bands of 5 lies outside the left band.
  EXPECT_EQ(frameHit(8, 50, 200, 100, false), FrameRegion::None);
  // y 92 is h - 8, the innermost row of an 8-pixel bottom band.
  EXPECT_EQ(frameHit(100, 92, 200, 100, false, bands), FrameRegion::Bottom);
}

TEST(FrameHit, EdgesOfEachRegion) {
  EXPECT_EQ(platform::frameEdges(FrameRegion::BottomLeft), Qt::BottomEdge | Qt::LeftEdge);
  EXPECT_EQ(platform::frameEdges(FrameRegion::BottomRight), Qt::BottomEdge | Qt::RightEdge);
  EXPECT_EQ(platform::frameEdges(FrameRegion::Left), Qt::Edges(Qt::LeftEdge));
  EXPECT_EQ(platform::frameEdges(FrameRegion::Caption), Qt::Edges());
  // With no window there is nothing to move, so even Caption reports no drag.
  EXPECT_FALSE(platform::startFrameDrag(nullptr, FrameRegion::Caption));
}

}  // namespace
