#include "board/objects/fast_png.h"

#include <QtEndian>

#include <cstdlib>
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

namespace {

// Raw deflate: the zlib wrapper's checksum would cost a seventh of the
// time, and the chunks' CRCs already cover the compressed bytes.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, -15) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The whole zlib stream into exactly out.size() bytes.
  bool inflateAll(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    // Deflate, a window of at most 32 KB, no preset dictionary.
    if (!ok_ || in.size() < 6 || (in[0] & 0x0f) != 8 || (in[0] >> 4) > 7 || (in[1] & 0x20) ||
        ((in[0] << 8) | in[1]) % 31 != 0 || inflateReset(&z_) != Z_OK)
      return false;
    z_.next_in = const_cast<Bytef*>(in.data() + 2);
    z_.avail_in = uInt(in.size() - 2);
    z_.next_out = out.data();
    z_.avail_out = uInt(out.size());
    return inflate(&z_, Z_FINISH) == Z_STREAM_END && z_.avail_out == 0;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

struct ReadScratch {
  Inflater inflater;
  std::vector<unsigned char> stream;
  std::vector<unsigned char> filtered;
};

ReadScratch& readScratch() {
  static thread_local ReadScratch s;
  return s;
}

quint32 getU32(const unsigned char* at) { return qFromBigEndian<quint32>(at); }

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

bool inflateRgbaPng(const QByteArray& png, qint64 maxPixels, int& width, int& height, std::vector<unsigned char>& rows) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto* data = reinterpret_cast<const unsigned char*>(png.constData());
  const size_t size = size_t(png.size());
  if (size < 8 || memcmp(data, kSignature, 8) != 0) return false;
  ReadScratch& s = readScratch();
  struct Trim {
    ReadScratch& s;
    ~Trim() {
      // A picture far larger than a stroke's does not keep its buffers.
      constexpr size_t kKeep = size_t(4) << 20;
      if (s.stream.capacity() > kKeep) std::vector<unsigned char>().swap(s.stream);
      if (s.filtered.capacity() > kKeep) std::vector<unsigned char>().swap(s.filtered);
    }
  } trim{s};
  s.stream.clear();
  bool header = false, end = false;
  quint32 w = 0, h = 0;
  for (size_t at = 8; !end;) {
    if (size - at < 12) return false;
    const quint32 length = getU32(data + at);
    if (length > size - at - 12) return false;
    const unsigned char* type = data + at + 4;
    const unsigned char* body = type + 4;
    if (getU32(body + length) != quint32(crc32(crc32(0L, Z_NULL, 0), type, uInt(length + 4)))) return false;
    if (!header) {
      // The first chunk: 8-bit RGBA, deflate, standard filters, no interlace.
      if (memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
      w = getU32(body);
      h = getU32(body + 4);
      if (body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
      if (w == 0 || h == 0 || w > 32767 || h > 32767 || qint64(w) * qint64(h) > maxPixels) return false;
      header = true;
    } else if (memcmp(type, "IDAT", 4) == 0) {
      s.stream.insert(s.stream.end(), body, body + length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      end = true;
    } else if (!(type[0] & 0x20) || memcmp(type, "gAMA", 4) == 0 || memcmp(type, "sRGB", 4) == 0 ||
               memcmp(type, "iCCP", 4) == 0 || memcmp(type, "cHRM", 4) == 0 || memcmp(type, "sBIT", 4) == 0 ||
               memcmp(type, "tRNS", 4) == 0) {
      // Another critical chunk, or one that changes the colours a decoder gives.
      return false;
    }
    at += size_t(length) + 12;
  }
  const size_t stride = size_t(w) * 4;
  s.filtered.resize((stride + 1) * size_t(h));
  if (!s.inflater.inflateAll(s.stream, s.filtered)) return false;
  rows.resize(stride * size_t(h));
  for (size_t y = 0; y < h; ++y) {
    const unsigned char* in = s.filtered.data() + y * (stride + 1);
    unsigned char* out = rows.data() + y * stride;
    const unsigned char* up = y > 0 ? out - stride : nullptr;
    const int filter = in[0];
    ++in;
    switch (filter) {
      case 0:
        memcpy(out, in, stride);
        break;
      case 1:
        for (size_t i = 0; i < stride; ++i) out[i] = uchar(in[i] + (i >= 4 ? out[i - 4] : 0));
        break;
      case 2:
        for (size_t i = 0; i < stride; ++i) out[i] = uchar(in[i] + (up ? up[i] : 0));
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i)
          out[i] = uchar(in[i] + (((i >= 4 ? out[i - 4] : 0) + (up ? up[i] : 0)) >> 1));
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i)
          out[i] = uchar(in[i] + paeth(i >= 4 ? out[i - 4] : 0, up ? up[i] : 0, up && i >= 4 ? up[i - 4] : 0));
        break;
      default:
        return false;
    }
  }
  width = int(w);
  height = int(h);
  return true;
}
