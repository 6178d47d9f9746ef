#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "device/device_commands.h"
#include "platform/ui/fake_services.h"
#include "tool/chart_pages.h"
#include "tool/exit_stops.h"
#include "tool/chart_view.h"
#include "tool/draw_dlg.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/tests/chart_test_util.h"
#include "tool/tests/tool_waits.h"
#include "tool/tool_profile.h"

namespace tool {
namespace {

using tool_test::LogSize;
using tool_test::RequestNames;
using tool_test::Scaled;
using tool_test::Sim;

// ---------------------------------------------------------------------------
// Acquisition driven cycle by cycle: a panel over a chart window whose
// worker is not started, so the test thread runs each AcquireOnce itself.

class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_test::PlugBackIn(*Sim().frame);
    Sim().frame->ClearFaults();
    Sim().frame->WithModel([](simframe::FrameModel& m) { m.ClearScanScripts(); });
    ResetChartState();
    panel.Create(&parent);
    panel.chart = &chart;
    chart.ComputeScale(854, 584);
  }
  void TearDown() override {
    Sim().frame->ClearFaults();
    Sim().frame->WithModel([](simframe::FrameModel& m) { m.ClearScanScripts(); });
  }
  // Runs n cycles and returns the names of their requests.
  std::vector<std::string> Cycles(int n) {
    const size_t from = LogSize();
    for (int i = 0; i < n; ++i) chart.AcquireOnce();
    return RequestNames(from);
  }
  // The 1-based cycle (counted by reads of `valueArea`) in which `name`
  // first appears; 0 when it never does.
  static int FirstCycleOf(const std::vector<std::string>& names, const std::string& valueArea, const std::string& name) {
    int cycle = 0;
    for (const std::string& n : names) {
      if (n == valueArea) ++cycle;
      if (n == name) return cycle;
    }
    return 0;
  }
  static std::set<std::string> ScanAreas(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (const std::string& n : names)
      if (n[0] == 'S') out.insert(n);
    return out;
  }
  void Check(int id, bool on) {
    panel.CheckDlgButton(id, on ? 1 : 0);
  }

  QWidget parent;
  ColumnSelectDlg panel;
  CColumnNormalDlg chart;
};

