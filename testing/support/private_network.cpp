#include "testing/support/private_network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/support/timing.h"

// The parent's environment, copied into the child's with any earlier NORVASH_PRIVATE_NETWORK entry
// dropped.
extern char** environ;

namespace testsupport {

namespace {

// Appended last to the child's environment; enterPrivateNetwork in the child acts only on exactly
// this value.
constexpr const char* kMarker = "NORVASH_PRIVATE_NETWORK=1";

// Child side, before main: only system calls, no allocation.
[[noreturn]] void fail(int fd, const char* what) {
  // errno is read before the writes below can change it; _exit then ends the child without running
  // exit handlers, since it has not reached main.
  const char* reason = std::strerror(errno);
  (void)!::write(fd, what, std::strlen(what));
  (void)!::write(fd, ": ", 2);
  (void)!::write(fd, reason, std::strlen(reason));
  ::_exit(127);
}

// Writes the text in one write call and returns false when the file cannot be opened or the write
// is short; the kernel takes uid_map and gid_map in a single write.
bool writeFile(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, text, std::strlen(text));
  ::close(fd);
  return n == ssize_t(std::strlen(text));
}


// 224.0.0.0/4 on lo with 127.0.0.1 as the preferred source, by netlink
// (the ioctl route form has no source, and lo's addresses are host scope, so
// datagrams would leave from 0.0.0.0).
void addMulticastRoute(int report, int loIndex) {
  // Header, route message, then room for the three attributes added below, each 8 bytes with its
  // header, well inside 64.
  struct {
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
  } request;
  std::memset(&request, 0, sizeof request);
  // The length starts as header plus route message; add() grows it by each aligned attribute.
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_NEWROUTE;
  // EXCL makes an existing route a failure; ACK asks the kernel for an answer, so the result can
  // be checked below.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  request.route.rtm_dst_len = 4;
  request.route.rtm_table = RT_TABLE_MAIN;
  request.route.rtm_protocol = RTPROT_BOOT;
  request.route.rtm_scope = RT_SCOPE_LINK;
  request.route.rtm_type = RTN_UNICAST;
  auto add = [&request](unsigned short type, const void* data, size_t length) {
    // Each attribute is placed at the current aligned end of the message.
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  };
  // Both values are in network byte order, as route attributes carry addresses.
  const in_addr_t group = htonl(0xE0000000u), source = htonl(INADDR_LOOPBACK);
  add(RTA_DST, &group, sizeof group);
  add(RTA_PREFSRC, &source, sizeof source);
  add(RTA_OIF, &loIndex, sizeof loIndex);

  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) fail(report, "netlink socket");
  sockaddr_nl kernel;
  std::memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  // A zeroed netlink address with port 0 sends to the kernel.
  if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    fail(report, "routing 224.0.0.0/4 to lo");
  char reply[512];
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  // A reply shorter than an error message cannot be the acknowledgement.
  if (n < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr)))) fail(report, "routing 224.0.0.0/4 to lo: no answer");
  const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
  // With NLM_F_ACK the kernel answers with NLMSG_ERROR; an error of 0 is success, and a negative
  // value is the negated errno.
  if (answer->nlmsg_type == NLMSG_ERROR) {
    const auto* error = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(answer));
    if (error->error != 0) {
      // Put into errno so that fail() reports its text.
      errno = -error->error;
      fail(report, "routing 224.0.0.0/4 to lo");
    }
  }
  ::close(fd);
}

// Runs in the new process before main, while it has one thread (a process
// with more threads cannot enter a new user namespace, and a sanitizer's
// runtime starts its own thread in a forked child).
void setUpNamespace(int report) {
  // The maps are formatted before unshare, because after it getuid reports the overflow id until
  // uid_map is written; e.g. uid 1000 gives "1000 1000 1".
  char uidMap[64], gidMap[64];
  std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", unsigned(::getuid()), unsigned(::getuid()));
  std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", unsigned(::getgid()), unsigned(::getgid()));
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) fail(report, "unshare(user and network namespace)");
  // setgroups must be denied before an unprivileged process may write gid_map.
  if (!writeFile("/proc/self/setgroups", "deny")) fail(report, "/proc/self/setgroups");
  if (!writeFile("/proc/self/uid_map", uidMap)) fail(report, "/proc/self/uid_map");
  if (!writeFile("/proc/self/gid_map", gidMap)) fail(report, "/proc/self/gid_map");

  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) fail(report, "socket");
  ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read and then set, so the other flags of lo stay as they were.
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) fail(report, "reading the flags of lo");
  ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) fail(report, "bringing lo up with multicast");

  const int index = int(::if_nametoindex("lo"));
  ::close(s);
  if (index <= 0) fail(report, "finding lo");
  addMulticastRoute(report, index);
}

