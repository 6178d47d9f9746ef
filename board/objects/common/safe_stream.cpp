#include "board/objects/common/safe_stream.h"

#include "board/objects/common/file_helpers.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr quint32 kNullMarker = 0xFFFFFFFFu;
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint64 kMaxNameChars = 1024;

bool isFiniteValue(double v) { return std::isfinite(v); }

// Reads exactly n raw bytes; a short read leaves ReadPastEnd.
bool readRaw(QDataStream& s, char* data, qint64 n) {
  if (!ok(s)) return false;
  while (n > 0) {
    const int part = int(qMin<qint64>(n, kChunk));
    if (s.readRawData(data, part) != part) {
      s.setStatus(QDataStream::ReadPastEnd);
      return false;
    }
    data += part;
    n -= part;
  }
  return true;
}

bool skipRaw(QDataStream& s, qint64 n) {
  if (!ok(s)) return false;
  while (n > 0) {
    const int part = int(qMin<qint64>(n, kChunk));
    if (s.skipRawData(part) != part) {
      s.setStatus(QDataStream::ReadPastEnd);
      return false;
    }
    n -= part;
  }
  return true;
}

// Reads `len` bytes into a buffer that `resize(total)` grows and returns.
// When the bytes left are known (and already checked) it is sized at once;
// on a sequential device it grows by chunks as the bytes arrive, so a false
// length costs no more memory than the data actually sent.
template <typename Resize>
bool readGrowing(QDataStream& s, qint64 len, Resize resize) {
  const qint64 step = bytesRemaining(s) < 0 ? kChunk : len;
  qint64 done = 0;
  while (done < len) {
    const qint64 part = qMin(step, len - done);
    char* base = resize(done + part);
    if (!readRaw(s, base + done, part)) return false;
    done += part;
  }
  return true;
}

quint32 be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Reads a Qt length prefix (quint32, 0xFFFFFFFF = null) bounded by `maxBytes`
// and by what remains. `isNull` tells the null form apart from empty.
bool readLength(QDataStream& s, qint64 maxBytes, qint64& len, bool& isNull) {
  quint32 raw = 0;
  if (!readValue(s, raw)) return false;
  isNull = raw == kNullMarker;
  len = isNull ? 0 : qint64(raw);
  if (len > maxBytes || !fitsRemaining(s, len)) {
    markCorrupt(s);
    return false;
  }
  return true;
}

template <typename Container>
bool readPointContainer(QDataStream& s, Container& out, qint64 maxPoints) {
  return readList(s, out, maxPoints, 16, [](QDataStream& st, QPointF& p) { return readPoint(st, p); });
}

}  // namespace

// --- Set-up and status -----------------------------------------------------------

