// A program whose UI thread is held up (one long layout of the toolkit's, a
// blocking wait on a child) reads no end signal from its loop. The backstop,
// a thread of its own, then ends it a grace time after the signal, doing only
// what a thread may do while the UI thread runs on: it kills the program's
// children (each with its process group when it leads one), removes the
// files kept here by plain paths, and leaves through _exit. No Qt.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

class HardEndBackstop {
 public:
  // At most one per program, made at its start. An end signal the loop has
  // not taken ends the program with 128 + the signal once the UI thread has
  // worked half of `graceMs` on something else, or waited `graceMs` through;
  // a UI thread the machine merely starves gets up to five times `graceMs`.
  explicit HardEndBackstop(int graceMs = 1000);
  // Stops and joins the thread; so does an exit() without unwinding.
  ~HardEndBackstop();
  HardEndBackstop(const HardEndBackstop&) = delete;
  HardEndBackstop& operator=(const HardEndBackstop&) = delete;

  // From the end signal's handler: async-signal-safe. Nothing without a
  // backstop.
  static void Signalled(int sig);
  // The loop took the signal: the program ends its own way from now on,
  // however long that takes, and the backstop stands down.
  static void Taken();

  struct Impl;

 private:
  void stop();
  Impl* impl_;
};

// A file or folder that a hard end removes, kept from its making until it
// is removed or handed over.
class LeftOnHardEnd {
 public:
  LeftOnHardEnd() = default;
  ~LeftOnHardEnd() { Clear(); }
  LeftOnHardEnd(const LeftOnHardEnd&) = delete;
  LeftOnHardEnd& operator=(const LeftOnHardEnd&) = delete;
  void Keep(const std::string& path);
  void Clear();

 private:
  unsigned long id_ = 0;
};

// A child a hard end leaves running: one that ends by itself once the
// program is gone and takes along what it started (the slide show's bridge).
class SparedOnHardEnd {
 public:
  SparedOnHardEnd() = default;
  ~SparedOnHardEnd() { Clear(); }
  SparedOnHardEnd(const SparedOnHardEnd&) = delete;
  SparedOnHardEnd& operator=(const SparedOnHardEnd&) = delete;
  void Keep(pid_t child);
  void Clear();

 private:
  unsigned long id_ = 0;
};

}  // namespace platform
