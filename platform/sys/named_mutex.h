// Machine-wide named mutex with a timed wait. A holder that dies releases it;
// the next waiter then acquires it ("abandoned counts as acquired").
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Waits up to timeoutMs (0 = try once). True when acquired. Also
  // serialises the threads of this process.
  virtual bool Lock(int timeoutMs) = 0;
  virtual void Unlock() = 0;
};

// Lock files live in $NORVASH_LOCK_DIR (tests), else $XDG_RUNTIME_DIR, else a
// private 0700 per-user folder under the temp folder whose owner is checked.
std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name);

// Held for the life of the object; a crashed holder does not leave it stuck.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // True when this process is the only holder of the name.
  bool Acquired() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
