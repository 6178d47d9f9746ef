#include "board/shell/window/tests/openbox.h"

#include "board/shell/window/tests/x_drive.h"
#include "testing/support/timing.h"
#include "testing/support/x_server.h"

namespace xdrive {

using testsupport::Scaled;

Openbox::~Openbox() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(Scaled(60000))) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool Openbox::start() {
  process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!process_.waitForStarted(Scaled(60000))) return false;
  testsupport::XServer x;
  if (!waitFor([&] { return !x.windowManager().empty() || process_.state() == QProcess::NotRunning; }) ||
      process_.state() != QProcess::Running)
    return false;
  // It names itself before it handles its first requests, and a window
  // mapped while it still starts can be left unmapped: a probe window of our
  // own is mapped (again) until it is framed.
  const unsigned long probe = x.createWindow();
  const bool taken = testsupport::PollUntil(
      [&] {
        x.map(probe);
        return waitFor([&] { return x.cardinals(probe, "_NET_FRAME_EXTENTS").size() == 4; }, 2000);
      },
      Scaled(60000));
  x.destroy(probe);
  return taken;
}

}  // namespace xdrive
