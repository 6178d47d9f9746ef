#include "board/classroom/capture/recorder/screen_recorder.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include "platform/msgbus/msgbus.h"

namespace {
constexpr uint32_t kNotify = 2128;
constexpr int kSendTimeoutMs = 3000;
const char kFfmpeg[] = "/usr/bin/ffmpeg";
}  // namespace

ScreenRecorder::ScreenRecorder(platform::msgbus::Bus& bus, const QString& output, const QString& display,
                               const QString& size, QObject* parent)
    : QObject(parent), bus_(bus), output_(output), display_(display), size_(size) {}

ScreenRecorder::~ScreenRecorder() {
  if (ffmpeg_ && ffmpeg_->state() != QProcess::NotRunning) {
    ffmpeg_->terminate();
    if (!ffmpeg_->waitForFinished(5000)) ffmpeg_->kill();
    ffmpeg_->waitForFinished(-1);
  }
}

QStringList ScreenRecorder::arguments() const {
  return {QStringLiteral("-y"),         QStringLiteral("-f"),         QStringLiteral("x11grab"),
          QStringLiteral("-framerate"), QStringLiteral("10"),         QStringLiteral("-video_size"),
          size_,                        QStringLiteral("-i"),         display_,
          QStringLiteral("-c:v"),       QStringLiteral("mpeg4"),      QStringLiteral("-q:v"),
          QStringLiteral("5"),          QStringLiteral("-vsync"),     QStringLiteral("cfr"),
          QStringLiteral("-nostats"),   QStringLiteral("-progress"),  QStringLiteral("pipe:1"),
          output_};
}

bool ScreenRecorder::isRecording() const { return ffmpeg_ && ffmpeg_->state() != QProcess::NotRunning; }

void ScreenRecorder::notify(int64_t code, int64_t value) {
  if (toolbar_) bus_.SendMessage(toolbar_, kNotify, code, value, std::string(), kSendTimeoutMs);
}

void ScreenRecorder::command(qint64 code, qint64 value) {
  switch (code) {
    case 1001:
      toolbar_ = value;
      break;
    case 1003:
      if (value) toolbar_ = value;
      if (isRecording()) return;
      delete ffmpeg_;
      ffmpeg_ = new QProcess(this);
      ffmpeg_->setStandardInputFile(QProcess::nullDevice());
      ffmpeg_->setStandardErrorFile(QProcess::nullDevice());
      // Started is reported once the first frame is in: ffmpeg takes a while to begin.
      connect(ffmpeg_, &QProcess::readyReadStandardOutput, this, [this] {
        while (ffmpeg_->canReadLine()) {
          const QByteArray line = ffmpeg_->readLine().trimmed();
          if (!announced_ && line.startsWith("frame=") && line.mid(6).toInt() > 0) {
            announced_ = true;
            notify(1003, 0);
          }
        }
      });
      announced_ = false;
      connect(ffmpeg_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &ScreenRecorder::finished);
      QFile::remove(output_);
      ffmpeg_->start(QString::fromLatin1(kFfmpeg), arguments());
      if (!ffmpeg_->waitForStarted(5000)) {
        // Nothing to record with: the toolbar hears the end at once.
        notify(1006, 0);
        return;
      }
      break;
    case 1005:
      if (!isRecording()) return;
      notify(1008, 0);
      // ffmpeg ends a recording on SIGTERM and writes the file's index.
      ffmpeg_->terminate();
      break;
    case 1002:
      toolbar_ = 0;
      releasing_ = true;
      if (isRecording()) ffmpeg_->terminate();
      else emit released();
      break;
    default:
      break;
  }
}

void ScreenRecorder::finished() {
  ffmpeg_->readAllStandardOutput();
  notify(1008, 100);
  notify(1006, 0);
  if (releasing_) emit released();
}
