// The simulated bus: a device on one side, the host bus on the other.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid/hid_bus.h"
#include "platform/hid/sim_common.h"
#include "platform/hid/sim_device.h"
#include "test_dir.h"
#include "testing/support/timing.h"

namespace platform {
namespace {

using hidtest::TempDir;

const char kCol03[] = "\\\\?\\hid#vid_1101&pid_0001&col03#sim-frame";
const char kBootloader[] = "\\\\?\\hid#vid_1101&pid_ffff#sim-frame";

std::vector<uint8_t> Report(uint8_t id, uint8_t group, uint8_t sub) {
  std::vector<uint8_t> r(kHidReportSize, 0);
  r[0] = id;
  r[1] = group;
  r[2] = sub;
  return r;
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
  bool Has(HidChange c, const std::string& path) {
    std::lock_guard<std::mutex> l(mu);
    for (auto& s : seen)
      if (s.first == c && s.second == path) return true;
    return false;
  }
};

class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = CreateSimulatedHidDevice(dir_.Path(), "frame", SimDeviceIdentity{});
    ASSERT_TRUE(device_);
    bus_ = MakeSimulatedHidBus(dir_.Path());
    ASSERT_TRUE(bus_);
  }

  // The device answers every request with status = sub-command + 0x80.
  void Echo() {
    device_->SetReportHandler([this](const uint8_t* d, size_t n) {
      std::vector<uint8_t> r(d, d + n);
      r[2] = static_cast<uint8_t>(r[2] + 0x80);
      device_->SendToAll(r.data(), r.size());
    });
  }

  TempDir dir_;
  std::unique_ptr<SimulatedHidDevice> device_;
  std::unique_ptr<HidBus> bus_;
};

TEST_F(SimBusTest, EnumeratesThreeCollectionsWithIdentity) {
  auto list = bus_->Enumerate();
  ASSERT_EQ(list.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].path,
              "\\\\?\\hid#vid_1101&pid_0001&col0" + std::to_string(i + 1) + "#sim-frame");
    EXPECT_EQ(list[i].vendorId, 0x1101);
    EXPECT_EQ(list[i].productId, 0x0001);
    EXPECT_EQ(list[i].versionNumber, 0x0100);
  }
}

TEST_F(SimBusTest, WriteReachesTheDeviceAndTheReplyComesBack) {
  Echo();
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  for (uint8_t sub = 0; sub < 4; ++sub) {
    auto req = Report(0xFD, 0xA3, sub);
    req[63] = 0x5A;
    ASSERT_TRUE(conn->Write(req.data(), req.size(), testsupport::Scaled(60000)));
    uint8_t buf[64] = {};
    size_t got = 0;
    ASSERT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::Report);
    ASSERT_EQ(got, 64u);
    EXPECT_EQ(buf[0], 0xFD);
    EXPECT_EQ(buf[1], 0xA3);
    EXPECT_EQ(buf[2], sub + 0x80);
    EXPECT_EQ(buf[63], 0x5A);
  }
}

TEST_F(SimBusTest, ReportsGoToEveryConnectionOfTheVendorCollectionOnly) {
  auto a = bus_->Open(kCol03);
  auto b = bus_->Open(kCol03);
  auto touch = bus_->Open("\\\\?\\hid#vid_1101&pid_0001&col01#sim-frame");
  ASSERT_TRUE(a && b && touch);
  // Open returns once the device has taken the connection, so a report
  // sent right away reaches every handle.
  ASSERT_EQ(device_->OpenConnections(), 3);
  auto hotkey = Report(0xFD, 0xAB, 0x02);
  device_->SendToAll(hotkey.data(), hotkey.size());
  for (auto* c : {a.get(), b.get()}) {
    uint8_t buf[64];
    size_t got = 0;
    ASSERT_EQ(c->Read(buf, sizeof buf, &got), HidReadResult::Report);
    EXPECT_EQ(buf[1], 0xAB);
  }
  // Nothing reached the touch collection: its next read is the wake.
  touch->Wake();
  uint8_t buf[64];
  size_t got;
  EXPECT_EQ(touch->Read(buf, sizeof buf, &got), HidReadResult::Woken);
  // Nor does it take output reports.
  auto req = Report(0xFD, 0xA3, 0);
  EXPECT_FALSE(touch->Write(req.data(), req.size(), testsupport::Scaled(60000)));
}

