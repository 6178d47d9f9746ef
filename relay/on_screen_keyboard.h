// Opens the desktop's on-screen keyboard, by absolute path without a shell;
// not again while the one it opened still runs.
#pragma once

#include <QtCore/QString>

#include <functional>

namespace relay {

inline const char kOnScreenKeyboardPath[] = "/usr/bin/onboard";

class OnScreenKeyboard {
 public:
  // Starts the program detached with no arguments; true with its pid.
  using StartFn = std::function<bool(const QString& path, qint64* pid)>;
  using AliveFn = std::function<bool(qint64 pid)>;
  OnScreenKeyboard();  // the real process calls
  OnScreenKeyboard(StartFn start, AliveFn alive) : start_(std::move(start)), alive_(std::move(alive)) {}

  void Show();

 private:
  StartFn start_;
  AliveFn alive_;
  qint64 pid_ = 0;
};

}  // namespace relay
