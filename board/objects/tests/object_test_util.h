// Helpers for the object tests: streams, byte fixtures, rendering.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"

namespace testutil {

inline QByteArray writeBytes(const BaseObject* object) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  writeObject(out, object);
  return bytes;
}

// readObject on the bytes; also reports whether the stream ended OK and at its end.
inline std::unique_ptr<BaseObject> readBytes(const QByteArray& bytes, bool* streamOk = nullptr,
                                             bool* atEnd = nullptr) {
  BoardDataStream in(bytes);
  std::unique_ptr<BaseObject> object(readObject(in));
  if (streamOk) *streamOk = in.status() == QDataStream::Ok;
  if (atEnd) *atEnd = in.atEnd();
  return object;
}

// Big-endian bytes built field by field, independent of QDataStream, so a
// fixture pins the record's layout.
class Bytes {
 public:
  Bytes& i32(qint32 v) { return raw(qToBigEndian(v)); }
  Bytes& u32(quint32 v) { return raw(qToBigEndian(v)); }
  Bytes& u16(quint16 v) { return raw(qToBigEndian(v)); }
  Bytes& i8(qint8 v) { return raw(v); }
  Bytes& boolean(bool v) { return raw(static_cast<quint8>(v ? 1 : 0)); }
  Bytes& f64(double v) {
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    return raw(qToBigEndian(bits));
  }
  Bytes& point(double x, double y) { return f64(x).f64(y); }
  Bytes& rect(double x, double y, double w, double h) { return f64(x).f64(y).f64(w).f64(h); }
  // QColor in RGB form: the form byte 1, then alpha, red, green, blue, pad as 16-bit.
  Bytes& rgb(int r, int g, int b, int a = 255) {
    return i8(1).u16(a * 257).u16(r * 257).u16(g * 257).u16(b * 257).u16(0);
  }
  Bytes& nullString() { return u32(0xFFFFFFFFu); }
  Bytes& string(const QString& s) {
    u32(s.size() * 2);
    for (QChar c : s) u16(c.unicode());
    return *this;
  }
  Bytes& emptyPath() { return i32(0); }
  Bytes& nullImage() { return i32(0); }
  Bytes& identityMatrix() { return f64(1).f64(0).f64(0).f64(1).f64(0).f64(0); }
  QByteArray bytes() const { return data_; }

 private:
  template <typename T>
  Bytes& raw(T v) {
    data_.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return *this;
  }
  QByteArray data_;
};

// Paints the item (with its own transform and position) into a transparent image.
inline QImage render(BaseObject* object, QSize size = QSize(400, 300)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setTransform(object->sceneTransform());
  QStyleOptionGraphicsItem option;
  object->paint(&painter, &option, nullptr);
  return image;
}

// Keeps a probe's picture for a person to look at when ZEV_PROBE_DIR names a folder.
inline void saveProbe(const QString& name, const QImage& image) {
  const QByteArray dir = qgetenv("ZEV_PROBE_DIR");
  if (dir.isEmpty()) return;
  QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::white);
  QPainter painter(&shown);
  painter.drawImage(0, 0, image);
  painter.end();
  shown.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The largest difference of any channel between two images of one size.
inline int maxDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) return 256;
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                        std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
  }
  return worst;
}

inline int alphaAt(const QImage& image, QPointF p) { return qAlpha(image.pixel(p.toPoint())); }

inline int inkedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) n += qAlpha(line[x]) != 0;
  }
  return n;
}

// A whole, decodable w x h PNG in one-bit grey, all black: a few bytes per
// row, so a picture of gigapixels costs kilobytes here, as in a forged record.
inline QByteArray blankPng(quint32 w, quint32 h) {
  auto crc = [](const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes) {
      c ^= quint8(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](QByteArray& b, quint32 v) {
    for (int i = 3; i >= 0; --i) b.append(char(v >> (8 * i)));
  };
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const QByteArray& data) {
    be32(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    be32(out, crc(body));
  };
  QByteArray ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += QByteArray("\x01\x00\x00\x00\x00", 5);  // depth 1, grey
  chunk("IHDR", ihdr);
  const QByteArray rows(int(h) * int(1 + (w + 7) / 8), '\0');  // filter 0, black pixels
  chunk("IDAT", qCompress(rows, 9).mid(4));                    // zlib's own stream, without Qt's length
  chunk("IEND", QByteArray());
  return out;
}

}  // namespace testutil
