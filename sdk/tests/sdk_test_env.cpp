#include "sdk/tests/sdk_test_env.h"

#include <stdlib.h>

namespace sdktest {
namespace {

std::string MakeDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = ::mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

}  // namespace

const std::string& UsePrivateMachineState() {
  static const std::string locks = MakeDir("norvash-sdk-locks");
  static const std::string procs = MakeDir("norvash-sdk-procs");
  if (!locks.empty()) ::setenv("NORVASH_LOCK_DIR", locks.c_str(), 1);
  if (!procs.empty()) ::setenv("NORVASH_PROC_ROOT", procs.c_str(), 1);
  return procs;
}

}  // namespace sdktest
