// The hidraw backend over fake sysfs trees laid out as the kernel does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "descriptors.h"
#include "platform/hid/hid_bus.h"
#include "platform/hid/raw_input.h"
#include "test_dir.h"
#include "testing/support/timing.h"

namespace platform {
namespace {

using hidtest::TempDir;

class HidrawBusTest : public ::testing::Test {
 protected:
  std::string Sys() { return dir_ / "sys"; }
  std::string Dev() { return dir_ / "dev"; }

  void SetUp() override { hidtest::MakeDirs(Dev()); hidtest::MakeDirs(Sys() + "/class/hidraw"); }

  // Adds hidrawN below a HID device `hidName` whose parent is `parentRel`
  // (relative to sys/devices). bcd is written to the USB device two levels
  // above the HID device when not empty. The /dev node is a FIFO, which
  // loops written reports back to the reader.
  void AddNode(int n, const std::string& parentRel, const std::string& hidName,
               const std::string& hidId, const std::string& descriptor, const std::string& bcd,
               bool devNode = true) {
    std::string parent = Sys() + "/devices/" + parentRel;
    std::string hid = parent + "/" + hidName;
    std::string node = "hidraw" + std::to_string(n);
    hidtest::MakeDirs(hid + "/hidraw/" + node);
    hidtest::WriteFile(hid + "/uevent", "DRIVER=hid-generic\nHID_ID=" + hidId +
                                            "\nHID_NAME=Frame\nMODALIAS=hid:x\n");
    hidtest::WriteFile(hid + "/report_descriptor", descriptor);
    if (!bcd.empty()) {
      size_t slash = parent.find_last_of('/');
      hidtest::WriteFile(parent.substr(0, slash) + "/bcdDevice", bcd + "\n");
    }
    hidtest::Symlink("../../../" + hidName, hid + "/hidraw/" + node + "/device");
    hidtest::Symlink("../../devices/" + parentRel + "/" + hidName + "/hidraw/" + node,
                     Sys() + "/class/hidraw/" + node);
    if (devNode) MakeDevNode(n);
  }

  void MakeDevNode(int n) {
    ASSERT_EQ(mkfifo((Dev() + "/hidraw" + std::to_string(n)).c_str(), 0600), 0);
  }

  // The frame: three collections, version 0x0207 from the USB device.
  void AddFrame(int n, const std::string& usbDev = "1-2") {
    AddNode(n, "pci0000:00/0000:00:14.0/usb1/" + usbDev + "/" + usbDev + ":1.0",
            "0003:1101:0001.000" + std::to_string(n), "0003:00001101:00000001",
            hidtest::FrameDescriptor(), "0207");
  }

  static std::string Path(const char* ids, int n) {
    return std::string("\\\\?\\hid#") + ids + "#hidraw" + std::to_string(n);
  }

  TempDir dir_;
};

TEST_F(HidrawBusTest, EnumeratesOneEntryPerTopLevelCollectionAndSkipsGarbage) {
  AddNode(0, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "0003:1314:0003.0001",
          "0003:00001314:00000003", hidtest::MouseDescriptor(), "1a2b");
  AddFrame(3);
  AddNode(5, "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0", "0003:1101:0002.0005",
          "0003:00001101:00000002", std::string("\xA1\x01\x05", 3), "0100");
  // Listed in sysfs but without its /dev node (being removed).
  AddNode(7, "pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0", "0003:1101:0004.0007",
          "0003:00001101:00000004", hidtest::MouseDescriptor(), "0100", false);
  // Bluetooth: no USB parent, version 0; sorted by number, not by name.
  AddNode(11, "virtual/misc/uhid", "0005:1FF7:0002.000B", "0005:00001FF7:00000002",
          hidtest::MouseDescriptor(), "");

  auto bus = MakeHidrawBus(Sys(), Dev());
  auto list = bus->Enumerate();
  struct Want {
    std::string path;
    uint16_t vid, pid, version;
  };
  std::vector<Want> want = {
      {Path("vid_1314&pid_0003", 0), 0x1314, 0x0003, 0x1a2b},
      {Path("vid_1101&pid_0001&col01", 3), 0x1101, 0x0001, 0x0207},
      {Path("vid_1101&pid_0001&col02", 3), 0x1101, 0x0001, 0x0207},
      {Path("vid_1101&pid_0001&col03", 3), 0x1101, 0x0001, 0x0207},
      {Path("vid_1ff7&pid_0002", 11), 0x1FF7, 0x0002, 0},
  };
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(list[i].path, want[i].path) << i;
    EXPECT_EQ(list[i].vendorId, want[i].vid) << i;
    EXPECT_EQ(list[i].productId, want[i].pid) << i;
    EXPECT_EQ(list[i].versionNumber, want[i].version) << i;
  }
  // Each collection's usage and longest input report, from the descriptor.
  EXPECT_EQ(list[0].usagePage, 0x01);
  EXPECT_EQ(list[0].usage, 0x02);
  EXPECT_EQ(list[0].inputReportSize, 3u);
  EXPECT_FALSE(list[0].reportIds);
  EXPECT_EQ(list[2].usagePage, 0x0D);
  EXPECT_EQ(list[2].usage, 0x04);
  EXPECT_EQ(list[2].inputReportSize, 6u);
  EXPECT_EQ(list[3].usagePage, 0xFF00);
  EXPECT_EQ(list[3].inputReportSize, 64u);
  EXPECT_TRUE(list[3].reportIds);
}

TEST_F(HidrawBusTest, BadUeventAndMissingFilesSkipTheNode) {
  AddFrame(1);
  AddFrame(2, "1-3");
  AddFrame(4, "1-6");
  hidtest::WriteFile(Sys() + "/class/hidraw/hidraw1/device/uevent", "HID_ID=0003:zz:00000001\n");
  unlink((Sys() + "/class/hidraw/hidraw2/device/report_descriptor").c_str());
  auto list = MakeHidrawBus(Sys(), Dev())->Enumerate();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, Path("vid_1101&pid_0001&col01", 4));
}

