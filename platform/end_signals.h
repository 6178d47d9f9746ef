// The signals that end a program (TERM, INT, ...) turned into a notifier on
// the UI thread: the handler only writes a byte to a pipe, which the event
// loop reads, so whatever the program does to end runs outside the handler.
#pragma once

#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/hard_end.h"

namespace platform {

// The signals that end a program as its close does: TERM (a shut-down, a
// script's clean-up), INT (Ctrl+C), HUP (a closed terminal, a log-out).
inline constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

namespace end_signals_detail {
inline int gPipe[2] = {-1, -1};
inline void onSignal(int sig) {
  const int saved = errno;
  const char c = 1;
  (void)!::write(gPipe[1], &c, 1);
  HardEndBackstop::Signalled(sig);
  errno = saved;
}
}  // namespace end_signals_detail

// First thing in every program's main. A write to a connection whose reader
// has gone (the X server at a log-out, under a timer's query of the pointer)
// then fails with EPIPE, and the toolkit ends the program through exit() and
// its handlers, instead of SIGPIPE killing it before any of them runs.
// Children start with the default again: the toolkit's process starts set
// it back, as the speech's spawn does.
inline void ignoreBrokenPipes() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

// As early as the program may: from now on the end signals are caught (a
// signal that comes before the loop runs waits in the pipe). False when the
// pipe cannot be made (the signals then keep their default).
inline bool catchEndSignals() {
  using namespace end_signals_detail;
  // The pipe once; the handlers again each time (a program may have set the
  // signals back to their default between two runs of its loop).
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
  return true;
}

// With the application made: catches the end signals (again). The notifier
// fires after the pipe is drained; connect to its activated signal. Null
// when the pipe cannot be made.
inline QSocketNotifier* watchEndSignals(QObject* parent) {
  using namespace end_signals_detail;
  if (!catchEndSignals()) return nullptr;
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[16];
    while (::read(gPipe[0], buf, sizeof buf) > 0) {
    }
  });
  return notifier;
}

}  // namespace platform