void setupBoardStream(QDataStream& s) {
  s.setVersion(QDataStream::Qt_5_3);
  s.setByteOrder(QDataStream::BigEndian);
  s.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

BoardDataStream::BoardDataStream(QIODevice* device) : QDataStream(device) { setupBoardStream(*this); }
BoardDataStream::BoardDataStream(const QByteArray& bytes) : QDataStream(bytes) { setupBoardStream(*this); }
BoardDataStream::BoardDataStream(QByteArray* bytes, QIODevice::OpenMode mode) : QDataStream(bytes, mode) {
  setupBoardStream(*this);
}

void markCorrupt(QDataStream& s) {
  if (s.status() == QDataStream::Ok) s.setStatus(QDataStream::ReadCorruptData);
}

qint64 bytesRemaining(const QDataStream& s) {
  QIODevice* d = s.device();
  if (!d) return 0;
  if (d->isSequential()) return -1;
  return qMax<qint64>(0, d->size() - d->pos());
}

bool fitsRemaining(const QDataStream& s, qint64 bytes) {
  if (bytes < 0) return false;
  const qint64 left = bytesRemaining(s);
  return left < 0 || bytes <= left;
}

// --- Fixed-size fields ---------------------------------------------------------------

bool readFinite(QDataStream& s, double& v) {
  double t = 0;
  if (!readValue(s, t)) return false;
  if (!isFiniteValue(t)) {
    markCorrupt(s);
    return false;
  }
  v = t;
  return true;
}

bool readPoint(QDataStream& s, QPointF& p) {
  double x = 0, y = 0;
  if (!readFinite(s, x) || !readFinite(s, y)) return false;
  p = QPointF(x, y);
  return true;
}

bool readSize(QDataStream& s, QSizeF& size) {
  double w = 0, h = 0;
  if (!readFinite(s, w) || !readFinite(s, h)) return false;
  size = QSizeF(w, h);
  return true;
}

bool readRect(QDataStream& s, QRectF& r) {
  double x = 0, y = 0, w = 0, h = 0;
  if (!readFinite(s, x) || !readFinite(s, y) || !readFinite(s, w) || !readFinite(s, h)) return false;
  r = QRectF(x, y, w, h);
  return true;
}

bool readIntPoint(QDataStream& s, QPoint& p) {
  qint32 x = 0, y = 0;
  if (!readValue(s, x) || !readValue(s, y)) return false;
  p = QPoint(x, y);
  return true;
}

bool readIntSize(QDataStream& s, QSize& size) {
  qint32 w = 0, h = 0;
  if (!readValue(s, w) || !readValue(s, h)) return false;
  size = QSize(w, h);
  return true;
}

bool readIntRect(QDataStream& s, QRect& r) {
  qint32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!readValue(s, x1) || !readValue(s, y1) || !readValue(s, x2) || !readValue(s, y2)) return false;
  r = QRect(QPoint(x1, y1), QPoint(x2, y2));
  return true;
}

bool readColor(QDataStream& s, QColor& c) {
  // Qt's form: qint8 spec, then five quint16 (alpha, three components, pad).
  char raw[11];
  if (!readRaw(s, raw, sizeof raw)) return false;
  const qint8 spec = qint8(raw[0]);
  if (spec < QColor::Invalid || spec > QColor::ExtendedRgb) {
    markCorrupt(s);
    return false;
  }
  QDataStream in(QByteArray(raw, sizeof raw));
  in.setVersion(s.version());
  in.setByteOrder(s.byteOrder());
  QColor t;
  in >> t;
  if (in.status() != QDataStream::Ok) {
    markCorrupt(s);
    return false;
  }
  c = t;
  return true;
}

bool readTransform(QDataStream& s, QTransform& t) {
  double m[9];
  for (double& v : m)
    if (!readFinite(s, v)) return false;
  t = QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  return true;
}

bool readMatrix(QDataStream& s, QTransform& t) {
  double m[6];
  for (double& v : m)
    if (!readFinite(s, v)) return false;
  t = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
  return true;
}

void writeMatrix(QDataStream& s, const QTransform& t) {
  s << double(t.m11()) << double(t.m12()) << double(t.m21()) << double(t.m22()) << double(t.dx())
    << double(t.dy());
}

bool readFont(QDataStream& s, QFont& f) {
  if (!ok(s)) return false;
  // The family name leads; Qt reads it incrementally, but bound it first.
  QIODevice* d = s.device();
  if (!d) {
    markCorrupt(s);
    return false;
  }
  const QByteArray head = d->peek(4);
  if (head.size() < 4) {
    s.setStatus(QDataStream::ReadPastEnd);
    return false;
  }
  const quint32 famBytes = s.byteOrder() == QDataStream::BigEndian
                               ? be32(head.constData())
                               : qFromLittleEndian<quint32>(head.constData());
  if (famBytes != kNullMarker && (famBytes > 2 * 1024 || (famBytes & 1) || !fitsRemaining(s, 4 + qint64(famBytes)))) {
    markCorrupt(s);
    return false;
  }
  QFont t;
  s >> t;
  if (!ok(s)) return false;
  const double pt = t.pointSizeF();
  const int px = t.pixelSize();
  const bool ptOk = pt == -1.0 || (pt > 0 && pt <= StreamLimits::kMaxFontSize);
  const bool pxOk = px == -1 || (px > 0 && px <= StreamLimits::kMaxFontSize);
  if (!ptOk || !pxOk) {
    markCorrupt(s);
    return false;
  }
  f = t;
  return true;
}