// A shared node behaves as hidraw does: one bounded queue per connection
// with every collection's reports; new reports are lost when it is full.
TEST_F(SimBusTest, SharedNodeQueuesEveryCollectionAndDropsNewOnesWhenFull) {
  SimDeviceIdentity id;
  id.sharedNode = true;
  device_->Plug(id);
  Echo();
  auto vendor = bus_->Open(kCol03);
  auto touch = bus_->Open("\\\\?\\hid#vid_1101&pid_0001&col01#sim-frame");
  ASSERT_TRUE(vendor && touch);
  const std::vector<uint8_t> touchReport = {0x01, 0, 1, 0x10, 0x20, 0x30, 0x40};
  for (int i = 0; i < 100; ++i) device_->SendToCollection(1, touchReport.data(), touchReport.size());
  auto hotkey = Report(0xFD, 0xAB, 0x02);
  device_->SendToAll(hotkey.data(), hotkey.size());
  // The acknowledgement comes after the flood on the same socket: once the
  // write is done, both queues have seen every report.
  auto req = Report(0xFD, 0xA3, 0);
  ASSERT_TRUE(vendor->Write(req.data(), req.size(), testsupport::Scaled(60000)));
  ASSERT_TRUE(touch->Write(req.data(), req.size(), testsupport::Scaled(60000)));  // any collection writes

  uint8_t buf[64];
  size_t got = 0;
  // The vendor connection's queue filled with touch reports: the hotkey
  // report and both replies were lost, and the touch reports are passed over.
  vendor->Wake();
  EXPECT_EQ(vendor->Read(buf, sizeof buf, &got), HidReadResult::Woken);
  int touches = 0;
  touch->Wake();
  while (touch->Read(buf, sizeof buf, &got) == HidReadResult::Report) {
    EXPECT_EQ(got, touchReport.size());
    EXPECT_EQ(buf[0], 0x01);
    ++touches;
  }
  EXPECT_EQ(touches, int(kSharedNodeQueue));

  // Drained, the queue takes new reports again.
  ASSERT_TRUE(vendor->Write(req.data(), req.size(), testsupport::Scaled(60000)));
  ASSERT_EQ(vendor->Read(buf, sizeof buf, &got), HidReadResult::Report);
  EXPECT_EQ(buf[1], 0xA3);
  EXPECT_EQ(buf[2], 0x80);
}

TEST_F(SimBusTest, RefusedWritesFailAndTheDeviceSeesNothing) {
  std::atomic<int> received{0};
  device_->SetReportHandler([&](const uint8_t*, size_t) { ++received; });
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  auto req = Report(0xFD, 0xA3, 0);
  device_->SetRefuseWrites(true);
  EXPECT_FALSE(conn->Write(req.data(), req.size(), testsupport::Scaled(60000)));
  device_->SetRefuseWrites(false);
  EXPECT_TRUE(conn->Write(req.data(), req.size(), testsupport::Scaled(60000)));
  EXPECT_TRUE(hidtest::WaitUntil([&] { return received.load() == 1; }));
  // Oversized and empty reports are refused on the host side.
  std::vector<uint8_t> big(sim_internal::kMaxSimReport + 1, 0xFD);
  EXPECT_FALSE(conn->Write(big.data(), big.size(), 2000));
  EXPECT_FALSE(conn->Write(req.data(), 0, 2000));
}

TEST_F(SimBusTest, WritesWaitForAHandlerInsteadOfBeingLost) {
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  auto req = Report(0xFD, 0xA3, 0);
  EXPECT_FALSE(conn->Write(req.data(), req.size(), 50));  // nobody takes it yet

  std::atomic<bool> written{false};
  std::thread writer([&] {
    auto r = Report(0xFD, 0xA3, 1);
    written = conn->Write(r.data(), r.size(), testsupport::Scaled(60000));
  });
  std::mutex mu;
  std::vector<uint8_t> subs;
  std::condition_variable cv;
  // A device that starts late, as a frame program setting itself up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  device_->SetReportHandler([&](const uint8_t* d, size_t) {
    std::lock_guard<std::mutex> l(mu);
    subs.push_back(d[2]);
    cv.notify_all();
  });
  writer.join();
  EXPECT_TRUE(written.load());
  std::unique_lock<std::mutex> l(mu);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::milliseconds(testsupport::Scaled(60000)),
                          [&] { return subs.size() >= 2; }));
  // Both writes arrive, in order (the first one only timed out on the host).
  EXPECT_EQ(subs, std::vector<uint8_t>({0, 1}));
}

