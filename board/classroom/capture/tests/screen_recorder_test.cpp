// The recorder's own lifetime: it ends with the toolbar it answers to, and
// ffmpeg ends with it. ffmpeg is stood in for by a script that waits.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <vector>

#include "board/classroom/capture/recorder/screen_recorder.h"
#include "platform/msgbus/msgbus.h"
#include "testing/support/timing.h"

namespace {

bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

class ScreenRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Writes the file and waits; a TERM ends it as it ends ffmpeg.
    const QString script = dir.filePath(QStringLiteral("ffmpeg"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntrap 'exit 0' TERM\nfor last; do :; done\necho recording > \"$last\"\necho frame=1\n"
            "while :; do sleep 0.05; done\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ffmpeg = script;
    // ffprobe beside it, answering the frames it finds with what the test wrote.
    QFile probe(dir.filePath(QStringLiteral("ffprobe")));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("#!/bin/sh\ncat '" + QFile::encodeName(dir.filePath(QStringLiteral("frames"))) + "'\n");
    probe.close();
    probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setProbeAnswer("1000");
    std::string error;
    toolbar = bus.Register(std::string(), [this](const platform::msgbus::Message& m) -> int64_t {
      std::lock_guard<std::mutex> lock(mutex);
      if (m.msg == 2128) notes.push_back(m.wParam);
      if (m.msg == 2128 && m.wParam == 1006) {
        ends.push_back(m.lParam);
        reasons.push_back(QString::fromStdString(m.bytes));
      }
      return 1;
    }, &error);
    ASSERT_TRUE(toolbar);
  }
  void setProbeAnswer(const QByteArray& answer) {
    QFile f(dir.filePath(QStringLiteral("frames")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(answer + "\n");
  }
  std::unique_ptr<ScreenRecorder> makeRecorder() {
    auto r = std::make_unique<ScreenRecorder>(bus, dir.filePath(QStringLiteral("out.avi")), QStringLiteral(":0"),
                                              QStringLiteral("64x48"));
    r->setProgram(ffmpeg);
    return r;
  }
  void startRecording(ScreenRecorder& r) {
    r.command(1001, toolbar->Id());
    r.command(1003, toolbar->Id());
    ASSERT_TRUE(r.isRecording());
    // Started is told once the first frame is in.
    ASSERT_TRUE(waitUntil([&] { return heard() == std::vector<int64_t>{1003}; }));
  }
  // Until `done`, or a minute (widened by the timing scale) has passed.
  static bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
    return testsupport::PollUntil(done, testsupport::Scaled(ms), [] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    });
  }
  std::vector<int64_t> heard() {
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
  }
  // The values of the ends (1006) heard.
  std::vector<int64_t> endValues() {
    std::lock_guard<std::mutex> lock(mutex);
    return ends;
  }

  QTemporaryDir dir;
  QString ffmpeg;
  platform::msgbus::FakeBus bus;
  std::unique_ptr<platform::msgbus::Endpoint> toolbar;
  std::mutex mutex;
  std::vector<int64_t> notes;
  std::vector<int64_t> ends;
  std::vector<QString> reasons;
};

TEST_F(ScreenRecorderTest, RecordsAtTheEditorsFrameRate) {
  auto r = makeRecorder();
  const QStringList args = r->arguments();
  const int at = args.indexOf(QStringLiteral("-framerate"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(args.value(at + 1), QStringLiteral("25"));
}

TEST_F(ScreenRecorderTest, AToolbarThatIsGoneEndsTheRecordingAndTheProgram) {
  auto r = makeRecorder();
  QSignalSpy released(r.get(), &ScreenRecorder::released);
  startRecording(*r);
  const qint64 pid = r->ffmpegPid();
  ASSERT_TRUE(alive(pid));
  r->checkToolbar();  // still there: nothing changes
  EXPECT_TRUE(r->isRecording());
  EXPECT_EQ(released.count(), 0);

  toolbar.reset();
  r->checkToolbar();
  ASSERT_TRUE(waitUntil([&] { return released.count() == 1; }));
  EXPECT_FALSE(r->isRecording());
  EXPECT_FALSE(alive(pid));
  // The recording is kept: ffmpeg was ended as a stop ends it.
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out.avi"))));
}

TEST_F(ScreenRecorderTest, ARecorderNobodyRegistersWithEnds) {
  auto r = makeRecorder();
  QSignalSpy released(r.get(), &ScreenRecorder::released);
  r->setUnclaimedMs(0);
  r->checkToolbar();
  EXPECT_EQ(released.count(), 1);
}

TEST_F(ScreenRecorderTest, ShutdownFinishesTheRecordingAndTellsTheToolbar) {
  auto r = makeRecorder();
  QSignalSpy released(r.get(), &ScreenRecorder::released);
  startRecording(*r);
  const qint64 pid = r->ffmpegPid();
  r->shutdown();
  EXPECT_FALSE(alive(pid));
  EXPECT_EQ(released.count(), 1);
  const std::vector<int64_t> n = heard();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back(), 1006);
  EXPECT_EQ(std::count(n.begin(), n.end(), 1006), 1);
  // Later commands are not carried out.
  r->command(1003, toolbar->Id());
  EXPECT_FALSE(r->isRecording());
}

TEST_F(ScreenRecorderTest, DestroyedWhileRecordingEndsFfmpeg) {
  auto r = makeRecorder();
  startRecording(*r);
  const qint64 pid = r->ffmpegPid();
  ASSERT_TRUE(alive(pid));
  r.reset();
  EXPECT_FALSE(alive(pid));
}

// The end says whether it was asked for and whole: ffmpeg ending on the
// stop's TERM (with 0, or the 255 ffmpeg gives after a signal) with a file
// that holds what it recorded is a whole end; ffmpeg ending by itself (a full
// disk: it fails; a display gone: it ends) or failing after the stop is an
// early end; ffmpeg ending as asked but telling it could not write the
// file's end (it still exits 0), or a file with fewer frames than ffmpeg
// recorded, is a recording that is not whole, and the reason comes with it.
TEST_F(ScreenRecorderTest, TheEndSaysWhetherTheRecordingWasCutShort) {
  const struct {
    const char* name;
    const char* onTerm;   // the script's answer to TERM
    const char* ownEnd;   // what it does after the first frame; empty: waits
    bool stop;            // Stop is pressed
    const char* probe;    // the frames ffprobe finds
    int64_t value;
    const char* reason;   // in the end's bytes
  } cases[] = {
      {"stopped, ends with 0", "exit 0", "", true, "3", 0, ""},
      {"stopped, ends with 255", "exit 255", "", true, "3", 0, ""},
      {"stopped, fails writing the end", "exit 1", "", true, "3", ScreenRecorder::kEndedEarly, ""},
      {"fails by itself", "exit 0", "echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1", false,
       "3", ScreenRecorder::kEndedEarly, "No space left on device"},
      {"ends by itself", "exit 0", "exit 0", false, "3", ScreenRecorder::kEndedEarly, ""},
      {"stopped, its end not written, exits 0",
       "echo \"Error writing trailer of $last: No space left on device\" >&2; exit 0", "", true, "3",
       ScreenRecorder::kNotWhole, "No space left on device"},
      {"stopped, its end not written, exits 255",
       "echo \"Error writing trailer of $last: No space left on device\" >&2; exit 255", "", true, "3",
       ScreenRecorder::kNotWhole, "No space left on device"},
      {"stopped, fewer frames in the file than recorded", "exit 0", "", true, "2", ScreenRecorder::kNotWhole,
       "2 of 3 frames"},
      {"stopped, the file unreadable", "exit 0", "", true, "", ScreenRecorder::kNotWhole, "cannot be read"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      notes.clear();
      ends.clear();
      reasons.clear();
    }
    setProbeAnswer(c.probe);
    const QString script = dir.filePath(QStringLiteral("ffmpeg-%1").arg(++n));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("#!/bin/sh\nfor last; do :; done\ntrap '") + c.onTerm + "' TERM\necho recording > \"$last\"\n" +
            "echo frame=1\necho frame=3\n" + c.ownEnd + "\nwhile :; do sleep 0.05; done\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto r = makeRecorder();
    r->setProgram(script);
    r->command(1001, toolbar->Id());
    r->command(1003, toolbar->Id());
    // A script that ends at once may end before its first frame is heard.
    if (c.stop) {
      ASSERT_TRUE(waitUntil([&] { return heard() == std::vector<int64_t>{1003}; }));
      r->command(1005, 0);
    }
    ASSERT_TRUE(waitUntil([&] { return !endValues().empty(); }));
    EXPECT_EQ(endValues().size(), 1u);
    EXPECT_EQ(endValues().front(), c.value);
    std::lock_guard<std::mutex> lock(mutex);
    if (*c.reason) EXPECT_TRUE(reasons.front().contains(QLatin1String(c.reason))) << reasons.front().toStdString();
    if (c.value == 0) EXPECT_TRUE(reasons.front().isEmpty()) << reasons.front().toStdString();
    EXPECT_FALSE(reasons.front().contains(QStringLiteral("out.avi"))) << "the reason, not the file's name";
    EXPECT_FALSE(r->isRecording());
  }
}

// A signal waiting for process `pid` (its pending sets in /proc).
bool signalPending(qint64 pid, int sig) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  const quint64 bit = quint64(1) << (sig - 1);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:"))
      if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) return true;
  return false;
}

