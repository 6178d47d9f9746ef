#include "platform/opener/fake_desktop_opener.h"

namespace platform {

FakeDesktopOpener::FakeDesktopOpener() : previous_(&desktopOpener()) { setDesktopOpener(this); }

FakeDesktopOpener::~FakeDesktopOpener() {
  // The real opener is a function-local static: installing it again is the same as clearing.
  setDesktopOpener(nullptr);
  if (previous_ != &desktopOpener()) setDesktopOpener(previous_);
}

bool FakeDesktopOpener::open(const QUrl& url) {
  opened.append(url);
  return succeed;
}

}  // namespace platform
