// Each endpoint is a listening Unix socket "ep-<id>[-<title>].sock" in the
// private bus folder. A connection carries one frame and its reply.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/msgbus/frame.h"
#include "platform/msgbus/msgbus.h"
#include "platform/msgbus/socket_bus_testing.h"
#include "platform/sys/named_mutex.h"

namespace platform::msgbus {
namespace {

using Steady = std::chrono::steady_clock;

// How long a serving thread waits for a connected sender's frame.
constexpr int kServeReadMs = 2000;

// Shared by every bus in the process, so two buses never hand out the same serial; it starts at 1
// and only its low 24 bits reach an id.
std::atomic<uint32_t> gNextSerial{1};
// A negative value means "no override": ExpectedUid then falls back to this process's effective
// uid.
std::atomic<long> gExpectedUid{-1};

uid_t ExpectedUid() {
  long v = gExpectedUid.load();
  return v < 0 ? ::geteuid() : static_cast<uid_t>(v);
}

// Takes the descriptor by reference and sets it to -1, so closing twice is harmless.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Clamps a passed deadline to 0 so poll returns at once instead of getting a negative time-out,
// which would make it wait forever.
int RemainingMs(Steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Steady::time_point deadline, int wakeFd = -1) {
  // Retries on EINTR with the time still left. Returns false on time-out, on a poll error, or when
  // wakeFd becomes readable, which lets the endpoint's shutdown cut short a serving thread's wait.
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int r = ::poll(p, wakeFd >= 0 ? 2 : 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (wakeFd >= 0 && p[1].revents) return false;
    return true;
  }
}

// Reads exactly n bytes from a non-blocking socket, waiting for more data when the socket is
// empty. A zero-byte recv means the peer closed before n bytes came, and that counts as failure.
bool ReadAll(int fd, void* buf, size_t n, Steady::time_point deadline, int wakeFd) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitFor(fd, POLLIN, deadline, wakeFd)) return false;
  }
  return true;
}

// MSG_NOSIGNAL makes a closed peer show up as an EPIPE error rather than a SIGPIPE that would end
// the process. A full socket buffer waits for POLLOUT until the deadline.
bool WriteAll(int fd, const std::string& data, Steady::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t r = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Builds the title part of a socket name with the same helper the lock-file names use. FindWindow
// compares this result with the parsed name, so both sides must keep using it.
std::string TitlePart(const std::string& title) {
  return LockFileNameForTesting(title, "");
}

// For example, id 42 with title "Foo" gives "ep-42-" plus TitlePart("Foo") plus ".sock". An empty
// title gives "ep-42.sock".
std::string FileName(int64_t id, const std::string& title) {
  std::string name = "ep-" + std::to_string(id);
  if (!title.empty()) name += "-" + TitlePart(title);
  return name + ".sock";
}

// Splits "ep-<id>[-<title>].sock"; false for anything else.
bool ParseFileName(const std::string& name, int64_t* id, std::string* titlePart) {
  // The shortest accepted name is 9 characters: "ep-", one digit and ".sock".
  const std::string suffix = ".sock";
  if (name.size() < 3 + 1 + suffix.size() || name.compare(0, 3, "ep-") != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  size_t i = 3;
  int64_t v = 0;
  // At most 18 digits are read, which keeps v below 10^18 so it cannot overflow int64. A longer
  // run of digits stops there and is then rejected, because the next character is neither '-' nor
  // the suffix.
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 3 + 18) {
    v = v * 10 + (name[i] - '0');
    ++i;
  }
  // Rejects names with no digits and ids of 0, so "ep-0.sock" is skipped. For "ep-7-Foo.sock" the
  // id is 7 and the title part is "Foo".
  if (i == 3 || v <= 0) return false;
  const size_t end = name.size() - suffix.size();
  if (i == end) {
    titlePart->clear();
  } else if (name[i] == '-') {
    *titlePart = name.substr(i + 1, end - i - 1);
  } else {
    return false;
  }
  *id = v;
  return true;
}

// The path plus its NUL terminator must fit in sun_path; a longer path returns false instead of
// being cut short.
bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Live: a listener answered, or its backlog is full. Dead: the file is missing or refuses
// connections. Failed: any other error.
enum class Probe { Live, Dead, Failed };

// Connects to a socket file. A refused connection means its owner is gone.
int Connect(const std::string& path, Probe* probe) {
  sockaddr_un addr;
  *probe = Probe::Failed;
  if (!MakeAddress(path, &addr)) return -1;
  // Non-blocking, so a full backlog gives EAGAIN at once instead of blocking the caller.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    *probe = Probe::Live;
    return fd;
  }
  const int err = errno;
  ::close(fd);
  // A full backlog (EAGAIN) is a live but busy endpoint.
  if (err == EAGAIN) *probe = Probe::Live;
  // Any other error leaves Failed, and callers then neither unlink the file nor report the
  // endpoint as live.
  if (err == ECONNREFUSED || err == ENOENT) *probe = Probe::Dead;
  return -1;
}

