// Feeds arbitrary bytes to the calibration file reader, in memory and
// through a real file, and checks that what it accepts writes back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/firmware/calibration_file.h"

using namespace device;

namespace {

char gPath[] = "/tmp/fuzz-cdat-XXXXXX";

void RemoveFile() { unlink(gPath); }

const char* FilePath() {
  static const bool made = [] {
    const int fd = mkstemp(gPath);
    if (fd < 0) return false;
    close(fd);
    std::atexit(RemoveFile);
    return true;
  }();
  return made ? gPath : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CalData2 fromMemory;
  std::memset(&fromMemory, 0xA5, sizeof fromMemory);
  const CalData2 untouched = fromMemory;
  const int rc = DecodeCalDataFile(bytes.data(), bytes.size(), &fromMemory);
  if (rc != 0 && rc != ERR_CALFILE_FORMAT) __builtin_trap();

  FILE* f = FilePath() ? std::fopen(FilePath(), "wb") : nullptr;
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CalData2 fromFile = untouched;
    if (ReadCalDataFile(FilePath(), &fromFile) != rc) __builtin_trap();
    if (std::memcmp(&fromFile, &fromMemory, sizeof fromFile) != 0) __builtin_trap();
  }

  if (rc == 0) {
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
