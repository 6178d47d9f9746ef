/*
 * Tests the layout arithmetic and modelText. Also tests FrameHotkeys, first over a fake device
 * library of plain functions, then over the simulated HID bus, then with the real library against
 * a simulated frame. The fake keeps its state in one global that is reset before each test,
 * because the library takes plain function pointers that carry no state. Callback tests start a
 * thread of their own and pump the Qt event loop until the queued signal lands or a scaled timeout
 * passes.
 */
#include "board/shell/hotkeys/frame_hotkeys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <cstring>
#include <thread>
#include <vector>

#include "board/shell/hotkeys/hotkey_layout.h"
#include "board/shell/hotkeys/hotkey_message.h"
#include "platform/hid/hid_bus.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/timing.h"
#include "testing/support/scoped_env.h"

namespace hotkeys {
namespace {

// Widens each byte to one char16_t; the callers pass only ASCII model names.
std::u16string U(const char* s) {
  std::u16string out;
  while (*s) out.push_back(char16_t(*s++));
  return out;
}

TEST(HotkeyLayout, ZonesOfBothEdgesAroundHalfTheHeight) {
  auto zones = hotkeyLayout(1920, 1080, U("NV-86T"));
  ASSERT_TRUE(zones);
  const HotKeyInfo& z0 = (*zones)[0];
  EXPECT_EQ(z0.enabled, 1);
  EXPECT_EQ(z0.x1, 0);
  EXPECT_EQ(z0.x2, 6);
  // Top is trunc(540 + 50.92) = 590, and y2 is trunc(590 - 6.365) = 583.
  EXPECT_EQ(z0.y1, 590);
  EXPECT_EQ(z0.y2, 583);
  EXPECT_EQ((*zones)[15].y1, 494);
  // Zone 15's lower bound is trunc(590 - 16 × 6.365) = trunc(488.16) = 488.
  EXPECT_EQ((*zones)[15].y2, 488);
  for (int i = 0; i < 16; ++i) {
    const HotKeyInfo& a = (*zones)[size_t(i)];
    const HotKeyInfo& b = (*zones)[size_t(16 + i)];
    EXPECT_EQ(b.enabled, 1);
    // 1920 - 6: the second edge's band ends at the frame's width.
    EXPECT_EQ(b.x1, 1914) << i;
    EXPECT_EQ(b.x2, 1920) << i;
    EXPECT_EQ(b.y1, a.y1) << i;
    EXPECT_EQ(b.y2, a.y2) << i;
    EXPECT_EQ(a.reserved, 0);
  }
}

TEST(HotkeyLayout, WidePitchOnlyForTheExactModelLetters) {
  const struct {
    const char* model;
    int zone0y2;
    int zone15y2;
  } rows[] = {
      {"QM64", 588, 483},      // top 596, pitch 7.056
      {"QM64x", 588, 483},
      {"NV-QM64-2", 588, 483},
      {"qm64", 583, 488},      // top 590, pitch 6.365
      {"QM6", 583, 488},
  };
  // find is case-sensitive and matches a substring, so QM64 anywhere in the text selects the wide
  // pitch, while lowercase or shorter text does not.
  for (const auto& r : rows) {
    auto zones = hotkeyLayout(240, 1080, U(r.model));
    ASSERT_TRUE(zones) << r.model;
    EXPECT_EQ((*zones)[0].y2, r.zone0y2) << r.model;
    EXPECT_EQ((*zones)[15].y2, r.zone15y2) << r.model;
  }
}

TEST(HotkeyLayout, CoordinatesOutside16BitsFailInsteadOfWrapping) {
  // Height 90 gives half 45 and top trunc(45 + 50.92) = 95, so zone 15's y2 is trunc(95 - 101.84)
  // = -6.
  EXPECT_FALSE(hotkeyLayout(240, 90, U("NV")));     // lowest zone below 0
  // With width 4, the second band would start at 4 - 6 = -2.
  EXPECT_FALSE(hotkeyLayout(4, 1080, U("NV")));     // second edge below 0
  EXPECT_FALSE(hotkeyLayout(70000, 1080, U("NV"))); // above 65535
  EXPECT_FALSE(hotkeyLayout(240, 131000, U("NV")));
  // Height -4 halves to -2, giving top 48, and the lower zones then fall below 0.
  EXPECT_FALSE(hotkeyLayout(240, -4, U("NV")));
  // Width 6 puts x1 at 0; height 204 gives top 152 and a lowest y2 of trunc(50.16) = 50.
  EXPECT_TRUE(hotkeyLayout(6, 204, U("NV")));       // the smallest that fits
}

TEST(HotkeyLayout, ModelTextStopsAtItsNulOrItsEnd) {
  SdkDeviceInfo info;
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(modelText(info), u"");
  info.model[0] = u'Q';
  info.model[1] = u'M';
  EXPECT_EQ(modelText(info), u"QM");
  for (auto& c : info.model) c = u'A';
  // A non-zero unit right after the 32 model units must not be read into the text.
  info.checksum[0] = u'B';
  EXPECT_EQ(modelText(info).size(), 32u);
}

// A device library of plain functions over one fake frame.
struct FakeSdk {
  // Zero means success; any other value is returned from the info call without filling the record.
  int infoResult = 0;
  int32_t xCount = 1920, yCount = 1080;
  std::u16string model = u"NV-86T";
  // A non-zero value makes the read-back of zone 0 fail after all 32 zones were written.
  int readBackResult = 0;
  int infoCalls = 0, closeCalls = 0, openCalls = 0;
  std::vector<std::pair<int, HotKeyInfo>> written;
  HotKeyCallBack callBack = nullptr;
};
FakeSdk gSdk;

int FakeGetDeviceInfo(SdkDeviceInfo* info) {
  ++gSdk.infoCalls;
  if (gSdk.infoResult) return gSdk.infoResult;
  info->xCount = gSdk.xCount;
  info->yCount = gSdk.yCount;
  // Copies at most 32 units and no terminator; the caller's memset supplies the NUL.
  for (size_t i = 0; i < gSdk.model.size() && i < 32; ++i) info->model[i] = gSdk.model[i];
  return 0;
}
// Comma operator: counts the call, then returns 0.
int FakeClose() { return ++gSdk.closeCalls, 0; }
int FakeOpen() { return ++gSdk.openCalls, 0; }
int FakeSetZone(const HotKeyInfo* z, int i) {
  gSdk.written.emplace_back(i, *z);
  return 0;
}
int FakeGetZone(HotKeyInfo* z, int i) {
  if (gSdk.readBackResult) return gSdk.readBackResult;
  // The last write to an index wins; an index never written leaves the record as the caller zeroed
  // it.
  for (const auto& [index, zone] : gSdk.written)
    if (index == i) *z = zone;
  return 0;
}
void FakeSetCallBack(HotKeyCallBack cb) { gSdk.callBack = cb; }

std::map<std::string, void*> FakeTable() {
  return {
      {"DLLGetDeviceInfo", reinterpret_cast<void*>(&FakeGetDeviceInfo)},
      {"DLLCloseHotKey", reinterpret_cast<void*>(&FakeClose)},
      {"DLLSetHotKeyInfo", reinterpret_cast<void*>(&FakeSetZone)},
      {"DLLGetHotKeyInfo", reinterpret_cast<void*>(&FakeGetZone)},
      {"DLLOpenHotKey", reinterpret_cast<void*>(&FakeOpen)},
      {"DLLSetHotKeyCallBack", reinterpret_cast<void*>(&FakeSetCallBack)},
  };
}

class FrameHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override { gSdk = FakeSdk(); }
  // The raw pointer lets a test read unloads after ownership passes to FrameHotkeys; the null bus
  // means there is no arrival watch.
  std::unique_ptr<FrameHotkeys> make(std::map<std::string, void*> table = FakeTable()) {
    auto lib = std::make_unique<FunctionTableLibrary>(std::move(table));
    library_ = lib.get();
    return std::make_unique<FrameHotkeys>(std::move(lib), nullptr);
  }
  FunctionTableLibrary* library_ = nullptr;
};

TEST_F(FrameHotkeysTest, ATryWritesTheZonesOpensThemAndInstallsTheCallback) {
  auto h = make();
  EXPECT_TRUE(h->timerActive());
  ASSERT_TRUE(h->setupHotkey());
  // A success stops the retry timer and clears the try count.
  EXPECT_FALSE(h->timerActive());
  EXPECT_EQ(h->tries(), 0);
  EXPECT_EQ(gSdk.closeCalls, 1);
  EXPECT_EQ(gSdk.openCalls, 1);
  EXPECT_EQ(gSdk.callBack, &hotkeyCallback);
  ASSERT_EQ(gSdk.written.size(), 32u);
  const auto layout = hotkeyLayout(1920, 1080, u"NV-86T");
  for (int i = 0; i < 32; ++i) {
    // Zones are written in index order, and each one is byte-equal to hotkeyLayout's output.
    EXPECT_EQ(gSdk.written[size_t(i)].first, i);
    EXPECT_EQ(std::memcmp(&gSdk.written[size_t(i)].second, &(*layout)[size_t(i)], sizeof(HotKeyInfo)), 0) << i;
  }
}

TEST_F(FrameHotkeysTest, FailedTriesChangeNothingOrStopBeforeOpening) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    size_t written;
  };
  const Case cases[] = {
      {"info fails", [] { gSdk.infoResult = 40; }, 0},
      {"empty model", [] { gSdk.model.clear(); }, 0},
      {"lowest zone below 0", [] { gSdk.yCount = 90; }, 0},
      {"second edge below 0", [] { gSdk.xCount = 4; }, 0},
      {"read-back fails", [] { gSdk.readBackResult = 39; }, 32},
  };
  // Each case starts from a fresh fake and a new FrameHotkeys, so tries counts only this one
  // attempt.
  for (const Case& c : cases) {
    gSdk = FakeSdk();
    c.arrange();
    auto h = make();
    EXPECT_FALSE(h->setupHotkey()) << c.what;
    EXPECT_EQ(gSdk.written.size(), c.written) << c.what;
    // Close runs only once the layout exists, just before the zones are written.
    EXPECT_EQ(gSdk.closeCalls, c.written ? 1 : 0) << c.what;
    EXPECT_EQ(gSdk.openCalls, 0) << c.what;
    EXPECT_EQ(gSdk.callBack, nullptr) << c.what;
    // A failed try still counts.
    EXPECT_EQ(h->tries(), 1) << c.what;
  }
}

