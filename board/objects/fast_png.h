// A fast PNG encoder for cached stroke images.
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QImage>

// Encodes the image as an 8-bit RGBA PNG with fast compression. Qt's own
// writer takes about a millisecond per small image, which made saving a page
// of thousands of strokes take seconds; this one is several times faster and
// its output is a plain PNG that any reader decodes. Null for a null image.
QByteArray encodePngFast(const QImage& image);

// The stream form of a picture (qint32 0 for a null image, else 1 and a PNG),
// with the PNG from encodePngFast, written without a copy of its own.
void writeImageFast(QDataStream& stream, const QImage& image);
