/*
 * Starts the keyboard program detached and remembers its pid, so Show starts another only when
 * that pid no longer names a live process whose command line mentions it.
 */
#include "relay/on_screen_keyboard.h"

#include <signal.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

namespace relay {

OnScreenKeyboard::OnScreenKeyboard()
    : start_([](const QString& path, qint64* pid) {
        if (!QFileInfo(path).isExecutable()) return false;
        return QProcess::startDetached(path, QStringList(), QString(), pid);
      }),
      alive_([](qint64 pid) {
        // Signal 0 sends nothing; kill only reports whether the pid exists and may be signalled.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
        // The pid may have gone to another program since.
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmd.open(QIODevice::ReadOnly) && cmd.read(4096).contains("onboard");
      }) {}

void OnScreenKeyboard::Show() {
  if (pid_ > 0 && alive_(pid_)) return;
  qint64 pid = 0;
  // A failed start stores 0, so the next Show tries again.
  pid_ = start_(QString::fromLatin1(kOnScreenKeyboardPath), &pid) ? pid : 0;
}

}  // namespace relay
