// Hands web addresses and files to the desktop's preferred program, the way
// a desktop shell's "open" would. The real opener runs xdg-open by absolute
// path with the target as its one argument, detached, never through a shell.
// Tests install FakeDesktopOpener (fake_desktop_opener.h), which only records.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace platform {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Opens a web address or a local file URL; true when handed on.
  virtual bool open(const QUrl& url) = 0;
};

// The opener in use: the installed one, else the real one. UI thread only.
DesktopOpener& desktopOpener();
// Installs a replacement (not owned); nullptr goes back to the real one.
void setDesktopOpener(DesktopOpener* opener);

// A typed address as one the board may open: "http", "https" or "mailto"
// only. An address without a scheme is read as a user would mean it
// ("www.example.com" is http). Anything else, "file:" and "javascript:"
// included, gives nothing: addresses come from documents and the network.
std::optional<QUrl> webAddress(const QString& text);

// webAddress, then the opener; false (nothing opened) for a refused address.
bool openWebAddress(const QString& text);

}  // namespace platform
