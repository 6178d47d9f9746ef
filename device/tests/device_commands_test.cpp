/*
 * Unit tests of DeviceCommands against a Rig whose bus answers every written report through one
 * responder. CraftedFrame installs that responder and looks up bytes 1 and 2 of each request
 * (group, sub-command): unlisted pairs get StandardReply, listed pairs get a stored report, and a
 * listed scan request (0xA5, 0x01) can be rebuilt per request by scanResponder. The reply builders
 * put bytes at the offsets the commands decode, and each test checks both the decoded fields and
 * the exact reports written. The tests cover device information, board strings, block-wise scan
 * reads, calibration data, settings, library-profile commands and closing.
 */
#include "device/device_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "device/tests/test_rig.h"

namespace device {
namespace testing {
namespace {

// A frame whose answers are crafted per request (group, sub-command).
struct CraftedFrame {
  explicit CraftedFrame(const LinkProfile& profile = LinkProfile::Tool()) : rig(profile) {
    // The lambda captures this. The std::mutex member makes the struct neither copyable nor
    // movable, so the pointer stays valid. The lock lets tests change answers between commands
    // while the bus may be calling in.
    rig.bus.SetResponder([this](const Report& request) {
      std::lock_guard<std::mutex> l(m);
      auto it = answers.find({request[1], request[2]});
      if (it == answers.end()) return std::vector<Report>{StandardReply(request)};
      Report r = it->second;
      // scanResponder is consulted only when an answer for (0xA5, 0x01) is stored, so scan tests
      // first store an empty Report, which the responder then replaces.
      if (scanResponder && request[1] == 0xA5 && request[2] == 0x01) r = scanResponder(request);
      return std::vector<Report>{r};
    });
  }
  void Answer(uint8_t group, uint8_t sub, Report r) {
    std::lock_guard<std::mutex> l(m);
    answers[{group, sub}] = r;
  }
  // Commands sent to a silenced pair end in ERR_NO_REPLY in the tests below.
  void Silence(uint8_t group, uint8_t sub) {
    Report none{};  // matches nothing
    none[0] = 0xFD;
    none[1] = 0x01;
    Answer(group, sub, none);
  }
  std::vector<Report> Writes() { return rig.bus.Writes(); }

