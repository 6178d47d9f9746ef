/*
 * Exercises HidDevice through a Rig whose fake bus, process list and clock let each test script
 * what the frame answers, when it unplugs and what else is running. Because the device takes plain
 * function pointers as callbacks, the recording callbacks write into the global g_calls under its
 * mutex, and InstallCallbacks must run before any traffic so that Note can compare the calling
 * thread with that device's reader thread. The tests cover how a reply is matched to its request
 * amid unrelated reports, how those reports reach the callbacks, and how a slow callback bounds
 * its queue. They also cover the retry and close policy per leading byte, shutdown while calls
 * wait, discovery rules, order and throttling, the calibration-program watcher, and recovery from
 * an unplug under load.
 */
#include "device/hid_device.h"
#include "platform/debug_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "device/tests/test_rig.h"
#include "testing/support/timing.h"

namespace device {
namespace testing {
namespace {

// ---- callback recording (the callbacks are plain function pointers) ----

struct Calls {
  // Guards every field below; Note and the push_backs in the callbacks assume it is already held.
  std::mutex m;
  // The device whose reader thread the callbacks must run on; null until Reset, so a callback
  // before InstallCallbacks clears allOnReader.
  HidDevice* device = nullptr;
  std::vector<std::array<int, 4>> hotKeys;  // action, key, x, y
  std::vector<std::array<int, 3>> calPoints;  // state, x, y
  std::vector<PenStatus> pens;
  // Starts true and only ever goes false, so a single off-thread call anywhere in a test is enough
  // to fail the check.
  bool allOnReader = true;

  // g_calls is shared by every test in the process, so each test must reset it before its first
  // report or it would count the previous test's calls.
  void Reset(HidDevice* d) {
    std::lock_guard<std::mutex> l(m);
    device = d;
    hotKeys.clear();
    calPoints.clear();
    pens.clear();
    allOnReader = true;
  }
  void Note() {
    if (!device || !device->OnReaderThread()) allOnReader = false;
  }
};
Calls g_calls;

// The point is read during the call, and its coordinates are copied out rather than the pointer
// kept.
void OnHotKey(int action, int key, HotKeyPoint* p) {
  std::lock_guard<std::mutex> l(g_calls.m);
  g_calls.hotKeys.push_back({action, key, p->x, p->y});
  g_calls.Note();
}
void OnCalPoint(int state, HotKeyPoint p) {
  std::lock_guard<std::mutex> l(g_calls.m);
  g_calls.calPoints.push_back({state, p.x, p.y});
  g_calls.Note();
}
void OnPen(PenStatus s) {
  std::lock_guard<std::mutex> l(g_calls.m);
  g_calls.pens.push_back(s);
  g_calls.Note();
}

void InstallCallbacks(HidDevice& d) {
  g_calls.Reset(&d);
  d.SetHotKeyCallBack(OnHotKey);
  d.SetHotKeyCalPointCallBack(OnCalPoint);
  d.SetPenStatusCallBack(OnPen);
}

Report HotKeyPress() {
  // Bytes 5 and 6 carry action 1 and key 7, which the reply-matching test expects back together
  // with the coordinates below.
  Report r = MakeReport({0xFD, 0xAB, 0x02, 0x00, 0x00, 1, 7});
  r[16] = 0x20;  // x word 0x0020 -> 2
  r[17] = 0x00;
  r[18] = 0xFF;  // y word 0xFFFF -> 2048
  r[19] = 0xFF;
  return r;
}
Report CalPoint() {
  // The calibration callback is expected to report state 3 at (3, 4) for this report.
  Report r = MakeReport({0xFB, 0xAB, 0x02, 0x00, 0x01, 3, 0x40, 0x00, 0x60, 0x00});
  return r;
}
// The reply-matching test expects each slot of the PenStatus built from this report to read 1.
Report PenBox() { return MakeReport({0xFD, 0xAC, 0x00}); }
// A report of a group no callback handles, used as noise that must neither fire a callback nor be
// taken as an answer.
Report Stray() { return MakeReport({0xFD, 0x55, 0x80, 0x00, 0x00, 0x00, 0x00, 0x5A}); }

// ---- reply matching ----

struct MatchCase {
  const char* name;
  Report request;
  std::vector<Report> before;  // sent ahead of the answer
  bool answered;               // whether `answer` matches
  Report answer;
  std::vector<Report> after;   // sent right after the answer
};

Report WithData(Report r, uint8_t b) {
  // Byte 40 tags each answer, so EXPECT_EQ on the whole report can tell the genuine answer from a
  // later report with the same header, such as the copy tagged 99.
  r[40] = b;
  return r;
}

// The table fixes the matching rule: for request FD A3 00 a reply counts if its bytes 1 and 2 are
// A3 and either 00+0x80 or 02, or if it carries the same A3 00 under leading byte FB, or if bytes
// 5 and 6 echo the request's bytes 1 and 2 even under another group. For sub-command 0x90 the sum
// 0x90+0x80 must not wrap to 0x10 within a byte.
std::vector<MatchCase> MatchCases() {
  const Report a300 = MakeReport({0xFD, 0xA3, 0x00});
  return {
      {"StatusPlus80", a300, {}, true, WithData(MakeReport({0xFD, 0xA3, 0x80}), 1), {}},
      {"Status02", a300, {}, true, WithData(MakeReport({0xFD, 0xA3, 0x02}), 2), {}},
      {"SameSubCommand", a300, {}, true, WithData(MakeReport({0xFB, 0xA3, 0x00}), 3), {}},
      {"EchoInBytes5And6", MakeReport({0xFD, 0xA7, 0x04}), {}, true,
       WithData(MakeReport({0xFD, 0xA7, 0x83, 0x00, 0x00, 0xA7, 0x04}), 4), {}},
      {"EchoOnOtherGroup", MakeReport({0xFD, 0xA7, 0x04}), {}, true,
       WithData(MakeReport({0xFD, 0x10, 0x99, 0x00, 0x00, 0xA7, 0x04}), 5), {}},
      {"OtherGroupNoMatch", a300, {}, false, MakeReport({0xFD, 0xA4, 0x80}), {}},
      {"WrongStatusNoMatch", a300, {}, false, MakeReport({0xFD, 0xA3, 0x81}), {}},
      {"HighSubCommandDoesNotWrap", MakeReport({0xFD, 0xA3, 0x90}), {}, false,
       MakeReport({0xFD, 0xA3, 0x10}), {}},
      {"HighSubCommandStatus02", MakeReport({0xFD, 0xA3, 0x90}), {}, true,
       WithData(MakeReport({0xFD, 0xA3, 0x02}), 6), {}},
      {"NoiseBeforeAnswer", a300, {Stray(), HotKeyPress(), CalPoint(), PenBox()}, true,
       WithData(MakeReport({0xFD, 0xA3, 0x80}), 7), {}},
      {"NoiseAfterAnswer", a300, {}, true, WithData(MakeReport({0xFD, 0xA3, 0x80}), 8),
       {Stray(), HotKeyPress(), CalPoint(), PenBox(),
        WithData(MakeReport({0xFD, 0xA3, 0x80}), 99)}},
      {"NoiseAroundAnswer", a300, {HotKeyPress(), Stray()}, true,
       WithData(MakeReport({0xFD, 0xA3, 0x02}), 9), {PenBox(), Stray()}},
  };
}

class ReplyMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ReplyMatching, CallerGetsTheGenuineAnswerAndCallbacksFireOnce) {
  const MatchCase& c = GetParam();
  Rig rig;
  InstallCallbacks(*rig.device);
  // Every write gets the same burst: the noise before, the answer, then the noise after, in that
  // order.
  rig.bus.SetResponder([&](const Report&) {
    std::vector<Report> out = c.before;
    out.push_back(c.answer);
    out.insert(out.end(), c.after.begin(), c.after.end());
    return out;
  });
  Report reply{};
  // Sentinel in the last byte; a failed call must leave it, which shows the buffer was not
  // written.
  reply[63] = 0xEE;
  // Cases expected to fail get a short wait so that the two attempts do not slow the suite.
  const int rc = rig.device->Transact(c.request, reply, c.answered ? 5000 : 150);
  if (!c.answered) {
    // Noise only comes with answered cases; reopen for the barrier.
    ASSERT_TRUE(c.before.empty() && c.after.empty());
    ASSERT_TRUE(rig.device->Open());
  }
  // Draining before counting makes sure the reports sent after the answer have been dispatched
  // too.
  ASSERT_TRUE(rig.Drain());
  if (c.answered) {
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(reply, c.answer);
    EXPECT_EQ(rig.bus.WriteCount(), 1u);
  } else {
    EXPECT_EQ(rc, ERR_NO_REPLY);
    EXPECT_EQ(reply[63], 0xEE) << "reply buffer touched on failure";
    // An unanswered FD request is written twice, one repeat, matching the FdNoReply row of the
    // retry table.
    EXPECT_EQ(rig.bus.WriteCount(), 2u);
  }

