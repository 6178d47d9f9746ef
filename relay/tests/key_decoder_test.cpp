/*
 * Checks DecodeKeyReport against a table of both report forms it reads. Form A is eleven bytes
 * beginning 2, 0x80, 0; its byte 5 picks the rule, and bytes 4, 6 and 10 select the code. Form B
 * is seven bytes, with the key in byte 5 between 0xA1, 0xFF, 0xFF, 0, 0 and a closing 0x23. Short
 * reports, a wrong tail and empty input must all decode to nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "relay/key_decoder.h"

namespace relay {
namespace {

// A form-A report: header 2, 0x80, 0 with r[4], r[5], r[6] and r[10].
std::vector<uint8_t> A(uint8_t r4, uint8_t r5, uint8_t r6, uint8_t r10) {
  // Bytes 2, 3 and 7 to 9 stay zero; only the header and the four chosen bytes vary between cases.
  std::vector<uint8_t> r(11, 0);
  r[0] = 2;
  r[1] = 0x80;
  r[4] = r4;
  r[5] = r5;
  r[6] = r6;
  r[10] = r10;
  return r;
}

// A form-B report of key k.
std::vector<uint8_t> B(uint8_t k) { return {0xA1, 0xFF, 0xFF, 0, 0, k, 0x23}; }

KeyAction Code(int c) { return {KeyAction::Code, c}; }
const KeyAction kNothing{};
const KeyAction kKeyboard{KeyAction::Keyboard, 0};

TEST(KeyDecoderTest, Table) {
  // An otherwise valid form-A report cut to ten bytes: too short for form A, it is tried as form B
  // and rejected.
  std::vector<uint8_t> tenByteA = A(0, 0x1E, 5, 0);
  tenByteA.resize(10);
  std::vector<uint8_t> bWrongTail = B(30);
  bWrongTail[6] = 0x24;
  std::vector<uint8_t> shortB = B(30);
  shortB.resize(6);
  struct Case {
    const char* name;
    std::vector<uint8_t> report;
    KeyAction want;
  } cases[] = {
      {"1E letter B", A(0, 0x1E, 5, 0), Code(1)},
      {"1E letter A gives nothing", A(0, 0x1E, 4, 0), kNothing},
      {"1E letter V opens the keyboard", A(0, 0x1E, 0x19, 0), kKeyboard},
      {"1E below the letters is negative", A(0, 0x1E, 2, 0), Code(-2)},
      {"1F letter A sends 0", A(0, 0x1F, 4, 0), Code(0)},
      {"1F letter Z", A(0, 0x1F, 0x1D, 0), Code(25)},
      {"1F letter V opens the keyboard", A(0, 0x1F, 0x19, 0), kKeyboard},
      {"20 gives nothing", A(0, 0x20, 5, 0), kNothing},
      {"22 key 9 sends 124", A(2, 0x22, 9, 0), Code(124)},
      {"22 needs r4 = 2", A(1, 0x22, 9, 0), kNothing},
      {"22 other key", A(2, 0x22, 8, 0), kNothing},
      {"r10=1 0x15", A(2, 0x22, 0x15, 1), Code(120)},
      {"r10=1 0x1A", A(2, 0x22, 0x1A, 1), Code(121)},
      {"r10=1 0x05", A(2, 0x22, 0x05, 1), Code(122)},
      {"r10=1 0x08", A(2, 0x22, 0x08, 1), Code(123)},
      {"r10=1 other key", A(2, 0x22, 0x09, 1), kNothing},
      {"r10=1 needs 0x22", A(2, 0x1E, 0x08, 1), kNothing},
      {"r10=2", A(2, 0x22, 0x08, 2), kNothing},
      {"B 30", B(30), Code(7)},
      {"B 31", B(31), Code(10)},
      {"B 0", B(0), Code(-1)},
      {"B 50", B(50), Code(27)},
      {"B 1", B(1), kNothing},
      {"B 23", B(23), kNothing},
      {"B 22", B(22), kKeyboard},
      {"B 44", B(44), kKeyboard},
      {"B 2", B(2), Code(1)},
      {"B 9", B(9), Code(10)},
      {"B 10", B(10), Code(9)},
      {"B 11", B(11), Code(8)},
      {"B 21", B(21), Code(20)},
      {"ten-byte A header falls to form B and is ignored", tenByteA, kNothing},
      {"B without 0x23", bWrongTail, kNothing},
      {"B of six bytes", shortB, kNothing},
      {"empty", {}, kNothing},
      {"one byte", {2}, kNothing},
  };
  // Both kind and code are compared, so a Keyboard result must carry code 0. Worked from the
  // table: rule 0x1E gives byte 6 minus 4 (5 gives 1, 2 gives -2) but 4 gives nothing; rule 0x1F
  // gives byte 6 minus 4, 0 included.
  for (const auto& c : cases) {
    KeyAction got = DecodeKeyReport(c.report.data(), c.report.size());
    EXPECT_EQ(got.kind, c.want.kind) << c.name;
    EXPECT_EQ(got.code, c.want.code) << c.name;
  }
  // Keys 2 to 21 in order.
  const int want[] = {1, 2, 3, 4, 5, 6, 7, 10, 9, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // Keys 2 to 21 and keys 24 to 43 decode alike: key 30 is the second bank's key 8, so it gives
  // want[6] = 7.
  for (int k = 2; k <= 21; ++k) {
    auto r = B(static_cast<uint8_t>(k));
    EXPECT_EQ(DecodeKeyReport(r.data(), r.size()), Code(want[k - 2])) << k;
    r = B(static_cast<uint8_t>(k + 22));
    EXPECT_EQ(DecodeKeyReport(r.data(), r.size()), Code(want[k - 2])) << "second bank " << k;
  }
}

}  // namespace
}  // namespace relay
