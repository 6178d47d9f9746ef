// Wakes a Qt thread's event loop from any other thread without calling into
// Qt there: the waking thread writes to an eventfd, which a socket notifier
// of the woken thread watches. What travels with a wake-up goes through the
// caller's own std::mutex, a hand-over ThreadSanitizer sees; a posted event
// or queued call would allocate inside Qt on the waking thread and hand the
// memory over under Qt's own locks, which it does not see (Qt is not
// instrumented).
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class FdWaker {
 public:
  // Made on the thread to wake; its event loop then runs `onWake` once for
  // one or more Wake() calls made since the last run.
  explicit FdWaker(std::function<void()> onWake) : onWake_(std::move(onWake)) {
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
      uint64_t count = 0;
      if (::read(fd_, &count, sizeof count) < 0) {
        // Nothing to read: an earlier run took this wake-up with its own.
      }
      if (onWake_) onWake_();
    });
  }
  // On the woken thread, once no other thread can call Wake() any more.
  ~FdWaker() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  FdWaker(const FdWaker&) = delete;
  FdWaker& operator=(const FdWaker&) = delete;

  // False when no eventfd could be had: Wake() then does nothing.
  bool ok() const { return fd_ >= 0; }

  // Any thread.
  void Wake() const {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) < 0) {
      // The counter is full only after 2^64 - 2 wake-ups nobody took.
    }
  }

 private:
  std::function<void()> onWake_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
