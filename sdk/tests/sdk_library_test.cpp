// The library as a host uses it: loaded by absolute path with dlopen, bound
// by name, against the simulated frame on a private simulated bus.
#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/tests/sdk_api.h"
#include "sdk/tests/sdk_test_env.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/child_process.h"
#include "testing/support/timing.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The device link keeps its bus, process list and mutex registry for the
// life of the library copy that made them. Once that copy is unloaded they
// can neither be reached nor named, so the leak check runs while the
// library is loaded (NoLeaksWhileLoaded) instead of at exit.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }
#endif

namespace sdktest {
namespace {

using simframe::FaultKnobs;
using simframe::FrameInfo;
using simframe::FrameModel;
using simframe::RequestKey;
using simframe::ScopedSimBus;
using simframe::ScopedSimFrame;

const std::string kLibrary = NORVASH_SDK_LIBRARY;

constexpr uint32_t kIdentity = RequestKey(0xFD, 0xA3, 0x00);
constexpr uint32_t kWriteCal2 = RequestKey(0xFD, 0xA1, 0x01);
constexpr uint32_t kReadCal2 = RequestKey(0xFD, 0xA1, 0x03);
constexpr uint32_t kCommitCal = RequestKey(0xFD, 0xA1, 0x02);
constexpr uint32_t kGeometry = RequestKey(0xFD, 0xA5, 0x00);
constexpr uint32_t kGetTouchMode = RequestKey(0xFD, 0xA4, 0x04);

FaultKnobs DropReply() {
  FaultKnobs k;
  k.dropReply = true;
  return k;
}

FaultKnobs WithStatus(uint8_t status) {
  FaultKnobs k;
  k.status = status;
  return k;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::Scaled(timeoutMs));
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string Utf16ToAscii(const char16_t* text, size_t cap) {
  std::string s;
  for (size_t i = 0; i < cap && text[i]; ++i) s.push_back(text[i] < 0x80 ? char(text[i]) : '?');
  return s;
}

// What the callbacks saw; the callbacks are plain functions, as a host's are.
struct Seen {
  std::mutex m;
  int presses = 0;
  int action = -1, key = -1, x = -1, y = -1;
  pid_t thread = 0;
  bool oneThread = true;
  int calPoints = 0, calState = -1, calX = -1, calY = -1;
  int penReports = 0;
  PenStatus pen{};
  std::atomic<int> total{0};

  void Reset() {
    std::lock_guard<std::mutex> l(m);
    presses = calPoints = penReports = 0;
    action = key = x = y = calState = calX = calY = -1;
    thread = 0;
    oneThread = true;
    pen = PenStatus{};
    total = 0;
  }
  void NoteThread() {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (thread == 0) thread = tid;
    if (thread != tid) oneThread = false;
  }
};
Seen g_seen;
Seen g_other;

void NORVASH_STDCALL OnHotKey(int action, int key, HotKeyPoint* p) {
  std::lock_guard<std::mutex> l(g_seen.m);
  ++g_seen.presses;
  g_seen.action = action;
  g_seen.key = key;
  g_seen.x = p->x;
  g_seen.y = p->y;
  g_seen.NoteThread();
  ++g_seen.total;
}
void NORVASH_STDCALL OnOtherHotKey(int, int, HotKeyPoint*) { ++g_other.total; }
void NORVASH_STDCALL OnCalPoint(int state, HotKeyPoint p) {
  std::lock_guard<std::mutex> l(g_seen.m);
  ++g_seen.calPoints;
  g_seen.calState = state;
  g_seen.calX = p.x;
  g_seen.calY = p.y;
  g_seen.NoteThread();
}
void NORVASH_STDCALL OnPen(PenStatus s) {
  std::lock_guard<std::mutex> l(g_seen.m);
  ++g_seen.penReports;
  g_seen.pen = s;
  g_seen.NoteThread();
}

class SdkOnFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePrivateMachineState(); }

  void SetUp() override {
    g_seen.Reset();
    g_other.Reset();
    Start(FrameInfo());
  }
  void TearDown() override { Stop(); }

  void Start(FrameInfo info) {
    sim = std::make_unique<ScopedSimFrame>(std::move(info), ScopedSimBus::Env::Set);
    ASSERT_TRUE(sim->ok());
    ASSERT_TRUE(api.Load(kLibrary)) << api.error;
    ++loadsInProcess;
  }
  void Stop() {
    EXPECT_TRUE(api.Unload());
    EXPECT_FALSE(SdkApi::StillLoaded(kLibrary)) << "the library stayed mapped after dlclose";
    sim.reset();
  }