  Rig rig;
  std::mutex m;
  std::map<std::pair<uint8_t, uint8_t>, Report> answers;
  std::function<Report(const Report&)> scanResponder;
};

// Copies the characters without their terminating NUL; the caller keeps the text inside the
// report.
void Put(Report& r, size_t at, const char* text) { std::memcpy(&r[at], text, std::strlen(text)); }

// Expected decoding: bytes 8-9 (0xAB, 0x0C) give checksum "0CAB"; byte 11 = 10 with flag byte 10 =
// 0xFF gives "10(F)"; bytes 18-21 give "1101&0002"; bytes 22-23 (0x06, 0x16) give version "1606";
// bytes 46-47 give sub-version "1234".
Report IdentityReply() {
  Report r = MakeReport({0xFD, 0xA3, 0x80});
  r[8] = 0xAB;
  r[9] = 0x0C;
  r[10] = 0xFF;
  r[11] = 10;
  r[18] = 0x11;
  r[19] = 0x01;
  r[20] = 0x02;
  r[21] = 0x00;
  r[22] = 0x06;
  r[23] = 0x16;
  Put(r, 24, "2024-05-06 12:34:56Z");  // 20 characters, no NUL inside
  r[44] = 'X';                          // beyond the 20
  r[46] = 0x34;
  r[47] = 0x12;
  return r;
}

// The character count goes in byte 3 and the text starts at byte 5.
Report ModelReply(uint8_t count, const char* text) {
  Report r = MakeReport({0xFD, 0xA3, 0x81, count});
  Put(r, 5, text);
  return r;
}

// Little-endian counts: 0x2C, 0x01 is 300 and 0xC8, 0x00 is 200. Bytes 10 to 15 hold their own
// index, so infoByte10 reads 10 and warnLevelOther reads 15. The board strings "AB" and "C12"
// start at byte 16, each followed by a NUL.
Report GeometryReply() {
  Report r = MakeReport({0xFD, 0xA5, 0x80});
  r[6] = 0x2C;  // 300
  r[7] = 0x01;
  r[8] = 0xC8;  // 200
  r[9] = 0x00;
  for (int i = 10; i < 16; ++i) r[i] = static_cast<uint8_t>(i);
  Put(r, 16, "AB");
  Put(r, 19, "C12");
  r[36] = 36;
  r[37] = 37;
  return r;
}

// Bytes 5 to 12 map to the per-axis fields: byte 6 is xInfo2 (2), byte 8 is yInfo2 (4), and bytes
// 9 to 12 are xInfo3, xInfo1, yInfo3 and yInfo1 (5 to 8).
Report ExtendedReply(uint8_t status) {
  Report r = MakeReport({0xFD, 0xA8, status});
  for (int i = 5; i <= 12; ++i) r[i] = static_cast<uint8_t>(i - 4);  // 1..8
  return r;
}

// Answers the four requests GetDeviceInfo sends. The model text ends in the single byte 0xE9.
struct InfoRig : CraftedFrame {
  InfoRig() {
    Answer(0xA3, 0x00, IdentityReply());
    Answer(0xA3, 0x01, ModelReply(6, "IR-86\xE9"));
    Answer(0xA5, 0x00, GeometryReply());
    Answer(0xA8, 0x10, ExtendedReply(0x90));
  }
  DeviceCommands commands{rig.device.get()};
};

TEST(GetDeviceInfo, FillsEveryFieldFromTheFourReplies) {
  InfoRig f;
  DeviceInfo info;
  ASSERT_EQ(f.commands.GetDeviceInfo(info), kOk);
  EXPECT_EQ(info.vidPid, "1101&0002");
  EXPECT_EQ(info.version, "1606");
  EXPECT_EQ(info.subVersion, "1234");
  EXPECT_EQ(info.checksum, "0CAB");
  EXPECT_EQ(info.maxPoints, "10(F)");
  EXPECT_EQ(info.buildTime, "2024-05-06 12:34:56Z");
  EXPECT_EQ(info.model, "IR-86\xC3\xA9");  // the byte 0xE9 widened to one character
  EXPECT_EQ(info.xCount, 300);
  EXPECT_EQ(info.yCount, 200);
  EXPECT_EQ(info.infoByte10, 10);
  EXPECT_EQ(info.infoByte13, 13);
  EXPECT_EQ(info.warnLevelMiddle, 14);
  EXPECT_EQ(info.warnLevelOther, 15);
  EXPECT_EQ(info.infoByte36, 36);
  EXPECT_EQ(info.infoByte37, 37);
  EXPECT_EQ(info.xBoards, (std::vector<int32_t>{64, 32}));
  EXPECT_EQ(info.yBoards, (std::vector<int32_t>{48, 12}));
  EXPECT_EQ(info.devicePath, f.rig.device->Filter().devicePath);
  EXPECT_NE(info.devicePath.find("&col03"), std::string::npos);
  EXPECT_EQ(info.checksumDetail, " | 1234");
  EXPECT_EQ(info.xInfo2, 2);
  EXPECT_EQ(info.yInfo2, 4);
  EXPECT_EQ(info.xInfo3, 5);
  EXPECT_EQ(info.xInfo1, 6);
  EXPECT_EQ(info.yInfo3, 7);
  EXPECT_EQ(info.yInfo1, 8);
  EXPECT_EQ(f.commands.Info().model, info.model);

  const auto writes = f.Writes();
  // Exactly one write per request: nothing is retried when every reply arrives.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0], MakeReport({0xFD, 0xA3, 0x00}));
  EXPECT_EQ(writes[1], MakeReport({0xFD, 0xA3, 0x01}));
  EXPECT_EQ(writes[2], MakeReport({0xFD, 0xA5, 0x00}));
  EXPECT_EQ(writes[3], MakeReport({0xFD, 0xA8, 0x10}));
}

// A flag byte other than 0xFF drops the "(F)" suffix. Status 0x02 clears a stale detail instead of
// keeping it.
TEST(GetDeviceInfo, FlagByteAndDetailStatusRules) {
  InfoRig f;
  Report id = IdentityReply();
  id[10] = 1;
  f.Answer(0xA3, 0x00, id);
  f.Answer(0xA8, 0x10, ExtendedReply(0x02));  // accepted, but no detail
  DeviceInfo info;
  info.checksumDetail = "stale";
  ASSERT_EQ(f.commands.GetDeviceInfo(info), kOk);
  EXPECT_EQ(info.maxPoints, "10");
  EXPECT_EQ(info.checksumDetail, "");
  EXPECT_EQ(info.xInfo2, 2);  // per-axis values whatever the status
}

// The write counts imply that a silenced request is written twice. For the model that is identity
// 1 + model 2 = 3; geometry adds one more (4) and extended one more again (5). A bad identity
// status stops after its single write.
TEST(GetDeviceInfo, FailuresLeaveTheStoredInfoAlone) {
  struct Case {
    const char* name;
    std::function<void(InfoRig&)> setup;
    int expected;
    size_t writes;
  };
  const std::vector<Case> cases = {
      {"IdentityStatus02",
       [](InfoRig& f) {
         Report r = IdentityReply();
         r[2] = 0x02;
         f.Answer(0xA3, 0x00, r);
       },
       ERR_BAD_STATUS, 1},
      {"ModelNoReply", [](InfoRig& f) { f.Silence(0xA3, 0x01); }, ERR_NO_REPLY, 3},
      {"GeometryNoReply", [](InfoRig& f) { f.Silence(0xA5, 0x00); }, ERR_NO_REPLY, 4},
      {"ExtendedNoReply", [](InfoRig& f) { f.Silence(0xA8, 0x10); }, ERR_NO_REPLY, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfoRig f;
    DeviceInfo good;
    ASSERT_EQ(f.commands.GetDeviceInfo(good), kOk);
    // The writes of the first, successful call are subtracted out.
    const size_t before = f.Writes().size();
    c.setup(f);
    DeviceInfo out;
    EXPECT_EQ(f.commands.GetDeviceInfo(out), c.expected);
    EXPECT_EQ(f.Writes().size() - before, c.writes);
    // A failed call leaves Info() holding the previous successful result.
    EXPECT_EQ(f.commands.Info().model, good.model);
    EXPECT_EQ(f.commands.Info().xBoards, good.xBoards);
  }
}

// A count of 0xFF is cut to the bytes between offset 5 and the end of the 64-byte report: 64 - 5 =
// 59.
TEST(GetDeviceInfo, OversizedModelCountIsClampedToTheReport) {
  InfoRig f;
  Report r = MakeReport({0xFD, 0xA3, 0x81, 0xFF});
  for (size_t i = 5; i < kReportSize; ++i) r[i] = 'm';
  f.Answer(0xA3, 0x01, r);
  DeviceInfo info;
  ASSERT_EQ(f.commands.GetDeviceInfo(info), kOk);
  EXPECT_EQ(info.model, std::string(59, 'm'));
}

// Only the identity is answered explicitly; every other request gets StandardReply.
TEST(GetDeviceInfo, LibraryRevisionSelectsTheFrameByItsFilter) {
  CraftedFrame f(LinkProfile::Library());
  f.Answer(0xA3, 0x00, IdentityReply());
  DeviceCommands commands(f.rig.device.get());
  DeviceInfo info;
  ASSERT_EQ(commands.GetDeviceInfo(info), kOk);
  const DeviceFilter filter = f.rig.device->Filter();
  EXPECT_EQ(filter.throttle, 1);
  EXPECT_EQ(filter.vendorId, 0x1101);
  EXPECT_EQ(filter.productId, 0);
  EXPECT_EQ(filter.pathFragment, "&col03");
  EXPECT_EQ(info.devicePath, filter.devicePath);
  EXPECT_FALSE(info.devicePath.empty());
}

// The bytes are copied into a zeroed report at offset 16, the x string first and then the y
// string, each ending at a NUL.
struct BoardCase {
  const char* name;
  std::vector<uint8_t> bytes;  // from byte 16
  std::vector<int32_t> x;
  std::vector<int32_t> y;
};

// From the expectations: a letter is one board ('A' 64, 'B' 32, 'C' 48), and digits are read two
// per board, so "123" gives 12 then 3. A lone digit before a NUL is a board of its own, and a
// non-digit like 'Z' followed by a digit yields 0.
TEST(BoardStrings, ParseTable) {
  const std::vector<BoardCase> cases = {
      {"Letters", {'A', 'B', 0, 'C', '1', '2', 0}, {64, 32}, {48, 12}},
      {"Empty", {0, 0}, {}, {}},
      {"EmptyXOnly", {0, 'A', 0}, {}, {64}},
      {"TwoDigitsOnly", {'1', '2', '3', 0, 0}, {12, 3}, {}},
      {"DigitBeforeNul", {'A', '7', 0, 'B', 0}, {64, 7}, {32}},
      {"NonDigitNumberIsZero", {'Z', '5', 0, 0}, {0}, {}},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    Report r{};
    std::copy(c.bytes.begin(), c.bytes.end(), r.begin() + 16);
    std::vector<int32_t> x, y;
    ParseBoardStrings(r.data(), x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

// Forty-eight '9's with no NUL give 24 boards of 99 and an empty y. With 'A' first, 64 is followed
// by 23 boards of 99 and a trailing single 9, making 25.
TEST(BoardStrings, UnterminatedStringsStayInsideTheReport) {
  Report r{};
  for (size_t i = 16; i < kReportSize; ++i) r[i] = '9';
  std::vector<int32_t> x, y;
  ParseBoardStrings(r.data(), x, y);
  EXPECT_EQ(x.size(), 24u);  // 48 characters, two per board
  EXPECT_TRUE(y.empty());
  r[16] = 'A';
  x.clear();
  ParseBoardStrings(r.data(), x, y);
  ASSERT_EQ(x.size(), 25u);
  EXPECT_EQ(x.front(), 64);
  EXPECT_EQ(x[1], 99);
  EXPECT_EQ(x.back(), 9);  // one digit left at the report's end
  EXPECT_TRUE(y.empty());
}

// ---- scan data ----

Report ScanReply(const Report& request, int give, uint8_t status = 0x81) {
  // Byte 8 holds the value count and the values start at byte 9, each (offset + i) truncated to a
  // byte. The offset comes from request bytes 6-7, little-endian. Stopping at byte 64 fits at most
  // 55 values.
  Report r = MakeReport({0xFD, 0xA5, status});
  r[8] = static_cast<uint8_t>(give);
  const int offset = request[6] | (request[7] << 8);
  for (int i = 0; i < give && 9 + i < 64; ++i) r[9 + i] = static_cast<uint8_t>(offset + i);
  return r;
}

// Request layout: byte 5 carries the read's second argument, bytes 6-7 the offset and bytes 8-9
// the block count. For example, 120 splits into 55 + 55 + 10. out starts as {99} to show that the
// read replaces it.
TEST(ReadScanData, BlocksOf55WithOffsetsAndCounts) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> blocks;  // offset, n
  };
  for (const Case& c : std::vector<Case>{{0, {}},
                                          {55, {{0, 55}}},
                                          {56, {{0, 55}, {55, 1}}},
                                          {120, {{0, 55}, {55, 55}, {110, 10}}}}) {
    SCOPED_TRACE(c.count);
    CraftedFrame f;
    f.Answer(0xA5, 0x01, Report{});
    f.scanResponder = [](const Report& q) { return ScanReply(q, q[8]); };
    DeviceCommands commands(f.rig.device.get());
    std::vector<int> out{99};
    ASSERT_EQ(commands.ReadScanData(c.count, 7, out), kOk);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(out[i], i & 0xFF);
    const auto writes = f.Writes();
    ASSERT_EQ(writes.size(), c.blocks.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i][5], 7);
      EXPECT_EQ(writes[i][6] | (writes[i][7] << 8), c.blocks[i].first);
      EXPECT_EQ(writes[i][8] | (writes[i][9] << 8), c.blocks[i].second);
    }
  }
}

// With give = 200 only 55 values fill the report, and the read still returns exactly 60. In the
// second read each block yields 3 values, but offsets step by the requested 55, giving {0, 1, 2,
// 55, 56, 57}, and out is replaced, not appended.
TEST(ReadScanData, FrameCountsAreClampedAndAShortListIsAccepted) {
  CraftedFrame f;
  f.Answer(0xA5, 0x01, Report{});
  f.scanResponder = [](const Report& q) { return ScanReply(q, 200); };  // oversize count
  DeviceCommands commands(f.rig.device.get());
  std::vector<int> out;
  ASSERT_EQ(commands.ReadScanData(60, 0, out), kOk);
  EXPECT_EQ(out.size(), 60u);  // 55 + 5: never more than asked

  f.scanResponder = [](const Report& q) { return ScanReply(q, 3); };  // frame sends fewer
  ASSERT_EQ(commands.ReadScanData(60, 0, out), kOk);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 55, 56, 57}));
}

