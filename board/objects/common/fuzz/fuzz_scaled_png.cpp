// Feeds arbitrary bytes to the reader that takes pictures straight to their
// size, full size included (every export's draw). Whatever it gives must be
// whole: the clip's size, pixels a premultiplied picture can hold, and a
// read that stops after the clip gives the same pixels as one of the whole
// stream; a picture that decodes has the size its header read gives.
#include <QtGui/QImage>

#include <cstdint>
#include <cstdlib>

#include "board/objects/common/scaled_png.h"

namespace {

void check(const QImage& image, const QRect& clip) {
  if (image.isNull()) return;
  if (image.size() != clip.size()) abort();
  if (image.format() == QImage::Format_RGB32) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) abort();
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int a = qAlpha(line[x]);
      if (qRed(line[x]) > a || qGreen(line[x]) > a || qBlue(line[x]) > a) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The size the header claims, as the caller takes it from the header.
  if (size < 24) return 0;
  const auto word = [&](size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
  };
  const uint32_t w = word(16), h = word(20);
  if (w == 0 || h == 0 || w > 4096 || h > 4096 || uint64_t(w) * h > (1u << 16)) return 0;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  const QSize full{int(w), int(h)};
  const QSize half{int((w + 1) / 2), int((h + 2) / 3)};
  const QRect parts[] = {QRect(QPoint(0, 0), full), QRect(0, 0, int((w + 1) / 2), int((h + 1) / 2)),
                         QRect(QPoint(0, 0), half)};
  const QSize scales[] = {full, full, half};
  for (int i = 0; i < 3; ++i) {
    const QImage whole = readScaledPng(bytes, full, scales[i], parts[i], true);
    const QImage early = readScaledPng(bytes, full, scales[i], parts[i], false);
    check(whole, parts[i]);
    check(early, parts[i]);
    if (!whole.isNull() && early != whole) abort();
    // The first is the full-size read an export makes.
    if (i == 0 && !whole.isNull() && (readWholePng(bytes, full) != whole || pngSize(bytes) != full)) abort();
  }
  return 0;
}