  simframe::SimulatedFrame& frame() { return *sim->frame; }
  int Count(uint32_t key) {
    return frame().WithModel([&](FrameModel& m) { return m.CountRequests(key); });
  }
  size_t Logged() {
    return frame().WithModel([](FrameModel& m) { return m.log().size(); });
  }
  void ClearLog() {
    frame().WithModel([](FrameModel& m) { m.ClearLog(); });
  }

  std::unique_ptr<ScopedSimFrame> sim;
  SdkApi api;
  static inline int loadsInProcess = 0;
};

// ---- device information ------------------------------------------------------

TEST_F(SdkOnFrame, DeviceInformationFillsTheLibraryRecord) {
  SdkDeviceInfo info{};
  ASSERT_EQ(api.GetDeviceInfo(&info), 0);
  EXPECT_EQ(info.xCount, 240);
  EXPECT_EQ(info.yCount, 160);
  EXPECT_EQ(info.maxPoints, 10);
  EXPECT_EQ(Utf16ToAscii(info.model, 32), "NV-86T");
  EXPECT_EQ(Utf16ToAscii(info.checksum, 8), "0CAB");
  EXPECT_EQ(info.checksum[4], u'\0');
  EXPECT_EQ(info.version, 216);  // version 0x0216 as the text "0216"
}

// Each case is a frame of its own.
TEST_F(SdkOnFrame, IdentityTextsBecomeNumbersAndFittedTexts) {
  struct Case {
    const char* what;
    uint16_t firmware;
    uint8_t flag;
    std::string model;
    int32_t version;
    int32_t maxPoints;
    std::string modelOut;
  };
  const std::string longModel = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 characters
  const Case cases[] = {
      {"version 1606", 0x1606, 0x01, "M", 1606, 10, "M"},
      {"hex digits end the number", 0x15a3, 0x01, "M", 15, 10, "M"},
      {"no leading digit gives 0", 0xa123, 0x01, "M", 0, 10, "M"},
      {"(F) mark ignored", 0x0216, 0xFF, "M", 216, 10, "M"},
      {"model cut to 31 characters", 0x0216, 0x01, longModel, 216, 10, longModel.substr(0, 31)},
      {"model of exactly 31", 0x0216, 0x01, longModel.substr(0, 31), 216, 10,
       longModel.substr(0, 31)},
      {"Latin-1 model byte", 0x0216, 0x01, "NV\xE9", 216, 10, "NV?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stop();
    FrameInfo fi;
    fi.firmwareVersion = c.firmware;
    fi.infoFlag = c.flag;
    fi.model = c.model;
    Start(fi);
    SdkDeviceInfo info;
    std::memset(&info, 0x7F, sizeof info);
    ASSERT_EQ(api.GetDeviceInfo(&info), 0);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.maxPoints, c.maxPoints);
    EXPECT_EQ(Utf16ToAscii(info.model, 32), c.modelOut);
    EXPECT_EQ(info.model[31], u'\0');
    if (c.modelOut == "NV?") {
      EXPECT_EQ(info.model[2], u'\u00E9');
    }
  }
}

TEST_F(SdkOnFrame, FailedReadLeavesTheRecordAsItWas) {
  SdkDeviceInfo info;
  std::memset(&info, 0x5A, sizeof info);
  const SdkDeviceInfo before = info;
  // An identity reply with the wrong status: answered, so the device stays open.
  frame().SetFault(kIdentity, WithStatus(0x02));
  EXPECT_EQ(api.GetDeviceInfo(&info), 42);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);

  frame().ClearFaults();
  frame().SetFault(kGeometry, DropReply());
  EXPECT_EQ(api.GetDeviceInfo(&info), 39);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  // The failure closed the device; within 3 seconds, with the bus unchanged,
  // discovery is throttled.
  frame().ClearFaults();
  EXPECT_EQ(api.GetDeviceInfo(&info), 40);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

// ---- discovery: no frame, throttle, arrival ------------------------------------

TEST_F(SdkOnFrame, FrameThatArrivesIsFoundByTheNextCallDespiteTheThrottle) {
  // Take the frame away: the library finds nothing.
  frame().Unplug();
  ASSERT_TRUE(WaitUntil([&] { return !frame().Plugged(); }));
  SdkDeviceInfo info;
  std::memset(&info, 0x11, sizeof info);
  const SdkDeviceInfo before = info;
  EXPECT_EQ(api.GetDeviceInfo(&info), 40);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  // Within the throttle nothing has changed on the bus: still 40 at once.
  int mode = 7;
  EXPECT_EQ(api.GetCalibrationMode(&mode), 40);
  EXPECT_EQ(mode, 0);
  // The frame arrives: the very next call finds it, well within 3 seconds.
  frame().Plug();
  ASSERT_TRUE(WaitUntil([&] { return frame().Plugged(); }));
  EXPECT_EQ(api.GetDeviceInfo(&info), 0);
  EXPECT_EQ(info.xCount, 240);
}