TEST_F(AcquisitionTest, TraceOfEachPanelAction) {
  struct Case {
    const char* name;
    int direction;  // radio index
    bool value, fluctuation, power, standard;
    int cycles;
    std::vector<std::string> areasRead;
    std::map<std::string, int> firstCycle;  // request -> cycle of its first appearance
  };
  const std::vector<Case> cases = {
      {"fresh start: Middle, Value and Power", 1, true, false, true, false, 17,
       {"S2", "S3", "S14", "S15"}, {{"S2", 1}, {"S14", 16}, {"S15", 16}}},
      {"all measures, Middle", 1, true, true, true, true, 16,
       {"S2", "S3", "S8", "S9", "S14", "S15"}, {{"S8", 6}, {"S9", 6}, {"S14", 16}}},
      {"all measures, Forward", 0, true, true, true, true, 16,
       {"S0", "S1", "S6", "S7", "S12", "S13"}, {{"S6", 6}, {"S12", 16}}},
      {"all measures, Behind", 2, true, true, true, true, 16,
       {"S4", "S5", "S10", "S11", "S16", "S17"}, {{"S10", 6}, {"S16", 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetChartState();
    panel.acquiring = 0;
    panel.directionChoice = c.direction;
    panel.UpdateData(false);
    panel.ClickControl(2000 + c.direction);
    Check(1500, c.value);
    Check(1501, c.fluctuation);
    Check(1502, c.power);
    Check(1503, c.standard);
    panel.OnBnClickedStart();
    ASSERT_EQ(panel.acquiring, 1);
    const std::vector<std::string> names = Cycles(c.cycles);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "CC");  // test mode first
    EXPECT_EQ(std::count(names.begin(), names.end(), "CC"), 1);
    const std::set<std::string> expected(c.areasRead.begin(), c.areasRead.end());
    EXPECT_EQ(ScanAreas(names), expected);
    const std::string valueArea = "S" + std::to_string(2 * c.direction);
    EXPECT_EQ(std::count(names.begin(), names.end(), valueArea), c.cycles);
    for (const auto& [name, cycle] : c.firstCycle) EXPECT_EQ(FirstCycleOf(names, valueArea, name), cycle) << name;
    panel.OnBnClickedStop();
    chart.AcquireOnce();
  }
}

TEST_F(AcquisitionTest, InitLedAndStopRequests) {
  // Init while stopped: sent once at the next cycle, though nothing runs.
  panel.OnBnClickedInit();
  EXPECT_EQ(Cycles(2), (std::vector<std::string>{"INIT"}));
  // The LED box queues one request with its state.
  panel.CheckDlgButton(1504, 1);
  panel.ClickControl(1504);  // a click toggles the box
  EXPECT_EQ(Cycles(1), (std::vector<std::string>{"LED0"}));
  // Stop: leave test mode, then the LED on; nothing more while stopped.
  panel.OnBnClickedStart();
  Cycles(1);
  panel.OnBnClickedStop();
  EXPECT_EQ(Cycles(2), (std::vector<std::string>{"FF", "LED1"}));
  EXPECT_EQ(chart.running, 0);
  // Stop while stopped does nothing.
  panel.OnBnClickedStop();
  EXPECT_TRUE(Cycles(1).empty());
}

TEST_F(AcquisitionTest, StopAndStartKeepTheCycleCounters) {
  Check(1502, true);
  panel.OnBnClickedStart();
  std::vector<std::string> names = Cycles(10);
  panel.OnBnClickedStop();
  Cycles(1);
  panel.OnBnClickedStart();
  const std::vector<std::string> more = Cycles(6);
  names.insert(names.end(), more.begin(), more.end());
  // The 16th cycle that showed Power, counted across Stop and Start.
  EXPECT_EQ(FirstCycleOf(names, "S2", "S14"), 16);
}

TEST_F(AcquisitionTest, FluctuationFollowsAScriptedSequence) {
  // Channel 0 walks 10..17, channel 1 stays; then a publication cycle of
  // unchanged values, then a new channel count mid-run.
  std::vector<std::vector<uint8_t>> sets;
  for (int k = 0; k < 8; ++k) sets.push_back({uint8_t(10 + k), 50, uint8_t(k % 2 ? 90 : 30)});
  for (int k = 0; k < 8; ++k) sets.push_back({17, 50, 30});
  for (int k = 0; k < 8; ++k) sets.push_back({uint8_t(k), 1});
  Sim().frame->WithModel([&](simframe::FrameModel& m) {
    m.ScriptScanValues(2, sets);
    m.ScriptScanValues(3, {{5, 6}});
  });
  Check(1501, true);
  Check(1502, false);
  panel.OnBnClickedStart();
  for (int k = 0; k < 7; ++k) chart.AcquireOnce();
  EXPECT_TRUE(chart.Snapshot().fluctuationX.empty());  // nothing published before the 8th cycle
  chart.AcquireOnce();
  ChartFrame f = chart.Snapshot();
  EXPECT_EQ(f.fluctuationX, (std::vector<int>{7, 0, 60}));
  EXPECT_EQ(f.fluctuationY.size(), 2u);
  // The next publication covers cycles 9..16 and the publishing cycle 8's
  // values (17, 50, 90): channel 2 moved from 90 to 30.
  for (int k = 0; k < 8; ++k) chart.AcquireOnce();
  f = chart.Snapshot();
  EXPECT_EQ(f.fluctuationX, (std::vector<int>{0, 0, 60}));
  for (int k = 0; k < 8; ++k) chart.AcquireOnce();
  f = chart.Snapshot();
  // Two channels now: the extremes started again from the new values.
  ASSERT_EQ(f.valueX.size(), 2u);
  EXPECT_EQ(f.fluctuationX, (std::vector<int>{7, 0}));
  EXPECT_EQ(f.fluctuationY, (std::vector<int>{0, 0}));
}

TEST_F(AcquisitionTest, FluctuationWithValueOffThenOnStaysInBounds) {
  // Extremes made while Value was off (empty) must follow the values once
  // they come.
  Check(1500, false);
  Check(1501, true);
  panel.OnBnClickedStart();
  for (int k = 0; k < 3; ++k) chart.AcquireOnce();
  panel.CheckDlgButton(1500, 0);
  panel.ClickControl(1500);  // a click toggles the box
  for (int k = 0; k < 13; ++k) chart.AcquireOnce();
  const ChartFrame f = chart.Snapshot();
  EXPECT_EQ(f.fluctuationX.size(), f.valueX.size());
  EXPECT_FALSE(f.valueX.empty());
}

// ---------------------------------------------------------------------------
// Presses that land within one cycle of a running worker. The worker parks
// right after it took a cycle's pending requests and goes on only when the
// test lets it, so every press of a row lands before it looks again.

class ParkedChart : public CColumnNormalDlg {
 public:
  ~ParkedChart() override {
    {
      std::lock_guard<std::mutex> lock(gateMutex_);
      gateOpen_ = true;
    }
    gateCv_.notify_all();
    StopWorker();
  }
  // Waits (pumping the UI) until the worker parked once more than `seen`.
  bool WaitParked(int seen) {
    return tool_test::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(gateMutex_);
      return parks_ > seen && parked_;
    });
  }
  int Parks() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    return parks_;
  }
  // Lets the parked worker finish its cycle; it parks again at the next.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(gateMutex_);
      parked_ = false;
    }
    gateCv_.notify_all();
  }

 protected:
  void AfterPendingRequests() override {
    CColumnNormalDlg::AfterPendingRequests();
    std::unique_lock<std::mutex> lock(gateMutex_);
    if (gateOpen_) return;
    parked_ = true;
    ++parks_;
    gateCv_.wait(lock, [&] { return !parked_ || gateOpen_; });
  }

 private:
  std::mutex gateMutex_;
  std::condition_variable gateCv_;
  bool gateOpen_ = false;
  bool parked_ = false;
  int parks_ = 0;
};

