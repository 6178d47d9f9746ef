/*
 * Drives FrameModel directly through HandleReport with 64-byte requests built by Req, then checks
 * reply bytes, state accessors, the request log, fault knobs, unsolicited reports, the
 * bootloader's image protocol, scan motion and calibration mapping. Reply wraps Send and expects
 * exactly one undelayed input report, so every test that uses it also checks that count.
 * Table-driven tests build a fresh FrameModel for each row, so no state carries from one case to
 * the next. Tests that depend on time install a ManualClock as the default clock and set it back
 * to null before they finish.
 */
#include "testing/sim/frame_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace simframe {
namespace {

using Pairs = std::vector<std::pair<size_t, uint8_t>>;

// A zero-filled request with the leading bytes given and parameters by position.
Bytes64 Req(std::initializer_list<uint8_t> lead, const Pairs& params = {}) {
  // Lead bytes fill from index 0, and each (index, value) pair is written afterwards. A param can
  // therefore overwrite a lead byte, and every other byte stays zero.
  Bytes64 b{};
  size_t i = 0;
  for (uint8_t v : lead) b[i++] = v;
  for (const auto& p : params) b[p.first] = p.second;
  return b;
}

std::vector<Report> Send(FrameModel& m, const Bytes64& req) {
  return m.HandleReport(req.data(), req.size());
}

// The single input report the frame answers with.
Bytes64 Reply(FrameModel& m, const Bytes64& req) {
  // The checks use EXPECT rather than ASSERT, so a wrong count lets the test go on. An empty
  // answer yields a zeroed buffer that callers can still index.
  std::vector<Report> out = Send(m, req);
  EXPECT_EQ(out.size(), 1u);
  if (out.empty()) return Bytes64{};
  EXPECT_EQ(out[0].kind, Report::Kind::Input);
  EXPECT_EQ(out[0].delayMs, 0);
  return out[0].data;
}

// --- request table ---------------------------------------------------------

struct ReplyCase {
  const char* name;
  Bytes64 request;
  Pairs expected;  // reply bytes that must hold these values
};

TEST(FrameModelTable, EveryRequestGetsItsReply) {
  // Examples from the rows: geometry byte 6 is the default X count of 240, so a scan read from
  // channel 230 returns 240 - 230 = 10 values. Asking for 200 returns 55, since bytes 9 to 63 hold
  // 55 values. The 9-point words are big-endian from byte 6, so bytes 10-11 are word 2, P1's x,
  // which is 2 * 0x3FFF = 0x7FFE.
  const std::vector<ReplyCase> cases = {
      {"enter calibration", Req({0xFD, 0x04, 0x00}), {{0, 0xFD}, {1, 0x04}, {2, 0x80}}},
      {"leave calibration", Req({0xFD, 0x04, 0x01}), {{1, 0x04}, {2, 0x81}}},
      {"identity", Req({0xFD, 0xA3, 0x00}),
       {{1, 0xA3}, {2, 0x80}, {8, 0xAB}, {9, 0x0C}, {10, 0x01}, {11, 10},
        {18, 0x11}, {19, 0x01}, {20, 0x01}, {21, 0x00}, {22, 0x16}, {23, 0x02},
        {24, '2'}, {42, '0'}, {43, 0}, {46, 0x03}, {47, 0x00}}},
      {"model text", Req({0xFD, 0xA3, 0x01}),
       {{2, 0x81}, {3, 6}, {5, 'N'}, {6, 'V'}, {10, 'T'}, {11, 0}}},
      {"geometry", Req({0xFD, 0xA5, 0x00}),
       {{2, 0x80}, {6, 240}, {7, 0}, {8, 160}, {9, 0}, {10, 11}, {14, 40}, {15, 30},
        {16, 'A'}, {19, 'C'}, {20, 0}, {21, 'A'}, {22, 'A'}, {23, 'B'}, {24, 0},
        {36, 36}, {37, 37}}},
      {"scan block, full", Req({0xFD, 0xA5, 0x01}, {{5, 0}, {8, 55}}),
       {{2, 0x81}, {8, 55}, {9, 150}, {10, 157}}},
      {"scan block, tail of X", Req({0xFD, 0xA5, 0x01}, {{5, 6}, {6, 230}, {8, 55}}),
       {{2, 0x81}, {8, 10}, {9, 200}, {18, 200}, {19, 0}}},
      {"scan block, more than fits", Req({0xFD, 0xA5, 0x01}, {{5, 1}, {8, 200}}),
       {{8, 55}}},
      {"scan block, unknown area", Req({0xFD, 0xA5, 0x01}, {{5, 18}, {8, 10}}),
       {{2, 0x81}, {8, 0}, {9, 0}}},
      {"read 2-point data", Req({0xFD, 0xA1, 0x03, 0x01}),
       // The factory record of a 1920 x 1080 screen: 1150, 1150, 2770, 1930.
       {{2, 0x83}, {3, 0x01}, {6, 0x04}, {7, 0x7E}, {14, 0x0A}, {15, 0xD2},
        {16, 0x07}, {17, 0x8A}}},
      {"read 9-point data", Req({0xFD, 0xA1, 0x03, 0x02}),
       {{2, 0x83}, {3, 0x02}, {10, 0x7F}, {11, 0xFE}, {30, 0x3F}, {31, 0xFF}, {40, 0x7F}, {41, 0xFE}}},
      {"get calibration mode", Req({0xFD, 0xA1, 0x05}), {{2, 0x85}, {5, 1}}},
      {"get report mode", Req({0xFD, 0xA4, 0x04}), {{2, 0x84}, {5, 3}}},
      {"get output mode", Req({0xFD, 0xA4, 0x17}), {{2, 0x97}, {5, 1}}},
      {"get rotation", Req({0xFD, 0xA7, 0x02}), {{2, 0x82}, {5, 0}}},
      {"get reverse", Req({0xFD, 0xA7, 0x04}), {{2, 0x84}, {5, 0}, {6, 0}}},
      {"extended identity", Req({0xFD, 0xA8, 0x10}),
       {{2, 0x90}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {12, 8}}},
      {"read hotkey zone", Req({0xFD, 0xAB, 0x01}, {{5, 7}}),
       {{2, 0x81}, {5, 7}, {7, 0}, {8, 0}}},
      {"read pen box", Req({0xFD, 0xAC, 0x01}), {{2, 0x81}, {5, 0}, {10, 0}}},
      {"initialise scan", Req({0xFD, 0xA2, 0x09}), {{2, 0x89}}},
      {"calibration state", Req({0xFD, 0xA2, 0x12}, {{5, 1}}), {{2, 0x92}}},
      {"LED", Req({0xFD, 0xA8, 0x08}, {{5, 0}}), {{2, 0x88}}},
      {"set rotation", Req({0xFD, 0xA7, 0x00, 0x02}, {{5, 1}}), {{2, 0x80}, {3, 0x02}}},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameModel m;
    // Only the listed reply bytes are checked; all others are left free.
    const Bytes64 r = Reply(m, c.request);
    for (const auto& e : c.expected) {
      EXPECT_EQ(r[e.first], e.second) << "byte " << e.first;
    }
  }
}

TEST(FrameModelTable, UnknownOrMisaddressedRequestsGetNoReply) {
  const std::vector<std::pair<const char*, Bytes64>> cases = {
      {"unknown group", Req({0xFD, 0x99, 0x00})},
      {"unknown sub-command", Req({0xFD, 0xA3, 0x02})},
      {"calibration write with a wrong selector", Req({0xFD, 0xA1, 0x01, 0x03})},
      {"rotation without its selector", Req({0xFD, 0xA7, 0x00, 0x00}, {{5, 1}})},
      {"bootloader probe to the application", Req({0xFB, 0xA0, 0x00})},
      {"unknown report id", Req({0x01, 0xA3, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    FrameModel m;
    // A request that matches no row is still logged, marked as unanswered.
    EXPECT_TRUE(Send(m, c.second).empty());
    ASSERT_EQ(m.log().size(), 1u);
    EXPECT_FALSE(m.log()[0].answered);
  }
  FrameModel m;
  EXPECT_EQ(m.rotation(), 0);
  // A request shorter than its key, and a null pointer with a nonzero length, both get no reply.
  const uint8_t shortReq[2] = {0xFD, 0xA3};
  EXPECT_TRUE(m.HandleReport(shortReq, 2).empty());
  EXPECT_TRUE(m.HandleReport(nullptr, 64).empty());
}

TEST(FrameModelTable, TableHasOneRowPerRequest) {
  const auto& table = FrameModel::RequestTable();
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = i + 1; j < table.size(); ++j) {
      // Pairwise check: no two rows may share report id, group, sub-command and selector, and
      // every row needs a handler.
      const bool same = table[i].id == table[j].id && table[i].group == table[j].group &&
                        table[i].sub == table[j].sub && table[i].selector == table[j].selector;
      EXPECT_FALSE(same) << table[i].name << " / " << table[j].name;
    }
    EXPECT_NE(table[i].handle, nullptr);
  }
  // Byte 3 is the selector here, and it picks the 9-point write over the 2-point one.
  const Bytes64 r = Req({0xFD, 0xA1, 0x01, 0x02});
  ASSERT_NE(FrameModel::FindRequest(r.data(), r.size()), nullptr);
  EXPECT_STREQ(FrameModel::FindRequest(r.data(), r.size())->name, "write 9-point calibration");
}

// --- state behind the requests ---------------------------------------------

struct SetGetCase {
  const char* name;
  Bytes64 set;
  Bytes64 get;
  uint8_t expected;  // byte 5 of the get's reply
};

// Each row sets a value on a fresh model and reads byte 5 of the matching get. Out-of-range values
// leave the default in place: output mode 9 reads back 1 and calibration mode 7 reads back 1.
// Touch-mode value 0xCC enters test mode and leaves touch mode at its default of 3.
TEST(FrameModelState, SettingsReadBackAsSet) {
  const std::vector<SetGetCase> cases = {
      {"touch mode", Req({0xFD, 0xA4, 0x00}, {{5, 2}}), Req({0xFD, 0xA4, 0x04}), 2},
      {"test mode keeps touch mode", Req({0xFD, 0xA4, 0x00}, {{5, 0xCC}}),
       Req({0xFD, 0xA4, 0x04}), 3},
      {"output mode", Req({0xFD, 0xA4, 0x16}, {{5, 3}}), Req({0xFD, 0xA4, 0x17}), 3},
      {"output mode out of range", Req({0xFD, 0xA4, 0x16}, {{5, 9}}),
       Req({0xFD, 0xA4, 0x17}), 1},
      {"rotation", Req({0xFD, 0xA7, 0x00, 0x02}, {{5, 3}}), Req({0xFD, 0xA7, 0x02}), 3},
      {"reverse", Req({0xFD, 0xA7, 0x05}, {{5, 1}}), Req({0xFD, 0xA7, 0x04}), 1},
      {"calibration mode", Req({0xFD, 0xA1, 0x06}, {{5, 2}}), Req({0xFD, 0xA1, 0x05}), 2},
      {"calibration mode invalid", Req({0xFD, 0xA1, 0x06}, {{5, 7}}),
       Req({0xFD, 0xA1, 0x05}), 1},
  };
  for (const SetGetCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameModel m;
    Reply(m, c.set);
    EXPECT_EQ(Reply(m, c.get)[5], c.expected);
  }
}

TEST(FrameModelState, ModesAndFlags) {
  // One model runs all the steps, so each flag is checked right after the request that changes it.
  // 0xFF turns test mode off again.
  FrameModel m;
  Reply(m, Req({0xFD, 0xA4, 0x00}, {{5, 0xCC}}));
  EXPECT_TRUE(m.testMode());
  Reply(m, Req({0xFD, 0xA4, 0x00}, {{5, 0xFF}}));
  EXPECT_FALSE(m.testMode());
  Reply(m, Req({0xFD, 0x04, 0x00}));
  EXPECT_TRUE(m.inCalibration());
  Reply(m, Req({0xFD, 0xA2, 0x12}, {{5, 0}}));
  EXPECT_EQ(m.calibrationStateFlag(), 0);
  Reply(m, Req({0xFD, 0x04, 0x01}));
  EXPECT_FALSE(m.inCalibration());
  Reply(m, Req({0xFD, 0xA8, 0x08}, {{5, 0}}));
  EXPECT_FALSE(m.ledOn());
  Reply(m, Req({0xFD, 0xA2, 0x09}));
  EXPECT_EQ(m.scanInits(), 1);
  Reply(m, Req({0xFD, 0xAB, 0x03}, {{5, 1}}));
  EXPECT_TRUE(m.hotkeysOn());
  Reply(m, Req({0xFD, 0xAB, 0x04}, {{5, 1}}));
  EXPECT_TRUE(m.positioning());
}

TEST(FrameModelState, HotkeyZoneWriteAndRead) {
  FrameModel m;
  // Zone 33 (past the board's 32: the tool lays out up to 17 + 17).
  Reply(m, Req({0xFD, 0xAB, 0x00},
               {{5, 1}, {6, 33}, {7, 1}, {8, 0x40}, {9, 0x01}, {10, 0x00}, {11, 0x02},
                {12, 0x20}, {13, 0x03}, {14, 0xFF}, {15, 0xFF}}));
  // Zone coordinates are little-endian pairs from byte 8: 0x40, 0x01 gives 0x0140, and 0xFF, 0xFF
  // gives 0xFFFF.
  EXPECT_EQ(m.zone(33), (HotkeyZone{1, 0x0140, 0x0200, 0x0320, 0xFFFF}));
  const Bytes64 r = Reply(m, Req({0xFD, 0xAB, 0x01}, {{5, 33}}));
  EXPECT_EQ(r[7], 1);
  EXPECT_EQ(r[8], 0x40);
  EXPECT_EQ(r[9], 0x01);
  EXPECT_EQ(r[13], 0x03);
  EXPECT_EQ(r[15], 0xFF);
  // Zone 32 was never written, so its active byte reads 0.
  EXPECT_EQ(Reply(m, Req({0xFD, 0xAB, 0x01}, {{5, 32}}))[7], 0);
}

TEST(FrameModelState, TwoPointCalibrationPendingCommitResetAndPowerCycle) {
  FrameModel m;
  // x1 = 100, y1 = 200, x2 = 3000, y2 = 4000 as the command layer writes it.
  const Pairs corners = {{6, 0x00},  {7, 0x64},  {8, 0x00},  {9, 0xC8},  {10, 0x0B}, {11, 0xB8},
                         {12, 0x00}, {13, 0xC8}, {14, 0x0B}, {15, 0xB8}, {16, 0x0F}, {17, 0xA0},
                         {18, 0x00}, {19, 0x64}, {20, 0x0F}, {21, 0xA0}};
  // Calibration values are big-endian pairs from byte 6: 0x00, 0x64 is 100 and 0x0F, 0xA0 is 4000.
  // So corners[0] is 100 and corners[5], the third y, is 4000.
  Reply(m, Req({0xFD, 0xA1, 0x01, 0x01}, corners));
  EXPECT_TRUE(m.cal2Pending());
  Bytes64 r = Reply(m, Req({0xFD, 0xA1, 0x03, 0x01}));
  for (const auto& c : corners) EXPECT_EQ(r[c.first], c.second) << c.first;

  m.PowerCycle();  // not committed: lost
  EXPECT_EQ(m.calData2().corners, m.DefaultCalData2().corners);

  Reply(m, Req({0xFD, 0xA1, 0x01, 0x01}, corners));
  // Sub-command 0x02 commits the pending record, which then survives a power cycle.
  Reply(m, Req({0xFD, 0xA1, 0x02, 0x01}));
  EXPECT_FALSE(m.cal2Pending());
  m.PowerCycle();
  EXPECT_EQ(m.calData2().corners[0], 100);
  EXPECT_EQ(m.calData2().corners[5], 4000);

  // Reset restores the default in both the live and the saved record.
  Reply(m, Req({0xFD, 0xA1, 0x04}));
  EXPECT_EQ(m.calData2().corners, m.DefaultCalData2().corners);
  EXPECT_EQ(m.savedCalData2().corners, m.DefaultCalData2().corners);
}

// A new frame, and one reset, reports a touch on either 2-point target
// where it was made, on the screen it is mounted on.
TEST(FrameModelState, TheFactoryTwoPointRecordFitsItsScreen) {
  // The factory record depends on the screen size in FrameInfo. A touch kTwoPointInset in from
  // either 2-point corner must read back unchanged, both fresh and after a reset.
  for (const auto& size : std::vector<std::pair<int, int>>{{1920, 1080}, {1024, 768}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    FrameInfo info;
    info.screenWidth = size.first;
    info.screenHeight = size.second;
    FrameModel m(info);
    const int w = size.first, h = size.second, i = FrameModel::kTwoPointInset;
    EXPECT_EQ(m.calData2().corners, m.CalibratedRecord2(w, h).corners);
    EXPECT_EQ(m.ReportedPoint(w, h, {i, i}), (ScreenPoint{i, i}));
    EXPECT_EQ(m.ReportedPoint(w, h, {w - i, h - i}), (ScreenPoint{w - i, h - i}));
    // Writing only byte 7 and committing changes the record, so the reset below has something to
    // undo.
    Reply(m, Req({0xFD, 0xA1, 0x01, 0x01}, {{7, 9}}));
    Reply(m, Req({0xFD, 0xA1, 0x02, 0x01}));
    EXPECT_NE(m.calData2().corners, m.CalibratedRecord2(w, h).corners);
    Reply(m, Req({0xFD, 0xA1, 0x04}));
    EXPECT_EQ(m.ReportedPoint(w, h, {i, i}), (ScreenPoint{i, i}));
  }
}

TEST(FrameModelState, NinePointCalibrationIsKeptApartFromTwoPoint) {
  FrameModel m;
  Pairs values;
  // Word i is written big-endian as byte i at 6 + 2i followed by 0x10 + i. Word 17 is therefore
  // 0x1121 and word 0 is 0x0010.
  for (size_t i = 0; i < 18; ++i) {
    values.push_back({6 + 2 * i, uint8_t(i)});
    values.push_back({7 + 2 * i, uint8_t(0x10 + i)});
  }
  Reply(m, Req({0xFD, 0xA1, 0x01, 0x02}, values));
  // A 9-point write sets only the 9-point pending flag.
  EXPECT_TRUE(m.cal9Pending());
  EXPECT_FALSE(m.cal2Pending());
  EXPECT_EQ(m.calData9()[17], 0x1121);
  Bytes64 r = Reply(m, Req({0xFD, 0xA1, 0x03, 0x02}));
  for (const auto& v : values) EXPECT_EQ(r[v.first], v.second);
  Reply(m, Req({0xFD, 0xA1, 0x02, 0x02}));
  EXPECT_FALSE(m.cal9Pending());
  EXPECT_EQ(m.savedCalData9()[0], 0x0010);
}

TEST(FrameModelState, ReverseNotReportedAnswersWithEcho) {
  FrameInfo info;
  info.reportsReverse = false;
  FrameModel m(info);
  // When the frame does not report reverse, the reply status is 0x83 and bytes 5 and 6 echo the
  // request's group and sub-command.
  const Bytes64 r = Reply(m, Req({0xFD, 0xA7, 0x04}));
  EXPECT_EQ(r[1], 0xA7);
  EXPECT_EQ(r[2], 0x83);
  EXPECT_EQ(r[5], 0xA7);
  EXPECT_EQ(r[6], 0x04);
}

TEST(FrameModelState, GeometryFollowsInfoAndScanAreasFollowCounts) {
  FrameInfo info;
  info.xBoards = "AB";
  info.yBoards = "C12";
  // Channel counts come from BoardStringChannels. Here area 0 holds the X count and area 13 the Y
  // count.
  info.xCount = uint16_t(BoardStringChannels(info.xBoards));
  info.yCount = uint16_t(BoardStringChannels(info.yBoards));
  EXPECT_EQ(info.xCount, 96);
  EXPECT_EQ(info.yCount, 60);
  FrameModel m(info);
  EXPECT_EQ(m.scanLevels(0).size(), 96u);
  EXPECT_EQ(m.scanLevels(13).size(), 60u);
  const Bytes64 r = Reply(m, Req({0xFD, 0xA5, 0x00}));
  EXPECT_EQ(r[6], 96);
  EXPECT_EQ(r[8], 60);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[16])), "AB");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[19])), "C12");

  // Strings too long for b16..b35 are cut, and b36/b37 stay intact.
  m.info().xBoards = std::string(30, 'A');
  // Thirty characters overflow the board-string field. Byte 35 still ends it with 0, and byte 36
  // keeps its value of 36.
  const Bytes64 r2 = Reply(m, Req({0xFD, 0xA5, 0x00}));
  EXPECT_EQ(r2[35], 0);
  EXPECT_EQ(r2[36], 36);

  // Area 3 gets 60 channels. A read from channel 55 asking for 55 returns 60 - 55 = 5 values in
  // bytes 9 to 13, so byte 14 stays 0.
  m.SetScanLevels(3, std::vector<uint8_t>(60, 77));
  const Bytes64 s = Reply(m, Req({0xFD, 0xA5, 0x01}, {{5, 3}, {6, 55}, {8, 55}}));
  EXPECT_EQ(s[8], 5);
  EXPECT_EQ(s[9], 77);
  EXPECT_EQ(s[14], 0);
}