// --- Variable-size fields -----------------------------------------------------------------

bool readString(QDataStream& s, QString& str, qint64 maxChars) {
  qint64 len = 0;
  bool isNull = false;
  if (!readLength(s, 2 * maxChars, len, isNull)) return false;
  if (isNull) {
    str = QString();
    return true;
  }
  if (len & 1) {
    markCorrupt(s);
    return false;
  }
  QString t;
  if (!readGrowing(s, len, [&t](qint64 bytes) {
        t.resize(int(bytes / 2));
        return reinterpret_cast<char*>(t.data());
      }))
    return false;
  const bool swap = (s.byteOrder() == QDataStream::BigEndian) != (QSysInfo::ByteOrder == QSysInfo::BigEndian);
  if (swap) {
    for (QChar& c : t) c = QChar(qbswap(c.unicode()));
  }
  str = t;
  return true;
}

bool readBytes(QDataStream& s, QByteArray& bytes, qint64 maxBytes) {
  qint64 len = 0;
  bool isNull = false;
  if (!readLength(s, maxBytes, len, isNull)) return false;
  if (isNull) {
    bytes = QByteArray();
    return true;
  }
  QByteArray t;
  if (!readGrowing(s, len, [&t](qint64 bytes) {
        t.resize(int(bytes));
        return t.data();
      }))
    return false;
  bytes = t;
  return true;
}

bool readStrings(QDataStream& s, QStringList& list, qint64 maxCount) {
  return readList(s, list, maxCount, 4, [](QDataStream& st, QString& str) { return readString(st, str); });
}

bool readCount(QDataStream& s, int& count, qint64 cap, qint64 minItemBytes) {
  qint32 n = 0;
  if (!readValue(s, n)) return false;
  if (n < 0 || n > cap || !fitsRemaining(s, qint64(n) * qMax<qint64>(0, minItemBytes))) {
    markCorrupt(s);
    return false;
  }
  count = n;
  return true;
}

bool readPath(QDataStream& s, QPainterPath& path, qint64 maxElements) {
  // Each element is qint32 type + two doubles.
  constexpr qint64 kElementBytes = 4 + 8 + 8;
  int n = 0;
  if (!readCount(s, n, maxElements, kElementBytes)) return false;
  if (n == 0) {
    path = QPainterPath();
    return true;
  }
  // Validate into a clean copy in Qt's own form, then let Qt build the path
  // from it, so the element list comes back exactly as it was written.
  QByteArray clean;
  clean.reserve(int(qMin<qint64>(qint64(n) * kElementBytes + 8, 64 * 1024 * 1024)));
  QDataStream out(&clean, QIODevice::WriteOnly);
  out.setVersion(s.version());
  out.setByteOrder(s.byteOrder());
  out.setFloatingPointPrecision(s.floatingPointPrecision());
  out << qint32(n);
  std::vector<quint8> types;
  types.reserve(size_t(n));
  int curveData = 0;  // data elements still owed to the last curve element
  for (int i = 0; i < n; ++i) {
    qint32 type = -1;
    double x = 0, y = 0;
    if (!readValue(s, type) || !readFinite(s, x) || !readFinite(s, y)) return false;
    bool good = type >= QPainterPath::MoveToElement && type <= QPainterPath::CurveToDataElement;
    if (good) {
      if (i == 0) good = type == QPainterPath::MoveToElement;
      else if (curveData > 0) good = type == QPainterPath::CurveToDataElement;
      else good = type != QPainterPath::CurveToDataElement;
    }
    if (!good) {
      markCorrupt(s);
      return false;
    }
    if (type == QPainterPath::CurveToElement) curveData = 2;
    else if (type == QPainterPath::CurveToDataElement) --curveData;
    types.push_back(quint8(type));
    out << type << x << y;
  }
  qint32 cStart = 0, fillRule = 0;
  if (!readValue(s, cStart) || !readValue(s, fillRule)) return false;
  if (curveData != 0 || cStart < 0 || cStart >= n || types[size_t(cStart)] != QPainterPath::MoveToElement ||
      (fillRule != Qt::OddEvenFill && fillRule != Qt::WindingFill)) {
    markCorrupt(s);
    return false;
  }
  out << cStart << fillRule;
  QDataStream in(clean);
  in.setVersion(s.version());
  in.setByteOrder(s.byteOrder());
  in.setFloatingPointPrecision(s.floatingPointPrecision());
  QPainterPath t;
  in >> t;
  if (in.status() != QDataStream::Ok) {
    markCorrupt(s);
    return false;
  }
  path = t;
  return true;
}

