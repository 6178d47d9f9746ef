// The board program Zev.
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextCodec>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/resources/board_resources.h"
#include "board/shell/window/session_folder.h"
#include "board/shell/window/startup.h"
#include "board/shell/window/whiteboard.h"
#include "platform/end_signals.h"
#include "platform/exit_stops.h"
#include "platform/frame/touch_focus.h"
#include "platform/frame/window_place.h"
#include "platform/hard_end.h"
#include "platform/presentation/impress_presentation.h"
#include "platform/sys/process_list.h"
#include "platform/x11/own_display.h"

int main(int argc, char** argv) {
  platform::ignoreBrokenPipes();
  // TERM, INT and HUP are caught from here on. The event loop takes them
  // and the board ends as its close does; while the UI thread is held up
  // (a long layout, a lesson being read), the backstop ends the board a
  // second after the signal, leaving nothing behind.
  platform::HardEndBackstop backstop;
  platform::catchEndSignals();
  // The program's own file, not argv[0]: a program found through PATH or
  // started as "./Zev" would otherwise look for plug-ins under the current folder.
  const QString programDir = QString::fromLocal8Bit(platform::SelfExecutableDir().c_str());
  QCoreApplication::setLibraryPaths(pluginSearchPaths(programDir, QCoreApplication::libraryPaths()));

  QApplication app(argc, argv);
  // After the toolkit's connection: its loss, met by Xlib first, ends the
  // board by exit(1) without Xlib's report.
  platform::TakeXIOErrors();
  platform::WindowPlaceKeeper placeKeeper;
  app.installEventFilter(&placeKeeper);
  platform::TouchFocus touchFocus;
  app.installEventFilter(&touchFocus);
  initBoardResources();
  startClock();
  const QTime now = QTime::currentTime();
  std::srand(static_cast<unsigned>(QTime::currentTime().second() * 1000 + now.msec()));
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
  loadLanguage(appDirPath() + QStringLiteral("/Language"));

  // One temporary folder per process, locked while it runs; folders of
  // boards that crashed are removed here.
  std::unique_ptr<SessionFolder> session = SessionFolder::create(privateTempRoot());
  setTempDir(session ? session->path() : QString());
  platform::LeftOnHardEnd sessionLeft;
  if (session) sessionLeft.Keep(QFile::encodeName(session->path()).toStdString());
  // An exit() without unwinding (the toolkit's, when its display goes)
  // removes it too, after the workers that write into it are stopped.
  platform::ExitStop sessionSweep;
  if (session) sessionSweep.Keep([&session] { session->remove(); });
  // So are the office suite's folders of slide shows whose board was killed.
  platform::ImpressPresentation::removeStaleFolders();

  setConfigPath(appDirPath() + QStringLiteral("/config.ini"));
  WhiteBoard::applySkin(storedSkin());
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);

  int result = 0;
  {
    WhiteBoard window;
    window.setSessionFolder(session.get());
    // TERM, INT and HUP end the board as its close does, without the questions:
    // the recorder and the overlay's helpers end with it. The signal may come
    // while a dialog's own loop runs, under a dialog whose parent the end
    // deletes: the dialogs are cancelled and the end waits for every loop
    // to return.
    bool ending = false;
    QSocketNotifier* signalled = platform::watchEndSignals(&app);
    if (signalled)
      QObject::connect(signalled, &QSocketNotifier::activated, &window, [&ending, signalled] {
        platform::HardEndBackstop::Taken();
        // Once: a second signal must not stop the loops the end itself runs.
        signalled->setEnabled(false);
        ending = true;
        leaveAllEventLoops();
      });
    window.showMaximized();
    if (!ending) result = app.exec();
    // A signal, or a close cut short (a signal while the exit question was
    // open), ends here.
    window.endSession();
  }
  return result;
}
