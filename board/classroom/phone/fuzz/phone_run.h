// One run of phone datagrams, as the fuzz target and the seed test feed them.
// The input is a list of records: a control byte, a big-endian 16-bit length
// and that many bytes. The control byte's low two bits pick the event: 0 and
// 1 a datagram from 127.0.0.2 or 127.0.0.3, 2 the QR dialog opening, 3 it
// closing; bit 2 moves the clock on by 61 s first. The QR dialog is open
// when the run starts. The pointer and picture sinks only count.
#pragma once

#include <QtCore/QByteArray>
#include <QtNetwork/QHostAddress>

#include <cstddef>
#include <cstdint>

#include "board/classroom/classroom/fuzz/length_records.h"
#include "board/classroom/phone/phone_session.h"

namespace phonefuzz {

struct RunResult {
  int datagrams = 0;
  int taken = 0;
  int pictures = 0;
  int pointerCalls = 0;
  int pages = 0;
};

inline RunResult runPhoneDatagrams(const uint8_t* data, size_t size) {
  RunResult result;
  qint64 now = 0;
  phone::PhoneSession::Sinks sinks;
  sinks.photo = [&result](QImage& image) {
    if (!image.isNull()) ++result.pictures;
  };
  sinks.video = sinks.photo;
  sinks.nextPage = [&result] { ++result.pages; };
  sinks.previousPage = sinks.nextPage;
  sinks.pointer = [&result](int ax, int ay, PointerButton) {
    if (ax >= 0 && ax <= 65535 && ay >= 0 && ay <= 65535) ++result.pointerCalls;
  };
  phone::PhoneSession session(sinks, [&now] { return now; });
  session.setBoardPort(17878);
  session.pairingOpened();
  classroomfuzz::forEachLengthRecord(data, size, [&](quint8 control, const QByteArray& bytes) {
    now += (control & 4) ? 61000 : 10;
    switch (control & 3) {
      case 2:
        session.pairingOpened();
        break;
      case 3:
        session.pairingClosed();
        break;
      default:
        ++result.datagrams;
        if (session.handleDatagram(bytes, QHostAddress(quint32(0x7f000002u + (control & 1))))) ++result.taken;
    }
  });
  session.unpair();
  return result;
}

}  // namespace phonefuzz