// ---- hotkey zones ----------------------------------------------------------------

TEST_F(SdkOnFrame, ZonesAreWrittenScaledAndReadBack) {
  HotKeyInfo zone{1, 0, 10, 0, 20, 5};
  ASSERT_EQ(api.SetHotKeyInfo(&zone, 3), 0);
  const simframe::HotkeyZone stored = frame().WithModel([](FrameModel& m) { return m.zone(3); });
  EXPECT_EQ(stored.enabled, 1);
  EXPECT_EQ(stored.x1, 320);
  EXPECT_EQ(stored.y1, 0);
  EXPECT_EQ(stored.x2, 640);
  EXPECT_EQ(stored.y2, 160);

  HotKeyInfo back{};
  back.reserved = 0xA5;  // the caller's byte
  ASSERT_EQ(api.GetHotKeyInfo(&back, 3), 0);
  EXPECT_EQ(back.enabled, 1);
  EXPECT_EQ(back.reserved, 0xA5);
  EXPECT_EQ(back.x1, 10);
  EXPECT_EQ(back.y1, 0);
  EXPECT_EQ(back.x2, 20);
  EXPECT_EQ(back.y2, 5);

  // The product is kept to 16 bits on the wire: 2048 x 32 = 65536 sends 0.
  HotKeyInfo wide{0, 0, 2048, 2047, 1, 1};
  ASSERT_EQ(api.SetHotKeyInfo(&wide, 4), 0);
  const simframe::HotkeyZone w = frame().WithModel([](FrameModel& m) { return m.zone(4); });
  EXPECT_EQ(w.x1, 0);
  EXPECT_EQ(w.y1, 65504);
  EXPECT_EQ(w.enabled, 0);
  // Reading divides the 16-bit wire value by 32.
  frame().WithModel([](FrameModel& m) { m.SetZone(5, {1, 0xFFFF, 0x1F, 0x20, 0}); });
  ASSERT_EQ(api.GetHotKeyInfo(&back, 5), 0);
  EXPECT_EQ(back.x1, 2047);
  EXPECT_EQ(back.y1, 0);
  EXPECT_EQ(back.x2, 1);
}

TEST_F(SdkOnFrame, PressesReachTheCallbackOnALibraryThread) {
  api.SetHotKeyCallBack(OnHotKey);
  SdkDeviceInfo info{};
  ASSERT_EQ(api.GetDeviceInfo(&info), 0);
  ASSERT_EQ(api.CloseHotKey(), 0);
  EXPECT_FALSE(frame().WithModel([](FrameModel& m) { return m.hotkeysOn(); }));
  // The board's set-up: zones 0-31 along the edges, zone 0 read back.
  for (int i = 0; i < 32; ++i) {
    HotKeyInfo zone{1, 0, static_cast<uint16_t>(i * 7), 0, static_cast<uint16_t>(i * 7 + 6), 3};
    ASSERT_EQ(api.SetHotKeyInfo(&zone, i), 0);
  }
  HotKeyInfo zero{};
  ASSERT_EQ(api.GetHotKeyInfo(&zero, 0), 0);
  ASSERT_EQ(api.OpenHotKey(), 0);
  EXPECT_TRUE(frame().WithModel([](FrameModel& m) { return m.hotkeysOn(); }));

  // A touch inside zone 17 (device units: channels x 32).
  ASSERT_TRUE(frame().TouchAt(static_cast<uint16_t>((17 * 7 + 2) * 32), 64));
  ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 1; }));
  {
    std::lock_guard<std::mutex> l(g_seen.m);
    EXPECT_EQ(g_seen.action, 1);
    EXPECT_EQ(g_seen.key, 17);
    EXPECT_EQ(g_seen.x, (17 * 7 + 2) + 1);  // word >> 5, plus 1
    EXPECT_EQ(g_seen.y, 3);
  }
  // Other actions pass unchanged; the point words as the frame sends them.
  frame().PressHotkey(30, 2, 0x0040, 0x0060);
  ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 2; }));
  std::lock_guard<std::mutex> l(g_seen.m);
  EXPECT_EQ(g_seen.action, 2);
  EXPECT_EQ(g_seen.key, 30);
  EXPECT_EQ(g_seen.x, 3);
  EXPECT_EQ(g_seen.y, 4);
  EXPECT_TRUE(g_seen.oneThread);
  EXPECT_NE(g_seen.thread, static_cast<pid_t>(::syscall(SYS_gettid)));
}

