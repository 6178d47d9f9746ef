// Records the programs that would have been started, and starts none.
// Constructing one installs it; destroying it puts back what was there.
#pragma once

#include <QtCore/QList>

#include "platform/starter/program_starter.h"

namespace platform {

class FakeProgramLauncher final : public ProgramLauncher {
 public:
  struct Start {
    QString path;
    QStringList arguments;
    QString folder;
  };

  FakeProgramLauncher();
  ~FakeProgramLauncher() override;
  FakeProgramLauncher(const FakeProgramLauncher&) = delete;
  FakeProgramLauncher& operator=(const FakeProgramLauncher&) = delete;

  bool launch(const QString& path, const QStringList& arguments, const QString& folder) override;

  QList<Start> starts;
  bool succeed = true;

 private:
  ProgramLauncher* previous_;
};

}  // namespace platform