TEST_F(FrameHotkeysTest, AMissingLibraryOrFunctionFailsTheTry) {
  for (const auto& [name, fn] : FakeTable()) {
    gSdk = FakeSdk();
    auto table = FakeTable();
    table.erase(name);
    auto h = make(table);
    EXPECT_FALSE(h->setupHotkey()) << name;
    // Every export is looked up before any is called, so removing one leaves all the counters at
    // zero.
    EXPECT_EQ(gSdk.infoCalls + gSdk.closeCalls + int(gSdk.written.size()), 0) << name;
  }
  QTemporaryDir empty;
  QString error;
  // An empty folder holds no library: loading fails, error says why, and the try fails on null
  // symbols.
  FrameHotkeys h(loadSdkLibrary(empty.path(), &error), nullptr);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(h.setupHotkey());
}

TEST_F(FrameHotkeysTest, ThreeFailuresStopTheTimerAndAFrameArrivalGivesOneMore) {
  gSdk.infoResult = 40;
  auto h = make();
  h->tick();
  h->tick();
  EXPECT_TRUE(h->timerActive());
  // The third tick takes tries past 2 and stops the timer, but that try still runs.
  h->tick();
  EXPECT_FALSE(h->timerActive());
  EXPECT_EQ(gSdk.infoCalls, 3);

  // Another maker's device: nothing.
  h->deviceArrived(0x046d, 0xc52b);
  // The arrival is queued; processEvents runs onArrival on this thread.
  QCoreApplication::processEvents();
  EXPECT_FALSE(h->timerActive());
  // Ours by vendor, or by product: the timer runs for exactly one more try.
  for (auto [vid, pid] : {std::pair<uint16_t, uint16_t>{0x1101, 0x0001}, {0x2222, 0xFFFF}}) {
    h->deviceArrived(vid, pid);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h->timerActive());
    h->tick();
    // tries is already past 2, so each extra tick stops the timer again at once.
    EXPECT_FALSE(h->timerActive());
  }
  // Three ticks plus one for each matching arrival.
  EXPECT_EQ(gSdk.infoCalls, 5);

  // A success resets the count: three more tries after the next failure.
  gSdk.infoResult = 0;
  h->deviceArrived(0x1101, 0x0001);
  QCoreApplication::processEvents();
  // Called directly with tries at 6, so the timer is stopped first; the try then succeeds and
  // resets the count.
  EXPECT_TRUE(h->setupHotkey());
  EXPECT_EQ(h->tries(), 0);
}