TEST_F(HidrawBusTest, VendorCollectionReadsOnlyItsOwnReportsWithTheIdByte) {
  AddFrame(3);
  auto bus = MakeHidrawBus(Sys(), Dev());
  auto conn = bus->Open(Path("vid_1101&pid_0001&col03", 3));
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->Path(), Path("vid_1101&pid_0001&col03", 3));

  // A touch report (id 2) of the same node comes first; the vendor
  // collection does not see it.
  // (The FIFO is a byte stream, so both reports have the read size.)
  uint8_t touch[64] = {0x02, 1, 2, 3, 4, 5};
  int raw = open((Dev() + "/hidraw3").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(raw, 0);
  ASSERT_EQ(write(raw, touch, sizeof touch), 64);
  close(raw);

  uint8_t req[64] = {0xFD, 0xA3, 0x00};
  ASSERT_TRUE(conn->Write(req, sizeof req, testsupport::Scaled(60000)));
  uint8_t buf[64] = {};
  size_t got = 0;
  ASSERT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::Report);
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(buf[0], 0xFD);
  EXPECT_EQ(buf[1], 0xA3);
}

TEST_F(HidrawBusTest, OpenRefusesPathsThatDoNotMatchTheNode) {
  AddFrame(3);
  AddNode(0, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "0003:1314:0003.0001",
          "0003:00001314:00000003", hidtest::MouseDescriptor(), "0100");
  AddNode(5, "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0", "0003:1101:0002.0005",
          "0003:00001101:00000002", std::string("\xC0", 1), "0100");
  // A regular file where the device node should be.
  AddNode(6, "pci0000:00/0000:00:14.0/usb1/1-7/1-7:1.0", "0003:1101:0001.0006",
          "0003:00001101:00000001", hidtest::FrameDescriptor(), "0100", false);
  hidtest::WriteFile(Dev() + "/hidraw6", "");
  auto bus = MakeHidrawBus(Sys(), Dev());
  const std::string bad[] = {
      Path("vid_1102&pid_0001&col03", 3),   // other vendor
      Path("vid_1101&pid_0002&col03", 3),   // other product
      Path("vid_1101&pid_0001&col04", 3),   // no fourth collection
      Path("vid_1101&pid_0001", 3),         // fragment missing on a multi-collection node
      Path("vid_1314&pid_0003&col01", 0),   // fragment on a single-collection node
      Path("vid_1101&pid_0002", 5),         // garbage descriptor
      Path("vid_1101&pid_0001&col03", 9),   // no such node
      Path("vid_1101&pid_0001&col03", 6),   // not a device
      "\\\\?\\hid#vid_1101&pid_0001&col03#sim-frame",
      "/dev/hidraw3",
  };
  for (const auto& p : bad) EXPECT_FALSE(bus->Open(p)) << p;
  // The reason names the node and what the system said.
  std::string why;
  EXPECT_FALSE(bus->OpenExplained(Path("vid_1101&pid_0001&col03", 6), &why));
  EXPECT_EQ(why, Dev() + "/hidraw6: not a device node");
  EXPECT_TRUE(bus->Open(Path("vid_1101&pid_0001&col01", 3)));
  EXPECT_TRUE(bus->Open(Path("vid_1314&pid_0003", 0)));
}

