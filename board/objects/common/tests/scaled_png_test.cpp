// Pictures read straight to a smaller size: every kind of PNG, interlaced
// or not, gives what the toolkit's full-size read averaged over the same
// scaled pixels gives; damaged ones give nothing.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "board/objects/common/scaled_png.h"
#include "testing/support/memory.h"

namespace {

enum class Kind { Rgb, Rgba, Grey, GreyAlpha, Palette, PaletteAlpha, RgbTransparentColour, Rgba16, Grey1 };

// A picture of `w` x `h` whose pixels vary everywhere, with transparent and
// half-transparent parts where the kind has alpha, in colours the kind holds.
QImage pattern(Kind kind, int w, int h) {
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
      if (kind == Kind::RgbTransparentColour && (x + y) % 5 == 0) r = g = b = 0, a = 0;
      image.setPixel(x, y, qRgba(r, g, b, a));
    }
  return image;
}

void writeData(png_structp png, png_bytep data, png_size_t n) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), int(n));
}

// The picture as a PNG of `kind`, written by libpng so that every colour type,
// depth and Adam7 interlacing can be had.
QByteArray encode(const QImage& image, Kind kind, bool interlaced) {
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
  if (kind == Kind::RgbTransparentColour) {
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

// The toolkit's full-size read, premultiplied, each scaled pixel the
// rounded mean of the picture's pixels s with s * n / N in it.
QImage expected(const QByteArray& png, const QSize& scaled, const QRect& clip) {
  const QImage full = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int W = full.width(), H = full.height();
  QImage out(clip.size(), QImage::Format_ARGB32_Premultiplied);
  for (int oy = clip.top(); oy <= clip.bottom(); ++oy)
    for (int ox = clip.left(); ox <= clip.right(); ++ox) {
      double sum[4] = {0, 0, 0, 0};
      int n = 0;
      for (int y = 0; y < H; ++y) {
        if (qint64(y) * scaled.height() / H != oy) continue;
        for (int x = 0; x < W; ++x) {
          if (qint64(x) * scaled.width() / W != ox) continue;
          const QRgb c = full.pixel(x, y);
          sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c), sum[3] += qAlpha(c);
          ++n;
        }
      }
      const auto mean = [&](int c) { return n ? int(sum[c] / n + 0.5) : 0; };
      out.setPixel(ox - clip.left(), oy - clip.top(), qRgba(mean(0), mean(1), mean(2), mean(3)));
    }
  return out;
}

// Largest difference of one channel between two pictures of one size, or
// 1000 when their sizes differ.
int difference(const QImage& ours, const QImage& theirs) {
  if (ours.size() != theirs.size()) return 1000;
  const QImage a = ours.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = theirs.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
        most = qMax(most, std::abs(d));
    }
  return most;
}

struct KindCase {
  const char* name;
  Kind kind;
  bool alpha;  // the picture read has alpha
  int tolerance;
};

const KindCase kKinds[] = {
    {"rgb", Kind::Rgb, false, 1},
    {"rgba", Kind::Rgba, true, 1},
    {"grey", Kind::Grey, false, 1},
    {"grey_alpha", Kind::GreyAlpha, true, 1},
    {"palette", Kind::Palette, false, 1},
    {"palette_alpha", Kind::PaletteAlpha, true, 1},
    {"rgb_transparent_colour", Kind::RgbTransparentColour, true, 1},
    // Sixteen bits are cut to eight, where the toolkit rounds them.
    {"rgba16", Kind::Rgba16, true, 2},
    {"grey_one_bit", Kind::Grey1, false, 1},
};

struct SizeCase {
  const char* name;
  QSize scaled;
  QRect clip;
};

// Of a 37 x 23 picture: sides that do not divide, a clip, one pixel, full size.
const SizeCase kSizes[] = {
    {"whole_picture", QSize(37, 23), QRect()},
    {"full_size_part", QSize(37, 23), QRect(5, 3, 20, 11)},
    {"uneven", QSize(11, 7), QRect()},
    {"uneven_part", QSize(11, 7), QRect(2, 1, 6, 5)},
    {"one_side_only", QSize(37, 9), QRect()},
    {"one_pixel", QSize(1, 1), QRect()},
};