TEST_F(SimBusTest, WriteAndReadOnTwoThreadsDoNotStealEachOthersMessages) {
  Echo();
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  constexpr int kCount = 200;
  std::atomic<int> replies{0};
  // The reader keeps reading until woken, as a link's reader does: a writer
  // whose acknowledgement came with the reply is woken by the reader's next
  // read.
  std::thread reader([&] {
    uint8_t buf[64];
    size_t got;
    while (conn->Read(buf, sizeof buf, &got) == HidReadResult::Report) ++replies;
  });
  int written = 0;
  for (int i = 0; i < kCount; ++i) {
    auto req = Report(0xFD, 0xA5, static_cast<uint8_t>(i));
    if (conn->Write(req.data(), req.size(), testsupport::Scaled(60000))) ++written;
  }
  const bool allReplied = testsupport::PollUntil([&] { return replies.load() >= kCount; },
                                                 testsupport::Scaled(60000));
  conn->Wake();
  reader.join();
  EXPECT_TRUE(allReplied);
  EXPECT_EQ(written, kCount);
  EXPECT_EQ(replies.load(), kCount);
}

TEST_F(SimBusTest, AHostWritingWithoutPauseLeavesRoomForOthersAndForUnplug) {
  // The device serves a lone writing host on its socket alone. This host's
  // next write is queued while the device handles the one before, so the
  // device always finds it at once, however the machine schedules threads;
  // still a new host, that host's writes and an unplug must get through
  // while it writes. It stops only when the device hangs up, or when told to
  // after a failed check, which lets through what waited for it.
  struct Flood {
    hid_internal::UniqueFd fd;
    std::atomic<int> handled{0};
    std::atomic<bool> stop{false};
    uint32_t seq = 0;  // device thread only
    bool WriteNext() {
      uint8_t msg[5 + kHidReportSize] = {sim_internal::kMsgWrite};
      ++seq;
      std::memcpy(msg + 1, &seq, 4);
      auto req = Report(0xFD, 0xA5, 0x01);
      std::memcpy(msg + 5, req.data(), req.size());
      return send(fd.Get(), msg, sizeof msg, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(sizeof msg);
    }
  };
  auto flood = std::make_shared<Flood>();
  flood->fd = sim_internal::ConnectTo(sim_internal::SocketFile(dir_.Path(), "frame", 3));
  ASSERT_TRUE(flood->fd.Valid());
  device_->SetReportHandler([this, flood](const uint8_t* d, size_t n) {
    if (d[1] == 0xA5) {
      ++flood->handled;
      if (!flood->stop) flood->WriteNext();
      return;  // only acknowledged
    }
    std::vector<uint8_t> r(d, d + n);
    r[2] = static_cast<uint8_t>(r[2] + 0x80);
    device_->SendToAll(r.data(), r.size());
  });
  // Takes the flood's answers until the device hangs up on it.
  std::atomic<bool> hungUp{false}, unplugged{false};
  std::thread watcher([&] {
    uint8_t in[sim_internal::kMaxMessage + 8];
    while (!flood->stop) {
      struct pollfd p = {flood->fd.Get(), POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (recv(flood->fd.Get(), in, sizeof in, MSG_DONTWAIT) == 0) break;
    }
    hungUp = !flood->stop;
  });
  std::thread unplugger;
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } joinAll{[&] {
    flood->stop = true;
    watcher.join();
    if (unplugger.joinable()) unplugger.join();
  }};
  ASSERT_TRUE(flood->WriteNext());
  auto floodPasses = [&](int count) {
    return testsupport::PollUntil([&] { return flood->handled.load() >= count; },
                                  testsupport::Scaled(60000));
  };
  ASSERT_TRUE(floodPasses(50));

  auto b = bus_->Open(kCol03);
  ASSERT_TRUE(b);
  for (uint8_t sub = 0; sub < 20; ++sub) {
    auto req = Report(0xFD, 0xA3, sub);
    ASSERT_TRUE(b->Write(req.data(), req.size(), testsupport::Scaled(60000)));
    uint8_t buf[64];
    size_t got = 0;
    ASSERT_EQ(b->Read(buf, sizeof buf, &got), HidReadResult::Report);
    EXPECT_EQ(buf[1], 0xA3);
    EXPECT_EQ(buf[2], sub + 0x80);
  }
  b.reset();
  // The flood went on all along, and still does.
  ASSERT_TRUE(floodPasses(flood->handled.load() + 50));

  unplugger = std::thread([&] {
    device_->Unplug();
    unplugged = true;
  });
  ASSERT_TRUE(testsupport::PollUntil([&] { return unplugged.load(); }, testsupport::Scaled(60000)));
  ASSERT_TRUE(testsupport::PollUntil([&] { return hungUp.load(); }, testsupport::Scaled(60000)));
  EXPECT_FALSE(device_->Plugged());
}

TEST_F(SimBusTest, WakeEndsABlockedReadAndIsRememberedForTheNext) {
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  uint8_t buf[64];
  size_t got;
  conn->Wake();
  EXPECT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::Woken);
  std::atomic<int> result{-1};
  std::thread reader([&] { result = static_cast<int>(conn->Read(buf, sizeof buf, &got)); });
  conn->Wake();
  reader.join();
  EXPECT_EQ(result.load(), static_cast<int>(HidReadResult::Woken));
  // A bounded read gives up when nothing comes, and leaves nothing behind.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn->ReadFor(buf, sizeof buf, &got, 30), HidReadResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  // A later report is still delivered, to a bounded read as to a plain one.
  auto r = Report(0xFD, 0xAC, 0);
  device_->SendToAll(r.data(), r.size());
  EXPECT_EQ(conn->ReadFor(buf, sizeof buf, &got, testsupport::Scaled(60000)), HidReadResult::Report);
  device_->SendToAll(r.data(), r.size());
  EXPECT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::Report);
}

