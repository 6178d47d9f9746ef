// The firmware page against the simulated frame and its bootloader: the
// jump, the probe, the verification on the UI thread and the send on the
// page's worker, with the page's timers running as they do in the tool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>

#include <chrono>
#include <functional>
#include <cstdio>
#include <optional>

#include "device/device_commands.h"
#include "device/firmware/firmware_updater.h"
#include "device/firmware/tests/image_builder.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/frame_model.h"
#include "tool/bitmaps.h"
#include "tool/exit_stops.h"
#include "tool/firmware_page.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"
#include "tool/tool_app.h"
#include "tool/tool_profile.h"

namespace tool {
namespace {

using device::testing::ImageSpec;
using device::testing::MakeImage;
using device::testing::PayloadOf;
using device::testing::TempDir;
using device::testing::WriteFile;
using simframe::FrameModel;
using simframe::RequestKey;
using tool_test::RunPosted;
using tool_test::Scaled;
using tool_test::Sim;
using tool_test::WaitUntil;

constexpr uint32_t kProbe = RequestKey(0xFB, 0xA0, 0x00);
constexpr uint32_t kAnnounce = RequestKey(0xFB, 0xA0, 0x01);
constexpr uint32_t kBlock = RequestKey(0xFB, 0xA0, 0x02);
constexpr uint32_t kJump = RequestKey(0xFD, 0xA8, 0x00);
constexpr int kLongMs = 60000;

template <class F>
auto Model(F&& fn) {
  return Sim().frame->WithModel(std::forward<F>(fn));
}
int Count(uint32_t key) {
  return Model([&](FrameModel& m) { return m.CountRequests(key); });
}

// Puts the frame back on the bus as its application.
void BackToApplication() {
  Sim().frame->ClearFaults();
  Model([](FrameModel& m) {
    m.SetFailBlock(std::nullopt);
    m.SetRejectAnnouncement(false);
  });
  if (Model([](FrameModel& m) { return m.mode(); }) != FrameModel::Mode::Application) {
    if (Sim().frame->Plugged()) {
      // The unplug is scheduled: once it has played, the plug below brings
      // the frame back (else the plug was skipped and the frame left out).
      Sim().frame->Unplug();
      ASSERT_TRUE(WaitUntil([] { return !Sim().frame->Plugged(); }));
    }
    Model([](FrameModel& m) { m.SetMode(FrameModel::Mode::Application); });
  }
  tool_test::PlugBackIn(*Sim().frame);
  ASSERT_TRUE(WaitUntil([] {
    int rotation = 0;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    return commands && commands->GetRotation(rotation) == 0;
  }));
}

// Sends the frame into its bootloader and waits until the link has
// reopened it as the bootloader, so that the page's probe meets the
// bootloader's identity.
bool EnterBootloader() {
  auto inBootloader = [] {
    device::FirmwareUpdater* engine = device::FirmwareUpdater::Instance();
    return engine->ProbeBootloader() == 0 && engine->Device().Identity().productId == 0xFFFF;
  };
  // The link may still be finding the frame again after an earlier test:
  // ask for the jump until the bootloader answers.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(kLongMs));
  while (std::chrono::steady_clock::now() < end) {
    if (inBootloader()) return true;
    device::DeviceCommands* commands = device::DeviceCommands::Instance();
    if (commands && commands->Device()) {
      device::Report req{}, reply{};
      req[0] = device::kAppReport;
      req[1] = 0xA8;
      req[5] = 1;
      commands->Device()->Transact(req, reply, 400);
    }
    // A jump may be lost while the link reopens the frame: asked again
    // after a while.
    if (ui::PumpUntil(inBootloader, 1500)) return true;
  }
  return inBootloader();
}

bool HasColour(const QImage& img, QColor c) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)) == c) return true;
  return false;
}

class FirmwarePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BackToApplication();
    Model([](FrameModel& m) { m.ClearLog(); });
    CUpdateFirmDlg::probeCounter = 0;
    page_ = std::make_unique<CUpdateFirmDlg>();
    page_->Create(&parent_);
    parent_.resize(826, 584);
    parent_.show();
    page_->show();
    spec_.fileSize = 0x20000;
    spec_.payloadLength = 30 * 56 + 9;
    spec_.threeByteLength = true;
    image_ = MakeImage(spec_);
    path_ = dir_.File("frame.bin");
    WriteFile(path_, image_);
  }
  void TearDown() override {
    page_.reset();  // waits for a send in progress
    ToolProfile::Set(saved_);
    BackToApplication();
    SetLanguage(Language::Chinese);
    ResetBitmaps();
  }
  std::string Text(int id) { return page_->GetDlgItemText(id); }
  // Start with the file and wait until the result line is written (or the
  // verification line, when the image is refused).
  // `watch` runs at each look while the update runs.
  bool RunUntilResult(const std::function<void()>& watch = {}) {
    page_->SetDlgItemText(kFirmPathText, path_);
    page_->ClickControl(kFirmStart);
    return WaitUntil([&] {
      if (watch) watch();
      return !Text(kFirmResultText).empty() || (page_->deviceFound && !page_->firmwareMatched);
    }, kLongMs);
  }
  QImage PaintPage() {
    QImage img(829, 584, QImage::Format_RGB32);
    ui::Dc dc(&img);
    page_->OnPaint(dc);
    return img;
  }
  static bool Red(QWidget* w) { return HasColour(w->grab().toImage(), QColor(240, 64, 30)); }

  ui::FakeDesktop desktop_;
  QWidget parent_;
  std::unique_ptr<CUpdateFirmDlg> page_;
  TempDir dir_;
  ImageSpec spec_;
  std::vector<uint8_t> image_;
  std::string path_;
  ToolProfile saved_ = ToolProfile::Current();
};

TEST_F(FirmwarePageTest, AMissingFileIsShownAndNothingIsSent) {
  page_->SetDlgItemText(kFirmPathText, dir_.File("gone.bin"));
  page_->ClickControl(kFirmStart);
  EXPECT_EQ(Text(kFirmDetectText), "固件文件不存在, 请重新选择。");
  EXPECT_TRUE(Red(page_->GetDlgItem(kFirmDetectText)));
  EXPECT_FALSE(page_->HasTimer(1));  // no detection to come
  EXPECT_EQ(Count(kJump) + Count(kProbe), 0);
}

TEST_F(FirmwarePageTest, AnUnansweredProbeAnimatesTheDetectionLine) {
  simframe::FaultKnobs drop;
  drop.dropReply = true;
  Sim().frame->SetFault(kProbe, drop);
  const char* expected[] = {"检测设备  .", "检测设备  . .", "检测设备  . . .", "检测设备", "检测设备  ."};
  for (const char* text : expected) {
    page_->PollBootloader();
    EXPECT_EQ(Text(kFirmDetectText), text);
  }
  EXPECT_EQ(page_->deviceFound, 0);
}

TEST_F(FirmwarePageTest, ACompleteUpdateSendsTheFilesPayloadAndJumpsHome) {
  int homeShown = 0;
  // The last moment the one-second wait was seen not started: it started later.
  std::chrono::steady_clock::time_point beforeWait, homeAt;
  auto watch = [&] {
    if (!page_->HasTimer(3) && homeShown == 0) beforeWait = std::chrono::steady_clock::now();
  };
  page_->showHome = [&] {
    ++homeShown;
    homeAt = std::chrono::steady_clock::now();
  };
  page_->ClickControl(kFirmAutoJump);
  EXPECT_EQ(page_->autoJump, 1);
  EXPECT_FALSE(page_->autoJumpButton.isEnabled());
  page_->retryCount = 3;
  ASSERT_TRUE(EnterBootloader());
  ASSERT_TRUE(RunUntilResult(watch));
  EXPECT_EQ(Text(kFirmConnectText), "设备连接成功, BOOTLOAD版本号:0x1606  . . .");
  EXPECT_EQ(Text(kFirmVerifyText), "固件匹配成功  . . .");
  EXPECT_EQ(Text(kFirmResultText), "固件更新完成  . . .");
  EXPECT_EQ(page_->updateDone, 1);
  EXPECT_EQ(page_->retryCount, 0);
  EXPECT_TRUE(page_->startButton.isEnabled());
  EXPECT_TRUE(page_->stopButton.isEnabled());
  // 100 % reached: the home page a second later, through the main window.
  ASSERT_TRUE(WaitUntil([&] {
    watch();
    return page_->shownProgress == 100.0f;
  }));
  ASSERT_TRUE(WaitUntil([&] {
    watch();
    return homeShown == 1;
  }));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(homeAt - beforeWait).count(), 800);
  ASSERT_TRUE(Sim().frame->WaitFor([](const FrameModel& m) { return m.imageComplete(); }, Scaled(kLongMs)));
  Model([&](FrameModel& m) {
    const std::vector<uint8_t>& got = m.firmwarePayload();
    ASSERT_GE(got.size(), spec_.payloadLength);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(spec_.payloadLength)),
              PayloadOf(image_, spec_.payloadLength));
  });
  EXPECT_FALSE(page_->HasTimer(3));  // shown once: nothing more to come
  EXPECT_EQ(homeShown, 1);
}

