#include "board/classroom/capture/recorder/screen_recorder.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/msgbus/msgbus.h"

namespace {
constexpr uint32_t kNotify = 2128;
constexpr int kSendTimeoutMs = 3000;
// A message the toolbar ignores: only whether its endpoint answers counts.
constexpr uint32_t kProbe = 0;
constexpr int kProbeTimeoutMs = 1000;
const char kFfmpeg[] = "/usr/bin/ffmpeg";

// Runs in the single-threaded child until ffmpeg ends, and ends as ffmpeg
// did: the first TERM (a stop, or this program's end) is passed on, later
// ones are not. ffmpeg takes a second signal as leave at once, and leaves
// the file without its end.
[[noreturn]] void guardFfmpeg(pid_t ffmpeg, const sigset_t& waited) {
  // Qt's start pipe among them: the start is told once ffmpeg runs.
  if (::close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  bool passed = false;
  for (;;) {
    siginfo_t info;
    const int sig = ::sigwaitinfo(&waited, &info);
    if (sig == SIGTERM && !passed) {
      passed = true;
      ::kill(ffmpeg, SIGTERM);
    }
    int status = 0;
    const pid_t ended = ::waitpid(ffmpeg, &status, WNOHANG);
    if (ended < 0 && errno == ECHILD) ::_exit(127);
    if (ended != ffmpeg) continue;
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int by = WTERMSIG(status);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(by, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, by);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), by);
    ::_exit(128 + by);
  }
}

// ffmpeg gets one SIGTERM when this program ends in any way, a crash or
// SIGKILL included, and ends the recording with the file's index. Its death
// signal comes from a single-threaded guard between the two: with this
// program as its parent, it came once for each of this program's threads,
// as ffmpeg passed from one ending thread to the next.
class FfmpegProcess final : public QProcess {
 public:
  explicit FfmpegProcess(QObject* parent) : QProcess(parent), parent_(::getpid()) {}

 protected:
  void setupChildProcess() override {
    // Only calls safe in a forked child from here on.
    sigset_t waited, before;
    sigemptyset(&waited);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &waited, &before);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    // Neither this program's TERM handler nor an ignored SIGCHLD carries
    // over; its INT and HUP handlers would write to a pipe closed here and
    // swallow the signal, where a plain end of the guard ends ffmpeg.
    for (const int sig : {SIGTERM, SIGCHLD, SIGINT, SIGHUP}) ::sigaction(sig, &plain, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // This program may have ended before the line above.
    if (::getppid() != parent_) ::_exit(1);
    // A group of the guard and ffmpeg: a hard stop ends both.
    ::setpgid(0, 0);
    const pid_t guard = ::getpid();
    // _Fork: no fork handlers, whose locks another thread of this program may hold.
    const pid_t ffmpeg = ::_Fork();
    if (ffmpeg < 0) ::_exit(127);
    if (ffmpeg > 0) guardFfmpeg(ffmpeg, waited);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != guard) ::_exit(1);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }

 private:
  const pid_t parent_;
};

}  // namespace

ScreenRecorder::ScreenRecorder(platform::msgbus::Bus& bus, const QString& output, const QString& display,
                               const QString& size, QObject* parent)
    : QObject(parent),
      bus_(bus),
      output_(output),
      display_(display),
      size_(size),
      program_(QString::fromLatin1(kFfmpeg)),
      check_(new QTimer(this)) {
  connect(check_, &QTimer::timeout, this, &ScreenRecorder::checkToolbar);
  check_->start(kCheckMs);
  unclaimed_.start();
}

ScreenRecorder::~ScreenRecorder() {
  if (!ffmpeg_) return;
  ffmpeg_->disconnect(this);
  endFfmpeg();
}

void ScreenRecorder::stopFfmpeg() {
  stopAsked_ = true;
  ffmpeg_->terminate();
}

void ScreenRecorder::endFfmpeg() {
  if (!ffmpeg_ || ffmpeg_->state() == QProcess::NotRunning) return;
  stopFfmpeg();
  if (!ffmpeg_->waitForFinished(5000)) {
    // The guard alone would leave an ffmpeg deaf to its stop running on.
    if (const qint64 guard = ffmpeg_->processId(); guard > 0) ::kill(-pid_t(guard), SIGKILL);
    ffmpeg_->kill();
    ffmpeg_->waitForFinished(-1);
  }
}

QStringList ScreenRecorder::arguments() const {
  return {QStringLiteral("-y"),         QStringLiteral("-f"),         QStringLiteral("x11grab"),
          QStringLiteral("-framerate"), QString::number(kFrameRate),  QStringLiteral("-video_size"),
          size_,                        QStringLiteral("-i"),         display_,
          QStringLiteral("-c:v"),       QStringLiteral("mpeg4"),      QStringLiteral("-q:v"),
          QStringLiteral("5"),          QStringLiteral("-vsync"),     QStringLiteral("cfr"),
          QStringLiteral("-nostats"),   QStringLiteral("-progress"),  QStringLiteral("pipe:1"),
          output_};
}