  // Counts how often a kind of report appears in the noise; each callback must fire exactly that
  // often, so neither the answer nor any report is delivered twice.
  auto copies = [&](const Report& kind) {
    size_t n = 0;
    for (const auto* list : {&c.before, &c.after}) {
      for (const Report& r : *list) n += (r == kind);
    }
    return n;
  };
  std::lock_guard<std::mutex> l(g_calls.m);
  EXPECT_TRUE(g_calls.allOnReader);
  EXPECT_EQ(g_calls.hotKeys.size(), copies(HotKeyPress()));
  EXPECT_EQ(g_calls.calPoints.size(), copies(CalPoint()));
  EXPECT_EQ(g_calls.pens.size(), copies(PenBox()));
  for (const auto& h : g_calls.hotKeys) {
    EXPECT_EQ(h, (std::array<int, 4>{1, 7, 2, 2048}));
  }
  for (const auto& p : g_calls.calPoints) {
    EXPECT_EQ(p, (std::array<int, 3>{3, 3, 4}));
  }
  for (const PenStatus& s : g_calls.pens) {
    for (int v : s.slot) EXPECT_EQ(v, 1);
  }
}

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// Test names come from the case names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ReplyMatching, ::testing::ValuesIn(MatchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, NothingMatchesWhileNoRequestIsPending) {
  Rig rig;
  // An all-zero echo would have matched an all-zero pending request.
  rig.bus.Inject(MakeReport({0xFD, 0x00, 0x00}));
  ASSERT_TRUE(rig.device->Open());
  rig.bus.Inject(MakeReport({0xFD, 0x00, 0x00}));
  // A well-formed A3 80 reply arriving while nothing is pending must be dropped rather than kept
  // for the next call; the later reply must be the 0x42 answer, not this 0x11 one.
  rig.bus.Inject(MakeReport({0xFD, 0xA3, 0x80, 0, 0, 0, 0, 0, 0x11}));
  ASSERT_TRUE(rig.Drain());
  Report answer = WithData(MakeReport({0xFD, 0xA3, 0x80}), 0x42);
  rig.bus.SetResponder([&](const Report&) { return std::vector<Report>{answer}; });
  Report reply{};
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
  EXPECT_EQ(reply, answer);
}

TEST(Dispatch, HotKeyReportOfUnknownKindIsDroppedAndLeavesTheLastReport) {
  Rig rig;
  InstallCallbacks(*rig.device);
  ASSERT_TRUE(rig.device->Open());
  ASSERT_TRUE(rig.Drain());
  const Report before = rig.device->LastReport();
  Report odd = HotKeyPress();
  // Byte 4 is 0 in a hotkey press and 1 in a calibration point; 2 is neither, so no callback may
  // fire and the report must not become LastReport.
  odd[4] = 2;
  rig.device->DispatchReport(odd.data());
  rig.device->DispatchReport(MakeReport({0x00, 0xA3, 0x80}).data());  // neither FD nor FB
  EXPECT_EQ(rig.device->LastReport(), before);
  std::lock_guard<std::mutex> l(g_calls.m);
  EXPECT_TRUE(g_calls.hotKeys.empty());
  EXPECT_TRUE(g_calls.calPoints.empty());
}

TEST(Dispatch, PenBoxSlotsFollowTheRevision) {
  // Each profile's penBoxSlots decides how many slots are filled from the report; with fewer than
  // six, the remaining slots must read 0.
  for (const LinkProfile* p : {&LinkProfile::Tool(), &LinkProfile::EarlierTool()}) {
    Rig rig(*p);
    InstallCallbacks(*rig.device);
    rig.device->DispatchReport(MakeReport({0xFD, 0xAC, 0x00, 0, 0, 0, 1, 2, 3, 4, 5, 9}).data());
    std::lock_guard<std::mutex> l(g_calls.m);
    ASSERT_EQ(g_calls.pens.size(), 1u);
    const PenStatus& s = g_calls.pens[0];
    if (p->penBoxSlots == 6) {
      EXPECT_EQ((std::vector<int>(s.slot, s.slot + 6)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    } else {
      EXPECT_EQ((std::vector<int>(s.slot, s.slot + 6)), (std::vector<int>{1, 2, 3, 4, 0, 0}));
    }
  }
}

// A pen callback that holds its first call until the test lets it go, and
// records the first slot of every call.
struct HeldPens {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  std::vector<int> firstSlots;
  // Sets the flag under the lock before notifying, so a waiter that checks the predicate cannot
  // miss the release.
  void Release() {
    std::lock_guard<std::mutex> l(m);
    released = true;
    cv.notify_all();
  }
};
HeldPens g_heldPens;
// Every call blocks until Release, so only calls made before the release are held; after it, calls
// pass straight through while still recording their first slot.
void HeldPen(PenStatus s) {
  std::unique_lock<std::mutex> l(g_heldPens.m);
  g_heldPens.firstSlots.push_back(s.slot[0]);
  g_heldPens.entered = true;
  g_heldPens.cv.notify_all();
  // A minute at most, so a broken link cannot hang the run.
  g_heldPens.cv.wait_for(l, std::chrono::minutes(1), [] { return g_heldPens.released; });
}

// While a callback is slow the waiting reports are bounded; those that give
// way are the oldest, so the pen box's state the frame reported last is the
// state the callback ends with.
TEST(Callbacks, ASlowCallbackKeepsTheNewestReports) {
  Rig rig;
  {
    std::lock_guard<std::mutex> l(g_heldPens.m);
    // The globals outlive each test, so the flags and records are cleared before the callback can
    // run.
    g_heldPens.entered = g_heldPens.released = false;
    g_heldPens.firstSlots.clear();
  }
  // Releases on every exit path, including a failed ASSERT, so the reader thread is not left held
  // for the full minute.
  struct Release {
    ~Release() { g_heldPens.Release(); }
  } release;
  rig.device->SetPenStatusCallBack(HeldPen);
  ASSERT_TRUE(rig.device->Open());
  auto pen = [](uint8_t v) { return MakeReport({0xFD, 0xAC, 0x00, 0, 0, v}); };
  // The assertions expect a report carrying v to arrive with first slot v+1: this held call gives
  // 1, and the last of the 64 that follow gives 65.
  rig.bus.Inject(pen(0));
  {
    std::unique_lock<std::mutex> l(g_heldPens.m);
    ASSERT_TRUE(g_heldPens.cv.wait_for(l, std::chrono::milliseconds(testsupport::Scaled(60000)),
                                       [] { return g_heldPens.entered; }));
  }
  // Two queues' worth while the callback is held; the barrier behind them
  // shows the reader has taken them all.
  constexpr int kSent = 64;
  for (int i = 1; i <= kSent; ++i) rig.bus.Inject(pen(uint8_t(i)));
  // No callback handles this group, so it only updates LastReport, and seeing it there shows the
  // reader has read past every pen report.
  const Report barrier = MakeReport({0xFD, 0x77, 0x77, 0, 0, 0, 0, 0, 0x42});
  rig.bus.Inject(barrier);
  ASSERT_TRUE(WaitUntil([&] { return rig.device->LastReport() == barrier; }));
  g_heldPens.Release();
  // The callbacks still queued after the release must all run before the records are read.
  ASSERT_TRUE(WaitUntil([&] { return rig.device->CallbacksIdle(); }));

  std::lock_guard<std::mutex> l(g_heldPens.m);
  const std::vector<int>& got = g_heldPens.firstSlots;
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), 1);  // the held call
  // Bounded, and what was kept is an unbroken run ending at the last report.
  EXPECT_LT(got.size(), size_t(kSent));
  EXPECT_EQ(got.back(), kSent + 1);
  for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1) << i;
}

