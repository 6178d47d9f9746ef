// The raw input reader over the simulated bus: registered usages only,
// padding, arrivals and removals, and nothing after Stop.
#include "platform/hid/raw_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/hid/sim_device.h"
#include "test_dir.h"

namespace platform {
namespace {

using Report = std::vector<uint8_t>;

// Three collections with the third as the vendor one; the first two take their usages from the
// list below.
SimDeviceIdentity Frame() {
  SimDeviceIdentity id;
  id.collections = 3;
  id.vendorCollection = 3;
  id.usages = {{0x0D, 0x04}, {0x01, 0x02}};  // touch screen, mouse; 3 is the vendor's
  return id;
}

// The vendor collection's usage and the touch screen's usage; the mouse collection is left out, so
// each Frame gives two open readers.
const std::vector<RawInputUsage> kRelayUsages = {{0xFF00, 0xA1}, {0x0D, 0x04}};

class RawInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test makes a fresh bus over its own temporary folder, so no devices carry over between
    // tests.
    bus_ = MakeSimulatedHidBus(dir_.Path());
    ASSERT_TRUE(bus_);
  }
  // Waits for `n` reports in all.
  std::vector<Report> Collect(RawInput& in, size_t n) {
    std::vector<Report> got;
    hidtest::WaitUntil([&] {
      for (auto& r : in.Take()) got.push_back(std::move(r));
      return got.size() >= n;
    });
    return got;
  }
  hidtest::TempDir dir_;
  std::unique_ptr<HidBus> bus_;
};

TEST_F(RawInputTest, SimulatedCollectionsDeclareTheirUsages) {
  auto dev = CreateSimulatedHidDevice(dir_.Path(), "frame", Frame());
  ASSERT_TRUE(dev);
  // Collections come back in collection order: touch (0x0D), mouse (0x01), then the vendor page
  // 0xFF00.
  auto list = bus_->Enumerate();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].usagePage, 0x0D);
  EXPECT_EQ(list[1].usagePage, 0x01);
  EXPECT_EQ(list[2].usagePage, 0xFF00);
  EXPECT_EQ(list[2].usage, 0xA1);
  // No usages are given here, so both collections fall back to defaults.
  SimDeviceIdentity plain;
  plain.collections = 2;
  plain.vendorCollection = 1;
  auto other = CreateSimulatedHidDevice(dir_.Path(), "other", plain);
  ASSERT_TRUE(other);
  int vendor = 0, touch = 0;
  for (const auto& i : bus_->Enumerate()) {
    // Both devices use the default vid_1101&pid_0001, so this filter keeps the collections of
    // both.
    if (i.path.find("vid_1101&pid_0001") == std::string::npos) continue;
    if (i.usagePage == 0xFF00 && i.usage == 0xA1) ++vendor;
    if (i.usagePage == 0x0D && i.usage == 0x04) ++touch;
  }
  // Defaults: the vendor collection, and digitizers for the rest.
  EXPECT_EQ(vendor, 2);
  // Worked count: vendor = frame col03 + plain col01 = 2, and touch = frame col01 + plain col02 =
  // 2; the frame's mouse collection counts toward neither.
  EXPECT_EQ(touch, 2);
}

TEST_F(RawInputTest, ReadsRegisteredCollectionsPaddedToTheirLongestReport) {
  auto dev = CreateSimulatedHidDevice(dir_.Path(), "frame", Frame());
  ASSERT_TRUE(dev);
  std::atomic<int> wakes{0};
  RawInput in(*bus_, kRelayUsages, [&] { ++wakes; });
  ASSERT_EQ(in.OpenCount(), 2u);
  const uint8_t key[11] = {2, 0x80, 0, 0, 0, 0x1E, 5, 0, 0, 0, 0};
  const uint8_t mouse[5] = {1, 1, 2, 3, 4};
  const uint8_t touch[7] = {0xA1, 0xFF, 0xFF, 0, 0, 30, 0x23};
  // Collection 2 is the mouse, which kRelayUsages leaves out, so this report must never reach
  // Take.
  dev->SendToCollection(2, mouse, sizeof mouse);  // not registered
  // Only the vendor collection takes the 11-byte key report, and it arrives once.
  dev->SendToAll(key, sizeof key);
  dev->SendToCollection(1, touch, sizeof touch);
  auto got = Collect(in, 2);
  ASSERT_EQ(got.size(), 2u);
  // Two readers: their order is not fixed.
  if (got[0][0] != 2) std::swap(got[0], got[1]);
  Report want(key, key + sizeof key);
  // Each report is padded with zeros to 64 bytes, so the 11-byte key report gains 53 zeros and the
  // 7-byte touch report gains 57.
  want.resize(64, 0);
  EXPECT_EQ(got[0], want);
  want.assign(touch, touch + sizeof touch);
  want.resize(64, 0);
  EXPECT_EQ(got[1], want);
  // A reader wakes its owner after the report is queued, so a report may be
  // taken before its wake-up: wait for both.
  EXPECT_TRUE(hidtest::WaitUntil([&] { return wakes.load() == 2; }));
  // Once both reports are taken, the queue is empty, which also shows that the mouse report was
  // dropped.
  EXPECT_TRUE(in.Take().empty());
}

TEST_F(RawInputTest, FollowsArrivalsAndRemovals) {
  std::atomic<int> wakes{0};
  RawInput in(*bus_, kRelayUsages, [&] { ++wakes; });
  // Starting with no device present is allowed; the reader opens collections later as they arrive.
  EXPECT_EQ(in.OpenCount(), 0u);
  auto dev = CreateSimulatedHidDevice(dir_.Path(), "frame", Frame());
  ASSERT_TRUE(dev);
  ASSERT_TRUE(hidtest::WaitUntil([&] { return in.OpenCount() == 2; }));
  dev->Unplug();
  ASSERT_TRUE(hidtest::WaitUntil([&] { return in.OpenCount() == 0; }));
  // The same identity plugged again must be opened afresh, back up to two readers.
  dev->Plug(Frame());
  ASSERT_TRUE(hidtest::WaitUntil([&] { return in.OpenCount() == 2; }));
  const uint8_t key[11] = {2, 0x80, 0, 0, 0, 0x1F, 4, 0, 0, 0, 0};
  dev->SendToAll(key, sizeof key);
  auto got = Collect(in, 1);
  ASSERT_EQ(got.size(), 1u);
  // Byte 5 holds 0x1F, which marks this report as the one sent after the replug.
  EXPECT_EQ(got[0][5], 0x1F);
}

TEST_F(RawInputTest, NothingArrivesAfterStop) {
  auto dev = CreateSimulatedHidDevice(dir_.Path(), "frame", Frame());
  ASSERT_TRUE(dev);
  std::atomic<int> wakes{0};
  RawInput in(*bus_, kRelayUsages, [&] { ++wakes; });
  ASSERT_EQ(in.OpenCount(), 2u);
  // Stop closes every reader at once, so the count drops to zero without waiting.
  in.Stop();
  EXPECT_EQ(in.OpenCount(), 0u);
  const uint8_t key[11] = {2, 0x80, 0};
  dev->SendToAll(key, sizeof key);
  // A device that arrives after Stop must not be opened either.
  auto other = CreateSimulatedHidDevice(dir_.Path(), "late", Frame());
  // The sleep gives any arrival handling time to act, so the checks below would catch a reader
  // opened late.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(in.OpenCount(), 0u);
  EXPECT_TRUE(in.Take().empty());
  // No wake-up either: once stopped, the callback is never called.
  EXPECT_EQ(wakes.load(), 0);
}

}  // namespace
}  // namespace platform
