// The engine through the device link against the simulated frame on the
// simulated HID bus: jump, re-enumeration as the bootloader, probe, size
// selection, announcement and the send with progress.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device/firmware/firmware_updater.h"
#include "device/firmware/hid_firmware_link.h"
#include "device/firmware/tests/image_builder.h"
#include "device/hid_device.h"
#include "platform/sys/process_list.h"
#include "testing/sim/sim_bus_fixture.h"

namespace device {
namespace {

using testing::ImageSpec;
using testing::MakeImage;
using testing::PayloadOf;
using testing::TempDir;
using testing::WriteFile;

constexpr int kGenerousMs = 20000;

// The machine's process list is not part of these tests: an external
// calibration program started by another test must not stand the link aside.
class NoProcesses : public platform::ProcessList {
 public:
  bool Snapshot(std::vector<std::string>& names) override {
    names.clear();
    return true;
  }
};

class FirmwareEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    simframe::FrameInfo info;
    info.bootloaderVersion = 0x1606;
    sim = std::make_unique<simframe::ScopedSimFrame>(info);
    ASSERT_TRUE(sim->ok());
    HidDevice::Options options;
    options.bus = &sim->bus.bus();
    options.processes = &processes;
    options.mutexName = "fw-e2e-" + std::to_string(::getpid());
    device = std::make_unique<HidDevice>(options);
    link = std::make_unique<HidFirmwareLink>(device.get());
    updater = std::make_unique<FirmwareUpdater>(*link);
  }
  void TearDown() override {
    updater.reset();
    link.reset();
    device.reset();
    sim.reset();
  }

  // What the firmware page does: jump, then probe every 200 ms until the
  // bootloader answers.
  bool JumpAndProbe() {
    // The first probe goes out straight after the jump, while the frame
    // still answers on its old connection.
    sim->frame->WithModel([](simframe::FrameModel& m) { m.SetSilentWhileRestarting(false); });
    uint8_t jump[kFirmwareReportSize] = {0xFD, 0xA8, 0x00, 0, 0, 1};
    uint8_t reply[kFirmwareReportSize];
    device->Transact(jump, reply, 400);  // not examined, as on the page
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (std::chrono::steady_clock::now() < deadline) {
      updater->SetProgress(0);
      if (updater->ProbeBootloader() == 0 && device->Filter().productId == 0xFFFF) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  NoProcesses processes;
  std::unique_ptr<simframe::ScopedSimFrame> sim;
  std::unique_ptr<HidDevice> device;
  std::unique_ptr<HidFirmwareLink> link;
  std::unique_ptr<FirmwareUpdater> updater;
  TempDir dir;
};

TEST_F(FirmwareEndToEnd, JumpProbeVerifyAndSend) {
  ASSERT_TRUE(JumpAndProbe());
  EXPECT_EQ(updater->SelectImageSize(), 0x1606);
  EXPECT_EQ(updater->Identity().productId, 0xFFFF);

  ImageSpec s;
  s.fileSize = 0x20000;
  s.payloadLength = 600 * 56 + 20;  // 601 blocks; 3-byte length form
  s.threeByteLength = true;
  const std::vector<uint8_t> image = MakeImage(s);
  const std::string path = dir.File("frame.bin");
  WriteFile(path, image);
  ASSERT_EQ(updater->VerifyImage(path), 0);

  // The send runs on a worker while this thread polls the progress, as the
  // page's timer does.
  std::atomic<int> result{-1};
  std::thread worker([&] { result = updater->SendImage(path); });
  std::vector<float> seen;
  while (result.load() < 0) {
    seen.push_back(updater->Progress());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  ASSERT_EQ(result.load(), 0);
  EXPECT_EQ(updater->Progress(), 100.0f);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  for (float p : seen) EXPECT_LT(p, 100.0f);

  const size_t length = s.payloadLength;
  ASSERT_TRUE(sim->frame->WaitFor([](const simframe::FrameModel& m) { return m.imageComplete(); }, kGenerousMs));
  sim->frame->WithModel([&](simframe::FrameModel& m) {
    const std::vector<uint8_t>& got = m.firmwarePayload();
    ASSERT_EQ(got.size(), BlockCount(length) * kBlockDataSize);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + length), PayloadOf(image, length));
    EXPECT_TRUE(m.payloadChecksumMatches());
    const std::vector<uint8_t>& numbers = m.firmwareBlockNumbers();
    ASSERT_EQ(numbers.size(), 601u);
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i % 256) << i;
    EXPECT_EQ(m.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x03)), 1);
  });
}

TEST_F(FirmwareEndToEnd, UnansweredBlockFailsWithoutEnd) {
  ASSERT_TRUE(JumpAndProbe());
  updater->SelectImageSize();
  ImageSpec s;
  s.fileSize = 0x20000;
  s.payloadLength = 40 * 56;
  s.threeByteLength = true;
  WriteFile(dir.File("frame.bin"), MakeImage(s));
  ASSERT_EQ(updater->VerifyImage(dir.File("frame.bin")), 0);
  sim->frame->WithModel([](simframe::FrameModel& m) { m.SetFailBlock(17); });
  EXPECT_EQ(updater->SendImage(dir.File("frame.bin")), ERR_NO_REPLY);
  EXPECT_LT(updater->Progress(), 100.0f);
  sim->frame->WithModel([](simframe::FrameModel& m) {
    EXPECT_EQ(m.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x02)), 18);  // never repeated
    EXPECT_EQ(m.CountRequests(simframe::RequestKey(0xFB, 0xA0, 0x03)), 0);
    EXPECT_FALSE(m.imageComplete());
  });
}

TEST_F(FirmwareEndToEnd, RejectedAnnouncementGives62) {
  ASSERT_TRUE(JumpAndProbe());
  updater->SelectImageSize();
  ImageSpec s;
  s.fileSize = 0x20000;
  s.threeByteLength = true;
  WriteFile(dir.File("frame.bin"), MakeImage(s));
  sim->frame->WithModel([](simframe::FrameModel& m) { m.SetRejectAnnouncement(true); });
  EXPECT_EQ(updater->VerifyImage(dir.File("frame.bin")), ERR_IMAGE_REJECTED);
}

}  // namespace
}  // namespace device