TEST_F(SimBusTest, UnplugHangsUpAndIsNotifiedThenPlugReEnumeratesAsBootloader) {
  Changes changes;
  auto watch = bus_->Watch(changes.Callback());
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  uint64_t stamp = bus_->PresenceStamp();

  std::atomic<int> result{-1};
  std::thread reader([&] {
    uint8_t buf[64];
    size_t got;
    result = static_cast<int>(conn->Read(buf, sizeof buf, &got));
  });
  device_->Unplug();
  reader.join();
  EXPECT_EQ(result.load(), static_cast<int>(HidReadResult::HungUp));
  EXPECT_FALSE(device_->Plugged());
  EXPECT_TRUE(bus_->Enumerate().empty());
  EXPECT_NE(bus_->PresenceStamp(), stamp);
  auto req = Report(0xFD, 0xA3, 0);
  EXPECT_FALSE(conn->Write(req.data(), req.size(), testsupport::Scaled(60000)));
  EXPECT_FALSE(bus_->Open(kCol03));
  ASSERT_TRUE(changes.WaitFor(3));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(changes.Has(HidChange::Removal, "\\\\?\\hid#vid_1101&pid_0001&col0" +
                                                    std::to_string(i) + "#sim-frame"));
  }

  SimDeviceIdentity boot;
  boot.productId = 0xFFFF;
  boot.versionNumber = 0x0003;
  boot.collections = 1;
  boot.vendorCollection = 1;
  device_->Plug(boot);
  ASSERT_TRUE(device_->Plugged());
  auto list = bus_->Enumerate();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, kBootloader);
  EXPECT_EQ(list[0].productId, 0xFFFF);
  EXPECT_EQ(list[0].versionNumber, 0x0003);
  ASSERT_TRUE(changes.WaitFor(4));
  EXPECT_TRUE(changes.Has(HidChange::Arrival, kBootloader));
  // The old identity is gone for good; the new one carries the reports.
  EXPECT_FALSE(bus_->Open(kCol03));
  Echo();
  auto boot_conn = bus_->Open(kBootloader);
  ASSERT_TRUE(boot_conn);
  auto fb = Report(0xFB, 0xA0, 0x00);
  ASSERT_TRUE(boot_conn->Write(fb.data(), fb.size(), testsupport::Scaled(60000)));
  uint8_t buf[64];
  size_t got;
  ASSERT_EQ(boot_conn->Read(buf, sizeof buf, &got), HidReadResult::Report);
  EXPECT_EQ(buf[0], 0xFB);
  EXPECT_EQ(buf[2], 0x80);
}