// Owns the listening socket, a wake pipe and one serving thread that handles connections one at a
// time, so a slow handler holds back every later sender.
class SocketEndpoint : public Endpoint {
 public:
  // The thread starts in the body, after every member it reads has been set.
  SocketEndpoint(int64_t id, std::string path, int listenFd, int wakeRead, int wakeWrite,
                 Handler handler)
      : id_(id),
        path_(std::move(path)),
        listenFd_(listenFd),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { Serve(); });
  }

  // Teardown order: unlink the socket file, write a byte to the wake pipe, join the thread, then
  // close the descriptors. Closing any earlier could leave the thread polling descriptors that are
  // already closed.
  ~SocketEndpoint() override {
    // Unlink first so no new sender finds it while the thread winds down.
    ::unlink(path_.c_str());
    // The byte is never read, so the pipe stays readable, and each later poll or wait in the
    // thread sees it.
    char c = 1;
    while (::write(wakeWrite_, &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    CloseFd(listenFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
  }

  // The id chosen at registration, as encoded in the socket file name.
  int64_t Id() const override { return id_; }

 private:
  // Blocks with no time-out until a sender connects or the wake pipe becomes readable. A failed
  // accept, such as a sender that gave up, only skips that connection.
  void Serve() {
    for (;;) {
      pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || p[1].revents) return;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      ServeOne(fd);
      ::close(fd);
    }
  }

  // Deadline example: a connection accepted at time T must deliver its frame by T+2000ms. The uid
  // check runs before any byte is read, so a foreign sender is refused without its frame being
  // parsed.
  void ServeOne(int fd) {
    const auto deadline = Steady::now() + std::chrono::milliseconds(kServeReadMs);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ExpectedUid()) {
      WriteAll(fd, EncodeReply(ReplyStatus::Refused, 0), deadline);
      return;
    }
    Message m;
    FrameError e = ReadFrame(
        [&](void* buf, size_t n) { return ReadAll(fd, buf, n, deadline, wakeRead_); }, &m);
    // An oversized frame gets a Refused reply. Any other frame error closes the connection with no
    // reply, which the sender sees as Failed or TimedOut.
    if (e == FrameError::TooLarge) {
      WriteAll(fd, EncodeReply(ReplyStatus::Refused, 0), deadline);
      return;
    }
    if (e != FrameError::None) return;
    // The reply gets a fresh 2000ms deadline because the handler may already have used up the read
    // deadline.
    const int64_t result = handler_ ? handler_(m) : 0;
    WriteAll(fd, EncodeReply(ReplyStatus::Handled, result),
             Steady::now() + std::chrono::milliseconds(kServeReadMs));
  }

  int64_t id_;
  std::string path_;
  int listenFd_, wakeRead_, wakeWrite_;
  Handler handler_;
  std::thread thread_;
};

// Every endpoint lives as a socket file in one folder, so FindWindow and SendMessage find
// endpoints by listing that folder; there is no registry in memory.
class SocketBus : public Bus {
 public:
  SocketBus() { OpenFolder(); }

  // A null error pointer is allowed; messages then go to a local string.
  std::unique_ptr<Endpoint> Register(const std::string& title, Handler handler,
                                     std::string* error) override {
    std::string ignored;
    if (!error) error = &ignored;
    if (folder_.empty()) {
      *error = folderError_;
      return nullptr;
    }
    // The id joins the pid (shifted up 24 bits) with a serial. For example, pid 1234 with serial 5
    // gives 1234*16777216+5 = 20703084549.
    const int64_t id = (static_cast<int64_t>(::getpid()) << 24) | (gNextSerial++ & 0xffffff);
    const std::string path = folder_ + "/" + FileName(id, title);
    sockaddr_un addr;
    if (!MakeAddress(path, &addr)) {
      *error = "endpoint path too long: " + path;
      return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      *error = std::string("cannot create socket: ") + std::strerror(errno);
      return nullptr;
    }
    ::unlink(path.c_str());  // left by an earlier process of the same id
    // bind fails if a file already exists at the path, which is why the unlink before it is
    // needed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
      *error = "cannot listen on " + path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
      *error = std::string("cannot create pipe: ") + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    // From here on, the endpoint owns all three descriptors.
    return std::make_unique<SocketEndpoint>(id, path, fd, wake[0], wake[1], std::move(handler));
  }

  // Returns the first live match in directory order, so with two endpoints of one title, either
  // may come back. Stale files of dead owners are unlinked along the way, and an empty title never
  // matches.
  int64_t FindWindow(const std::string& title) override {
    if (folder_.empty() || title.empty()) return 0;
    const std::string want = TitlePart(title);
    for (const auto& [id, part] : List()) {
      if (part != want) continue;
      const std::string path = folder_ + "/" + FileName(id, title);
      Probe probe;
      int fd = Connect(path, &probe);
      if (fd >= 0) ::close(fd);
      if (probe == Probe::Live) return id;
      if (probe == Probe::Dead) ::unlink(path.c_str());
    }
    return 0;
  }