// The toolkit's exit() when its display goes destroys no window: the exit
// waits for a send in progress to end instead of cutting the image off.
TEST_F(FirmwarePageTest, TheExitsStopsWaitForASendInProgress) {
  ASSERT_TRUE(EnterBootloader());
  page_->SetDlgItemText(kFirmPathText, path_);
  page_->ClickControl(kFirmStart);
  ASSERT_TRUE(WaitUntil([&] { return page_->Sending(); }, kLongMs));
  RunKeptExitStops();
  EXPECT_TRUE(Model([](FrameModel& m) { return m.imageComplete(); }));
  // The page takes the send's end afterwards, as usual.
  ASSERT_TRUE(WaitUntil([&] { return !Text(kFirmResultText).empty(); }, kLongMs));
  EXPECT_EQ(page_->updateDone, 1);
}

// The user's path: Start with the frame in its application, which jumps,
// falls silent while it restarts and comes back as its bootloader. The first
// Start completes, in either language.
TEST_F(FirmwarePageTest, AStartFromTheApplicationCompletesOnTheFirstTry) {
  struct Case {
    Language language;
    const char* connected;
    const char* matched;
    const char* done;
  };
  const Case cases[] = {
      {Language::Chinese, "设备连接成功, BOOTLOAD版本号:0x1606  . . .", "固件匹配成功  . . .", "固件更新完成  . . ."},
      {Language::English, "The device is connected, BOOTLOAD version:0x1606  . . .",
       "Matching the correct firmware  . . .", "The firmware update is complete  . . ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language == Language::English ? "English" : "Chinese");
    SetLanguage(c.language);
    BackToApplication();
    EXPECT_TRUE(Model([](FrameModel& m) { return m.silentWhileRestarting(); }));
    Model([](FrameModel& m) {
      m.ClearLog();
      m.SetMode(FrameModel::Mode::Application);
    });
    page_->ResetStatusTexts();
    const int sendsBefore = page_->sends;
    const int updatesBefore = Model([](FrameModel& m) { return m.completedUpdates(); });
    ASSERT_TRUE(RunUntilResult());
    EXPECT_EQ(Text(kFirmConnectText), c.connected);
    EXPECT_EQ(Text(kFirmVerifyText), c.matched);
    EXPECT_EQ(Text(kFirmResultText), c.done);
    EXPECT_EQ(page_->sends, sendsBefore + 1);
    EXPECT_EQ(Count(kAnnounce), 1);
    ASSERT_TRUE(Sim().frame->WaitFor(
        [&](const FrameModel& m) { return m.completedUpdates() == updatesBefore + 1; }, Scaled(kLongMs)));
    Model([&](FrameModel& m) {
      // The bootloader keeps whole blocks: the file's payload, then the last
      // block's filling.
      const std::vector<uint8_t>& got = m.firmwarePayload();
      ASSERT_GE(got.size(), spec_.payloadLength);
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(spec_.payloadLength)),
                PayloadOf(image_, spec_.payloadLength));
      // The jump came first, while the frame was its application.
      ASSERT_FALSE(m.log().empty());
      const auto& first = m.log().front().bytes;
      EXPECT_EQ(RequestKey(first[0], first[1], first[2]), kJump);
    });
    WaitUntil([&] { return page_->shownProgress == 100.0f; });
  }
}

