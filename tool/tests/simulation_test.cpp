// The algorithm simulation view: the paths it draws for a screen width, and
// the view run from the advanced page against the simulated frame, with its
// worker publishing every cycle and joined on each way out.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>

#include "device/device_commands.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/advanced_pages.h"
#include "tool/exit_stops.h"
#include "tool/language.h"
#include "tool/simulation_view.h"
#include "tool/tool_profile.h"
#include "tool/tests/chart_test_util.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using simframe::FrameModel;
using simframe::RequestKey;
using tool_test::RunPosted;
using tool_test::Sim;
using tool_test::WaitUntil;

constexpr uint32_t kScanBlock = RequestKey(0xFD, 0xA5, 0x01);

struct LineCounts {
  int straight = 0, right = 0, left = 0, other = 0;
};

LineCounts Classify(const std::vector<SimulationLine>& lines) {
  LineCounts c;
  for (const SimulationLine& l : lines) {
    const int d = l.x1 - l.x0;
    if (d == 0) ++c.straight;
    else if (d == 150) ++c.right;
    else if (d == -150) ++c.left;
    else ++c.other;
  }
  return c;
}

TEST(SimulationPathsTest, PathCountsFollowTheScreenWidth) {
  struct Case {
    int width;
    int straight, right, left;
  };
  const Case cases[] = {
      {1920, 382, 352, 352},
      {1280, 254, 224, 224},
      {1366, 271, 241, 241},  // 273 positions: the width is cut, not rounded
      {160, 30, 0, 0},        // 32 positions: no slanted path fits
      {10, 0, 0, 0},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const LightPaths paths = SimulationPaths(c.width);
    EXPECT_EQ(int(paths.size()), c.straight) << c.width;
    const LineCounts n = Classify(SimulationLines(paths, c.width, 1080));
    EXPECT_EQ(n.straight, c.straight) << c.width;
    EXPECT_EQ(n.right, c.right) << c.width;
    EXPECT_EQ(n.left, c.left) << c.width;
    EXPECT_EQ(n.other, 0) << c.width;
  }
  // The ends of the ranges at 1920: positions 1..382, right up to 352, left from 31.
  const LightPaths paths = SimulationPaths(1920);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), LightPath(1, 1));
  EXPECT_EQ(paths.back(), LightPath(382, 382));
  int lastRight = 0, firstLeft = 0;
  for (const SimulationLine& l : SimulationLines(paths, 1920, 1080)) {
    EXPECT_EQ(l.y0, 0);
    EXPECT_EQ(l.y1, 1080);
    if (l.x1 - l.x0 == 150) lastRight = l.x0 / 5;
    if (l.x1 - l.x0 == -150 && !firstLeft) firstLeft = l.x0 / 5;
  }
  EXPECT_EQ(lastRight, 352);
  EXPECT_EQ(firstLeft, 31);
}

TEST(SimulationPathsTest, RenderDrawsThePathsOverThePageColour) {
  const ui::Colour path(25, 134, 199);
  // One pair at position 1 on a 400 x 200 screen: straight down at x 5 and
  // slanted to x 155; no left path.
  const QImage image = RenderSimulation({{1, 1}}, 400, 200);
  ASSERT_EQ(image.size(), QSize(400, 200));
  auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
  const unsigned blue = path.ToQt().rgb() & 0xFFFFFF;
  const unsigned page = kPageColour.ToQt().rgb() & 0xFFFFFF;
  EXPECT_EQ(at(5, 100), blue);
  EXPECT_EQ(at(6, 100), blue);  // 3 pixels wide
  EXPECT_EQ(at(80, 100), blue);  // half way along the slanted path
  EXPECT_EQ(at(40, 100), page);
  EXPECT_EQ(at(300, 100), page);
  EXPECT_EQ(at(2, 190), page);
}

