// Process set-up shared by the library's test hosts.
#pragma once

#include <string>

namespace sdktest {

// A private stand-in for machine-wide state, inherited by child hosts: an
// empty process tree (NORVASH_PROC_ROOT), so that a "Calibration.exe"
// elsewhere on the machine does not make the library busy; removed at exit.
// (The device mutex's folder is every test program's own already.) Returns
// the process tree's folder.
const std::string& UsePrivateMachineState();

}  // namespace sdktest
