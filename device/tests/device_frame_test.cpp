// The device link against the simulated frame on the simulated HID bus.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "device/device_commands.h"
#include "device/hid_device.h"
#include "device/tests/child_process.h"
#include "device/tests/fake_hid.h"
#include "device/tests/test_rig.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/scoped_env.h"
#include "testing/support/timing.h"

namespace device {
namespace testing {
namespace {

using simframe::Bytes64;
using simframe::FaultKnobs;
using simframe::RequestKey;

constexpr uint32_t kIdentity = RequestKey(0xFD, 0xA3, 0x00);

struct Callbacks {
  std::mutex m;
  HidDevice* device = nullptr;
  int hotKeys = 0;
  int pens = 0;
  std::array<int, 4> lastHotKey{};
  bool allOnReader = true;

  void Reset(HidDevice* d) {
    std::lock_guard<std::mutex> l(m);
    device = d;
    hotKeys = pens = 0;
    lastHotKey = {};
    allOnReader = true;
  }
};
Callbacks g_cb;

void OnHotKey(int action, int key, HotKeyPoint* p) {
  std::lock_guard<std::mutex> l(g_cb.m);
  ++g_cb.hotKeys;
  g_cb.lastHotKey = {action, key, p->x, p->y};
  if (!g_cb.device || !g_cb.device->OnReaderThread()) g_cb.allOnReader = false;
}
void OnPen(PenStatus) {
  std::lock_guard<std::mutex> l(g_cb.m);
  ++g_cb.pens;
  if (!g_cb.device || !g_cb.device->OnReaderThread()) g_cb.allOnReader = false;
}

Bytes64 ToBytes(const Report& r) {
  Bytes64 b{};
  std::copy(r.begin(), r.end(), b.begin());
  return b;
}

class FrameLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ok()); }

  std::unique_ptr<HidDevice> MakeDevice(const LinkProfile& profile = LinkProfile::Tool(),
                                        const std::string& mutexName = UniqueMutexName()) {
    HidDevice::Options o;
    o.profile = profile;
    o.bus = &sim.bus.bus();
    o.processes = &processes;
    o.mutexName = mutexName;
    o.selfName = "device_frame_tests";
    auto d = std::make_unique<HidDevice>(o);
    if (profile.filterDiscovery) {
      DeviceCommands(d.get()).SelectDevice();
    }
    return d;
  }

  int Count(uint32_t key) {
    return sim.frame->WithModel([&](simframe::FrameModel& m) { return m.CountRequests(key); });
  }

  // Every report sent so far has been dispatched by `d`'s reader.
  bool Drain(HidDevice& d) {
    static uint8_t seq = 0;
    Report barrier = MakeReport({0xFD, 0x77, 0x77, 0, 0, 0, 0, 0, ++seq});
    sim.frame->Inject(barrier.data(), barrier.size());
    return WaitUntil([&] { return d.LastReport() == barrier && d.CallbacksIdle(); });
  }

  FakeProcessList processes;
  simframe::ScopedSimFrame sim;
};

// ---- reply matching through the frame's fault knobs ----

struct FrameMatchCase {
  const char* name;
  FaultKnobs knobs;
  bool answered;
  int hotKeys;
  int pens;
};

void PrintTo(const FrameMatchCase& c, std::ostream* os) { *os << c.name; }