TEST(SimulationPathsTest, TouchedChannelIsTheFirstLowValueWithinTheCount) {
  struct Case {
    std::vector<int> values;
    int count;
    int expected;
  };
  const Case cases[] = {
      {{200, 200, 79, 30}, 4, 2},
      {{200, 200, 80, 200}, 4, 0},   // 80 is not below
      {{200, 200, 200, 10}, 3, 0},   // past the count
      {{200, 10}, 10, 1},            // a short read counts what was read
      {{10, 200}, 2, 0},             // channel 0 reads as none
      {{}, 5, 0},
      {{50}, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstTouchedChannel(c.values, c.count), c.expected) << c.count;
}

class SimulationViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_.screen.size = QSize(1920, 1080);
    Sim().frame->ClearFaults();
    tool_test::PlugBackIn(*Sim().frame);
    ASSERT_TRUE(WaitUntil([] {
      device::DeviceInfo info;
      device::DeviceCommands* commands = device::DeviceCommands::Instance();
      return commands && commands->GetDeviceInfo(info) == 0;
    }));
    Sim().frame->WithModel([](FrameModel& m) { m.SetScanTouch(std::nullopt); });
    adv_ = std::make_unique<CAdvancecdDlg>();
    adv_->Create(&parent_);
    // The pages' own reads on creation are done: the log starts with the view.
    Sim().frame->WithModel([](FrameModel& m) { m.ClearLog(); });
  }
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    Sim().frame->ClearFaults();
    Sim().frame->WithModel([](FrameModel& m) { m.SetScanTouch(std::nullopt); });
    tool_test::PlugBackIn(*Sim().frame);
  }
  static size_t LogSize() {
    return Sim().frame->WithModel([](FrameModel& m) { return m.log().size(); });
  }
  // Opens the view from its button; `inside` runs while it is open and
  // must close it.
  void RunView(const std::function<void(CSimulationDlg&)>& inside) {
    bool opened = false;
    ui::Dialog::SetModalHook([&](ui::Dialog& d) {
      auto* view = dynamic_cast<CSimulationDlg*>(&d);
      if (!view) return;
      opened = true;
      inside(*view);
    });
    adv_->ClickControl(1042);
    ui::Dialog::SetModalHook(nullptr);
    EXPECT_TRUE(opened);
  }

  QWidget parent_;
  ui::FakeDesktop desktop_;
  std::unique_ptr<CAdvancecdDlg> adv_;
};

TEST_F(SimulationViewTest, PollsTheFrameAndPublishesThePathsEveryCycle) {
  Sim().frame->WithModel([](FrameModel& m) { m.SetScanTouch(FrameModel::ScanTouch{40, 20, 2}); });
  RunView([&](CSimulationDlg& view) {
    EXPECT_EQ(adv_->CurrentPage(), -1);
    EXPECT_TRUE(adv_->simulationButton.locked);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(WaitUntil([&] { return view.Cycles() >= 3; }));
    const CSimulationDlg::State s = view.Snapshot();
    ASSERT_TRUE(s.paths);
    EXPECT_EQ(s.paths->size(), 382u);
    EXPECT_EQ(s.xCount, 240);
    EXPECT_EQ(s.yCount, 160);
    EXPECT_EQ(s.xValues.size(), 240u);
    EXPECT_EQ(s.yValues.size(), 160u);
    EXPECT_EQ(s.xTouchChannel, 38);
    EXPECT_EQ(s.yTouchChannel, 18);

    // Each cycle: the device information, then the middle areas of X and Y.
    const std::vector<std::string> names = Sim().frame->WithModel([](FrameModel& m) {
      std::vector<std::string> out;
      for (const auto& r : m.log()) out.push_back(tool_test::RequestName(r));
      return out;
    });
    const std::vector<std::string> cycle = {"INFO", "INFO", "INFO", "INFO", "S2", "s2", "s2", "s2", "s2",
                                            "S3", "s3", "s3"};
    ASSERT_GE(names.size(), 2 * cycle.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + long(cycle.size())), cycle);
    EXPECT_EQ(std::vector<std::string>(names.begin() + long(cycle.size()), names.begin() + long(2 * cycle.size())),
              cycle);

    // The window shows the paths: straight down at x 5, the page between
    // paths near the top.
    view.repaint();
    const QImage shot = view.grab().toImage();
    const unsigned blue = ui::Colour(25, 134, 199).ToQt().rgb() & 0xFFFFFF;
    const unsigned page = kPageColour.ToQt().rgb() & 0xFFFFFF;
    EXPECT_EQ(shot.pixel(5, 540) & 0xFFFFFF, blue);
    EXPECT_EQ(shot.pixel(8, 0) & 0xFFFFFF, page);

    // Enter does not close the view past its worker.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(view.InModalLoop());
    EXPECT_TRUE(view.WorkerRunning());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.WorkerRunning());
  });
  EXPECT_EQ(adv_->simulationRequests, 1);
}