TEST(FrameModelState, RequestLogCarriesTimesAndAnswers) {
  // The clock starts at 5000, which stamps the first entry; the second, 25 ms later, gets 5025.
  // The 5-byte request is logged with its length and zeros past its end.
  platform::ManualClock clock(5000);
  platform::SetDefaultClockForTesting(&clock);
  FrameModel m;
  Send(m, Req({0xFD, 0xA3, 0x00}));
  clock.Advance(25);
  const uint8_t odd[5] = {0xFD, 0x42, 0x00, 0x01, 0x02};
  m.HandleReport(odd, sizeof odd);
  // The clock is set back before the ASSERT below, so a failure cannot leave the manual clock
  // installed for later tests.
  platform::SetDefaultClockForTesting(nullptr);

  ASSERT_EQ(m.log().size(), 2u);
  EXPECT_EQ(m.log()[0].timeMs, 5000);
  EXPECT_TRUE(m.log()[0].answered);
  EXPECT_EQ(m.log()[1].timeMs, 5025);
  EXPECT_EQ(m.log()[1].length, 5u);
  EXPECT_EQ(m.log()[1].bytes[4], 0x02);
  EXPECT_EQ(m.log()[1].bytes[5], 0x00);
  EXPECT_FALSE(m.log()[1].answered);
  EXPECT_EQ(m.CountRequests(RequestKey(0xFD, 0xA3, 0x00)), 1);
  m.ClearLog();
  EXPECT_TRUE(m.log().empty());
}