TEST_F(FrameHotkeysTest, NothingRunsAfterStopAndTheLibraryIsUnloadedLast) {
  gSdk.infoResult = 40;
  auto h = make();
  h->deviceArrived(0x1101, 0x0001);  // still queued at close
  h->unloadLibrary();
  EXPECT_EQ(library_->unloads, 1);
  EXPECT_FALSE(h->timerActive());
  // The queued arrival runs now and returns because of stopped, so the timer stays off.
  QCoreApplication::processEvents();
  EXPECT_FALSE(h->timerActive());
  h->tick();
  // setupHotkey returns early once stopped, before any export is bound.
  EXPECT_EQ(gSdk.infoCalls, 0);
}

TEST_F(FrameHotkeysTest, APressFromTheReaderThreadReachesTheUiThreadFolded) {
  auto* m = HotkeyMessage::instance();
  std::vector<std::pair<int, QThread*>> got;
  // The receiver context is m, which lives on the main thread, so emits from the reader thread are
  // queued there.
  auto c = QObject::connect(m, &HotkeyMessage::hotKey, m, [&](int key) {
    got.emplace_back(key, QThread::currentThread());
  });
  std::thread reader([] {
    // Zone 20 folds to 20 - 16 + 1 = 5; the later press on zone 3 gives 4.
    hotkeyCallback(1, 20, nullptr);
    hotkeyCallback(0, 3, nullptr);   // a release
    hotkeyCallback(2, 3, nullptr);
    hotkeyCallback(1, 3, nullptr);
    hotkeyCallback(1, 32, nullptr);  // a zone never laid out
    hotkeyCallback(1, -1, nullptr);
  });
  reader.join();
  QElapsedTimer t;
  t.start();
  while (got.size() < 2 && t.elapsed() < testsupport::Scaled(60000)) QCoreApplication::processEvents();
  // One more pass, so an unexpected third signal would also arrive and fail the count.
  QCoreApplication::processEvents();
  QObject::disconnect(c);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 5);
  EXPECT_EQ(got[1].first, 4);
  // The slot ran on the application's thread, not the reader's.
  EXPECT_EQ(got[0].second, QCoreApplication::instance()->thread());
}

