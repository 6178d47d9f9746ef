#include "board/objects/fast_png.h"

#include <QtEndian>

#include <zlib.h>

namespace {

void appendU32(QByteArray& out, quint32 v) {
  const quint32 be = qToBigEndian(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
  appendU32(out, quint32(data.size()));
  const int start = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
                          uInt(out.size() - start));
  appendU32(out, quint32(crc));
}

}  // namespace

QByteArray encodePngFast(const QImage& source) {
  if (source.isNull()) return QByteArray();
  const QImage image = source.format() == QImage::Format_RGBA8888
                           ? source
                           : source.convertToFormat(QImage::Format_RGBA8888);
  const int w = image.width(), h = image.height();
  const qint64 rowBytes = qint64(w) * 4 + 1;
  QByteArray raw;
  raw.resize(int(rowBytes * h));
  char* dst = raw.data();
  for (int y = 0; y < h; ++y) {
    *dst++ = 0;  // filter: none
    memcpy(dst, image.constScanLine(y), size_t(w) * 4);
    dst += w * 4;
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  QByteArray packed;
  packed.resize(int(packedSize));
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return QByteArray();
  }
  packed.resize(int(packedSize));

  QByteArray header;
  appendU32(header, quint32(w));
  appendU32(header, quint32(h));
  header.append(char(8));  // bit depth
  header.append(char(6));  // RGBA
  header.append(char(0));  // deflate
  header.append(char(0));  // adaptive filtering
  header.append(char(0));  // no interlace

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", QByteArray());
  return png;
}

void writeImageFast(QDataStream& s, const QImage& image) {
  const QByteArray png = encodePngFast(image);
  if (png.isEmpty()) {
    s << qint32(0);
    return;
  }
  s << qint32(1);
  s.writeRawData(png.constData(), png.size());
}