TEST_F(HidrawBusTest, WakeEndsABlockedReadAndIsRememberedForTheNext) {
  AddFrame(3);
  auto conn = MakeHidrawBus(Sys(), Dev())->Open(Path("vid_1101&pid_0001&col03", 3));
  ASSERT_TRUE(conn);
  uint8_t buf[64];
  size_t got;
  conn->Wake();
  EXPECT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::Woken);
  std::atomic<int> result{-1};
  std::thread reader([&] { result = static_cast<int>(conn->Read(buf, sizeof buf, &got)); });
  // Whether the reader is already blocked or not, it must end Woken.
  conn->Wake();
  reader.join();
  EXPECT_EQ(result.load(), static_cast<int>(HidReadResult::Woken));
  // A bounded read gives up when nothing comes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn->ReadFor(buf, sizeof buf, &got, 30), HidReadResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST_F(HidrawBusTest, PresenceStampFollowsTheNodes) {
  auto bus = MakeHidrawBus(Sys(), Dev());
  uint64_t empty = bus->PresenceStamp();
  AddFrame(3);
  uint64_t one = bus->PresenceStamp();
  EXPECT_NE(one, empty);
  EXPECT_EQ(bus->PresenceStamp(), one);
  unlink((Dev() + "/hidraw3").c_str());
  EXPECT_NE(bus->PresenceStamp(), one);
  MakeDevNode(3);  // the same name, a new node
  EXPECT_NE(bus->PresenceStamp(), one);
}

struct Changes {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<HidChange, std::string>> seen;

  HidChangeCallback Callback() {
    return [this](HidChange c, const std::string& p) {
      std::lock_guard<std::mutex> l(mu);
      seen.emplace_back(c, p);
      cv.notify_all();
    };
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::milliseconds(testsupport::Scaled(60000)),
                       [&] { return seen.size() >= n; });
  }
};

TEST_F(HidrawBusTest, WatchReportsArrivalAndRemovalWithInterfacePaths) {
  auto bus = MakeHidrawBus(Sys(), Dev());
  Changes changes;
  auto watch = bus->Watch(changes.Callback());
  AddFrame(3);
  ASSERT_TRUE(changes.WaitFor(3));
  {
    std::lock_guard<std::mutex> l(changes.mu);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(changes.seen[i].first, HidChange::Arrival);
      EXPECT_EQ(changes.seen[i].second,
                Path(("vid_1101&pid_0001&col0" + std::to_string(i + 1)).c_str(), 3));
    }
  }
  unlink((Dev() + "/hidraw3").c_str());
  ASSERT_TRUE(changes.WaitFor(6));
  std::lock_guard<std::mutex> l(changes.mu);
  EXPECT_EQ(changes.seen[5].first, HidChange::Removal);
  EXPECT_EQ(changes.seen[5].second, Path("vid_1101&pid_0001&col03", 3));
}


TEST_F(HidrawBusTest, RawInputPutsAZeroIdBeforeReportsOfADeviceWithoutIds) {
  AddNode(0, "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "0003:1314:0003.0001",
          "0003:00001314:00000003", hidtest::MouseDescriptor(), "1a2b");
  auto bus = MakeHidrawBus(Sys(), Dev());
  std::atomic<int> wakes{0};
  RawInput input(*bus, {{0x01, 0x02}}, [&] { ++wakes; });
  ASSERT_EQ(input.OpenCount(), 1u);
  const uint8_t move[2] = {0x01, 0x05};  // shorter than the declared 3 bytes
  // Kept open: a write changes the FIFO's times, which the watcher may take
  // for a new node and reopen it, and a FIFO left without any open end
  // loses what it holds.
  int raw = open((Dev() + "/hidraw0").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(raw, 0);
  ASSERT_EQ(write(raw, move, sizeof move), 2);
  std::vector<std::vector<uint8_t>> got;
  const bool arrived = hidtest::WaitUntil([&] {
    for (auto& r : input.Take()) got.push_back(r);
    return !got.empty();
  });
  close(raw);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(got[0], (std::vector<uint8_t>{0x00, 0x01, 0x05, 0x00}));
  // The wake-up follows the queued report, which may already have been taken.
  EXPECT_TRUE(hidtest::WaitUntil([&] { return wakes.load() >= 1; }));
}

}  // namespace
}  // namespace platform