TEST(ScaledPng, EveryKindAndSizeMatchesTheFullSizeReadAveraged) {
  for (const KindCase& k : kKinds)
    for (bool interlaced : {false, true}) {
      const QByteArray png = encode(pattern(k.kind, 37, 23), k.kind, interlaced);
      ASSERT_FALSE(png.isEmpty()) << k.name;
      for (const SizeCase& s : kSizes)
        for (bool whole : {true, false}) {
          SCOPED_TRACE(testing::Message() << k.name << (interlaced ? " interlaced " : " ") << s.name
                                          << (whole ? " whole stream" : " up to the clip"));
          const QImage ours = readScaledPng(png, QSize(37, 23), s.scaled, s.clip, whole);
          ASSERT_FALSE(ours.isNull());
          EXPECT_EQ(ours.format(), k.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
          const QRect clip = s.clip.isEmpty() ? QRect(QPoint(0, 0), s.scaled) : s.clip;
          EXPECT_LE(difference(ours, expected(png, s.scaled, clip)), k.tolerance);
        }
    }
}

TEST(ScaledPng, DamagedPicturesAndWrongSizesGiveNothing) {
  const QByteArray good = encode(pattern(Kind::Rgba, 37, 23), Kind::Rgba, false);
  const QByteArray interlaced = encode(pattern(Kind::Rgba, 37, 23), Kind::Rgba, true);
  const int idat = good.indexOf("IDAT");
  ASSERT_GT(idat, 0);
  QByteArray badCrc = good;
  badCrc[idat + 10] = char(badCrc[idat + 10] ^ 0x55);
  struct Case {
    const char* name;
    QByteArray png;
    QSize full, scaled;
    QRect clip;
  } cases[] = {
      {"empty", QByteArray(), QSize(37, 23), QSize(10, 10), QRect()},
      {"not a png", QByteArray(300, 'x'), QSize(37, 23), QSize(10, 10), QRect()},
      {"header only", good.left(40), QSize(37, 23), QSize(10, 10), QRect()},
      {"rows cut short", good.left(idat + 30), QSize(37, 23), QSize(10, 10), QRect()},
      {"interlaced rows cut short", interlaced.left(interlaced.size() - 40), QSize(37, 23), QSize(10, 10), QRect()},
      {"a rows chunk damaged", badCrc, QSize(37, 23), QSize(10, 10), QRect()},
      {"another size than expected", good, QSize(36, 23), QSize(10, 10), QRect()},
      {"scaled larger than the picture", good, QSize(37, 23), QSize(38, 23), QRect()},
      {"clip outside the scaled picture", good, QSize(37, 23), QSize(10, 10), QRect(5, 5, 6, 2)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(readScaledPng(c.png, c.full, c.scaled, c.clip, true).isNull()) << c.name;
}

TEST(ScaledPng, AReadUpToTheClipStopsThereAndOneOfTheWholeStreamChecksTheRest) {
  // Rows cut after the first third: the clip over the top rows is whole when
  // reading stops there, and a read of the whole stream finds the damage.
  const QImage picture = pattern(Kind::Rgb, 64, 300);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG", 100);
  }
  const QByteArray cut = png.left(png.indexOf("IDAT") + png.size() / 3);
  const QRect top(0, 0, 32, 10);
  const QImage early = readScaledPng(cut, QSize(64, 300), QSize(32, 150), top, false);
  ASSERT_FALSE(early.isNull());
  EXPECT_LE(difference(early, expected(png, QSize(32, 150), top)), 1);
  EXPECT_TRUE(readScaledPng(cut, QSize(64, 300), QSize(32, 150), top, true).isNull());
}

// Ancillary chunks stream by without being kept: a large one that is whole
// costs no memory, and one that declares more than the picture holds (a
// damaged length) is no allocation of that size, nor the time to clear it.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(ScaledPng, AncillaryChunksStreamByWithoutBeingKept) {
  const QByteArray png = encode(pattern(Kind::Rgba, 37, 23), Kind::Rgba, false);
  const int afterHeader = 8 + 25;
  const auto chunk = [](const char* type, const QByteArray& data) {
    QByteArray c;
    for (int shift : {24, 16, 8, 0}) c.append(char((data.size() >> shift) & 0xff));
    c.append(type, 4);
    c.append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4));
    for (int shift : {24, 16, 8, 0}) c.append(char((crc >> shift) & 0xff));
    return c;
  };
  const QByteArray large = png.left(afterHeader) + chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(48 << 20, 'x')) +
                           png.mid(afterHeader);
  // Found by fuzzing: a text chunk of 0x4c4c4c4c bytes where the picture ends.
  const QByteArray declared = png.left(afterHeader) + QByteArray("\x4c\x4c\x4c\x4ctEXtdate", 12);
  const QImage plain = readScaledPng(png, QSize(37, 23), QSize(11, 7), QRect(), true);
  ASSERT_FALSE(plain.isNull());
  ASSERT_TRUE(testsupport::ResetPeak());
  const double before = testsupport::StatusMiB("VmRSS");
  ASSERT_GT(before, 0);
  EXPECT_EQ(readScaledPng(large, QSize(37, 23), QSize(11, 7), QRect(), true), plain);
  EXPECT_TRUE(readScaledPng(declared, QSize(37, 23), QSize(11, 7), QRect(), true).isNull());
  EXPECT_LT(testsupport::StatusMiB("VmHWM") - before, 16) << "MiB at the peak";
}
#endif

}  // namespace
