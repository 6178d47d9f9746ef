// Qt's warnings (and worse) while a WarningLog lives, for tests that check a
// path logs nothing. Header only: the tests that use it link Qt themselves.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <mutex>

namespace testsupport {

class WarningLog {
 public:
  WarningLog() {
    current() = this;
    previous_ = qInstallMessageHandler(&WarningLog::handle);
  }
  ~WarningLog() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;

  // The logged lines that hold `text`.
  QStringList lines(const QString& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.filter(text);
  }

 private:
  static WarningLog*& current() {
    static WarningLog* log = nullptr;
    return log;
  }
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    WarningLog* log = current();
    if (!log) return;
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->lines_ << message;
  }

  QtMessageHandler previous_ = nullptr;
  mutable std::mutex mutex_;
  QStringList lines_;
};

}  // namespace testsupport