TEST_F(SdkOnFrame, SettingACallbackFirstSendsNothingAndNullIsIgnored) {
  api.SetHotKeyCallBack(OnHotKey);
  api.SetHotKeyCallBack(nullptr);
  api.SetHotKeyCalPointCallBack(nullptr);
  api.SetPenStatusCallBack(nullptr);
  // Nothing reached the frame, and no device was opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Logged(), 0u);
  EXPECT_EQ(frame().OpenConnections(), 0);
  // Presses arrive once a later call has opened the device.
  ASSERT_EQ(api.OpenHotKey(), 0);
  frame().PressHotkey(2, 1, 0x0040, 0x0060);
  ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 1; }));
  // A second callback replaces the first.
  api.SetHotKeyCallBack(OnOtherHotKey);
  frame().PressHotkey(2, 1, 0x0040, 0x0060);
  ASSERT_TRUE(WaitUntil([] { return g_other.total.load() >= 1; }));
  EXPECT_EQ(g_seen.total.load(), 1);
}

TEST_F(SdkOnFrame, ZonePositioningAndItsPoints) {
  api.SetHotKeyCalPointCallBack(OnCalPoint);
  ASSERT_EQ(api.StartHotKeyCal(), 0);
  EXPECT_TRUE(frame().WithModel([](FrameModel& m) { return m.testMode() && m.positioning(); }));
  ASSERT_TRUE(frame().SendCalibrationPoint(3, 0x0040, 0x0060));
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> l(g_seen.m);
    return g_seen.calPoints >= 1;
  }));
  {
    std::lock_guard<std::mutex> l(g_seen.m);
    EXPECT_EQ(g_seen.calState, 3);
    EXPECT_EQ(g_seen.calX, 3);
    EXPECT_EQ(g_seen.calY, 4);
  }
  ASSERT_EQ(api.StopHotKeyCal(), 0);
  EXPECT_TRUE(frame().WithModel([](FrameModel& m) { return !m.testMode() && !m.positioning(); }));

  // The second request only follows a first that succeeded.
  frame().SetFault(RequestKey(0xFD, 0xA4, 0x00), DropReply());
  ClearLog();
  EXPECT_EQ(api.StartHotKeyCal(), 39);
  EXPECT_EQ(Count(RequestKey(0xFD, 0xAB, 0x04)), 0);
}

// ---- pen box -----------------------------------------------------------------------

TEST_F(SdkOnFrame, PenBoxStatusIsReadAndReported) {
  api.SetPenStatusCallBack(OnPen);
  frame().SetPenSlots({0, 1, 2, 3, 4, 5});
  PenStatus status{};
  ASSERT_EQ(api.GetPenStatus(&status), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(status.slot[i], i + 1);
  // The device is open now: a status report reaches the callback.
  frame().SetPenSlots({9, 8, 7, 6, 5, 4});
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard<std::mutex> l(g_seen.m);
    return g_seen.penReports >= 1 && g_seen.pen.slot[0] == 10;
  }));
  std::lock_guard<std::mutex> l(g_seen.m);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_seen.pen.slot[i], 10 - i);
}

TEST_F(SdkOnFrame, PenBoxFailureLeavesTheCallersRecord) {
  frame().SetFault(RequestKey(0xFD, 0xAC, 0x01), DropReply());
  PenStatus status{{-5, -5, -5, -5, -5, -5}};
  EXPECT_EQ(api.GetPenStatus(&status), 39);
  for (int v : status.slot) EXPECT_EQ(v, -5);
}

// ---- calibration ---------------------------------------------------------------------

