/*
 * Keeps every registered endpoint in one mutex-guarded map shared by the bus and its endpoints.
 * Each endpoint holds only a weak reference, so it may outlive the bus, and destroying it first
 * drops its entry. A send looks up the handler under the lock, then runs it on the caller's thread
 * with the lock released.
 */
#include <map>
#include <mutex>

#include "platform/msgbus/msgbus.h"

namespace platform::msgbus {

struct FakeBus::State {
  std::mutex mutex;
  struct Entry {
    std::string title;
    Handler handler;
    bool hung = false;
  };
  std::map<int64_t, Entry> endpoints;
  // Ids only increase from here, so none is ever reused or 0, the value FindWindow returns for no
  // match.
  int64_t nextId = 0x100;
  int sends = 0;
};

namespace {

class FakeEndpoint : public Endpoint {
 public:
  FakeEndpoint(std::weak_ptr<FakeBus::State> state, int64_t id) : state_(std::move(state)), id_(id) {}
  ~FakeEndpoint() override {
    // Once the bus is gone the lock yields null and there is no map left to erase from.
    if (auto s = state_.lock()) {
      std::lock_guard<std::mutex> l(s->mutex);
      s->endpoints.erase(id_);
    }
  }
  int64_t Id() const override { return id_; }

 private:
  std::weak_ptr<FakeBus::State> state_;
  int64_t id_;
};

}  // namespace

FakeBus::FakeBus() : state_(std::make_shared<State>()) {}
FakeBus::~FakeBus() = default;

std::unique_ptr<Endpoint> FakeBus::Register(const std::string& title, Handler handler,
                                            std::string*) {
  std::lock_guard<std::mutex> l(state_->mutex);
  const int64_t id = state_->nextId++;
  state_->endpoints[id] = State::Entry{title, std::move(handler), false};
  return std::make_unique<FakeEndpoint>(state_, id);
}

int64_t FakeBus::FindWindow(const std::string& title) {
  std::lock_guard<std::mutex> l(state_->mutex);
  // An empty title never matches, so endpoints registered without a title stay reachable by id
  // only.
  if (title.empty()) return 0;
  for (const auto& [id, e] : state_->endpoints) {
    if (e.title == title) return id;
  }
  return 0;
}

SendResult FakeBus::SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                                const std::string& bytes, int) {
  Handler handler;
  SendResult res;
  {
    std::lock_guard<std::mutex> l(state_->mutex);
    // Counted before any check, so failed sends count too.
    ++state_->sends;
    auto it = state_->endpoints.find(id);
    if (it == state_->endpoints.end()) {
      res.status = SendStatus::NoSuchEndpoint;
      return res;
    }
    // Checks run in this order: missing endpoint, oversized payload, hung endpoint. A hung
    // endpoint reports TimedOut at once, without waiting out the timeout.
    if (bytes.size() > kMaxBytes) {
      res.status = SendStatus::Refused;
      return res;
    }
    if (it->second.hung) {
      res.status = SendStatus::TimedOut;
      return res;
    }
    // Copied out so the handler runs without the non-recursive mutex held; a handler that sends on
    // this bus would otherwise deadlock.
    handler = it->second.handler;
  }
  res.status = SendStatus::Ok;
  // An endpoint registered with an empty handler still gives Ok, with result 0.
  if (handler) res.result = handler(Message{msg, wParam, lParam, bytes});
  return res;
}

void FakeBus::SetHung(int64_t id, bool hung) {
  std::lock_guard<std::mutex> l(state_->mutex);
  auto it = state_->endpoints.find(id);
  if (it != state_->endpoints.end()) it->second.hung = hung;
}

int FakeBus::SendCount() const {
  std::lock_guard<std::mutex> l(state_->mutex);
  return state_->sends;
}

}  // namespace platform::msgbus
