#include "board/shell/view/link_rules.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

namespace {

// Types that run code when opened, whatever the desktop does with them.
const char* const kRunnableTypes[] = {
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-object",
    "application/x-core",
    "application/x-shellscript",
    "application/x-csh",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "application/x-tcl",
    "text/x-python",
    "text/x-python3",
    "application/javascript",
    "text/javascript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/vnd.microsoft.portable-executable",
    "application/x-bat",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak.ref",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
};

bool isRunnableType(const QMimeType& type) {
  for (const char* name : kRunnableTypes)
    if (type.inherits(QLatin1String(name))) return true;
  return false;
}

}  // namespace

FileLinkVerdict checkLinkedFile(const QString& path) {
  if (path.isEmpty()) return FileLinkVerdict::Missing;
  const QFileInfo info(path);
  if (!info.exists()) return FileLinkVerdict::Missing;
  // A folder opens in the file manager; its search bit is no execute bit.
  if (info.isDir()) return FileLinkVerdict::Open;
  if (info.isExecutable()) return FileLinkVerdict::Refused;
  const QMimeDatabase db;
  // By name and by content: a renamed program is still a program.
  if (isRunnableType(db.mimeTypeForFile(info, QMimeDatabase::MatchExtension)) ||
      isRunnableType(db.mimeTypeForFile(info, QMimeDatabase::MatchContent)))
    return FileLinkVerdict::Refused;
  return FileLinkVerdict::Open;
}
