#include "board/objects/common/safe_stream.h"

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/scaled_png.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cerrno>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr quint32 kNullMarker = 0xFFFFFFFFu;
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint64 kMaxNameChars = 1024;
// A font's family name in a record, for the reader and the writer.
constexpr qint64 kMaxFontFamilyChars = 1024;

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

// Bytes of a double on this stream (Qt reads 4 under single precision).
int realBytes(const QDataStream& s) {
  return s.version() >= QDataStream::Qt_4_6 && s.floatingPointPrecision() == QDataStream::SinglePrecision ? 4 : 8;
}

// Decodes fixed-size fields of a block read raw, in the stream's byte order
// and precision.
struct RawDecoder {
  bool big;
  int real;
  explicit RawDecoder(const QDataStream& s)
      : big(s.byteOrder() == QDataStream::BigEndian), real(realBytes(s)) {}
  qint32 int32(const char* p) const {
    return qint32(big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p));
  }
  double real64(const char* p) const {
    if (real == 4) {
      const quint32 u = big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
      float f;
      memcpy(&f, &u, sizeof f);
      return f;
    }
    const quint64 u = big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
  }
};

// Reads up to `len` bytes of a block into `buf` from offset `at`, and returns
// how many came. With the size known (and already checked) the buffer is
// sized at once; on a sequential device it grows as the bytes arrive, so a
// false count costs no more memory than the data actually sent. A short read
// leaves the stream at ReadPastEnd.
qint64 readRawBlock(QDataStream& s, QByteArray& buf, int at, qint64 len) {
  const qint64 step = bytesRemaining(s) < 0 ? kChunk : len;
  qint64 done = 0;
  while (done < len) {
    const int part = int(qMin(step, len - done));
    buf.resize(at + int(done) + part);
    const int got = s.readRawData(buf.data() + at + done, part);
    if (got > 0) done += got;
    if (got != part) {
      buf.resize(at + int(done));
      s.setStatus(QDataStream::ReadPastEnd);
      break;
    }
  }
  return done;
}

// The block came short, yet a field before the cut was already bad: reading
// field by field would have stopped there, with the stream corrupt.
void corruptBeforeEnd(QDataStream& s) {
  s.resetStatus();
  s.setStatus(QDataStream::ReadCorruptData);
}