// Stop and Start pressed within one worker cycle end as the last press:
// acquiring in test mode after a Start, out of it after a Stop, as if the
// worker had taken each press before the next. The frame's record is what
// reached it at the cycle after the presses.
TEST(ChartPressesWithinOneCycle, EndAsTheLastPress) {
  enum Press { kStart, kStop };
  struct Case {
    const char* name;
    bool acquiringBefore;
    std::vector<Press> presses;
    std::vector<std::string> sent;  // test-mode and LED requests
    bool acquiring;
  };
  const Case cases[] = {
      {"Stop, Start", true, {kStop, kStart}, {"CC"}, true},
      {"Stop, Start, Stop", true, {kStop, kStart, kStop}, {"FF", "LED1"}, false},
      {"Start, Stop", false, {kStart, kStop}, {"FF", "LED1"}, false},
      {"Start, Stop, Start", false, {kStart, kStop, kStart}, {"CC"}, true},
  };
  auto testModeAndLedSince = [](size_t from) {
    std::vector<std::string> out;
    for (const std::string& n : RequestNames(from))
      if (n == "CC" || n == "FF" || n.rfind("LED", 0) == 0) out.push_back(n);
    return out;
  };
  auto frameInTestMode = [] { return Sim().frame->WithModel([](simframe::FrameModel& m) { return m.testMode(); }); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tool_test::PlugBackIn(*Sim().frame);
    Sim().frame->ClearFaults();
    ResetChartState();
    QWidget parent;
    ColumnSelectDlg panel;
    panel.Create(&parent);
    ParkedChart chart;
    panel.chart = &chart;
    chart.Create(&parent);  // starts the worker
    ASSERT_TRUE(chart.WaitParked(0));
    if (c.acquiringBefore) {
      panel.OnBnClickedStart();
      ASSERT_EQ(panel.acquiring, 1);
    }
    // One cycle to settle the state the row starts from.
    int parks = chart.Parks();
    chart.Release();
    ASSERT_TRUE(chart.WaitParked(parks));
    ASSERT_EQ(frameInTestMode(), c.acquiringBefore);
    const size_t from = LogSize();
    for (Press p : c.presses) {
      if (p == kStart) panel.OnBnClickedStart();
      else panel.OnBnClickedStop();
    }
    parks = chart.Parks();
    chart.Release();
    ASSERT_TRUE(chart.WaitParked(parks));
    EXPECT_EQ(testModeAndLedSince(from), c.sent);
    EXPECT_EQ(frameInTestMode(), c.acquiring);
    EXPECT_EQ(panel.acquiring, c.acquiring ? 1 : 0);
    EXPECT_EQ(panel.startButton.IsWindowEnabled(), !c.acquiring);
    EXPECT_EQ(chart.running, c.acquiring ? 1 : 0);
    // Nothing more is pending: the next cycle sends no test-mode request.
    const size_t after = LogSize();
    parks = chart.Parks();
    chart.Release();
    ASSERT_TRUE(chart.WaitParked(parks));
    EXPECT_TRUE(testModeAndLedSince(after).empty());
    // The next row, and the tests after, start with the frame out of test mode.
    panel.OnBnClickedStop();
    parks = chart.Parks();
    chart.Release();
    ASSERT_TRUE(chart.WaitParked(parks));
    ASSERT_FALSE(frameInTestMode());
    panel.chart = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Pixels of one drawing pass.

ChartFrame EmbeddedFrame(int xCount, int yCount, const std::string& version = "4099") {
  ChartFrame f;
  f.info.xCount = xCount;
  f.info.yCount = yCount;
  f.info.version = version;
  f.info.warnLevelMiddle = 40;
  f.info.warnLevelOther = 30;
  ComputeVertical(f.layout, 854, 584, {1.25, 1.666667, 3.125});
  LayoutForDevice(f.layout, f.info);
  f.direction = 1;
  f.showValue = true;
  return f;
}

int BarHeight(const QImage& img, int x, int baseline, ui::Colour c) {
  int h = 0;
  for (int y = baseline - 1; y >= 0; --y) {
    if (ui::Colour::FromQt(img.pixelColor(x, y)) == c) ++h;
  }
  return h;
}

TEST(ChartPixels, BaselinesScaleAndFullBar) {
  ChartFrame f = EmbeddedFrame(100, 100);
  EXPECT_EQ(f.layout.baselineX, 263);
  EXPECT_EQ(f.layout.baselineY, 555);
  EXPECT_FLOAT_EQ(f.layout.scale, 1.0f);
  EXPECT_EQ(f.layout.barWidth, 8);
  std::vector<int> x(60, 0), y(60, 0);
  x[50] = 255;
  x[51] = 100;
  y[50] = 255;
  f.valueX = x;
  f.valueY = y;
  const QImage img = RenderChart(f);
  // Axis lines of the two charts.
  EXPECT_EQ(ui::Colour::FromQt(img.pixelColor(20, 263)), ui::Colour(33, 33, 33));
  EXPECT_EQ(ui::Colour::FromQt(img.pixelColor(20, 555)), ui::Colour(33, 33, 33));
  // A bar of v spans rows B - v - 1 .. B - 2: 255 gives 255 pixels.
  const ui::Colour accent(25, 134, 199), page(241, 248, 252);
  auto px = [&](int x, int y) { return ui::Colour::FromQt(img.pixelColor(x, y)); };
  const int bar50 = 2 + 50 * 8 + 4, bar51 = 2 + 51 * 8 + 4;
  for (int baseline : {263, 555}) {
    EXPECT_EQ(px(bar50, baseline - 256), accent);
    EXPECT_EQ(px(bar50, baseline - 257), page);
    EXPECT_EQ(px(bar50, baseline - 2), accent);
  }
  EXPECT_EQ(px(bar51, 263 - 101), accent);
  EXPECT_EQ(px(bar51, 263 - 102), page);
  // Only the three dotted reference lines cross the bar.
  EXPECT_GE(BarHeight(img, bar50, 263, accent), 255 - 3);
  EXPECT_LE(BarHeight(img, bar50, 263, accent), 255);
}

TEST(ChartPixels, WarningColourAtTheThresholdOfEachDirection) {
  struct Case {
    int direction;
    int threshold;  // twice the direction's warning level
  };
  for (const Case& c : {Case{1, 80}, Case{0, 60}, Case{2, 60}}) {
    SCOPED_TRACE(c.direction);
    ChartFrame f = EmbeddedFrame(100, 100);
    f.direction = c.direction;
    f.valueX = {c.threshold - 1, c.threshold};
    const QImage img = RenderChart(f);
    EXPECT_EQ(ui::Colour::FromQt(img.pixelColor(6, 258)), ui::Colour(240, 64, 30));
    EXPECT_EQ(ui::Colour::FromQt(img.pixelColor(14, 258)), ui::Colour(25, 134, 199));
  }
}

TEST(ChartPixels, ReferenceLabelsFollowTheFirmware) {
  struct Case {
    const char* version;
    std::array<std::string, 3> labels;
    std::array<int, 3> lines;
  };
  for (const Case& c : {Case{"4099", {"200", "150", "80"}, {57, 108, 180}},
                        Case{"4100abc", {"200", "100", "40"}, {57, 155, 218}},
                        Case{"v4100", {"200", "150", "80"}, {57, 108, 180}}}) {
    SCOPED_TRACE(c.version);
    const ChartFrame f = EmbeddedFrame(10, 10, c.version);
    EXPECT_EQ(f.layout.gridLabel, c.labels);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(f.layout.gridLineY[size_t(k)], c.lines[size_t(k)]);
      EXPECT_EQ(f.layout.gridLineY[size_t(k + 3)], c.lines[size_t(k)] + 292);
    }
  }
}

TEST(ChartPixels, ZeroChannelsDrawAxesGridAndTextsOnly) {
  ChartFrame f = EmbeddedFrame(0, 0);
  EXPECT_EQ(f.layout.barWidth, 0);
  f.valueX = {200, 200};
  f.showFluctuation = f.showPower = f.showStandard = true;
  f.powerX = {200};
  const QImage img = RenderChart(f);
  EXPECT_EQ(ui::Colour::FromQt(img.pixelColor(400, 263)), ui::Colour(33, 33, 33));
  int coloured = 0;
  for (int y = 70; y < 250; ++y) {
    for (int x = 0; x < 40; ++x) {
      const ui::Colour px = ui::Colour::FromQt(img.pixelColor(x, y));
      if (px == ui::Colour(25, 134, 199) || px == ui::Colour(92, 193, 24)) ++coloured;
    }
  }
  EXPECT_EQ(coloured, 0);
}

TEST(ChartPixels, BoardTextWithAndWithoutBoards) {
  device::DeviceInfo info;
  info.model = "NV";
  info.version = "4110";
  info.checksum = "0cab";
  info.maxPoints = "10";
  info.xBoards = {64, 64};
  info.yBoards = {32, 48};
  EXPECT_EQ(BoardText(info), "NV|4110|0cab|10    [X:64+64·Y:32+48]");
  info.xBoards.clear();
  info.yBoards.clear();
  EXPECT_EQ(BoardText(info), "NV|4110|0cab|10    [X:·Y:]");
}

TEST(HoverLabel, Table) {
  struct Case {
    const char* name;
    const char* version;
    std::vector<int32_t> boards;  // both axes
    int axis, index, direction;
    int channelsAt2;
    const char* text;
  };
  const Case cases[] = {
      {"board list, inside the second board", "4110", {64, 32}, 0, 70, 1, 0, "S(Baord02-06)->R(Board02-06)"},
      {"board list, last channel of a board", "4110", {64, 32}, 1, 64, 0, 5, "S(Baord01-64)->R(Board01-64)"},
      {"board list, past the sum", "4200", {64, 32}, 0, 97, 1, 0, "S(Baord03-00)->R(Board03-00)"},
      {"board list, empty", "4110", {}, 0, 5, 1, 0, "S(Baord01-00)->R(Board01-00)"},
      {"below 4110, channel 65, Middle", "4109", {64, 32}, 0, 65, 1, 2, "S(Baord02-01)->R(Board02-01)"},
      {"below 4110, channel 65, Forward", "4109", {}, 0, 65, 0, 2, "S(Baord02-01)->R(Board02-03)"},
      {"below 4110, channel 65, Behind", "4109", {}, 0, 65, 2, 2, "S(Baord02-01)->R(Board01-63)"},
      {"below 4110, channel 1, Behind", "216", {}, 1, 1, 2, 2, "S(Baord01-01)->R(Board00-63)"},
      {"below 4110, channel 64, Forward", "0", {}, 1, 64, 0, 2, "S(Baord01-64)->R(Board02-02)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device::DeviceInfo info;
    info.version = c.version;
    info.xBoards = info.yBoards = c.boards;
    std::vector<int> values(100, 100);
    for (int i = 0; i < c.channelsAt2; ++i) values[size_t(10 + i)] = 2;
    EXPECT_EQ(HoverText(info, c.axis, c.index, c.direction, values, true), c.text);
  }
  // The earlier build's profile never uses the board lists.
  device::DeviceInfo info;
  info.version = "4200";
  info.xBoards = {32, 32};
  EXPECT_EQ(HoverText(info, 0, 65, 1, {}, false), "S(Baord02-01)->R(Board02-01)");
}

// ---------------------------------------------------------------------------
// The windows with their workers, under the main window.

class ChartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(Language::Chinese);
    tool_test::PlugBackIn(*Sim().frame);
    Sim().frame->ClearFaults();
    Sim().frame->WithModel([](simframe::FrameModel& m) { m.ClearScanScripts(); });
    ResetChartState();
    dlg = std::make_unique<CNorvashTestDlg>();
    dlg->Create(nullptr);
    dlg->show();
    dlg->ShowPage(1);
  }
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    dlg.reset();
    Sim().frame->ClearFaults();
    tool_test::PlugBackIn(*Sim().frame);
  }
  bool WaitForReads(int n, int timeoutMs) {
    const size_t from = LogSize();
    return ui::PumpUntil(
        [&] {
          const auto names = RequestNames(from);
          return std::count_if(names.begin(), names.end(), [](const std::string& s) { return s[0] == 'S'; }) >= n;
        },
        timeoutMs);
  }
  void StartAllMeasures() {
    for (int id : {1500, 1501, 1502, 1503}) dlg->controlPanel.CheckDlgButton(id, 1);
    // After an earlier test unplugged the frame, the link finds it again.
    ASSERT_TRUE(ui::PumpUntil(
        [&] {
          dlg->controlPanel.OnBnClickedStart();
          return dlg->controlPanel.acquiring == 1;
        },
        Scaled(30000)));
  }

  ui::FakeDesktop desktop;
  std::unique_ptr<CNorvashTestDlg> dlg;
};