// The toolkit's exit() when its display goes destroys no window: the exit's
// stops end the view's worker.
TEST_F(SimulationViewTest, TheExitsStopsEndTheWorker) {
  RunView([&](CSimulationDlg& view) {
    ASSERT_TRUE(WaitUntil([&] { return view.Cycles() >= 1; }));
    ASSERT_TRUE(view.WorkerRunning());
    RunKeptExitStops();
    EXPECT_FALSE(view.WorkerRunning());
    QTest::keyClick(&view, Qt::Key_Escape);
  });
}

TEST_F(SimulationViewTest, WithoutAFrameThePathsStandAndTheCountsAreZero) {
  Sim().frame->Unplug();
  ASSERT_TRUE(WaitUntil([] {
    device::DeviceInfo info;
    return device::DeviceCommands::Instance()->GetDeviceInfo(info) != 0;
  }));
  RunView([&](CSimulationDlg& view) {
    ASSERT_TRUE(WaitUntil([&] { return view.Cycles() >= 3; }));
    const CSimulationDlg::State s = view.Snapshot();
    ASSERT_TRUE(s.paths);
    EXPECT_EQ(s.paths->size(), 382u);
    EXPECT_EQ(s.xCount, 0);
    EXPECT_EQ(s.yCount, 0);
    EXPECT_TRUE(s.xValues.empty());
    EXPECT_TRUE(s.yValues.empty());
    EXPECT_EQ(s.xTouchChannel, 0);
    EXPECT_EQ(s.yTouchChannel, 0);
    QTest::keyClick(&view, Qt::Key_Escape);
  });
}

TEST_F(SimulationViewTest, EscWithASlowFrameWaitsForTheWorkerAndReopeningStartsANewOne) {
  RunView([&](CSimulationDlg& view) {
    ASSERT_TRUE(WaitUntil([&] { return view.Cycles() >= 1; }));
    simframe::FaultKnobs slow;
    slow.delayMs = 300;
    Sim().frame->SetFault(kScanBlock, slow);
    // Let a slow read get under way.
    const size_t before = LogSize();
    ASSERT_TRUE(WaitUntil([&] {
      return Sim().frame->WithModel([&](FrameModel& m) {
        for (size_t i = before; i < m.log().size(); ++i) {
          if (RequestKey(m.log()[i].bytes[0], m.log()[i].bytes[1], m.log()[i].bytes[2]) == kScanBlock) return true;
        }
        return false;
      });
    }));
    ASSERT_TRUE(view.WorkerRunning());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.WorkerRunning());
  });
  // Nothing asks the frame once the view is closed.
  const size_t closed = LogSize();
  RunPosted();
  EXPECT_EQ(LogSize(), closed);

  Sim().frame->ClearFaults();
  RunView([&](CSimulationDlg& view) {
    EXPECT_EQ(view.Cycles(), 0);
    ASSERT_TRUE(WaitUntil([&] { return view.Cycles() >= 2; }));
    EXPECT_TRUE(view.WorkerRunning());
    // A window-manager close takes the same way out.
    view.close();
    EXPECT_FALSE(view.WorkerRunning());
  });
  EXPECT_EQ(adv_->simulationRequests, 2);
}

TEST_F(SimulationViewTest, ProfileCanRunAnotherView) {
  static int runs = 0;
  runs = 0;
  ToolProfile profile = ToolProfile::Current();
  const ToolProfile saved = profile;
  profile.simulationView = [](QWidget*) { return ++runs; };
  ToolProfile::Set(profile);
  adv_->ClickControl(1042);
  ToolProfile::Set(saved);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(adv_->CurrentPage(), -1);
}

}  // namespace
}  // namespace tool
