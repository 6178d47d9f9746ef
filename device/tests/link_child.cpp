// A second process on the device link, for the cross-process tests. It uses
// the process's default HID bus and device mutex (the parent points both at
// private folders through the environment) and exits with the result code
// of one transaction.
//   link_child transact GROUP SUB TIMEOUT_MS [DELAY_MS [nowatch]]
// DELAY_MS: pause before the transaction (lets the watcher take a few turns).
// nowatch: the watcher sees no processes, so programs of other test runs on
// the machine cannot make this one busy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

#include "device/hid_device.h"
#include "platform/sys/process_list.h"

namespace {
class NoProcesses : public platform::ProcessList {
 public:
  bool Snapshot(std::vector<std::string>& names) override {
    names.clear();
    return true;
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s transact GROUP SUB TIMEOUT_MS [DELAY_MS]\n", argv[0]);
    return 2;
  }
  const int group = std::strtol(argv[2], nullptr, 16);
  const int sub = std::strtol(argv[3], nullptr, 16);
  const int timeoutMs = std::atoi(argv[4]);
  const int delayMs = argc > 5 ? std::atoi(argv[5]) : 0;
  static NoProcesses noProcesses;
  if (argc > 6 && std::string(argv[6]) == "nowatch") {
    platform::SetDefaultProcessListForTesting(&noProcesses);
  }

  device::HidDevice* link = device::HidDevice::Instance();
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  device::Report request{};
  request[0] = 0xFD;
  request[1] = static_cast<uint8_t>(group);
  request[2] = static_cast<uint8_t>(sub);
  device::Report reply{};
  const int rc = link->Transact(request, reply, timeoutMs);
  std::printf("%d busy=%d\n", rc, link->Busy() ? 1 : 0);
  std::fflush(stdout);
  return rc;
}
