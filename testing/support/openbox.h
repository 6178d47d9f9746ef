// openbox on the test's X server, as a desktop has a window manager, for as
// long as this lives.
#pragma once

#include <QtCore/QProcess>

#include <string>

namespace testsupport {

class Openbox {
 public:
  Openbox() = default;
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;
  ~Openbox();
  // True once it manages new windows. On $DISPLAY, or the display named.
  bool start(const std::string& display = {});

 private:
  QProcess process_;
};

}  // namespace testsupport