// posix_spawn duplicates the pipe's write end onto this descriptor, so the child finds it without
// being told.
constexpr int kReportFd = 198;

// The child's side: set up the namespace before anything else runs.
__attribute__((constructor)) void enterPrivateNetwork() {
  const char* v = std::getenv("NORVASH_PRIVATE_NETWORK");
  if (!v || std::strcmp(v, "1") != 0) return;
  // Without the pipe, nobody would hear of a failure or of the end of set-up, so the child stops
  // at once.
  if (::fcntl(kReportFd, F_GETFD) < 0) {
    static const char why[] = "NORVASH_PRIVATE_NETWORK=1 without the fixture's report pipe\n";
    (void)!::write(2, why, sizeof why - 1);
    ::_exit(127);
  }
  setUpNamespace(kReportFd);
  ::close(kReportFd);  // the parent reads the end: set up
}

}  // namespace

// started is true only when the child finished set-up. exitCode is set only when the child exited
// normally, and stays -1 after a kill or a signal.
PrivateNetworkRun RunInPrivateNetwork(const std::vector<std::string>& args, int timeoutMs) {
  PrivateNetworkRun run;
  char exe[4096];
  // This program's own path, so the child runs the same test binary; one byte is kept for the
  // terminator that readlink does not write.
  const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) {
    run.error = "cannot read /proc/self/exe";
    return run;
  }
  exe[len] = 0;
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv and envp point into argStore and envStore, which must outlive the spawn.
  for (auto& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "NORVASH_PRIVATE_NETWORK=", 24) != 0) envStore.emplace_back(*e);
  envStore.emplace_back(kMarker);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  // The child reports a failed set-up on this pipe and closes it when set up.
  int report[2];
  // O_CLOEXEC keeps both ends out of the child except the dup2 copy, which is left open; the
  // child's own close of that copy is then the last writer gone.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    run.error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, exe, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  if (spawned != 0) {
    ::close(report[0]);
    // posix_spawn returns the error number itself rather than setting errno.
    run.error = std::string("cannot start ") + exe + ": " + std::strerror(spawned);
    return run;
  }
  std::string setupError;
  char buf[256];
  // Reads to end of file: empty setupError means the child closed the pipe after set-up, and any
  // text is the child's failure message.
  for (;;) {
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n > 0) {
      setupError.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(report[0]);

  using Clock = std::chrono::steady_clock;
  // A bound for a hang, widened as every test deadline is.
  const auto deadline = Clock::now() + std::chrono::milliseconds(Scaled(timeoutMs));
  int status = 0;
  for (;;) {
    // Polled with WNOHANG rather than blocking, so the deadline can be kept.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      run.error = std::string("waitpid: ") + std::strerror(errno);
      return run;
    }
    // On timeout the child is killed and reaped; started still reports whether set-up had
    // finished.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.started = setupError.empty();
      run.error = setupError.empty() ? "timed out and killed" : setupError;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A set-up failure is reported instead of the exit status, which is 127 in that case.
  if (!setupError.empty()) {
    run.error = setupError;
    return run;
  }
  run.started = true;
  if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  } else {
    run.error = "ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return run;
}

bool StartedInPrivateNetwork() {
  const char* v = std::getenv("NORVASH_PRIVATE_NETWORK");
  return v && std::strcmp(v, "1") == 0;
}

// Walks the if_nameindex list, which ends with index 0, and collects every name other than lo,
// e.g. eth0 gives "interfaces besides lo: eth0".
bool OnlyLoopback(std::string* why) {
  struct if_nameindex* names = ::if_nameindex();
  if (!names) {
    if (why) *why = std::string("if_nameindex: ") + std::strerror(errno);
    return false;
  }
  bool only = true;
  std::string others;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
    if (std::strcmp(n->if_name, "lo") != 0) {
      only = false;
      others += std::string(" ") + n->if_name;
    }
  }
  ::if_freenameindex(names);
  if (!only && why) *why = "interfaces besides lo:" + others;
  return only;
}

}  // namespace testsupport