// Point lists: the whole block is read raw and checked in memory, with the
// same outcome as reading point by point (the first non-finite coordinate
// before the data runs out marks the stream corrupt; running out first
// leaves ReadPastEnd).
template <typename Container>
bool readPointContainer(QDataStream& s, Container& out, qint64 maxPoints) {
  constexpr qint64 kMinPointBytes = 16;
  if (!ok(s)) return false;
  quint32 n = 0;
  s >> n;
  if (!ok(s)) return false;
  if (qint64(n) > maxPoints || !fitsRemaining(s, qint64(n) * kMinPointBytes)) {
    markCorrupt(s);
    return false;
  }
  const RawDecoder dec(s);
  const qint64 pointBytes = 2 * dec.real;
  QByteArray raw;
  const qint64 got = readRawBlock(s, raw, 0, qint64(n) * pointBytes);
  const char* p = raw.constData();
  const qint64 whole = got / pointBytes;
  Container tmp;
  tmp.reserve(int(whole));
  // Complete inside a record: a bad point costs only the record.
  const bool soft = whole == qint64(n) && inRecord(s);
  for (qint64 i = 0; i < whole; ++i, p += pointBytes) {
    double x = dec.real64(p), y = dec.real64(p + dec.real);
    if (!isFiniteValue(x) || !isFiniteValue(y)) {
      if (soft) {
        markDamaged(s);
        tmp.append(QPointF(isFiniteValue(x) ? x : 0.0, isFiniteValue(y) ? y : 0.0));
        continue;
      }
      if (ok(s)) markCorrupt(s);
      else corruptBeforeEnd(s);
      return false;
    }
    tmp.append(QPointF(x, y));
  }
  if (whole < qint64(n)) {
    // A partial point: its x, when all there, is still checked first.
    if (got - whole * pointBytes >= dec.real && !isFiniteValue(dec.real64(p))) corruptBeforeEnd(s);
    return false;
  }
  out = std::move(tmp);
  return true;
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

namespace {
thread_local FixedSizeScope* gSizes = nullptr;
}  // namespace

FixedSizeScope::FixedSizeScope(const QDataStream& s) : stream_(&s), outer_(gSizes) {
  QIODevice* d = s.device();
  if (d && !d->isSequential()) size_ = d->size();
  gSizes = this;
}

FixedSizeScope::~FixedSizeScope() { gSizes = outer_; }

qint64 bytesRemaining(const QDataStream& s) {
  QIODevice* d = s.device();
  if (!d) return 0;
  if (d->isSequential()) return -1;
  for (FixedSizeScope* f = gSizes; f; f = f->outer_)
    if (f->stream_ == &s && f->size_ >= 0) return qMax<qint64>(0, f->size_ - d->pos());
  return qMax<qint64>(0, d->size() - d->pos());
}

bool fitsRemaining(const QDataStream& s, qint64 bytes) {
  if (bytes < 0) return false;
  const qint64 left = bytesRemaining(s);
  return left < 0 || bytes <= left;
}

// --- Records ---------------------------------------------------------------------------

namespace {
thread_local RecordScope* gRecords = nullptr;
thread_local DropCounter* gCounters = nullptr;
}  // namespace

RecordScope::RecordScope(QDataStream& s) : stream_(&s), outer_(gRecords) { gRecords = this; }
RecordScope::~RecordScope() { gRecords = outer_; }

bool markDamaged(QDataStream& s) {
  if (!ok(s)) return false;
  for (RecordScope* r = gRecords; r; r = r->outer_) {
    if (r->stream_ == &s) {
      r->damaged_ = true;
      return true;
    }
  }
  markCorrupt(s);
  return false;
}

bool inRecord(const QDataStream& s) {
  for (RecordScope* r = gRecords; r; r = r->outer_)
    if (r->stream_ == &s) return true;
  return false;
}

DropCounter::DropCounter(QDataStream& s) : stream_(&s), outer_(gCounters) { gCounters = this; }
DropCounter::~DropCounter() { gCounters = outer_; }

void noteDropped(QDataStream& s) {
  for (DropCounter* c = gCounters; c; c = c->outer_)
    if (c->stream_ == &s) ++c->count_;
}

// --- Writing within the readers' limits ------------------------------------------------

namespace {
thread_local WriteLimits* gWriteLimits = nullptr;
}  // namespace

WriteLimits::WriteLimits(const QDataStream& s) : stream_(&s), outer_(gWriteLimits) { gWriteLimits = this; }
WriteLimits::~WriteLimits() { gWriteLimits = outer_; }

void refuseWrite(QDataStream& s, const QString& reason) {
  if (s.status() != QDataStream::Ok) return;  // the first failure stays
  s.setStatus(QDataStream::WriteFailed);
  for (WriteLimits* w = gWriteLimits; w; w = w->outer_) {
    if (w->stream_ == &s) {
      if (w->reason_.isEmpty()) w->reason_ = reason;
      return;
    }
  }
}

QString overLimitText(const QString& what, qint64 count, qint64 cap) {
  return translateText(691, QStringLiteral("%1: %2, more than the %3 a lesson can hold"))
      .arg(what)
      .arg(count)
      .arg(cap);
}

QString farGeometryText() {
  return translateText(692, QStringLiteral("An object lies farther from its page than a lesson can hold"));
}

bool writeCount(QDataStream& s, qint64 count, qint64 cap, LimitName what) {
  if (count > cap) {
    refuseWrite(s, overLimitText(what(), count, cap));
    return false;
  }
  s << qint32(count);
  return true;
}

bool writeString(QDataStream& s, const QString& str, qint64 maxChars, LimitName what) {
  if (str.size() > maxChars) {
    refuseWrite(s, overLimitText(what(), str.size(), maxChars));
    return false;
  }
  s << str;
  return true;
}

// --- Fixed-size fields ---------------------------------------------------------------

bool plausibleGeometry(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

bool plausibleGeometry(const QPointF& p, double limit) {
  return plausibleGeometry(p.x(), limit) && plausibleGeometry(p.y(), limit);
}

bool plausibleGeometry(const QRectF& r, double limit) {
  return plausibleGeometry(r.topLeft(), limit) && plausibleGeometry(r.width(), limit) &&
         plausibleGeometry(r.height(), limit);
}

bool plausibleGeometry(const QPainterPath& path, double limit) {
  for (int i = 0, n = path.elementCount(); i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!plausibleGeometry(e.x, limit) || !plausibleGeometry(e.y, limit)) return false;
  }
  return true;
}

bool plausibleGeometry(const QTransform& t, double limit) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!plausibleGeometry(v, limit)) return false;
  return true;
}

bool readFinite(QDataStream& s, double& v) {
  double t = 0;
  if (!readValue(s, t)) return false;
  if (!isFiniteValue(t)) {
    if (!markDamaged(s)) return false;
    t = 0;
  }
  v = t;
  return true;
}

bool readCoordinate(QDataStream& s, double& v) {
  double t = 0;
  if (!readValue(s, t)) return false;
  if (!plausibleGeometry(t)) {
    if (!markDamaged(s)) return false;
    t = 0;
  }
  v = t;
  return true;
}

bool readPoint(QDataStream& s, QPointF& p) {
  double x = 0, y = 0;
  if (!readCoordinate(s, x) || !readCoordinate(s, y)) return false;
  p = QPointF(x, y);
  return true;
}

bool readSize(QDataStream& s, QSizeF& size) {
  double w = 0, h = 0;
  if (!readCoordinate(s, w) || !readCoordinate(s, h)) return false;
  size = QSizeF(w, h);
  return true;
}

bool readRect(QDataStream& s, QRectF& r) {
  double x = 0, y = 0, w = 0, h = 0;
  if (!readCoordinate(s, x) || !readCoordinate(s, y) || !readCoordinate(s, w) || !readCoordinate(s, h)) return false;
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
    if (!markDamaged(s)) return false;
    c = QColor();
    return true;
  }
  QDataStream in(QByteArray(raw, sizeof raw));
  in.setVersion(s.version());
  in.setByteOrder(s.byteOrder());
  QColor t;
  in >> t;
  if (in.status() != QDataStream::Ok) {
    if (!markDamaged(s)) return false;
    t = QColor();
  }
  c = t;
  return true;
}

