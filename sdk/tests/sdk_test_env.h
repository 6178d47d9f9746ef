// Process set-up shared by the library's test hosts.
#pragma once

namespace sdktest {

// A private folder for the device mutex, so that parallel tests and a real
// tool never meet. Sets NORVASH_LOCK_DIR (inherited by child hosts).
void UsePrivateLockFolder();

}  // namespace sdktest
