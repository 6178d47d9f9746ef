// Helpers of the tests that run on a real X server: wait until the server and
// the event loop show what a test waits for, and keep what the screen shows
// for a person to see. Deadlines are reached only on failure and are widened
// by NORVASH_TIMING_SCALE.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <functional>

#include "testing/support/timing.h"

namespace screen_test {

inline bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A minute: what a crowded machine may take to map, paint or start something.
constexpr int kDeadlineMs = 60000;

// Runs the event loop until `done` holds or `ms` (widened by the timing
// scale) have passed; whether it held.
inline bool settleUntil(const std::function<bool()>& done, int ms = kDeadlineMs) {
  return testsupport::PollUntil(done, testsupport::Scaled(ms), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  });
}

// The whole screen as the X server has it now.
inline QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// Polls the X server's picture of the screen (the event loop running in
// between) until `looks` holds of it; the last picture is left in `shot`.
inline bool screenShows(const std::function<bool(const QImage&)>& looks, QImage* shot = nullptr,
                        int ms = kDeadlineMs) {
  QImage last;
  const bool held = settleUntil([&] {
    last = grabScreen();
    return looks(last);
  }, ms);
  if (shot) *shot = last;
  return held;
}

// The widget's top-level window mapped and exposed on the server.
inline bool exposed(QWidget* w) {
  return settleUntil([w] {
    QWindow* window = w->window()->windowHandle();
    return w->isVisible() && window && window->isExposed();
  });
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