bool readTransform(QDataStream& s, QTransform& t) {
  double m[9];
  for (double& v : m)
    if (!readCoordinate(s, v)) return false;
  t = QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  return true;
}

bool readMatrix(QDataStream& s, QTransform& t) {
  double m[6];
  for (double& v : m)
    if (!readCoordinate(s, v)) return false;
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
  if (famBytes != kNullMarker && (famBytes > 2 * kMaxFontFamilyChars || (famBytes & 1) ||
                                  !fitsRemaining(s, 4 + qint64(famBytes)))) {
    markCorrupt(s);
    return false;
  }
  QFont t;
  s >> t;
  if (!ok(s)) return false;
  if (!fontSizeWithinLimits(t)) return markDamaged(s);
  f = t;
  return true;
}

void writeFont(QDataStream& s, const QFont& f) {
  // A name the reader cannot bound would cost the rest of the lesson, a
  // size it drops the object.
  if (f.family().size() > kMaxFontFamilyChars) {
    refuseWrite(s, overLimitText(translateText(730, QStringLiteral("Characters of one font's name")),
                                 f.family().size(), kMaxFontFamilyChars));
    return;
  }
  if (!fontSizeWithinLimits(f)) {
    refuseWrite(s, translateText(731, QStringLiteral("A font larger than a lesson can hold")));
    return;
  }
  s << f;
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
    // Whole UTF-16 units only; inside a record the bytes are passed over.
    if (!inRecord(s)) {
      markCorrupt(s);
      return false;
    }
    if (!skipRaw(s, len)) return false;
    markDamaged(s);
    str = QString();
    return true;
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

namespace {

// Builds the path through QPainterPath's own functions, element by element,
// which is many times faster than letting Qt parse the bytes again. Those
// functions merge or drop some elements (a move after a move, a line or curve
// onto the point before), so a dropped one is added through a distinct point
// first and then moved into place. Only lists where the result is certain to
// match what Qt's reader builds come here: no move after a move, the subpath
// start on the last move, no coordinate Qt's reader would refuse.
bool buildPath(const char* p, int n, const RawDecoder& dec, int elementBytes, Qt::FillRule fill,
               QPainterPath& out) {
  QPainterPath t;
  t.reserve(n);
  auto at = [&](int i) {
    const char* e = p + qint64(i) * elementBytes;
    return QPointF(dec.real64(e + 4), dec.real64(e + 4 + dec.real));
  };
  // A point no fuzzy comparison can take for `last` or for the subpath start.
  auto distinct = [](QPointF last, QPointF start) {
    return QPointF(2 * qMax(qAbs(last.x()), qAbs(start.x())) + 1, 0);
  };
  int start = 0;  // the current subpath's move
  for (int i = 0; i < n;) {
    const qint32 type = dec.int32(p + qint64(i) * elementBytes);
    const int before = t.elementCount();
    const QPointF pt = at(i);
    if (type == QPainterPath::MoveToElement) {
      t.moveTo(pt);
      start = i;
      if (t.elementCount() != i + 1) return false;
      ++i;
    } else if (type == QPainterPath::LineToElement) {
      t.lineTo(pt);
      if (t.elementCount() == before) {
        t.lineTo(distinct(at(i - 1), at(start)));
        t.setElementPositionAt(i, pt.x(), pt.y());
      }
      ++i;
    } else {
      const QPointF c2 = at(i + 1), end = at(i + 2);
      t.cubicTo(pt, c2, end);
      if (t.elementCount() == before) {
        t.cubicTo(distinct(at(i - 1), at(start)), c2, end);
        t.setElementPositionAt(i, pt.x(), pt.y());
      }
      i += 3;
    }
    if (t.elementCount() != i) return false;
  }
  t.setFillRule(fill);
  // Qt's own reader leaves none of the hints the building functions set.
  t.setElementPositionAt(0, t.elementAt(0).x, t.elementAt(0).y);
  out = t;
  return true;
}

}  // namespace

bool readPath(QDataStream& s, QPainterPath& path, qint64 maxElements) { return readPathOrRecord(s, path, nullptr, maxElements); }

bool readPathOrRecord(QDataStream& s, QPainterPath& path, QByteArray* record, qint64 maxElements) {
  if (record) record->clear();
  // Each element is qint32 type + two doubles.
  constexpr qint64 kElementBytes = 4 + 8 + 8;
  int n = 0;
  if (!readCount(s, n, maxElements, kElementBytes)) return false;
  if (n == 0) {
    path = QPainterPath();
    return true;
  }
  // The elements are read as one block and checked in memory, with the same
  // outcome as reading field by field: the first bad field before the data
  // runs out marks the stream corrupt, running out first leaves ReadPastEnd.
  // The block keeps Qt's form (count, elements, subpath start, fill rule) so
  // Qt can still read it where building the path directly would not match.
  const RawDecoder dec(s);
  const int elementBytes = 4 + 2 * dec.real;
  const qint64 elementsBytes = qint64(n) * elementBytes;
  QByteArray block(4, Qt::Uninitialized);
  const qint64 got = readRawBlock(s, block, 4, elementsBytes);
  const char* p = block.constData() + 4;
  int curveData = 0;  // data elements still owed to the last curve element
  bool moveAfterMove = false, outlandish = false, farOff = false;
  int lastMove = -1;
  qint32 prevType = -1;
  // Complete inside a record: a bad element costs only the record, once the
  // tail is read too.
  const bool soft = got == elementsBytes && inRecord(s);
  bool bad = false;
  for (int i = 0; i < n && !bad; ++i) {
    const qint64 left = got - qint64(i) * elementBytes;
    const char* e = p + qint64(i) * elementBytes;
    if (left < elementBytes) {
      // Cut short: a whole type and x, with x not finite, still fails first.
      if (left >= 4 + dec.real && !isFiniteValue(dec.real64(e + 4))) corruptBeforeEnd(s);
      return false;
    }
    const qint32 type = dec.int32(e);
    const double x = dec.real64(e + 4), y = dec.real64(e + 4 + dec.real);
    bool good = isFiniteValue(x) && isFiniteValue(y) && type >= QPainterPath::MoveToElement &&
                type <= QPainterPath::CurveToDataElement;
    if (good) {
      if (i == 0) good = type == QPainterPath::MoveToElement;
      else if (curveData > 0) good = type == QPainterPath::CurveToDataElement;
      else good = type != QPainterPath::CurveToDataElement;
    }
    if (!good) {
      if (soft) {
        bad = true;
        break;
      }
      if (ok(s)) markCorrupt(s);
      else corruptBeforeEnd(s);
      return false;
    }
    if (type == QPainterPath::CurveToElement) curveData = 2;
    else if (type == QPainterPath::CurveToDataElement) --curveData;
    if (type == QPainterPath::MoveToElement) {
      moveAfterMove = moveAfterMove || prevType == QPainterPath::MoveToElement;
      lastMove = i;
    }
    // Qt's reader empties a path holding a coordinate beyond about 1e128.
    outlandish = outlandish || qAbs(x) > 1e100 || qAbs(y) > 1e100;
    farOff = farOff || !plausibleGeometry(x) || !plausibleGeometry(y);
    prevType = type;
  }
  if (!ok(s)) return false;
  char tail[8];
  if (!readRaw(s, tail, sizeof tail)) return false;
  const qint32 cStart = dec.int32(tail), fillRule = dec.int32(tail + 4);
  if (bad || curveData != 0 || cStart < 0 || cStart >= n ||
      dec.int32(p + qint64(cStart) * elementBytes) != QPainterPath::MoveToElement ||
      (fillRule != Qt::OddEvenFill && fillRule != Qt::WindingFill)) {
    if (!markDamaged(s)) return false;
    path = QPainterPath();
    return true;
  }
  if (!moveAfterMove && !outlandish && cStart == lastMove) {
    // The path as writePath writes it: kept as these bytes, built when needed.
    // A path far outside any page is built now, for its record to refuse.
    if (record && dec.big && dec.real == 8 && !farOff) {
      const qint32 count = qToBigEndian<qint32>(n);
      memcpy(block.data(), &count, 4);
      block.append(tail, sizeof tail);
      block.squeeze();  // kept: no room to grow
      *record = block;
      path = QPainterPath();
      return true;
    }
    if (buildPath(p, n, dec, elementBytes, Qt::FillRule(fillRule), path)) return true;
  }

  const qint32 count = dec.big ? qToBigEndian<qint32>(n) : qToLittleEndian<qint32>(n);
  memcpy(block.data(), &count, 4);
  block.append(tail, sizeof tail);
  QDataStream in(block);
  in.setVersion(s.version());
  in.setByteOrder(s.byteOrder());
  in.setFloatingPointPrecision(s.floatingPointPrecision());
  QPainterPath t;
  in >> t;
  if (in.status() != QDataStream::Ok) {
    if (!markDamaged(s)) return false;
    t = QPainterPath();
  }
  path = t;
  return true;
}

namespace {

// A field block in the stream's own form, written with one call: a path of
// a few hundred elements field by field costs a device write per field.
class RawEncoder {
 public:
  explicit RawEncoder(std::vector<char>& buf) : buf_(buf) { buf_.clear(); }
  void int32(qint32 v) { put(qToBigEndian(v)); }
  void real(double v) {
    quint64 bits;
    memcpy(&bits, &v, sizeof bits);
    put(qToBigEndian(bits));
  }
  void flush(QDataStream& s) const { s.writeRawData(buf_.data(), int(buf_.size())); }

 private:
  template <typename T>
  void put(T v) {
    const size_t at = buf_.size();
    buf_.resize(at + sizeof v);
    memcpy(buf_.data() + at, &v, sizeof v);
  }
  std::vector<char>& buf_;
};

std::vector<char>& encodeBuffer() {
  thread_local std::vector<char> buf;
  if (buf.capacity() > (size_t(4) << 20)) std::vector<char>().swap(buf);
  return buf;
}

// Whether fields can go out as raw big-endian doubles, Qt's form of this stream.
bool plainForm(const QDataStream& s) {
  return s.device() && s.byteOrder() == QDataStream::BigEndian &&
         s.floatingPointPrecision() == QDataStream::DoublePrecision;
}

}  // namespace

bool pathRecordFits(const QDataStream& s) { return plainForm(s); }

QPainterPath pathFromRecord(const QByteArray& record) {
  if (record.isEmpty()) return QPainterPath();
  BoardDataStream in(record);
  QPainterPath path;
  if (!readPath(in, path, std::numeric_limits<int>::max()) || !ok(in)) return QPainterPath();
  return path;
}

void writePath(QDataStream& s, const QPainterPath& path) {
  const int n = path.elementCount();
  if (n > StreamLimits::kMaxPathElements) {
    refuseWrite(s, overLimitText(translateText(693, QStringLiteral("Elements of one outline")), n,
                                 StreamLimits::kMaxPathElements));
    return;
  }
  if (!plainForm(s) || n > (1 << 24)) {
    s << path;
    return;
  }
  if (path.isEmpty()) {
    s << qint32(0);
    return;
  }
  RawEncoder out(encodeBuffer());
  out.int32(n);
  int lastMove = 0;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement && i > 0) {
      // Qt's current subpath starts at the last move, except for the move it
      // adds itself (a line after closeSubpath), which starts where the last
      // element ends and leaves the start behind. Such a path goes through Qt.
      const QPainterPath::Element& before = path.elementAt(i - 1);
      if (before.x == e.x && before.y == e.y) {
        s << path;
        return;
      }
      lastMove = i;
    }
    out.int32(int(e.type));
    out.real(e.x);
    out.real(e.y);
  }
  out.int32(lastMove);
  out.int32(int(path.fillRule()));
  out.flush(s);
}

