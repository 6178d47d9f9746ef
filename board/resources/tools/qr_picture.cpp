/*
 * Encodes text with libqrencode at error level M in 8-bit mode and paints each dark module as a
 * moduleSize square, black on opaque white with four quiet modules per side: module (x, y) starts
 * at pixel ((x + 4) * moduleSize, (y + 4) * moduleSize).
 */
#include "board/resources/tools/qr_picture.h"

#include <qrencode.h>

#include <memory>

QImage qrPicture(const QByteArray& text, int moduleSize) {
  if (text.isEmpty() || moduleSize < 1) return QImage();
  // Level M: a phone still reads the code with a smudge on the screen.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return QImage();
  constexpr int kQuiet = 4;
  const int n = code->width;
  const int side = (n + 2 * kQuiet) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Bit 0 of each data byte marks a dark module.
      if (!(code->data[y * n + x] & 1)) continue;
      for (int dy = 0; dy < moduleSize; ++dy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + kQuiet) * moduleSize + dy));
        for (int dx = 0; dx < moduleSize; ++dx) line[(x + kQuiet) * moduleSize + dx] = qRgb(0, 0, 0);
      }
    }
  return image;
}
