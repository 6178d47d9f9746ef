/*
 * Starts a helper program found by plain name in a given folder: startProgram checks the name and
 * the file, then hands the absolute path to the launcher that programLauncher returns, the
 * detached real one unless setProgramLauncher installed another.
 */
#include "platform/starter/program_starter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

namespace platform {
namespace {

class DetachedLauncher final : public ProgramLauncher {
 public:
  bool launch(const QString& path, const QStringList& arguments, const QString& folder) override {
    // No shell: the arguments reach the program as they are.
    return QProcess::startDetached(path, arguments, folder);
  }
};

ProgramLauncher* g_installed = nullptr;

// Refuses empty, ".", "..", any slash and an embedded NUL, so the joined path always stays inside
// the folder.
bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

ProgramLauncher& programLauncher() {
  static DetachedLauncher real;
  return g_installed ? *g_installed : real;
}

void setProgramLauncher(ProgramLauncher* launcher) { g_installed = launcher; }

bool startProgram(const QString& folder, const QString& name, const QStringList& arguments) {
  if (!isPlainName(name) || folder.isEmpty()) return false;
  // The launcher gets this absolute folder as the working folder.
  const QString dir = QDir(folder).absolutePath();
  const QFileInfo file(dir + QLatin1Char('/') + name);
  if (!file.exists() || !file.isFile() || !file.isExecutable()) return false;
  return programLauncher().launch(file.absoluteFilePath(), arguments, dir);
}

}  // namespace platform