TEST_F(SdkOnFrame, CalibrationStartAdjustSaveEnd) {
  frame().WithModel([](FrameModel& m) { m.SetTouchMode(2); });
  ASSERT_EQ(api.StartCalibration(), 0);
  frame().WithModel([](FrameModel& m) {
    EXPECT_TRUE(m.inCalibration());
    EXPECT_EQ(m.touchMode(), 1);
    EXPECT_EQ(m.calibrationStateFlag(), 0);
  });
  const auto before = frame().WithModel([](FrameModel& m) { return m.calData2(); });
  ASSERT_EQ(api.DeviceCalibration(1, 5), 0);
  ASSERT_EQ(api.DeviceCalibration(4, -3), 0);
  frame().WithModel([&](FrameModel& m) {
    const auto& c = m.calData2().corners;  // x1 y1 x2 y1 x2 y2 x1 y2
    EXPECT_EQ(c[0], before.corners[0] + 5);
    EXPECT_EQ(c[6], before.corners[0] + 5);
    EXPECT_EQ(c[5], before.corners[5] - 3);
    EXPECT_EQ(c[7], before.corners[7] - 3);
    EXPECT_EQ(c[1], before.corners[1]);
    EXPECT_TRUE(m.cal2Pending());  // adjusted, not committed
  });
  ASSERT_EQ(api.SaveCalibration(), 0);
  frame().WithModel([](FrameModel& m) { EXPECT_FALSE(m.cal2Pending()); });

  ASSERT_EQ(api.DeviceCalibration9(6, 9), 0);
  frame().WithModel([](FrameModel& m) { EXPECT_TRUE(m.cal9Pending()); });
  ASSERT_EQ(api.SaveCalibration9(), 0);
  frame().WithModel([](FrameModel& m) { EXPECT_FALSE(m.cal9Pending()); });

  ASSERT_EQ(api.EndCalibration(), 0);
  frame().WithModel([](FrameModel& m) {
    EXPECT_FALSE(m.inCalibration());
    EXPECT_EQ(m.touchMode(), 2);  // the mode read at the start
    EXPECT_EQ(m.calibrationStateFlag(), 1);
  });
}

TEST_F(SdkOnFrame, EndWithoutStartRestoresModeZeroAndFailedStartSendsNoMore) {
  ClearLog();
  ASSERT_EQ(api.EndCalibration(), 0);
  frame().WithModel([](FrameModel& m) {
    ASSERT_FALSE(m.log().empty());
    const auto& first = m.log().front().bytes;
    EXPECT_EQ(first[1], 0xA4);
    EXPECT_EQ(first[2], 0x00);
    EXPECT_EQ(first[5], 0);
  });

  frame().SetFault(kGetTouchMode, DropReply());
  ClearLog();
  EXPECT_EQ(api.StartCalibration(), 39);
  frame().WithModel([](FrameModel& m) {
    EXPECT_FALSE(m.inCalibration());
    for (const auto& r : m.log()) EXPECT_EQ(RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]), kGetTouchMode);
  });
}

TEST_F(SdkOnFrame, CalibrationModeAndReset) {
  int mode = -1;
  ASSERT_EQ(api.GetCalibrationMode(&mode), 0);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(api.SetCalibrationMode(2), 0);
  ASSERT_EQ(api.GetCalibrationMode(&mode), 0);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(api.ResetCalibration(), 0);
  EXPECT_EQ(Count(RequestKey(0xFD, 0xA1, 0x04)), 1);
  // A failed request still writes the mode: 0.
  frame().SetFault(RequestKey(0xFD, 0xA1, 0x05), DropReply());
  mode = 5;
  EXPECT_EQ(api.GetCalibrationMode(&mode), 39);
  EXPECT_EQ(mode, 0);
}

