// Temporary folders and small waits for the HID bus tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "testing/support/timing.h"

namespace hidtest {

// A fresh private (0700) folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void MakeDirs(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
void Symlink(const std::string& target, const std::string& link);

// Polls pred until it holds or timeoutMs passes (generous; for state that
// another thread changes without an event to wait on).
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = testsupport::Scaled(60000));

}  // namespace hidtest
