// Pictures read straight to their size, full size included: every kind of
// PNG, interlaced or not, gives the pixels it was written with averaged over
// the same scaled pixels; damaged ones give nothing; the size comes from the
// header alone.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "board/objects/common/scaled_png.h"
#include "board/objects/common/tests/png_kinds.h"
#include "testing/support/memory.h"

namespace {

using namespace pngkinds;

// The picture's own pixels (premultiplied, at full size), each scaled pixel
// the rounded mean of the pixels s with s * n / N in it.
QImage expected(const QImage& written, const QSize& scaled, const QRect& clip) {
  const QImage full = written.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    {"rgb16_transparent_colour", Kind::Rgb16TransparentColour, true, 1},
    {"rgba16", Kind::Rgba16, true, 1},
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

TEST(ScaledPng, EveryKindAndSizeMatchesThePixelsWrittenAveraged) {
  for (const KindCase& k : kKinds)
    for (bool interlaced : {false, true}) {
      const QImage picture = pattern(k.kind, 37, 23);
      const QByteArray png = encode(picture, k.kind, interlaced);
      ASSERT_FALSE(png.isEmpty()) << k.name;
      for (const SizeCase& s : kSizes)
        for (bool whole : {true, false}) {
          SCOPED_TRACE(testing::Message() << k.name << (interlaced ? " interlaced " : " ") << s.name
                                          << (whole ? " whole stream" : " up to the clip"));
          const QImage ours = readScaledPng(png, QSize(37, 23), s.scaled, s.clip, whole);
          ASSERT_FALSE(ours.isNull());
          EXPECT_EQ(ours.format(), k.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
          const QRect clip = s.clip.isEmpty() ? QRect(QPoint(0, 0), s.scaled) : s.clip;
          EXPECT_LE(difference(ours, expected(written(picture, k.kind), s.scaled, clip)), k.tolerance);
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
  EXPECT_LE(difference(early, expected(picture, QSize(32, 150), top)), 1);
  EXPECT_TRUE(readScaledPng(cut, QSize(64, 300), QSize(32, 150), top, true).isNull());
}

// At full size the reader gives the very pixels written, whatever follows
// them: a closing chunk whose CRC is wrong, a large text chunk before them.
TEST(ScaledPng, AtFullSizeEveryKindIsThePixelsItWasWrittenWith) {
  for (const KindCase& k : kKinds)
    for (bool interlaced : {false, true}) {
      const QImage picture = pattern(k.kind, 37, 23);
      const QByteArray png = encode(picture, k.kind, interlaced);
      const std::pair<const char*, QByteArray> forms[] = {
          {"as written", png}, {"closing CRC wrong", withBadEndCrc(png)}, {"text before", withTextBefore(png, 5000)}};
      for (const auto& [form, bytes] : forms) {
        SCOPED_TRACE(testing::Message() << k.name << (interlaced ? " interlaced " : " ") << form);
        const QImage ours = readWholePng(bytes, QSize(37, 23));
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(difference(ours, written(picture, k.kind)), 0);
      }
    }
}

// The size is read from the signature and the header chunk alone, so that a
// large chunk after it costs nothing; a header that is not whole and right
// gives no size.
TEST(ScaledPng, TheSizeComesFromTheHeaderAlone) {
  const QByteArray png = encode(pattern(Kind::Rgba, 37, 23), Kind::Rgba, false);
  QByteArray header = png.mid(16, 13);
  header.replace(0, 4, QByteArray(4, '\0'));
  const QByteArray zeroWide = png.left(8) + chunk("IHDR", header) + png.mid(33);
  QByteArray badCrc = png;
  badCrc[20] = char(badCrc[20] ^ 1);
  struct Case {
    const char* name;
    QByteArray bytes;
    QSize size;
  } cases[] = {
      {"a picture", png, QSize(37, 23)},
      {"48 MiB of text before the pixels", withTextBefore(png, 48 << 20), QSize(37, 23)},
      {"closing CRC wrong", withBadEndCrc(png), QSize(37, 23)},
      {"the header alone", png.left(33), QSize(37, 23)},
      {"the header cut short", png.left(32), QSize()},
      {"its CRC wrong", badCrc, QSize()},
      {"no width", zeroWide, QSize()},
      {"another chunk first", png.left(8) + chunk("tEXt", "a") + png.mid(8), QSize()},
      {"not a png", QByteArray(300, 'x'), QSize()},
      {"empty", QByteArray(), QSize()},
  };
  for (const Case& c : cases) EXPECT_EQ(pngSize(c.bytes), c.size) << c.name;
}

// Ancillary chunks stream by without being kept: a large one that is whole
// costs no memory, and one that declares more than the picture holds (a
// damaged length) is no allocation of that size, nor the time to clear it.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(ScaledPng, AncillaryChunksStreamByWithoutBeingKept) {
  const QByteArray png = encode(pattern(Kind::Rgba, 37, 23), Kind::Rgba, false);
  const int afterHeader = 8 + 25;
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
