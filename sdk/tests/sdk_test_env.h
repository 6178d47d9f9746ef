// Process set-up shared by the library's test hosts.
#pragma once

#include <string>

namespace sdktest {

// Private stand-ins for machine-wide state, inherited by child hosts: a
// folder for the device mutex (NORVASH_LOCK_DIR), so that parallel tests and
// a real tool never meet, and an empty process tree (NORVASH_PROC_ROOT), so
// that a "Calibration.exe" elsewhere on the machine does not make the
// library busy. Returns the process tree's folder.
const std::string& UsePrivateMachineState();

}  // namespace sdktest
