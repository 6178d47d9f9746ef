// A compositing manager (xcompmgr) for the tests on a real X server, started
// for the life of the object. It counts as running once it owns the
// compositing selection of the screen, which is what toolkits look at.
//
//   NORVASH_NEEDS_INSTALLED(CompositingManager::installed(), "xcompmgr");
//   CompositingManager manager;
//   ASSERT_TRUE(manager.running());
#pragma once

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <X11/Xlib.h>

#include "testing/support/timing.h"

namespace screen_test {

// Whether some client owns _NET_WM_CM_S<screen> on the default display.
inline bool compositingSelectionOwned() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

class CompositingManager {
 public:
  static QString program() { return QStringLiteral("/usr/bin/xcompmgr"); }
  static bool installed() { return QFile::exists(program()); }

  CompositingManager() {
    if (!installed()) return;
    process_.start(program(), QStringList());
    const int deadline = testsupport::Scaled(60000);
    if (!process_.waitForStarted(deadline)) return;
    running_ = testsupport::PollUntil(
        [this] { return process_.state() == QProcess::Running && compositingSelectionOwned(); }, deadline,
        [] { QThread::msleep(20); });
  }
  ~CompositingManager() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(-1);
    // The server lets the selection go once it has seen the client leave:
    // the next test may look for a desktop without one.
    testsupport::PollUntil([] { return !compositingSelectionOwned(); }, testsupport::Scaled(60000),
                           [] { QThread::msleep(20); });
  }
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;

  // Started, and owning the selection.
  bool running() const { return running_; }

 private:
  QProcess process_;
  bool running_ = false;
};

}  // namespace screen_test
