/*
 * Implements the test doubles. The hotkey fake keeps grabs in a map and fires them through its
 * sink on demand. Device subscriptions are kept under a mutex and called synchronously. The dialog
 * and message-box fakes record each request and answer from a queue. FakeDesktop hands its own
 * members to a ScopedServices, so the fakes are in use for exactly its lifetime. PumpUntil and
 * Pump drive the Qt event queue so posted work runs before a test checks it.
 */
#include "platform/ui/fake_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include "platform/ui/wnd.h"

namespace ui {

void FakeHotKeys::SetSink(PressSink sink) { sink_ = std::move(sink); }
// Always succeeds; grabbing an id again replaces its earlier combination.
bool FakeHotKeys::Grab(int id, unsigned modifiers, int vk) {
  grabs_[id] = Grab_{modifiers, vk};
  return true;
}
void FakeHotKeys::Release(int id) { grabs_.erase(id); }
// False when the id is not grabbed or no sink is set; otherwise the sink alone decides how the id
// is delivered.
bool FakeHotKeys::Press(int id) {
  if (!grabs_.count(id) || !sink_) return false;
  sink_(id);
  return true;
}
// Takes the lowest matching id; modifiers must be equal to the grabbed ones, not just include
// them.
bool FakeHotKeys::PressKeys(unsigned modifiers, int vk) {
  for (auto& [id, g] : grabs_) {
    if (g.modifiers == modifiers && g.vk == vk) return Press(id);
  }
  return false;
}

class FakeDeviceNotifications::Sub : public DeviceNotifications::Subscription {
 public:
  Sub(FakeDeviceNotifications* owner, int id) : owner_(owner), id_(id) {}
  // Emit holds the same lock while callbacks run, so this waits for a running Emit and the
  // callback is never called afterwards.
  ~Sub() override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    owner_->subs_.erase(id_);
  }

 private:
  FakeDeviceNotifications* owner_;
  int id_;
};

std::unique_ptr<DeviceNotifications::Subscription> FakeDeviceNotifications::Subscribe(Callback cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and are never reused, so an old Sub can never erase a newer subscriber.
  const int id = next_++;
  subs_[id] = std::move(cb);
  return std::make_unique<Sub>(this, id);
}

void FakeDeviceNotifications::Emit(DeviceEvent ev, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, cb] : subs_) cb(ev, path);
}
void FakeDeviceNotifications::Arrive(const std::string& path) { Emit(DeviceEvent::Arrival, path); }
void FakeDeviceNotifications::Remove(const std::string& path) { Emit(DeviceEvent::RemoveComplete, path); }
size_t FakeDeviceNotifications::Subscribers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subs_.size();
}

std::optional<std::string> FakeFileDialogs::Run(Wnd*, const FileDialogRequest& request) {
  // Opens a ModalScope just as QtFileDialogs::Run does, so tests see the same modal bookkeeping.
  ModalScope scope(nullptr);
  requests.push_back(request);
  if (answers.empty()) return std::nullopt;
  auto a = answers.front();
  answers.pop_front();
  return a;
}

int FakeMessageBoxes::Show(Wnd*, const std::string& text, const std::string& caption, unsigned) {
  ModalScope scope(nullptr);
  texts.push_back(text);
  captions.push_back(caption);
  if (answers.empty()) return IDOK;
  const int a = answers.front();
  answers.pop_front();
  return a;
}

namespace {
Services AllOf(FakeDesktop* d) {
  Services s;
  s.hotKeys = &d->hotKeys;
  s.devices = &d->devices;
  s.files = &d->files;
  s.messages = &d->messages;
  s.screen = &d->screen;
  return s;
}
}  // namespace

// scope_ is declared last, so it is destroyed first and restores the previous services before the
// fakes go away.
FakeDesktop::FakeDesktop() : scope_(AllOf(this)) {}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // An already-true condition returns at once; the timeout is only checked between rounds, so the
  // wait can overrun by one round.
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents may post more events while it runs, so they are sent here before the next
    // check.
    QCoreApplication::sendPostedEvents();
    QThread::msleep(1);
  }
  return true;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  // A do-while, so even Pump(0) runs one round.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
  } while (t.elapsed() < ms);
}

}  // namespace ui