// A bad status on the second block returns kOk with the first block's 55 values and is not written
// again. A request with no reply fails and empties out.
TEST(ReadScanData, WrongStatusEndsTheReadWithTheEarlierBlocks) {
  CraftedFrame f;
  f.Answer(0xA5, 0x01, Report{});
  f.scanResponder = [](const Report& q) {
    const int offset = q[6] | (q[7] << 8);
    return ScanReply(q, q[8], offset == 0 ? 0x81 : 0x02);
  };
  DeviceCommands commands(f.rig.device.get());
  std::vector<int> out;
  EXPECT_EQ(commands.ReadScanData(120, 1, out), kOk);
  EXPECT_EQ(out.size(), 55u);
  EXPECT_EQ(f.Writes().size(), 2u);

  f.Silence(0xA5, 0x01);
  f.scanResponder = nullptr;
  EXPECT_EQ(commands.ReadScanData(120, 1, out), ERR_NO_REPLY);
  EXPECT_TRUE(out.empty());
}

TEST(ReadScanData, StopIsAskedBeforeEachBlock) {
  CraftedFrame f;
  f.Answer(0xA5, 0x01, Report{});
  f.scanResponder = [](const Report& q) { return ScanReply(q, q[8]); };
  DeviceCommands commands(f.rig.device.get());
  std::vector<int> out;
  int asked = 0;
  // The stop check runs before each block. It returns true on its third call, so two blocks (110
  // values) are read.
  EXPECT_EQ(commands.ReadScanData(120, 2, out, [&] { return ++asked > 2; }), kOk);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(out.size(), 110u);
  EXPECT_EQ(f.Writes().size(), 2u);
}

