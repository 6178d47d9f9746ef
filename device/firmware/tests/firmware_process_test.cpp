// The process's engine over the process's HidDevice.
#include <gtest/gtest.h>

#include "device/firmware/firmware_updater.h"
#include "device/hid_device.h"

namespace device {
namespace {

// The engine is process-wide: a second Instance call returns the same object, and with no profile
// chosen it runs the Tool revision.
TEST(FirmwareProcessEngine, UsesTheProcessDeviceObject) {
  FirmwareUpdater* engine = FirmwareUpdater::Instance();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(FirmwareUpdater::Instance(), engine);
  EXPECT_EQ(engine->Revision(), FirmwareRevision::Tool);
  HidDevice* device = HidDevice::Instance();
  DeviceFilter f;
  f.versionNumber = 0x1410;
  // The engine sizes images from the version in the process HidDevice's filter, so setting that
  // filter drives SelectImageSize. For version 0x1410 the expected image size is 0xD800.
  device->SetFilter(f);
  EXPECT_EQ(engine->SelectImageSize(), 0x1410);
  EXPECT_EQ(engine->Sizes().expectedSize, 0xD800);
  // The engine is destroyed before the device it reads from.
  FirmwareUpdater::DestroyInstance();
  HidDevice::DestroyInstance();
  // A device object created again is the one the next engine uses.
  FirmwareUpdater* again = FirmwareUpdater::Instance();
  ASSERT_NE(again, nullptr);
  HidDevice::Instance()->SetFilter(f);
  EXPECT_EQ(again->SelectImageSize(), 0x1410);
  FirmwareUpdater::DestroyInstance();
  HidDevice::DestroyInstance();
}

TEST(FirmwareProcessEngine, EarlierBuildPointsTheDeviceAtTheBootloader) {
  // SelectProfile takes effect only while no HidDevice exists. With one alive, it just reports
  // whether that object's revision matches.
  ASSERT_TRUE(HidDevice::SelectProfile(LinkProfile::EarlierTool()));
  FirmwareUpdater* engine = FirmwareUpdater::Instance();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Revision(), FirmwareRevision::Earlier);
  // Under the Earlier revision, creating the engine sets the device filter to vendor 0x1101 and
  // product 0xFFFF, with throttle off and no version or path.
  const DeviceFilter f = HidDevice::Instance()->Filter();
  EXPECT_EQ(f.throttle, 0);
  EXPECT_EQ(f.productId, 0xFFFF);
  EXPECT_EQ(f.vendorId, 0x1101);
  EXPECT_EQ(f.versionNumber, 0);
  EXPECT_TRUE(f.pathFragment.empty());
  EXPECT_TRUE(f.devicePath.empty());
  FirmwareUpdater::DestroyInstance();
  HidDevice::DestroyInstance();
  // The device was destroyed above, so this succeeds and restores the Tool profile for later tests
  // in the process.
  EXPECT_TRUE(HidDevice::SelectProfile(LinkProfile::Tool()));
}

}  // namespace
}  // namespace device