TEST_F(ChartWindowTest, AcquiresDrawsAndHovers) {
  StartAllMeasures();
  ASSERT_TRUE(ui::PumpUntil([&] { return !dlg->chartView.Snapshot().valueX.empty(); }, Scaled(30000)));
  // Hover: on by a right double-click, a bar under the mouse is labelled.
  dlg->chartView.OnRButtonDblClk(0, ui::Point(10, 10));
  EXPECT_EQ(hoverLabelsOn, 1);
  dlg->chartView.OnMouseMove(0, ui::Point(2 + 3 * 3 + 1, 200));
  EXPECT_EQ(dlg->chartView.hoverAxis, 0);
  EXPECT_EQ(dlg->chartView.hoverIndex, 4);
  EXPECT_EQ(dlg->chartView.FormatHoverLabel(), "S(Baord01-04)->R(Board01-04)");
  dlg->chartView.OnMouseMove(0, ui::Point(20, 263 + 81));
  EXPECT_EQ(dlg->chartView.hoverAxis, 1);
  dlg->chartView.OnMouseMove(0, ui::Point(20, 50));  // above the bars: nothing
  EXPECT_EQ(dlg->chartView.hoverIndex, 0);
  EXPECT_EQ(dlg->chartView.FormatHoverLabel(), "");
}

