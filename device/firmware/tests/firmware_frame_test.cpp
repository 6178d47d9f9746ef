// The engine against the simulated frame's protocol model: jump, probe,
// size selection from the bootloader's version, announcement and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "device/firmware/firmware_updater.h"
#include "device/firmware/tests/image_builder.h"
#include "testing/sim/frame_model.h"

namespace device {
namespace {

using testing::ImageSpec;
using testing::MakeImage;
using testing::PayloadOf;
using testing::TempDir;
using testing::WriteFile;

// Hands each request straight to the model; its first input report is the
// reply. No reply counts as a time-out (39).
class ModelLink : public FirmwareLink {
 public:
  explicit ModelLink(simframe::FrameModel& model) : model_(model) {}
  int Transact(const uint8_t* request, uint8_t* reply, int) override {
    std::lock_guard<std::mutex> l(mu_);
    for (const simframe::Report& r : model_.HandleReport(request, kFirmwareReportSize)) {
      if (r.kind == simframe::Report::Kind::Input && r.data[1] == request[1]) {
        std::memcpy(reply, r.data.data(), kFirmwareReportSize);
        return 0;
      }
    }
    return 39;
  }
  DeviceFilter Identity() override {
    std::lock_guard<std::mutex> l(mu_);
    const platform::SimDeviceIdentity id = model_.CurrentIdentity();
    DeviceFilter out;
    out.vendorId = id.vendorId;
    out.productId = id.productId;
    out.versionNumber = id.versionNumber;
    return out;
  }
  void SelectBootloader() override {}

 private:
  std::mutex mu_;
  simframe::FrameModel& model_;
};

class FirmwareFrameTest : public ::testing::Test {
 protected:
  void JumpAndSelect(uint16_t bootloaderVersion) {
    model.info().bootloaderVersion = bootloaderVersion;
    uint8_t jump[kFirmwareReportSize] = {0xFD, 0xA8, 0x00, 0, 0, 1};
    uint8_t reply[kFirmwareReportSize];
    ASSERT_EQ(link.Transact(jump, reply, 400), 0);
    ASSERT_EQ(model.mode(), simframe::FrameModel::Mode::Bootloader);
    ASSERT_EQ(updater.ProbeBootloader(), 0);
    ASSERT_EQ(updater.SelectImageSize(), bootloaderVersion);
  }

  TempDir dir;
  simframe::FrameModel model;
  ModelLink link{model};
  FirmwareUpdater updater{link};
};

TEST_F(FirmwareFrameTest, FullUpdateRebuildsThePayload) {
  struct Case {
    uint16_t version;
    size_t fileSize;
    size_t payloadLength;
    bool threeByte;
  };
  const Case cases[] = {
      {0x1606, 0x20000, 0x1F000 + 13, true},  // 3-byte length, 2,214 blocks
      {0x1507, 0xD800, 0xD800 - 256, false},  // second size of 0x1507
      {0x1305, 0xD000, 57, false},            // two blocks, the second mostly padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    JumpAndSelect(c.version);
    ImageSpec s;
    s.fileSize = c.fileSize;
    s.payloadLength = c.payloadLength;
    s.threeByteLength = c.threeByte;
    const std::vector<uint8_t> image = MakeImage(s);
    const std::string path = dir.File("fw.bin");
    WriteFile(path, image);
    ASSERT_EQ(updater.VerifyImage(path), 0);
    EXPECT_TRUE(model.imageAnnounced());
    ASSERT_EQ(updater.SendImage(path), 0);
    EXPECT_EQ(updater.Progress(), 100.0f);
    EXPECT_TRUE(model.imageComplete());
    EXPECT_TRUE(model.payloadChecksumMatches());
    EXPECT_EQ(model.mode(), simframe::FrameModel::Mode::Application);

    const std::vector<uint8_t>& got = model.firmwarePayload();
    ASSERT_EQ(got.size(), BlockCount(c.payloadLength) * kBlockDataSize);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.payloadLength), PayloadOf(image, c.payloadLength));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + c.payloadLength, got.end()),
              std::vector<uint8_t>(got.size() - c.payloadLength, 0));
    const std::vector<uint8_t>& numbers = model.firmwareBlockNumbers();
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i % 256) << i;
  }
}

TEST_F(FirmwareFrameTest, RejectedAnnouncementGives62) {
  JumpAndSelect(0x1305);
  ImageSpec s;
  WriteFile(dir.File("fw.bin"), MakeImage(s));
  model.SetRejectAnnouncement(true);
  EXPECT_EQ(updater.VerifyImage(dir.File("fw.bin")), ERR_IMAGE_REJECTED);
  EXPECT_EQ(updater.SendImage(dir.File("fw.bin")), ERR_IMAGE_FORMAT);
  EXPECT_EQ(model.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x02)), 0);
}

TEST_F(FirmwareFrameTest, UnansweredBlockStopsBeforeTheEnd) {
  JumpAndSelect(0x1305);
  ImageSpec s;
  s.payloadLength = 30 * 56;
  WriteFile(dir.File("fw.bin"), MakeImage(s));
  ASSERT_EQ(updater.VerifyImage(dir.File("fw.bin")), 0);
  model.SetFailBlock(12);
  EXPECT_EQ(updater.SendImage(dir.File("fw.bin")), 39);
  EXPECT_LT(updater.Progress(), 100.0f);
  EXPECT_EQ(model.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x02)), 13);
  EXPECT_EQ(model.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x03)), 0);
  EXPECT_FALSE(model.imageComplete());
  EXPECT_EQ(model.mode(), simframe::FrameModel::Mode::Bootloader);
}

}  // namespace
}  // namespace device