// Every adjust type of both exports: which stored value it changes, or a
// refusal with 1 after the read and without a write.
TEST_F(SdkOnFrame, AdjustTypesAddressTheirValues) {
  struct Row {
    bool nine;
    int type;
    int value;  // -1: refused
  };
  std::vector<Row> rows = {
      {false, 1, 0}, {false, 2, 1}, {false, 3, 2}, {false, 4, 3},
      {false, 0, -1}, {false, 5, -1}, {false, 7, -1}, {false, -1, -1},
      {true, 5, 0},  {true, 6, 12}, {true, 7, 2},  {true, 8, 10}, {true, 9, 8},
      {true, 10, 14}, {true, 11, 6}, {true, 12, 16}, {true, 13, 4},
      {true, 14, 1}, {true, 15, 13}, {true, 16, 3}, {true, 17, 11}, {true, 18, 9},
      {true, 19, 15}, {true, 20, 7}, {true, 21, 17}, {true, 22, 5},
      {true, 1, -1}, {true, 4, -1}, {true, 23, -1}, {true, 0, -1},
  };
  // Distinct starting values, well inside the range.
  std::array<uint16_t, 18> nine{};
  for (int i = 0; i < 18; ++i) nine[size_t(i)] = static_cast<uint16_t>(1000 + 100 * i);
  simframe::CalData2Wire two;
  two.corners = {1000, 2000, 3000, 2000, 3000, 4000, 1000, 4000};
  // 2-point value index to its corner words (x1 y1 x2 y1 x2 y2 x1 y2).
  const std::vector<std::vector<int>> cornerOf = {{0, 6}, {1, 3}, {2, 4}, {5, 7}};

  for (const Row& row : rows) {
    SCOPED_TRACE((row.nine ? "nine-point type " : "two-point type ") + std::to_string(row.type));
    frame().WithModel([&](FrameModel& m) {
      m.SetCalData9(nine);
      m.SetCalData2(two);
      m.ClearLog();
    });
    const int rc = row.nine ? api.DeviceCalibration9(row.type, 7) : api.DeviceCalibration(row.type, 7);
    // Both reads always go out first.
    EXPECT_EQ(Count(row.nine ? RequestKey(0xFD, 0xA1, 0x03) : kReadCal2), 1);
    EXPECT_EQ(Count(kGeometry), 1);
    if (row.value < 0) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(Count(kWriteCal2), 0);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Count(kWriteCal2), 1);
    EXPECT_EQ(Count(kCommitCal), 0);
    frame().WithModel([&](FrameModel& m) {
      if (row.nine) {
        for (int i = 0; i < 18; ++i) {
          EXPECT_EQ(m.calData9()[size_t(i)], nine[size_t(i)] + (i == row.value ? 7 : 0)) << "value " << i;
        }
      } else {
        for (int w = 0; w < 8; ++w) {
          const auto& mine = cornerOf[size_t(row.value)];
          const bool changed = std::find(mine.begin(), mine.end(), w) != mine.end();
          EXPECT_EQ(m.calData2().corners[size_t(w)], two.corners[size_t(w)] + (changed ? 7 : 0))
              << "word " << w;
        }
      }
    });
  }
}

// A sum outside 0..65535 would wrap on the wire: refused, nothing written.
TEST_F(SdkOnFrame, AdjustmentsThatWouldWrapAreRefused) {
  simframe::CalData2Wire two;
  two.corners = {0, 65535, 100, 65535, 100, 50, 0, 50};
  std::array<uint16_t, 18> nine{};
  nine[0] = 65530;
  frame().WithModel([&](FrameModel& m) {
    m.SetCalData2(two);
    m.SetCalData9(nine);
    m.ClearLog();
  });
  EXPECT_EQ(api.DeviceCalibration(1, -1), 1);
  EXPECT_EQ(api.DeviceCalibration(2, 1), 1);
  EXPECT_EQ(api.DeviceCalibration9(5, 6), 1);
  EXPECT_EQ(api.DeviceCalibration9(14, -1), 1);
  EXPECT_EQ(Count(kWriteCal2), 0);
  // The edges themselves are fine.
  EXPECT_EQ(api.DeviceCalibration(2, 0), 0);
  EXPECT_EQ(api.DeviceCalibration9(5, 5), 0);
  frame().WithModel([](FrameModel& m) { EXPECT_EQ(m.calData9()[0], 65535); });
}

TEST_F(SdkOnFrame, AdjustmentWithAFailedReadReturnsTheReadsCode) {
  // A failed request closes the device and the next discovery is throttled,
  // so each export gets a fresh library.
  const std::vector<std::pair<const char*, std::function<int()>>> exports = {
      {"two-point adjust", [&] { return api.DeviceCalibration(1, 1); }},
      {"two-point adjust, bad type", [&] { return api.DeviceCalibration(9, 1); }},
      {"nine-point adjust", [&] { return api.DeviceCalibration9(5, 1); }},
      {"two-point save", [&] { return api.SaveCalibration(); }},
      {"nine-point save", [&] { return api.SaveCalibration9(); }},
  };
  for (const auto& [what, call] : exports) {
    SCOPED_TRACE(what);
    Stop();
    Start(FrameInfo());
    frame().SetFault(kReadCal2, DropReply());
    EXPECT_EQ(call(), 39);
    EXPECT_EQ(Count(kWriteCal2), 0);
    EXPECT_EQ(Count(kCommitCal), 0);
  }
}

// Several threads making their first call at once still build one state:
// one device object, so one connection to the frame.
TEST_F(SdkOnFrame, ConcurrentFirstCallsBuildOneLibraryState) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<int> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      if (t % 2) api.SetHotKeyCallBack(OnHotKey);
      HotKeyInfo zone{};
      results[size_t(t)] = api.GetHotKeyInfo(&zone, t);
    });
  }
  for (auto& th : threads) th.join();
  for (int r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(frame().OpenConnections(), 1);
  frame().PressHotkey(6, 1, 0x40, 0x40);
  ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 1; }));
}

// ---- the external calibration program -------------------------------------------

