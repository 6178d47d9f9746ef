#include "device/firmware/calibration_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/firmware/tests/image_builder.h"

namespace device {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

CalData2 Sample() {
  CalData2 r;
  r.x1 = 500;
  r.y1 = 672;
  r.x2 = 16000;
  r.y2 = 12000;
  const char16_t id[] = u"120-68";
  std::memcpy(r.deviceId, id, sizeof id);
  return r;
}

std::vector<uint8_t> Bytes(const CalData2& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// A record that differs from every decoded one, to see whether it was touched.
CalData2 Sentinel() {
  CalData2 r;
  std::memset(static_cast<void*>(&r), 0xEE, sizeof r);
  return r;
}

// Root writes into read-only folders: it then writes from a child process
// that has dropped to an unprivileged user.
int WriteAsUnprivileged(const std::string& path, const CalData2& record) {
  if (::geteuid() != 0) return WriteCalDataFile(path, record);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    ::_exit(WriteCalDataFile(path, record));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class CalibrationFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.File("Norvash_120-68.cdat");
};

TEST_F(CalibrationFileTest, RoundTrip) {
  const CalData2 rec = Sample();
  ASSERT_EQ(WriteCalDataFile(path, rec), 0);
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), kCalFileSize);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  CalData2 back = Sentinel();
  EXPECT_EQ(ReadCalDataFile(path, &back), 0);
  EXPECT_EQ(Bytes(back), Bytes(rec));
  EXPECT_EQ(CalDataDeviceId(back), u"120-68");
}

TEST_F(CalibrationFileTest, ChecksumIsTheSignedByteSum) {
  CalData2 zero;
  EXPECT_EQ(CalDataChecksum(zero), 0);
  CalData2 r;
  r.x1 = 0xFF;        // counts -1
  r.y1 = 0x80;        // counts -128
  r.x2 = 0x7F;        // counts 127
  r.deviceId[0] = u'A';  // 0x41, 0x00
  EXPECT_EQ(CalDataChecksum(r), -1 - 128 + 127 + 0x41);
  CalData2 ones;
  std::memset(static_cast<void*>(&ones), 0xFF, sizeof ones);
  EXPECT_EQ(CalDataChecksum(ones), -48);
  uint8_t bytes[kCalFileSize];
  EncodeCalDataFile(r, bytes);
  EXPECT_EQ(static_cast<int32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24), CalDataChecksum(r));
}

TEST_F(CalibrationFileTest, EveryScrambledByteIsCovered) {
  const CalData2 rec = Sample();
  ASSERT_EQ(WriteCalDataFile(path, rec), 0);
  const std::vector<uint8_t> good = ReadFile(path);
  for (size_t i = 8; i < kCalFileSize; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x04;
    WriteFile(path, bad);
    CalData2 back = Sentinel();
    EXPECT_EQ(ReadCalDataFile(path, &back), ERR_CALFILE_FORMAT);
    // The record is filled with what the file holds: the flip shows through.
    std::vector<uint8_t> want = Bytes(rec);
    want[i - 8] ^= 0x04;
    EXPECT_EQ(Bytes(back), want);
  }
}