void caught(int) {}

// ffmpeg hears one TERM however many come: a stop followed by the
// recorder's end (whose death signal comes once for each of its threads),
// the guard between them killed outright, or interrupted while the
// recorder catches INT (as the recorder program does). ffmpeg leaves the
// file without its end on a second signal.
TEST_F(ScreenRecorderTest, FfmpegHearsOneEndSignalOnly) {
  enum End { ThreeTerms, GuardKilled, GuardInterrupted };
  for (const End how : {ThreeTerms, GuardKilled, GuardInterrupted}) {
    SCOPED_TRACE(how == ThreeTerms ? "three TERMs" : how == GuardKilled ? "the guard killed" : "the guard interrupted");
    struct sigaction catching = {}, before = {};
    catching.sa_handler = caught;
    if (how == GuardInterrupted) {
      ASSERT_EQ(::sigaction(SIGINT, &catching, &before), 0);
    }
    const QString terms = dir.filePath(QStringLiteral("terms"));
    const QString end = dir.filePath(QStringLiteral("end"));
    const QString ended = dir.filePath(QStringLiteral("ended"));
    QFile::remove(terms);
    QFile::remove(end);
    QFile::remove(ended);
    const QString script = dir.filePath(QStringLiteral("ffmpeg-counting"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor last; do :; done\nn=0\ntrap 'n=$((n+1)); echo $n > \"" + QFile::encodeName(terms) +
            "\"' TERM\necho recording > \"$last\"\necho frame=1\nwhile [ ! -e '" + QFile::encodeName(end) +
            "' ]; do sleep 0.05; done\n: > '" + QFile::encodeName(ended) + "'\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
      std::lock_guard<std::mutex> lock(mutex);
      notes.clear();
      ends.clear();
    }
    auto r = makeRecorder();
    r->setProgram(script);
    startRecording(*r);
    const qint64 guard = r->ffmpegPid();
    ASSERT_TRUE(alive(guard));
    const auto heardTerms = [&] {
      QFile t(terms);
      return t.open(QIODevice::ReadOnly) ? t.readAll().trimmed() : QByteArray();
    };
    if (how == GuardInterrupted) {
      ::sigaction(SIGINT, &before, nullptr);
      ASSERT_EQ(::kill(pid_t(guard), SIGINT), 0);
    } else if (how == GuardKilled) {
      ASSERT_EQ(::kill(pid_t(guard), SIGKILL), 0);
    } else {
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::kill(pid_t(guard), SIGTERM), 0);
        // Taken by the guard before the next.
        ASSERT_TRUE(waitUntil([&] { return !signalPending(guard, SIGTERM); }));
      }
    }
    ASSERT_TRUE(waitUntil([&] { return !heardTerms().isEmpty(); })) << "ffmpeg heard no TERM";
    QFile(end).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !endValues().empty() && QFile::exists(ended); }));
    EXPECT_EQ(heardTerms(), QByteArray("1"));
  }
}

