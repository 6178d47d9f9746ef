// Feeds arbitrary bytes to the row reader that thumbnails use for a stroke's
// kept picture (the bytes come from a document as they were read). Whatever
// it accepts must be whole: the rows it gives are the picture's size, and where
// the toolkit's own decoder reads the picture too, it reads the same pixels.
// (The reader leaves the stream's own checksum to the chunks' CRCs, so a
// crafted stream with a wrong one is read here and refused there.)
#include <QtGui/QImage>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board/objects/fast_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  int w = 0, h = 0;
  std::vector<unsigned char> rows;
  constexpr qint64 kMaxPixels = 1 << 16;
  if (!inflateRgbaPng(bytes, kMaxPixels, w, h, rows)) return 0;
  if (w <= 0 || h <= 0 || qint64(w) * h > kMaxPixels || rows.size() != size_t(w) * size_t(h) * 4) abort();
  const QImage full = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGBA8888);
  if (full.isNull()) return 0;
  if (full.width() != w || full.height() != h) abort();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* ours = rows.data() + (size_t(y) * w + x) * 4;
      const uchar* theirs = full.constScanLine(y) + size_t(x) * 4;
      // Fully transparent pixels may keep any colour in either reader.
      if (ours[3] == 0 && theirs[3] == 0) continue;
      for (int c = 0; c < 4; ++c)
        if (ours[c] != theirs[c]) abort();
    }
  return 0;
}
