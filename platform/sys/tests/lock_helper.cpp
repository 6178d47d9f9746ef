// Takes a named lock in a process of its own for the tests:
//   sys_lock_helper mutex NAME [TIMEOUT_MS]   prints "locked", "timeout" or "error ..."
//   sys_lock_helper instance NAME             prints "acquired" or "refused"
// then holds what it got until a line or end-of-file arrives on stdin,
// releases it, prints "released" and exits.
#include "platform/sys/named_mutex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Say(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

void WaitForInput() {
  char line[64];
  (void)std::fgets(line, sizeof line, stdin);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s mutex|instance NAME [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "mutex") {
    auto m = platform::OpenNamedMutex(argv[2]);
    int timeout = argc > 3 ? std::atoi(argv[3]) : -1;
    if (!m->Lock(timeout)) {
      Say(m->Error().empty() ? "timeout" : "error " + m->Error());
      return 1;
    }
    Say("locked");
    WaitForInput();
    m->Unlock();
  } else if (mode == "instance") {
    platform::SingleInstance instance(argv[2]);
    Say(instance.Acquired() ? "acquired" : "refused");
    if (!instance.Acquired()) return 1;
    WaitForInput();
  } else {
    return 2;
  }
  Say("released");
  return 0;
}