TEST_F(FrameHotkeysTest, AFrameAppearingOnTheBusGivesOneMoreTry) {
  simframe::ScopedSimBus bus;
  ASSERT_TRUE(bus.ok());
  gSdk.infoResult = 40;
  FrameHotkeys h(std::make_unique<FunctionTableLibrary>(FakeTable()), &bus.bus());
  for (int i = 0; i < 3; ++i) h.tick();
  // After three failed ticks, the retry timer is off before any device appears.
  ASSERT_FALSE(h.timerActive());
  simframe::FrameInfo other;
  other.vendorId = 0x2222;
  other.productId = 0x0002;
  // This device matches neither id; after 300 ms of events the timer must still be off.
  auto foreign = simframe::SimulatedFrame::Start(bus.dir(), "other", other);
  ASSERT_TRUE(foreign);
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(h.timerActive());
  // Started with the default FrameInfo; the test expects its arrival to match a frame of ours.
  auto frame = simframe::SimulatedFrame::Start(bus.dir(), "frame");
  ASSERT_TRUE(frame);
  QElapsedTimer t;
  t.start();
  while (!h.timerActive() && t.elapsed() < testsupport::Scaled(60000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(h.timerActive());
  h.tick();
  EXPECT_FALSE(h.timerActive());
  // stop() joins the watcher thread before the bus fixture goes away.
  h.stop();
}

// The real library against the simulated frame.
TEST(FrameHotkeysWithLibrary, TheZonesReachTheFrameAndAPressComesBack) {
  QTemporaryDir locks, procs;
  // Points NORVASH_LOCK_DIR and NORVASH_PROC_ROOT at temporary folders for the length of the test.
  const testsupport::ScopedEnv lockDir("NORVASH_LOCK_DIR", QFile::encodeName(locks.path()).constData());
  const testsupport::ScopedEnv procRoot("NORVASH_PROC_ROOT", QFile::encodeName(procs.path()).constData());
  simframe::FrameInfo info;
  // A model containing QM64 selects the wide pitch; 240 by 160 gives top trunc(80 + 56.45) = 136.
  info.model = "QM64-86";
  info.xCount = 240;
  info.yCount = 160;
  simframe::ScopedSimFrame sim(info, simframe::ScopedSimBus::Env::Set);
  ASSERT_TRUE(sim.ok());
  QString error;
  // Loads the real library from the folder named by NORVASH_SDK_FOLDER.
  FrameHotkeys h(loadSdkLibrary(QStringLiteral(NORVASH_SDK_FOLDER), &error), nullptr);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_TRUE(h.setupHotkey());

  const auto layout = hotkeyLayout(240, 160, u"QM64-86");
  ASSERT_TRUE(layout);
  sim.frame->WithModel([&](simframe::FrameModel& m) {
    EXPECT_TRUE(m.hotkeysOn());
    for (int i = 0; i < 32; ++i) {
      const HotKeyInfo& want = (*layout)[size_t(i)];
      const simframe::HotkeyZone& z = m.zone(i);
      EXPECT_EQ(z.enabled, 1) << i;
      // The library writes channels x 32.
      EXPECT_EQ(z.x1, want.x1 * 32) << i;
      EXPECT_EQ(z.y1, want.y1 * 32) << i;
      EXPECT_EQ(z.x2, want.x2 * 32) << i;
      EXPECT_EQ(z.y2, want.y2 * 32) << i;
    }
  });

  std::vector<int> keys;
  auto c = QObject::connect(HotkeyMessage::instance(), &HotkeyMessage::hotKey,
                            HotkeyMessage::instance(), [&](int k) { keys.push_back(k); });
  // A press on zone 20 must come back through hotkeyCallback folded to 5.
  sim.frame->PressHotkey(20, 1, 10, 10);
  QElapsedTimer t;
  t.start();
  while (keys.empty() && t.elapsed() < testsupport::Scaled(60000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QObject::disconnect(c);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], 5);
  // This is an explicit unload; the destructor's own unloadLibrary then finds a null handle and
  // does nothing more.
  h.unloadLibrary();
}

}  // namespace
}  // namespace hotkeys
