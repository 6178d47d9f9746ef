// Records what would have been opened, and opens nothing.
// Constructing one installs it; destroying it puts back what was there.
#pragma once

#include <QtCore/QList>

#include "platform/opener/desktop_opener.h"

namespace platform {

class FakeDesktopOpener final : public DesktopOpener {
 public:
  FakeDesktopOpener();
  ~FakeDesktopOpener() override;
  FakeDesktopOpener(const FakeDesktopOpener&) = delete;
  FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

  bool open(const QUrl& url) override;

  QList<QUrl> opened;
  bool succeed = true;

 private:
  DesktopOpener* previous_;
};

}  // namespace platform
