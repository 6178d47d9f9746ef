// A firmware send when the tool's display goes away under it (a log-out, a
// lost remote session): the toolkit ends the tool by exit(1), and the exit
// waits for the send, as a close or TERM does, so the frame gets the whole
// image and goes back to its application instead of being left in its
// bootloader with half of it. The built tools (Pellary_QX in both
// languages, NorvashTest) run under openbox on an X server of the test's
// own, are driven with the mouse and keys through the X server to a slowed
// send, and the test then ends that server.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/firmware/tests/image_builder.h"
#include "testing/sim/frame_model.h"
#include "testing/sim/sim_bus_fixture.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"
#include "tool/tests/x11_main.h"

// Last: Xlib's macros clash with the names above.
#include "tool/tests/x11_hand.h"

namespace {

using device::testing::ImageSpec;
using device::testing::MakeImage;
using device::testing::PayloadOf;
using device::testing::WriteFile;
using simframe::FrameModel;
using simframe::RequestKey;

constexpr uint32_t kBlock = RequestKey(0xFB, 0xA0, 0x02);

int Deadline() { return testsupport::Scaled(60000); }

// Polls with the event loop running between polls.
bool WaitUntil(const std::function<bool()>& done, int ms = Deadline()) {
  return testsupport::PollUntil(done, ms, [] { QTest::qWait(40); });
}

void Keep(const QImage& shot, const std::string& name) {
  const QString dir = qEnvironmentVariable("TOOL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  shot.save(QDir(dir).filePath(QString::fromStdString(name) + ".png"));
}

// Places in the main window (client pixels; the firmware page sits at (180, 127)).
constexpr QPoint kAdvancedTab(423, 105);
constexpr QPoint kBrowse(180 + 670 + 64, 127 + 30 + 17);
constexpr QPoint kStart(180 + 670 + 64, 127 + 120 + 17);
constexpr QRect kProgressRow(180 + 28, 127 + 251, 580, 1);
constexpr QRgb kBar = 0xFF1986C7;  // (25, 134, 199)

struct SendCase {
  const char* name;
  const char* program;
  uint16_t bootloaderVersion;  // the frame's; it picks the image's form
  size_t fileSize;
  bool threeByteLength;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

const SendCase kCases[] = {
    {"Pellary_QX", TOOL_PROGRAM, 0x1606, 0x20000, true},
    {"Pellary_QX_Chinese", CHINESE_PROGRAM, 0x1606, 0x20000, true},
    {"NorvashTest", EARLIER_PROGRAM, 0x1507, 0x10000, false},
};

class FirmwareSendDisplayGone : public ::testing::TestWithParam<SendCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own_.start("1920x1080x24")) << "no X server of the test's own";
    hand_ = std::make_unique<tooltest::XHand>([](int ms) { QTest::qWait(ms); }, own_.name().c_str());
    x_ = std::make_unique<testsupport::XServer>(own_.name());
    ASSERT_TRUE(hand_->ok()) << "no XTest on the display";
    ASSERT_TRUE(x_->connected());
    ASSERT_TRUE(sim_.ok());
    ASSERT_TRUE(procs_.isValid());
    ASSERT_TRUE(manager_.start(own_.name())) << "openbox did not take the screen";
  }
  void TearDown() override {
    if (tool_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(tool_.processId()), SIGKILL);
      tool_.waitForFinished(Deadline());
    }
  }
  template <class F>
  auto Model(F&& fn) {
    return sim_.frame->WithModel(std::forward<F>(fn));
  }

  QImage Screen(const QRect& r = QRect(0, 0, 1920, 1080)) {
    const std::vector<uint32_t> pixels = x_->pixels({r.x(), r.y(), r.width(), r.height()});
    if (pixels.size() != size_t(r.width()) * size_t(r.height())) return QImage();
    QImage shot(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
      std::copy_n(pixels.data() + size_t(y) * size_t(r.width()), r.width(), reinterpret_cast<QRgb*>(shot.scanLine(y)));
    return shot;
  }

  // The progress bar's width on the screen.
  int BarWidth(QPoint origin) {
    const QImage row = Screen(kProgressRow.translated(origin));
    int n = 0;
    while (n < row.width() && row.pixel(n, 0) == kBar) ++n;
    return n;
  }

  // The tool's viewable top-level windows.
  std::vector<unsigned long> Shown() {
    std::vector<unsigned long> out;
    for (unsigned long w : x_->windowsOfProcess(long(tool_.processId())))
      if (x_->viewable(w)) out.push_back(w);
    return out;
  }

  // xdotool on the tool's display; its exit code.
  int Xdotool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(own_.name()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(Deadline())) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitCode();
  }

  // Types `path` into the open file dialog and confirms, again while the
  // dialog stays: a crowded machine may lose a key, and a completion list
  // may take a Return.
  bool TypePath(unsigned long dialog, const std::string& path) {
    const QString id = QString::number(dialog);
    return testsupport::PollUntil(
        [&] {
          Xdotool({"windowfocus", "--sync", id, "key", "ctrl+a", "type", "--delay", "10", QString::fromStdString(path)});
          Xdotool({"windowfocus", "--sync", id, "key", "Return"});
          return WaitUntil([&] { return !x_->viewable(dialog); }, testsupport::Scaled(5000));
        },
        Deadline());
  }

  // Declared first: it ends after every connection to it.
  testsupport::OwnXServer own_;
  std::unique_ptr<tooltest::XHand> hand_;
  std::unique_ptr<testsupport::XServer> x_;
  simframe::ScopedSimFrame sim_{simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set};
  testsupport::Openbox manager_;
  QTemporaryDir procs_;
  QProcess tool_;
};

