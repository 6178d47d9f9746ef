#include "platform/opener/desktop_opener.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace platform {
namespace {

// Debian's xdg-utils; looked up at fixed places, never on PATH.
QString xdgOpenPath() {
  for (const char* p : {"/usr/bin/xdg-open", "/bin/xdg-open"}) {
    const QFileInfo f(QString::fromLatin1(p));
    if (f.isFile() && f.isExecutable()) return f.filePath();
  }
  return QString();
}

class XdgOpener final : public DesktopOpener {
 public:
  bool open(const QUrl& url) override {
    if (!url.isValid() || url.isEmpty()) return false;
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // A leading "-" would be read as an option of xdg-open.
    if (target.isEmpty() || target.startsWith(QLatin1Char('-'))) return false;
    const QString program = xdgOpenPath();
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {target});
  }
};

DesktopOpener* g_installed = nullptr;

}  // namespace

DesktopOpener& desktopOpener() {
  static XdgOpener real;
  return g_installed ? *g_installed : real;
}

void setDesktopOpener(DesktopOpener* opener) { g_installed = opener; }

std::optional<QUrl> webAddress(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.contains(QChar(0))) return std::nullopt;
  const QUrl url = QUrl::fromUserInput(trimmed);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) {
    if (url.path().isEmpty()) return std::nullopt;
    return url;
  }
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return url;
}

bool openWebAddress(const QString& text) {
  const std::optional<QUrl> url = webAddress(text);
  return url && desktopOpener().open(*url);
}

}  // namespace platform