std::vector<FrameMatchCase> FrameMatchCases() {
  Report press = MakeReport({0xFD, 0xAB, 0x02, 0, 0, 1, 4});
  press[16] = 0x20;
  press[18] = 0xFF;
  press[19] = 0xFF;
  Report fakeAnswer = MakeReport({0xFD, 0xA3, 0x80});
  fakeAnswer[11] = 0xEE;  // a later report that would have overwritten the answer
  const Report pen = MakeReport({0xFD, 0xAC, 0x00});
  std::vector<FrameMatchCase> cases(8);
  cases[0] = {"Standard", {}, true, 0, 0};
  cases[1] = {"Status02", {}, true, 0, 0};
  cases[1].knobs.status = 0x02;
  cases[2] = {"SameSubCommand", {}, true, 0, 0};
  cases[2].knobs.status = 0x00;
  cases[3] = {"EchoOnly", {}, true, 0, 0};
  cases[3].knobs.status = 0x55;
  cases[3].knobs.echoRequest = true;
  cases[4] = {"NoMatch", {}, false, 0, 0};
  cases[4].knobs.status = 0x55;
  cases[5] = {"HotKeyBeforePenAfter", {}, true, 1, 1};
  cases[5].knobs.strayBefore = ToBytes(press);
  cases[5].knobs.strayAfter = ToBytes(pen);
  cases[6] = {"PenBeforeLookalikeAfter", {}, true, 0, 1};
  cases[6].knobs.strayBefore = ToBytes(pen);
  cases[6].knobs.strayAfter = ToBytes(fakeAnswer);
  cases[7] = {"DuplicatesAndHotKeyAfter", {}, true, 1, 0};
  cases[7].knobs.duplicates = 2;
  cases[7].knobs.strayAfter = ToBytes(press);
  return cases;
}

class FrameReplyMatching : public FrameLink,
                           public ::testing::WithParamInterface<FrameMatchCase> {};

