// Helpers of the tests that run on a real X server: let the server and the
// event loop catch up, and keep what the screen shows for a person to see.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

namespace screen_test {

inline bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// The screen as shown, written under ZEV_SCREENSHOT_DIR when it is set.
inline void screenshot(const QString& name) {
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace screen_test
