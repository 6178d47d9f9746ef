// PNGs of every kind written by libpng for the tests of the board's picture
// reader, and the pixels a right decode of them gives, known without
// decoding them: each 16-bit value is an 8-bit one repeated, and the colour
// key (black) stands only where the picture is meant to be see-through.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace pngkinds {

enum class Kind { Rgb, Rgba, Grey, GreyAlpha, Palette, PaletteAlpha, RgbTransparentColour, Rgba16, Grey1, Rgb16TransparentColour };

// Kinds whose transparency is a colour key: black, 8 or 16 bits a channel.
inline bool keyed(Kind kind) { return kind == Kind::RgbTransparentColour || kind == Kind::Rgb16TransparentColour; }

// A picture of `w` x `h` whose pixels vary everywhere, with transparent and
// half-transparent parts where the kind has alpha, in colours the kind holds.
inline QImage pattern(Kind kind, int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = (x * 37 + y * 11) & 255, g = (x * 5 + y * 59) & 255, b = (x * y * 3 + 17) & 255;
      int a = 255;
      if (kind == Kind::Rgba || kind == Kind::GreyAlpha || kind == Kind::Rgba16) a = (x * 29 + y * 7) % 4 == 0 ? 0 : (x + y * 13) & 255;
      if (kind == Kind::Grey || kind == Kind::GreyAlpha) g = b = r;
      if (kind == Kind::Grey1) r = g = b = (x + y) % 3 ? 255 : 0;
      if (kind == Kind::Palette || kind == Kind::PaletteAlpha) {
        const int i = (x / 3 + y / 2) % 6;
        r = i * 40;
        g = 250 - i * 30;
        b = (i * 77) & 255;
        if (kind == Kind::PaletteAlpha) a = i == 0 ? 0 : i == 1 ? 128 : 255;
      }
      if (keyed(kind) && (x + y) % 5 == 0) r = g = b = 0, a = 0;
      image.setPixel(x, y, qRgba(r, g, b, a));
    }
  return image;
}

inline void writeData(png_structp png, png_bytep data, png_size_t n) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), int(n));
}

// The picture as a PNG of `kind`, written by libpng so that every colour type,
// depth and Adam7 interlacing can be had.
inline QByteArray encode(const QImage& image, Kind kind, bool interlaced) {
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return QByteArray();
  }
  png_set_write_fn(png, &out, writeData, nullptr);
  const int w = image.width(), h = image.height();
  int type = PNG_COLOR_TYPE_RGB, depth = 8;
  switch (kind) {
    case Kind::Rgba: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case Kind::Rgba16: type = PNG_COLOR_TYPE_RGB_ALPHA, depth = 16; break;
    case Kind::Rgb16TransparentColour: depth = 16; break;
    case Kind::Grey: type = PNG_COLOR_TYPE_GRAY; break;
    case Kind::Grey1: type = PNG_COLOR_TYPE_GRAY, depth = 1; break;
    case Kind::GreyAlpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case Kind::Palette:
    case Kind::PaletteAlpha: type = PNG_COLOR_TYPE_PALETTE; break;
    default: break;
  }
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<QRgb> palette;
  const auto indexOf = [&](QRgb c) {
    for (size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == c) return int(i);
    palette.push_back(c);
    return int(palette.size() - 1);
  };
  std::vector<std::vector<unsigned char>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::vector<unsigned char>& row = rows[size_t(y)];
    for (int x = 0; x < w; ++x) {
      const QRgb c = image.pixel(x, y);
      switch (kind) {
        case Kind::Rgb:
        case Kind::RgbTransparentColour: row.insert(row.end(), {uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c))}); break;
        case Kind::Rgba: row.insert(row.end(), {uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), uchar(qAlpha(c))}); break;
        case Kind::Rgba16:
          for (int v : {qRed(c), qGreen(c), qBlue(c), qAlpha(c)}) row.insert(row.end(), {uchar(v), uchar(v)});
          break;
        case Kind::Rgb16TransparentColour:
          for (int v : {qRed(c), qGreen(c), qBlue(c)}) row.insert(row.end(), {uchar(v), uchar(v)});
          break;
        case Kind::Grey: row.push_back(uchar(qRed(c))); break;
        case Kind::GreyAlpha: row.insert(row.end(), {uchar(qRed(c)), uchar(qAlpha(c))}); break;
        case Kind::Palette:
        case Kind::PaletteAlpha: row.push_back(uchar(indexOf(c))); break;
        case Kind::Grey1:
          if (x % 8 == 0) row.push_back(0);
          if (qRed(c)) row.back() |= uchar(0x80 >> (x % 8));
          break;
      }
    }
  }
  if (type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (QRgb c : palette) {
      colours.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
      alphas.push_back(png_byte(qAlpha(c)));
    }
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (kind == Kind::PaletteAlpha) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
  }
  if (keyed(kind)) {
    png_color_16 black{};
    png_set_tRNS(png, info, nullptr, 0, &black);
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The pixels a right decode of `encode(image, kind, ...)` gives,
// premultiplied (each channel times alpha / 255, rounded): the colour key's
// pixels see-through, kinds without alpha opaque.
inline QImage written(const QImage& image, Kind kind) {
  const QImage in = image.convertToFormat(QImage::Format_ARGB32);
  QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
  const bool alpha = kind == Kind::Rgba || kind == Kind::GreyAlpha || kind == Kind::PaletteAlpha ||
                     kind == Kind::Rgba16 || keyed(kind);
  for (int y = 0; y < in.height(); ++y)
    for (int x = 0; x < in.width(); ++x) {
      QRgb c = in.pixel(x, y);
      if (keyed(kind)) c = (c & 0xffffff) == 0 ? 0u : (c | 0xff000000u);
      else if (!alpha) c |= 0xff000000u;
      const int a = qAlpha(c);
      const auto times = [a](int v) { return (v * a * 2 + 255) / 510; };
      out.setPixel(x, y, qRgba(times(qRed(c)), times(qGreen(c)), times(qBlue(c)), a));
    }
  return out;
}

// A chunk of `type` holding `data`, its CRC right.
inline QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray c;
  for (int shift : {24, 16, 8, 0}) c.append(char((data.size() >> shift) & 0xff));
  c.append(type, 4);
  c.append(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4));
  for (int shift : {24, 16, 8, 0}) c.append(char((crc >> shift) & 0xff));
  return c;
}

// `png` with a text chunk of `bytes` bytes between its header and its pixels.
inline QByteArray withTextBefore(const QByteArray& png, int bytes) {
  const int afterHeader = 8 + 25;
  return png.left(afterHeader) + chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(bytes, 'x')) +
         png.mid(afterHeader);
}

// `png` whose closing chunk's CRC is wrong: every pixel is still there.
inline QByteArray withBadEndCrc(const QByteArray& png) {
  QByteArray bad = png;
  bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x5a);
  return bad;
}

// Each pixel the mean of the 2 x 2 it covers, premultiplied.
inline QImage halved(const QImage& full) {
  const QImage f = full.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(f.width() / 2, f.height() / 2, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      int sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const QRgb c = f.pixel(2 * x + dx, 2 * y + dy);
          sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c), sum[3] += qAlpha(c);
        }
      out.setPixel(x, y, qRgba((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4, (sum[3] + 2) / 4));
    }
  return out;
}

// Largest difference of a channel, premultiplied; 1000 for another size.
inline int farthest(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1000;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int most = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
        most = std::max(most, std::abs(d));
    }
  return most;
}

}  // namespace pngkinds
