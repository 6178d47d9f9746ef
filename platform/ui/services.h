// Services the dialogs use from the desktop, each behind a small interface
// with a Linux backend and a fake for tests (platform/ui/fake_services.h).
#pragma once

#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/types.h"

namespace ui {

class Wnd;

// System-wide key combinations. The backend reports a press with the id it
// was grabbed under; delivery to windows is the layer's business.
class HotKeyService {
 public:
  using PressSink = std::function<void(int id)>;
  virtual ~HotKeyService() = default;
  // Called once by the layer before any Grab.
  virtual void SetSink(PressSink sink) = 0;
  virtual bool Grab(int id, unsigned modifiers, int vk) = 0;
  virtual void Release(int id) = 0;
};

// Arrival and removal of device interfaces. The path has the form of the
// device path the device link stores, so the two compare directly.
class DeviceNotifications {
 public:
  using Callback = std::function<void(DeviceEvent, const std::string& path)>;
  class Subscription {
   public:
    virtual ~Subscription() = default;
  };
  virtual ~DeviceNotifications() = default;
  // The callback may run on any thread; destroying the subscription
  // guarantees no call is running or will run.
  virtual std::unique_ptr<Subscription> Subscribe(Callback cb) = 0;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;              // empty: the default title
  std::string filterDescription;  // e.g. "Norvash"
  std::string pattern;            // e.g. "*.cdat"
  std::string defaultExtension;   // appended when the chosen name has none
  std::string fileName;           // proposed name
  bool overwritePrompt = false;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> Run(Wnd* parent, const FileDialogRequest& request) = 0;
};

// Button sets and icons of message boxes.
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int Show(Wnd* parent, const std::string& text, const std::string& caption, unsigned flags) = 0;
};

class ScreenMetrics {
 public:
  virtual ~ScreenMetrics() = default;
  virtual QSize ScreenSize() = 0;
};

// The services in use. Unset entries fall back to the Linux backends.
struct Services {
  HotKeyService* hotKeys = nullptr;
  DeviceNotifications* devices = nullptr;
  FileDialogs* files = nullptr;
  MessageBoxes* messages = nullptr;
  ScreenMetrics* screen = nullptr;
};

HotKeyService& HotKeys();
DeviceNotifications& Devices();
FileDialogs& Files();
MessageBoxes& Messages();
ScreenMetrics& Screen();

// Replaces the services for the life of the object (tests).
class ScopedServices {
 public:
  explicit ScopedServices(const Services& s);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

// Linux backends.
std::unique_ptr<HotKeyService> MakeX11HotKeyService();
std::unique_ptr<DeviceNotifications> MakeHidBusDeviceNotifications();
std::unique_ptr<FileDialogs> MakeQtFileDialogs();
std::unique_ptr<MessageBoxes> MakeQtMessageBoxes();
std::unique_ptr<ScreenMetrics> MakeQtScreenMetrics();

// Screen size through the service, as the full-screen views ask for it.
int ScreenWidth();
int ScreenHeight();

// Convenience wrapper over Messages().
int MessageBox(Wnd* parent, const std::string& text, const std::string& caption = "", unsigned flags = MB_OK);

}  // namespace ui
