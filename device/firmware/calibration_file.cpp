#include "device/firmware/calibration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace device {

namespace {

// XORed into each of the 48 record bytes of a file. Files are exchangeable
// only between builds that share this value: never change it.
constexpr uint8_t kCalFileScramble = 0x6D;

constexpr size_t kRecordSize = sizeof(CalData2);
constexpr size_t kRecordOffset = 8;
static_assert(kRecordOffset + kRecordSize == kCalFileSize, "the file is version, checksum and record");

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The record's 48 bytes in file order (little-endian), units after the
// ID's terminator zeroed.
void RecordBytes(const CalData2& r, uint8_t out[kRecordSize]) {
  std::memset(out, 0, kRecordSize);
  PutLe32(out + 0, static_cast<uint32_t>(r.x1));
  PutLe32(out + 4, static_cast<uint32_t>(r.y1));
  PutLe32(out + 8, static_cast<uint32_t>(r.x2));
  PutLe32(out + 12, static_cast<uint32_t>(r.y2));
  for (size_t i = 0; i < 16 && r.deviceId[i] != 0; ++i) {
    out[16 + 2 * i] = static_cast<uint8_t>(r.deviceId[i]);
    out[17 + 2 * i] = static_cast<uint8_t>(r.deviceId[i] >> 8);
  }
}

CalData2 RecordFromBytes(const uint8_t in[kRecordSize]) {
  CalData2 r;
  r.x1 = static_cast<int32_t>(GetLe32(in + 0));
  r.y1 = static_cast<int32_t>(GetLe32(in + 4));
  r.x2 = static_cast<int32_t>(GetLe32(in + 8));
  r.y2 = static_cast<int32_t>(GetLe32(in + 12));
  for (size_t i = 0; i < 16; ++i)
    r.deviceId[i] = static_cast<char16_t>(in[16 + 2 * i] | in[17 + 2 * i] << 8);
  return r;
}

int32_t SignedSum(const uint8_t* p, size_t n) {
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<int8_t>(p[i]);
  return sum;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new, unique file in `folder`; -1 on failure.
int CreateTemp(const std::string& folder, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "/.cdat-%d-%x-%llx.tmp", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned long long>(now));
    *name = folder + suffix;
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file that writing `path` means: a symbolic link's target (resolved
// once, so the file is replaced where it lives and the link stays), else the
// path itself.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string out = real;
    std::free(real);
    return out;
  }
  // A dangling link: its target is created, relative to the link's folder.
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return path;
  const std::string target(buf, size_t(n));
  return target[0] == '/' ? target : FolderOf(path) + "/" + target;
}

}  // namespace

int32_t CalDataChecksum(const CalData2& record) {
  uint8_t bytes[kRecordSize];
  RecordBytes(record, bytes);
  return SignedSum(bytes, kRecordSize);
}

void EncodeCalDataFile(const CalData2& record, uint8_t out[kCalFileSize]) {
  uint8_t plain[kRecordSize];
  RecordBytes(record, plain);
  PutLe32(out, static_cast<uint32_t>(kCalFileVersion));
  PutLe32(out + 4, static_cast<uint32_t>(SignedSum(plain, kRecordSize)));
  for (size_t i = 0; i < kRecordSize; ++i) out[kRecordOffset + i] = plain[i] ^ kCalFileScramble;
}

int DecodeCalDataFile(const uint8_t* data, size_t size, CalData2* record) {
  if (size < 4 || static_cast<int32_t>(GetLe32(data)) != kCalFileVersion) return ERR_CALFILE_FORMAT;
  // A short file still decodes: the stored bytes it lacks count as 0.
  uint8_t file[kCalFileSize] = {};
  std::memcpy(file, data, std::min(size, kCalFileSize));
  const int32_t stored = static_cast<int32_t>(GetLe32(file + 4));
  uint8_t plain[kRecordSize];
  for (size_t i = 0; i < kRecordSize; ++i) plain[i] = file[kRecordOffset + i] ^ kCalFileScramble;
  // Filled even on a mismatch: the page shows what the file holds.
  *record = RecordFromBytes(plain);
  if (SignedSum(plain, kRecordSize) != stored) return ERR_CALFILE_FORMAT;
  // The frame holds 16 bits a value: a file beyond that is as bad as one
  // with a wrong checksum, never one to write cut.
  for (int32_t v : {record->x1, record->y1, record->x2, record->y2})
    if (v < 0 || v > kCalValueMax) return ERR_CALFILE_FORMAT;
  return 0;
}

int WriteCalDataFile(const std::string& path, const CalData2& record) {
  uint8_t bytes[kCalFileSize];
  EncodeCalDataFile(record, bytes);

  const std::string target = WriteTarget(path);
  std::string temp;
  const int fd = CreateTemp(FolderOf(target), &temp);
  if (fd < 0) return ERR_CALFILE_OPEN;
  // A replaced file keeps its permissions (and its owner, where we may).
  struct stat old;
  bool ok = true;
  if (::lstat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      ok = false;
    } else {
      ::fchmod(fd, old.st_mode & 07777);
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: the new file stays ours.
      }
    }
  }
  ok = ok && WriteAll(fd, bytes, sizeof bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return ERR_CALFILE_OPEN;
  }
  return 0;
}

int ReadCalDataFile(const std::string& path, CalData2* record) {
  // Non-blocking open: a FIFO must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ERR_CALFILE_OPEN;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ERR_CALFILE_OPEN;
  }
  uint8_t bytes[kCalFileSize];
  size_t got = 0;
  bool failed = false;
  while (got < sizeof bytes) {
    ssize_t r = ::read(fd, bytes + got, sizeof bytes - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  if (failed) return ERR_CALFILE_OPEN;
  return DecodeCalDataFile(bytes, got, record);
}

std::u16string CalDataDeviceId(const CalData2& record) {
  size_t n = 0;
  while (n < 16 && record.deviceId[n] != 0) ++n;
  return std::u16string(record.deviceId, n);
}

}  // namespace device
