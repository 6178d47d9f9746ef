// Window lookup by title and synchronous messages between processes of one
// user. An endpoint registers under an optional title and gets an integer id;
// a send returns once the receiver's handler has run, or fails on time-out,
// refusal or absence. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::msgbus {

// The board main window's title; the key relay finds the board by it.
inline constexpr char kWhiteBoardTitle[] = "WhiteBoard_Vrk";

// Largest payload a message may carry.
constexpr uint32_t kMaxBytes = 1u << 20;

struct Message {
  uint32_t msg = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  std::string bytes;
};

// Runs for each message received; its result goes back to the sender.
using Handler = std::function<int64_t(const Message&)>;

enum class SendStatus { Ok, NoSuchEndpoint, TimedOut, Refused, Failed };
const char* SendStatusText(SendStatus s);

struct SendResult {
  SendStatus status = SendStatus::Failed;
  int64_t result = 0;
  bool ok() const { return status == SendStatus::Ok; }
};

// Removing the endpoint (destroying it) makes its id and title unknown.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual int64_t Id() const = 0;
};

class Bus {
 public:
  virtual ~Bus() = default;
  // Null with *error set when the endpoint cannot be made. An empty title
  // registers an endpoint that can only be reached by id.
  virtual std::unique_ptr<Endpoint> Register(const std::string& title, Handler handler,
                                             std::string* error) = 0;
  // A live endpoint of that title, or 0. Of several, any one.
  virtual int64_t FindWindow(const std::string& title) = 0;
  virtual SendResult SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                                 const std::string& bytes, int timeoutMs) = 0;
};

// Unix sockets in a private folder under the per-user runtime folder of the
// named mutexes ("msgbus"). Handlers run on a serving thread per endpoint,
// one message at a time. Only processes of this user are served.
std::unique_ptr<Bus> OpenSocketBus();

// An in-process bus for tests: handlers run on the sender's thread; an
// endpoint can be made to hang so that sends to it time out.
class FakeBus : public Bus {
 public:
  FakeBus();
  ~FakeBus() override;
  std::unique_ptr<Endpoint> Register(const std::string& title, Handler handler,
                                     std::string* error) override;
  int64_t FindWindow(const std::string& title) override;
  SendResult SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                         const std::string& bytes, int timeoutMs) override;
  void SetHung(int64_t id, bool hung);
  int SendCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::msgbus