namespace {
template <typename Container>
void writePointContainer(QDataStream& s, const Container& points) {
  if (points.size() > StreamLimits::kMaxPoints) {
    refuseWrite(s, overLimitText(translateText(694, QStringLiteral("Points of one stroke")), points.size(),
                                 StreamLimits::kMaxPoints));
    return;
  }
  if (!plainForm(s) || points.size() > (1 << 24)) {
    s << points;
    return;
  }
  RawEncoder out(encodeBuffer());
  out.int32(points.size());
  for (const QPointF& p : points) {
    out.real(p.x());
    out.real(p.y());
  }
  out.flush(s);
}
}  // namespace

void writePoints(QDataStream& s, const QList<QPointF>& points) { writePointContainer(s, points); }

void writePoints(QDataStream& s, const QVector<QPointF>& points) { writePointContainer(s, points); }

QPainterPath compactPath(const QPainterPath& path) {
  if (path.isEmpty()) return QPainterPath();
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    writePath(out, path);
  }
  BoardDataStream in(bytes);
  QPainterPath copy;
  // Our reader refuses what a file may not hold (a coordinate that is not
  // finite): such a path stays as it is.
  if (!readPath(in, copy, std::numeric_limits<int>::max()) || !ok(in)) return path;
  return copy;
}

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

