#include "board/shell/hotkeys/frame_hotkeys.h"

#include <QtCore/QMetaObject>

#include <cstring>

#include "board/shell/hotkeys/hotkey_layout.h"
#include "board/shell/hotkeys/hotkey_message.h"
#include "platform/hid/hid_bus.h"

namespace hotkeys {

FrameHotkeys::FrameHotkeys(std::unique_ptr<SdkLibrary> library, platform::HidBus* bus,
                           QObject* parent)
    : QObject(parent), library_(std::move(library)), bus_(bus) {
  HotkeyMessage::instance();
  timer_.setInterval(kHotkeyIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &FrameHotkeys::tick);
  timer_.start();
  if (bus_) {
    platform::HidBus* watched = bus_;
    // On the watcher thread: the identity is read there, the decision made
    // on this object's thread.
    watch_ = bus_->Watch([this, watched](platform::HidChange change, const std::string& path) {
      if (change != platform::HidChange::Arrival) return;
      for (const platform::HidInterfaceInfo& i : watched->Enumerate()) {
        if (i.path == path) {
          deviceArrived(i.vendorId, i.productId);
          return;
        }
      }
    });
  }
}

FrameHotkeys::~FrameHotkeys() { unloadLibrary(); }

void FrameHotkeys::deviceArrived(uint16_t vendorId, uint16_t productId) {
  // Posted to this object, so a call still queued when it is destroyed is dropped.
  QMetaObject::invokeMethod(this, [this, vendorId, productId] { onArrival(vendorId, productId); },
                            Qt::QueuedConnection);
}

void FrameHotkeys::onArrival(uint16_t vendorId, uint16_t productId) {
  if (stopped_) return;
  if (vendorId == kFrameVendorId || productId == kFrameProductId) timer_.start(kHotkeyIntervalMs);
}

bool FrameHotkeys::setupHotkey() {
  if (stopped_ || !library_) return false;
  if (++tries_ > 2) timer_.stop();
  bool ok = false;
  // Every export is looked up before the frame is touched: a missing one
  // fails the try with nothing changed.
  auto getInfo = library_->bind<PFN_DLLGetDeviceInfo>("DLLGetDeviceInfo");
  auto closeHotKey = library_->bind<PFN_DLLVoidCommand>("DLLCloseHotKey");
  auto setZone = library_->bind<PFN_DLLSetHotKeyInfo>("DLLSetHotKeyInfo");
  auto getZone = library_->bind<PFN_DLLGetHotKeyInfo>("DLLGetHotKeyInfo");
  auto openHotKey = library_->bind<PFN_DLLVoidCommand>("DLLOpenHotKey");
  auto setCallBack = library_->bind<PFN_DLLSetHotKeyCallBack>("DLLSetHotKeyCallBack");
  if (getInfo && closeHotKey && setZone && getZone && openHotKey && setCallBack) {
    SdkDeviceInfo info;
    std::memset(&info, 0, sizeof info);
    if (getInfo(&info) == 0) {
      const std::u16string model = modelText(info);
      const auto zones = model.empty() ? std::nullopt : hotkeyLayout(info.xCount, info.yCount, model);
      if (zones) {
        closeHotKey();
        for (int i = 0; i < kZoneCount; ++i) setZone(&(*zones)[size_t(i)], i);
        HotKeyInfo check;
        std::memset(&check, 0, sizeof check);
        if (getZone(&check, 0) == 0) {
          openHotKey();
          setCallBack(&hotkeyCallback);
          timer_.stop();
          tries_ = 0;
          ok = true;
        }
      }
    }
  }
  emit tried(ok);
  return ok;
}

void FrameHotkeys::stop() {
  stopped_ = true;
  timer_.stop();
  // Joins the watcher thread: no arrival is posted after this.
  watch_.reset();
}

void FrameHotkeys::unloadLibrary() {
  stop();
  if (library_) library_->unload();
}

}  // namespace hotkeys
