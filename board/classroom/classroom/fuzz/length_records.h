// The input format of the datagram fuzz targets and their seeds: records of
// a tag byte, a big-endian 16-bit length and that many bytes; a short last
// record takes what is left.
#pragma once

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

namespace classroomfuzz {

inline QByteArray lengthRecord(quint8 tag, const QByteArray& bytes) {
  QByteArray out;
  out.append(char(tag));
  out.append(char((bytes.size() >> 8) & 0xff));
  out.append(char(bytes.size() & 0xff));
  out.append(bytes);
  return out;
}

// Calls take(tag, bytes) for each record in order.
template <typename Take>
void forEachLengthRecord(const uint8_t* data, size_t size, Take take) {
  size_t pos = 0;
  while (pos + 3 <= size) {
    const quint8 tag = data[pos];
    const size_t length = (size_t(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    const size_t n = length < size - pos ? length : size - pos;
    take(tag, QByteArray(reinterpret_cast<const char*>(data + pos), int(n)));
    pos += n;
  }
}

}  // namespace classroomfuzz