TEST_F(ChartWindowTest, FailureAfterSomeReadsStopsThePanel) {
  StartAllMeasures();
  dlg->chartView.OnRButtonDblClk(0, ui::Point(10, 10));
  ASSERT_TRUE(WaitForReads(2, Scaled(30000)));
  simframe::FaultKnobs k;
  k.after = 3;
  k.times = 1;
  k.unplugOnReceipt = true;
  Sim().frame->SetFault(simframe::RequestKey(0xFD, 0xA5, 0x01), k);
  ASSERT_TRUE(ui::PumpUntil([&] { return dlg->controlPanel.acquiring == 0; }, Scaled(30000)));
  EXPECT_TRUE(dlg->controlPanel.startButton.IsWindowEnabled());
  EXPECT_EQ(dlg->chartView.running, 0);
  ASSERT_TRUE(ui::PumpUntil([&] { return hoverLabelsOn == 0; }, Scaled(30000)));
  const ChartFrame f = dlg->chartView.Snapshot();
  EXPECT_TRUE(f.valueX.empty() && f.valueY.empty() && f.powerX.empty() && f.fluctuationX.empty());
}

TEST_F(ChartWindowTest, DoubleClickHandsOverToTheZoomWithoutInterleavedReads) {
  StartAllMeasures();
  ASSERT_TRUE(WaitForReads(1, Scaled(30000)));
  // A slow frame: a double-click lands while a block is in flight.
  simframe::FaultKnobs slow;
  slow.delayMs = 300;
  Sim().frame->SetFault(simframe::RequestKey(0xFD, 0xA5, 0x01), slow);
  ASSERT_TRUE(WaitForReads(1, Scaled(30000)));
  const size_t from = LogSize();
  bool sawZoom = false;
  int embeddedRunningUnderZoom = -1;
  int acquiringUnderZoom = -1;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* zoom = dynamic_cast<CColumnZoomDlg*>(&d);
    if (!zoom) return;
    sawZoom = true;
    EXPECT_EQ(zoom->geometry(), QRect(0, 0, 1920, 1080));
    WaitForReads(2, Scaled(30000));
    // Hotkeys and page switches wait until the zoom is gone.
    desktop.hotKeys.Press(kHotKeyStart);
    desktop.hotKeys.Press(kHotKeyStop);
    ui::PumpUntil([&] { return dlg->chartView.HeldCount() == 2; }, Scaled(30000));
    embeddedRunningUnderZoom = dlg->chartView.running;
    acquiringUnderZoom = dlg->controlPanel.acquiring;
    QTest::keyClick(zoom, Qt::Key_Escape);
  });
  dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
  EXPECT_TRUE(dlg->chartView.ZoomBusy());
  ASSERT_TRUE(ui::PumpUntil([&] { return dlg->chartView.zoomsOpened == 1 && !dlg->chartView.ZoomBusy(); },
                            Scaled(30000)));
  EXPECT_TRUE(sawZoom);
  EXPECT_EQ(embeddedRunningUnderZoom, 0);
  EXPECT_EQ(acquiringUnderZoom, 1);  // held, not run under the zoom
  const std::vector<std::string> names = RequestNames(from);
  const auto ff = std::find(names.begin(), names.end(), "FF");
  ASSERT_NE(ff, names.end());
  const auto cc = std::find(ff, names.end(), "CC");
  ASSERT_NE(cc, names.end());
  for (auto it = ff; it != cc; ++it) EXPECT_TRUE(*it == "FF" || *it == "LED1") << *it;
  // The held Start (already acquiring) and Stop ran once the zoom had
  // closed: acquisition ends and the frame leaves its test mode.
  EXPECT_EQ(dlg->controlPanel.acquiring, 0);
  EXPECT_TRUE(dlg->controlPanel.startButton.IsWindowEnabled());
  EXPECT_TRUE(ui::PumpUntil([&] { return !Sim().frame->WithModel([](simframe::FrameModel& m) { return m.testMode(); }); },
                            Scaled(30000)));
  EXPECT_EQ(dlg->chartView.running, 0);
}

