// Registers an endpoint under argv[1], prints its id, and ends without
// clean-up when its input closes or gives a line: a process that dies.
#include <unistd.h>

#include <cstdio>

#include "platform/msgbus/msgbus.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto bus = platform::msgbus::OpenSocketBus();
  std::string error;
  auto ep = bus->Register(argv[1], [](const platform::msgbus::Message&) { return 0; }, &error);
  if (!ep) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(ep->Id()));
  std::fflush(stdout);
  char c;
  (void)!::read(0, &c, 1);
  ::_exit(0);
}
