// Process-local manual- or auto-reset event (never shared between processes).
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
 public:
  explicit Event(bool manualReset = true, bool initial = false)
      : manual_(manualReset), set_(initial) {}
  void Set() {
    { std::lock_guard<std::mutex> l(m_); set_ = true; }
    cv_.notify_all();
  }
  void Reset() { std::lock_guard<std::mutex> l(m_); set_ = false; }
  bool IsSet() { std::lock_guard<std::mutex> l(m_); return set_; }
  // True when signalled within timeoutMs (negative waits forever).
  bool Wait(int timeoutMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

}  // namespace platform
