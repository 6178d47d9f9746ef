/*
 * Relays each connection made to a display number of its own to a local X server's socket, on one
 * background thread. start() claims a number from 500 up by creating that number's lock file
 * exclusively and binding its socket, then starts Run(). Run() polls an eventfd, the listener and
 * both ends of every connection pair, and hands each readable end to Pass, which forwards the
 * bytes and any descriptors that came with them. refuseWrites() and end() set flags under the
 * mutex through Tell and wake the thread through the eventfd; end() also joins the thread, and the
 * destructor removes the socket and lock files.
 */
#include "testing/support/x_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// The socket and lock file of display number N in the usual X layout; for 512 these are
// /tmp/.X11-unix/X512 and /tmp/.X512-lock.
std::string SocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// Only the characters are copied, so the zeroed struct supplies the terminating zero; a path that
// leaves no room for it is refused.
bool Address(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size());
  return true;
}

// The whole buffer, the descriptors passed with its first byte (shared
// memory of the toolkit's drawing goes so), or false once the peer is gone.
bool SendAll(int fd, const char* data, size_t size, const std::vector<int>& fds) {
  // The descriptors go only with the first sendmsg; after a short write, the rest of the buffer
  // goes without them, so the receiver gets each descriptor once.
  bool first = true;
  while (size > 0) {
    iovec io{const_cast<char*>(data), size};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    std::vector<char> control;
    if (first && !fds.empty()) {
      // CMSG_SPACE sizes the buffer with its alignment padding, while cmsg_len takes CMSG_LEN, the
      // exact length of the header and the ints.
      control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
      m.msg_control = control.data();
      m.msg_controllen = control.size();
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send of zero bytes, or any error other than EINTR, counts as the peer being gone.
    if (n <= 0) return false;
    first = false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// Only `refusing` and `ending` are touched by both the owner's calls and the thread. The other
// fields are set by start() before the thread exists, or are used by the thread alone.
struct XRelay::Impl {
  struct Pair {
    int program = -1;  // the program's end, accepted here
    int server = -1;   // ours to the server
  };

  std::string serverPath;
  std::string name;
  int number = -1;
  int listener = -1;
  int wake = -1;  // eventfd: a change of state for the thread
  std::thread thread;

  std::mutex mutex;  // guards the two below
  bool refusing = false;
  bool ending = false;
  std::vector<Pair> pairs;  // the thread's own

  // Setting both ends to -1 marks the pair, and Run drops it after its pass over all pairs.
  void Close(Pair& p) {
    if (p.program >= 0) ::close(p.program);
    if (p.server >= 0) ::close(p.server);
    p.program = p.server = -1;
  }

  // Each accepted program gets a new connection of its own to the server; if the server cannot be
  // reached, the program's end is closed at once, so the program sees its connection end.
  void Accept() {
    const int program = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (program < 0) return;
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    if (server < 0 || !Address(serverPath, a) ||
        ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (server >= 0) ::close(server);
      ::close(program);
      return;
    }
    pairs.push_back({program, server});
  }

  // One read from `from` passed to `to`, with the descriptors that came
  // with it; false once either is done.
  static bool Pass(int from, int to) {
    // A message longer than 64 KiB is passed in several reads, in order. Each read takes up to 32
    // descriptors, received close-on-exec.
    char buf[65536];
    iovec io{buf, sizeof buf};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 32)];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(from, &m, MSG_CMSG_CLOEXEC);
    // EINTR and EAGAIN leave the pair open. End of stream (n == 0) or any other error makes
    // `passed` false below, after any received descriptors are closed.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The count is the payload after the header divided by sizeof(int); for example, a cmsg_len
      // of CMSG_LEN(8) gives 2 descriptors.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const size_t at = fds.size();
      fds.resize(at + count);
      std::memcpy(fds.data() + at, CMSG_DATA(c), count * sizeof(int));
    }
    const bool passed = n > 0 && SendAll(to, buf, size_t(n), fds);
    // The receiver holds its own copies once sendmsg returns, so the relay closes its copies and
    // keeps none open.
    for (int fd : fds) ::close(fd);
    return passed;
  }

  // The poll list is rebuilt every round because Accept and Close change `pairs` between rounds.
  void Run() {
    bool refused = false;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ending) break;
        // `refused` makes the shutdown run once. Since the listener is no longer polled
        // afterwards, no pair is added after it.
        if (refusing && !refused) {
          refused = true;
          // The program's writes now fail; its reads wait on.
          for (Pair& p : pairs) ::shutdown(p.program, SHUT_RD);
        }
      }
      // Refused, the programs' ends are read no more, and no new one is taken.
      std::vector<pollfd> fds;
      // Index 0 is the eventfd and 1 the listener; pair k sits at 2+2k (program) and 3+2k
      // (server), and the loop below relies on this layout. An events value of 0 still lets poll
      // report POLLHUP and POLLERR, which reach Pass.
      fds.push_back({wake, POLLIN, 0});
      fds.push_back({listener, short(refused ? 0 : POLLIN), 0});
      for (const Pair& p : pairs) {
        fds.push_back({p.program, short(refused ? 0 : POLLIN), 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A wake-up restarts the round before any pair is served, so a new flag takes effect at
      // once; one read of the nonblocking eventfd clears its whole count.
      if (fds[0].revents) {
        uint64_t count = 0;
        (void)!::read(wake, &count, sizeof count);
        continue;
      }
      if (fds[1].revents & POLLIN) Accept();
      // Accept may have just appended a pair that has no entry in this round's fds; the bound on
      // fds leaves that pair for the next round.
      for (size_t i = 0; i + 2 < fds.size() && i / 2 < pairs.size(); i += 2) {
        Pair& p = pairs[i / 2];
        const pollfd& program = fds[2 + i];
        const pollfd& server = fds[3 + i];
        bool open = true;
        // The server side is served only while the program side is still open.
        if (program.revents) open = Pass(p.program, p.server);
        if (open && server.revents) open = Pass(p.server, p.program);
        if (!open) Close(p);
      }
      std::vector<Pair> kept;
      for (const Pair& p : pairs)
        if (p.program >= 0) kept.push_back(p);
      pairs.swap(kept);
    }
    // On end, every connection is closed, which each program sees as the server going away.
    for (Pair& p : pairs) Close(p);
    pairs.clear();
  }

  // The flags only ever go from false to true, and writing 1 to the eventfd wakes the thread's
  // poll.
  void Tell(bool refuse, bool end) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      refusing = refusing || refuse;
      ending = ending || end;
    }
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
};

