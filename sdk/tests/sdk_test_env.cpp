#include "sdk/tests/sdk_test_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace sdktest {
namespace {

// A folder of this process under /tmp, removed when the process ends.
class OwnFolder {
 public:
  explicit OwnFolder(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~OwnFolder() {
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t owner_ = ::getpid();
};

}  // namespace

const std::string& UsePrivateMachineState() {
  // The lock folder is already the program's own (testing/support).
  static const OwnFolder procs("norvash-sdk-procs");
  if (!procs.path().empty()) ::setenv("NORVASH_PROC_ROOT", procs.path().c_str(), 1);
  return procs.path();
}

}  // namespace sdktest
