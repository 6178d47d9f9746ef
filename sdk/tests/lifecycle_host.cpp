// A host process that loads the library, keeps its threads busy and ends
// with exit() while the library is still loaded. Modes:
//   exit              exit() from the main thread once presses arrive and
//                     "go" is read, with a host thread inside the exports
//   exit-in-callback  exit() from the hotkey callback (the library's thread)
// The exit status is 0 when no callback ran after the library's teardown.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "sdk/tests/sdk_api.h"

namespace {

std::atomic<int> g_presses{0};
std::atomic<bool> g_exitInCallback{false};

void OnHotKey(int action, int key, HotKeyPoint*) {
  if (g_presses.fetch_add(1) == 0) {
    std::printf("pressed\n");
    std::fflush(stdout);
    if (g_exitInCallback.load()) std::exit(0);
  }
}

// Registered before the library is loaded, so it runs after the library's
// teardown: from then on no callback may arrive.
void CheckQuiet() {
  const int before = g_presses.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (g_presses.load() != before) ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY MODE\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[2];
  g_exitInCallback = mode == "exit-in-callback";
  std::atexit(CheckQuiet);

  static sdktest::SdkApi api;  // never unloaded: the process ends with it loaded
  if (!api.Load(argv[1])) {
    std::fprintf(stderr, "load: %s\n", api.error.c_str());
    return 2;
  }
  api.SetHotKeyCallBack(OnHotKey);
  SdkDeviceInfo info{};
  if (api.GetDeviceInfo(&info) != 0 || api.OpenHotKey() != 0) {
    std::fprintf(stderr, "the frame does not answer\n");
    return 2;
  }
  // A host thread that stays inside the exports until the process ends.
  std::thread([] {
    for (;;) {
      HotKeyInfo zone{};
      api.GetHotKeyInfo(&zone, 0);
    }
  }).detach();

  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "go") std::exit(0);
  }
  return 4;
}
