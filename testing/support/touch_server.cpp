#include "testing/support/touch_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xorg/xf86-input-inputtest-protocol.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/support/timing.h"

namespace testsupport {

namespace {

// XI2's touch event types, as the driver takes them.
constexpr uint32_t kTouchBegin = 18, kTouchUpdate = 19, kTouchEnd = 20;
// The driver's touch axes run from 0 to 0xffff over the whole screen.
constexpr double kAxisSpan = 65536.0;

std::string config(const std::string& folder, int width, int height) {
  const std::string mode = std::to_string(width) + "x" + std::to_string(height);
  // A mode of the size asked for, at a clock the dummy takes.
  const std::string modeline = "  Modeline \"" + mode + "\" 60.0 " + std::to_string(width) + " " +
                               std::to_string(width + 32) + " " + std::to_string(width + 64) + " " +
                               std::to_string(width + 96) + " " + std::to_string(height) + " " +
                               std::to_string(height + 3) + " " + std::to_string(height + 6) + " " +
                               std::to_string(height + 30) + "\n";
  // No device of the machine is added (no udev, no hot-plug): the touch
  // screen is the only input besides XTest's, which xdotool uses.
  return "Section \"ServerFlags\"\n"
         "  Option \"AutoAddDevices\" \"off\"\n"
         "  Option \"AutoAddGPU\" \"off\"\n"
         "  Option \"AutoEnableDevices\" \"off\"\n"
         "  Option \"AllowEmptyInput\" \"on\"\n"
         "  Option \"DontVTSwitch\" \"on\"\n"
         "  Option \"DontZap\" \"on\"\n"
         "EndSection\n"
         "Section \"Device\"\n"
         "  Identifier \"video\"\n"
         "  Driver \"dummy\"\n"
         "  VideoRam 65536\n"
         "EndSection\n"
         "Section \"Monitor\"\n"
         "  Identifier \"monitor\"\n"
         "  HorizSync 5.0 - 1000.0\n"
         "  VertRefresh 5.0 - 200.0\n" +
         modeline +
         "EndSection\n"
         "Section \"Screen\"\n"
         "  Identifier \"screen\"\n"
         "  Device \"video\"\n"
         "  Monitor \"monitor\"\n"
         "  DefaultDepth 24\n"
         "  SubSection \"Display\"\n"
         "    Depth 24\n"
         "    Modes \"" + mode + "\"\n"
         "    Virtual " + std::to_string(width) + " " + std::to_string(height) + "\n"
         "  EndSubSection\n"
         "EndSection\n"
         "Section \"InputDevice\"\n"
         "  Identifier \"touch\"\n"
         "  Driver \"inputtest\"\n"
         "  Option \"SocketPath\" \"" + folder + "/touch\"\n"
         "  Option \"DeviceType\" \"Touch\"\n"
         "  Option \"TouchCount\" \"10\"\n"
         "EndSection\n"
         "Section \"ServerLayout\"\n"
         "  Identifier \"layout\"\n"
         "  Screen \"screen\"\n"
         "  InputDevice \"touch\"\n"
         "EndSection\n";
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return bool(out);
}

}  // namespace

TouchXServer::~TouchXServer() {
  touch_.reset();
  end();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool TouchXServer::start(int width, int height) {
  if (pid_ > 0) return !name_.empty();
  if (folder_.empty()) {
    // Short: the socket's name must fit a Unix address.
    char dir[] = "/tmp/norvash-xorg.XXXXXX";
    if (!::mkdtemp(dir)) return false;
    folder_ = dir;
  }
  width_ = width;
  height_ = height;
  // A folder of snippets of its own with an empty one: the machine's are not read.
  const std::string snippets = folder_ + "/xorg.conf.d";
  ::mkdir(snippets.c_str(), 0700);
  if (!writeFile(folder_ + "/xorg.conf", config(folder_, width, height)) ||
      !writeFile(snippets + "/00-none.conf", "\n"))
    return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // Made before the fork: the child of a threaded process only execs.
  const std::string fd = std::to_string(fds[1]);
  const std::string conf = folder_ + "/xorg.conf", log = logPath();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    ::fcntl(fds[1], F_SETFD, 0);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    // Its own session: the server does not take the test's terminal.
    ::setsid();
    // The server itself, not a set-uid wrapper; -noreset keeps it (and its
    // touch device) alive while no client is connected.
    ::execl("/usr/lib/xorg/Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", conf.c_str(), "-configdir",
            snippets.c_str(), "-logfile", log.c_str(), "-noreset", "-nolisten", "tcp", "-novtswitch", "-br",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The number comes once the server takes connections; a server that fails
  // closes the pipe. At most a line of digits is read.
  std::string number;
  char c = 0;
  while (number.size() < 16 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    end();
    return false;
  }
  name_ = ":" + number;
  return true;
}

TouchScreen* TouchXServer::touch() {
  if (!touch_ && pid_ > 0) {
    touch_ = std::make_unique<TouchScreen>();
    if (hold_) touch_->setHold(hold_);
    if (!touch_->connect(*this, Scaled(60000))) {
      touch_.reset();
      return nullptr;
    }
  }
  return touch_.get();
}

void TouchXServer::end() {
  touch_.reset();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  name_.clear();
}

TouchScreen::~TouchScreen() {
  if (fd_ >= 0) ::close(fd_);
}

bool TouchScreen::connect(const TouchXServer& server, int ms) {
  if (fd_ >= 0) return true;
  const std::string path = server.socketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  width_ = server.width();
  height_ = server.height();
  // The driver makes its socket when the server turns the device on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      // Every answer of the driver is awaited a bounded time.
      timeval bound{Scaled(60000) / 1000, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
      break;
    }
    ::close(fd_);
    fd_ = -1;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xf86ITEventClientVersion hello{};
  hello.header.length = sizeof(hello);
  hello.header.type = XF86IT_EVENT_CLIENT_VERSION;
  hello.major = XF86IT_PROTOCOL_VERSION_MAJOR;
  hello.minor = XF86IT_PROTOCOL_VERSION_MINOR;
  xf86ITResponseServerVersion version{};
  if (!writeAll(&hello, sizeof(hello)) || ::recv(fd_, &version, sizeof(version), MSG_WAITALL) != ssize_t(sizeof(version)) ||
      version.header.type != XF86IT_RESPONSE_SERVER_VERSION || version.header.length != sizeof(version)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TouchScreen::down(int id, int x, int y) { return touch(id, kTouchBegin, x, y); }
bool TouchScreen::move(int id, int x, int y) { return touch(id, kTouchUpdate, x, y); }
bool TouchScreen::up(int id, int x, int y) { return touch(id, kTouchEnd, x, y); }
bool TouchScreen::tap(int x, int y) {
  if (!down(0, x, y)) return false;
  // The finger's own time, not a wait for anything.
  if (hold_) hold_(kHoldMs);
  else std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
  return up(0, x, y);
}

bool TouchScreen::touch(int id, int type, int x, int y) {
  if (fd_ < 0 || width_ <= 0 || height_ <= 0) return false;
  xf86ITEventTouch event{};
  event.header.length = sizeof(event);
  event.header.type = XF86IT_EVENT_TOUCH;
  event.touchid = uint32_t(id);
  event.touch_type = uint32_t(type);
  // The middle of the pixel: the server scales the axis to the screen and
  // rounds down.
  event.valuators.mask[0] = 0x3;
  event.valuators.valuators[0] = (x + 0.5) * kAxisSpan / width_;
  event.valuators.valuators[1] = (y + 0.5) * kAxisSpan / height_;
  return writeAll(&event, sizeof(event)) && sync();
}

bool TouchScreen::sync() {
  xf86ITEventWaitForSync wait{};
  wait.header.length = sizeof(wait);
  wait.header.type = XF86IT_EVENT_WAIT_FOR_SYNC;
  xf86ITResponseSyncFinished done{};
  return writeAll(&wait, sizeof(wait)) && ::recv(fd_, &done, sizeof(done), MSG_WAITALL) == ssize_t(sizeof(done)) &&
         done.header.type == XF86IT_RESPONSE_SYNC_FINISHED;
}

bool TouchScreen::writeAll(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace testsupport
