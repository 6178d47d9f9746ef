// A child program driven over pipes: its stdin and stdout are ours, and it
// can be read line by line with a time-out, told to go on, or killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills (SIGKILL) and reaps the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (a path) with the given arguments; stderr is inherited.
  bool Start(const std::vector<std::string>& args);
  // Next line of its output without the newline; empty on time-out or end.
  std::string ReadLine(int timeoutMs);
  // Writes a line to its input.
  bool WriteLine(const std::string& line);
  // Ends its input (it reads end-of-file).
  void CloseInput();
  void Kill(int signal);
  // Waits for it to end; its exit status as waitpid gives it, -1 if none.
  int Wait();

  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::string error_;
};

}  // namespace testsupport
