#include "board/classroom/capture/record_toolbar.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "platform/hard_end.h"
#include "platform/msgbus/msgbus.h"
#include "platform/prompts/prompts.h"
#include "platform/starter/program_starter.h"

namespace {

const char kRecorderTitle[] = "KervinRecorder";
// A send waits at most this long for the recorder's answer.
constexpr int kSendTimeoutMs = 3000;

platform::msgbus::Bus*& installedBus() {
  static platform::msgbus::Bus* bus = nullptr;
  return bus;
}

}  // namespace

void RecordToolBar::setBus(platform::msgbus::Bus* bus) { installedBus() = bus; }

platform::msgbus::Bus* RecordToolBar::bus() {
  if (installedBus()) return installedBus();
  static std::unique_ptr<platform::msgbus::Bus> socketBus = platform::msgbus::OpenSocketBus();
  return socketBus.get();
}

// Beside the session folders, not in this board's own: the close removes
// that folder before the recorder has finished writing.
QString RecordToolBar::recordingPath() {
  const QString root = privateTempRoot();
  return root.isEmpty() ? QString() : root + QStringLiteral("/zev_vedio.avi");
}

QString RecordToolBar::clockText(int hours, int minutes, int seconds) {
  return QStringLiteral("%1:%2:%3").arg(hours, 2).arg(minutes, 2).arg(seconds, 2);
}

RecordToolBar::RecordToolBar(const QString& title, QWidget* parent, platform::msgbus::Bus* bus)
    : QToolBar(title, parent),
      bus_(bus ? bus : RecordToolBar::bus()),
      clockTimer_(new QTimer(this)),
      pollTimer_(new QTimer(this)),
      watchTimer_(new QTimer(this)) {
  clockTimer_->setInterval(1000);
  pollTimer_->setInterval(1500);
  connect(clockTimer_, &QTimer::timeout, this, &RecordToolBar::recordTime);
  connect(pollTimer_, &QTimer::timeout, this, &RecordToolBar::timeoutRunRecorder);
  watchTimer_->setInterval(kWatchMs);
  connect(watchTimer_, &QTimer::timeout, this, &RecordToolBar::watchRecorder);
  recordAction_ = addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_record.png")),
                            translateText(241, QStringLiteral("Record")));
  stopAction_ = addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_stop.png")), translateText(244, QStringLiteral("Stop")));
  stopAction_->setEnabled(false);
  connect(recordAction_, &QAction::triggered, this, &RecordToolBar::recordStart);
  connect(stopAction_, &QAction::triggered, this, &RecordToolBar::recordStop);
  clockLabel_ = new QLabel(this);
  clockLabel_->setFixedSize(110, 40);
  addWidget(clockLabel_);
  setIconSize(QSize(34, 32));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  showClock();
  // 175 x 48, or wider where the style's buttons leave the clock no room.
  resize(std::max(175, sizeHint().width()), 48);

  // Each notification is acknowledged at once and handled on the UI thread
  // afterwards: the save offer waits on the user, the recorder must not.
  if (platform::msgbus::Bus* b = bus_) {
    std::string error;
    QPointer<RecordToolBar> self(this);
    endpoint_ = b->Register(std::string(), [self](const platform::msgbus::Message& m) -> int64_t {
      if (m.msg != kRecorderNotify) return 0;
      const int code = int(m.wParam);
      const qint64 value = m.lParam;
      // A few words of why; more is not read.
      const QString reason = QString::fromUtf8(QByteArray::fromStdString(m.bytes.substr(0, 1024)));
      QMetaObject::invokeMethod(
          self.data(), [self, code, value, reason] {
            if (self) self->recorderNotify(code, value, reason);
          },
          Qt::QueuedConnection);
      return 1;
    }, &error);
  }
}

RecordToolBar::~RecordToolBar() {
  // The endpoint first: no notification is queued for a toolbar going away.
  endpoint_.reset();
  if (const int64_t recorder = findRecorder()) send(recorder, 1002, 0);
}

int64_t RecordToolBar::windowId() const { return endpoint_ ? endpoint_->Id() : 0; }

int64_t RecordToolBar::findRecorder() const {
  return bus_ ? bus_->FindWindow(kRecorderTitle) : 0;
}

void RecordToolBar::send(int64_t recorder, int64_t wParam, int64_t lParam) {
  if (bus_) bus_->SendMessage(recorder, kRecorderCommand, wParam, lParam, std::string(), kSendTimeoutMs);
}

