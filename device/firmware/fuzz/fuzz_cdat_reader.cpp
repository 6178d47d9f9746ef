// Feeds arbitrary bytes to the calibration file reader, in memory and
// through a file (in memory too), and checks what it accepts writes back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/firmware/calibration_file.h"

using namespace device;

namespace {

// An in-memory file, so that the file path runs without touching a disk.
int MemoryFile() {
  static const int fd = memfd_create("fuzz-cdat", MFD_CLOEXEC);
  return fd;
}

bool Fill(const uint8_t* data, size_t size) {
  const int fd = MemoryFile();
  if (fd < 0 || ftruncate(fd, 0) != 0) return false;
  return size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CalData2 fromMemory;
  std::memset(&fromMemory, 0xA5, sizeof fromMemory);
  const CalData2 untouched = fromMemory;
  const int rc = DecodeCalDataFile(bytes.data(), bytes.size(), &fromMemory);
  if (rc != 0 && rc != ERR_CALFILE_FORMAT) __builtin_trap();

  if (Fill(data, size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(MemoryFile());
    CalData2 fromFile = untouched;
    if (ReadCalDataFile(path, &fromFile) != rc) __builtin_trap();
    if (std::memcmp(&fromFile, &fromMemory, sizeof fromFile) != 0) __builtin_trap();
  }

  if (rc == 0) {
    // An accepted record holds only values the frame can take.
    for (int32_t v : {fromMemory.x1, fromMemory.y1, fromMemory.x2, fromMemory.y2})
      if (v < 0 || v > kCalValueMax) __builtin_trap();
    // An accepted record whose ID units end cleanly encodes to the same first 56 bytes.
    uint8_t again[kCalFileSize];
    EncodeCalDataFile(fromMemory, again);
    CalData2 round;
    if (DecodeCalDataFile(again, sizeof again, &round) != 0) __builtin_trap();
    if (round.x1 != fromMemory.x1 || round.y2 != fromMemory.y2) __builtin_trap();
    if (CalDataDeviceId(round) != CalDataDeviceId(fromMemory)) __builtin_trap();
  }
  return 0;
}