TEST_F(FirmwarePageTest, RefusedImagesShowTheirReasonInRed) {
  struct Case {
    const char* name;
    int code;
    const char* text;
  };
  const Case cases[] = {{"vanished", 60, "打开固件文件失败  . . ."},
                        {"malformed", 61, "固件文件格式错误  . . ."},
                        {"rejected", 62, "固件与设备匹配错误  . . ."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_->SetDlgItemText(kFirmVerifyText, "");
    Model([](FrameModel& m) { m.ClearLog(); });
    std::string path = path_;
    if (c.code == 61) {
      ImageSpec bad = spec_;
      bad.checksumDelta = 1;
      path = dir_.File("bad.bin");
      WriteFile(path, MakeImage(bad));
    }
    if (c.code == 62) Model([](FrameModel& m) { m.SetRejectAnnouncement(true); });
    ASSERT_TRUE(EnterBootloader());
    page_->SetDlgItemText(kFirmPathText, path);
    page_->ClickControl(kFirmStart);
    if (c.code == 60) std::remove(path.c_str());  // gone before the bootloader answers
    ASSERT_TRUE(WaitUntil([&] { return !Text(kFirmVerifyText).empty(); }, kLongMs));
    EXPECT_EQ(Text(kFirmVerifyText), c.text);
    EXPECT_EQ(page_->firmwareMatched, 0);
    EXPECT_TRUE(Red(page_->GetDlgItem(kFirmVerifyText)));
    EXPECT_EQ(Count(kBlock), 0);
    // The bootloader answered: Stop changes nothing now.
    page_->ClickControl(kFirmStop);
    EXPECT_EQ(Text(kFirmVerifyText), c.text);
    EXPECT_EQ(page_->deviceFound, 1);
    if (c.code == 60) WriteFile(path_, image_);
  }
}

TEST_F(FirmwarePageTest, AFailingBlockRestartsTheUpdateFiveTimes) {
  Model([](FrameModel& m) { m.SetFailBlock(2); });
  ASSERT_TRUE(EnterBootloader());
  Model([](FrameModel& m) { m.ClearLog(); });
  page_->SetDlgItemText(kFirmPathText, path_);
  page_->ClickControl(kFirmStart);
  ASSERT_TRUE(WaitUntil([&] { return Count(kAnnounce) == 6 && !page_->Sending() &&
                                         !Text(kFirmResultText).empty(); }, 3 * kLongMs));
  EXPECT_FALSE(page_->HasTimer(1));  // no seventh start to come
  EXPECT_EQ(Count(kAnnounce), 6);
  EXPECT_EQ(page_->sends, 6);
  EXPECT_EQ(page_->retryCount, 0);
  EXPECT_EQ(Text(kFirmResultText), "设备连接异常, 请重试。");
  EXPECT_TRUE(Red(page_->GetDlgItem(kFirmResultText)));
}

TEST_F(FirmwarePageTest, AFileSwappedAfterVerificationIsNotSent) {
  ToolProfile once = ToolProfile::Current();
  once.firmwareRestarts = 0;
  ToolProfile::Set(once);
  ImageSpec other = spec_;
  other.seed = 7;
  const std::vector<uint8_t> otherImage = MakeImage(other);
  ASSERT_TRUE(EnterBootloader());
  Model([](FrameModel& m) { m.ClearLog(); });
  // Another image takes the file's place when the announcement arrives,
  // before the frame answers it.
  bool swapped = false;  // the bus thread's, until the observer is taken away
  Sim().frame->SetObserver([&](const uint8_t* req, size_t len, const std::vector<simframe::Report>&) {
    if (swapped || len < 3 || RequestKey(req[0], req[1], req[2]) != kAnnounce) return;
    WriteFile(path_, otherImage);
    swapped = true;
  });
  const bool ended = RunUntilResult() && WaitUntil([&] { return !Text(kFirmResultText).empty(); }, kLongMs);
  Sim().frame->SetObserver(nullptr);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(Text(kFirmVerifyText), "固件匹配成功  . . .");
  EXPECT_EQ(Text(kFirmResultText), "设备连接异常, 请重试。");
  EXPECT_EQ(Count(kBlock), 0);
  EXPECT_TRUE(Model([](FrameModel& m) { return m.firmwarePayload().empty(); }));
}

TEST_F(FirmwarePageTest, ProgressBarWithAndWithoutItsFigure) {
  const QColor bar(25, 134, 199);
  page_->shownProgress = 50;
  QImage img = PaintPage();
  EXPECT_EQ(QColor(img.pixel(30, 252)), bar);
  EXPECT_EQ(QColor(img.pixel(28 + 289, 262)), bar);
  EXPECT_NE(QColor(img.pixel(28 + 291, 262)), bar);
  int figure = 0;
  for (int y = 255; y < 273; ++y)
    for (int x = 40; x < 80; ++x) figure += QColor(img.pixel(x, y)) != bar;
  EXPECT_GT(figure, 10);
  page_->shownProgress = 6;  // 34 pixels: no room for the figure
  img = PaintPage();
  for (int y = 250; y < 275; ++y)
    for (int x = 28; x < 28 + 34; ++x) ASSERT_EQ(QColor(img.pixel(x, y)), bar) << x << "," << y;
  EXPECT_NE(QColor(img.pixel(28 + 35, 262)), bar);
}

TEST_F(FirmwarePageTest, DropsTakeWholeBinPaths) {
  const std::string longPath = "/tmp/" + std::string(291, 'a') + ".bin";
  struct Case {
    std::string path;
    bool taken;
  };
  const Case cases[] = {{"a.bin", false},         {"ab.bin", true},    {"/x/frame.BIN", false},
                        {"/x/frame.bin.old", true}, {"/x/frame.hex", false}, {longPath, true}};
  for (const Case& c : cases) {
    page_->SetDlgItemText(kFirmPathText, "before");
    page_->OnDropFiles({c.path, "/x/second.bin"});
    EXPECT_EQ(Text(kFirmPathText), c.taken ? c.path : "before") << c.path;
  }
  EXPECT_EQ(longPath.size(), 300u);
}


// Closing the tool while an image is being sent: the window stays, showing
// the send's progress, until the send has ended, runs no restart after it
// and then closes; by the close button and by the window manager alike.
class FirmwarePageCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(Language::Chinese);
    BackToApplication();
    CUpdateFirmDlg::probeCounter = 0;
    SlowBootloader();
    Model([](FrameModel& m) { m.ClearLog(); });
    spec_.fileSize = 0x20000;
    spec_.payloadLength = 60 * 56 + 9;
    spec_.threeByteLength = true;
    image_ = MakeImage(spec_);
    path_ = dir_.File("frame.bin");
    WriteFile(path_, image_);
    main_ = std::make_unique<CNorvashTestDlg>();
    main_->Create(nullptr);
    main_->show();
  }
  void TearDown() override {
    main_.reset();
    BackToApplication();
  }
  // Each block is answered late, so that the send lasts a while.
  static void SlowBootloader() {
    simframe::FaultKnobs slow;
    slow.delayMs = 80;
    Sim().frame->SetFault(kBlock, slow);
  }

  std::unique_ptr<CNorvashTestDlg> main_;
  ui::FakeDesktop desktop_;
  TempDir dir_;
  ImageSpec spec_;
  std::vector<uint8_t> image_;
  std::string path_;
};

