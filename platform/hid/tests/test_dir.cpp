/*
 * Makes a uniquely named scratch folder under the system temp folder and removes it with its
 * contents on destruction. It also provides small file helpers and a polling wait. Failures throw,
 * except in the destructor.
 */
#include "test_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace hidtest {

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/hidtest-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so the string's buffer must be writable; the
  // made name is then kept.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  if (!f) throw std::runtime_error("cannot write " + path);
}

void Symlink(const std::string& target, const std::string& link) {
  std::filesystem::create_symlink(target, link);
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // The deadline is checked only after pred fails, so pred always runs at least once, even with
    // a timeout of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace hidtest
