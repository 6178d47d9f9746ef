// Stand-in for an outside program in tests: a copy of /bin/sleep under a
// chosen file name, so the process list sees a process of exactly that name
// (its executable link and argv[0]) until the object stops it.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class FakeProcess {
 public:
  // Copies /bin/sleep into a new private temp folder as `fileName`.
  explicit FakeProcess(const std::string& fileName);
  // Stops the process (if any) and removes the copy and its folder.
  ~FakeProcess();
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // Starts the copy; it sleeps until stopped. argv[0] is `argv0`, or the
  // copy's full path when empty. False (see error()) when it cannot start.
  bool Start(const std::string& argv0 = std::string());
  // Starts a shell that waits delayMs and then execs the copy: the process
  // first runs under the shell's name and keeps its pid across the exec.
  bool StartByExec(int delayMs);
  // Kills (SIGKILL) and reaps the process; nothing when none runs.
  void Stop();

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Full path of the copy; empty when it could not be made.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  bool Spawn(const char* program, char* const argv[]);

  std::string dir_;
  std::string path_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
