// A display of a test's own in front of an X server: each connection to it
// is passed through to the server byte for byte, until the test breaks it as
// a server that went away breaks it for a program that writes before it
// reads. No Qt, no Xlib.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

class XRelay {
 public:
  // `server` as ":N", a local server's display.
  explicit XRelay(std::string server);
  // Closes every connection and frees the display's name.
  ~XRelay();
  XRelay(const XRelay&) = delete;
  XRelay& operator=(const XRelay&) = delete;

  // True once the relay takes connections.
  bool start();
  // ":M", or empty before start().
  const std::string& name() const;
  // From now on every write of a program to its connection fails (EPIPE,
  // SIGPIPE unless it ignores it), while its reads see no end yet: what the
  // server sends still comes, so a test can still move the pointer over a
  // program to make it draw. No new connection is taken.
  void refuseWrites();
  // Closes every connection, as the server's end does.
  void end();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