// ---- calibration data and settings ----

TEST(CalData, WriteTwoPointSendsFourCornersBigEndian) {
  CraftedFrame f;
  DeviceCommands commands(f.rig.device.get());
  CalData2 cal;
  cal.x1 = 100;
  cal.y1 = 200;
  cal.x2 = 3000;
  cal.y2 = 4000;
  ASSERT_EQ(commands.SaveCalData2(cal), kOk);
  const auto writes = f.Writes();
  ASSERT_EQ(writes.size(), 2u);
  // Corners in the order (x1,y1), (x2,y1), (x2,y2), (x1,y2), big-endian from byte 6: 100 = 0x0064,
  // 200 = 0x00C8, 3000 = 0x0BB8, 4000 = 0x0FA0. The commit (0xA1, 0x02) follows as a second write.
  const std::vector<uint8_t> expected = {0x00, 0x64, 0x00, 0xC8, 0x0B, 0xB8, 0x00, 0xC8,
                                         0x0B, 0xB8, 0x0F, 0xA0, 0x00, 0x64, 0x0F, 0xA0};
  EXPECT_EQ(std::vector<uint8_t>(writes[0].begin() + 6, writes[0].begin() + 22), expected);
  EXPECT_EQ((std::vector<uint8_t>(writes[0].begin(), writes[0].begin() + 4)),
            (std::vector<uint8_t>{0xFD, 0xA1, 0x01, 0x01}));
  EXPECT_EQ(writes[1], MakeReport({0xFD, 0xA1, 0x02, 0x01}));
}

