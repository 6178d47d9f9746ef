#include "board/objects/fast_png.h"

#include <QtEndian>

#include <cstring>
#include <vector>

#include <zlib.h>

namespace {

// One deflate state per thread, reset for each picture: a fresh one costs
// about 256 KB of allocation, more than compressing a stroke's cache.
class Deflater {
 public:
  // Fastest level, plain strategy: on stroke caches run-length only and
  // Huffman only were slower or larger, and higher levels cost 3x the time.
  Deflater() { ok_ = deflateInit(&z_, Z_BEST_SPEED) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in` into out[at...]; false on failure.
  bool compress(const std::vector<unsigned char>& in, std::vector<unsigned char>& out, size_t at) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    out.resize(at + deflateBound(&z_, uLong(in.size())));
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = uInt(in.size());
    z_.next_out = out.data() + at;
    z_.avail_out = uInt(out.size() - at);
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(out.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

struct Scratch {
  Deflater deflater;
  std::vector<unsigned char> raw;
  std::vector<unsigned char> png;
  // A picture far larger than a stroke's does not keep its buffers.
  void trim() {
    constexpr size_t kKeep = size_t(4) << 20;
    if (raw.capacity() > kKeep) std::vector<unsigned char>().swap(raw);
    if (png.capacity() > kKeep) std::vector<unsigned char>().swap(png);
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void putU32(unsigned char* at, quint32 v) { qToBigEndian(v, at); }

void appendU32(std::vector<unsigned char>& out, quint32 v) {
  const size_t at = out.size();
  out.resize(at + 4);
  putU32(out.data() + at, v);
}

// Appends the CRC of the chunk that starts (with its length) at `start`.
void closeChunk(std::vector<unsigned char>& out, size_t start) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + start + 4, uInt(out.size() - start - 4));
  appendU32(out, quint32(crc));
}

// The whole PNG into s.png, which stays allocated for the next picture.
bool encodeInto(const QImage& source, Scratch& s) {
  if (source.isNull()) return false;
  const QImage image = source.format() == QImage::Format_RGBA8888
                           ? source
                           : source.convertToFormat(QImage::Format_RGBA8888);
  const int w = image.width(), h = image.height();
  const size_t rowBytes = size_t(w) * 4;
  s.raw.resize((rowBytes + 1) * size_t(h));
  unsigned char* dst = s.raw.data();
  for (int y = 0; y < h; ++y) {
    *dst++ = 0;  // filter: none
    memcpy(dst, image.constScanLine(y), rowBytes);
    dst += rowBytes;
  }

  std::vector<unsigned char>& out = s.png;
  out.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
  size_t start = out.size();
  appendU32(out, 13);
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  appendU32(out, quint32(w));
  appendU32(out, quint32(h));
  // 8 bits, RGBA, deflate, adaptive filtering, no interlace.
  out.insert(out.end(), {8, 6, 0, 0, 0});
  closeChunk(out, start);

  start = out.size();
  appendU32(out, 0);
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  if (!s.deflater.compress(s.raw, out, out.size())) return false;
  putU32(out.data() + start, quint32(out.size() - start - 8));
  closeChunk(out, start);

  start = out.size();
  appendU32(out, 0);
  out.insert(out.end(), {'I', 'E', 'N', 'D'});
  closeChunk(out, start);
  return true;
}

}  // namespace

QByteArray encodePngFast(const QImage& image) {
  Scratch& s = scratch();
  QByteArray png;
  if (encodeInto(image, s)) png = QByteArray(reinterpret_cast<const char*>(s.png.data()), int(s.png.size()));
  s.trim();
  return png;
}

void writeImageFast(QDataStream& stream, const QImage& image) {
  Scratch& s = scratch();
  if (!encodeInto(image, s)) {
    stream << qint32(0);
  } else {
    stream << qint32(1);
    stream.writeRawData(reinterpret_cast<const char*>(s.png.data()), int(s.png.size()));
  }
  s.trim();
}