// ---- retry and close policy ----

enum class Condition { NoReply, RefuseWrites, Busy, NoDevice, LockHeld };

// Fields: the request's leading byte, the condition set up, the code expected, the writes counted
// from the baseline, and whether the failure closes the link.
struct RetryCase {
  const char* name;
  uint8_t leading;
  Condition condition;
  int expected;
  size_t writes;
  bool closes;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryAndClose : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryAndClose, WritesClosesAndRediscoversAsSpecified) {
  const RetryCase& c = GetParam();
  // A fresh name per test keeps parallel or earlier tests from sharing the named device mutex.
  const std::string mutexName = UniqueMutexName();
  Rig rig(LinkProfile::Tool(), true, mutexName);
  const Report request = MakeReport({c.leading, 0xA0, 0x00});
  Report reply{};
  // The first call opens the link, so every condition starts from an open device, and the counters
  // below are baselines taken after it.
  ASSERT_EQ(rig.device->Transact(request, reply, 5000), kOk);
  ASSERT_TRUE(rig.device->IsOpen());
  const size_t writes0 = rig.bus.WriteCount();
  const int enumerations0 = rig.bus.Enumerations();

  // A second process-like holder of the same device mutex, stuck in a wait.
  std::unique_ptr<Rig> holder;
  std::future<int> held;
  switch (c.condition) {
    case Condition::NoReply:
      rig.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
      break;
    case Condition::RefuseWrites:
      rig.bus.SetRefuseWrites(true);
      break;
    case Condition::Busy:
      rig.processes.Add("Calibration.exe");
      ASSERT_TRUE(WaitUntil([&] { return rig.device->Busy(); }));
      break;
    case Condition::NoDevice:
      // Disconnect and unplug together, so the next call has to discover afresh and finds nothing.
      rig.device->Disconnect();
      rig.bus.Unplug();
      break;
    case Condition::LockHeld:
      // A second rig on the same mutex name waits up to 60 s for a reply that never comes, holding
      // the mutex; waiting for its write ensures it holds the mutex before this rig's call starts.
      holder = std::make_unique<Rig>(LinkProfile::Tool(), true, mutexName);
      holder->bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
      held = std::async(std::launch::async, [&] {
        Report r{};
        return holder->device->Transact(MakeReport({0xFB, 0xA0, 0x00}), r, 60000);
      });
      ASSERT_TRUE(holder->bus.WaitForWrites(1, 60000));
      break;
  }
  const bool openBefore = rig.device->IsOpen();
  // The whole buffer is filled so that any write into it on failure shows up in byte 0.
  reply.fill(0xEE);
  EXPECT_EQ(rig.device->Transact(request, reply, 200), c.expected);
  EXPECT_EQ(reply[0], 0xEE);
  EXPECT_EQ(rig.bus.WriteCount() - writes0, c.writes);
  // Failures that close must leave the link closed; the others leave it as it was, which for
  // NoDevice is already closed.
  EXPECT_EQ(rig.device->IsOpen(), c.closes ? false : openBefore);

  // Lift the condition: the next call works, discovering afresh only after a close.
  rig.bus.SetResponder([](const Report& r) { return std::vector<Report>{StandardReply(r)}; });
  rig.bus.SetRefuseWrites(false);
  rig.processes.Remove("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return !rig.device->Busy(); }));
  if (c.condition == Condition::NoDevice) rig.bus.Replug();
  if (holder) {
    // Disconnecting the holder ends its wait with ERR_NO_REPLY and frees the mutex for the call
    // that follows.
    holder->device->Disconnect();
    EXPECT_EQ(held.get(), ERR_NO_REPLY);
  }
  EXPECT_EQ(rig.device->Transact(request, reply, 5000), kOk);
  const bool rediscovered = rig.bus.Enumerations() > enumerations0;
  // Enumeration must happen again only when the failure closed the link or the device was gone.
  EXPECT_EQ(rediscovered, c.closes || c.condition == Condition::NoDevice);
}

// FD requests get one repeat and so two writes, FB requests none; busy, missing device and a held
// lock fail before any write and leave the link as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryAndClose,
    ::testing::Values(
        RetryCase{"FdNoReply", 0xFD, Condition::NoReply, ERR_NO_REPLY, 2, true},
        RetryCase{"FbNoReply", 0xFB, Condition::NoReply, ERR_NO_REPLY, 1, true},
        RetryCase{"FdRefused", 0xFD, Condition::RefuseWrites, ERR_WRITE_FAILED, 2, true},
        RetryCase{"FbRefused", 0xFB, Condition::RefuseWrites, ERR_WRITE_FAILED, 1, true},
        RetryCase{"Busy", 0xFD, Condition::Busy, ERR_DEVICE_BUSY, 0, false},
        RetryCase{"NoDevice", 0xFD, Condition::NoDevice, ERR_NO_DEVICE, 0, false},
        RetryCase{"LockHeld", 0xFD, Condition::LockHeld, ERR_LOCK_TIMEOUT, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transact, DisconnectDuringTheWaitGivesNoReplyWithoutRepeat) {
  Rig rig;
  rig.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
  Report reply{};
  // Sentinel: the buffer must be untouched after the disconnect.
  reply[1] = 0x33;
  auto call = std::async(std::launch::async, [&] {
    return rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 60000);
  });
  // Waiting for the write puts the disconnect inside the reply wait rather than before the request
  // is sent.
  ASSERT_TRUE(rig.bus.WaitForWrites(1, 60000));
  rig.device->Disconnect();
  EXPECT_EQ(call.get(), ERR_NO_REPLY);
  // Even an FD request gets no repeat once the wait ended by a disconnect.
  EXPECT_EQ(rig.bus.WriteCount(), 1u);
  EXPECT_EQ(reply[1], 0x33);
  EXPECT_FALSE(rig.device->IsOpen());
  // The reader let go of the old connection: its descriptor is closed.
  EXPECT_TRUE(WaitUntil([&] { return rig.bus.OpenConnections() == 0; }));
}

// The caller reads the node while it waits: what arrives meanwhile reaches
// the callbacks at once, not after the wait, and the reader takes over again
// once the transaction is over.
TEST(Transact, ReportsDuringAWaitAreRoutedAndTheReaderResumesAfterIt) {
  Rig rig;
  InstallCallbacks(*rig.device);
  rig.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
  // Same header and action/key bytes as HotKeyPress but with zero coordinates.
  const Report press = MakeReport({0xFD, 0xAB, 0x02, 0x00, 0x00, 0x01, 0x07});
  auto call = std::async(std::launch::async, [&] {
    Report reply{};
    return rig.device->Transact(MakeReport({0xFB, 0xA3, 0x00}), reply, 60000);
  });
  ASSERT_TRUE(rig.bus.WaitForWrites(1, 60000));
  const Report stray = MakeReport({0xFD, 0x10, 0x20, 0, 0, 0, 0, 0, 0x5A});
  rig.bus.Inject(press);
  rig.bus.Inject(stray);
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(g_calls.m);
    return g_calls.hotKeys.size() == 1;
  }));
  // The stray report reaches no callback but must still be recorded as LastReport during the wait.
  EXPECT_TRUE(WaitUntil([&] { return rig.device->LastReport() == stray; }));
  // Neither report ends the wait, since neither answers the FB A3 00 request.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  rig.device->Disconnect();
  EXPECT_EQ(call.get(), ERR_NO_REPLY);

  ASSERT_TRUE(rig.device->Open());
  rig.bus.Inject(press);
  ASSERT_TRUE(rig.Drain());
  std::lock_guard<std::mutex> l(g_calls.m);
  EXPECT_EQ(g_calls.hotKeys.size(), 2u);
  // Covers both presses, including the one routed while the caller was waiting.
  EXPECT_TRUE(g_calls.allOnReader);
}