void RecordToolBar::showClock() {
  clockLabel_->setText(clockText(seconds_ / 3600, (seconds_ % 3600) / 60, seconds_ % 60));
}

void RecordToolBar::recordStart() {
  if (started_) return;
  seconds_ = 0;
  started_ = true;
  goneSaid_ = false;
  // Stop also cancels a start whose recorder has not answered yet.
  stopAction_->setEnabled(true);
  if (const int64_t recorder = findRecorder()) {
    send(recorder, 1001, windowId());
    send(recorder, 1003, windowId());
    startWatching();
    return;
  }
  const QString recording = recordingPath();
  if (recording.isEmpty()) {
    // No private folder to record into (the temporary folder's entry is not ours).
    started_ = false;
    stopAction_->setEnabled(false);
    clockLabel_->setText(translateText(674, QStringLiteral("No folder")));
    const QString folders = QDir::tempPath() + QStringLiteral("/zev-*");
    prompts().information(this, windowTitle(),
                          translateText(675, QStringLiteral("The screen cannot be recorded: the private temporary "
                                                            "folder %1 is not safe to use."))
                              .arg(folders));
    return;
  }
  platform::startProgram(appDirPath() + QStringLiteral("/Recorder"), QStringLiteral("Recorder"), {recording});
  polls_ = 0;
  pollTimer_->start(1500);
}

void RecordToolBar::timeoutRunRecorder() {
  if (const int64_t recorder = findRecorder()) {
    pollTimer_->stop();
    send(recorder, 1001, windowId());
    send(recorder, 1003, windowId());
    startWatching();
    return;
  }
  if (++polls_ < kMaxPolls) return;
  // The recorder never came: back to idle, and say so.
  pollTimer_->stop();
  started_ = false;
  recordAction_->setEnabled(true);
  stopAction_->setEnabled(false);
  clockLabel_->setText(translateText(676, QStringLiteral("No recorder")));
}

void RecordToolBar::recordStop() {
  if (pollTimer_->isActive()) {
    // Not started yet: the start is called off.
    pollTimer_->stop();
    stopAction_->setEnabled(false);
  } else if (const int64_t recorder = findRecorder()) {
    send(recorder, 1005, 0);
  } else if (watching_) {
    // The recorder is gone: its watch says so and offers what it recorded,
    // before Record could start another recording over it.
    clockTimer_->stop();
    stopAction_->setEnabled(false);
    if (!goneSince_.isValid()) goneSince_.start();
    return;
  }
  clockTimer_->stop();
  seconds_ = 0;
  recordAction_->setEnabled(true);
  started_ = false;
}

void RecordToolBar::recordTime() {
  ++seconds_;
  showClock();
}

void RecordToolBar::startWatching() {
  watching_ = true;
  goneSince_.invalidate();
  ffmpegPid_ = 0;
  watchTimer_->start();
}

