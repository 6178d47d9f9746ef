// A PNG read straight to a smaller size, row by row as the rows come out of
// the stream, so that a picture of 8192 x 8192 shown in a small rect costs
// neither its 256 MiB of full-size pixels nor a second pass to scale them.
// Interlaced pictures too: each pass's pixels go straight to the scaled
// pixel they fall in, where the toolkit's reader first builds the whole
// picture. The board reads every PNG it holds this way, at full size too,
// so that the screen and an export never show one picture two ways.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QImage>

// The part `clip` (empty for all of it) of the picture `png` scaled to
// `scaled`, each scaled pixel the average of the picture's pixels that fall
// in it (weighted by their alpha). `full` is the size the caller expects the
// picture to have: another size gives a null image, as does a PNG that does
// not decode, a `scaled` larger than `full` on either side, or a clip
// outside it. ARGB32_Premultiplied where the picture has alpha (a channel or
// a transparent colour), else RGB32.
// `wholeStream`: the rows after the clip are read and checked too, so that
// a picture damaged anywhere gives null; else reading stops after the
// clip's last row.
QImage readScaledPng(const QByteArray& png, const QSize& full, const QSize& scaled, const QRect& clip,
                     bool wholeStream);

// The whole picture at its own size, through the same reader: what every
// draw of it shows, whatever the scale. Null as readScaledPng gives it.
inline QImage readWholePng(const QByteArray& png, const QSize& full) {
  return readScaledPng(png, full, full, QRect(), true);
}

// Whether `bytes` begin with the PNG signature.
bool isPng(const QByteArray& bytes);

// The size the picture's header declares, read from its first 33 bytes
// alone (the signature and the header chunk, its CRC checked), however
// large the chunks after it; invalid when those are not a PNG's.
QSize pngSize(const QByteArray& png);
