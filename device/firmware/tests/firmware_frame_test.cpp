// The engine against the simulated frame's protocol model: jump, probe,
// size selection from the bootloader's version, announcement and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// Hands each request straight to the model; its first input report that
// answers by the link's rule is the reply. No reply counts as a time-out
// (39). `tamper` may change a request on its way or swallow it (false:
// reported as sent and answered, as a block lost on the wire would look to
// a host whose reply matched something else).
class ModelLink : public FirmwareLink {
 public:
  explicit ModelLink(simframe::FrameModel& model) : model_(model) {}
  std::function<bool(uint8_t* request)> tamper;
  int Transact(const uint8_t* in, uint8_t* reply, int) override {
    std::lock_guard<std::mutex> l(mu_);
    uint8_t request[kFirmwareReportSize];
    std::memcpy(request, in, sizeof request);
    ++sent_;
    if (tamper && !tamper(request)) return 0;
    for (const simframe::Report& r : model_.HandleReport(request, kFirmwareReportSize)) {
      const int status = r.data[2];
      const bool answers = r.data[1] == request[1] &&
                           (status == request[2] + 0x80 || status == 0x02 || status == request[2]);
      if (r.kind == simframe::Report::Kind::Input && answers) {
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
  int Sent() {
    std::lock_guard<std::mutex> l(mu_);
    return sent_;
  }

 private:
  int sent_ = 0;
  std::mutex mu_;
  simframe::FrameModel& model_;
};

class FirmwareFrameTest : public ::testing::Test {
 protected:
  // The link drives the model directly: nothing replugs after a jump, so
  // the model answers in its new mode at once.
  FirmwareFrameTest() { model.SetSilentWhileRestarting(false); }
  void JumpAndSelect(uint16_t bootloaderVersion) {
    model.info().bootloaderVersion = bootloaderVersion;
    uint8_t jump[kFirmwareReportSize] = {0xFD, 0xA8, 0x00, 0, 0, 1};
    uint8_t reply[kFirmwareReportSize];
    // A frame left in its bootloader by a failed update answers no jump.
    if (model.mode() == simframe::FrameModel::Mode::Application) {
      ASSERT_EQ(link.Transact(jump, reply, 400), 0);
    }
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

TEST_F(FirmwareFrameTest, BlankFilesGive61WithNoTraffic) {
  JumpAndSelect(0x1606);
  const int before = link.Sent();
  for (uint8_t fill : {0x00, 0xFF}) {
    WriteFile(dir.File("blank.bin"), std::vector<uint8_t>(0x20000, fill));
    EXPECT_EQ(updater.VerifyImage(dir.File("blank.bin")), ERR_IMAGE_FORMAT) << int(fill);
    EXPECT_EQ(updater.SendImage(dir.File("blank.bin")), ERR_IMAGE_FORMAT) << int(fill);
  }
  EXPECT_EQ(link.Sent(), before);
  EXPECT_EQ(updater.Progress(), 0.0f);
}

// Faults on the way to the bootloader: each must fail the update and leave
// the frame in its bootloader; the same image then goes through untouched.
TEST_F(FirmwareFrameTest, StricterBootloaderRefusesWhatWentWrong) {
  struct Case {
    const char* name;
    std::function<bool(uint8_t*)> tamper;
    bool dropAnnouncement;  // the frame forgot the announcement before the blocks
  };
  const Case cases[] = {
      {"a corrupted block (wrong checksum at the end)",
       [](uint8_t* r) {
         if (r[2] == 0x02 && r[5] == 3) r[20] ^= 0x40;
         return true;
       },
       false},
      {"a skipped block", [](uint8_t* r) { return !(r[2] == 0x02 && r[5] == 5); }, false},
      {"blocks without an announcement", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JumpAndSelect(0x1305);
    ImageSpec s;
    s.payloadLength = 20 * 56 + 3;
    WriteFile(dir.File("fw.bin"), MakeImage(s));
    ASSERT_EQ(updater.VerifyImage(dir.File("fw.bin")), 0);
    if (c.dropAnnouncement) {
      // A power cycle of the bootloader: a rejected announcement clears it.
      model.SetRejectAnnouncement(true);
      uint8_t a[kFirmwareReportSize] = {0xFB, 0xA0, 0x01};
      model.HandleReport(a, sizeof a);
      model.SetRejectAnnouncement(false);
    }
    link.tamper = c.tamper;
    EXPECT_NE(updater.SendImage(dir.File("fw.bin")), 0);
    link.tamper = nullptr;
    EXPECT_LT(updater.Progress(), 100.0f);
    EXPECT_FALSE(model.imageComplete());
    EXPECT_EQ(model.completedUpdates(), 0);
    EXPECT_EQ(model.mode(), simframe::FrameModel::Mode::Bootloader);
  }
  // The good image still completes.
  ASSERT_EQ(updater.VerifyImage(dir.File("fw.bin")), 0);
  ASSERT_EQ(updater.SendImage(dir.File("fw.bin")), 0);
  EXPECT_EQ(updater.Progress(), 100.0f);
  EXPECT_EQ(model.completedUpdates(), 1);
  EXPECT_EQ(model.mode(), simframe::FrameModel::Mode::Application);
}

}  // namespace
}  // namespace device