// The toolkit's exit() when its display goes destroys no window: the exit's
// stops end the workers of the chart and of the zoom open over it, and the
// windows close afterwards as usual.
TEST_F(ChartWindowTest, TheExitsStopsEndTheChartsAndTheZoomsWorkers) {
  StartAllMeasures();
  ASSERT_TRUE(WaitForReads(1, Scaled(30000)));
  bool sawZoom = false;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* zoom = dynamic_cast<CColumnZoomDlg*>(&d);
    if (!zoom) return;
    sawZoom = true;
    ASSERT_TRUE(ui::PumpUntil([&] { return zoom->FramesDrawn() > 0; }, Scaled(30000)));
    EXPECT_TRUE(zoom->WorkerRunning());
    EXPECT_TRUE(dlg->chartView.WorkerRunning());
    RunKeptExitStops();
    EXPECT_FALSE(zoom->WorkerRunning());
    EXPECT_FALSE(dlg->chartView.WorkerRunning());
    QTest::keyClick(zoom, Qt::Key_Escape);
  });
  dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
  ASSERT_TRUE(ui::PumpUntil([&] { return dlg->chartView.zoomsOpened == 1 && !dlg->chartView.ZoomBusy(); },
                            Scaled(30000)));
  EXPECT_TRUE(sawZoom);
  // Nothing is left to stop.
  dlg->chartView.StartWorker();
  dlg->chartView.StopWorker();
  RunKeptExitStops();
}

