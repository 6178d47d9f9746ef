// Large, mostly flat RGB or RGBA pictures written straight as PNG, row by row, so
// that a test can make pictures of 8192 x 8192 that are a few hundred KB on
// disk without ever holding their pixels. Interlaced (Adam7) on request,
// which Qt's own writer does not do.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QColor>
#include <QRect>
#include <QVector>
#include <QtEndian>

#include <vector>

#include <zlib.h>

namespace bigpng {

// A flat picture of colour `ground` with rectangles of their own colours,
// later ones over earlier ones. With `alpha`, written with an alpha channel
// (the colours' own alpha), else as RGB.
struct Picture {
  int width = 0;
  int height = 0;
  QColor ground;
  QVector<QPair<QRect, QColor>> blocks;
  bool alpha = false;

  int channels() const { return alpha ? 4 : 3; }
  QRgb at(int x, int y) const {
    QRgb c = ground.rgba();
    for (const auto& b : blocks)
      if (b.first.contains(x, y)) c = b.second.rgba();
    return c;
  }
  void row(int y, std::vector<unsigned char>& out) const {
    const int n = channels();
    out.resize(size_t(width) * n);
    const auto put = [&](int x, QRgb c) {
      unsigned char* p = &out[size_t(x) * n];
      p[0] = uchar(qRed(c));
      p[1] = uchar(qGreen(c));
      p[2] = uchar(qBlue(c));
      if (n == 4) p[3] = uchar(qAlpha(c));
    };
    const QRgb g = ground.rgba();
    for (int x = 0; x < width; ++x) put(x, g);
    for (const auto& b : blocks) {
      if (y < b.first.top() || y > b.first.bottom()) continue;
      const QRgb c = b.second.rgba();
      for (int x = qMax(0, b.first.left()); x <= qMin(width - 1, b.first.right()); ++x) put(x, c);
    }
  }
};

inline void chunk(QByteArray& out, const char* type, const QByteArray& data) {
  uchar len[4];
  qToBigEndian<quint32>(quint32(data.size()), len);
  out.append(reinterpret_cast<const char*>(len), 4);
  const int at = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + at), uInt(out.size() - at));
  uchar c[4];
  qToBigEndian<quint32>(quint32(crc), c);
  out.append(reinterpret_cast<const char*>(c), 4);
}

inline QByteArray encode(const Picture& p, bool interlaced) {
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr(13, 0);
  qToBigEndian<quint32>(quint32(p.width), reinterpret_cast<uchar*>(ihdr.data()));
  qToBigEndian<quint32>(quint32(p.height), reinterpret_cast<uchar*>(ihdr.data()) + 4);
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = p.alpha ? 6 : 2;  // RGBA or RGB
  ihdr[12] = interlaced ? 1 : 0;
  chunk(out, "IHDR", ihdr);

  z_stream z{};
  deflateInit(&z, 9);
  QByteArray idat;
  std::vector<unsigned char> buffer(1 << 16);
  const auto feed = [&](const unsigned char* data, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(n);
    int done = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      done = deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(buffer.data()), int(buffer.size() - z.avail_out));
      if (idat.size() >= (1 << 16)) {
        chunk(out, "IDAT", idat);
        idat.clear();
      }
    } while (z.avail_out == 0 || (flush == Z_FINISH && done != Z_STREAM_END && done != Z_STREAM_ERROR));
  };
  std::vector<unsigned char> full, line;
  const int n = p.channels();
  struct Pass {
    int x0, y0, dx, dy;
  };
  const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                              : std::vector<Pass>{{0, 0, 1, 1}};
  for (const Pass& pass : passes) {
    if (pass.x0 >= p.width) continue;
    for (int y = pass.y0; y < p.height; y += pass.dy) {
      p.row(y, full);
      line.assign(1, 0);  // filter: none
      for (int x = pass.x0; x < p.width; x += pass.dx) line.insert(line.end(), &full[size_t(x) * n], &full[size_t(x) * n] + n);
      feed(line.data(), line.size(), Z_NO_FLUSH);
    }
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  if (!idat.isEmpty()) chunk(out, "IDAT", idat);
  chunk(out, "IEND", QByteArray());
  return out;
}

}  // namespace bigpng

namespace bigpng {

// `bytes` with each copy of the PNG `standIn` in it, in order, replaced by
// the next of `pngs`: a record or document written with small stand-in
// pictures becomes one with the large ones, its layout untouched. The
// number replaced.
inline int replacePictures(QByteArray& bytes, const QByteArray& standIn, const QList<QByteArray>& pngs) {
  int done = 0, from = 0;
  while (done < pngs.size()) {
    const int start = bytes.indexOf(standIn, from);
    if (start < 0) break;
    bytes.replace(start, standIn.size(), pngs.at(done));
    from = start + pngs.at(done).size();
    ++done;
  }
  return done;
}

// A one-pixel picture of an odd colour to stand in, and its PNG as the board
// writes it.
inline QImage standInPicture() {
  QImage one(1, 1, QImage::Format_RGB32);
  one.fill(QColor(3, 1, 4));
  return one;
}
inline QByteArray standInPng() {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  standInPicture().save(&buffer, "png");
  return png;
}

}  // namespace bigpng