TEST_P(FrameReplyMatching, GenuineAnswerAndOneCallbackEach) {
  const FrameMatchCase& c = GetParam();
  auto d = MakeDevice();
  g_cb.Reset(d.get());
  d->SetHotKeyCallBack(OnHotKey);
  d->SetPenStatusCallBack(OnPen);
  ASSERT_TRUE(d->Open());
  sim.frame->SetFault(kIdentity, c.knobs);

  Report reply{};
  const int rc = d->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, c.answered ? 5000 : 200);
  if (c.answered) {
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(reply[11], 10) << "max touch points of the genuine answer";
    EXPECT_EQ(Count(kIdentity), 1);
  } else {
    EXPECT_EQ(rc, ERR_NO_REPLY);
    EXPECT_EQ(Count(kIdentity), 2);
    ASSERT_TRUE(d->Open());
  }
  ASSERT_TRUE(Drain(*d));
  std::lock_guard<std::mutex> l(g_cb.m);
  EXPECT_EQ(g_cb.hotKeys, c.hotKeys);
  EXPECT_EQ(g_cb.pens, c.pens);
  EXPECT_TRUE(g_cb.allOnReader);
  if (c.hotKeys) {
    EXPECT_EQ(g_cb.lastHotKey, (std::array<int, 4>{1, 4, 2, 2048}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameReplyMatching, ::testing::ValuesIn(FrameMatchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- retry and close policy ----

TEST_F(FrameLink, RetryAndClosePolicy) {
  auto d = MakeDevice();
  Report reply{};
  const Report identity = MakeReport({0xFD, 0xA3, 0x00});
  ASSERT_EQ(d->Transact(identity, reply, 5000), kOk);

  // FD without an answer: sent twice, 39, closed; the next call reopens.
  FaultKnobs drop;
  drop.dropReply = true;
  sim.frame->SetFault(kIdentity, drop);
  EXPECT_EQ(d->Transact(identity, reply, 200), ERR_NO_REPLY);
  EXPECT_EQ(Count(kIdentity), 3);
  EXPECT_FALSE(d->IsOpen());
  EXPECT_TRUE(WaitUntil([&] { return sim.frame->OpenConnections() == 0; }));
  sim.frame->ClearFaults();
  EXPECT_EQ(d->Transact(identity, reply, 5000), kOk);
  EXPECT_EQ(sim.frame->OpenConnections(), 1);

  // FB (the application does not answer it): sent once.
  EXPECT_EQ(d->Transact(MakeReport({0xFB, 0xA0, 0x00}), reply, 200), ERR_NO_REPLY);
  EXPECT_EQ(Count(RequestKey(0xFB, 0xA0, 0x00)), 1);
  EXPECT_FALSE(d->IsOpen());

  // Refused writes: 38 and nothing reaches the frame.
  ASSERT_EQ(d->Transact(identity, reply, 5000), kOk);
  sim.frame->SetRefuseWrites(true);
  const int before = Count(kIdentity);
  EXPECT_EQ(d->Transact(identity, reply, 200), ERR_WRITE_FAILED);
  EXPECT_EQ(Count(kIdentity), before);
  sim.frame->SetRefuseWrites(false);
  EXPECT_EQ(d->Transact(identity, reply, 5000), kOk);

  // Busy: nothing written, nothing closed.
  processes.Add("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return d->Busy(); }));
  EXPECT_EQ(d->Transact(identity, reply, 5000), ERR_DEVICE_BUSY);
  EXPECT_EQ(Count(kIdentity), before + 1);
  EXPECT_TRUE(d->IsOpen());
  processes.Remove("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return !d->Busy(); }));
  EXPECT_EQ(d->Transact(identity, reply, 5000), kOk);
}

TEST_F(FrameLink, LibraryProfileDiscoversByFilterAndWaitsFixed) {
  auto d = MakeDevice(LinkProfile::Library());
  DeviceCommands commands(d.get());
  DeviceInfo info;
  ASSERT_EQ(commands.GetDeviceInfo(info), kOk);
  EXPECT_NE(info.devicePath.find("&col03"), std::string::npos);
  FaultKnobs drop;
  drop.dropReply = true;
  sim.frame->SetFault(kIdentity, drop);
  Report reply{};
  EXPECT_EQ(d->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 60000), ERR_NO_REPLY);
}

// ---- device information end to end ----

TEST_F(FrameLink, DeviceInformationAndScanData) {
  auto d = MakeDevice();
  DeviceCommands commands(d.get());
  DeviceInfo info;
  ASSERT_EQ(commands.GetDeviceInfo(info), kOk);
  const simframe::FrameInfo fi = sim.frame->WithModel([](simframe::FrameModel& m) { return m.info(); });
  EXPECT_EQ(info.model, fi.model);
  EXPECT_EQ(info.xCount, fi.xCount);
  EXPECT_EQ(info.yCount, fi.yCount);
  EXPECT_EQ(info.checksum, "0CAB");
  EXPECT_EQ(info.maxPoints, std::to_string(fi.maxPoints));
  EXPECT_EQ(info.buildTime, fi.buildTime);
  EXPECT_EQ(info.xBoards, (std::vector<int32_t>{64, 64, 64, 48}));
  EXPECT_EQ(info.yBoards, (std::vector<int32_t>{64, 64, 32}));
  EXPECT_EQ(info.checksumDetail, " | 1234");

  std::vector<int> values;
  ASSERT_EQ(commands.ReadScanData(info.xCount, 0, values), kOk);
  const auto levels = sim.frame->WithModel([](simframe::FrameModel& m) { return m.scanLevels(0); });
  ASSERT_EQ(values.size(), levels.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], levels[i]);
}

TEST_F(FrameLink, BadStatusAndOversizedCounts) {
  auto d = MakeDevice();
  DeviceCommands commands(d.get());
  DeviceInfo good;
  ASSERT_EQ(commands.GetDeviceInfo(good), kOk);

  FaultKnobs status02;
  status02.status = 0x02;
  sim.frame->SetFault(kIdentity, status02);
  DeviceInfo out;
  EXPECT_EQ(commands.GetDeviceInfo(out), ERR_BAD_STATUS);
  EXPECT_EQ(commands.Info().model, good.model);
  sim.frame->ClearFaults();

  FaultKnobs oversize;
  oversize.oversizeCount = 0xFF;
  sim.frame->SetFault(RequestKey(0xFD, 0xA3, 0x01), oversize);
  sim.frame->SetFault(RequestKey(0xFD, 0xA5, 0x00), oversize);
  sim.frame->SetFault(RequestKey(0xFD, 0xA5, 0x01), oversize);
  ASSERT_EQ(commands.GetDeviceInfo(out), kOk);
  EXPECT_LE(out.model.size(), 59u * 2);
  EXPECT_EQ(out.model.substr(0, good.model.size()), good.model);
  std::vector<int> values;
  ASSERT_EQ(commands.ReadScanData(60, 1, values), kOk);
  EXPECT_LE(values.size(), 60u);
}

// ---- unplug and replug under a flood of hotkey reports ----

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(FrameLink, UnplugAndReplugUnderHotKeyFlood) {
  auto d = MakeDevice();
  g_cb.Reset(d.get());
  d->SetHotKeyCallBack(OnHotKey);
  Report reply{};
  const Report identity = MakeReport({0xFD, 0xA3, 0x00});
  ASSERT_EQ(d->Transact(identity, reply, 5000), kOk);

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      sim.frame->PressHotkey(3, 1, 0x100, 0x200);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  auto hotKeys = [&] {
    std::lock_guard<std::mutex> l(g_cb.m);
    return g_cb.hotKeys;
  };
  ASSERT_TRUE(WaitUntil([&] { return hotKeys() > 200; }));
  sim.frame->Unplug();
  ASSERT_TRUE(WaitUntil([&] { return !d->IsOpen(); }));
  EXPECT_EQ(d->Transact(identity, reply, 200), ERR_NO_DEVICE);

  // The flood goes on into the void; the link itself stays idle.
  flooding = false;
  flood.join();
  const double cpu0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(ProcessCpuSeconds() - cpu0, 0.15) << "CPU seconds in 0.5 s while unplugged";

  sim.frame->Plug();
  ASSERT_TRUE(WaitUntil([&] { return sim.frame->Plugged(); }));
  EXPECT_EQ(d->Transact(identity, reply, 5000), kOk);
  const int before = hotKeys();
  sim.frame->PressHotkey(3, 1, 0x100, 0x200);
  EXPECT_TRUE(WaitUntil([&] { return hotKeys() > before; }));
  std::lock_guard<std::mutex> l(g_cb.m);
  EXPECT_TRUE(g_cb.allOnReader);
  EXPECT_EQ(g_cb.lastHotKey, (std::array<int, 4>{1, 3, 9, 17}));
}

// ---- two processes on one device mutex ----

class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norvash-locks-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    lockDir_ = tmpl;
    lockEnv_.emplace("NORVASH_LOCK_DIR", lockDir_.c_str());
    sim_ = std::make_unique<simframe::ScopedSimFrame>(simframe::FrameInfo(),
                                                      simframe::ScopedSimBus::Env::Set);
    ASSERT_TRUE(sim_->ok());
  }
  void TearDown() override {
    sim_.reset();
    lockEnv_.reset();
    std::string cmd = "rm -rf '" + lockDir_ + "'";
    (void)system(cmd.c_str());
  }
  std::string lockDir_;
  std::optional<testsupport::ScopedEnv> lockEnv_;
  FakeProcessList processes_;  // other test runs on the machine stay out
  std::unique_ptr<simframe::ScopedSimFrame> sim_;
};

TEST_F(CrossProcess, HolderInAnotherProcessBlocksUntilKilled) {
  // The frame keeps the child waiting for its answer, holding the mutex; the
  // late answer is still queued when the frame goes away.
  FaultKnobs slow;
  slow.delayMs = 60000;
  sim_->frame->SetFault(kIdentity, slow);

  ChildProcess child({LINK_CHILD, "transact", "A3", "00", "120000", "0", "nowatch"});
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(sim_->frame->WaitFor(
      [](const simframe::FrameModel& m) { return m.CountRequests(kIdentity) >= 1; }, 20000));

  HidDevice::Options o;
  o.bus = &sim_->bus.bus();
  o.processes = &processes_;
  o.selfName = "device_frame_tests";
  HidDevice d(o);  // the real name "DEVICESEVICE", in the private lock folder
  Report reply{};
  const Report model = MakeReport({0xFD, 0xA3, 0x01});
  EXPECT_EQ(d.Transact(model, reply, 300), ERR_LOCK_TIMEOUT);

  child.Kill();
  EXPECT_EQ(d.Transact(model, reply, 10000), kOk);
  EXPECT_EQ(reply[2], 0x81);

  // The log: the child's request, then only the parent's, never interleaved.
  std::vector<uint32_t> keys = sim_->frame->WithModel([](simframe::FrameModel& m) {
    std::vector<uint32_t> k;
    for (const auto& r : m.log()) k.push_back(RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]));
    return k;
  });
  EXPECT_EQ(keys, (std::vector<uint32_t>{kIdentity, RequestKey(0xFD, 0xA3, 0x01)}));
}

