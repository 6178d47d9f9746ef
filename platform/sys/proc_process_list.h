// The /proc backend of the process list, with the knobs the benchmark turns.
#pragma once

#include "platform/sys/process_list.h"

#include <memory>
#include <string>

namespace platform {

struct ProcListOptions {
  // Follow the kernel's task counter (number of tasks and last id in
  // "loadavg"): look up only new ids and list the folder about once a second.
  // Off: list the folder on every pass.
  bool skipUnchangedListing = true;
};

std::unique_ptr<ProcessList> NewProcProcessList(const std::string& procRoot,
                                                const ProcListOptions& options);

}  // namespace platform
