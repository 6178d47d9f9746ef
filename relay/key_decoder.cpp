/*
 * Decodes one raw key report into nothing, a code or a request for the on-screen keyboard, by
 * matching its leading bytes against two report forms and then reading fixed offsets of whichever
 * form matched.
 */
#include "relay/key_decoder.h"

namespace relay {
namespace {

KeyAction Send(int code) { return {KeyAction::Code, code}; }
KeyAction Keyboard() { return {KeyAction::Keyboard, 0}; }

// A letter key's index sends that code, except the letter that opens the
// on-screen keyboard.
KeyAction Letter(int v) { return v == 21 ? Keyboard() : Send(v); }

KeyAction FormA(const uint8_t* r) {
  if (r[10] == 0) {
    if (r[5] == 0x1E) return r[6] == 4 ? KeyAction{} : Letter(r[6] - 4);
    if (r[5] == 0x1F) return r[6] == 4 ? Send(0) : Letter(r[6] - 4);
    if (r[5] == 0x20) return {};
    if (r[4] == 2 && r[5] == 0x22 && r[6] == 9) return Send(124);
    return {};
  }
  if (r[10] == 1 && r[4] == 2 && r[5] == 0x22) {
    switch (r[6]) {
      case 0x15: return Send(120);
      case 0x1A: return Send(121);
      case 0x05: return Send(122);
      case 0x08: return Send(123);
      default: break;
    }
  }
  return {};
}

// Example: r[5]=30 drops by 22 to 8 and sends 7, while r[5]=31 becomes 9 and sends 10.
KeyAction FormB(const uint8_t* r) {
  int k = r[5];
  if (k == 1 || k == 23) return {};
  if (k == 22 || k == 44) return Keyboard();
  if (k > 22) k -= 22;  // the second bank repeats keys 2 to 21
  if (k == 9) return Send(10);
  if (k == 11) return Send(8);
  return Send(k - 1);
}

}  // namespace

// The size checks come before any byte is read, so each form reads only below its minimum length:
// FormA up to index 10, FormB up to index 6.
KeyAction DecodeKeyReport(const uint8_t* r, size_t n) {
  if (!r) return {};
  if (n >= 11 && r[0] == 2 && r[1] == 0x80 && r[2] == 0) return FormA(r);
  if (n >= 7 && r[0] == 0xA1 && r[1] == 0xFF && r[2] == 0xFF && r[6] == 0x23) return FormB(r);
  return {};
}

}  // namespace relay
