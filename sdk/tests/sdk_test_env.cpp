#include "sdk/tests/sdk_test_env.h"

#include <stdlib.h>

#include <string>

namespace sdktest {

void UsePrivateLockFolder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/norvash-sdk-locks-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return std::string(made ? made : "");
  }();
  if (!dir.empty()) ::setenv("NORVASH_LOCK_DIR", dir.c_str(), 1);
}

}  // namespace sdktest

// The device link keeps its bus, process list and mutex registry for the
// life of the library copy that made them; once that copy is unloaded the
// leak checker can no longer see them. They are deliberate, not lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:platform::DefaultHidBus\n"
         "leak:platform::DefaultProcessList\n"
         "leak:platform::OpenNamedMutex\n";
}
