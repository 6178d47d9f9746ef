// A private network for tests that open sockets: the test program runs
// itself again in a child inside a new user and network namespace that holds
// only the loopback interface, up, with multicast on and 224.0.0.0/4 routed
// to it. Nothing a test binds, joins or sends there can reach the host's
// networks. When the namespace cannot be made the run says why; there is no
// fallback to the host's network.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct PrivateNetworkRun {
  bool started = false;  // the child reached the program in its namespace
  std::string error;     // why not, or how it ended badly
  int exitCode = -1;     // the child's exit code; -1 when killed or not started
};

// Runs /proc/self/exe with `args` in the private network, with
// NORVASH_PRIVATE_NETWORK=1 in its environment, and waits at most
// `timeoutMs` (widened by NORVASH_TIMING_SCALE) for it, then kills it.
PrivateNetworkRun RunInPrivateNetwork(const std::vector<std::string>& args, int timeoutMs);

// This process was started by RunInPrivateNetwork.
bool StartedInPrivateNetwork();
// The only network interface this process sees is "lo". `why` says what else is there.
bool OnlyLoopback(std::string* why = nullptr);

}  // namespace testsupport

// For a GoogleTest body that opens sockets: outside, runs this very test again
// in a private network and takes its result; inside, checks the namespace
// and goes on with the body.
#define NORVASH_IN_PRIVATE_NETWORK(timeoutMs)                                                                 \
  do {                                                                                                        \
    if (!::testsupport::StartedInPrivateNetwork()) {                                                          \
      const auto* info_ = ::testing::UnitTest::GetInstance()->current_test_info();                            \
      const auto run_ = ::testsupport::RunInPrivateNetwork(                                                   \
          {std::string("--gtest_filter=") + info_->test_suite_name() + "." + info_->name()}, (timeoutMs));    \
      ASSERT_TRUE(run_.started) << "cannot make the private network namespace: " << run_.error;               \
      ASSERT_EQ(run_.exitCode, 0) << "the test failed in its private network namespace " << run_.error;        \
      return;                                                                                                 \
    }                                                                                                         \
    std::string why_;                                                                                         \
    ASSERT_TRUE(::testsupport::OnlyLoopback(&why_)) << why_;                                                  \
  } while (0)