bool readImage(QDataStream& s, QImage& image) { return readImage(s, image, QSize()); }

namespace {

enum class PngFate { Null, Decode, OverCaps, OverBound };

// Reads the picture's marker and walks its PNG chunks to IEND, keeping the
// bytes of one to decode in `png`. False when the stream failed.
bool walkPicture(QDataStream& s, QByteArray& png, const QSize& bound, PngFate& result) {
  result = PngFate::Null;
  qint32 marker = 0;
  if (!readValue(s, marker)) return false;
  if (marker == 0) return true;
  if (marker != 1) {
    markCorrupt(s);
    return false;
  }
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  png.resize(8);
  if (!readRaw(s, png.data(), 8)) return false;
  if (memcmp(png.constData(), kSignature, 8) != 0) {
    markCorrupt(s);
    return false;
  }
  // Walk the chunks up to IEND: the stream holds no length for the picture,
  // so this is also how far it reaches. A picture that will not be decoded
  // (over the caps inside a record, or over the caller's bound) is still
  // walked to its end, its chunks passed over rather than kept.
  PngFate fate = PngFate::Decode;
  constexpr PngFate Decode = PngFate::Decode, OverCaps = PngFate::OverCaps, OverBound = PngFate::OverBound;
  qint64 total = png.size();
  bool first = true;
  for (;;) {
    char head[8];
    if (!readRaw(s, head, 8)) return false;
    const quint32 len = be32(head);
    const QByteArray type(head + 4, 4);
    if (len > 0x7FFFFFFFu || total + 12 + qint64(len) > StreamLimits::kMaxPngBytes ||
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
    total += 12 + qint64(len);
    if (fate != Decode) {
      if (!skipRaw(s, qint64(len) + 4)) return false;
    } else {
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
        const bool overCaps = !pictureWithinLimits(qint64(w), qint64(h));
        if (bound.isValid() && (overCaps || qint64(w) > bound.width() || qint64(h) > bound.height())) {
          // A picture the caller makes again: refused for any reason, it is
          // only passed over.
          fate = OverBound;
        } else if (overCaps) {
          if (!inRecord(s)) {
            markCorrupt(s);
            return false;
          }
          fate = OverCaps;
        }
        if (fate != Decode) png.clear();
      }
    }
    first = false;
    if (type == "IEND") break;
  }
  result = fate;
  return true;
}

}  // namespace

bool readPng(QDataStream& s, QByteArray& png, const QSize& bound, bool* passedOver) {
  if (passedOver) *passedOver = false;
  png.clear();
  PngFate fate = PngFate::Null;
  if (!walkPicture(s, png, bound, fate)) return false;
  if (fate == PngFate::OverCaps) {
    png.clear();
    markDamaged(s);
    return true;
  }
  if (fate != PngFate::Decode) {
    if (passedOver) *passedOver = fate == PngFate::OverBound;
    png.clear();
    return true;
  }
  png.squeeze();
  return true;
}