TEST_F(SimBusTest, ReplugWithTheSameIdentityIsSeenAsRemovalAndArrival) {
  Changes changes;
  auto watch = bus_->Watch(changes.Callback());
  uint64_t stamp = bus_->PresenceStamp();
  device_->Unplug();
  device_->Plug(SimDeviceIdentity{});
  EXPECT_NE(bus_->PresenceStamp(), stamp);
  ASSERT_TRUE(changes.WaitFor(6));
  EXPECT_TRUE(changes.Has(HidChange::Removal, kCol03));
  EXPECT_TRUE(changes.Has(HidChange::Arrival, kCol03));
  EXPECT_TRUE(bus_->Open(kCol03));
}

TEST_F(SimBusTest, HandlerMayUnplugAndReplugOnTheDeviceThread) {
  // As a frame does when it jumps to its bootloader on request.
  device_->SetReportHandler([this](const uint8_t* d, size_t n) {
    if (d[1] == 0xA8) {
      device_->Unplug();
      SimDeviceIdentity boot;
      boot.productId = 0xFFFF;
      boot.collections = 1;
      boot.vendorCollection = 1;
      device_->Plug(boot);
    }
  });
  auto conn = bus_->Open(kCol03);
  ASSERT_TRUE(conn);
  auto jump = Report(0xFD, 0xA8, 0x00);
  conn->Write(jump.data(), jump.size(), testsupport::Scaled(60000));  // the ack may or may not make it
  uint8_t buf[64];
  size_t got;
  EXPECT_EQ(conn->Read(buf, sizeof buf, &got), HidReadResult::HungUp);
  ASSERT_TRUE(hidtest::WaitUntil([&] { return device_->Plugged(); }));
  EXPECT_TRUE(bus_->Open(kBootloader));
}

TEST_F(SimBusTest, ConnectionsAreCountedAndDroppedWhenTheHostCloses) {
  auto a = bus_->Open(kCol03);
  ASSERT_TRUE(a);
  ASSERT_EQ(device_->OpenConnections(), 1);
  a.reset();
  EXPECT_TRUE(hidtest::WaitUntil([&] { return device_->OpenConnections() == 0; }));
}

TEST_F(SimBusTest, OpenRefusesStaleAndForeignPaths) {
  const char* bad[] = {
      "\\\\?\\hid#vid_1101&pid_0002&col03#sim-frame",  // other product
      "\\\\?\\hid#vid_1101&pid_0001&col04#sim-frame",  // no such collection
      "\\\\?\\hid#vid_1101&pid_0001#sim-frame",        // fragment missing
      "\\\\?\\hid#vid_1101&pid_0001&col03#sim-other",  // no such device
      "\\\\?\\hid#vid_1101&pid_0001&col03#sim-..",
      "\\\\?\\hid#vid_1101&pid_0001&col03#hidraw0",
  };
  for (const char* p : bad) EXPECT_FALSE(bus_->Open(p)) << p;
}

TEST_F(SimBusTest, GarbageDescriptionFilesAreSkipped) {
  hidtest::WriteFile(dir_ / "junk.dev", "norvash-sim-hid 1\nvid=zz\n");
  hidtest::WriteFile(dir_ / "big.dev", std::string(5000, 'x'));
  hidtest::WriteFile(dir_ / "bad.dev", "norvash-sim-hid 1\nvid=1\npid=2\nversion=3\n"
                                         "collections=2\nvendor=3\n");
  hidtest::WriteFile(dir_ / "bad name.dev", "");
  EXPECT_EQ(bus_->Enumerate().size(), 3u);
}

TEST(SimBusSafety, UnsafeFoldersAreRefused) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0770), 0);
  EXPECT_FALSE(MakeSimulatedHidBus(dir.Path()));
  EXPECT_FALSE(CreateSimulatedHidDevice(dir.Path(), "frame", SimDeviceIdentity{}));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0702), 0);
  EXPECT_FALSE(MakeSimulatedHidBus(dir.Path()));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);  // readable by others is fine
  EXPECT_TRUE(MakeSimulatedHidBus(dir.Path()));
  EXPECT_FALSE(MakeSimulatedHidBus(dir / "missing"));
  hidtest::WriteFile(dir / "file", "");
  EXPECT_FALSE(MakeSimulatedHidBus(dir / "file"));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.Path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakeSimulatedHidBus(dir.Path()));
    EXPECT_FALSE(CreateSimulatedHidDevice(dir.Path(), "frame", SimDeviceIdentity{}));
  }
}

