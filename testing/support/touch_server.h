// Xorg of a test's own with a touch screen: the dummy video driver and
// Xorg's inputtest input driver as a direct touch device of 10 touches,
// which takes its touches through a Unix socket, with no kernel device. The
// server runs unprivileged from a folder of its own (its config, log and the
// socket); the test starts it and ends it. A program shown on it gets XI2
// touch events as on a classroom board's frame.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace testsupport {

class TouchScreen;

class TouchXServer {
 public:
  TouchXServer() = default;
  // Ends the server if it still runs, and removes its folder.
  ~TouchXServer();
  TouchXServer(const TouchXServer&) = delete;
  TouchXServer& operator=(const TouchXServer&) = delete;

  // True once the server takes connections; its display number is picked
  // by the server among the free ones.
  bool start(int width = 1920, int height = 1080);
  // ":N", or empty before start().
  const std::string& name() const { return name_; }
  // The touch driver's socket, for a TouchScreen.
  std::string socketPath() const { return folder_.empty() ? std::string() : folder_ + "/touch"; }
  // The server's log, for a test that failed to say why.
  std::string logPath() const { return folder_.empty() ? std::string() : folder_ + "/xorg.log"; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The touch screen, connected at the first call: the driver takes one
  // client in the server's life. Null when it does not answer.
  TouchScreen* touch();
  // Ends the server (TERM, as a session's end does) and waits for it.
  void end();
  // How the touch screen spends a finger's hold (see TouchScreen::setHold);
  // given before the first touch().
  void setHold(std::function<void(int ms)> hold) { hold_ = std::move(hold); }

 private:
  std::function<void(int ms)> hold_;
  pid_t pid_ = -1;
  std::string name_, folder_;
  std::unique_ptr<TouchScreen> touch_;
  int width_ = 0, height_ = 0;
};

// The client of the touch driver: fingers put down, moved and lifted at
// points of the screen, each step taken by the server before the call
// returns (or failed after a minute, scaled). Touch ids 0 to 9.
class TouchScreen {
 public:
  TouchScreen() = default;
  ~TouchScreen();
  TouchScreen(const TouchScreen&) = delete;
  TouchScreen& operator=(const TouchScreen&) = delete;

  // Connects to the server's driver (waiting for its socket up to `ms`).
  bool connect(const TouchXServer& server, int ms = 60000);
  bool down(int id, int x, int y);
  bool move(int id, int x, int y);
  bool up(int id, int x, int y);
  // A finger put down at one point, held there as a finger is and lifted:
  // a press that opens a window has it open under the finger.
  bool tap(int x, int y);
  // How long a tap's finger rests, in milliseconds.
  static constexpr int kHoldMs = 80;
  // What the hold does while the finger rests: a test whose program runs in
  // its own process lets that program take the press meanwhile. By default
  // the calling thread sleeps.
  void setHold(std::function<void(int ms)> hold) { hold_ = std::move(hold); }

 private:
  std::function<void(int ms)> hold_;
  bool touch(int id, int type, int x, int y);
  bool sync();
  bool writeAll(const void* data, size_t size);
  int fd_ = -1;
  int width_ = 0, height_ = 0;
};

}  // namespace testsupport