bool readImage(QDataStream& s, QImage& image, const QSize& bound, bool* passedOver) {
  if (passedOver) *passedOver = false;
  QByteArray png;
  PngFate fate = PngFate::Null;
  if (!walkPicture(s, png, bound, fate)) return false;
  if (fate == PngFate::Null) {
    image = QImage();
    return true;
  }
  if (fate == PngFate::OverBound) {
    if (passedOver) *passedOver = true;
    image = QImage();
    return true;
  }
  if (fate == PngFate::OverCaps) {
    markDamaged(s);
    image = QImage();
    return true;
  }
  image = decodePng(png);
  if (image.isNull()) {
    // The chunks were all there: only this picture is bad, and one that
    // can be made again is only passed over.
    if (bound.isValid()) {
      if (passedOver) *passedOver = true;
      return true;
    }
    if (!markDamaged(s)) return false;
  }
  return true;
}

QImage decodePng(const QByteArray& png) {
  // The size from the header alone, then the board's one PNG reader.
  const QSize size = pngSize(png);
  if (!size.isValid() || !pictureWithinLimits(size)) return QImage();
  return readWholePng(png, size);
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
  // One the reader would refuse is not written.
  if (!pictureWithinLimits(image.size())) {
    refuseWrite(s, translateText(695, QStringLiteral("A picture larger than a lesson can hold")));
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
  QByteArray p = QFile::encodeName(path);
  // "link/" names what the link points to, and O_NOFOLLOW would not stop it.
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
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

namespace {

// The file an embedded file's bytes were read from, open for as long as a
// path holds bytes in it. Used only while it is the same file, unchanged.
struct HeldFileSource {
  int fd = -1;
  struct stat identity {};
  ~HeldFileSource() {
    if (fd >= 0) ::close(fd);
  }
  bool unchanged() const {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_dev == identity.st_dev && now.st_ino == identity.st_ino &&
           now.st_size == identity.st_size && now.st_mtim.tv_sec == identity.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == identity.st_mtim.tv_nsec;
  }
};

// Where a path's embedded bytes are: in a file at an offset, or in memory.
struct HeldBytes {
  std::shared_ptr<HeldFileSource> file;
  qint64 offset = 0;
  qint64 length = 0;
  QByteArray memory;
  bool nowhere = false;  // a restore that failed with its bytes kept nowhere
  bool readable() const { return file ? file->unchanged() : !nowhere && memory.size() == length; }
};

struct EmbeddingRecord {
  std::mutex lock;
  QSet<QString> paths;
  QHash<QString, HeldBytes> held;
  qint64 heldMemory = 0;
  qint64 heldMemoryBound = 256 * 1024 * 1024;
};

EmbeddingRecord& embeddingRecord() {
  static EmbeddingRecord* record = new EmbeddingRecord;  // used until exit
  return *record;
}

QString embeddingKey(const QString& path) {
  if (path.isEmpty()) return QString();
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void dropHeldLocked(EmbeddingRecord& r, const QString& key) {
  const auto it = r.held.find(key);
  if (it == r.held.end()) return;
  r.heldMemory -= it->memory.size();
  r.held.erase(it);
}

std::optional<HeldBytes> heldFor(const QString& path) {
  const QString key = embeddingKey(path);
  if (key.isEmpty()) return std::nullopt;
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  const auto it = r.held.find(key);
  if (it == r.held.end()) return std::nullopt;
  return *it;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

thread_local EmbeddedFileNotes* gFileNotes = nullptr;

}  // namespace

void allowEmbedding(const QString& path) {
  const QString key = embeddingKey(path);
  if (key.isEmpty()) return;
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  r.paths.insert(key);
}

bool mayEmbed(const QString& path) {
  const QString key = embeddingKey(path);
  if (key.isEmpty()) return false;
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.paths.contains(key);
}

void forgetEmbedding(const QString& path) {
  const QString key = embeddingKey(path);
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  r.paths.remove(key);
  dropHeldLocked(r, key);
}

bool keepsEmbeddedFile(const QString& path) { return mayEmbed(path) || heldFor(path).has_value(); }

bool embeddedBytesHeld(const QString& path) {
  const std::optional<HeldBytes> held = heldFor(path);
  return held && held->readable();
}

void setHeldMemoryBoundForTesting(qint64 bytes) {
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  r.heldMemoryBound = bytes;
}

qint64 heldMemoryBytes() {
  EmbeddingRecord& r = embeddingRecord();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.heldMemory;
}

EmbeddedFileNotes::EmbeddedFileNotes() : outer_(gFileNotes) { gFileNotes = this; }
EmbeddedFileNotes::~EmbeddedFileNotes() { gFileNotes = outer_; }

QString EmbeddedFileNotes::lines(const QList<EmbeddedFileNote>& notes) {
  QStringList out;
  for (const EmbeddedFileNote& n : notes) out << n.name + QStringLiteral(": ") + n.reason;
  return out.join(QLatin1Char('\n'));
}

QString unrestoredFilesText(const QList<EmbeddedFileNote>& unrestored) {
  return translateText(767, QStringLiteral("These files of the lesson could not be restored:\n%1"))
      .arg(EmbeddedFileNotes::lines(unrestored));
}

void noteRestoreFailure(const QString& name, const QString& reason) {
  if (gFileNotes) gFileNotes->restoreFailures_.append({name, reason});
}

void noteLeftOut(const QString& name, const QString& reason) {
  if (gFileNotes) gFileNotes->leftOut_.append({name, reason});
}

// The linked file may have become a pipe or a device since it was chosen:
// it is opened as every file handed to the board is.
bool writeEmbeddedFile(QDataStream& s, const QString& path) {
  RegularFile f(mayEmbed(path) ? path : QString(), StreamLimits::kMaxByteArray);
  if (!f.isOpen()) {
    s << QString(QLatin1String("")) << QByteArray("");
    return false;
  }
  s << fileNameOf(path);
  // Streamed so a large video is never held in memory twice; a file that
  // shrinks meanwhile is padded to the length already written.
  const qint64 size = f.opened().st_size;
  s << quint32(size);
  QByteArray buf(int(qMin(qMax<qint64>(size, 1), kChunk)), '\0');
  qint64 left = size;
  while (left > 0) {
    const int want = int(qMin(left, kChunk));
    ssize_t n;
    do n = ::read(f.fd(), buf.data(), size_t(want));
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      std::memset(buf.data(), 0, size_t(want));
      n = want;
    }
    if (s.writeRawData(buf.constData(), int(n)) != int(n)) {
      s.setStatus(QDataStream::WriteFailed);
      return false;
    }
    left -= n;
  }
  return true;
}

namespace {

// The held bytes under `name`, in the form writeEmbeddedFile writes. A
// source that fails now fails the write: zeros in place of the video
// would be a loss without a word.
bool writeHeldBytes(QDataStream& s, const QString& name, const HeldBytes& held) {
  s << name;
  if (!held.file) {
    s << held.memory;
    return ok(s);
  }
  s << quint32(held.length);
  QByteArray buf(int(qMin(qMax<qint64>(held.length, 1), kChunk)), '\0');
  qint64 done = 0;
  while (done < held.length) {
    const int want = int(qMin(held.length - done, kChunk));
    ssize_t n;
    do n = ::pread(held.file->fd, buf.data(), size_t(want), off_t(held.offset + done));
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      refuseWrite(s, name + QStringLiteral(": ") + systemReason(n < 0 ? errno : EIO));
      return false;
    }
    if (s.writeRawData(buf.constData(), int(n)) != int(n)) {
      s.setStatus(QDataStream::WriteFailed);
      return false;
    }
    done += n;
  }
  return true;
}

// Why the file at `path` cannot be embedded now.
QString unreadableReason(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return systemReason(errno);
  if (!S_ISREG(st.st_mode)) return translateText(761, QStringLiteral("Not a regular file"));
  if (::access(QFile::encodeName(path).constData(), R_OK) != 0) return systemReason(errno);
  return translateText(762, QStringLiteral("The file could not be read"));
}

}  // namespace

bool writeEmbeddedFileWithFlag(QDataStream& s, const QString& path) {
  const bool readable = mayEmbed(path) && isRegularFile(path, StreamLimits::kMaxByteArray);
  // A file of the lesson grown past what a record embeds (a long recording)
  // would be left out without a word.
  const QFileInfo file(path);
  if (!readable && mayEmbed(path) && file.isFile() && file.size() > StreamLimits::kMaxByteArray) {
    refuseWrite(s, overLimitText(translateText(711, QStringLiteral("Bytes of one embedded file")), file.size(),
                                 StreamLimits::kMaxByteArray));
    return false;
  }
  if (readable) {
    s << true;
    return writeEmbeddedFile(s, path);
  }
  // Gone since it was chosen or restored, or never restored: the bytes the
  // lesson held go on where they are still held. A path never restored is
  // not one that may be read from the disk: only its held bytes go in.
  const std::optional<HeldBytes> held = heldFor(path);
  if (held && held->readable()) {
    s << true;
    return writeHeldBytes(s, fileNameOf(path), *held);
  }
  if (held) {
    noteLeftOut(fileNameOf(path), held->nowhere ? translateText(764, QStringLiteral("It could not be restored"))
                                                : translateText(763, QStringLiteral("The lesson it came from has changed")));
  } else if (mayEmbed(path)) {
    noteLeftOut(fileNameOf(path), unreadableReason(path));
  }
  s << false;
  return false;
}

namespace {

// Where a record's embedded bytes can be found again: the stream's file at
// the bytes' offset. One handle per file read, shared by its records.
std::shared_ptr<HeldFileSource> fileSourceOf(QDataStream& s) {
  auto* file = qobject_cast<QFileDevice*>(s.device());
  if (!file || file->isSequential() || file->handle() < 0) return nullptr;
  struct stat st {};
  if (::fstat(file->handle(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  thread_local std::weak_ptr<HeldFileSource> last;
  if (const std::shared_ptr<HeldFileSource> known = last.lock()) {
    if (known->identity.st_dev == st.st_dev && known->identity.st_ino == st.st_ino && known->unchanged()) return known;
  }
  auto source = std::make_shared<HeldFileSource>();
  source->fd = ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
  if (source->fd < 0) return nullptr;
  source->identity = st;
  last = source;
  return source;
}

// A name for a file that could not be restored: no file is there, but the
// object keeps it, so its bytes (when held) go into the next save, and a
// save that cannot embed it asks first.
QString unrestoredPath(const QString& root, const QString& name) {
  static std::atomic<quint64> counter{0};
  return (root.isEmpty() ? QDir::tempPath() : root) + QStringLiteral("/unrestored-%1-%2/")
                                                          .arg(::getpid())
                                                          .arg(counter.fetch_add(1) + 1) +
         name;
}

}  // namespace

bool readEmbeddedFile(QDataStream& s, const QString& privateRoot, QString& restoredPath) {
  restoredPath.clear();
  QString name;
  if (!readString(s, name, kMaxNameChars)) return false;
  qint64 len = 0;
  bool isNull = false;
  if (!readLength(s, StreamLimits::kMaxByteArray, len, isNull)) return false;

  // Where the bytes stay: checked against what is read below.
  std::shared_ptr<HeldFileSource> source = len > 0 ? fileSourceOf(s) : nullptr;
  const qint64 offset = s.device() ? s.device()->pos() : -1;
  auto* buffer = qobject_cast<QBuffer*>(s.device());
  const QByteArray memory = buffer ? buffer->data() : QByteArray();  // shared, not copied

  QString why;
  int dirFd = -1;
  QString folder;
  const bool safeName = isSafeEmbeddedName(name);
  if (!safeName) {
    why = translateText(765, QStringLiteral("Not a name a file may have"));
  } else if (!ensurePrivateFolder(privateRoot)) {
    why = translateText(766, QStringLiteral("The temporary folder is missing or not private"));
  } else {
    QByteArray tmpl = QFile::encodeName(privateRoot + QStringLiteral("/restore-XXXXXX"));
    if (::mkdtemp(tmpl.data())) {
      folder = QFile::decodeName(tmpl);
      dirFd = ::open(tmpl.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dirFd < 0) why = systemReason(errno);
    } else {
      why = systemReason(errno);
    }
  }
  int fd = -1;
  if (dirFd >= 0) {
    fd = ::openat(dirFd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0) why = systemReason(errno);
  }

  bool written = fd >= 0;
  std::vector<char> buf(size_t(qMin(len, kChunk)));
  qint64 left = len;
  bool first = true;
  while (left > 0) {
    const qint64 part = qMin(left, kChunk);
    if (fd < 0 && !first) {
      if (!skipRaw(s, left)) break;
      left = 0;
      break;
    }
    if (!readRaw(s, buf.data(), part)) break;
    // The file's bytes at that place are the record's, or it is not held there.
    // A glimpse is enough to tell the place is right.
    if (first && source) {
      const size_t glimpse = size_t(qMin<qint64>(part, 64 * 1024));
      std::vector<char> again(glimpse);
      ssize_t n;
      do n = ::pread(source->fd, again.data(), glimpse, off_t(offset));
      while (n < 0 && errno == EINTR);
      if (offset < 0 || n != ssize_t(glimpse) || std::memcmp(again.data(), buf.data(), glimpse) != 0) source.reset();
    }
    first = false;
    const char* p = buf.data();
    qint64 rest = part;
    while (written && rest > 0) {
      const ssize_t w = ::write(fd, p, size_t(rest));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        why = systemReason(w < 0 ? errno : ENOSPC);
        written = false;
        break;
      }
      p += w;
      rest -= w;
    }
    left -= part;
  }
  const bool streamOk = ok(s) && left == 0;
  if (fd >= 0 && ::close(fd) != 0 && written) {
    why = systemReason(errno);
    written = false;
  }
  const QByteArray encodedName = QFile::encodeName(name);
  if (!streamOk || !written) {
    if (fd >= 0) ::unlinkat(dirFd, encodedName.constData(), 0);
    if (dirFd >= 0) ::close(dirFd);
    if (!folder.isEmpty()) ::rmdir(QFile::encodeName(folder).constData());
  } else {
    ::close(dirFd);
  }
  if (!streamOk) return false;

  HeldBytes held;
  held.length = len;
  if (source) {
    held.file = source;
    held.offset = offset;
  }
  EmbeddingRecord& r = embeddingRecord();
  if (written) {
    restoredPath = folder + QLatin1Char('/') + name;
    allowEmbedding(restoredPath);
    // Should the restored file go (a cleaner of temporary files), the
    // lesson's own bytes still are where they were read.
    if (held.file) {
      std::lock_guard<std::mutex> hold(r.lock);
      r.held.insert(embeddingKey(restoredPath), held);
    }
    return true;
  }
  // Our writer writes an empty name for a file that was not there: nothing
  // was lost here.
  if (name.isEmpty() && len == 0) return true;
  noteRestoreFailure(name.isEmpty() ? QStringLiteral("?") : name, why);
  if (!safeName) return true;
  // The object keeps a name for what it held, never one read from the disk.
  restoredPath = unrestoredPath(privateRoot, name);
  std::lock_guard<std::mutex> hold(r.lock);
  if (!held.file && buffer && offset >= 0 && offset + len <= memory.size() &&
      r.heldMemory + len <= r.heldMemoryBound) {
    held.memory = memory.mid(int(offset), int(len));
    r.heldMemory += held.memory.size();
  }
  held.nowhere = !held.file && held.memory.size() != len;
  r.held.insert(embeddingKey(restoredPath), held);
  return true;
}

bool readEmbeddedFile(QDataStream& s, QString& restoredPath) {
  return readEmbeddedFile(s, privateTempRoot(), restoredPath);
}
