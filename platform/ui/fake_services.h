// Test doubles of the desktop services, installed together by FakeDesktop.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/services.h"

namespace ui {

class FakeHotKeys : public HotKeyService {
 public:
  void SetSink(PressSink sink) override;
  bool Grab(int id, unsigned modifiers, int vk) override;
  void Release(int id) override;
  // Presses a grabbed combination by its id, as another program would see
  // the key typed; false when it is not grabbed. Delivery is posted.
  bool Press(int id);
  bool PressKeys(unsigned modifiers, int vk);
  bool IsGrabbed(int id) const { return grabs_.count(id) != 0; }
  size_t GrabCount() const { return grabs_.size(); }

 private:
  struct Grab_ { unsigned modifiers; int vk; };
  std::map<int, Grab_> grabs_;
  PressSink sink_;
};

class FakeDeviceNotifications : public DeviceNotifications {
 public:
  std::unique_ptr<Subscription> Subscribe(Callback cb) override;
  // Calls every subscriber on the calling thread.
  void Arrive(const std::string& path);
  void Remove(const std::string& path);
  size_t Subscribers() const;

 private:
  class Sub;
  void Emit(DeviceEvent ev, const std::string& path);
  mutable std::mutex mutex_;
  std::map<int, Callback> subs_;
  int next_ = 1;
};

class FakeFileDialogs : public FileDialogs {
 public:
  std::optional<std::string> Run(Wnd* parent, const FileDialogRequest& request) override;
  std::deque<std::optional<std::string>> answers;  // nothing left: cancelled
  std::vector<FileDialogRequest> requests;
};

class FakeMessageBoxes : public MessageBoxes {
 public:
  int Show(Wnd* parent, const std::string& text, const std::string& caption, unsigned flags) override;
  std::deque<int> answers;  // nothing left: IDOK
  std::vector<std::string> texts;
  std::vector<std::string> captions;  // one per text
};

class FakeScreen : public ScreenMetrics {
 public:
  QSize ScreenSize() override { return size; }
  QSize size{1920, 1080};
};

// All fakes, installed for the life of the object.
class FakeDesktop {
 public:
  FakeDesktop();
  FakeHotKeys hotKeys;
  FakeDeviceNotifications devices;
  FakeFileDialogs files;
  FakeMessageBoxes messages;
  FakeScreen screen;

 private:
  ScopedServices scope_;
};

// Runs queued UI work until `done` or about `timeoutMs` passed.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs queued UI work for a while.
void Pump(int ms = 0);

}  // namespace ui
