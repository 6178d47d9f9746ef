// The firmware image engine: checks an image file against the bootloader's
// version, announces it, and sends it in blocks while publishing progress.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/firmware/firmware_image.h"
#include "device/link_types.h"

namespace device {


// What the engine needs of the device link. The process's device object is
// adapted to it; tests hand in a fake.
class FirmwareLink {
 public:
  virtual ~FirmwareLink() = default;
  // One 64-byte request and its reply; 0 or a transaction code (37-41).
  virtual int Transact(const uint8_t* request, uint8_t* reply, int timeoutMs) = 0;
  // Identity fields of the device as last opened.
  virtual DeviceFilter Identity() = 0;
  // Earlier build: point discovery at the bootloader (VID 0x1101, PID 0xFFFF,
  // any path, throttle off).
  virtual void SelectBootloader() = 0;
};

class FirmwareUpdater {
 public:
  explicit FirmwareUpdater(FirmwareLink& link, FirmwareRevision revision = FirmwareRevision::Tool);
  ~FirmwareUpdater();

  // The process's engine over the process's HidDevice, created on first
  // use; the earlier tool's device profile gives the earlier engine.
  static FirmwareUpdater* Instance();
  // Frees it (before the command object and the device object go).
  static void DestroyInstance();
  FirmwareUpdater(const FirmwareUpdater&) = delete;
  FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

  // Takes the open device's identity and sets the accepted sizes from its
  // version number, which it returns. Until it runs, no image is accepted.
  int SelectImageSize();
  // Checks the file and announces it to the bootloader: 0, 60, 61, 62 or a
  // transaction code. Nothing is sent unless the file passes.
  int VerifyImage(const std::string& path);
  // Sends the image verified last, provided the file still holds exactly
  // those bytes (else 61, or 60 when it is gone, with no traffic).
  int SendImage(const std::string& path);
  // FB A0 00 through the engine's device.
  int ProbeBootloader();
  // Earlier build: progress to 0 and the device's filter to the bootloader.
  void SelectBootloader();

  // 0..100; exactly 100 only after the end command succeeded. Read by the
  // UI thread while SendImage runs on a worker.
  float Progress() const { return progress_.load(std::memory_order_relaxed); }
  void SetProgress(float value) { progress_.store(value, std::memory_order_relaxed); }

  FirmwareLink& Device() { return link_; }
  FirmwareRevision Revision() const { return revision_; }
  ImageSizes Sizes() const;
  DeviceFilter Identity() const;

 private:
  // Reads the whole file into image_ when its size passes; 0, 60 or 61.
  int LoadFile(const std::string& path, size_t* size);
  // 0 when the file holds exactly the verified image; 60 or 61 otherwise.
  int MatchesVerified(const std::string& path);

  FirmwareLink& link_;
  const FirmwareRevision revision_;
  mutable std::mutex mu_;  // everything below but progress_
  std::unique_ptr<uint8_t[]> image_;
  std::unique_ptr<uint8_t[]> payload_;
  std::atomic<float> progress_{0.0f};
  DeviceFilter identity_;
  std::unique_ptr<FirmwareLink> ownedLink_;  // the process engine's link
  ImageSizes sizes_;
  size_t imageSize_ = 0;
  ImageHeader header_;
  bool verified_ = false;
};

}  // namespace device
