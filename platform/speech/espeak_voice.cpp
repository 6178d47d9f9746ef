/*
 * Implements Voice over an external speech program. OpenEspeakVoice resolves the program and
 * builds an EspeakVoice, whose worker thread drains a mutex-guarded queue. For each text the
 * worker spawns one child and pipes the text to its standard input. Once an utterance fails, the
 * voice turns off and drops the queue. The destructor marks stopping, terminates a running child
 * and joins the worker. ProcessVoice makes one process-wide voice on first use and tries only
 * once; the test hooks can override or reset it.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/speech/speech.h"

extern char** environ;

namespace platform::speech {
namespace {

// True only for a regular file this process may execute; a directory with its x bit set fails the
// S_ISREG check.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// An absolute path for the program, or empty.
std::string resolveProgram(const std::string& program) {
  if (program.empty()) return {};
  // Any name containing '/', even a relative one, is used as given and only checked, never
  // searched on PATH.
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  // With PATH unset, /usr/bin and /bin are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The '<=' lets the entry after the last ':' be visited. With "/a:/b", "/a" ends at 2, "/b" ends
  // at 5, and then start becomes 6 and the loop stops. Empty and relative entries are skipped
  // rather than meaning the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + program;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// A child with its standard input from `in` (or /dev/null when -1) and its
// standard output into `out` (or /dev/null when -1); 0 when it could not start.
pid_t spawn(const std::string& path, const std::vector<std::string>& args, int in, int out) {
  // argv[0] is the resolved path. The c_str pointers stay valid while path and args live, which
  // covers the posix_spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The given descriptor is duplicated onto 0 in the child; a dup2'd copy has no close-on-exec
  // flag, so it survives exec.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Standard error always goes to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with default signal handling and an empty mask.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The worker thread blocks SIGPIPE, and a spawned child would inherit that mask. Setting an
  // empty mask, plus default handling for SIGPIPE, gives the child ordinary pipe behaviour.
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // Returns the child's pid, or 0 when spawning failed.
  return rc == 0 ? pid : 0;
}

// Writes until every byte is out, retrying short writes and EINTR. Any other error, such as EPIPE
// once the child has closed its input, returns false.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

class EspeakVoice final : public Voice {
 public:
  EspeakVoice(std::string program, EspeakOptions options)
      : program_(std::move(program)), options_(std::move(options)), worker_([this] { run(); }) {}

  // Order matters. Setting stopping_ and clearing the queue under the lock keeps the worker from
  // taking another text. Killing the child lets speakOne's wait return. The worker is woken only
  // after that and then joined.
  ~EspeakVoice() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
      // child_ is cleared before the child is reaped, so its pid is still ours.
      if (child_ > 0) kill(child_, SIGTERM);
    }
    wake_.notify_all();
    worker_.join();
  }

  bool Speak(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Rejected texts are not queued: off_ after a failed utterance, stopping_ during
      // destruction.
      if (off_ || stopping_) return false;
      queue_.push_back(text);
    }
    wake_.notify_one();
    return true;
  }

  // Returns true as soon as stopping_ is set. Otherwise it waits until the queue is empty and no
  // text is in progress; with a timeout of 0 it checks once.
  bool WaitUntilIdle(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return stopping_ || (queue_.empty() && !busy_); });
  }

 private:
  void run() {
    // A program that ends before reading all of its text must not end us.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Blocked for this thread only, so a write to a child that closed its input returns EPIPE
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
    bool voiceChosen = false;
    int utterance = 0;
    for (;;) {
      std::string text;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Idle is signalled only when nothing is queued. busy_ stays true between back-to-back
        // texts, so WaitUntilIdle does not return between them.
        if (queue_.empty()) {
          busy_ = false;
          idle_.notify_all();
        }
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Checked before taking a text, so nothing new starts once destruction has begun.
        if (stopping_) return;
        text = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      // Chosen on the worker at the first text, so opening a voice spawns nothing; a voice set in
      // the options skips the lookup.
      if (!voiceChosen) {
        voice_ = options_.voice.empty() ? chooseVoice(VoiceForLocale(UserLocale())) : options_.voice;
        voiceChosen = true;
      }
      // Counts texts taken by this worker from 1, which matches the WAV file numbering.
      ++utterance;
      // A failure turns the voice off for good and drops what is queued; during destruction the
      // worker just returns.
      if (!speakOne(text, utterance)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        off_ = true;
        queue_.clear();
      }
      // A SIGPIPE left pending by a program that stopped reading.
      const timespec zero{0, 0};
      // A zero timeout consumes each pending SIGPIPE without blocking.
      while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
      }
    }
  }

  // The locale's voice when espeak-ng lists it, else English.
  std::string chooseVoice(const std::string& wanted) {
    // "en" is the fallback anyway, so it needs no listing.
    if (wanted == "en") return wanted;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "en";
    // The listing goes into the pipe; the parent closes its write end at once, so read sees end of
    // file when the child exits or when spawning failed.
    const pid_t pid = spawn(program_, {"--voices=" + wanted}, -1, fds[1]);
    close(fds[1]);
    std::string listing;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Stops at end of file, on error, or once more than 1 MiB has been read, so at most one more
      // 4096-byte chunk beyond that limit is kept.
      if (n <= 0 || listing.size() > (1u << 20)) break;
      listing.append(buf, size_t(n));
    }
    close(fds[0]);
    // Reaps the child; pid is 0 when spawning failed and there is nothing to reap.
    if (pid > 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // A header line, then one line per voice.
    return std::count(listing.begin(), listing.end(), '\n') >= 2 ? wanted : std::string("en");
  }

  bool speakOne(const std::string& text, int utterance) {
    // Amplitude is clamped to 0..200, so 250 gives "200" and -5 gives "0".
    std::vector<std::string> args = {"-a", std::to_string(std::clamp(options_.amplitude, 0, 200))};
    // The rate is passed only when positive; 0 or less keeps the program's own rate.
    if (options_.rate > 0) args.insert(args.end(), {"-s", std::to_string(options_.rate)});
    args.insert(args.end(), {"-v", voice_, "-b", "1"});
    if (!options_.wavFolder.empty()) {
      char name[32];
      // Utterance 7 gives "/utterance-0007.wav"; numbers above 9999 just grow wider.
      std::snprintf(name, sizeof name, "/utterance-%04d.wav", utterance);
      args.insert(args.end(), {"-w", options_.wavFolder + name});
    }
    // The text goes through standard input, so text starting with '-' is never parsed as an
    // option.
    args.push_back("--stdin");
    int fds[2];
    // O_CLOEXEC on both ends keeps the write end out of the child, so the child sees end of file
    // once the parent closes it.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawn(program_, args, fds[0], -1);
    // The parent drops the read end, so writing to a child that has exited fails with EPIPE
    // instead of blocking.
    close(fds[0]);
    if (pid <= 0) {
      close(fds[1]);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      child_ = pid;
      // If the destructor ran before child_ was set, it could not kill this child, so the kill
      // happens here.
      if (stopping_) kill(pid, SIGTERM);
    }
    // The write result is ignored; only the exit status decides success.
    writeAll(fds[1], text);
    close(fds[1]);
    // Waited for without reaping, so a kill from the destructor cannot reach
    // a reused pid.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its pid cannot be reused until child_ is cleared under
    // the lock and waitpid below reaps it.
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      child_ = 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 counts as success; being killed by a signal counts as
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  const std::string program_;
  const EspeakOptions options_;
  std::string voice_;  // worker only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // busy_, queue_, child_, stopping_ and off_ are read and written only under mutex_. child_ holds
  // the pid while a child runs, else 0.
  bool busy_ = false;
  std::deque<std::string> queue_;
  pid_t child_ = 0;
  bool stopping_ = false;
  bool off_ = false;
  std::thread worker_;  // last: started once the rest is in place
};

// attempted stays true after a failure so ProcessVoice never retries. made owns the voice;
// replacement is a non-owning override.
struct ProcessState {
  std::mutex mutex;
  bool attempted = false;
  EspeakOptions options;
  std::unique_ptr<Voice> made;
  Voice* replacement = nullptr;
};

ProcessState& processState() {
  // A function static, destroyed at exit, so destroying made runs the voice's destructor and joins
  // its worker.
  static ProcessState state;
  return state;
}

}  // namespace

std::unique_ptr<Voice> OpenEspeakVoice(const EspeakOptions& options, std::string* error) {
  const std::string program = resolveProgram(options.program);
  if (program.empty()) {
    // The error text is optional; a null pointer just skips it.
    if (error) *error = "speech program not found: " + options.program;
    return nullptr;
  }
  return std::make_unique<EspeakVoice>(program, options);
}

std::string UserLocale() {
  // Takes the first non-empty value, in this priority order.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

std::string VoiceForLocale(const std::string& locale) {
  std::string lang;
  // Keeps the leading run of letters, lowercased: "zh_CN.UTF-8" gives "zh", then "cmn"; "C.UTF-8"
  // gives "c", then "en"; "de_DE" gives "de".
  for (char c : locale) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    lang.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  }
  if (lang.empty() || lang == "c" || lang == "posix") return "en";
  if (lang == "zh") return "cmn";
  return lang;
}

Voice* ProcessVoice() {
  ProcessState& s = processState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A replacement wins even before any attempt and leaves attempted unchanged.
  if (s.replacement) return s.replacement;
  if (!s.attempted) {
    s.attempted = true;
    // Made under the lock, with the options of the last reset. On failure made stays null while
    // attempted stays true.
    s.made = OpenEspeakVoice(s.options, nullptr);
  }
  return s.made.get();
}

void SetProcessVoiceForTesting(Voice* voice) {
  ProcessState& s = processState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.replacement = voice;
}

bool ProcessVoiceAttempted() {
  ProcessState& s = processState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.attempted;
}

void ResetProcessVoiceForTesting(const EspeakOptions& options) {
  // old outlives the locked block, so the previous voice is destroyed, and its worker joined, only
  // after the mutex is released.
  std::unique_ptr<Voice> old;
  {
    ProcessState& s = processState();
    std::lock_guard<std::mutex> lock(s.mutex);
    old = std::move(s.made);
    s.attempted = false;
    s.options = options;
  }
}

// When off, the text is rejected and not recorded.
bool FakeVoice::Speak(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (off) return false;
  texts_.push_back(text);
  return true;
}

// Returns a copy taken under the lock, so callers never see the vector change.
std::vector<std::string> FakeVoice::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

}  // namespace platform::speech