TEST(SimBusSafety, BadNamesAndIdentitiesAreRefused) {
  TempDir dir;
  SimDeviceIdentity id;
  for (const char* name : {"", "a/b", "..", "a.b", "frame frame",
                           "abcdefghijabcdefghijabcdefghijabc"})
    EXPECT_FALSE(CreateSimulatedHidDevice(dir.Path(), name, id)) << name;
  id.vendorCollection = 4;
  EXPECT_FALSE(CreateSimulatedHidDevice(dir.Path(), "frame", id));
  id.collections = 0;
  id.vendorCollection = 0;
  EXPECT_FALSE(CreateSimulatedHidDevice(dir.Path(), "frame", id));
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

bool ListsSimFrame(HidBus& bus) {
  for (auto& i : bus.Enumerate())
    if (i.path.find("#sim-frame") != std::string::npos) return true;
  return false;
}

TEST(DefaultHidBus, UsesTheSimulatedFolderOnlyWhenItIsSafe) {
  TempDir dir;
  auto device = CreateSimulatedHidDevice(dir.Path(), "frame", SimDeviceIdentity{});
  ASSERT_TRUE(device);
  {
    ScopedEnv env("NORVASH_SIM_HID", dir.Path());
    EXPECT_TRUE(ListsSimFrame(DefaultHidBus()));
    ASSERT_EQ(chmod(dir.Path().c_str(), 0720), 0);
    EXPECT_FALSE(ListsSimFrame(DefaultHidBus()));
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    EXPECT_TRUE(ListsSimFrame(DefaultHidBus()));
  }
  EXPECT_FALSE(ListsSimFrame(DefaultHidBus()));

  auto fake = MakeSimulatedHidBus(dir.Path());
  SetDefaultHidBusForTesting(fake.get());
  EXPECT_EQ(&DefaultHidBus(), fake.get());
  SetDefaultHidBusForTesting(nullptr);
  EXPECT_NE(&DefaultHidBus(), fake.get());
}

// Peers of another user are refused on both sides (needs root to switch
// users in a child process).
TEST(SimBusSafety, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
  auto device = CreateSimulatedHidDevice(dir.Path(), "frame", SimDeviceIdentity{});
  ASSERT_TRUE(device);
  std::string sock = sim_internal::SocketFile(dir.Path(), "frame", 3);
  ASSERT_EQ(chmod(sock.c_str(), 0666), 0);

  // Device side: a client of another user is hung up on at once.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    auto fd = sim_internal::ConnectTo(sock);
    if (!fd.Valid()) _exit(11);
    struct pollfd p = {fd.Get(), POLLIN, 0};
    if (poll(&p, 1, testsupport::Scaled(60000)) != 1) _exit(12);
    char b[8];
    _exit(recv(fd.Get(), b, sizeof b, 0) == 0 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(device->OpenConnections(), 0);

  // Host side: a device socket created by another user is not opened.
  TempDir foreign;
  ASSERT_EQ(chown(foreign.Path().c_str(), 65534, 65534), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    auto fd = sim_internal::ListenAt(foreign / "evil.col03");
    if (!fd.Valid()) _exit(11);
    chmod((foreign / "evil.col03").c_str(), 0666);
    if (write(ready[1], "x", 1) != 1) _exit(12);
    sleep(30);  // killed by the parent
    _exit(0);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(rename((foreign / "evil.col03").c_str(), (dir / "evil.col03").c_str()), 0);
  hidtest::WriteFile(dir / "evil.dev", sim_internal::FormatDescription(SimDeviceIdentity{}));
  auto bus = MakeSimulatedHidBus(dir.Path());
  ASSERT_TRUE(bus);
  EXPECT_FALSE(bus->Open("\\\\?\\hid#vid_1101&pid_0001&col03#sim-evil"));
  EXPECT_TRUE(bus->Open(kCol03));
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace platform