TEST_P(FirmwareSendDisplayGone, TheExitWaitsForTheWholeImageAndTheFrameIsBackInItsApplication) {
  const SendCase& c = GetParam();
  // A folder whose name xdotool types without Shift.
  const std::string folder = "/tmp/norvash-fw-gone-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  auto removeFolder = qScopeGuard([&] { std::filesystem::remove_all(folder); });
  ImageSpec spec;
  spec.fileSize = c.fileSize;
  spec.payloadLength = 150 * 56;  // whole blocks: the earlier bootloader keeps no part of one
  spec.threeByteLength = c.threeByteLength;
  const std::vector<uint8_t> image = MakeImage(spec);
  const std::string path = folder + "/frame.bin";
  WriteFile(path, image);

  // A slowed bootloader: each block is answered late, well within the
  // tool's wait for it, so the display goes in the middle of the send.
  simframe::FaultKnobs slow;
  slow.delayMs = 60;
  sim_.frame->SetFault(kBlock, slow);
  Model([&](FrameModel& m) { m.info().bootloaderVersion = c.bootloaderVersion; });

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", QString::fromStdString(own_.name()));
  // An empty process list of the tool's own: a calibration program that
  // another suite on the machine runs would have its link refuse the frame.
  env.insert("NORVASH_PROC_ROOT", procs_.path());
  tool_.setProcessEnvironment(env);
  tool_.setProcessChannelMode(QProcess::ForwardedChannels);
  tool_.start(QString::fromUtf8(c.program), QStringList());
  ASSERT_TRUE(tool_.waitForStarted(Deadline()));

  unsigned long main = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (unsigned long w : Shown()) {
      const testsupport::XRect r = x_->geometry(w);
      if (QSize(r.width, r.height) == QSize(1006, 713)) main = w;
    }
    return main != 0;
  })) << "the tool's window did not come";
  const testsupport::XRect placed = x_->geometry(main);
  const QPoint origin(placed.x, placed.y);
  ASSERT_TRUE(WaitUntil([&] { return Screen().pixel(origin + kAdvancedTab) != 0xFF000000; }));

  // Advanced, then Browse: the file dialog takes the path. On a crowded
  // machine a first click on a window just shown was seen lost: the same
  // clicks again while no dialog has come, which change nothing twice.
  unsigned long dialog = 0;
  const auto dialogShown = [&] {
    for (unsigned long w : Shown())
      if (w != main) dialog = w;
    return dialog != 0;
  };
  for (int round = 0; round < 3 && !dialogShown(); ++round) {
    hand_->Click(origin + kAdvancedTab);
    hand_->Click(origin + kBrowse);
    WaitUntil(dialogShown, round < 2 ? testsupport::Scaled(15000) : Deadline());
  }
  ASSERT_NE(dialog, 0u) << "the file dialog did not open";
  ASSERT_TRUE(TypePath(dialog, path)) << "the file dialog did not take the path";

  const int updatesBefore = Model([](FrameModel& m) { return m.completedUpdates(); });
  Model([](FrameModel& m) { m.ClearLog(); });
  const auto blocks = [&] { return Model([](FrameModel& m) { return m.CountRequests(kBlock); }); };
  // Start again while no block has come: a click can be lost on a crowded
  // machine, and a Start during the search for the bootloader only searches on.
  for (int round = 0; round < 3 && blocks() == 0; ++round) {
    hand_->Click(origin + kStart);
    WaitUntil([&] { return blocks() > 0; }, round < 2 ? testsupport::Scaled(15000) : Deadline());
  }
  QImage shot;
  const bool sending = WaitUntil([&] {
    shot = Screen();
    return blocks() >= 3 && BarWidth(origin) > 0;
  });
  Keep(shot, std::string("send_display_gone_") + c.name + (sending ? "_sending" : "_not_sending"));
  ASSERT_TRUE(sending) << "no send seen on the screen: " << blocks() << " blocks";

  // The display goes: the test's connections first, as Xlib ends a process
  // whose display went away.
  hand_.reset();
  x_.reset();
  own_.end();
  const int blocksWhenGone = blocks();
  const bool wholeWhenGone = Model([&](FrameModel& m) { return m.completedUpdates() > updatesBefore; });
  ASSERT_FALSE(wholeWhenGone) << "the send had ended before the display went";

  ASSERT_TRUE(WaitUntil([&] { return tool_.state() == QProcess::NotRunning; }, 3 * Deadline()))
      << "the tool did not end";
  // Without its display the toolkit ends the tool by exit(1): an end, not
  // a crash in it.
  EXPECT_EQ(tool_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool_.exitCode(), 1);

  // The whole image in the frame, and the frame back in its application.
  EXPECT_TRUE(sim_.frame->WaitFor([&](const FrameModel& m) { return m.completedUpdates() == updatesBefore + 1; },
                                  testsupport::Scaled(10000)))
      << "the send was cut off: " << blocks() << " blocks, " << blocksWhenGone << " when the display went";
  Model([&](FrameModel& m) {
    const std::vector<uint8_t>& got = m.firmwarePayload();
    ASSERT_GE(got.size(), spec.payloadLength);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(spec.payloadLength)),
              PayloadOf(image, spec.payloadLength));
  });
  EXPECT_TRUE(WaitUntil([&] {
    return sim_.frame->Plugged() && Model([](FrameModel& m) { return m.mode(); }) == FrameModel::Mode::Application;
  }, testsupport::Scaled(10000))) << "the frame is not back in its application";
  std::printf("%s: %d blocks when the display went, %d in all\n", c.name, blocksWhenGone, blocks());
}

INSTANTIATE_TEST_SUITE_P(Tools, FirmwareSendDisplayGone, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return tooltest::RunOnX(argc, argv); }
