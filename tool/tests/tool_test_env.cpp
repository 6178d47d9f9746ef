#include "tool/tests/tool_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "device/device_commands.h"
#include "device/hid_device.h"

namespace tool_test {

namespace {

simframe::ScopedSimFrame* g_sim = nullptr;

class SimEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A private lock folder, so the tests never meet a running tool.
    char dir[] = "/tmp/norvash_tool_locks_XXXXXX";
    if (mkdtemp(dir)) setenv("NORVASH_LOCK_DIR", dir, 1);
    g_sim = new simframe::ScopedSimFrame();
    ASSERT_TRUE(g_sim->ok());
  }
  void TearDown() override {
    device::DeviceCommands::DestroyInstance();
    device::HidDevice::DestroyInstance();
    delete g_sim;
    g_sim = nullptr;
  }
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

}  // namespace

simframe::ScopedSimFrame& Sim() { return *g_sim; }

}  // namespace tool_test
