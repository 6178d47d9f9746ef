// Starts the suite's helper programs (the key relay, the stroke-order
// program) the way a desktop shell would: by absolute path inside the
// program's own folder, with an argument list, detached from this process.
// A name is a plain file name ("Tabulon", "GlyphTrace"); a name with a path
// in it, or a file that is missing or not executable, starts nothing.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts `path` detached with `arguments` and `folder` as its working
  // folder; true when it was started.
  virtual bool launch(const QString& path, const QStringList& arguments, const QString& folder) = 0;
};

// The launcher in use: the installed one, else the real one. UI thread only.
ProgramLauncher& programLauncher();
// Installs a replacement (not owned); nullptr goes back to the real one.
void setProgramLauncher(ProgramLauncher* launcher);

// Starts `folder` + "/" + `name` when `name` is a plain file name and the
// file is an executable regular file. True when it was started.
bool startProgram(const QString& folder, const QString& name, const QStringList& arguments = QStringList());

}  // namespace platform