TEST_F(FirmwarePageCloseTest, ACloseDuringASendWaitsForItsEndWithTheProgressInSightThenCloses) {
  enum class Close { Button, WindowManager, EndSignal };
  struct Case {
    const char* name;
    Close close;
    std::optional<int> failBlock;  // the frame leaves this block unanswered
  };
  const Case cases[] = {{"close button, whole image", Close::Button, std::nullopt},
                        {"window manager, whole image", Close::WindowManager, std::nullopt},
                        {"end signal, whole image", Close::EndSignal, std::nullopt},
                        {"close button, failed send", Close::Button, 40},
                        {"window manager, failed send", Close::WindowManager, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_.reset();
    BackToApplication();
    SlowBootloader();
    main_ = std::make_unique<CNorvashTestDlg>();
    main_->Create(nullptr);
    main_->show();
    main_->ShowPage(0);  // the send goes on while another page is shown
    Model([&](FrameModel& m) {
      m.SetFailBlock(c.failBlock);
      m.ClearLog();
    });
    const int updatesBefore = Model([](FrameModel& m) { return m.completedUpdates(); });
    CUpdateFirmDlg& page = main_->advancedPage.firmwarePage;
    page.SetDlgItemText(kFirmPathText, path_);
    ASSERT_TRUE(desktop_.hotKeys.Press(kHotKeyFirmStart));
    // Closed as soon as the send runs: most of the image is still to come.
    ASSERT_TRUE(WaitUntil([&] { return page.Sending(); }, kLongMs));
    main_->ShowPage(1);
    if (c.close == Close::WindowManager) {
      QCloseEvent close;
      QApplication::sendEvent(main_.get(), &close);
    } else if (c.close == Close::EndSignal) {
      // What the tool does on TERM, INT or HUP.
      CNorvashTestApp app;
      app.mainWnd = main_.get();
      app.EndBySignal();
    } else {
      main_->ClickControl(1018);
    }
    // In sight, on the firmware page, until the send has ended; the bar
    // moves meanwhile.
    std::vector<float> shown;
    bool hiddenDuringSend = false;
    bool pageHidden = false;
    WaitUntil([&] {
      const bool sending = page.Sending();
      if (sending && !main_->isVisible()) hiddenDuringSend = true;
      if (sending && !page.isVisible()) pageHidden = true;
      if (sending && (shown.empty() || shown.back() != page.shownProgress)) shown.push_back(page.shownProgress);
      return !sending && !main_->isVisible();
    }, kLongMs);
    EXPECT_FALSE(hiddenDuringSend);
    EXPECT_FALSE(pageHidden);
    EXPECT_GE(shown.size(), 3u) << "the progress did not move while the close waited";
    EXPECT_FALSE(main_->isVisible());
    EXPECT_FALSE(main_->chartView.WorkerRunning());
    // No restart after the send: no detection to come, one announcement.
    EXPECT_FALSE(page.HasTimer(1));
    EXPECT_EQ(Count(kAnnounce), 1);
    EXPECT_EQ(page.sends, 1);
    if (!c.failBlock) {
      EXPECT_EQ(page.GetDlgItemText(kFirmResultText), "固件更新完成  . . .");
      ASSERT_TRUE(Sim().frame->WaitFor(
          [&](const FrameModel& m) { return m.completedUpdates() == updatesBefore + 1; }, Scaled(kLongMs)));
      Model([&](FrameModel& m) {
        const std::vector<uint8_t>& got = m.firmwarePayload();
        ASSERT_GE(got.size(), spec_.payloadLength);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(spec_.payloadLength)),
                  PayloadOf(image_, spec_.payloadLength));
      });
    } else {
      EXPECT_EQ(page.GetDlgItemText(kFirmResultText), "设备连接异常, 请重试。");
    }
  }
}