TEST_F(CalibrationFileTest, RefusedFilesLeaveTheRecordUntouched) {
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  const std::vector<uint8_t> good = ReadFile(path);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto version = [&](uint8_t v0, uint8_t v3) {
    std::vector<uint8_t> b = good;
    b[0] = v0;
    b[3] = v3;
    return b;
  };
  const Case cases[] = {
      {"version 2", version(2, 0)},
      {"version 0", version(0, 0)},
      {"version 1 in the high byte", version(0, 1)},
      {"empty", {}},
      {"3 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 3)},
      {"version 2, 20 bytes", std::vector<uint8_t>{2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    CalData2 back = Sentinel();
    EXPECT_EQ(ReadCalDataFile(path, &back), ERR_CALFILE_FORMAT);
    EXPECT_EQ(Bytes(back), Bytes(Sentinel()));
  }
}

// A version-1 file shorter than 56 bytes: the stored bytes it lacks count
// as 0, and then the checksum decides.
TEST_F(CalibrationFileTest, ShortFilesCountTheMissingBytesAsZero) {
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  const std::vector<uint8_t> good = ReadFile(path);
  // A record of zeros stores the scramble byte itself.
  ASSERT_EQ(WriteCalDataFile(path, CalData2()), 0);
  const uint8_t scramble = ReadFile(path)[8];
  auto le32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    return b;
  };
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A record whose last six plain bytes are the scramble byte stores zeros
  // there, so the file may end before them and still match.
  std::vector<uint8_t> tailPlain = Bytes(Sample());
  std::fill(tailPlain.end() - 6, tailPlain.end(), scramble);
  int32_t tailSum = 0;
  for (uint8_t b : tailPlain) tailSum += int8_t(b);
  std::vector<uint8_t> tailFile = concat(le32(1), le32(tailSum));
  for (uint8_t b : tailPlain) tailFile.push_back(b ^ scramble);
  tailFile.resize(50);
  // Version and checksum alone: every plain byte is the scramble byte.
  const std::vector<uint8_t> allScramble(sizeof(CalData2), scramble);
  const int32_t allSum = 48 * int8_t(scramble);
  std::vector<uint8_t> cutLastByte = Bytes(Sample());
  cutLastByte.back() = scramble;  // its stored 0 decodes to the scramble byte

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int rc;
    std::vector<uint8_t> record;
  };
  const Case cases[] = {
      {"55 bytes of a good file", std::vector<uint8_t>(good.begin(), good.begin() + 55), ERR_CALFILE_FORMAT,
       cutLastByte},
      {"version only", le32(1), ERR_CALFILE_FORMAT, allScramble},
      // The checksum matches, but values made of scramble bytes are far
      // beyond 16 bits.
      {"version and checksum of an all-missing record", concat(le32(1), le32(allSum)), ERR_CALFILE_FORMAT,
       allScramble},
      {"ends where only stored zeros follow", tailFile, 0, tailPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.file);
    CalData2 back = Sentinel();
    EXPECT_EQ(ReadCalDataFile(path, &back), c.rc);
    EXPECT_EQ(Bytes(back), c.record);
  }
  // The same when the checksum itself is cut: its missing high bytes are 0.
  if ((uint32_t(allSum) >> 16) == 0) {
    std::vector<uint8_t> six = concat(le32(1), le32(allSum));
    six.resize(6);
    WriteFile(path, six);
    CalData2 back = Sentinel();
    EXPECT_EQ(ReadCalDataFile(path, &back), ERR_CALFILE_FORMAT);  // the values, as above
    EXPECT_EQ(Bytes(back), allScramble);
  }
}

// The frame takes each value's low 16 bits: a file with a value outside
// 0..65535, checksum and all, is refused as a bad file and shows what it
// holds, never accepted to be written cut.
TEST_F(CalibrationFileTest, ValuesBeyondSixteenBitsAreAFormatError) {
  struct Case {
    int32_t value;
    int rc;
  };
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {0xFFFF, 0},
      {0x10000, ERR_CALFILE_FORMAT},
      {-1, ERR_CALFILE_FORMAT},
      {0x12345, ERR_CALFILE_FORMAT},
      {70000, ERR_CALFILE_FORMAT},
      {INT32_MAX, ERR_CALFILE_FORMAT},
      {INT32_MIN, ERR_CALFILE_FORMAT},
  };
  int32_t CalData2::*const fields[] = {&CalData2::x1, &CalData2::y1, &CalData2::x2, &CalData2::y2};
  for (size_t f = 0; f < 4; ++f) {
    for (const Case& c : cases) {
      SCOPED_TRACE("value " + std::to_string(c.value) + " in field " + std::to_string(f));
      CalData2 rec = Sample();
      rec.*fields[f] = c.value;
      ASSERT_EQ(WriteCalDataFile(path, rec), 0);  // the writer writes what it is given
      CalData2 back = Sentinel();
      EXPECT_EQ(ReadCalDataFile(path, &back), c.rc);
      EXPECT_EQ(Bytes(back), Bytes(rec));
      uint8_t bytes[kCalFileSize];
      EncodeCalDataFile(rec, bytes);
      CalData2 decoded = Sentinel();
      EXPECT_EQ(DecodeCalDataFile(bytes, sizeof bytes, &decoded), c.rc);
    }
  }
}

TEST_F(CalibrationFileTest, TrailingBytesAreIgnored) {
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  std::vector<uint8_t> b = ReadFile(path);
  b.insert(b.end(), 100, 0x33);
  WriteFile(path, b);
  CalData2 back;
  EXPECT_EQ(ReadCalDataFile(path, &back), 0);
  EXPECT_EQ(Bytes(back), Bytes(Sample()));
}