TEST(Transact, LibraryWaitsAreFixedWhateverTheCallerAsks) {
  Rig rig(LinkProfile::Library());
  DeviceFilter f;
  f.vendorId = 0x1101;
  f.pathFragment = "&col03";
  rig.device->SetFilter(f);
  rig.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
  Report reply{};
  // A caller's 60 s would hang here; the library gives up after 2 x 400 ms.
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 60000), ERR_NO_REPLY);
  // Two writes, each given up after the library's own wait, despite the 60 s asked for.
  EXPECT_EQ(rig.bus.WriteCount(), 2u);
}

TEST(Transact, HungUpDeviceIsDroppedAndFoundByTheNextCall) {
  Rig rig;
  Report reply{};
  ASSERT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
  // Only the bus is unplugged here; the device must notice the hang-up by itself and close.
  rig.bus.Unplug();
  ASSERT_TRUE(WaitUntil([&] { return !rig.device->IsOpen(); }));
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 200), ERR_NO_DEVICE);
  rig.bus.Replug();
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
}

// Globals because the callback is a plain function pointer and cannot capture the device.
HidDevice* g_transactingDevice = nullptr;
// -1 marks that the callback has not run yet; the test waits for any other value.
std::atomic<int> g_callbackResult{-1};
void TransactFromCallback(int, int, HotKeyPoint*) {
  Report reply{};
  g_callbackResult = g_transactingDevice->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 60000);
}

