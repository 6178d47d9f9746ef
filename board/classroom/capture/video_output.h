// Whether a video ffmpeg wrote is whole, judged on the file and on what
// ffmpeg said, not on its exit alone: ffmpeg exits with 0 even when the disk
// filled while it wrote the file's end. The video editor's save and the
// screen recorder's stop both judge their output here.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace videooutput {

// ffmpeg's error output, read as it comes and kept bounded: the last lines
// for a reason, and the first line that tells of a failed write.
class FfmpegLog {
 public:
  static constexpr int kTailBytes = 4096;
  static constexpr int kLineBytes = 1024;

  void add(const QByteArray& bytes);
  // A write of the output failed (a full disk, an I/O error, the end not written).
  bool writeFailed() const { return !failure_.isEmpty(); }
  // That failure's line, or else the first frame that did not decode, or
  // else the last line ffmpeg wrote; empty when none.
  QString reason() const;

 private:
  void line(const QByteArray& text);
  QByteArray partial_;
  QByteArray last_;
  QByteArray failure_;
  QByteArray damagedFrame_;
};

struct Verdict {
  bool whole = false;
  // Why not, in a few words for a person; empty when whole.
  QString reason;
};

// ffprobe beside the ffmpeg program `ffmpeg`.
QString probeProgram(const QString& ffmpeg);

// Judges `path` after ffmpeg ended: its exit was one that finishes a file
// (`exitOk`), it told of no failed write, the file is on the disk (fsync),
// and ffprobe reads at least `leastFrames` video frames from it (at least one
// when the count is not known, -1). `cancelled`, when set, ends a long probe.
Verdict judge(const QString& path, bool exitOk, const FfmpegLog& log, qint64 leastFrames, const QString& ffprobe,
              const std::function<bool()>& cancelled = {});

// The video frames ffprobe reads from `path`, or -1 with `error` set.
qint64 countFrames(const QString& path, const QString& ffprobe, QString* error,
                   const std::function<bool()>& cancelled = {});

}  // namespace videooutput
