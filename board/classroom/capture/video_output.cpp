#include "board/classroom/capture/video_output.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace videooutput {

namespace {

// What ffmpeg prints when a write of its output failed. Some of these come
// with exit code 0 (the end of the file), so they are read, not inferred.
const char* const kWriteFailures[] = {
    "Error writing trailer",  "Error closing file",     "av_interleaved_write_frame()",
    "Error muxing a packet",  "Error submitting a packet to the muxer",
    "No space left on device", "Disk quota exceeded",    "Input/output error",
    "File too large",          "Read-only file system",
};

// A probe of a long recording reads the whole file; past this it is given up.
constexpr int kProbeMs = 300000;
constexpr int kProbeOutputBytes = 4096;

QString strerrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// "/the/temporary/name: No space left on device": the cause is what a
// person needs, the temporary name means nothing to them.
QByteArray withoutName(const QByteArray& line) {
  const int colon = line.lastIndexOf(": ");
  return colon >= 0 && colon + 2 < line.size() ? line.mid(colon + 2) : line;
}

}  // namespace

void FfmpegLog::add(const QByteArray& bytes) {
  for (const char c : bytes) {
    if (c == '\n' || c == '\r') {
      line(partial_);
      partial_.clear();
      continue;
    }
    partial_.append(c);
    // A line without end is taken in pieces: the log stays bounded.
    if (partial_.size() >= kLineBytes) {
      line(partial_);
      partial_.clear();
    }
  }
}

void FfmpegLog::line(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  // Progress lines say nothing of a failure.
  if (t.isEmpty() || t.startsWith("frame=") || t.startsWith("size=")) return;
  last_ = t;
  // The JPEG decoder's word on a damaged frame: "[mjpeg @ 0x...] overread 8".
  if (damagedFrame_.isEmpty() && t.startsWith("[mjpeg @ ")) {
    const int end = t.indexOf("] ");
    if (end > 0) damagedFrame_ = t.mid(end + 2);
  }
  if (!failure_.isEmpty()) return;
  for (const char* marker : kWriteFailures)
    if (t.contains(marker)) {
      failure_ = t;
      return;
    }
}

QString FfmpegLog::reason() const {
  if (failure_.isEmpty() && !damagedFrame_.isEmpty())
    return QStringLiteral("a frame does not decode: %1").arg(QString::fromUtf8(damagedFrame_.left(kLineBytes)));
  QByteArray t = failure_.isEmpty() ? last_ : failure_;
  if (t.isEmpty() && !partial_.trimmed().isEmpty()) t = partial_.trimmed();
  // "Error writing trailer of /the/temporary/name: No space left on device".
  if (!failure_.isEmpty()) t = withoutName(t);
  return QString::fromUtf8(t.left(kLineBytes));
}

QString probeProgram(const QString& ffmpeg) {
  return QFileInfo(ffmpeg).absolutePath() + QStringLiteral("/ffprobe");
}

qint64 countFrames(const QString& path, const QString& ffprobe, QString* error,
                   const std::function<bool()>& cancelled) {
  QProcess probe;
  probe.setStandardInputFile(QProcess::nullDevice());
  probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                        QStringLiteral("v:0"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
                        QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                        path});
  if (!probe.waitForStarted(-1)) {
    *error = QStringLiteral("%1 could not be run").arg(ffprobe);
    return -1;
  }
  QByteArray out, err;
  // Only the first bytes count; the rest is read and dropped.
  const auto keep = [](QByteArray& into, const QByteArray& more) {
    into += more.left(std::max(0, kProbeOutputBytes - int(into.size())));
  };
  const QDeadlineTimer deadline(kProbeMs);
  bool stopped = false;
  while (!probe.waitForFinished(100)) {
    if (probe.state() == QProcess::NotRunning) break;
    keep(out, probe.readAllStandardOutput());
    keep(err, probe.readAllStandardError());
    if ((cancelled && cancelled()) || deadline.hasExpired()) {
      probe.kill();
      probe.waitForFinished(-1);
      stopped = true;
      break;
    }
  }
  keep(out, probe.readAllStandardOutput());
  keep(err, probe.readAllStandardError());
  if (stopped) {
    *error = QStringLiteral("the written video could not be checked");
    return -1;
  }
  bool number = false;
  const qint64 frames = out.trimmed().split('\n').value(0).trimmed().toLongLong(&number);
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || !number) {
    const QByteArray said = withoutName(err.trimmed().split('\n').value(0).trimmed());
    *error = said.isEmpty() ? QStringLiteral("the written video cannot be read")
                            : QStringLiteral("the written video cannot be read: %1").arg(QString::fromUtf8(said));
    return -1;
  }
  return frames;
}

Verdict judge(const QString& path, bool exitOk, const FfmpegLog& log, qint64 leastFrames, const QString& ffprobe,
              const std::function<bool()>& cancelled) {
  Verdict v;
  if (log.writeFailed()) {
    v.reason = log.reason();
    return v;
  }
  if (!exitOk) {
    v.reason = log.reason().isEmpty() ? QStringLiteral("ffmpeg failed") : log.reason();
    return v;
  }
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    v.reason = QStringLiteral("nothing was written: %1").arg(strerrorText(errno));
    return v;
  }
  // What the disk could not take after all is said here, before the file counts.
  int synced = ::fsync(fd);
  const int syncErr = errno;
  ::close(fd);
  if (synced != 0 && syncErr != EINVAL) {
    v.reason = strerrorText(syncErr);
    return v;
  }
  QString error;
  const qint64 frames = countFrames(path, ffprobe, &error, cancelled);
  if (frames < 0) {
    v.reason = error;
    return v;
  }
  const qint64 least = leastFrames < 1 ? 1 : leastFrames;
  if (frames < least) {
    v.reason = leastFrames < 1 ? QStringLiteral("no frame was written")
                               : QStringLiteral("only %1 of %2 frames were written").arg(frames).arg(leastFrames);
    return v;
  }
  v.whole = true;
  return v;
}

}  // namespace videooutput
