#include "sdk/src/library_state.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "device/hid_device.h"
#include "device/link_profile.h"
#include "platform/hid/hid_bus.h"
#include "platform/sys/process_list.h"

namespace sdk {
namespace {

// Only atomics and plain pointers: nothing here has a destructor, so the
// state stays usable whatever order the unload runs its clean-ups in.
std::once_flag g_once;
std::atomic<device::DeviceCommands*> g_commands{nullptr};
std::atomic<bool> g_closing{false};
std::atomic<int> g_calls{0};
std::atomic<int> g_savedTouchMode{0};

std::atomic<HotKeyCallBack> g_hotKey{nullptr};
std::atomic<HotKeyCalPointCallBack> g_calPoint{nullptr};
std::atomic<PenStatusCallBack> g_penStatus{nullptr};

void Teardown();

// Registered right after the device objects were created, so that at exit
// and at unload it runs before their own clean-up: the library's calls in
// flight are finished first, then the objects go in the library's order.
struct Reaper {
  ~Reaper() { Teardown(); }
};

void Create() {
  device::HidDevice::SelectProfile(device::LinkProfile::Library());
  device::DeviceCommands* commands = device::DeviceCommands::Instance();
  static Reaper reaper;
  (void)reaper;
  g_commands.store(commands);
}

void Teardown() {
  if (g_closing.exchange(true)) return;
  device::DeviceCommands* commands = g_commands.load();
  if (!commands) return;  // never used
  // Stops the threads and makes the transactions in flight end at once.
  commands->Device()->Shutdown();
  while (g_calls.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_commands.store(nullptr);
  device::DeviceCommands::DestroyInstance();
  // Their threads are joined now: the platform objects they used go too, so
  // that loading and unloading the library again and again leaks nothing.
  if (device::HidDevice::DestroyInstance()) {
    platform::ReleaseDefaultProcessList();
    platform::ReleaseDefaultHidBuses();
  }
  g_hotKey.store(nullptr);
  g_calPoint.store(nullptr);
  g_penStatus.store(nullptr);
}

// At unload, whichever of this and the reaper runs first does the work.
__attribute__((destructor)) void OnUnload() { Teardown(); }

// Entry points installed in the device object: the host's records are ours,
// the device link keeps its own.
void OnHotKey(int action, int key, device::HotKeyPoint* point) {
  if (HotKeyCallBack cb = g_hotKey.load()) {
    HotKeyPoint p{point->x, point->y};
    cb(action, key, &p);
  }
}

void OnCalPoint(int state, device::HotKeyPoint point) {
  if (HotKeyCalPointCallBack cb = g_calPoint.load()) cb(state, HotKeyPoint{point.x, point.y});
}

void OnPenStatus(device::PenStatus status) {
  if (PenStatusCallBack cb = g_penStatus.load()) {
    PenStatus s;
    for (int i = 0; i < 6; ++i) s.slot[i] = status.slot[i];
    cb(s);
  }
}

}  // namespace

ExportCall::ExportCall() {
  if (g_closing.load()) return;
  std::call_once(g_once, Create);
  g_calls.fetch_add(1);
  entered_ = true;
  // Checked again after entering: the teardown waits only for calls it can see.
  if (g_closing.load()) return;
  commands_ = g_commands.load();
}

ExportCall::~ExportCall() {
  if (entered_) g_calls.fetch_sub(1);
}

device::DeviceCommands& ExportCall::Select() {
  commands_->SelectDevice();
  return *commands_;
}

std::atomic<int>& SavedTouchMode() { return g_savedTouchMode; }

void StoreHotKeyCallBack(device::HidDevice& device, HotKeyCallBack cb) {
  g_hotKey.store(cb);
  device.SetHotKeyCallBack(OnHotKey);
}

void StoreHotKeyCalPointCallBack(device::HidDevice& device, HotKeyCalPointCallBack cb) {
  g_calPoint.store(cb);
  device.SetHotKeyCalPointCallBack(OnCalPoint);
}

void StorePenStatusCallBack(device::HidDevice& device, PenStatusCallBack cb) {
  g_penStatus.store(cb);
  device.SetPenStatusCallBack(OnPenStatus);
}

}  // namespace sdk
