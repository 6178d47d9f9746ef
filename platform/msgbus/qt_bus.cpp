#include "platform/msgbus/qt_bus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/fd_wake.h"

namespace platform::msgbus {
namespace {

// One message waiting for the owning thread.
struct Call {
  Message message;
  bool done = false;
  int64_t result = 0;
};

// One registered endpoint as its serving side sees it. Shared with the
// inner bus's handler, which may still be running when the endpoint closes.
// Messages hand over through the mutex; the wake-up only wakes the owner,
// so the hand-over is one a thread checker sees.
class Pump;

struct Slot {
  QThread* thread = nullptr;
  Handler handler;
  std::mutex mutex;
  std::condition_variable cv;
  bool open = true;
  std::deque<std::shared_ptr<Call>> queue;
  Pump* pump = nullptr;
};

// Lives on the owning thread and runs the queued messages there. Woken
// through a file descriptor, so a serving thread calls nothing of Qt and
// nothing the sender wrote travels outside the mutex.
class Pump : public QObject {
 public:
  explicit Pump(std::shared_ptr<Slot> slot) : slot_(std::move(slot)), waker_([this] { Run(); }) {}

  // Any thread.
  void Wake() const { waker_.Wake(); }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::lock_guard<std::mutex> l(slot_->mutex);
        if (!slot_->open || slot_->queue.empty()) return;
        call = slot_->queue.front();
        slot_->queue.pop_front();
      }
      const int64_t result = slot_->handler ? slot_->handler(call->message) : 0;
      std::lock_guard<std::mutex> l(slot_->mutex);
      call->result = result;
      call->done = true;
      slot_->cv.notify_all();
    }
  }

  std::shared_ptr<Slot> slot_;
  platform::FdWaker waker_;
};

// Endpoints of every QtBus in the process by (inner bus, id): a send from
// the owning thread finds the handler here even through another wrapper.
std::mutex gSlotsMutex;
std::map<std::pair<const Bus*, int64_t>, std::shared_ptr<Slot>>& Slots() {
  static auto* all = new std::map<std::pair<const Bus*, int64_t>, std::shared_ptr<Slot>>;
  return *all;
}

int64_t RunOnOwner(const std::shared_ptr<Slot>& slot, const Message& m) {
  if (QThread::currentThread() == slot->thread) {
    return slot->handler ? slot->handler(m) : 0;
  }
  auto call = std::make_shared<Call>();
  call->message = m;
  std::unique_lock<std::mutex> l(slot->mutex);
  if (!slot->open) return 0;
  slot->queue.push_back(call);
  slot->pump->Wake();
  slot->cv.wait(l, [&] { return call->done || !slot->open; });
  return call->done ? call->result : 0;
}

class QtEndpoint : public Endpoint {
 public:
  QtEndpoint(const Bus* inner, std::shared_ptr<Slot> slot)
      : inner_(inner), slot_(std::move(slot)) {}

  void Attach(std::unique_ptr<Endpoint> ep) {
    innerEndpoint_ = std::move(ep);
    std::lock_guard<std::mutex> l(gSlotsMutex);
    Slots()[{inner_, innerEndpoint_->Id()}] = slot_;
  }

  ~QtEndpoint() override {
    if (innerEndpoint_) {
      std::lock_guard<std::mutex> l(gSlotsMutex);
      Slots().erase({inner_, innerEndpoint_->Id()});
    }
    Pump* pump;
    {
      // Wakes a serving thread waiting for this thread's event loop.
      std::lock_guard<std::mutex> l(slot_->mutex);
      slot_->open = false;
      slot_->queue.clear();
      slot_->cv.notify_all();
      pump = slot_->pump;
    }
    innerEndpoint_.reset();
    // Later: this may run inside the pump's own event.
    pump->deleteLater();
  }

  int64_t Id() const override { return innerEndpoint_->Id(); }

 private:
  const Bus* inner_;
  std::shared_ptr<Slot> slot_;
  std::unique_ptr<Endpoint> innerEndpoint_;
};

}  // namespace

QtBus::QtBus(Bus& inner) : inner_(inner) {}
QtBus::QtBus(std::unique_ptr<Bus> inner) : owned_(std::move(inner)), inner_(*owned_) {}
QtBus::~QtBus() = default;

std::unique_ptr<Endpoint> QtBus::Register(const std::string& title, Handler handler,
                                          std::string* error) {
  auto slot = std::make_shared<Slot>();
  slot->thread = QThread::currentThread();
  slot->handler = std::move(handler);
  slot->pump = new Pump(slot);
  auto ep = std::make_unique<QtEndpoint>(&inner_, slot);
  auto innerEp = inner_.Register(title, [slot](const Message& m) { return RunOnOwner(slot, m); },
                                 error);
  if (!innerEp) return nullptr;
  ep->Attach(std::move(innerEp));
  return ep;
}

int64_t QtBus::FindWindow(const std::string& title) { return inner_.FindWindow(title); }

SendResult QtBus::SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                              const std::string& bytes, int timeoutMs) {
  std::shared_ptr<Slot> own;
  {
    std::lock_guard<std::mutex> l(gSlotsMutex);
    auto it = Slots().find({&inner_, id});
    if (it != Slots().end() && it->second->thread == QThread::currentThread()) own = it->second;
  }
  if (!own) return inner_.SendMessage(id, msg, wParam, lParam, bytes, timeoutMs);
  SendResult res;
  if (bytes.size() > kMaxBytes) {
    res.status = SendStatus::Refused;
    return res;
  }
  res.status = SendStatus::Ok;
  if (own->handler) res.result = own->handler(Message{msg, wParam, lParam, bytes});
  return res;
}

}  // namespace platform::msgbus