TEST_F(CrossProcess, TwoProcessesTakeTurns) {
  ChildProcess child({LINK_CHILD, "transact", "A3", "00", "10000", "0", "nowatch"});
  ASSERT_TRUE(child.Started());
  HidDevice::Options o;
  o.bus = &sim_->bus.bus();
  o.processes = &processes_;
  o.selfName = "device_frame_tests";
  HidDevice d(o);
  Report reply{};
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(d.Transact(MakeReport({0xFD, 0xA4, 0x04}), reply, 10000), kOk);
    EXPECT_EQ(reply[2], 0x84);
  }
  EXPECT_EQ(child.Wait(30000), kOk);
}

// ---- a node shared with the touch and mouse collections ----

// A marker: a vendor-collection report the link reads and ignores (byte 0 is
// neither 0xFD nor 0xFB), numbered in bytes 3 to 6.
Report Marker(uint32_t seq) {
  Report r{};
  r[1] = 'M';
  r[2] = 'K';
  std::memcpy(&r[3], &seq, sizeof seq);
  return r;
}

// The simulated bus beneath the link, seeing each marker the link reads off
// the node, whichever of its threads reads it.
class MarkedBus : public platform::HidBus {
 public:
  explicit MarkedBus(platform::HidBus& inner) : inner_(inner) {}

