#include "testing/support/openbox.h"

#include <QtCore/QCoreApplication>

#include <functional>

#include "testing/support/timing.h"
#include "testing/support/x_server.h"

namespace testsupport {

namespace {

int deadline() { return Scaled(60000); }

// The event loop runs between polls, so the process' end is seen.
bool waitUntil(const std::function<bool()>& done, int ms) {
  return PollUntil(done, ms, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

}  // namespace

Openbox::~Openbox() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(deadline())) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool Openbox::start(const std::string& display) {
  if (!display.empty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    process_.setProcessEnvironment(env);
  }
  process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!process_.waitForStarted(deadline())) return false;
  XServer x(display);
  if (!waitUntil([&] { return !x.windowManager().empty() || process_.state() == QProcess::NotRunning; },
                 deadline()) ||
      process_.state() != QProcess::Running)
    return false;
  // It names itself before it handles its first requests, and a window
  // mapped while it still starts can be left unmapped: a probe window of our
  // own is mapped (again) until it is framed.
  const unsigned long probe = x.createWindow();
  const bool taken = PollUntil(
      [&] {
        x.map(probe);
        return waitUntil([&] { return x.cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4; }, Scaled(2000));
      },
      deadline());
  x.destroy(probe);
  return taken;
}

}  // namespace testsupport
