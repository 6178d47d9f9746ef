/*
 * Exercises RecordToolBar against a FakeBus, a FakeProgramLauncher and FakePrompts. The toolbar
 * launches or finds a recorder endpoint and sends it numbered commands. It reacts to notifications
 * sent to its windowId by running or resetting its clock, enabling Record and Stop, and asking
 * where to save the recording. The recording path comes from a private folder under TMPDIR, which
 * the fixture points into a temporary directory. Timers are never awaited: tests call
 * timeoutRunRecorder, watchRecorder and recordTime directly to step the poll, watch and clock
 * logic.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

#include "board/classroom/capture/record_toolbar.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/safe_stream.h"
#include "platform/msgbus/msgbus.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/starter/fake_program_starter.h"

namespace {

using platform::msgbus::Message;

// One logged command. operator== lets std::count and vector comparisons match the expected
// wParam/lParam pairs.
struct Sent {
  int64_t wParam;
  int64_t lParam;
  bool operator==(const Sent& o) const { return wParam == o.wParam && lParam == o.lParam; }
};

class RecordToolBarTest : public ::testing::Test {
 protected:
  // Points the board's temp dir at dir/tmp and the system TMPDIR at dir/system. This puts the
  // recording path and the board's session folder in separate places inside dir, so tests can tell
  // them apart. The previous TMPDIR is kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setTempDir(dir.filePath(QStringLiteral("tmp")));
    // The recording lies in the user's private folder under the system's temporary one.
    oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("system"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("system"))));
    RecordToolBar::setBus(&bus);
  }
  void TearDown() override {
    // The toolbar is destroyed while the recorder endpoint still exists, because its destructor
    // sends a final command that the recorder logs. The bus hook is cleared only after both are
    // gone.
    toolbar.reset();
    recorder.reset();
    RecordToolBar::setBus(nullptr);
    setTempDir(QString());
    // isNull tells an unset TMPDIR from an empty one, so the original environment is restored as
    // it was.
    if (oldTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
  }
  // The recorder appears on the bus and logs the commands it gets.
  void startRecorder() {
    std::string error;
    // Only message 2127 is logged, with its two parameters, and every message gets 1 back. The
    // mutex guards sent because this handler and commands() both touch it. The assert fails the
    // test when Register returns no endpoint.
    recorder = bus.Register("KervinRecorder", [this](const Message& m) -> int64_t {
      std::lock_guard<std::mutex> lock(mutex);
      if (m.msg == 2127) sent.push_back({m.wParam, m.lParam});
      return 1;
    }, &error);
    ASSERT_TRUE(recorder);
  }
  // Returns a copy taken under the lock, so callers compare it without holding the mutex.
  std::vector<Sent> commands() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  // The recorder's notification, as it arrives through the bus.
  void notify(int64_t code, int64_t value = 0, const std::string& reason = std::string()) {
    // Sends message 2128 with the code as wParam and the value as lParam, with a timeout of 1000.
    // processEvents then lets anything the toolbar queued run before the test's checks.
    ASSERT_TRUE(bus.SendMessage(toolbar->windowId(), 2128, code, value, reason, 1000).ok());
    QCoreApplication::processEvents();
  }
  void makeToolbar() { toolbar = std::make_unique<RecordToolBar>(QStringLiteral("Recorder")); }

  QTemporaryDir dir;
  QByteArray oldTmp;
  platform::msgbus::FakeBus bus;
  platform::FakeProgramLauncher launcher;
  FakePrompts prompts;
  std::mutex mutex;
  std::vector<Sent> sent;
  std::unique_ptr<platform::msgbus::Endpoint> recorder;
  std::unique_ptr<RecordToolBar> toolbar;
};

TEST_F(RecordToolBarTest, StartsAnAbsentRecorderAndTalksOnceItAppears) {
  makeToolbar();
  EXPECT_GE(toolbar->width(), 175);
  EXPECT_EQ(toolbar->height(), 48);
  // A new toolbar is idle: Stop is disabled and the clock reads zero, with each field padded to
  // two characters.
  EXPECT_FALSE(toolbar->stopAction()->isEnabled());
  EXPECT_EQ(toolbar->clockLabel()->text(), QStringLiteral(" 0: 0: 0"));
  ASSERT_NE(toolbar->windowId(), 0);
  // With no endpoint registered, recordStart launches the recorder program with the recording path
  // as its only argument and starts polling.
  toolbar->recordStart();
  ASSERT_EQ(launcher.starts.size(), 1);
  EXPECT_EQ(launcher.starts[0].path, appDirPath() + QStringLiteral("/Recorder/Recorder"));
  // Outside the board's session folder, which the board's close removes.
  const QString recording = privateTempRoot() + QStringLiteral("/zev_vedio.avi");
  EXPECT_EQ(RecordToolBar::recordingPath(), recording);
  EXPECT_TRUE(recording.startsWith(dir.filePath(QStringLiteral("system/zev-"))));
  EXPECT_FALSE(recording.startsWith(tempDir()));
  EXPECT_EQ(launcher.starts[0].arguments, QStringList{recording});
  EXPECT_TRUE(toolbar->pollTimer()->isActive());
  // A poll before the recorder registers sends nothing and keeps polling. Once it registers, the
  // next poll sends 1001 and then 1003, each carrying the toolbar's windowId, and stops the poll
  // timer.
  toolbar->timeoutRunRecorder();
  EXPECT_TRUE(commands().empty());
  startRecorder();
  toolbar->timeoutRunRecorder();
  const int64_t id = toolbar->windowId();
  EXPECT_EQ(commands(), (std::vector<Sent>{{1001, id}, {1003, id}}));
  EXPECT_FALSE(toolbar->pollTimer()->isActive());
}

TEST_F(RecordToolBarTest, RecordingRunsTheClockAndStopTellsTheRecorder) {
  startRecorder();
  makeToolbar();
  toolbar->recordStart();
  // The second recordStart is ignored: the log holds one 1001/1003 pair, and nothing is launched
  // because the endpoint already existed.
  toolbar->recordStart();  // twice: started once
  const int64_t id = toolbar->windowId();
  EXPECT_EQ(commands(), (std::vector<Sent>{{1001, id}, {1003, id}}));
  EXPECT_TRUE(launcher.starts.isEmpty());

  // Notification 1003 moves the toolbar into recording: the clock runs, Record is disabled and
  // Stop is enabled.
  notify(1003);
  EXPECT_TRUE(toolbar->clockTimer()->isActive());
  EXPECT_FALSE(toolbar->recordAction()->isEnabled());
  EXPECT_TRUE(toolbar->stopAction()->isEnabled());

  // Stop sends 1005 with lParam 0, halts the clock and returns the toolbar to idle.
  toolbar->stopAction()->trigger();
  EXPECT_EQ(commands().back(), (Sent{1005, 0}));
  EXPECT_FALSE(toolbar->clockTimer()->isActive());
  EXPECT_TRUE(toolbar->recordAction()->isEnabled());
  EXPECT_FALSE(toolbar->isStarted());

  // After stopping, the value of 1008 is shown in the clock label as a percentage.
  notify(1008, 45);
  EXPECT_EQ(toolbar->clockLabel()->text(), QStringLiteral("45%"));

  // Destroying the toolbar sends 1002 to the recorder.
  toolbar.reset();
  EXPECT_EQ(commands().back(), (Sent{1002, 0}));
}

TEST_F(RecordToolBarTest, FinishedRecordingIsCopiedWhereTheUserSays) {
  startRecorder();
  makeToolbar();
  toolbar->show();
  toolbar->recordStart();
  notify(1003);
  // The recorder's output is simulated by writing the file at recordingPath before the end
  // notification.
  QFile rec(RecordToolBar::recordingPath());
  ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
  rec.write("recording");
  rec.close();
  const QString target = dir.filePath(QStringLiteral("mine.avi"));
  // FakePrompts answers the next save dialog with this target.
  prompts.saves.push_back(SaveChoice{target, QString()});
  toolbar->recordStop();
  // A 1006 after a requested stop hides and resets the toolbar and asks once where to save,
  // starting in the home folder. It copies the file there, leaves the original in place and shows
  // no Information prompt.
  notify(1006);
  EXPECT_FALSE(toolbar->isVisible());
  EXPECT_FALSE(toolbar->stopAction()->isEnabled());
  EXPECT_EQ(toolbar->clockLabel()->text(), QStringLiteral(" 0: 0: 0"));
  ASSERT_EQ(prompts.count(FakePrompts::Kind::SaveFile), 1);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::SaveFile)->title, QStringLiteral("Save as"));
  EXPECT_EQ(prompts.last(FakePrompts::Kind::SaveFile)->detail, QDir::homePath());
  QFile out(target);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("recording"));
  EXPECT_TRUE(QFile::exists(RecordToolBar::recordingPath()));
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
}

// The recorder ended by itself (stopped from outside): the toolbar is idle
// again and the next start records.
TEST_F(RecordToolBarTest, AnEndWithoutStopLeavesTheToolbarIdle) {
  startRecorder();
  makeToolbar();
  toolbar->show();
  toolbar->recordStart();
  notify(1003);
  QFile rec(RecordToolBar::recordingPath());
  ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
  rec.close();
  // A 1006 with no Stop before it still returns the toolbar to idle. The next recordStart
  // therefore sends 1003 again, making two in the log.
  notify(1006);
  EXPECT_FALSE(toolbar->isStarted());
  EXPECT_FALSE(toolbar->clockTimer()->isActive());
  EXPECT_TRUE(toolbar->recordAction()->isEnabled());
  toolbar->show();
  toolbar->recordStart();
  const std::vector<Sent> sentNow = commands();
  EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), Sent{1003, toolbar->windowId()}), 2);
}

// The recorder says its end came early (ffmpeg failed or ended by itself):
// the toolbar resets as for any end, says the recording stopped early, and
// then offers what was recorded; an end that was asked for says nothing.
TEST_F(RecordToolBarTest, AnEndCutShortIsSaidBeforeTheSaveOffer) {
  // Value 0 is an ordinary end; value 1 marks an end cut short and adds an Information prompt
  // before the save offer. Each pass resets the toolbar and the endpoint at its end, so the next
  // pass registers and builds them anew.
  for (const int64_t value : {int64_t(0), int64_t(1)}) {
    SCOPED_TRACE(value);
    prompts.requests.clear();
    startRecorder();
    makeToolbar();
    toolbar->show();
    toolbar->recordStart();
    notify(1003);
    QFile rec(RecordToolBar::recordingPath());
    ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
    rec.write("cut short");
    rec.close();
    const QString target = dir.filePath(QStringLiteral("kept-%1.avi").arg(value));
    prompts.saves.push_back(SaveChoice{target, QString()});
    notify(1006, value);
    // Only the kinds of request and their order are compared, taken from every request since the
    // pass began.
    QList<FakePrompts::Kind> asked;
    for (const FakePrompts::Request& r : prompts.requests) asked << r.kind;
    if (value == 0) {
      EXPECT_EQ(asked, QList<FakePrompts::Kind>{FakePrompts::Kind::SaveFile});
    } else {
      EXPECT_EQ(asked, (QList<FakePrompts::Kind>{FakePrompts::Kind::Information, FakePrompts::Kind::SaveFile}));
      ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
      EXPECT_TRUE(prompts.last(FakePrompts::Kind::Information)->detail.contains(QStringLiteral("stopped early")));
    }
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(toolbar->isStarted());
    EXPECT_TRUE(toolbar->recordAction()->isEnabled());
    EXPECT_FALSE(toolbar->stopAction()->isEnabled());
    EXPECT_EQ(toolbar->clockLabel()->text(), QStringLiteral(" 0: 0: 0"));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("cut short"));
    toolbar.reset();
    recorder.reset();
  }
}

// Stopped, but the recorder found the file not whole (ffmpeg could not write
// its end): said with the recorder's reason, then what there is offered.
TEST_F(RecordToolBarTest, ARecordingWhoseEndWasNotWrittenIsSaidWithItsReason) {
  startRecorder();
  makeToolbar();
  toolbar->show();
  toolbar->recordStart();
  notify(1003);
  QFile rec(RecordToolBar::recordingPath());
  ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
  rec.write("no end");
  rec.close();
  toolbar->recordStop();
  const QString target = dir.filePath(QStringLiteral("kept.avi"));
  prompts.saves.push_back(SaveChoice{target, QString()});
  // kNotWhole with a reason string gives an Information prompt that quotes the reason, followed by
  // the save offer, and the watch timer stops.
  notify(1006, RecordToolBar::kNotWhole, "No space left on device");
  QList<FakePrompts::Kind> asked;
  for (const FakePrompts::Request& r : prompts.requests) asked << r.kind;
  EXPECT_EQ(asked, (QList<FakePrompts::Kind>{FakePrompts::Kind::Information, FakePrompts::Kind::SaveFile}));
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  const QString said = prompts.last(FakePrompts::Kind::Information)->detail;
  EXPECT_TRUE(said.contains(QStringLiteral("could not be written: No space left on device"))) << said.toStdString();
  EXPECT_FALSE(toolbar->watchTimer()->isActive());
  QFile out(target);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), QByteArray("no end"));
}

// The recorder program dies while it records (killed, crashed): the toolbar
// watches it for the whole recording, stops its clock, waits for its ffmpeg
// to finish the file, says the recording stopped early and offers what was
// recorded, before Record could start a recording over it. Also when Stop
// is pressed before the watch noticed. An end that still comes is not said
// twice.
TEST_F(RecordToolBarTest, ARecorderThatDiesIsSaidAndWhatItRecordedOffered) {
  // Runs once with the watch noticing the death and once with Stop pressed first. Both runs must
  // end with the same prompts and the same idle state.
  for (const bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "Stop pressed first" : "noticed by the watch");
    prompts.requests.clear();
    launcher.starts.clear();
    startRecorder();
    makeToolbar();
    toolbar->show();
    toolbar->recordStart();
    EXPECT_TRUE(toolbar->watchTimer()->isActive());
    // Its ffmpeg, still finishing the file once the recorder is gone.
    QProcess ffmpeg;
    // A long-running child process whose pid is sent as the value of 1003. The toolbar waits for
    // that pid to end before it offers the file.
    ffmpeg.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(ffmpeg.waitForStarted());
    notify(1003, ffmpeg.processId());
    QFile rec(RecordToolBar::recordingPath());
    ASSERT_TRUE(rec.open(QIODevice::WriteOnly));
    rec.write("recorded");
    rec.close();
    // Three clock ticks, then a watch while the endpoint still exists, which leaves the clock
    // running.
    for (int i = 0; i < 3; ++i) toolbar->recordTime();
    toolbar->watchRecorder();  // there: nothing changes
    EXPECT_TRUE(toolbar->clockTimer()->isActive());

    // Dropping the endpoint removes the recorder from the bus.
    recorder.reset();
    if (stopFirst) {
      toolbar->stopAction()->trigger();
      // Not yet idle: Record starts nothing over the recording.
      toolbar->recordStart();
      EXPECT_TRUE(launcher.starts.isEmpty());
    }
    // The first watch after the endpoint is gone stops the clock. Further watches prompt nothing
    // while the child process still runs.
    toolbar->watchRecorder();
    EXPECT_FALSE(toolbar->clockTimer()->isActive()) << "the clock counts on";
    toolbar->watchRecorder();
    toolbar->watchRecorder();
    EXPECT_TRUE(prompts.requests.isEmpty()) << "offered while ffmpeg still writes";
    ffmpeg.kill();
    ASSERT_TRUE(ffmpeg.waitForFinished());
    const QString target = dir.filePath(QStringLiteral("rescued-%1.avi").arg(stopFirst));
    prompts.saves.push_back(SaveChoice{target, QString()});
    // Once the process has ended, the next watch says the recording stopped early and offers it.
    // It then leaves the toolbar idle with the watch timer stopped.
    toolbar->watchRecorder();
    QList<FakePrompts::Kind> asked;
    for (const FakePrompts::Request& r : prompts.requests) asked << r.kind;
    EXPECT_EQ(asked, (QList<FakePrompts::Kind>{FakePrompts::Kind::Information, FakePrompts::Kind::SaveFile}));
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
    EXPECT_TRUE(prompts.last(FakePrompts::Kind::Information)->detail.contains(QStringLiteral("stopped early")));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("recorded"));
    EXPECT_FALSE(toolbar->watchTimer()->isActive());
    EXPECT_FALSE(toolbar->isStarted());
    EXPECT_TRUE(toolbar->recordAction()->isEnabled());
    EXPECT_FALSE(toolbar->stopAction()->isEnabled());
    EXPECT_EQ(toolbar->clockLabel()->text(), QStringLiteral(" 0: 0: 0"));
    // The end it sent as it died: already said.
    notify(1006, 0);
    EXPECT_EQ(prompts.requests.size(), 2);
    toolbar.reset();
  }
}

TEST_F(RecordToolBarTest, FailedCopyIsReportedAndKeepsTheOldFile) {
  makeToolbar();
  // A recording that cannot be read.
  ASSERT_TRUE(QDir().mkpath(RecordToolBar::recordingPath()));
  const QString target = dir.filePath(QStringLiteral("old.avi"));
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  prompts.saves.push_back(SaveChoice{target, QString()});
  // No recorder is registered here; the 1006 notification alone brings the save offer.
  notify(1006);
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  // The Information prompt names the recording path and the old target keeps its contents. dir
  // holds only one file, so no partial copy was left beside the target.
  EXPECT_TRUE(prompts.last(FakePrompts::Kind::Information)->detail.contains(RecordToolBar::recordingPath()));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The recorder removes the old file before it starts ffmpeg, and reports
// the end at once when ffmpeg cannot start.
TEST_F(RecordToolBarTest, AnEndWithoutARecordingNamesFfmpegAndKeepsTheToolbar) {
  startRecorder();
  makeToolbar();
  toolbar->show();
  toolbar->recordStart();
  // A 1006 with no 1003 and no file gives no save offer. Instead an Information prompt and the
  // clock label mention ffmpeg, and the toolbar stays visible.
  notify(1006);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::SaveFile), 0);
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_TRUE(prompts.last(FakePrompts::Kind::Information)->detail.contains(QStringLiteral("ffmpeg")));
  EXPECT_TRUE(toolbar->isVisible());
  EXPECT_TRUE(toolbar->clockLabel()->text().contains(QStringLiteral("ffmpeg")));
  // Back at idle: Record starts again.
  EXPECT_FALSE(toolbar->isStarted());
  EXPECT_TRUE(toolbar->recordAction()->isEnabled());
  EXPECT_FALSE(toolbar->stopAction()->isEnabled());
  toolbar->recordAction()->trigger();
  const std::vector<Sent> sentNow = commands();
  // Two 1003 commands, one from each start.
  EXPECT_EQ(std::count(sentNow.begin(), sentNow.end(), Sent{1003, toolbar->windowId()}), 2);
}

TEST_F(RecordToolBarTest, NoPrivateFolderNoRecorder) {
  // The private folder's name is taken by a file: nothing is recorded anywhere else.
  QFile taken(dir.filePath(QStringLiteral("system/zev-%1").arg(::geteuid())));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  EXPECT_TRUE(RecordToolBar::recordingPath().isEmpty());
  makeToolbar();
  // With no path, recordStart launches nothing, does not poll and reports once through an
  // Information prompt.
  toolbar->recordStart();
  EXPECT_TRUE(launcher.starts.isEmpty());
  EXPECT_FALSE(toolbar->isStarted());
  EXPECT_FALSE(toolbar->pollTimer()->isActive());
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
}

TEST_F(RecordToolBarTest, ARecorderThatNeverComesIsGivenUp) {
  makeToolbar();
  // With no recorder, the start request enables Stop at once. Stopping cancels polling and returns
  // the toolbar to idle.
  toolbar->recordStart();
  // Stop is there from the start request and calls it off.
  EXPECT_TRUE(toolbar->stopAction()->isEnabled());
  toolbar->stopAction()->trigger();
  EXPECT_FALSE(toolbar->pollTimer()->isActive());
  EXPECT_FALSE(toolbar->isStarted());
  EXPECT_TRUE(toolbar->recordAction()->isEnabled());

  // The second start launches again. kMaxPolls-1 fruitless polls keep the poll going; the next one
  // gives up and leaves the clock label changed from its zero reading. A third start then launches
  // once more.
  toolbar->recordStart();
  EXPECT_EQ(launcher.starts.size(), 2);
  for (int i = 0; i < RecordToolBar::kMaxPolls - 1; ++i) toolbar->timeoutRunRecorder();
  EXPECT_TRUE(toolbar->pollTimer()->isActive());
  toolbar->timeoutRunRecorder();  // about 30 s
  EXPECT_FALSE(toolbar->pollTimer()->isActive());
  EXPECT_FALSE(toolbar->isStarted());
  EXPECT_TRUE(toolbar->recordAction()->isEnabled());
  EXPECT_NE(toolbar->clockLabel()->text(), QStringLiteral(" 0: 0: 0"));
  toolbar->recordStart();
  EXPECT_EQ(launcher.starts.size(), 3);
}

TEST_F(RecordToolBarTest, ClockText) {
  makeToolbar();
  struct Case {
    int seconds;
    const char* text;
  };
  // Each recordTime call adds one second. 3725 s is 1 h 2 min 5 s, shown as " 1: 2: 5" with each
  // field right-aligned in two characters.
  for (const Case& c : {Case{59, " 0: 0:59"}, Case{60, " 0: 1: 0"}, Case{3600, " 1: 0: 0"}, Case{3725, " 1: 2: 5"}}) {
    // A fresh toolbar per case, so ticks do not carry over from one case to the next.
    RecordToolBar t(QStringLiteral("Recorder"));
    for (int i = 0; i < c.seconds; ++i) t.recordTime();
    EXPECT_EQ(t.clockLabel()->text(), QString::fromLatin1(c.text)) << c.seconds;
  }
}

}  // namespace