// Page switches and hotkeys are refused while the close waits; the window
// still minimises, and a close asked for again changes nothing.
TEST_F(FirmwarePageCloseTest, TheFirmwarePageStaysInViewWhileTheCloseWaits) {
  CUpdateFirmDlg& page = main_->advancedPage.firmwarePage;
  page.SetDlgItemText(kFirmPathText, path_);
  ASSERT_TRUE(desktop_.hotKeys.Press(kHotKeyFirmStart));
  ASSERT_TRUE(WaitUntil([&] { return page.Sending(); }, kLongMs));
  main_->ClickControl(1018);
  ASSERT_TRUE(main_->isVisible());
  for (int tab : {1019, 1021, 1027}) main_->ClickControl(tab);
  main_->advancedPage.ClickControl(1020);
  ASSERT_TRUE(desktop_.hotKeys.Press(kHotKeyPenBox));
  ASSERT_TRUE(RunPosted());
  EXPECT_TRUE(page.isVisible());
  EXPECT_TRUE(main_->advancedPage.isVisible());
  EXPECT_FALSE(main_->penTestPage.isVisible());
  main_->ClickControl(1018);
  EXPECT_TRUE(main_->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return !main_->isVisible(); }, kLongMs));
  EXPECT_FALSE(page.Sending());
  EXPECT_EQ(page.GetDlgItemText(kFirmResultText), "固件更新完成  . . .");
}

}  // namespace
}  // namespace tool