TEST(CalData, SaveCommitsOnlyAfterASuccessfulWrite) {
  CraftedFrame f;
  f.Silence(0xA1, 0x01);
  DeviceCommands commands(f.rig.device.get());
  CalData9 cal;
  EXPECT_EQ(commands.SaveCalData9(cal), ERR_NO_REPLY);
  // A write with no reply must not be followed by a commit request.
  for (const Report& w : f.Writes()) EXPECT_NE(w[2], 0x02);
}

TEST(CalData, ReadNinePointAndSizeText) {
  CraftedFrame f;
  Report cal = MakeReport({0xFD, 0xA1, 0x83});
  // Each value is big-endian, high byte i and low byte i + 1, so value i = i*256 + i + 1. The
  // device id text is built from the geometry counts, giving "300-200".
  for (int i = 0; i < 18; ++i) {
    cal[6 + 2 * i] = static_cast<uint8_t>(i);
    cal[7 + 2 * i] = static_cast<uint8_t>(i + 1);
  }
  f.Answer(0xA1, 0x03, cal);
  f.Answer(0xA5, 0x00, GeometryReply());
  DeviceCommands commands(f.rig.device.get());
  CalData9 out;
  ASSERT_EQ(commands.ReadCalData9(out), kOk);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(out.values[i], i * 256 + i + 1);
  EXPECT_EQ(DeviceIdText(out.deviceId), "300-200");

  CalData2 two;
  // The two-point data reuses the nine-point reply's values 0, 1, 4 and 5. Its request, the third
  // write, carries 0x01 in byte 3.
  ASSERT_EQ(commands.ReadCalData2(two), kOk);
  EXPECT_EQ(two.x1, 0 * 256 + 1);
  EXPECT_EQ(two.y1, 1 * 256 + 2);
  EXPECT_EQ(two.x2, 4 * 256 + 5);
  EXPECT_EQ(two.y2, 5 * 256 + 6);
  EXPECT_EQ(f.Writes()[2], MakeReport({0xFD, 0xA1, 0x03, 0x01}));
}