bool ScreenRecorder::isRecording() const { return ffmpeg_ && ffmpeg_->state() != QProcess::NotRunning; }

qint64 ScreenRecorder::ffmpegPid() const { return isRecording() ? ffmpeg_->processId() : 0; }

void ScreenRecorder::notify(int64_t code, int64_t value, const QString& reason) {
  if (toolbar_) bus_.SendMessage(toolbar_, kNotify, code, value, reason.toUtf8().toStdString(), kSendTimeoutMs);
}

void ScreenRecorder::command(qint64 code, qint64 value) {
  if (releasing_) return;
  switch (code) {
    case 1001:
      toolbar_ = value;
      break;
    case 1003:
      if (value) toolbar_ = value;
      if (isRecording()) return;
      delete ffmpeg_;
      ffmpeg_ = new FfmpegProcess(this);
      ffmpeg_->setStandardInputFile(QProcess::nullDevice());
      // Read as it comes: a failed write is told there, also one ffmpeg exits 0 after.
      connect(ffmpeg_, &QProcess::readyReadStandardError, this, [this] { log_.add(ffmpeg_->readAllStandardError()); });
      // Started is reported once the first frame is in: ffmpeg takes a while to begin.
      connect(ffmpeg_, &QProcess::readyReadStandardOutput, this, [this] {
        while (ffmpeg_->canReadLine()) {
          const QByteArray line = ffmpeg_->readLine().trimmed();
          if (!line.startsWith("frame=")) continue;
          const qint64 frame = line.mid(6).toLongLong();
          frames_ = std::max(frames_, frame);
          if (!announced_ && frame > 0) {
            announced_ = true;
            // With its guard's id: the toolbar waits for it when this program is gone.
            notify(1003, ffmpeg_->processId());
          }
        }
        // Progress has no long lines; a line without end is not kept.
        if (ffmpeg_->bytesAvailable() > 4096) ffmpeg_->readAll();
      });
      log_ = videooutput::FfmpegLog();
      frames_ = 0;
      announced_ = false;
      stopAsked_ = false;
      connect(ffmpeg_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
              [this](int code, QProcess::ExitStatus status) { finished(code, int(status)); });
      // No file left from before: the toolbar reads a missing file as a recording that never started.
      QFile::remove(output_);
      ffmpeg_->start(program_, arguments());
      if (!ffmpeg_->waitForStarted(5000)) {
        // Nothing to record with: the toolbar hears the end at once.
        notify(1006, 0);
        return;
      }
      break;
    case 1005:
      if (!isRecording()) return;
      notify(1008, 0);
      stopFfmpeg();
      break;
    case 1002:
      toolbar_ = 0;
      release();
      break;
    default:
      break;
  }
}

void ScreenRecorder::release() {
  if (releasing_) return;
  releasing_ = true;
  check_->stop();
  if (isRecording()) stopFfmpeg();
  else emit released();
}

void ScreenRecorder::shutdown() {
  // Synchronously, since the program ends right after: the toolbar still
  // hears the end while ffmpeg writes the file.
  endFfmpeg();
  toolbar_ = 0;
  release();
}

void ScreenRecorder::checkToolbar() {
  if (releasing_) return;
  if (!toolbar_) {
    // Started by a board that never got as far as registering.
    if (unclaimed_.elapsed() >= unclaimedMs_) release();
    return;
  }
  const platform::msgbus::SendResult r = bus_.SendMessage(toolbar_, kProbe, 0, 0, std::string(), kProbeTimeoutMs);
  // A busy board answers late, a gone one not at all: only absence ends us.
  if (r.status == platform::msgbus::SendStatus::NoSuchEndpoint) {
    toolbar_ = 0;
    release();
  }
}

void ScreenRecorder::finished(int exitCode, int exitStatus) {
  if (ffmpeg_) {
    ffmpeg_->readAllStandardOutput();
    log_.add(ffmpeg_->readAllStandardError());
  }
  // ffmpeg answers the TERM of a stop with 255 (or 0); any other end (a full
  // disk, a display gone, a crash) may have cut the file short.
  const bool asked = stopAsked_ && exitStatus == QProcess::NormalExit && (exitCode == 0 || exitCode == 255);
  int64_t value = 0;
  QString reason;
  if (!asked) {
    value = kEndedEarly;
    reason = log_.reason();
  } else {
    // Asked for, yet not whole when ffmpeg could not write the file's end:
    // the file is judged, not the exit.
    const videooutput::Verdict verdict =
        videooutput::judge(output_, true, log_, frames_, videooutput::probeProgram(program_));
    if (!verdict.whole) {
      value = kNotWhole;
      reason = verdict.reason;
    }
  }
  notify(1008, 100);
  notify(1006, value, reason);
  if (releasing_) emit released();
}
