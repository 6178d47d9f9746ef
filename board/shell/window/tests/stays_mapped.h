// A window watched from the X server while it lives, for the real-window
// tests: a moment off the screen is missed by a look now and then.
#pragma once

#include <QtCore/QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/support/x_server.h"

// Watches, from the X server, that a window stays mapped for as long as it
// lives: asked every millisecond or two on a connection of its own (opened
// here, used by the watching thread alone), as a window off the screen for a
// moment (unmapped and mapped again) is missed by a look at the window list
// now and then.
class StaysMapped {
 public:
  explicit StaysMapped(const QString& window) : id_(window.toULong()), thread_([this] { watch(); }) {}
  ~StaysMapped() { stop(); }
  // The looks taken, and those that found the window unmapped; final once stopped.
  int looks() const { return looks_; }
  int unmapped() const { return unmapped_; }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      lock.unlock();
      const bool mapped = x_.viewable(id_);
      lock.lock();
      ++looks_;
      if (!mapped) ++unmapped_;
      wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop_; });
    }
  }
  const unsigned long id_;
  testsupport::XServer x_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  int looks_ = 0, unmapped_ = 0;
  std::thread thread_;
};