// Presses under the zoom run in their order once it closes and end as the
// same keys pressed without it: Stop, then Start acquires again in test mode;
// Stop alone ends the acquisition. A key that opens a modal window of its own
// (the drawing test, Browse's file dialog) runs it, and the keys after it are
// dropped: typed without the zoom they would have met that window, which
// refuses them. The frame's record shows what reached it after the Esc: the
// zoom's close restarts the embedded chart (CC), then each key's own
// test-mode request.
TEST_F(ChartWindowTest, HotKeysHeldUnderTheZoomRunInTheirOrderWhenItCloses) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> testModeSent;
    int acquiring;
    bool homeShown;
    int drawTests = 0;
    size_t fileDialogs = 0;
  };
  const Case cases[] = {
      {"Alt+F", {kHotKeyStop}, {"CC", "FF"}, 0, false},
      {"Alt+F, Alt+D", {kHotKeyStop, kHotKeyStart}, {"CC", "FF", "CC"}, 1, false},
      {"Alt+D, Alt+F", {kHotKeyStart, kHotKeyStop}, {"CC", "CC", "FF"}, 0, false},
      {"Alt+Q (a page switch stops)", {kHotKeyHome}, {"CC", "FF"}, 0, true},
      {"Alt+Q, Alt+D", {kHotKeyHome, kHotKeyStart}, {"CC", "FF", "CC"}, 1, false},
      {"Alt+A, Alt+D (the drawing test refuses the Start)", {kHotKeyDraw, kHotKeyStart}, {"CC", "FF"}, 0, false, 1},
      {"Alt+A, Alt+A, Alt+D", {kHotKeyDraw, kHotKeyDraw, kHotKeyStart}, {"CC", "FF"}, 0, false, 1},
      {"Alt+F, Alt+A, Alt+D", {kHotKeyStop, kHotKeyDraw, kHotKeyStart}, {"CC", "FF"}, 0, false, 1},
      {"Alt+Z, Alt+D (the file dialog refuses the Start)", {kHotKeyBrowse, kHotKeyStart}, {"CC", "FF"}, 0, false, 0, 1},
      {"Alt+Z, Alt+Q, Alt+D", {kHotKeyBrowse, kHotKeyHome, kHotKeyStart}, {"CC", "FF"}, 0, false, 0, 1},
  };
  auto testModeSince = [](size_t from) {
    std::vector<std::string> out;
    for (const std::string& n : RequestNames(from))
      if (n == "CC" || n == "FF") out.push_back(n);
    return out;
  };
  auto frameInTestMode = [] { return Sim().frame->WithModel([](simframe::FrameModel& m) { return m.testMode(); }); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg->ShowPage(1);
    StartAllMeasures();
    ASSERT_TRUE(WaitForReads(1, Scaled(30000)));
    int acquiringUnderZoom = -1;
    size_t heldUnderZoom = 0;
    size_t fromEsc = 0;
    int drawTests = 0;
    const size_t fileDialogsBefore = desktop.files.requests.size();
    ui::Dialog::SetModalHook([&](ui::Dialog& d) {
      if (auto* draw = dynamic_cast<CDrawDlg*>(&d)) {
        ++drawTests;
        QTest::keyClick(draw, Qt::Key_Escape);
        return;
      }
      auto* zoom = dynamic_cast<CColumnZoomDlg*>(&d);
      if (!zoom) return;
      WaitForReads(1, Scaled(30000));
      for (int key : c.keys) desktop.hotKeys.Press(key);
      // Delivery is posted: every press reaches the main window and is held.
      ui::PumpUntil([&] { return dlg->chartView.HeldCount() == c.keys.size(); }, Scaled(30000));
      heldUnderZoom = dlg->chartView.HeldCount();
      acquiringUnderZoom = dlg->controlPanel.acquiring;
      fromEsc = LogSize();
      QTest::keyClick(zoom, Qt::Key_Escape);
    });
    const int opened = dlg->chartView.zoomsOpened;
    dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
    ASSERT_TRUE(ui::PumpUntil([&] { return dlg->chartView.zoomsOpened == opened + 1 && !dlg->chartView.ZoomBusy(); },
                              Scaled(30000)));
    ui::Dialog::SetModalHook(nullptr);
    EXPECT_EQ(heldUnderZoom, c.keys.size());
    EXPECT_EQ(acquiringUnderZoom, 1);
    EXPECT_EQ(dlg->chartView.HeldCount(), 0u);
    EXPECT_EQ(drawTests, c.drawTests);
    EXPECT_EQ(desktop.files.requests.size() - fileDialogsBefore, c.fileDialogs);
    // Judged once every held key's request has reached the frame.
    ui::PumpUntil([&] { return testModeSince(fromEsc).size() >= c.testModeSent.size(); }, Scaled(30000));
    EXPECT_EQ(testModeSince(fromEsc), c.testModeSent);
    EXPECT_EQ(frameInTestMode(), c.acquiring == 1);
    EXPECT_EQ(dlg->controlPanel.acquiring, c.acquiring);
    EXPECT_EQ(dlg->chartView.running, c.acquiring);
    EXPECT_EQ(dlg->controlPanel.startButton.IsWindowEnabled(), c.acquiring == 0);
    EXPECT_EQ(dlg->homePage.isVisible(), c.homeShown);
    dlg->controlPanel.OnBnClickedStop();
    ui::PumpUntil([&] { return !frameInTestMode(); }, Scaled(30000));
  }
}

