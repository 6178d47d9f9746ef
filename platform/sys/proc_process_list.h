// The /proc backend of the process list, with the knobs the benchmark and the
// tests turn.
#pragma once

#include "platform/sys/process_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// What the backend did, for the benchmark: one count per kind of look-up.
struct ProcListStats {
  uint64_t passes = 0;         // IsRunning and Snapshot calls
  uint64_t counterReads = 0;   // reads of the kernel's last id
  uint64_t leaderChecks = 0;   // cheap tests whether an id is a process
  uint64_t probes = 0;         // look-ups of new ids, retries included
  uint64_t youngChecks = 0;    // re-checks of processes younger than a second
  uint64_t oldChecks = 0;      // re-checks of the others, in the batches
  uint64_t confirmations = 0;  // look-ups of a hit
  uint64_t listings = 0;       // folder listings
  uint64_t cmdlineReads = 0;   // command lines read because "exe" could not be
};

struct ProcListOptions {
  // Follow the kernel's last handed-out id ("sys/kernel/ns_last_pid", else
  // "loadavg"): look up only new ids and list the folder every few seconds.
  // Off: list the folder on every pass.
  bool skipUnchangedListing = true;
  // Tests: take the counter from any tree (a fake one), not only from this
  // process's own procfs.
  bool counterInAnyTree = false;
  // Tests: a clock in milliseconds instead of the steady clock.
  std::function<int64_t()> clockMs;
};

std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot,
                                                const ProcListOptions& options);

// What a /proc backend has done so far; false for other lists.
bool ReadProcListStats(ProcessList& list, ProcListStats* out);

}  // namespace platform
