// Shared pieces of the capture tools' tests: mouse events sent straight to a
// widget, a gradient screen, and ffmpeg/ffprobe helpers.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QtGlobal>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "testing/support/installed.h"

namespace capture_test {

inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // Only a press or release names the left button, and a release reports no buttons held; a press
  // at (10, 10) is left button with `buttons` down, and its release is left button with none down.
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons,
                Qt::NoModifier);
  // Sent synchronously to the widget, past the window system, so the widget has handled it when
  // this returns.
  QCoreApplication::sendEvent(w, &e);
}

inline void drag(QWidget* w, QPoint from, const QList<QPoint>& through) {
  mouse(w, QEvent::MouseButtonPress, from);
  for (const QPoint& p : through) mouse(w, QEvent::MouseMove, p);
  // With no points to pass through, the release lands where the press began, making a click.
  mouse(w, QEvent::MouseButtonRelease, through.isEmpty() ? from : through.last());
}

// Every pixel differs from its neighbours: (x, y) -> rgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 7).
inline QPixmap gradientScreen(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 7));
  return QPixmap::fromImage(img);
}

// Only existence is checked, not whether the file can be run.
inline bool haveProgram(const char* path) { return QFile::exists(QString::fromLatin1(path)); }

// In a test body: fails under CI=true when `path` is missing, skips elsewhere.
#define CAPTURE_NEED_PROGRAM(path) NORVASH_NEEDS_INSTALLED(capture_test::haveProgram(path), path)

// ffmpeg's lavfi test source: seconds at 25 frames a second.
inline bool makeClip(const QString& path, int seconds = 2) {
  QProcess p;
  // ffmpeg gets the null device as input, so it never reads the test's own input.
  p.setStandardInputFile(QProcess::nullDevice());
  // At 25 frames a second, the default of 2 seconds makes 50 frames of 160x120.
  p.start(QStringLiteral("/usr/bin/ffmpeg"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
           QStringLiteral("lavfi"), QStringLiteral("-i"),
           QStringLiteral("testsrc=duration=%1:size=160x120:rate=25").arg(seconds), QStringLiteral("-c:v"),
           QStringLiteral("mpeg4"), path});
  // False when ffmpeg runs past a minute or exits with anything but 0.
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Frames counted by decoding; -1 when ffprobe fails.
inline int frameCount(const QString& path) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("/usr/bin/ffprobe"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
           QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
           QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  bool ok = false;
  // With csv=p=0 ffprobe prints just the count, such as "50"; text that is not a number gives -1.
  const int n = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok ? n : -1;
}

// The container's duration in seconds; -1 when ffprobe fails or runs past a minute.
inline double duration(const QString& path) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("/usr/bin/ffprobe"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
           QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  // Output that does not parse as a number gives 0 here, not -1.
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble();
}

}  // namespace capture_test
