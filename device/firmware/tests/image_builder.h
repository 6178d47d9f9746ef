// Builds firmware image files for the tests and fakes the device link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/firmware/firmware_image.h"
#include "device/firmware/firmware_updater.h"

namespace device {
namespace testing {

// Describes one generated image. Header fields are stored XORed with `key`, and `seed` picks the
// noise that fills the file.
struct ImageSpec {
  size_t fileSize = 0xD000;
  size_t payloadLength = 1000;
  uint8_t key = 0x5C;
  bool threeByteLength = false;
  int checksumDelta = 0;  // added to the correct checksum
  uint32_t seed = 1;
};

// Fills the whole file with seeded noise, then writes the header fields over it. The key is stored
// as is at offset 69. The length goes at 64–65, or at 63–65 when three-byte. The checksum goes at
// 66–67, low byte first, each byte XORed with the key.
inline std::vector<uint8_t> MakeImage(const ImageSpec& s) {
  std::vector<uint8_t> img(s.fileSize);
  // Mixing the seed makes seed 1 and seed 2 produce different streams of bytes.
  uint32_t x = s.seed * 2654435761u + 1;
  for (auto& b : img) {  // noise everywhere, including the unread header bytes
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  // Zero when the file is no bigger than the header, so a 100-byte file gets the checksum of
  // nothing.
  const size_t avail = s.fileSize > kImageHeaderSize ? s.fileSize - kImageHeaderSize : 0;
  // The checksum covers only the bytes that exist. A length that runs past the file therefore
  // still gets a correct checksum, and only the length check can refuse it.
  const size_t n = s.payloadLength < avail ? s.payloadLength : avail;
  // The delta is added before the cut to 16 bits: a delta of 1 stores the correct sum plus one.
  const uint16_t sum = static_cast<uint16_t>(PayloadChecksum(img.data() + kImageHeaderSize, n) + s.checksumDelta);
  // The field keeps only the low bytes: a two-byte field stores length & 0xFFFF.
  const uint32_t len = static_cast<uint32_t>(s.payloadLength);
  img[69] = s.key;
  if (s.threeByteLength) {
    img[63] = static_cast<uint8_t>(len) ^ s.key;
    img[64] = static_cast<uint8_t>(len >> 8) ^ s.key;
    img[65] = static_cast<uint8_t>(len >> 16) ^ s.key;
  } else {
    img[64] = static_cast<uint8_t>(len) ^ s.key;
    img[65] = static_cast<uint8_t>(len >> 8) ^ s.key;
  }
  img[66] = static_cast<uint8_t>(sum) ^ s.key;
  img[67] = static_cast<uint8_t>(sum >> 8) ^ s.key;
  return img;
}

// The caller must keep the length within the bytes after the header.
inline std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& img, size_t length) {
  return std::vector<uint8_t>(img.begin() + kImageHeaderSize, img.begin() + kImageHeaderSize + length);
}

// Silently writes nothing when the file cannot be created. An empty vector leaves an empty file.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Returns an empty vector both when the file cannot be opened and when it is empty.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// A device link that logs every request and answers by a script.
class FakeLink : public FirmwareLink {
 public:
  using Responder = std::function<int(const std::vector<uint8_t>& request, uint8_t* reply)>;

  // Logs under the lock, then calls a copy of the responder outside it. A responder may therefore
  // use this link's own getters without deadlocking.
  int Transact(const uint8_t* request, uint8_t* reply, int timeoutMs) override {
    std::vector<uint8_t> req(request, request + kFirmwareReportSize);
    Responder r;
    {
      std::lock_guard<std::mutex> l(mu_);
      requests_.push_back(req);
      timeouts_.push_back(timeoutMs);
      r = responder_;
    }
    if (r) return r(req, reply);
    // Default: a bootloader that accepts everything.
    std::memset(reply, 0, kFirmwareReportSize);
    reply[0] = 0xFB;
    reply[1] = request[1];
    reply[2] = static_cast<uint8_t>(request[2] + 0x80);
    reply[5] = 1;
    return 0;
  }
  DeviceFilter Identity() override {
    std::lock_guard<std::mutex> l(mu_);
    return identity_;
  }
  void SelectBootloader() override {
    std::lock_guard<std::mutex> l(mu_);
    ++bootloaderSelections_;
  }

  // Vendor and product are fixed here alongside the version, so a selection always copies a full
  // identity.
  void SetVersion(int version) {
    std::lock_guard<std::mutex> l(mu_);
    identity_.versionNumber = version;
    identity_.vendorId = 0x1101;
    identity_.productId = 0xFFFF;
  }
  void SetResponder(Responder r) {
    std::lock_guard<std::mutex> l(mu_);
    responder_ = std::move(r);
  }
  std::vector<std::vector<uint8_t>> Requests() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
  }
  std::vector<int> Timeouts() {
    std::lock_guard<std::mutex> l(mu_);
    return timeouts_;
  }
  // Keeps the responder and the bootloader count; only the request and time-out logs are emptied.
  void ClearLog() {
    std::lock_guard<std::mutex> l(mu_);
    requests_.clear();
    timeouts_.clear();
  }
  int BootloaderSelections() {
    std::lock_guard<std::mutex> l(mu_);
    return bootloaderSelections_;
  }

 private:
  std::mutex mu_;
  DeviceFilter identity_;
  Responder responder_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<int> timeouts_;
  int bootloaderSelections_ = 0;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/norvash-fw-XXXXXX";
    // mkdtemp fills in the template in place. On failure the path stays empty and the destructor
    // removes nothing.
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Errors while removing are ignored through `ec` instead of throwing from a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing
}  // namespace device
