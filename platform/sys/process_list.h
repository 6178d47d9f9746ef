// The machine's process list, by exact executable base name.
#pragma once

#include <memory>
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
// executable link, falling back to argv[0] of the command line. Thread-safe;
// cheap enough to ask every few milliseconds: it resolves only new processes
// and re-checks known ones on a back-off (a process keeps its id across
// exec), so a long-lived process that execs is seen under its new name within
// about two seconds, a new one on the next ask (within ~20 ms when many start
// at once); a hit is confirmed on every ask, so an exit shows at once.
// /proc, or the tree named by $NORVASH_PROC_ROOT when set (tests).
ProcessList& DefaultProcessList();
// Null restores the /proc backend.
void SetDefaultProcessListForTesting(ProcessList* list);
// Frees the /proc backend (its descriptors and index); the next
// DefaultProcessList() makes a new one. For a library's unload: only once
// every thread that used it has been joined.
void ReleaseDefaultProcessList();

// A /proc backend over another root (tests use small fake trees whose
// entries hold an "exe" link and a "cmdline" file).
std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot = "/proc");

// Base name of this program's own file (from /proc/self/exe).
std::string SelfExecutableName();
// Folder holding this program's file.
std::string SelfExecutableDir();

}  // namespace platform
