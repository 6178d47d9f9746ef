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

#include "board/classroom/phone/phone_session.h"

namespace phonefuzz {

struct RunResult {
  int datagrams = 0;
  int taken = 0;
  int pictures = 0;
  int pointerCalls = 0;
  int pages = 0;
};

inline QByteArray record(quint8 control, const QByteArray& bytes) {
  QByteArray out;
  out.append(char(control));
  out.append(char((bytes.size() >> 8) & 0xff));
  out.append(char(bytes.size() & 0xff));
  out.append(bytes);
  return out;
}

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
  size_t pos = 0;
  while (pos + 3 <= size) {
    const quint8 control = data[pos];
    const size_t length = (size_t(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    const size_t take = length < size - pos ? length : size - pos;
    const QByteArray bytes(reinterpret_cast<const char*>(data + pos), int(take));
    pos += take;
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
  }
  session.unpair();
  return result;
}

}  // namespace phonefuzz