// Running and not a zombie waiting to be reaped.
bool running(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// An ffmpeg that ignores its stop (hung on a dead display or disk) is
// ended by force when the recorder goes, not left running on its own once
// its guard is killed.
TEST_F(ScreenRecorderTest, AnFfmpegDeafToItsStopEndsWithTheRecorder) {
  const QString pidFile = dir.filePath(QStringLiteral("ffmpeg-pid"));
  const QString script = dir.filePath(QStringLiteral("ffmpeg-deaf"));
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\ntrap '' TERM INT HUP\nfor last; do :; done\necho $$ > '" + QFile::encodeName(pidFile) +
          "'\necho recording > \"$last\"\necho frame=1\nexec sleep 600\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto r = makeRecorder();
  r->setProgram(script);
  startRecording(*r);
  qint64 ffmpegPid = 0;
  ASSERT_TRUE(waitUntil([&] {
    QFile p(pidFile);
    return p.open(QIODevice::ReadOnly) && (ffmpegPid = p.readAll().trimmed().toLongLong()) > 0;
  }));
  ASSERT_TRUE(running(ffmpegPid));
  r.reset();
  EXPECT_TRUE(waitUntil([&] { return !running(ffmpegPid); })) << "ffmpeg ran on after the recorder";
  if (running(ffmpegPid)) ::kill(pid_t(ffmpegPid), SIGKILL);
}

TEST_F(ScreenRecorderTest, MissingFfmpegReportsTheEndAtOnce) {
  auto r = makeRecorder();
  r->setProgram(dir.filePath(QStringLiteral("no-such-ffmpeg")));
  QFile old(dir.filePath(QStringLiteral("out.avi")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  r->command(1001, toolbar->Id());
  r->command(1003, toolbar->Id());
  EXPECT_EQ(heard(), std::vector<int64_t>{1006});
  // The old recording is gone, so the toolbar knows nothing was recorded.
  EXPECT_FALSE(old.exists());
}

}  // namespace