// --- unsolicited reports ---------------------------------------------------

TEST(FrameModelUnsolicited, HotkeyPressLayout) {
  FrameModel m;
  // x 0x0040 sits little-endian in bytes 16 and 17, and y starts at byte 18. Byte 4 is 0 here,
  // where a calibration point puts 1.
  auto out = m.HotkeyPress(17, 1, 0x0040, 0x0060);
  ASSERT_EQ(out.size(), 1u);
  const Bytes64& b = out[0].data;
  EXPECT_EQ(b[0], 0xFD);
  EXPECT_EQ(b[1], 0xAB);
  EXPECT_EQ(b[2], 0x02);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[6], 17);
  EXPECT_EQ(b[16], 0x40);
  EXPECT_EQ(b[17], 0x00);
  EXPECT_EQ(b[18], 0x60);
}

TEST(FrameModelUnsolicited, TouchInAZonePressesIt) {
  FrameModel m;
  // Left zone 0 from y 300 down to 250 (x 32 units per channel), as positioning writes it.
  m.SetZone(0, HotkeyZone{1, 0, 300 * 32, 10 * 32, 250 * 32});
  // Zone 1 covers the same area as zone 4 but is inactive, so the touch at y 220 lands on zone 4.
  m.SetZone(1, HotkeyZone{0, 0, 250 * 32, 10 * 32, 200 * 32});  // inactive
  m.SetZone(4, HotkeyZone{1, 0, 250 * 32, 10 * 32, 200 * 32});
  EXPECT_TRUE(m.TouchAt(5 * 32, 280 * 32).empty());  // zones off
  // Zones are ignored until this request, with byte 5 = 1, turns them on.
  Reply(m, Req({0xFD, 0xAB, 0x03}, {{5, 1}}));
  auto out = m.TouchAt(5 * 32, 280 * 32);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[6], 0);
  EXPECT_EQ(out[0].data[5], 1);
  // x = 10 * 32 lies on the zone's right edge and still counts; 11 * 32 lies outside every zone.
  // Byte 5 carries the action and byte 6 the zone number.
  out = m.TouchAt(10 * 32, 220 * 32, 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[6], 4);
  EXPECT_EQ(out[0].data[5], 2);
  EXPECT_TRUE(m.TouchAt(11 * 32, 220 * 32).empty());
}