TEST_F(CalibrationFileTest, UnreadablePathsGive80) {
  CalData2 back = Sentinel();
  EXPECT_EQ(ReadCalDataFile(dir.File("missing.cdat"), &back), ERR_CALFILE_OPEN);
  EXPECT_EQ(ReadCalDataFile(dir.Path(), &back), ERR_CALFILE_OPEN);
  const std::string fifo = dir.File("pipe.cdat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadCalDataFile(fifo, &back), ERR_CALFILE_OPEN);
  EXPECT_EQ(Bytes(back), Bytes(Sentinel()));
}

TEST_F(CalibrationFileTest, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  const std::vector<uint8_t> before = ReadFile(path);
  CalData2 other = Sample();
  other.x1 = 1;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  EXPECT_EQ(WriteAsUnprivileged(path, other), ERR_CALFILE_OPEN);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
  EXPECT_EQ(ReadFile(path), before);
  // Paths that can never be written, whoever runs the test.
  EXPECT_EQ(WriteCalDataFile(dir.File("no/such/folder/x.cdat"), other), ERR_CALFILE_OPEN);
  EXPECT_EQ(WriteCalDataFile(dir.Path(), other), ERR_CALFILE_OPEN);  // a folder in the way
  EXPECT_EQ(WriteCalDataFile("", other), ERR_CALFILE_OPEN);
  EXPECT_EQ(WriteCalDataFile("/dev/full", other), ERR_CALFILE_OPEN);  // not a regular file
  EXPECT_EQ(ReadFile(path), before);
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.path() == path ? 0 : 1;
  EXPECT_EQ(entries, 0u);
}

TEST_F(CalibrationFileTest, ReplacingKeepsPermissions) {
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(WriteCalDataFile(path, Sample()), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(CalibrationFileTest, WritingThroughALinkUpdatesItsTargetAndKeepsItsMode) {
  const std::string real = dir.File("store");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  const std::string target = real + "/frame.cdat";
  ASSERT_EQ(WriteCalDataFile(target, Sample()), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  ASSERT_EQ(::symlink("store/frame.cdat", path.c_str()), 0);  // relative, as users make them

  CalData2 other = Sample();
  other.x1 = 77;
  ASSERT_EQ(WriteCalDataFile(path, other), 0);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays a link
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  CalData2 back;
  ASSERT_EQ(ReadCalDataFile(target, &back), 0);
  EXPECT_EQ(back.x1, 77);
  // The temporary file lived beside the target and is gone.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(real)) entries += e.path() == target ? 0 : 1;
  EXPECT_EQ(entries, 0u);

  // A dangling link: the file is made where it points.
  const std::string dangling = dir.File("new.cdat");
  ASSERT_EQ(::symlink("store/made.cdat", dangling.c_str()), 0);
  ASSERT_EQ(WriteCalDataFile(dangling, other), 0);
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(ReadCalDataFile(real + "/made.cdat", &back), 0);
  EXPECT_EQ(back.x1, 77);
}

TEST_F(CalibrationFileTest, SameRecordGivesIdenticalFiles) {
  // Two records with the same values but different stray units after the
  // ID's terminator: nothing past the terminator reaches the file.
  CalData2 a = Sample();
  CalData2 b = Sample();
  for (size_t i = 7; i < 16; ++i) b.deviceId[i] = static_cast<char16_t>(0xBEEF + i);
  ASSERT_EQ(WriteCalDataFile(path, a), 0);
  const std::vector<uint8_t> first = ReadFile(path);
  ASSERT_EQ(WriteCalDataFile(path, a), 0);
  EXPECT_EQ(ReadFile(path), first);
  ASSERT_EQ(WriteCalDataFile(path, b), 0);
  EXPECT_EQ(ReadFile(path), first);
}

TEST(CalibrationRecord, DeviceIdStopsAtSixteenUnits) {
  CalData2 r;
  for (auto& u : r.deviceId) u = u'9';
  EXPECT_EQ(CalDataDeviceId(r), std::u16string(16, u'9'));
  EXPECT_EQ(CalDataDeviceId(CalData2{}), u"");
}

}  // namespace
}  // namespace device