TEST(DeviceId, CutToTheField) {
  CalData2 c;
  // The text "2000000000--2000000000" is 22 characters; it is cut to 15 with a NUL at index 15.
  SetDeviceId(c.deviceId, 2000000000, -2000000000);
  EXPECT_EQ(DeviceIdText(c.deviceId).size(), 15u);
  EXPECT_EQ(c.deviceId[15], u'\0');
}

TEST(Settings, RotationReverseAndTouchModeRules) {
  CraftedFrame f;
  // Rotation and touch mode read byte 5 of the reply. Reverse reads byte 5 only under status 0x84.
  f.Answer(0xA7, 0x02, MakeReport({0xFD, 0xA7, 0x82, 0, 0, 3}));
  f.Answer(0xA7, 0x04, MakeReport({0xFD, 0xA7, 0x83, 0, 0, 0xA7, 0x04}));
  f.Answer(0xA4, 0x04, MakeReport({0xFD, 0xA4, 0x84, 0, 0, 2}));
  DeviceCommands commands(f.rig.device.get());
  int v = -1;
  EXPECT_EQ(commands.GetRotation(v), kOk);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(commands.GetReverse(v), kOk);
  EXPECT_EQ(v, 0);  // 0x83: no reverse setting, not 0xA7
  f.Answer(0xA7, 0x04, MakeReport({0xFD, 0xA7, 0x84, 0, 0, 1}));
  EXPECT_EQ(commands.GetReverse(v), kOk);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(commands.GetTouchMode(v), kOk);
  EXPECT_EQ(v, 2);

  // Failures: rotation and reverse read 0, touch mode is left alone.
  f.Silence(0xA7, 0x02);
  f.Silence(0xA7, 0x04);
  f.Silence(0xA4, 0x04);
  v = 9;
  EXPECT_EQ(commands.GetRotation(v), ERR_NO_REPLY);
  EXPECT_EQ(v, 0);
  v = 9;
  EXPECT_EQ(commands.GetReverse(v), ERR_NO_REPLY);
  EXPECT_EQ(v, 0);
  v = 9;
  EXPECT_EQ(commands.GetTouchMode(v), ERR_NO_REPLY);
  EXPECT_EQ(v, 9);
}

TEST(LibraryCommands, PenStatusAndCalibrationState) {
  CraftedFrame f(LinkProfile::Library());
  // Slots come from bytes 5 to 10 plus one: 0..5 becomes 1..6.
  f.Answer(0xAC, 0x01, MakeReport({0xFD, 0xAC, 0x81, 0, 0, 0, 1, 2, 3, 4, 5}));
  DeviceCommands commands(f.rig.device.get());
  PenStatus s{};
  ASSERT_EQ(commands.GetPenStatus(s), kOk);
  EXPECT_EQ((std::vector<int>(s.slot, s.slot + 6)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(commands.SetCalibrationState(1), kOk);
  // The calibration state value is written in byte 5.
  EXPECT_EQ(f.Writes().back(), MakeReport({0xFD, 0xA2, 0x12, 0, 0, 1}));

  f.Silence(0xAC, 0x01);
  EXPECT_EQ(commands.GetPenStatus(s), ERR_NO_REPLY);
  for (int v : s.slot) EXPECT_EQ(v, 1);  // zero-filled reply
}

// Closing a device that was never opened does nothing. GetRotation opens it, the second
// CloseDevice closes it, and the next command opens it again, so the bus sees two opens.
TEST(CloseDevice, ClosesOnlyAnOpenDevice) {
  CraftedFrame f;
  DeviceCommands commands(f.rig.device.get());
  commands.CloseDevice();
  int v = 0;
  ASSERT_EQ(commands.GetRotation(v), kOk);
  EXPECT_TRUE(f.rig.device->IsOpen());
  commands.CloseDevice();
  EXPECT_FALSE(f.rig.device->IsOpen());
  ASSERT_EQ(commands.GetRotation(v), kOk);
  EXPECT_EQ(f.rig.bus.Opens(), 2);
}

}  // namespace
}  // namespace testing
}  // namespace device
