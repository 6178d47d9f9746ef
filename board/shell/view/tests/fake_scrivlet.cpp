// A stand-in handwriting recogniser for the end-to-end test: it registers the
// title "Scrivlet" on the desktop's message bus, and answers the first
// request with the recognised text (UTF-8) to the endpoint the request names,
// then ends. Without a request it ends after 30 seconds.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/msgbus/msgbus.h"

int main() {
  auto bus = platform::msgbus::OpenSocketBus();
  if (!bus) return 1;
  std::mutex mutex;
  std::condition_variable asked;
  int64_t replyTo = 0;
  std::string error;
  auto endpoint = bus->Register(
      "Scrivlet",
      [&](const platform::msgbus::Message& m) -> int64_t {
        if (m.msg != 2135 || m.wParam != 1001) return 0;
        std::lock_guard<std::mutex> lock(mutex);
        if (!replyTo) replyTo = m.lParam;
        asked.notify_all();
        return 1;
      },
      &error);
  if (!endpoint) return 2;
  int64_t target = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!asked.wait_for(lock, std::chrono::seconds(30), [&] { return replyTo != 0; })) return 3;
    target = replyTo;
  }
  // Answered from here, after the request's handler has returned.
  const std::string text = "\xe6\x89\x8b\xe5\x86\x99";  // 手写
  return bus->SendMessage(target, 0x004A, 0, 0, text, 5000).ok() ? 0 : 4;
}