  std::vector<platform::HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<platform::HidConnection> Open(const std::string& path) override {
    return Wrap(inner_.Open(path));
  }
  std::unique_ptr<platform::HidConnection> OpenExplained(const std::string& path,
                                                         std::string* why) override {
    return Wrap(inner_.OpenExplained(path, why));
  }
  uint64_t PresenceStamp() override { return inner_.PresenceStamp(); }
  std::unique_ptr<platform::HidWatch> Watch(platform::HidChangeCallback cb) override {
    return inner_.Watch(std::move(cb));
  }

  bool Seen(uint32_t seq) {
    std::lock_guard<std::mutex> l(m_);
    return seen_ >= seq;
  }
  // Blocks until the link has read marker `seq` (true) or Stop was called.
  bool WaitForMarker(uint32_t seq) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return stopped_ || seen_ >= seq; });
    return seen_ >= seq;
  }
  void Stop() {
    std::lock_guard<std::mutex> l(m_);
    stopped_ = true;
    cv_.notify_all();
  }

 private:
  class Conn : public platform::HidConnection {
   public:
    Conn(MarkedBus& bus, std::unique_ptr<platform::HidConnection> inner)
        : bus_(bus), inner_(std::move(inner)) {}
    bool Write(const uint8_t* data, size_t len, int timeoutMs) override {
      return inner_->Write(data, len, timeoutMs);
    }
    bool WriteMayOverrun() const override { return inner_->WriteMayOverrun(); }
    platform::HidReadResult ReadFor(uint8_t* buf, size_t cap, size_t* got,
                                    int timeoutMs) override {
      const platform::HidReadResult r = inner_->ReadFor(buf, cap, got, timeoutMs);
      if (r == platform::HidReadResult::Report && got && *got >= 7 && buf[0] == 0 && buf[1] == 'M' &&
          buf[2] == 'K') {
        uint32_t seq;
        std::memcpy(&seq, buf + 3, sizeof seq);
        bus_.Saw(seq);
      }
      return r;
    }
    void Wake() override { inner_->Wake(); }
    const std::string& Path() const override { return inner_->Path(); }

   private:
    MarkedBus& bus_;
    std::unique_ptr<platform::HidConnection> inner_;
  };

  std::unique_ptr<platform::HidConnection> Wrap(std::unique_ptr<platform::HidConnection> c) {
    if (!c) return nullptr;
    return std::make_unique<Conn>(*this, std::move(c));
  }
  void Saw(uint32_t seq) {
    std::lock_guard<std::mutex> l(m_);
    seen_ = std::max(seen_, seq);
    cv_.notify_all();
  }

  platform::HidBus& inner_;
  std::mutex m_;
  std::condition_variable cv_;
  uint32_t seen_ = 0;
  bool stopped_ = false;
};