  // The size check comes before any socket work, so an oversized payload is refused even when the
  // endpoint does not exist.
  SendResult SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                         const std::string& bytes, int timeoutMs) override {
    SendResult res;
    if (bytes.size() > kMaxBytes) {
      res.status = SendStatus::Refused;
      return res;
    }
    std::string path;
    for (const auto& [eid, part] : List()) {
      if (eid == id) {
        path = folder_ + "/ep-" + std::to_string(id) + (part.empty() ? "" : "-" + part) + ".sock";
        break;
      }
    }
    res.status = SendStatus::NoSuchEndpoint;
    if (path.empty()) return res;
    // A negative time-out counts as 0, which leaves the connection and a single non-blocking try
    // at each step.
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    Probe probe;
    int fd = Connect(path, &probe);
    if (fd < 0) {
      if (probe == Probe::Dead) ::unlink(path.c_str());
      // A Live failure can only be EAGAIN from a full backlog, so the busy receiver is reported as
      // TimedOut at once, without waiting out timeoutMs.
      res.status = probe == Probe::Live ? SendStatus::TimedOut
                   : probe == Probe::Dead ? SendStatus::NoSuchEndpoint
                                          : SendStatus::Failed;
      return res;
    }
    Message m{msg, wParam, lParam, bytes};
    const std::string frame = EncodeFrame(m);
    uint8_t reply[kReplySize];
    // TimedOut is the default result for the exchange below; it changes only once a reply is read
    // or the peer is seen to close early.
    res.status = SendStatus::TimedOut;
    WriteAll(fd, frame, deadline);
    // A receiver that refuses answers before reading the whole frame and
    // closes, which can fail our write: its answer is still there to read.
    bool got = ReadAll(fd, reply, sizeof reply, deadline, -1);
    if (!got) {
      // A peer that closed at once without answering refused us; one that
      // stayed silent past the deadline timed out.
      if (RemainingMs(deadline) > 0) res.status = SendStatus::Failed;
      ::close(fd);
      return res;
    }
    ::close(fd);
    ReplyStatus status;
    if (!DecodeReply(reply, sizeof reply, &status, &res.result)) {
      res.status = SendStatus::Failed;
      return res;
    }
    // Any decoded status other than Handled, such as a uid or size refusal, is reported as
    // Refused.
    res.status = status == ReplyStatus::Handled ? SendStatus::Ok : SendStatus::Refused;
    return res;
  }

 private:
  // Leaves folder_ empty on any failure. Register then returns folderError_, FindWindow returns 0,
  // and SendMessage finds no endpoints because List cannot open the folder.
  void OpenFolder() {
    std::string base, error;
    int dir = OpenRuntimeFolder(&base, &error);
    if (dir < 0) {
      folderError_ = error;
      return;
    }
    // EEXIST is accepted here; the ownership and mode checks below decide whether an existing
    // folder can be used.
    if (::mkdirat(dir, "msgbus", 0700) != 0 && errno != EEXIST) {
      folderError_ = "cannot create " + base + "/msgbus: " + std::strerror(errno);
      ::close(dir);
      return;
    }
    // O_NOFOLLOW makes a symlink named msgbus fail to open, so it is refused along with other
    // non-private folders.
    int fd = ::openat(dir, "msgbus", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
      folderError_ = "bus folder " + base + "/msgbus is not a private folder of this user; refused";
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    folder_ = base + "/msgbus";
  }

  // Entries that ParseFileName rejects, including "." and "..", are skipped.
  std::vector<std::pair<int64_t, std::string>> List() const {
    std::vector<std::pair<int64_t, std::string>> out;
    DIR* d = ::opendir(folder_.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
      int64_t id;
      std::string part;
      if (ParseFileName(e->d_name, &id, &part)) out.emplace_back(id, part);
    }
    ::closedir(d);
    return out;
  }

  std::string folder_;
  std::string folderError_;
};

}  // namespace

// Values outside the listed statuses give "?".
const char* SendStatusText(SendStatus s) {
  switch (s) {
    case SendStatus::Ok: return "ok";
    case SendStatus::NoSuchEndpoint: return "no such endpoint";
    case SendStatus::TimedOut: return "timed out";
    case SendStatus::Refused: return "refused";
    case SendStatus::Failed: return "failed";
  }
  return "?";
}

// Each call builds a new bus that opens and checks the folder again.
std::unique_ptr<Bus> OpenSocketBus() { return std::make_unique<SocketBus>(); }

// Only serving threads read this, through ExpectedUid, at each accepted connection.
void SetExpectedPeerUidForTesting(long uid) { gExpectedUid = uid; }

}  // namespace platform::msgbus