TEST_F(ChartWindowTest, FailureInTheZoomPausesTheZoomOnly) {
  StartAllMeasures();
  ASSERT_TRUE(WaitForReads(1, Scaled(30000)));
  int zoomRunningAfterFailure = -1;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* zoom = dynamic_cast<CColumnZoomDlg*>(&d);
    if (!zoom) return;
    WaitForReads(2, Scaled(30000));
    simframe::FaultKnobs k;
    k.times = 1;
    k.unplugOnReceipt = true;
    Sim().frame->SetFault(simframe::RequestKey(0xFD, 0xA5, 0x01), k);
    ui::PumpUntil([&] { return zoom->running == 0 && dlg->controlPanel.acquiring == 0; }, Scaled(30000));
    zoomRunningAfterFailure = zoom->running;
    EXPECT_EQ(dlg->chartView.running, 0);
    Sim().frame->Plug();
    zoom->OnLButtonDblClk(0, ui::Point(5, 5));
  });
  dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
  ASSERT_TRUE(ui::PumpUntil([&] { return dlg->chartView.zoomsOpened == 1 && !dlg->chartView.ZoomBusy(); },
                            Scaled(30000)));
  EXPECT_EQ(zoomRunningAfterFailure, 0);
  EXPECT_EQ(dlg->controlPanel.acquiring, 0);
  EXPECT_TRUE(dlg->controlPanel.startButton.IsWindowEnabled());
  tool_test::RunPosted();
  EXPECT_EQ(dlg->chartView.running, 0);  // not restarted
}

TEST_F(ChartWindowTest, InfoAreaDoubleClickOnlyRereadsAndAStoppedChartOpensNoZoom) {
  dlg->chartView.OnLButtonDblClk(0, ui::Point(800, 20));
  EXPECT_FALSE(dlg->chartView.ZoomBusy());
  EXPECT_EQ(ChartDeviceInfo().xCount, 240);
  dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
  EXPECT_FALSE(dlg->chartView.ZoomBusy());
}

// A slow frame: every close path joins the worker within the block in
// flight, without finishing its cycle (many blocks). Judged on what reached
// the frame after the close began: at most the next block, when the one
// seen in flight was answered just before.
class SlowFrameTest : public ChartWindowTest {
 protected:
  static constexpr int kBlockDelay = 1500;
  void SlowDown() {
    simframe::FaultKnobs slow;
    slow.delayMs = kBlockDelay;
    Sim().frame->SetFault(simframe::RequestKey(0xFD, 0xA5, 0x01), slow);
  }
  // Waits until a scan block has just gone out.
  void WaitForBlockInFlight() { ASSERT_TRUE(WaitForReads(1, Scaled(30000))); }
  static long ScanBlocksSince(size_t from) {
    const std::vector<std::string> names = RequestNames(from);
    return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == 'S' || n[0] == 's'; });
  }
};

TEST_F(SlowFrameTest, CloseButtonJoinsWithinOneBlock) {
  StartAllMeasures();
  SlowDown();
  WaitForBlockInFlight();
  const size_t from = LogSize();
  dlg->ClickControl(1018);
  EXPECT_FALSE(dlg->chartView.WorkerRunning());
  EXPECT_LE(ScanBlocksSince(from), 1);
}

TEST_F(SlowFrameTest, WindowManagerCloseJoinsWithinOneBlock) {
  StartAllMeasures();
  SlowDown();
  WaitForBlockInFlight();
  const size_t from = LogSize();
  dlg->close();
  EXPECT_FALSE(dlg->chartView.WorkerRunning());
  EXPECT_LE(ScanBlocksSince(from), 1);
}

TEST_F(SlowFrameTest, ZoomEscJoinsWithinOneBlock) {
  StartAllMeasures();
  SlowDown();
  long blocksAfterEsc = -1;
  bool joined = false;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    auto* zoom = dynamic_cast<CColumnZoomDlg*>(&d);
    if (!zoom) return;
    WaitForReads(1, Scaled(30000));
    const size_t from = LogSize();
    QTest::keyClick(zoom, Qt::Key_Escape);
    joined = !zoom->WorkerRunning();
    blocksAfterEsc = ScanBlocksSince(from);
  });
  WaitForBlockInFlight();
  dlg->chartView.OnLButtonDblClk(0, ui::Point(300, 300));
  ASSERT_TRUE(ui::PumpUntil([&] { return dlg->chartView.zoomsOpened == 1 && !dlg->chartView.ZoomBusy(); },
                            Scaled(60000)));
  EXPECT_TRUE(joined);
  EXPECT_GE(blocksAfterEsc, 0);
  EXPECT_LE(blocksAfterEsc, 1);
}

}  // namespace
}  // namespace tool
