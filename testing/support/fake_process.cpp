/*
 * Implements FakeProcess. The constructor makes a private folder with mkdtemp, under TMPDIR when
 * that is absolute and under /tmp otherwise. It copies /bin/sleep there under the given name with
 * mode 0700. Start and StartByExec both go through Spawn, which first stops any earlier process
 * and retries while the exec reports ETXTBSY. An empty path_ marks a copy that was never made, and
 * error_ says why.
 */
#include "testing/support/fake_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// O_EXCL makes creation fail if the target already exists.
bool CopyFile(const char* from, const std::string& to, std::string* error) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = Errno(std::string("cannot open ") + from, errno);
    return false;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (out < 0) {
    *error = Errno("cannot create " + to, errno);
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Errno(std::string("cannot read ") + from, errno);
      ok = false;
    }
    // n == 0 is end-of-file; a read error also ends the loop with ok false.
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *error = Errno("cannot write " + to, errno);
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // A close error is reported only when nothing failed earlier, so the first error message is
  // kept.
  if (::close(out) != 0 && ok) {
    *error = Errno("cannot write " + to, errno);
    ok = false;
  }
  return ok;
}

}  // namespace

FakeProcess::FakeProcess(const std::string& fileName) {
  // Only a bare file name is accepted, so the copy always lands inside the new folder.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
      fileName == "..") {
    error_ = "bad program file name: " + fileName;
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored in favour of /tmp.
  std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/norvash-fake-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    error_ = Errno("cannot create a temp folder", errno);
    return;
  }
  dir_ = buf.data();
  std::string path = dir_ + "/" + fileName;
  // path_ is set only after a complete copy, so Spawn refuses to run a partial file.
  if (CopyFile("/bin/sleep", path, &error_)) path_ = path;
}

// The process is stopped before the copy is unlinked. rmdir runs last, once the folder is empty.
FakeProcess::~FakeProcess() {
  Stop();
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

bool FakeProcess::Spawn(const char* program, char* const argv[]) {
  if (path_.empty()) {
    if (error_.empty()) error_ = "no program copy";
    return false;
  }
  // Stops any earlier process first, so the object tracks at most one.
  Stop();
  // Another thread forking while the copy was still open for writing makes
  // the exec fail with ETXTBSY until that child execs or exits; retry.
  for (int attempt = 0;; ++attempt) {
    pid_t pid = -1;
    int r = ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    if (r == 0) {
      pid_ = pid;
      return true;
    }
    // Attempts 0 to 200 with 10 ms between them: about 2 seconds of retries before giving up.
    if (r != ETXTBSY || attempt >= 200) {
      error_ = Errno(std::string("cannot start ") + program, r);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool FakeProcess::Start(const std::string& argv0) {
  std::string arg0 = argv0.empty() ? path_ : argv0;
  // The sleep length in seconds, long enough to outlast any test.
  std::string seconds = "100000";
  char* argv[] = {&arg0[0], &seconds[0], nullptr};
  return Spawn(path_.c_str(), argv);
}

bool FakeProcess::StartByExec(int delayMs) {
  std::string sh = "/bin/sh", c = "-c";
  char script[96];
  // Formats the delay as seconds with three decimals: 1500 gives "sleep 1.500" and 50 gives "sleep
  // 0.050".
  std::snprintf(script, sizeof script, "sleep %d.%03d; exec \"$0\" 100000", delayMs / 1000,
                delayMs % 1000);
  std::string path = path_;
  // With -c, the argument after the script becomes $0, so the exec runs the copy in the shell's
  // own process and keeps its pid.
  char* argv[] = {&sh[0], &c[0], script, &path[0], nullptr};
  return Spawn(sh.c_str(), argv);
}

void FakeProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  // Retries only after EINTR; any other failure ends the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace testsupport