TEST(FrameModelUnsolicited, CalibrationPointOnlyWhilePositioning) {
  FrameModel m;
  EXPECT_TRUE(m.CalibrationPoint(3, 0x40, 0x60).empty());
  Reply(m, Req({0xFD, 0xAB, 0x04}, {{5, 1}}));
  // y 0x0160 comes out as 0x60 in byte 8 and 0x01 in byte 9, little-endian like x at byte 6.
  auto out = m.CalibrationPoint(3, 0x0040, 0x0160);
  ASSERT_EQ(out.size(), 1u);
  const Bytes64& b = out[0].data;
  EXPECT_EQ(b[1], 0xAB);
  EXPECT_EQ(b[2], 0x02);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[5], 3);
  EXPECT_EQ(b[6], 0x40);
  EXPECT_EQ(b[8], 0x60);
  EXPECT_EQ(b[9], 0x01);
  // Turning positioning off stops the points again.
  Reply(m, Req({0xFD, 0xAB, 0x04}, {{5, 0}}));
  EXPECT_TRUE(m.CalibrationPoint(3, 0x40, 0x60).empty());
}

TEST(FrameModelUnsolicited, PenBoxSixSlotsAndFourSlotVariant) {
  FrameModel six;
  // Six slots map to bytes 5 to 10, and the reply to a pen-box read matches the last unsolicited
  // status.
  auto out = six.SetPenSlots({1, 0, 0, 0, 0, 1});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[1], 0xAC);
  EXPECT_EQ(out[0].data[2], 0x00);
  EXPECT_EQ(out[0].data[5], 1);
  EXPECT_EQ(out[0].data[10], 1);
  EXPECT_EQ(Reply(six, Req({0xFD, 0xAC, 0x01}))[10], 1);

  FrameInfo info;
  info.penSlots = 4;
  FrameModel four(info);
  // A 4-slot frame keeps only the first four values, so bytes 9 and 10 stay 0 even though six were
  // given.
  out = four.SetPenSlots({1, 1, 1, 1, 1, 1});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[8], 1);
  EXPECT_EQ(out[0].data[9], 0);
  EXPECT_EQ(out[0].data[10], 0);
  EXPECT_EQ(four.penSlots().size(), 4u);
}

TEST(FrameModelUnsolicited, RawReportIsBounded) {
  std::vector<uint8_t> big(100, 0x5A);
  // Only the first 64 of the 100 bytes are kept, and byte 63 is the last one filled. A 2-byte
  // input leaves the rest zero.
  auto out = FrameModel::Raw(big.data(), big.size(), 7);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[63], 0x5A);
  EXPECT_EQ(out[0].delayMs, 7);
  const uint8_t two[2] = {0xFD, 0xAB};
  out = FrameModel::Raw(two, 2);
  EXPECT_EQ(out[0].data[1], 0xAB);
  EXPECT_EQ(out[0].data[2], 0x00);
}

// --- fault knobs -------------------------------------------------------------

const uint32_t kIdentity = RequestKey(0xFD, 0xA3, 0x00);

TEST(FrameModelFaults, DropStillChangesState) {
  FrameModel m;
  FaultKnobs k;
  k.dropReply = true;
  m.SetFault(RequestKey(0xFD, 0xA4, 0x00), k);
  // Dropping the reply still runs the handler: touch mode becomes 1, and the log shows the request
  // as unanswered.
  EXPECT_TRUE(Send(m, Req({0xFD, 0xA4, 0x00}, {{5, 1}})).empty());
  EXPECT_EQ(m.touchMode(), 1);
  EXPECT_FALSE(m.log().back().answered);
  // ClearFault brings back normal replies for that key.
  m.ClearFault(RequestKey(0xFD, 0xA4, 0x00));
  EXPECT_EQ(Send(m, Req({0xFD, 0xA4, 0x00}, {{5, 2}})).size(), 1u);
}

TEST(FrameModelFaults, TimesLimitsTheFault) {
  FrameModel m;
  FaultKnobs k;
  k.dropReply = true;
  k.times = 1;  // the first try is lost, the repeat is answered
  m.SetFault(kIdentity, k);
  EXPECT_TRUE(Send(m, Req({0xFD, 0xA3, 0x00})).empty());
  // With times = 1, the fault is used up by one matching request, so every later one is answered.
  EXPECT_EQ(Send(m, Req({0xFD, 0xA3, 0x00})).size(), 1u);
  EXPECT_EQ(Send(m, Req({0xFD, 0xA3, 0x00})).size(), 1u);
}

TEST(FrameModelFaults, DelayStatusEchoAndDuplicates) {
  FrameModel m;
  FaultKnobs k;
  k.delayMs = 250;
  k.status = 0x02;
  k.echoRequest = true;
  k.duplicates = 2;
  m.SetFault(kIdentity, k);
  // The request yields the reply plus 2 duplicates, 3 reports in all. Each carries the fault's
  // delay and status, with the request's group and sub-command echoed in bytes 5 and 6.
  auto out = Send(m, Req({0xFD, 0xA3, 0x00}));
  ASSERT_EQ(out.size(), 3u);
  for (const Report& r : out) {
    EXPECT_EQ(r.delayMs, 250);
    EXPECT_EQ(r.data[2], 0x02);
    EXPECT_EQ(r.data[5], 0xA3);
    EXPECT_EQ(r.data[6], 0x00);
    EXPECT_EQ(r.data[11], 10);  // the data is still there
  }
  // Other requests are untouched.
  EXPECT_EQ(Reply(m, Req({0xFD, 0xA3, 0x01}))[2], 0x81);
}

TEST(FrameModelFaults, StrayReportsAroundTheReply) {
  FrameModel m;
  FaultKnobs k;
  k.strayBefore = Req({0xFD, 0xA3, 0x55});
  k.strayAfter = Req({0xFD, 0xAB, 0x02}, {{4, 2}});
  m.SetFault(kIdentity, k);
  // The order is strayBefore, then the real reply, then strayAfter, and the strays go out as given
  // in the knobs.
  auto out = Send(m, Req({0xFD, 0xA3, 0x00}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].data[2], 0x55);
  EXPECT_EQ(out[1].data[2], 0x80);
  EXPECT_EQ(out[2].data[1], 0xAB);

  // Strays go out even when the request itself is not answered.
  m.SetFault(RequestKey(0xFD, 0x99, 0x00), k);
  // The unknown group gets no reply of its own, so only the two strays remain.
  EXPECT_EQ(Send(m, Req({0xFD, 0x99, 0x00})).size(), 2u);
}

