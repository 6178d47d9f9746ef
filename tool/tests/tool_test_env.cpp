#include "tool/tests/tool_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "device/device_commands.h"
#include "device/hid_device.h"

namespace tool_test {

namespace {

simframe::ScopedSimFrame* g_sim = nullptr;

class SimEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The lock folder is the program's own (testing/support), so the tests
    // never meet a running tool.
    // An empty process list of our own: a calibration program that another
    // suite on the machine starts would make the link drop every report and
    // refuse every request here. Set before the link object first asks.
    char procs[] = "/tmp/norvash_tool_procs_XXXXXX";
    if (mkdtemp(procs)) {
      procRoot_ = procs;
      setenv("NORVASH_PROC_ROOT", procs, 1);
    }
    g_sim = new simframe::ScopedSimFrame();
    ASSERT_TRUE(g_sim->ok());
  }
  void TearDown() override {
    device::DeviceCommands::DestroyInstance();
    device::HidDevice::DestroyInstance();
    delete g_sim;
    g_sim = nullptr;
    if (!procRoot_.empty()) rmdir(procRoot_.c_str());
  }

 private:
  std::string procRoot_;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

}  // namespace

simframe::ScopedSimFrame& Sim() { return *g_sim; }

}  // namespace tool_test
