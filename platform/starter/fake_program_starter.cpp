#include "platform/starter/fake_program_starter.h"

namespace platform {

FakeProgramLauncher::FakeProgramLauncher() : previous_(&programLauncher()) { setProgramLauncher(this); }

FakeProgramLauncher::~FakeProgramLauncher() {
  // The real launcher is a function-local static: installing it again is the same as clearing.
  setProgramLauncher(nullptr);
  if (previous_ != &programLauncher()) setProgramLauncher(previous_);
}

bool FakeProgramLauncher::launch(const QString& path, const QStringList& arguments, const QString& folder) {
  starts.append({path, arguments, folder});
  return succeed;
}

}  // namespace platform