TEST(FrameModelFaults, UnplugOnReceiptSkipsTheRequest) {
  FrameModel m;
  FaultKnobs k;
  k.unplugOnReceipt = true;
  m.SetFault(RequestKey(0xFD, 0xA7, 0x05), k);
  // The frame unplugs instead of handling the request: reverse stays 0, but the request is still
  // logged.
  auto out = Send(m, Req({0xFD, 0xA7, 0x05}, {{5, 1}}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Report::Kind::Unplug);
  EXPECT_EQ(m.reverse(), 0);
  EXPECT_EQ(m.log().size(), 1u);
}

TEST(FrameModelFaults, OversizeCounts) {
  FrameModel m;
  FaultKnobs k;
  // oversizeCount replaces the count bytes: byte 3 of the model text and byte 8 of a scan block.
  // For geometry, every byte from 16 to the end must come back nonzero.
  k.oversizeCount = 200;
  m.SetFault(RequestKey(0xFD, 0xA3, 0x01), k);
  m.SetFault(RequestKey(0xFD, 0xA5, 0x01), k);
  m.SetFault(RequestKey(0xFD, 0xA5, 0x00), k);
  EXPECT_EQ(Reply(m, Req({0xFD, 0xA3, 0x01}))[3], 200);
  EXPECT_EQ(Reply(m, Req({0xFD, 0xA5, 0x01}, {{8, 10}}))[8], 200);
  const Bytes64 g = Reply(m, Req({0xFD, 0xA5, 0x00}));
  for (size_t i = 16; i < kReportSize; ++i) EXPECT_NE(g[i], 0) << i;
}

TEST(FrameModelFaults, RefusedWritesNeverReachTheFrame) {
  FrameModel m;
  m.SetRefuseWrites(true);
  // A refused write is neither handled nor logged, so touch mode keeps its default of 3.
  EXPECT_TRUE(Send(m, Req({0xFD, 0xA4, 0x00}, {{5, 1}})).empty());
  EXPECT_EQ(m.touchMode(), 3);
  EXPECT_TRUE(m.log().empty());
  m.SetRefuseWrites(false);
  EXPECT_EQ(Send(m, Req({0xFD, 0xA4, 0x00}, {{5, 1}})).size(), 1u);
}

// --- bootloader --------------------------------------------------------------

// A firmware image as the image engine reads it: key, masked checksum.
struct Image {
  uint8_t key = 0x5A;
  std::vector<uint8_t> payload;
  // The payload's byte sum wraps at 16 bits, and the checksum is 0x10000 minus it, stored low byte
  // then high byte, each XORed with key. Example: a payload of 1, 2 sums to 3, giving checksum
  // 0xFFFD and stored bytes 0xFD ^ 0x5A and 0xFF ^ 0x5A.
  Bytes64 Announcement() const {
    uint16_t sum = 0;
    for (uint8_t b : payload) sum = uint16_t(sum + b);
    const uint16_t checksum = uint16_t(0x10000 - sum);
    Bytes64 a = Req({0xFB, 0xA0, 0x01});
    a[5] = key;
    a[6] = uint8_t((checksum & 0xFF) ^ key);
    a[7] = uint8_t((checksum >> 8) ^ key);
    // Bytes 8 to 28 are filler that tests read back: byte 8 shows up as announcement()[3].
    a[8] = 0x33;
    for (size_t i = 9; i <= 28; ++i) a[i] = uint8_t(i);
    return a;
  }
  // Ceiling division into 56-byte blocks: 600 * 56 - 30 bytes gives (33570 + 55) / 56 = 600
  // blocks.
  size_t Blocks() const { return (payload.size() + 55) / 56; }
  Bytes64 Block(size_t i) const {
    // Byte 5 holds the block number mod 256, and byte 6 is always 56, even for a short last block
    // whose unused bytes stay 0.
    Bytes64 b = Req({0xFB, 0xA0, 0x02}, {{5, uint8_t(i % 256)}, {6, 56}});
    for (size_t j = 0; j < 56 && 56 * i + j < payload.size(); ++j) b[8 + j] = payload[56 * i + j];
    return b;
  }
};

// A model driven directly: no host reconnects after a jump, so it is told
// to answer in its new mode at once.
FrameModel Direct(FrameInfo info = FrameInfo()) {
  FrameModel m(std::move(info));
  m.SetSilentWhileRestarting(false);
  return m;
}

Image MakeImage(size_t bytes) {
  Image img;
  // Payload byte i is (i * 31 + 7) mod 256, so neighbouring bytes differ and one flipped bit
  // changes the checksum.
  for (size_t i = 0; i < bytes; ++i) img.payload.push_back(uint8_t(i * 31 + 7));
  return img;
}

TEST(FrameModelBootloader, JumpReenumeratesAsBootloader) {
  FrameInfo info;
  info.bootloaderVersion = 0x1507;
  FrameModel m(info);
  // The delays of 10 and 300 ms come back as the Unplug's and the Plug's delayMs. The Plug
  // identity carries the bootloader version from FrameInfo and a single collection.
  m.SetReenumerationDelays(10, 300);
  m.SetSilentWhileRestarting(false);  // probed at once below
  // Uncommitted calibration does not survive the jump.
  Reply(m, Req({0xFD, 0xA1, 0x01, 0x01}, {{7, 9}}));

  // The jump needs byte 5 = 1, and its own reply comes first, undelayed.
  auto out = Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, Report::Kind::Input);
  EXPECT_EQ(out[0].data[2], 0x80);
  EXPECT_EQ(out[1].kind, Report::Kind::Unplug);
  EXPECT_EQ(out[1].delayMs, 10);
  EXPECT_EQ(out[2].kind, Report::Kind::Plug);
  EXPECT_EQ(out[2].delayMs, 300);
  EXPECT_EQ(out[2].identity.productId, 0xFFFF);
  EXPECT_EQ(out[2].identity.vendorId, 0x1101);
  EXPECT_EQ(out[2].identity.versionNumber, 0x1507);
  EXPECT_EQ(out[2].identity.collections, 1);
  EXPECT_EQ(out[2].identity.vendorCollection, 1);
  EXPECT_EQ(m.mode(), FrameModel::Mode::Bootloader);
  EXPECT_FALSE(m.cal2Pending());

  // The bootloader answers only its own requests.
  EXPECT_TRUE(Send(m, Req({0xFD, 0xA3, 0x00})).empty());
  const Bytes64 probe = Reply(m, Req({0xFB, 0xA0, 0x00}));
  EXPECT_EQ(probe[0], 0xFB);
  EXPECT_EQ(probe[1], 0xA0);
  EXPECT_EQ(probe[2], 0x80);
  EXPECT_TRUE(m.HotkeyPress(1, 1, 0, 0).empty());
}