void writePath(QDataStream& s, const QPainterPath& path) { s << path; }

bool readPoints(QDataStream& s, QVector<QPointF>& points, qint64 maxPoints) {
  return readPointContainer(s, points, maxPoints);
}

bool readPoints(QDataStream& s, QList<QPointF>& points, qint64 maxPoints) {
  return readPointContainer(s, points, maxPoints);
}

bool readPolygon(QDataStream& s, QPolygonF& polygon, qint64 maxPoints) {
  QVector<QPointF> v;
  if (!readPoints(s, v, maxPoints)) return false;
  polygon = QPolygonF(v);
  return true;
}

// --- Pictures ----------------------------------------------------------------------------------

bool readImage(QDataStream& s, QImage& image) {
  qint32 marker = 0;
  if (!readValue(s, marker)) return false;
  if (marker == 0) {
    image = QImage();
    return true;
  }
  if (marker != 1) {
    markCorrupt(s);
    return false;
  }
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  QByteArray png(8, Qt::Uninitialized);
  if (!readRaw(s, png.data(), 8)) return false;
  if (memcmp(png.constData(), kSignature, 8) != 0) {
    markCorrupt(s);
    return false;
  }
  // Walk the chunks up to IEND: the stream holds no length for the picture,
  // so this is also how far it reaches.
  bool first = true;
  for (;;) {
    char head[8];
    if (!readRaw(s, head, 8)) return false;
    const quint32 len = be32(head);
    const QByteArray type(head + 4, 4);
    if (len > 0x7FFFFFFFu || png.size() + 12 + qint64(len) > StreamLimits::kMaxPngBytes ||
        !fitsRemaining(s, qint64(len) + 4)) {
      markCorrupt(s);
      return false;
    }
    if (first) {
      if (type != "IHDR" || len != 13) {
        markCorrupt(s);
        return false;
      }
    }
    const int at = png.size();
    png.append(head, 8);
    const int dataAt = png.size();
    if (!readGrowing(s, qint64(len) + 4, [&png, dataAt](qint64 bytes) {
          png.resize(dataAt + int(bytes));
          return png.data() + dataAt;
        }))
      return false;
    if (first) {
      const quint32 w = be32(png.constData() + at + 8);
      const quint32 h = be32(png.constData() + at + 12);
      if (w == 0 || h == 0 || w > quint32(StreamLimits::kMaxImageSide) || h > quint32(StreamLimits::kMaxImageSide) ||
          qint64(w) * qint64(h) > StreamLimits::kMaxImagePixels) {
        markCorrupt(s);
        return false;
      }
      first = false;
    }
    if (type == "IEND") break;
  }
  QBuffer buffer(&png);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > StreamLimits::kMaxImageSide || size.height() > StreamLimits::kMaxImageSide ||
      qint64(size.width()) * size.height() > StreamLimits::kMaxImagePixels) {
    markCorrupt(s);
    return false;
  }
  QImage t = reader.read();
  if (t.isNull()) {
    markCorrupt(s);
    return false;
  }
  image = t;
  return true;
}

bool readPixmap(QDataStream& s, QPixmap& pixmap) {
  QImage image;
  if (!readImage(s, image)) return false;
  pixmap = QPixmap::fromImage(image);
  return true;
}

void writeImage(QDataStream& s, const QImage& image) {
  if (image.isNull()) {
    s << qint32(0);
    return;
  }
  s << qint32(1);
  QImageWriter writer(s.device(), "png");
  if (!writer.write(image)) s.setStatus(QDataStream::WriteFailed);
}

void writePixmap(QDataStream& s, const QPixmap& pixmap) { writeImage(s, pixmap.toImage()); }