TEST(Transact, FromACallbackFailsAtOnceWithoutTraffic) {
  Rig rig;
  g_transactingDevice = rig.device.get();
  rig.device->SetHotKeyCallBack(TransactFromCallback);
  ASSERT_TRUE(rig.device->Open());
  rig.bus.Inject(HotKeyPress());
  ASSERT_TRUE(WaitUntil([] { return g_callbackResult.load() != -1; }));
  EXPECT_EQ(g_callbackResult.load(), ERR_NO_REPLY);
  // The refusal comes before any write, and the normal call afterwards shows it left no state
  // behind.
  EXPECT_EQ(rig.bus.WriteCount(), 0u);
  Report reply{};
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
}

// A write that hidraw holds in the USB layer: each attempt gives up at its
// time-out, the device mutex goes free, and shutdown waits for the write.
TEST(Transact, WriteStuckInTheKernelGives38AndShutdownWaitsForIt) {
  const std::string mutexName = UniqueMutexName();
  Rig rig(LinkProfile::Tool(), true, mutexName);
  Rig other(LinkProfile::Tool(), true, mutexName);
  rig.bus.SetOverrunningWrites(true);
  Report reply{};
  // Opens the link with a normal call before writes start blocking.
  ASSERT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);

  constexpr int kTimeoutMs = 150;
  constexpr int kMarginMs = 300;  // a loaded machine
  rig.bus.SetWritesBlock(true);
  struct Case {
    uint8_t id;
    int budgetMs;  // a repeat for FD requests, none for FB
  };
  // FD allows two time-outs (300 ms) for its repeat, FB one (150 ms); each gets the same 300 ms
  // margin for a loaded machine.
  for (const Case& c : {Case{0xFD, 2 * kTimeoutMs}, Case{0xFB, kTimeoutMs}}) {
    SCOPED_TRACE(int(c.id));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.device->Transact(MakeReport({c.id, 0xA3, 0x00}), reply, kTimeoutMs), ERR_WRITE_FAILED);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, c.budgetMs + kMarginMs);
    // A write that never completes closes the link, as a missing reply does.
    EXPECT_FALSE(rig.device->IsOpen());
    // The mutex is free: another link transacts at once.
    EXPECT_EQ(other.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, kTimeoutMs), kOk);
  }
  EXPECT_EQ(rig.bus.BlockedWrites(), 1);  // still in the kernel, never two at once

  // Shutdown waits for the write, and returns once it ends.
  auto shutdown = std::async(std::launch::async, [&] { rig.device->Shutdown(); });
  // The blocked write is still in the kernel, so shutdown must still be waiting after 200 ms.
  EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  rig.bus.SetWritesBlock(false);
  EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(WaitUntil([&] { return rig.bus.OpenConnections() == 0; }));
}

// ---- shutdown ----