// By default the frame answers nothing from the jump until it is back on
// the bus in its new mode, as a real one: a host that asks at once on the
// old connection learns nothing stale.
TEST(FrameModelBootloader, SilentWhileItRestarts) {
  platform::ManualClock clock;
  platform::SetDefaultClockForTesting(&clock);
  // The clock is advanced past the 300 ms plug delay: at 299 ms the frame is still silent, and at
  // 300 it answers only requests of its new mode.
  for (bool back : {false, true}) {
    SCOPED_TRACE(back ? "end of image, back to the application" : "jump to the bootloader");
    FrameModel m;
    m.SetReenumerationDelays(10, 300);
    // Going back to the application takes a whole accepted image: an announcement, one 56-byte
    // block, then the end request.
    if (back) {
      m.SetMode(FrameModel::Mode::Bootloader);
      const Image img = MakeImage(56);
      EXPECT_EQ(Reply(m, img.Announcement())[5], 1);
      EXPECT_EQ(Reply(m, img.Block(0))[2], 0x82);
      const auto out = Send(m, Req({0xFB, 0xA0, 0x03}));
      ASSERT_EQ(out.size(), 3u);
      EXPECT_EQ(out[0].data[2], 0x83);  // the request itself is answered
    } else {
      const auto out = Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
      ASSERT_EQ(out.size(), 3u);
      EXPECT_EQ(out[0].data[2], 0x80);
    }
    const Bytes64 probe = back ? Req({0xFD, 0xA3, 0x00}) : Req({0xFB, 0xA0, 0x00});
    const Bytes64 stale = back ? Req({0xFB, 0xA0, 0x00}) : Req({0xFD, 0xA3, 0x00});
    EXPECT_TRUE(Send(m, probe).empty());
    EXPECT_TRUE(Send(m, stale).empty());
    clock.Advance(299);
    EXPECT_TRUE(Send(m, probe).empty());
    clock.Advance(1);  // plugged in again
    EXPECT_EQ(Reply(m, probe)[2], 0x80);
    EXPECT_TRUE(Send(m, stale).empty());
  }
  platform::SetDefaultClockForTesting(nullptr);
}

TEST(FrameModelBootloader, JumpWithoutItsParameterStays) {
  FrameModel m;
  // Without byte 5, the request is still answered but the mode stays.
  EXPECT_EQ(Send(m, Req({0xFD, 0xA8, 0x00})).size(), 1u);
  EXPECT_EQ(m.mode(), FrameModel::Mode::Application);
}

TEST(FrameModelBootloader, DroppedJumpReplyStillJumps) {
  FrameModel m;
  FaultKnobs k;
  k.dropReply = true;
  k.delayMs = 40;
  m.SetFault(RequestKey(0xFD, 0xA8, 0x00), k);
  // With the reply dropped, only Unplug and Plug remain. The unplug is expected at 50 ms with the
  // 40 ms reply delay set.
  auto out = Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Report::Kind::Unplug);
  EXPECT_EQ(out[0].delayMs, 50);
  EXPECT_EQ(m.mode(), FrameModel::Mode::Bootloader);
}

TEST(FrameModelBootloader, FullImageIsRebuiltAndReturnsToApplication) {
  FrameModel m = Direct();
  Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  const Image img = MakeImage(600 * 56 - 30);  // 600 blocks, the last one short
  EXPECT_EQ(Reply(m, img.Announcement())[5], 1);
  EXPECT_TRUE(m.imageAnnounced());
  for (size_t i = 0; i < img.Blocks(); ++i) {
    const Bytes64 r = Reply(m, img.Block(i));
    ASSERT_EQ(r[2], 0x82);
  }
  // Block numbers wrap at 256: block 256 is 0 and block 599 is 599 - 512 = 87.
  const auto& numbers = m.firmwareBlockNumbers();
  ASSERT_EQ(numbers.size(), 600u);
  EXPECT_EQ(numbers[255], 255);
  EXPECT_EQ(numbers[256], 0);
  EXPECT_EQ(numbers[599], 87);
  // The payload is kept in whole blocks, 600 * 56 = 33600 bytes, so its last 30 bytes are the zero
  // fill of the short block.
  ASSERT_EQ(m.firmwarePayload().size(), 600u * 56);
  EXPECT_TRUE(std::equal(img.payload.begin(), img.payload.end(), m.firmwarePayload().begin()));
  EXPECT_EQ(m.firmwarePayload().back(), 0);
  EXPECT_TRUE(m.payloadChecksumMatches());
  EXPECT_EQ(m.announcement()[3], 0x33);

  // The end is answered first, then come Unplug and a Plug carrying the application's identity
  // with three collections.
  auto out = Send(m, Req({0xFB, 0xA0, 0x03}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].data[2], 0x83);
  EXPECT_EQ(out[2].kind, Report::Kind::Plug);
  EXPECT_EQ(out[2].identity.productId, 0x0001);
  EXPECT_EQ(out[2].identity.collections, 3);
  EXPECT_TRUE(m.imageComplete());
  EXPECT_EQ(m.completedUpdates(), 1);
  EXPECT_EQ(m.mode(), FrameModel::Mode::Application);
  EXPECT_EQ(Reply(m, Req({0xFD, 0xA3, 0x00}))[2], 0x80);
}

TEST(FrameModelBootloader, FailedBlockRejectedAnnouncementAndCorruption) {
  FrameModel m = Direct();
  Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  const Image img = MakeImage(10 * 56);

  m.SetRejectAnnouncement(true);
  EXPECT_EQ(Reply(m, img.Announcement())[5], 0);
  EXPECT_FALSE(m.imageAnnounced());
  m.SetRejectAnnouncement(false);
  Reply(m, img.Announcement());

  // Block 4 is lost, so block 5 arrives out of order and blocks 5 to 9 are refused with a reply: 5
  // refusals, and only blocks 0 to 3 are kept.
  m.SetFailBlock(4);
  for (size_t i = 0; i < img.Blocks(); ++i) {
    EXPECT_EQ(Send(m, img.Block(i)).size(), i == 4 ? 0u : 1u) << i;
  }
  // The block after the lost one comes out of order: refused, and so is
  // every block after it.
  EXPECT_EQ(m.firmwareBlockNumbers().size(), 4u);
  EXPECT_EQ(m.refusedBlocks(), 5);
  EXPECT_FALSE(m.payloadChecksumMatches());

  // A new announcement starts over; a corrupted block shows in the checksum.
  m.SetFailBlock(std::nullopt);
  // A fresh announcement empties the kept payload. The flipped bit in byte 20 of block 2 lands in
  // payload byte 2 * 56 + 12 = 124.
  Reply(m, img.Announcement());
  EXPECT_TRUE(m.firmwarePayload().empty());
  for (size_t i = 0; i < img.Blocks(); ++i) {
    Bytes64 b = img.Block(i);
    if (i == 2) b[20] ^= 0x01;
    Reply(m, b);
  }
  EXPECT_FALSE(m.payloadChecksumMatches());
}

// What the bootloader refuses. Each case starts in the bootloader with an
// image of three blocks; `run` sends what the case is about, and the frame
// must refuse the end of image and stay in its bootloader.
struct BootCase {
  const char* name;
  std::function<void(FrameModel&, const Image&)> run;
};

