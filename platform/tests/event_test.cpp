/*
 * Tests Event's two reset modes, using zero-timeout polls and a Set from another thread, and tests
 * swapping DefaultClock for a ManualClock and back.
 */
#include "platform/clock.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(EventTest, ManualResetStaysSetUntilReset) {
  Event e(true);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, AutoResetReleasesOneWait) {
  Event e(false);
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  // The first Wait used up the Set, so this one finds the event unset.
  EXPECT_FALSE(e.Wait(0));
}

TEST(EventTest, WakesWaiterOnAnotherThread) {
  Event e(true);
  std::thread t([&] { e.Set(); });
  // Set may land before or after Wait starts; either way Wait must return true.
  EXPECT_TRUE(e.Wait(5000));
  t.join();
}

TEST(ClockTest, OverrideAndRestore) {
  ManualClock manual(500);
  SetDefaultClockForTesting(&manual);
  EXPECT_EQ(DefaultClock().NowMs(), 500);
  manual.Advance(3001);
  EXPECT_EQ(DefaultClock().NowMs(), 3501);
  SetDefaultClockForTesting(nullptr);
  EXPECT_NE(DefaultClock().NowMs(), 3501);
}

}  // namespace
}  // namespace platform
