// The signals that end a program (TERM, INT, ...) turned into a notifier on
// the UI thread: the handler only writes a byte to a pipe, which the event
// loop reads, so whatever the program does to end runs outside the handler.
#pragma once

#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace platform {

namespace end_signals_detail {
inline int gPipe[2] = {-1, -1};
inline void onSignal(int) {
  const int saved = errno;
  const char c = 1;
  (void)!::write(gPipe[1], &c, 1);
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

// Once per program. The notifier fires after the pipe is drained; connect to
// its activated signal. Null when the pipe cannot be made (the signals then
// keep their default).
inline QSocketNotifier* watchEndSignals(std::initializer_list<int> ending, QObject* parent) {
  using namespace end_signals_detail;
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[16];
    while (::read(gPipe[0], buf, sizeof buf) > 0) {
    }
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : ending) ::sigaction(sig, &action, nullptr);
  return notifier;
}

}  // namespace platform