TEST_F(SdkOnFrame, CalibrationProgramMakesTheExportsBusyWithoutTraffic) {
  const std::string entry = UsePrivateMachineState() + "/4242";
  ASSERT_EQ(::mkdir(entry.c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/opt/vendor/Calibration.exe", (entry + "/exe").c_str()), 0);
  struct Cleanup {
    std::string e;
    ~Cleanup() {
      ::unlink((e + "/exe").c_str());
      ::rmdir(e.c_str());
    }
  } cleanup{entry};

  int mode = 9;
  ASSERT_TRUE(WaitUntil([&] { return api.GetCalibrationMode(&mode) == 37; }));
  EXPECT_EQ(mode, 0);
  ClearLog();
  SdkDeviceInfo info{};
  EXPECT_EQ(api.GetDeviceInfo(&info), 37);
  EXPECT_EQ(api.DeviceCalibration(1, 1), 37);
  EXPECT_EQ(Logged(), 0u);

  ::unlink((entry + "/exe").c_str());
  ::rmdir(entry.c_str());
  ASSERT_TRUE(WaitUntil([&] { return api.GetCalibrationMode(&mode) == 0; }));
  EXPECT_EQ(mode, 1);
}

// ---- refused arguments and stubs ------------------------------------------------------

TEST_F(SdkOnFrame, NullRecordsAreRefusedWithoutTraffic) {
  EXPECT_EQ(api.GetDeviceInfo(nullptr), 1);
  EXPECT_EQ(api.GetHotKeyInfo(nullptr, 0), 1);
  EXPECT_EQ(api.SetHotKeyInfo(nullptr, 0), 1);
  EXPECT_EQ(api.GetPenStatus(nullptr), 1);
  EXPECT_EQ(api.GetCalibrationMode(nullptr), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Logged(), 0u);
  EXPECT_EQ(frame().OpenConnections(), 0);
}

TEST_F(SdkOnFrame, StubsAnswerAsBefore) {
  using Fn = int (*)();
  auto fn = reinterpret_cast<Fn>(::dlsym(api.handle, "_Z12fnNorvashSDKv"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  auto* n = static_cast<int*>(::dlsym(api.handle, "nNorvashSDK"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(*n, 0);
  // The class's members run and hand back the object itself.
  struct Obj {
    alignas(8) unsigned char bytes[8];
  } a{}, b{};
  using Ctor = void (*)(void*);
  using Assign = void* (*)(void*, const void*);
  auto ctor = reinterpret_cast<Ctor>(::dlsym(api.handle, "_ZN11CNorvashSDKC1Ev"));
  auto assign = reinterpret_cast<Assign>(::dlsym(api.handle, "_ZN11CNorvashSDKaSERKS_"));
  ASSERT_NE(ctor, nullptr);
  ASSERT_NE(assign, nullptr);
  ctor(&a);
  EXPECT_EQ(assign(&a, &b), &a);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(SdkOnFrame, NoLeaksWhileLoaded) {
  // Earlier loads in this process left what the check can no longer reach.
  if (loadsInProcess != 1) GTEST_SKIP() << "needs a process of its own (as ctest runs it)";
  api.SetHotKeyCallBack(OnHotKey);
  api.SetPenStatusCallBack(OnPen);
  SdkDeviceInfo info{};
  ASSERT_EQ(api.GetDeviceInfo(&info), 0);
  ASSERT_EQ(api.OpenHotKey(), 0);
  frame().PressHotkey(1, 1, 0x40, 0x40);
  ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 1; }));
  ASSERT_EQ(api.StartCalibration(), 0);
  ASSERT_EQ(api.DeviceCalibration9(6, 1), 0);
  ASSERT_EQ(api.EndCalibration(), 0);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

// ---- lifecycle -------------------------------------------------------------------------

std::atomic<int> g_floodSeen{0};
void NORVASH_STDCALL CountFlood(int, int, HotKeyPoint*) { ++g_floodSeen; }

TEST_F(SdkOnFrame, UnloadUnderAHotkeyFloodStopsEveryCallback) {
  g_floodSeen = 0;
  api.SetHotKeyCallBack(CountFlood);
  ASSERT_EQ(api.OpenHotKey(), 0);
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      for (int i = 0; i < 32; ++i) frame().PressHotkey(1, 1, 0x40, 0x40);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(WaitUntil([] { return g_floodSeen.load() > 500; }));

  // dlclose returns promptly (generous bound; a hang fails here instead of
  // hanging the run).
  auto closed = std::async(std::launch::async, [&] { return api.Unload(); });
  ASSERT_EQ(closed.wait_for(std::chrono::milliseconds(testsupport::Scaled(60000))), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  const int atUnload = g_floodSeen.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(g_floodSeen.load(), atUnload);
  EXPECT_FALSE(SdkApi::StillLoaded(kLibrary));
  EXPECT_TRUE(WaitUntil([&] { return frame().OpenConnections() == 0; }));
  flooding = false;
  flood.join();
}

TEST_F(SdkOnFrame, LoadUseUnloadLoadAgain) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      ASSERT_TRUE(api.Load(kLibrary)) << api.error;
    }
    g_seen.Reset();
    api.SetHotKeyCallBack(OnHotKey);
    SdkDeviceInfo info{};
    ASSERT_EQ(api.GetDeviceInfo(&info), 0);
    EXPECT_EQ(info.xCount, 240);
    ASSERT_EQ(api.OpenHotKey(), 0);
    frame().PressHotkey(static_cast<uint8_t>(round), 1, 0x40, 0x60);
    ASSERT_TRUE(WaitUntil([] { return g_seen.total.load() >= 1; }));
    EXPECT_EQ(g_seen.key, round);
    // A fresh library starts with no saved touch mode.
    ClearLog();
    ASSERT_EQ(api.EndCalibration(), 0);
    frame().WithModel([](FrameModel& m) { EXPECT_EQ(m.log().front().bytes[5], 0); });
    ASSERT_EQ(api.StartCalibration(), 0);  // saves 3 in this load only
    ASSERT_TRUE(api.Unload());
    ASSERT_FALSE(SdkApi::StillLoaded(kLibrary));
    EXPECT_TRUE(WaitUntil([&] { return frame().OpenConnections() == 0; }));
  }
  ASSERT_TRUE(api.Load(kLibrary)) << api.error;  // for TearDown
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Each cycle uses the link (process list, bus, mutex, threads) and unloads:
// nothing the library made may stay behind.
TEST_F(SdkOnFrame, LoadAndUnloadFiveTimesLeavesNothingBehind) {
  auto cycle = [&] {
    ASSERT_TRUE(api.Load(kLibrary)) << api.error;
    api.SetHotKeyCallBack(OnHotKey);
    SdkDeviceInfo info{};
    ASSERT_EQ(api.GetDeviceInfo(&info), 0);
    ASSERT_EQ(api.OpenHotKey(), 0);
    // Let the watcher take a few passes over the process list.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(api.Unload());
    ASSERT_FALSE(SdkApi::StillLoaded(kLibrary));
    ASSERT_TRUE(WaitUntil([&] { return frame().OpenConnections() == 0; }));
  };
  ASSERT_TRUE(api.Unload());
  cycle();  // warm-up: the loader's and the allocator's own first-time costs
  const size_t fds = OpenDescriptors();
  const long rss = ResidentKb();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cycle();
    EXPECT_EQ(OpenDescriptors(), fds);
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Generous: a process-list index or a bus per load would be far more.
  EXPECT_LT(ResidentKb() - rss, 2048) << "resident memory grew by " << ResidentKb() - rss << " kB";
#else
  (void)rss;
#endif
  ASSERT_TRUE(api.Load(kLibrary)) << api.error;  // for TearDown
}

// A host process that ends with exit() while the library's threads run.
class SdkExit : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { UsePrivateMachineState(); }
};

TEST_P(SdkExit, ExitWithTheLibraryLoadedEndsPromptly) {
  ScopedSimFrame sim(FrameInfo(), ScopedSimBus::Env::Set);
  ASSERT_TRUE(sim.ok());
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.Start({SDK_LIFECYCLE_HOST, kLibrary, GetParam()})) << child.error();
  ASSERT_EQ(child.ReadLine(20000), "ready");

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    while (flooding) {
      for (int i = 0; i < 16; ++i) sim.frame->PressHotkey(1, 1, 0x40, 0x40);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(child.ReadLine(20000), "pressed");
  if (std::string(GetParam()) == "exit") child.WriteLine("go");
  // Its output ends when it has ended; a hang shows as the time-out.
  const auto start = std::chrono::steady_clock::now();
  const std::string rest = child.ReadLine(30000);
  const bool ended = std::chrono::steady_clock::now() - start < std::chrono::seconds(29);
  flooding = false;
  flood.join();
  EXPECT_EQ(rest, "");
  if (!ended) child.Kill(SIGKILL);
  ASSERT_TRUE(ended) << "the host did not end";
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a callback ran after the teardown";
}

INSTANTIATE_TEST_SUITE_P(Modes, SdkExit, ::testing::Values("exit", "exit-in-callback"));

}  // namespace
}  // namespace sdktest
