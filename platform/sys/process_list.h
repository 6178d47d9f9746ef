// The machine's process list, by exact executable base name.
#pragma once

#include <string>
#include <vector>

namespace platform {

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Fills the base names of the running programs (whole names, case kept).
  // False when the list cannot be read; `names` is then unspecified.
  virtual bool Snapshot(std::vector<std::string>& names) = 0;
  // True when some process's executable base name equals `name` exactly.
  // Returns false and sets *ok=false when the list cannot be read.
  virtual bool IsRunning(const std::string& name, bool* ok = nullptr);
};

// /proc backend. `comm` is cut to 15 characters, so names come from the
// executable link, falling back to argv[0] of the command line.
ProcessList& DefaultProcessList();
void SetDefaultProcessListForTesting(ProcessList* list);

// Base name of this program's own file (from /proc/self/exe).
std::string SelfExecutableName();
// Folder holding this program's file.
std::string SelfExecutableDir();

}  // namespace platform