// Touch reports as fast as the link reads them: bursts of a quarter of the
// node's queue, each followed by a marker, the next burst only once the link
// has read the marker. So the queue (64 reports) never overflows however
// slow the machine, and the flood stalls when the link stops draining.
class PacedTouchFlood {
 public:
  static constexpr int kBurst = 16;

  PacedTouchFlood(simframe::SimulatedFrame& frame, MarkedBus& bus) : frame_(frame), bus_(bus) {
    const auto touch = frame.WithModel([](simframe::FrameModel& m) {
      return m.TouchContact(1, true, 0x100, 0x200);
    });
    touch_ = touch.at(0);
    thread_ = std::thread([this] { Run(); });
  }
  ~PacedTouchFlood() { Stop(); }

  void Stop() {
    bus_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  int Sent() const { return sent_.load(); }
  // Markers numbered so far; the next one goes out after this call.
  uint32_t Markers() const { return markers_.load(); }

 private:
  void Run() {
    for (;;) {
      for (int i = 0; i < kBurst; ++i) {
        frame_.SendNow(touch_.collection, touch_.data.data(), touch_.length);
        ++sent_;
      }
      const uint32_t seq = ++markers_;
      const Report marker = Marker(seq);
      frame_.SendNow(0, marker.data(), marker.size());
      if (!bus_.WaitForMarker(seq)) return;
    }
  }

  simframe::SimulatedFrame& frame_;
  MarkedBus& bus_;
  simframe::Report touch_;
  std::atomic<int> sent_{0};
  std::atomic<uint32_t> markers_{0};
  std::thread thread_;
};

std::atomic<int> g_sharedPens{0};
std::atomic<int> g_lastPenSlot{0};
std::atomic<int> g_slowCalls{0};
void CountSharedPen(PenStatus s) {
  g_lastPenSlot = s.slot[0];
  ++g_sharedPens;
}

// A hotkey callback that stays inside until the test lets it go (or a
// minute has passed, so a broken link cannot hang the run).
struct HeldCallback {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  void Release() {
    std::lock_guard<std::mutex> l(m);
    released = true;
    cv.notify_all();
  }
};
HeldCallback g_held;
void SlowHotKey(int, int, HotKeyPoint*) {
  ++g_slowCalls;
  {
    std::unique_lock<std::mutex> l(g_held.m);
    g_held.cv.wait_for(l, std::chrono::minutes(1), [] { return g_held.released; });
  }
  ++g_slowCalls;
}

// hidraw gives each open node one queue of 64 reports for every collection,
// and drops new reports while it is full. The link must keep draining it
// under touch traffic, neither pausing while it stands aside for the
// calibration program nor while a callback is slow; then no reply and no
// report of the frame's own is pushed out. The flood keeps pace with the
// link, so a link that stops draining stalls it instead of losing reports
// by chance of the machine's timing.
TEST(SharedNode, TouchFloodPushesOutNoVendorReport) {
  simframe::FrameInfo info;
  info.sharedNode = true;
  simframe::ScopedSimFrame sim(info);
  ASSERT_TRUE(sim.ok());
  MarkedBus bus(sim.bus.bus());
  FakeProcessList processes;
  HidDevice::Options o;
  o.bus = &bus;
  o.processes = &processes;
  o.mutexName = UniqueMutexName();
  o.selfName = "device_frame_tests";
  o.watcherPeriodMs = 1;
  HidDevice d(o);
  g_sharedPens = 0;
  g_lastPenSlot = 0;
  g_slowCalls = 0;
  {
    std::lock_guard<std::mutex> l(g_held.m);
    g_held.released = false;
  }
  // Every way out of the test lets a held callback go before the link closes.
  struct Release {
    ~Release() { g_held.Release(); }
  } release;
  d.SetPenStatusCallBack(CountSharedPen);
  d.SetHotKeyCallBack(SlowHotKey);
  const int waitMs = testsupport::Scaled(60000);
  const Report identity = MakeReport({0xFD, 0xA3, 0x00});
  Report reply{};
  ASSERT_EQ(d.Transact(identity, reply, waitMs), kOk);
  auto requests = [&] {
    return sim.frame->WithModel([](simframe::FrameModel& m) { return m.CountRequests(kIdentity); });
  };
  PacedTouchFlood flood(*sim.frame, bus);
  // Ten queues' worth of touch reports pass through the link.
  auto drains = [&] {
    const int from = flood.Sent();
    return WaitUntil([&] { return flood.Sent() >= from + 10 * int(platform::kSharedNodeQueue); });
  };
  ASSERT_TRUE(drains());

  // Standing aside, the link goes on draining.
  processes.Add("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return d.Busy(); }));
  EXPECT_TRUE(drains()) << "the node was left to fill while the link stood aside";
  processes.Remove("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return !d.Busy(); }));
  // Back, the first attempt gets its answer: one request reaches the frame.
  int before = requests();
  reply = Report{};
  EXPECT_EQ(d.Transact(identity, reply, waitMs), kOk);
  EXPECT_EQ(reply[1], 0xA3);
  EXPECT_EQ(reply[2], 0x80);
  EXPECT_EQ(requests(), before + 1);
  for (int i = 0; i < 20; ++i) sim.frame->SetPenSlots({uint8_t(i & 1)});
  EXPECT_TRUE(WaitUntil([] { return g_sharedPens.load() == 20; })) << g_sharedPens.load();

  // A callback held: the reader goes on draining, a transaction gets its
  // answer, and pen reports meanwhile wait for the callback.
  sim.frame->PressHotkey(1, 1, 0, 0);
  ASSERT_TRUE(WaitUntil([] { return g_slowCalls.load() >= 1; }));
  EXPECT_TRUE(drains()) << "the node was left to fill while a callback ran";
  before = requests();
  reply = Report{};
  EXPECT_EQ(d.Transact(identity, reply, waitMs), kOk);
  EXPECT_EQ(reply[1], 0xA3);
  EXPECT_EQ(requests(), before + 1);
  for (uint8_t v = 1; v <= 10; ++v) sim.frame->SetPenSlots({v});
  // Every pen report has been read once a marker sent after them has.
  ASSERT_TRUE(sim.frame->WaitIdle(waitMs));
  const uint32_t after = flood.Markers() + 1;
  ASSERT_TRUE(WaitUntil([&] { return bus.Seen(after); }));
  EXPECT_EQ(g_sharedPens.load(), 20);
  EXPECT_EQ(g_slowCalls.load(), 1);
  g_held.Release();
  EXPECT_TRUE(WaitUntil([&] {
    return g_slowCalls.load() == 2 && g_sharedPens.load() == 30 && d.CallbacksIdle();
  })) << g_sharedPens.load();
  EXPECT_EQ(g_lastPenSlot.load(), 10 + 1);

  flood.Stop();
  d.Shutdown();
}

}  // namespace
}  // namespace testing
}  // namespace device