TEST(Shutdown, WakesWaitersJoinsAndRefusesNewCalls) {
  const std::string mutexName = UniqueMutexName();
  Rig rig(LinkProfile::Tool(), true, mutexName);
  Rig other(LinkProfile::Tool(), true, mutexName);
  rig.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });
  other.bus.SetResponder([](const Report&) { return std::vector<Report>{}; });

  auto waiting = std::async(std::launch::async, [&] {
    Report r{};
    return rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), r, 60000);
  });
  // Waits until `rig` has written, so it holds the mutex before `other` asks for it.
  ASSERT_TRUE(rig.bus.WaitForWrites(1, 60000));
  // `other` now waits for the device mutex that `rig` holds.
  auto queued = std::async(std::launch::async, [&] {
    Report r{};
    return other.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), r, 60000);
  });
  // Gives `queued` time to block on the mutex before its device is shut down.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  other.device->Shutdown();
  // A call still waiting for the mutex gets ERR_NO_DEVICE; a call already waiting for its reply
  // gets ERR_NO_REPLY.
  EXPECT_EQ(queued.get(), ERR_NO_DEVICE);
  rig.device->Shutdown();
  EXPECT_EQ(waiting.get(), ERR_NO_REPLY);
  EXPECT_EQ(rig.bus.WriteCount(), 1u);

  Report r{};
  // After shutdown calls and Open are refused without any traffic, and no connection remains open.
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), r, 1000), ERR_NO_DEVICE);
  EXPECT_FALSE(rig.device->Open());
  EXPECT_EQ(rig.bus.WriteCount(), 1u);
  EXPECT_EQ(rig.bus.OpenConnections(), 0);
  rig.device->Shutdown();  // idempotent
}

// Process-wide object torn down by static destruction while its threads run.
void ExitFromCallback(int, int, HotKeyPoint*) { std::exit(7); }