TEST(FrameModelBootloader, RefusesWhatARealBootloaderWould) {
  // Every case ends with an end request, which must get one refused reply and leave the counters
  // as they were, except for refusedEnds.
  const std::vector<BootCase> cases = {
      {"blocks without an announcement",
       [](FrameModel& m, const Image& img) {
         for (size_t i = 0; i < img.Blocks(); ++i) EXPECT_EQ(Reply(m, img.Block(i))[2], kBootRefused);
       }},
      {"blocks after a rejected announcement",
       [](FrameModel& m, const Image& img) {
         m.SetRejectAnnouncement(true);
         Reply(m, img.Announcement());
         for (size_t i = 0; i < img.Blocks(); ++i) EXPECT_EQ(Reply(m, img.Block(i))[2], kBootRefused);
       }},
      {"a skipped block",
       [](FrameModel& m, const Image& img) {
         Reply(m, img.Announcement());
         EXPECT_EQ(Reply(m, img.Block(0))[2], 0x82);
         EXPECT_EQ(Reply(m, img.Block(2))[2], kBootRefused);
       }},
      {"a repeated block",
       [](FrameModel& m, const Image& img) {
         Reply(m, img.Announcement());
         // Block 1 is sent twice; only the refused end at the close of the case is checked, not
         // the replies to the blocks.
         for (size_t i : {0, 1, 1, 2}) Reply(m, img.Block(i));
       }},
      {"a short length byte",
       [](FrameModel& m, const Image& img) {
         Reply(m, img.Announcement());
         Bytes64 b = img.Block(0);
         // A length byte of 55 instead of 56 is refused, even though the image is 3 * 56 - 5 bytes
         // long.
         b[6] = 55;
         EXPECT_EQ(Reply(m, b)[2], kBootRefused);
       }},
      {"b7 set",
       [](FrameModel& m, const Image& img) {
         Reply(m, img.Announcement());
         Bytes64 b = img.Block(0);
         b[7] = 1;
         EXPECT_EQ(Reply(m, b)[2], kBootRefused);
       }},
      {"a wrong checksum",
       [](FrameModel& m, const Image& img) {
         // A wrong checksum still lets every block in; only the end is refused.
         Bytes64 a = img.Announcement();
         a[6] ^= 0x01;
         Reply(m, a);
         for (size_t i = 0; i < img.Blocks(); ++i) EXPECT_EQ(Reply(m, img.Block(i))[2], 0x82);
       }},
      {"an end with no block", [](FrameModel& m, const Image& img) { Reply(m, img.Announcement()); }},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameModel m = Direct();
    Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
    // 3 * 56 - 5 bytes make three blocks, the last one five bytes short.
    const Image img = MakeImage(3 * 56 - 5);
    c.run(m, img);
    const auto out = Send(m, Req({0xFB, 0xA0, 0x03}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data[2], kBootRefused);
    EXPECT_EQ(m.mode(), FrameModel::Mode::Bootloader);
    EXPECT_EQ(m.completedUpdates(), 0);
    EXPECT_EQ(m.refusedEnds(), 1);
  }
}

TEST(FrameModelBootloader, PayloadBoundedByTheGenerationsImageSize) {
  FrameInfo info;
  info.bootloaderVersion = 0x1305;  // images of 0xD000 bytes: 0xCF00 of payload
  FrameModel m = Direct(info);
  Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  // 0xD000 - 256 = 52992 bytes. The image is 56 bytes longer, which is 948 blocks; exactly one of
  // them is refused, and the kept payload stops at the limit.
  const size_t limit = 0xD000 - 256;
  ASSERT_EQ(BootloaderPayloadLimit(0x1305), limit);
  const Image img = MakeImage(limit + 56);
  Reply(m, img.Announcement());
  size_t refused = 0;
  for (size_t i = 0; i < img.Blocks(); ++i) refused += Reply(m, img.Block(i))[2] == kBootRefused;
  EXPECT_EQ(refused, 1u);  // the block past the room
  EXPECT_EQ(m.firmwarePayload().size(), limit);
}

TEST(FrameModelBootloader, FaultKnobsApplyToTheEndOfImage) {
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropped reply" : "status override");
    FrameModel m = Direct();
    Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
    const Image img = MakeImage(56);
    Reply(m, img.Announcement());
    Reply(m, img.Block(0));
    FaultKnobs k;
    // times = 1 applies the fault to this end request only. A dropped reply leaves Unplug and
    // Plug, while a status override changes byte 2 of the answered end; either way the frame still
    // plugs back in.
    k.times = 1;
    if (drop) k.dropReply = true;
    else k.status = 0x02;
    m.SetFault(RequestKey(0xFB, 0xA0, 0x03), k);
    const auto out = Send(m, Req({0xFB, 0xA0, 0x03}));
    ASSERT_EQ(out.size(), drop ? 2u : 3u);
    if (!drop) {
      EXPECT_EQ(out[0].data[2], 0x02);
    }
    EXPECT_EQ(out.back().kind, Report::Kind::Plug);
  }
}

// --- scan motion --------------------------------------------------------------

std::vector<uint8_t> ReadArea(FrameModel& m, int area, size_t count) {
  // Byte 8 of the reply holds how many values follow from byte 9, and the vector is given that
  // length.
  const Bytes64 r = Reply(m, Req({0xFD, 0xA5, 0x01}, {{5, uint8_t(area)}, {8, uint8_t(count)}}));
  return std::vector<uint8_t>(r.begin() + 9, r.begin() + 9 + std::ptrdiff_t(r[8]));
}

