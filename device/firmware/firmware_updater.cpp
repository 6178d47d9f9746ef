/*
 * Runs a firmware update over a FirmwareLink in a fixed order. SelectImageSize takes the device
 * identity and sets the size rule. VerifyImage loads the file into image_, checks it, copies its
 * payload into payload_ and announces it. SendImage then re-reads the same file, compares it to
 * the verified bytes and sends the blocks and the end request. mu_ guards the buffers and
 * verification state across these calls, while progress_ is atomic so another thread can read it.
 */
#include "device/firmware/firmware_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace device {

namespace {

// A read-only descriptor on a regular file. Opening never blocks (a FIFO
// would wait for a writer), and anything but a regular file counts as not
// openable.
class ImageFile {
 public:
  // If fstat fails or the file is not regular, the descriptor is closed; size_ is read only while
  // it stays open, so st is filled then.
  explicit ImageFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) Close();
    if (fd_ >= 0) size_ = static_cast<size_t>(st.st_size);
  }
  ~ImageFile() { Close(); }
  bool Open() const { return fd_ >= 0; }
  size_t Size() const { return size_; }
  // Reads up to n bytes; returns the count read (short only at the end).
  size_t Read(uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_, buf + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    return got;
  }
  // True when nothing follows the bytes read so far.
  bool AtEnd() {
    uint8_t extra;
    return Read(&extra, 1) == 0;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  size_t size_ = 0;
};

}  // namespace

FirmwareUpdater::FirmwareUpdater(FirmwareLink& link, FirmwareRevision revision)
    : link_(link),
      revision_(revision),
      image_(new uint8_t[kImageBufferSize]()),
      payload_(new uint8_t[kImageBufferSize]()) {
  if (revision_ == FirmwareRevision::Earlier) SelectBootloader();
}

FirmwareUpdater::~FirmwareUpdater() = default;

void FirmwareUpdater::SelectBootloader() {
  progress_.store(0.0f);
  link_.SelectBootloader();
}

int FirmwareUpdater::SelectImageSize() {
  // The link is asked before mu_ is taken, so the lock covers only the field updates.
  DeviceFilter id = link_.Identity();
  std::lock_guard<std::mutex> l(mu_);
  identity_ = id;
  sizes_ = ImageSizesForVersion(id.versionNumber, revision_);
  verified_ = false;  // a verification was for the sizes of the time
  return id.versionNumber;
}

ImageSizes FirmwareUpdater::Sizes() const {
  std::lock_guard<std::mutex> l(mu_);
  return sizes_;
}

DeviceFilter FirmwareUpdater::Identity() const {
  std::lock_guard<std::mutex> l(mu_);
  return identity_;
}

int FirmwareUpdater::ProbeBootloader() {
  uint8_t request[kFirmwareReportSize];
  uint8_t reply[kFirmwareReportSize] = {};
  BuildProbeRequest(request);
  return link_.Transact(request, reply, kProbeTimeoutMs);
}

int FirmwareUpdater::LoadFile(const std::string& path, size_t* size) {
  ImageFile file(path);
  if (!file.Open()) return ERR_IMAGE_OPEN;
  const size_t n = file.Size();
  // Runs with mu_ held by VerifyImage. Passing the size rule bounds n by kImageBufferSize, so the
  // memset and read stay inside image_.
  if (!ImageSizeAccepted(sizes_, n)) return ERR_IMAGE_FORMAT;
  std::memset(image_.get(), 0, n);
  // The file may change under us: it must still be exactly n bytes long.
  if (file.Read(image_.get(), n) != n || !file.AtEnd()) return ERR_IMAGE_FORMAT;
  *size = n;
  return 0;
}

int FirmwareUpdater::VerifyImage(const std::string& path) {
  if (revision_ == FirmwareRevision::Earlier) SelectBootloader();
  std::lock_guard<std::mutex> l(mu_);
  // Cleared first, so every early return leaves nothing for SendImage.
  verified_ = false;
  size_t size = 0;
  int rc = LoadFile(path, &size);
  if (rc != 0) return rc;
  ImageHeader header;
  if (CheckImage(image_.get(), size, sizes_, &header) != 0) return ERR_IMAGE_FORMAT;
  // CheckImage bounded payloadLength by size minus the header, so the copy fits; zeroing clears
  // what an earlier, longer image left.
  std::memset(payload_.get(), 0, size);
  std::memcpy(payload_.get(), image_.get() + kImageHeaderSize, header.payloadLength);

  uint8_t request[kFirmwareReportSize];
  uint8_t reply[kFirmwareReportSize] = {};
  BuildAnnounceRequest(image_.get(), request);
  rc = link_.Transact(request, reply, kAnnounceTimeoutMs);
  if (rc != 0) return rc;
  // Any reply byte 5 other than 1 is a refusal; imageSize_ and header_ change only on acceptance.
  if (reply[5] != 1) return ERR_IMAGE_REJECTED;
  imageSize_ = size;
  header_ = header;
  verified_ = true;
  return 0;
}

int FirmwareUpdater::MatchesVerified(const std::string& path) {
  ImageFile file(path);
  if (!file.Open()) return ERR_IMAGE_OPEN;
  // A size differing from the verified image fails before any read; then 4096-byte chunks are
  // compared, and AtEnd catches a file that grew.
  if (!verified_ || file.Size() != imageSize_) return ERR_IMAGE_FORMAT;
  uint8_t chunk[4096];
  for (size_t off = 0; off < imageSize_;) {
    const size_t n = imageSize_ - off < sizeof chunk ? imageSize_ - off : sizeof chunk;
    if (file.Read(chunk, n) != n || std::memcmp(chunk, image_.get() + off, n) != 0)
      return ERR_IMAGE_FORMAT;
    off += n;
  }
  return file.AtEnd() ? 0 : ERR_IMAGE_FORMAT;
}

int FirmwareUpdater::SendImage(const std::string& path) {
  if (revision_ == FirmwareRevision::Earlier) SelectBootloader();
  std::lock_guard<std::mutex> l(mu_);
  // Rechecking guards against the file changing between verification and sending; a mismatch sends
  // nothing.
  int rc = MatchesVerified(path);
  if (rc != 0) return rc;

  uint8_t request[kFirmwareReportSize];
  uint8_t reply[kFirmwareReportSize];
  const size_t length = header_.payloadLength;
  const size_t blocks = BlockCount(length);
  for (size_t i = 0; i < blocks; ++i) {
    BuildBlockRequest(payload_.get(), length, i, request);
    rc = link_.Transact(request, reply, kBlockTimeoutMs);
    if (rc != 0) return rc;
    // Progress after block i is i*100/blocks: with 4 blocks it reads 0, 25, 50, 75, reaching 100
    // only once the end request succeeds.
    progress_.store(static_cast<float>(i * 100.0 / blocks), std::memory_order_relaxed);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kEndPauseMs));
  BuildEndRequest(request);
  rc = link_.Transact(request, reply, kEndTimeoutMs);
  if (rc != 0) return rc;
  progress_.store(100.0f, std::memory_order_relaxed);
  return 0;
}

}  // namespace device
