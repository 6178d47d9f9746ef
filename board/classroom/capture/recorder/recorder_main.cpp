// The screen recorder program: "KervinRecorder" on the message bus, recording
// the X display into the file named by its one argument.
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <csignal>
#include <cstdio>

#include "board/classroom/capture/recorder/screen_recorder.h"
#include "platform/end_signals.h"
#include "platform/msgbus/msgbus.h"

int main(int argc, char** argv) {
  platform::ignoreBrokenPipes();
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2 || args[1].isEmpty()) {
    std::fprintf(stderr, "usage: Recorder OUTPUT.avi\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QString display = qEnvironmentVariable("DISPLAY");
  if (!screen || display.isEmpty()) {
    std::fprintf(stderr, "Recorder: no X display\n");
    return 1;
  }
  const QRect area = screen->virtualGeometry();
  // x11grab wants even sizes for most encoders.
  const QString size = QStringLiteral("%1x%2").arg(area.width() & ~1).arg(area.height() & ~1);

  auto bus = platform::msgbus::OpenSocketBus();
  ScreenRecorder recorder(*bus, args[1], display, size);
  QObject::connect(&recorder, &ScreenRecorder::released, &app, &QCoreApplication::quit);

  // TERM, INT and HUP end a recording as a stop does, on this thread.
  QSocketNotifier* signalled = platform::watchEndSignals(&app);
  if (!signalled) {
    std::perror("Recorder: pipe");
    return 1;
  }
  QObject::connect(signalled, &QSocketNotifier::activated, &recorder, [&recorder] { recorder.shutdown(); });

  QPointer<ScreenRecorder> target(&recorder);
  std::string error;
  // Commands are answered at once and carried out on this thread.
  auto endpoint = bus->Register(ScreenRecorder::kTitle, [target](const platform::msgbus::Message& m) -> int64_t {
    if (m.msg != 2127) return 0;
    const qint64 code = m.wParam;
    const qint64 value = m.lParam;
    QMetaObject::invokeMethod(
        target.data(), [target, code, value] {
          if (target) target->command(code, value);
        },
        Qt::QueuedConnection);
    return 1;
  }, &error);
  if (!endpoint) {
    std::fprintf(stderr, "Recorder: %s\n", error.c_str());
    return 1;
  }
  const int rc = app.exec();
  endpoint.reset();
  return rc;
}