TEST(FrameModelScan, MotionTable) {
  struct Case {
    const char* name;
    std::function<void(FrameModel&)> setup;
    std::function<void(const std::vector<std::vector<uint8_t>>& reads,
                       const std::vector<uint8_t>& stored)> check;
  };
  const std::vector<Case> cases = {
      {"still by default", [](FrameModel&) {},
       [](const auto& reads, const auto& stored) {
         for (const auto& r : reads) EXPECT_EQ(r, stored);
       }},
      {"noise varies reads and stays near the level",
       [](FrameModel& m) {
         ScanMotion s;
         s.noise = true;
         s.seed = 7;
         // With dipPerMille at 0, noise acts alone, so every read must stay within 8 of its stored
         // level.
         s.dipPerMille = 0;
         m.SetScanMotion(s);
       },
       [](const auto& reads, const auto& stored) {
         EXPECT_NE(reads[0], reads[1]);
         for (const auto& r : reads)
           for (size_t i = 0; i < r.size(); ++i) EXPECT_LE(std::abs(int(r[i]) - int(stored[i])), 8);
       }},
      {"dips cross below 80",
       [](FrameModel& m) {
         ScanMotion s;
         s.noise = true;
         // With 200 per mille of dips, the 200 values read are expected to include at least one
         // below 80.
         s.dipPerMille = 200;
         m.SetScanMotion(s);
       },
       [](const auto& reads, const auto&) {
         int low = 0;
         for (const auto& r : reads)
           for (uint8_t v : r) low += v < 80;
         EXPECT_GT(low, 0);
       }},
      {"a shifted receiver reads 2", [](FrameModel& m) { m.SetReceiverShifted(true, 3, true); },
       [](const auto& reads, const auto& stored) {
         // Only channel 3 is shifted; channel 4 keeps its stored level.
         for (const auto& r : reads) {
           EXPECT_EQ(r[3], 2);
           EXPECT_EQ(r[4], stored[4]);
         }
       }},
      {"a touch drops the shaded channels below 80",
       [](FrameModel& m) { m.SetScanTouch(FrameModel::ScanTouch{10, 5, 2}); },
       [](const auto& reads, const auto& stored) {
         for (const auto& r : reads) {
           // The touch at 10 shades channels 8 to 12 and leaves neighbours 7 and 13 alone.
           for (size_t ch = 8; ch <= 12; ++ch) EXPECT_LT(r[ch], 80) << ch;
           EXPECT_EQ(r[7], stored[7]);
           EXPECT_EQ(r[13], stored[13]);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameModel m;
    c.setup(m);
    std::vector<std::vector<uint8_t>> reads;
    for (int i = 0; i < 5; ++i) reads.push_back(ReadArea(m, 0, 40));
    // The stored levels are taken after the five reads, so the reads must not have changed them.
    const std::vector<uint8_t> stored(m.scanLevels(0).begin(), m.scanLevels(0).begin() + 40);
    c.check(reads, stored);
  }
}

TEST(FrameModelTraffic, TouchAndMouseGoToTheirCollections) {
  FrameInfo info;
  info.sharedNode = true;
  FrameModel m(info);
  // sharedNode from FrameInfo carries into the identity.
  EXPECT_TRUE(m.CurrentIdentity().sharedNode);
  const auto touch = m.TouchContact(3, true, 0x1234, 0x0456);
  ASSERT_EQ(touch.size(), 1u);
  EXPECT_EQ(touch[0].collection, kTouchCollection);
  EXPECT_EQ(touch[0].length, kTouchReportSize);
  EXPECT_EQ(touch[0].data[0], kTouchReportId);
  EXPECT_EQ(touch[0].data[1], 3);
  EXPECT_EQ(touch[0].data[2], 1);
  // Touch x goes little-endian from byte 3, and byte 2 is 1 for down and 0 for up.
  EXPECT_EQ(touch[0].data[3], 0x34);
  EXPECT_EQ(touch[0].data[4], 0x12);
  EXPECT_EQ(m.TouchContact(3, false, 1, 1)[0].data[2], 0);
  const auto mouse = m.MousePointer(1, -5, 7);
  ASSERT_EQ(mouse.size(), 1u);
  EXPECT_EQ(mouse[0].collection, kMouseCollection);
  EXPECT_EQ(mouse[0].length, kMouseReportSize);
  EXPECT_EQ(mouse[0].data[0], kMouseReportId);
  // A dx of -5 is 0xFB as a byte.
  EXPECT_EQ(mouse[0].data[2], 0xFB);
  // Vendor reports stay on the vendor collection.
  EXPECT_EQ(m.PenBoxStatus()[0].collection, 0);
  // The bootloader has one collection and no touch.
  Send(m, Req({0xFD, 0xA8, 0x00}, {{5, 1}}));
  // After the jump to the bootloader, touch and mouse calls produce nothing.
  EXPECT_TRUE(m.TouchContact(0, true, 1, 1).empty());
  EXPECT_TRUE(m.MousePointer(0, 1, 1).empty());
}

TEST(FrameModelScan, SameSeedSameReads) {
  ScanMotion s;
  s.noise = true;
  s.seed = 42;
  FrameModel a, b;
  a.SetScanMotion(s);
  b.SetScanMotion(s);
  // Two models with the same seed give identical 55-value reads of area 1, read after read.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadArea(a, 1, 55), ReadArea(b, 1, 55));
}

TEST(FrameModelFaults, AfterLetsRequestsPassBeforeTheFaultApplies) {
  FrameModel m;
  FaultKnobs k;
  k.after = 2;
  k.times = 1;
  k.dropReply = true;
  m.SetFault(RequestKey(0xFD, 0xA5, 0x01), k);
  const Bytes64 req = Req({0xFD, 0xA5, 0x01}, {{8, 4}});
  const std::vector<size_t> replies = {Send(m, req).size(), Send(m, req).size(), Send(m, req).size(),
                                       Send(m, req).size()};
  // after = 2 lets two requests through, and times = 1 drops only the third, so the replies count
  // 1, 1, 0, 1.
  EXPECT_EQ(replies, (std::vector<size_t>{1, 1, 0, 1}));
}

TEST(FrameModelState, ScriptedScanValuesStepOneReadAtATime) {
  FrameModel m;
  m.SetScanLevels(2, std::vector<uint8_t>(240, 99));
  std::vector<uint8_t> big(60, 7);
  big[57] = 8;
  // The script for area 2 steps to its next set on each read from channel 0. First comes {1, 2,
  // 3}, so 3 values. Next the 60-value set, read in two blocks: 55 values, then the remaining 5
  // with big[57] = 8 at byte 9 + 2. Last comes {5}, which repeats once the script is spent.
  m.ScriptScanValues(2, {{1, 2, 3}, big, {5}});
  auto block = [&](uint8_t first, uint8_t count) {
    return Reply(m, Req({0xFD, 0xA5, 0x01}, {{5, 2}, {6, first}, {8, count}}));
  };
  Bytes64 r = block(0, 55);
  EXPECT_EQ(r[8], 3);
  EXPECT_EQ(r[9], 1);
  EXPECT_EQ(r[11], 3);
  // Second read: two blocks of one set; the later block does not step.
  r = block(0, 55);
  EXPECT_EQ(r[8], 55);
  r = block(55, 55);
  EXPECT_EQ(r[8], 5);
  EXPECT_EQ(r[9 + 2], 8);
  EXPECT_EQ(block(0, 55)[9], 5);
  EXPECT_EQ(block(0, 55)[9], 5);  // the last set stays
  // Four reads started at channel 0; the read from 55 continued the same set and is not counted.
  EXPECT_EQ(m.ScriptedReads(2), 4);
  // Other areas keep their levels; clearing gives the levels back.
  EXPECT_EQ(Reply(m, Req({0xFD, 0xA5, 0x01}, {{5, 4}, {8, 55}}))[8], 55);
  m.ClearScanScripts();
  // After clearing, area 2 reads its levels of 99 again.
  EXPECT_EQ(block(0, 55)[9], 99);
}

// --- calibration model -----------------------------------------------------

TEST(FrameModelCalibration, DefaultNinePointRecordIsInFrameOrder) {
  const std::array<uint16_t, 18> v = FrameModel::DefaultCalData9();
  // P0 top-left, P1 top-right, P2 bottom-right, P3 bottom-left, P4 centre,
  // P5 middle-left, P6 top-middle, P7 middle-right, P8 bottom-middle.
  const int expected[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 1}, {1, 0}, {2, 1}, {1, 2}};
  for (int p = 0; p < 9; ++p) {
    // Each coordinate is 0, 0x3FFF or 2 * 0x3FFF, so P2, the bottom-right point, is (0x7FFE,
    // 0x7FFE).
    EXPECT_EQ(v[size_t(2 * p)], expected[p][0] * 0x3FFF) << "P" << p;
    EXPECT_EQ(v[size_t(2 * p + 1)], expected[p][1] * 0x3FFF) << "P" << p;
  }
}

struct Mounting {
  int rotation;
  int reverse;
};
// Every combination of the four rotations and the two reverse settings.
constexpr Mounting kMountings[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};

TEST(FrameModelCalibration, CalibratedRecordsReportEveryTargetWhereItIsTouched) {
  // In each mounting, both calibrated records must report the two 2-point targets in mode 1, and a
  // 3 x 3 grid in mode 2, exactly where they were touched. The grid lies at 1/32, 1/2 and 31/32 of
  // the screen: x 60, 960, 1860 and y 33, 540, 1047.
  const int w = 1920, h = 1080;
  const ScreenPoint two[] = {{150, 150}, {w - 150, h - 150}};
  const int xs[3] = {w / 32, w / 2, w - w / 32}, ys[3] = {h / 32, h / 2, h - h / 32};
  for (const Mounting& mt : kMountings) {
    FrameModel m;
    m.SetRotation(mt.rotation);
    m.SetReverse(mt.reverse);
    m.SetCalData2(m.CalibratedRecord2(w, h));
    m.SetCalData9(m.CalibratedRecord9(w, h));
    m.SetCalibrationMode(1);
    for (const ScreenPoint& t : two) {
      EXPECT_EQ(m.ReportedPoint(w, h, t), t) << mt.rotation << "/" << mt.reverse;
    }
    // A point between the targets is reported where it is, too.
    EXPECT_EQ(m.ReportedPoint(w, h, {700, 400}), (ScreenPoint{700, 400}));
    m.SetCalibrationMode(2);
    for (int x : xs) {
      for (int y : ys) EXPECT_EQ(m.ReportedPoint(w, h, {x, y}), (ScreenPoint{x, y})) << mt.rotation << "/" << mt.reverse;
    }
  }
}

TEST(FrameModelCalibration, ARecordPointMovesOnlyTheReportsNearItsTarget) {
  const int w = 1600, h = 900;
  FrameModel m;
  m.SetCalibrationMode(2);
  std::array<uint16_t, 18> rec = m.CalibratedRecord9(w, h);
  // Lowering the centre's stored x by 7 moves a touch at the centre 7 the other way, to 807.
  // Points near the corners stay put.
  rec[2 * 4] = uint16_t(rec[2 * 4] - 7);  // the centre pair, 7 units lower in x
  m.SetCalData9(rec);
  EXPECT_EQ(m.ReportedPoint(w, h, {800, 450}), (ScreenPoint{807, 450}));
  EXPECT_EQ(m.ReportedPoint(w, h, {50, 28}), (ScreenPoint{50, 28}));
  EXPECT_EQ(m.ReportedPoint(w, h, {1550, 871}), (ScreenPoint{1550, 871}));
  // Half-way to a corner in both axes.
  const ScreenPoint mid = m.ReportedPoint(w, h, {(800 + 50) / 2, (450 + 28) / 2});
  EXPECT_EQ(mid.x, 427);  // 425 + 7 x 0.25 (a quarter of the centre's weight), rounded
}

}  // namespace
}  // namespace simframe