// Only the ":N" form is taken, e.g. ":7" gives /tmp/.X11-unix/X7; anything else leaves serverPath
// empty, so start() fails.
XRelay::XRelay(std::string server) : impl_(std::make_unique<Impl>()) {
  if (server.size() > 1 && server[0] == ':') impl_->serverPath = "/tmp/.X11-unix/X" + server.substr(1);
}

// end() joins the thread first, so the listener and the eventfd are closed only once nothing polls
// them.
XRelay::~XRelay() {
  end();
  if (impl_->listener >= 0) ::close(impl_->listener);
  if (impl_->wake >= 0) ::close(impl_->wake);
  if (impl_->number >= 0) {
    ::unlink(SocketPath(impl_->number).c_str());
    ::unlink(LockPath(impl_->number).c_str());
  }
}

bool XRelay::start() {
  Impl& d = *impl_;
  // While the thread runs, a repeated start() just succeeds.
  if (d.thread.joinable()) return true;
  if (d.serverPath.empty()) return false;
  d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (d.wake < 0) return false;
  // A number no server holds: its lock file taken as an X server takes it,
  // so that no server started later picks it.
  for (int number = 500; number < 600 && d.number < 0; ++number) {
    // O_EXCL makes this fail where a lock for the number already exists, so the loop tries the
    // next one. The pid is written as %10d plus a newline; pid 4321 becomes six spaces, 4321 and a
    // newline.
    const int lock = ::open(LockPath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0) continue;
    char pid[16];
    const int n = std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    const bool written = ::write(lock, pid, size_t(n)) == n;
    ::close(lock);
    sockaddr_un a;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (written && listener >= 0 && Address(SocketPath(number), a) &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener, 16) == 0) {
      d.number = number;
      d.listener = listener;
      break;
    }
    // A number whose socket could not be bound gives back its lock before the next one is tried.
    if (listener >= 0) ::close(listener);
    ::unlink(LockPath(number).c_str());
  }
  if (d.number < 0) return false;
  d.name = ":" + std::to_string(d.number);
  // The thread holds Impl by reference; Impl outlives the thread because the destructor joins it
  // through end() before impl_ goes.
  d.thread = std::thread([&d] { d.Run(); });
  return true;
}

const std::string& XRelay::name() const { return impl_->name; }

void XRelay::refuseWrites() {
  // Before start() there is no thread, and nothing is recorded.
  if (impl_->thread.joinable()) impl_->Tell(true, false);
}

void XRelay::end() {
  if (!impl_->thread.joinable()) return;
  impl_->Tell(false, true);
  // Returns only after Run has closed every pair.
  impl_->thread.join();
}

}  // namespace testsupport