// --- Embedded files -------------------------------------------------------------------------------

bool isSafeEmbeddedName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) return false;
  return name.toUtf8().size() <= 255;
}

bool ensurePrivateFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray p = QFile::encodeName(path);
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;  // a link or not a folder
  struct stat st;
  bool good = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (good && (st.st_mode & 077) != 0) good = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return good;
}

QString privateTempRoot() {
  const QString root = QDir::tempPath() + QStringLiteral("/zev-") + QString::number(::geteuid());
  return ensurePrivateFolder(root) ? root : QString();
}

bool writeEmbeddedFile(QDataStream& s, const QString& path) {
  QFile f(path);
  const bool readable = f.open(QIODevice::ReadOnly) && f.size() <= StreamLimits::kMaxByteArray;
  if (!readable) {
    s << QString(QLatin1String("")) << QByteArray("");
    return false;
  }
  s << fileNameOf(path);
  // Streamed so a large video is never held in memory twice; a file that
  // shrinks meanwhile is padded to the length already written.
  const qint64 size = f.size();
  s << quint32(size);
  QByteArray buf;
  qint64 left = size;
  while (left > 0) {
    buf = f.read(qMin(left, kChunk));
    if (buf.isEmpty()) buf = QByteArray(int(qMin(left, kChunk)), '\0');
    if (buf.size() > left) buf.truncate(int(left));
    if (s.writeRawData(buf.constData(), buf.size()) != buf.size()) {
      s.setStatus(QDataStream::WriteFailed);
      return false;
    }
    left -= buf.size();
  }
  return true;
}

bool writeEmbeddedFileWithFlag(QDataStream& s, const QString& path) {
  QFile f(path);
  const bool readable = f.open(QIODevice::ReadOnly) && f.size() <= StreamLimits::kMaxByteArray;
  f.close();
  s << readable;
  if (readable) return writeEmbeddedFile(s, path);
  return false;
}

bool readEmbeddedFile(QDataStream& s, const QString& privateRoot, QString& restoredPath) {
  restoredPath.clear();
  QString name;
  if (!readString(s, name, kMaxNameChars)) return false;
  qint64 len = 0;
  bool isNull = false;
  if (!readLength(s, StreamLimits::kMaxByteArray, len, isNull)) return false;

  int dirFd = -1;
  QString folder;
  if (isSafeEmbeddedName(name) && ensurePrivateFolder(privateRoot)) {
    QByteArray tmpl = QFile::encodeName(privateRoot + QStringLiteral("/restore-XXXXXX"));
    if (::mkdtemp(tmpl.data())) {
      folder = QFile::decodeName(tmpl);
      dirFd = ::open(tmpl.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  int fd = -1;
  if (dirFd >= 0) {
    fd = ::openat(dirFd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
  }
  if (fd < 0) {
    if (dirFd >= 0) ::close(dirFd);
    if (!folder.isEmpty()) ::rmdir(QFile::encodeName(folder).constData());
    return skipRaw(s, len);
  }

  bool written = true;
  std::vector<char> buf(size_t(qMin(len, kChunk)));
  qint64 left = len;
  bool streamOk = true;
  while (left > 0) {
    const qint64 part = qMin(left, kChunk);
    if (!readRaw(s, buf.data(), part)) {
      streamOk = false;
      break;
    }
    const char* p = buf.data();
    qint64 rest = part;
    while (written && rest > 0) {
      const ssize_t w = ::write(fd, p, size_t(rest));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        written = false;
        break;
      }
      p += w;
      rest -= w;
    }
    left -= part;
  }
  if (::close(fd) != 0) written = false;
  const QByteArray encodedName = QFile::encodeName(name);
  if (!streamOk || !written) {
    ::unlinkat(dirFd, encodedName.constData(), 0);
    ::close(dirFd);
    ::rmdir(QFile::encodeName(folder).constData());
    return streamOk;
  }
  ::close(dirFd);
  restoredPath = folder + QLatin1Char('/') + name;
  return true;
}

bool readEmbeddedFile(QDataStream& s, QString& restoredPath) {
  return readEmbeddedFile(s, privateTempRoot(), restoredPath);
}