bool RecordToolBar::ffmpegRunning() const {
  if (ffmpegPid_ <= 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(ffmpegPid_));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  // "pid (name) S ...": a zombie has finished its file.
  const QByteArray line = stat.read(512);
  const int close = line.lastIndexOf(')');
  return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

void RecordToolBar::watchRecorder() {
  if (!watching_) {
    watchTimer_->stop();
    return;
  }
  if (!goneSince_.isValid()) {
    if (findRecorder()) return;
    // Gone: an end it sent just before is still on its way, and is heard
    // before the next look.
    goneSince_.start();
    clockTimer_->stop();
    return;
  }
  // Without the recorder its ffmpeg is ended and finishes the file: given
  // the time to.
  if (ffmpegRunning() && !goneSince_.hasExpired(kFfmpegEndMs)) return;
  recorderGone();
}

void RecordToolBar::recorderGone() {
  watching_ = false;
  watchTimer_->stop();
  goneSince_.invalidate();
  goneSaid_ = true;
  clockTimer_->stop();
  started_ = false;
  seconds_ = 0;
  clockLabel_->setText(clockText(0, 0, 0));
  recordAction_->setEnabled(true);
  stopAction_->setEnabled(false);
  const QString recorded = translateText(683, QStringLiteral("The recording stopped early: the recorder or ffmpeg "
                                                             "ended before Stop. What was recorded may be cut "
                                                             "short."));
  if (!QFileInfo::exists(recordingPath())) {
    clockLabel_->setText(translateText(676, QStringLiteral("No recorder")));
    prompts().information(this, windowTitle(), recorded);
    return;
  }
  // As for any early end: said first, then what there is offered.
  hide();
  prompts().information(this, windowTitle(), recorded);
  recordOpen();
}

void RecordToolBar::recorderNotify(int code, qint64 value, const QString& reason) {
  switch (code) {
    case 1003:
      // The recorder's ffmpeg, watched once the recorder is gone.
      if (watching_) ffmpegPid_ = value;
      clockTimer_->start(1000);
      recordAction_->setEnabled(false);
      stopAction_->setEnabled(true);
      break;
    case 1006:
      // Said already, when the recorder was found gone.
      if (goneSaid_) break;
      watching_ = false;
      watchTimer_->stop();
      goneSince_.invalidate();
      // Also an end the recorder came to by itself (it was stopped from
      // outside): back at idle, so the next command 118 records again.
      clockTimer_->stop();
      started_ = false;
      recordAction_->setEnabled(true);
      seconds_ = 0;
      clockLabel_->setText(clockText(0, 0, 0));
      stopAction_->setEnabled(false);
      if (!QFileInfo::exists(recordingPath())) {
        // The recorder removes the old file before it starts ffmpeg: no file
        // means ffmpeg never ran. The toolbar stays and says so.
        clockLabel_->setText(translateText(677, QStringLiteral("No ffmpeg")));
        prompts().information(this, windowTitle(),
                              translateText(678, QStringLiteral("The screen could not be recorded: the recorder "
                                                                "could not run ffmpeg (/usr/bin/ffmpeg).")));
        break;
      }
      // Gone before the box: the bar stays over every window and would
      // cover the box and take its clicks.
      hide();
      if (value == kNotWhole) {
        // Stopped, but the file's end could not be written (a full disk):
        // said with the recorder's reason, then what there is offered.
        prompts().information(this, windowTitle(),
                              translateText(684, QStringLiteral("The end of the recording could not be written: %1. "
                                                                "What was recorded may be cut short."))
                                  .arg(reason.isEmpty() ? QStringLiteral("?") : reason));
      } else if (value != 0) {
        // Ended by itself (a full disk, say): the file may be cut short. Said
        // first, then what there is offered all the same.
        const QString early = translateText(683, QStringLiteral("The recording stopped early: the recorder or ffmpeg "
                                                                "ended before Stop. What was recorded may be cut "
                                                                "short."));
        prompts().information(this, windowTitle(), reason.isEmpty() ? early : early + QLatin1Char('\n') + reason);
      }
      recordOpen();
      break;
    case 1008:
      clockLabel_->setText(QString::number(value) + QLatin1Char('%'));
      break;
    default:
      break;
  }
}

void RecordToolBar::recordOpen() {
  const QString recording = recordingPath();
  if (!QFileInfo::exists(recording)) return;
  const auto choice = prompts().saveFile(this, fixedText(QStringLiteral("Save as")), QDir::homePath(), QStringLiteral("avi(*.avi)"));
  if (!choice || choice->path.isEmpty()) return;
  // Copied beside the target first: the old file goes only once the copy is whole.
  const QFileInfo target(choice->path);
  QString temp;
  do {
    temp = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
           QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  } while (QFileInfo::exists(temp));
  // A long copy holds the UI thread: an end signal meanwhile takes it along.
  platform::LeftOnHardEnd tempLeft;
  tempLeft.Keep(QFile::encodeName(temp).toStdString());
  bool ok = QFile::copy(recording, temp);
  if (ok) {
    // What the disk could not take after all is said before the old file goes.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (ok) {
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    ok = std::rename(from.constData(), to.constData()) == 0;
  }
  if (!ok) {
    QFile::remove(temp);
    prompts().information(this, fixedText(QStringLiteral("Save as")),
                          translateText(679, QStringLiteral("The recording could not be saved there. It is still at %1"))
                              .arg(recording));
  }
}

void RecordToolBar::mousePressEvent(QMouseEvent* event) {
  pressX_ = event->pos().x();
  pressY_ = event->pos().y();
}

void RecordToolBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = parentWidget() && !isWindow() ? mapToParent(event->pos()) : event->globalPos();
  move(p.x() - pressX_, p.y() - pressY_);
}
