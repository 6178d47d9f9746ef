/*
 * Implements ChildProcess. Start wires two close-on-exec pipes to the child's stdin and stdout
 * with posix_spawn. ReadLine keeps output across calls in buffered_ and hands out one line at a
 * time under a deadline. WriteLine writes with SIGPIPE blocked, and Wait and the destructor reap
 * the child. pid_, in_ and out_ hold -1 when unused, and each method checks this before acting.
 */
#include "testing/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// The environment passed to the child unchanged.
extern char** environ;

namespace testsupport {

// Kills and reaps first, then closes both pipes.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill(SIGKILL);
    Wait();
  }
  CloseInput();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::Start(const std::vector<std::string>& args) {
  // An object starts at most one child; an empty argument list has no program to run.
  if (pid_ > 0 || args.empty()) {
    error_ = pid_ > 0 ? "already started" : "no program";
    return false;
  }
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps these ends out of the child and of any other spawned process. dup2 onto 0 and
  // 1 gives the child copies without that flag.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // Copied because argv needs non-const char pointers while args is const.
  std::vector<std::string> copy(args);
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int r = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // posix_spawn returns the error number instead of setting errno.
  if (r != 0) {
    pid_ = -1;
    error_ = std::string("cannot start ") + args[0] + ": " + std::strerror(r);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return false;
  }
  in_ = toChild[1];
  out_ = fromChild[0];
  return true;
}

std::string ChildProcess::ReadLine(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A buffered complete line is returned first, even after out_ has been closed.
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return {};
    // The wait is recomputed on each pass, so the total stays within timeoutMs. With 100 ms and a
    // partial line arriving after 30 ms, the next poll waits about 70 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // Timeout or poll error: an empty string, with buffered text kept.
    if (r <= 0) return {};
    char buf[256];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // At end-of-file or a read error, out_ is closed. The loop then returns any complete buffered
    // line, or empty; text after the last newline stays in buffered_.
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      continue;
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (in_ < 0) return false;
  std::string data = line + "\n";
  // The child may be gone: no SIGPIPE for us.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  // Blocks SIGPIPE for this thread only, keeping the old mask to restore.
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  // Loops because write may accept only part of the data.
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(in_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!ok) {
    // Take a pending SIGPIPE away before unblocking.
    timespec zero{0, 0};
    // A zero timeout collects the pending signal without waiting.
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Retries after EINTR. pid_ becomes -1 afterwards either way, so Kill and the destructor leave a
// reused pid alone.
int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = -1;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  pid_ = -1;
  return status;
}

}  // namespace testsupport
