// A fast PNG encoder for cached stroke images.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QImage>

#include <vector>

// Encodes the image as an 8-bit RGBA PNG with fast compression. Qt's own
// writer takes about a millisecond per small image, which made saving a page
// of thousands of strokes take seconds; this one is several times faster and
// its output is a plain PNG that any reader decodes. Null for a null image.
QByteArray encodePngFast(const QImage& image);

// The stream form of a picture (qint32 0 for a null image, else 1 and a PNG),
// with the PNG from encodePngFast, written without a copy of its own.
void writeImageFast(QDataStream& stream, const QImage& image);

// The rows of a PNG as encodePngFast writes it (8-bit RGBA, not interlaced,
// any row filter), unfiltered into `rows`: height rows of width * 4 bytes
// (straight RGBA). False for any other PNG, a damaged one (a chunk's CRC, a
// broken deflate stream; the stream's own checksum is not read, the CRCs
// cover its bytes) or one of more than maxPixels: a full decoder must read those.
// Reuses one inflate state per thread.
bool inflateRgbaPng(const QByteArray& png, qint64 maxPixels, int& width, int& height, std::vector<unsigned char>& rows);