// The threadsafe style re-runs the test binary for the child, so the device's threads exist in the
// process that exits.
TEST(ShutdownDeathTest, ExitOnTheReaderThreadDetachesInsteadOfJoiningItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 7 proves the exit from the callback on the reader thread completed teardown; the
  // sleep and exit(1) fail the test if the callback never fires.
  EXPECT_EXIT(
      {
        auto* bus = new FakeHidBus;  // outlives static teardown
        bus->AddFrame();
        platform::SetDefaultHidBusForTesting(bus);
        HidDevice* d = HidDevice::Instance();
        d->SetHotKeyCallBack(ExitFromCallback);
        ASSERT_TRUE(d->Open());
        bus->Inject(HotKeyPress());
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::exit(1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(ShutdownDeathTest, ExitWithThreadsAliveStopsAndJoinsThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A thousand reports are queued when exit is called, so teardown must stop and join live
  // threads; code 3 shows it neither hung nor crashed.
  EXPECT_EXIT(
      {
        auto* bus = new FakeHidBus;
        bus->AddFrame();
        platform::SetDefaultHidBusForTesting(bus);
        HidDevice* d = HidDevice::Instance();
        d->SetHotKeyCallBack([](int, int, HotKeyPoint*) {});
        ASSERT_TRUE(d->Open());
        for (int i = 0; i < 1000; ++i) bus->Inject(HotKeyPress());
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(Instance, ProfileIsChosenBeforeFirstUse) {
  auto* bus = new FakeHidBus;
  platform::SetDefaultHidBusForTesting(bus);
  // A profile can be chosen only before the instance exists; once Instance has been called the
  // choice is refused and the first profile stays.
  EXPECT_TRUE(HidDevice::SelectProfile(LinkProfile::Library()));
  HidDevice* d = HidDevice::Instance();
  EXPECT_EQ(d, HidDevice::Instance());
  EXPECT_EQ(d->Profile().revision, Revision::Library);
  EXPECT_FALSE(HidDevice::SelectProfile(LinkProfile::Tool()));
  // DestroyInstance is called twice to show a second call is harmless; the bus is deleted only
  // after the default is reset.
  HidDevice::DestroyInstance();
  HidDevice::DestroyInstance();
  platform::SetDefaultHidBusForTesting(nullptr);
  delete bus;
}

// ---- discovery ----

struct DiscoveryCase {
  const char* name;
  bool library;
  uint16_t vid;
  uint16_t pid;
  const char* fragment;
  bool accepted;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, AcceptsByRule) {
  const DiscoveryCase& c = GetParam();
  // Starts without a frame on the bus, so the single interface set below is the only one to be
  // found.
  Rig rig(c.library ? LinkProfile::Library() : LinkProfile::Tool(), false);
  platform::HidInterfaceInfo i;
  // The fragment is embedded in the path, and matching is case-sensitive: the &COL03 cases are
  // refused.
  i.path = std::string("\\\\?\\hid#vid&mi_00") + c.fragment + "#1";
  i.vendorId = c.vid;
  i.productId = c.pid;
  i.versionNumber = 0x1234;
  rig.bus.SetInterfaces({i});
  if (c.library) {
    DeviceFilter f;  // the library's selection
    f.throttle = 1;
    f.vendorId = 0x1101;
    f.pathFragment = "&col03";
    rig.device->SetFilter(f);
  }
  EXPECT_EQ(rig.device->Open(), c.accepted);
  const DeviceFilter f = rig.device->Filter();
  // devicePath is filled only on acceptance and stays empty when nothing matched.
  EXPECT_EQ(f.devicePath, c.accepted ? i.path : "");
  if (c.accepted) {
    EXPECT_EQ(f.versionNumber, 0x1234);
    // The tool records the identity; the library keeps its selection.
    EXPECT_EQ(f.vendorId, c.library ? 0x1101 : c.vid);
    EXPECT_EQ(f.productId, c.library ? 0 : c.pid);
    // The fragment reads &col03 even when the accepted path lacks it, as in the bootloader cases.
    EXPECT_EQ(f.pathFragment, "&col03");
  }
}

// Tool: vendors 1101, 1FF7 and 1314 with &col03, or product FFFF on any path from a known vendor.
// Library: only vendor 1101 with &col03, whether or not the product is FFFF.
INSTANTIATE_TEST_SUITE_P(
    Table, Discovery,
    ::testing::Values(
        DiscoveryCase{"Tool1101Col03", false, 0x1101, 0x0001, "&col03", true},
        DiscoveryCase{"Tool1FF7Col03", false, 0x1FF7, 0x0002, "&col03", true},
        DiscoveryCase{"Tool1314Col03", false, 0x1314, 0x0003, "&col03", true},
        DiscoveryCase{"Tool1314BootloaderAnyPath", false, 0x1314, 0xFFFF, "&col01", true},
        DiscoveryCase{"Tool1101BootloaderAnyPath", false, 0x1101, 0xFFFF, "", true},
        DiscoveryCase{"Tool1101Col01", false, 0x1101, 0x0001, "&col01", false},
        DiscoveryCase{"Tool1101UpperCase", false, 0x1101, 0x0001, "&COL03", false},
        DiscoveryCase{"ToolUnknownVendor", false, 0x1234, 0x0001, "&col03", false},
        DiscoveryCase{"ToolUnknownVendorBootloader", false, 0x1234, 0xFFFF, "&col03", false},
        DiscoveryCase{"Library1101Col03", true, 0x1101, 0x0001, "&col03", true},
        DiscoveryCase{"Library1101BootloaderCol03", true, 0x1101, 0xFFFF, "&col03", true},
        DiscoveryCase{"Library1101Col01", true, 0x1101, 0x0001, "&col01", false},
        DiscoveryCase{"Library1101UpperCase", true, 0x1101, 0x0001, "&COL03", false},
        DiscoveryCase{"Library1FF7Col03", true, 0x1FF7, 0x0001, "&col03", false},
        DiscoveryCase{"Library1101BootloaderNoFragment", true, 0x1101, 0xFFFF, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The col01 interface is skipped, `first` is chosen in enumeration order, and when it cannot be
// opened Open fails rather than falling back to `second`.
TEST(DiscoveryOrder, FirstAcceptedWinsEvenWhenItCannotBeOpened) {
  Rig rig(LinkProfile::Tool(), false);
  platform::HidInterfaceInfo skipped{"\\\\?\\hid#a&col01#1", 0x1101, 1, 1};
  platform::HidInterfaceInfo first{"\\\\?\\hid#a&col03#1", 0x1101, 1, 2};
  platform::HidInterfaceInfo second{"\\\\?\\hid#b&col03#1", 0x1FF7, 1, 3};
  rig.bus.SetInterfaces({skipped, first, second});
  ASSERT_TRUE(rig.device->Open());
  EXPECT_EQ(rig.device->Filter().devicePath, first.path);

  rig.device->Disconnect();
  rig.bus.SetUnopenable(first.path);
  EXPECT_FALSE(rig.device->Open());
  EXPECT_EQ(rig.device->Filter().devicePath, first.path);  // stored all the same
  EXPECT_EQ(rig.bus.Opens(), 1);
}

std::vector<std::string>& DebugLines() {
  // Function-local static, so the capture-less lambda passed as the sink can reach it.
  static std::vector<std::string> lines;
  return lines;
}

TEST(DiscoveryOrder, NodeThatCannotBeOpenedIsLoggedOncePerNode) {
  DebugLines().clear();
  platform::SetDebugSinkForTesting([](const std::string& line) { DebugLines().push_back(line); });
  Rig rig(LinkProfile::Tool(), false);
  platform::HidInterfaceInfo first{"\\\\?\\hid#a&col03#1", 0x1101, 1, 1};
  platform::HidInterfaceInfo second{"\\\\?\\hid#b&col03#1", 0x1101, 1, 1};
  rig.bus.SetInterfaces({first});
  rig.bus.SetUnopenable(first.path);
  // Three failed opens of one path must yield a single log line; a new path then logs once more.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(rig.device->Open());
  rig.bus.SetInterfaces({second});
  rig.bus.SetUnopenable(second.path);
  EXPECT_FALSE(rig.device->Open());
  EXPECT_FALSE(rig.device->Open());
  platform::SetDebugSinkForTesting(nullptr);
  ASSERT_EQ(DebugLines().size(), 2u);
  EXPECT_EQ(DebugLines()[0], "device link: cannot open " + first.path + ": cannot be opened");
  EXPECT_EQ(DebugLines()[1], "device link: cannot open " + second.path + ": cannot be opened");
}

// With the product id in the filter, the bootloader wins even though the application interface is
// enumerated first, and its version number is recorded.
TEST(DiscoveryOrder, FilterWithPidSelectsTheBootloader) {
  Rig rig(LinkProfile::EarlierTool(), false);
  platform::HidInterfaceInfo app{"\\\\?\\hid#a&col03#1", 0x1101, 1, 1};
  platform::HidInterfaceInfo boot{"\\\\?\\hid#boot#1", 0x1101, 0xFFFF, 0x1507};
  rig.bus.SetInterfaces({app, boot});
  DeviceFilter f;
  f.productId = 0xFFFF;
  f.vendorId = 0x1101;
  rig.device->SetFilter(f);
  ASSERT_TRUE(rig.device->Open());
  EXPECT_EQ(rig.device->Filter().devicePath, boot.path);
  EXPECT_EQ(rig.device->Filter().versionNumber, 0x1507);
}

// A call made at exactly 3000 ms after the last enumeration is still throttled; at 3001 ms it
// enumerates again, so the window is strictly longer than three seconds.
TEST(DiscoveryThrottle, AtMostOncePerThreeSecondsOnTheMonotonicClock) {
  Rig rig(LinkProfile::Library(), false);
  DeviceFilter f;
  f.throttle = 1;
  f.vendorId = 0x1101;
  f.pathFragment = "&col03";
  rig.device->SetFilter(f);
  Report reply{};
  const Report request = MakeReport({0xFD, 0xA3, 0x00});
  EXPECT_EQ(rig.device->Transact(request, reply), ERR_NO_DEVICE);
  EXPECT_EQ(rig.bus.Enumerations(), 1);
  EXPECT_EQ(rig.device->Transact(request, reply), ERR_NO_DEVICE);
  rig.clock.Advance(3000);
  EXPECT_EQ(rig.device->Transact(request, reply), ERR_NO_DEVICE);
  EXPECT_EQ(rig.bus.Enumerations(), 1);
  rig.clock.Advance(1);
  EXPECT_EQ(rig.device->Transact(request, reply), ERR_NO_DEVICE);
  EXPECT_EQ(rig.bus.Enumerations(), 2);

  // A frame that arrives changes the bus, which lets discovery through.
  rig.bus.AddFrame();
  // Only 1 ms after the last enumeration, yet the bus change lets this call discover and succeed.
  EXPECT_EQ(rig.device->Transact(request, reply), kOk);
  EXPECT_EQ(rig.bus.Enumerations(), 3);

  // Without the throttle (the tool) every call discovers.
  Rig tool(LinkProfile::Tool(), false);
  EXPECT_EQ(tool.device->Transact(request, reply, 100), ERR_NO_DEVICE);
  EXPECT_EQ(tool.device->Transact(request, reply, 100), ERR_NO_DEVICE);
  EXPECT_EQ(tool.bus.Enumerations(), 2);
}

// ---- watcher (fake process list; the real machine's is tested apart) ----

TEST(Watcher, CalibrationProgramMakesCallsBusyUntilItEnds) {
  Rig rig;
  Report reply{};
  rig.processes.Add("Calibration.exe");
  ASSERT_TRUE(WaitUntil([&] { return rig.device->Busy(); }));
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), ERR_DEVICE_BUSY);
  // The busy check comes before discovery: nothing was enumerated.
  EXPECT_EQ(rig.bus.Enumerations(), 0);
  // An unreadable list leaves the flag as it was.
  rig.processes.SetUnreadable(true);
  rig.processes.Remove("Calibration.exe");
  // Gives the watcher time to read the list; since it cannot be read, the flag must stay set.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(rig.device->Busy());
  rig.processes.SetUnreadable(false);
  ASSERT_TRUE(WaitUntil([&] { return !rig.device->Busy(); }));
  EXPECT_EQ(rig.device->Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
}

TEST(Watcher, ProgramNamedCalibrationNeverSetsBusy) {
  FakeHidBus bus;
  bus.AddFrame();
  FakeProcessList processes;
  processes.Add("Calibration.exe");
  HidDevice::Options o;
  o.bus = &bus;
  o.processes = &processes;
  o.mutexName = UniqueMutexName();
  // The device's own process name matches the calibration program's, and it must not count as the
  // calibration program.
  o.selfName = "Calibration.exe";
  o.openSettleMs = 0;
  HidDevice d(o);
  // Gives the watcher time to read the process list before Busy is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(d.Busy());
  Report reply{};
  EXPECT_EQ(d.Transact(MakeReport({0xFD, 0xA3, 0x00}), reply, 5000), kOk);
}

// ---- unplug and replug under a flood of hotkey reports ----

double ProcessCpuSeconds() {
  // User plus system CPU time of the whole process, in seconds.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::atomic<int> g_floodPresses{0};
void CountPress(int, int, HotKeyPoint*) { ++g_floodPresses; }

TEST(Unplug, ReplugUnderHotKeyFloodRecoversWithoutSpinning) {
  for (const LinkProfile* profile : {&LinkProfile::Tool(), &LinkProfile::Library()}) {
    Rig rig(*profile);
    // Library discovery needs the filter; without it nothing would be found and the first Transact
    // would fail.
    if (profile->filterDiscovery) {
      DeviceFilter f;
      f.throttle = 1;
      f.vendorId = 0x1101;
      f.pathFragment = "&col03";
      rig.device->SetFilter(f);
    }
    g_floodPresses = 0;
    rig.device->SetHotKeyCallBack(CountPress);
    Report reply{};
    const Report request = MakeReport({0xFD, 0xA3, 0x00});
    ASSERT_EQ(rig.device->Transact(request, reply, 5000), kOk);

    std::atomic<bool> flooding{true};
    // Injects batches of 64 presses and yields between batches, until told to stop.
    std::thread flood([&] {
      while (flooding) {
        for (int i = 0; i < 64; ++i) rig.bus.Inject(HotKeyPress());
        std::this_thread::yield();
      }
    });
    const bool flooded = WaitUntil([&] { return g_floodPresses > 1000; });
    if (flooded) rig.bus.Unplug();
    const bool closed = flooded && WaitUntil([&] { return !rig.device->IsOpen(); });
    // The flood thread is stopped and joined before the ASSERTs, since returning early with a
    // joinable std::thread would terminate the process.
    flooding = false;
    flood.join();
    ASSERT_TRUE(flooded);
    ASSERT_TRUE(closed);

    // Unplugged: the reader idles without polling.
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu = ProcessCpuSeconds() - cpu0;
    // More than 0.15 CPU seconds in half a second would mean the reader is polling the missing
    // device.
    EXPECT_LT(cpu, 0.15) << "CPU seconds used in 0.5 s while unplugged";
    EXPECT_EQ(rig.device->Transact(request, reply, 200), ERR_NO_DEVICE);

    rig.bus.Replug();
    EXPECT_EQ(rig.device->Transact(request, reply, 5000), kOk);
    const int before = g_floodPresses;
    rig.bus.Inject(HotKeyPress());
    // A press after the replug must reach the callback, showing the reader is reading the new
    // connection.
    EXPECT_TRUE(WaitUntil([&] { return g_floodPresses > before; }));
  }
}

}  // namespace
}  // namespace testing
}  // namespace device
