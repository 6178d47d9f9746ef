// The board's one kit for reading and writing its records.
//
// Every board record (documents, the clipboard, classroom datagrams) is read
// from bytes that anyone may have written, so nothing is read with Qt's own
// unbounded operators for containers, paths or pictures. Readers here:
//  - check the stream status after every field and do nothing once it failed;
//  - bound every count by the bytes that remain and by an absolute cap;
//  - on a violation that loses step mark the stream ReadCorruptData (a short
//    read leaves ReadPastEnd), so a caller tests only
//    `stream.status() == QDataStream::Ok` (or `ok(stream)`) once at the end
//    of its record;
//  - take a bad value in a complete field to its end and, inside a
//    RecordScope, only flag the record damaged (see "Records" below).
//
// Writers produce exactly the bytes Qt's own operators produce under
// Qt_5_3 / big-endian / double precision, so the formats stay Qt's.
//
// Typical record code:
//   void Foo::write(QDataStream& out) const { out << version << rect; writePath(out, path); }
//   bool Foo::read(QDataStream& in) {
//     BoardReader r(in);
//     r >> version >> rect >> path >> points;   // every operator bounded and checked
//     return r.ok();
//   }
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

#include <cmath>
#include <functional>
#include <type_traits>

class QIODevice;

// Absolute caps, independent of the bytes at hand (sequential devices do not
// know how much is left). Generous for real documents, far below what would
// hurt the machine.
struct StreamLimits {
  static constexpr qint64 kMaxStringChars = 64 * 1024 * 1024;     // 128 MiB of UTF-16
  static constexpr qint64 kMaxByteArray = qint64(1) << 30;         // embedded media
  static constexpr qint64 kMaxPathElements = 4 * 1024 * 1024;
  static constexpr qint64 kMaxPoints = 4 * 1024 * 1024;
  static constexpr qint64 kMaxCount = 1024 * 1024;                 // our own counts
  static constexpr qint64 kMaxPngBytes = 256 * 1024 * 1024;
  static constexpr int kMaxImageSide = 32767;
  static constexpr qint64 kMaxImagePixels = 64 * 1024 * 1024;      // 256 MiB as ARGB32
  static constexpr double kMaxFontSize = 4096.0;
  // A record's geometry (coordinates, lengths, transform terms) is at most
  // this far from 0: thousands of pages beyond any page, and the sum of two
  // such values still fits an int.
  static constexpr double kMaxCoordinate = 1e7;
};

// --- Setting streams up ------------------------------------------------------

// Qt_5_3, big-endian, doubles as 8 bytes. Qt 5.15's default version writes
// fonts and other forms differently, so every board stream calls this.
void setupBoardStream(QDataStream& s);

// A QDataStream already set up for the board.
class BoardDataStream : public QDataStream {
 public:
  explicit BoardDataStream(QIODevice* device);
  explicit BoardDataStream(const QByteArray& bytes);  // read-only
  BoardDataStream(QByteArray* bytes, QIODevice::OpenMode mode);
};

// --- Status --------------------------------------------------------------------

inline bool ok(const QDataStream& s) { return s.status() == QDataStream::Ok; }
// Marks a stream corrupt unless it already failed (the first failure stays).
void markCorrupt(QDataStream& s);
// Bytes left on a random-access device; -1 when unknown (sequential device).
qint64 bytesRemaining(const QDataStream& s);
// True when `bytes` more can still be there: not more than remain (if known).
bool fitsRemaining(const QDataStream& s, qint64 bytes);

// While one lives, bytesRemaining takes the stream's device size as it was
// when the scope opened: a file's size() asks the system each time, and a
// long document checks what remains tens of times a record. For a reader
// of a file nothing else writes while it is read; a read that then comes up
// short still fails as a truncated one. Per thread, like RecordScope.
class FixedSizeScope {
 public:
  explicit FixedSizeScope(const QDataStream& s);
  ~FixedSizeScope();
  FixedSizeScope(const FixedSizeScope&) = delete;
  FixedSizeScope& operator=(const FixedSizeScope&) = delete;

 private:
  friend qint64 bytesRemaining(const QDataStream& s);
  const QDataStream* stream_;
  FixedSizeScope* outer_;
  qint64 size_ = -1;
};

// --- Records -------------------------------------------------------------------------

// A record is one object or recorded step. A complete record (fixed-size
// fields, or a length already read) with a bad value in it costs only
// itself: while a RecordScope is open on the stream, the readers here take a
// bad value (a NaN coordinate, an unknown colour spec, a picture over the
// caps, a broken path) to the end of its field, give a harmless value, flag
// the scope damaged and keep the stream Ok; the record's owner reads on to
// the record's end and then drops it. Without an open scope for the stream a
// bad value marks it corrupt, as a stand-alone read should. The stream is
// marked corrupt only where it cannot stay in step (truncation, a count or
// length beyond what remains, a tag that gives no length).
//
//   RecordScope record(in);
//   readFields(in);                    // every field read to its end
//   if (!ok(in)) ...                   // lost step: nothing after can be read
//   else if (record.damaged()) { noteDropped(in); /* drop it */ }
//
// Scopes nest (a group's members each have their own); a bad value goes to
// the innermost scope open on that stream. Scopes are per thread.
class RecordScope {
 public:
  explicit RecordScope(QDataStream& s);
  ~RecordScope();
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
  bool damaged() const { return damaged_; }
  void setDamaged() { damaged_ = true; }

 private:
  friend bool markDamaged(QDataStream& s);
  friend bool inRecord(const QDataStream& s);
  const QDataStream* stream_;
  RecordScope* outer_;
  bool damaged_ = false;
};

// Reports a bad value in a complete record. True when a RecordScope takes it
// (the caller reads on, the stream stays Ok); false when none is open, and
// the stream is then marked corrupt.
bool markDamaged(QDataStream& s);
// Whether a RecordScope is open on the stream on this thread.
bool inRecord(const QDataStream& s);

// Counts the records dropped on a stream while it lives: a page or document
// reader opens one and reports the count. noteDropped adds one to every
// counter open on the stream, so an outer counter sees nested drops too.
class DropCounter {
 public:
  explicit DropCounter(QDataStream& s);
  ~DropCounter();
  DropCounter(const DropCounter&) = delete;
  DropCounter& operator=(const DropCounter&) = delete;
  int count() const { return count_; }

 private:
  friend void noteDropped(QDataStream& s);

  const QDataStream* stream_;
  DropCounter* outer_;
  int count_ = 0;
};
void noteDropped(QDataStream& s);

// --- Writing within the readers' limits -------------------------------------------

// The writer keeps every limit its reader keeps: a value the reader would
// refuse or drop is not written. refuseWrite marks the stream WriteFailed,
// and the innermost WriteLimits open on it keeps the first reason, so that a
// save can say which limit the lesson passed instead of writing a file that
// reads back damaged. Scopes are per thread.
class WriteLimits {
 public:
  explicit WriteLimits(const QDataStream& s);
  ~WriteLimits();
  WriteLimits(const WriteLimits&) = delete;
  WriteLimits& operator=(const WriteLimits&) = delete;
  const QString& reason() const { return reason_; }

 private:
  friend void refuseWrite(QDataStream& s, const QString& reason);
  const QDataStream* stream_;
  WriteLimits* outer_;
  QString reason_;
};
void refuseWrite(QDataStream& s, const QString& reason);
// The reason for a count past its cap: what, how many, and the most a lesson holds.
QString overLimitText(const QString& what, qint64 count, qint64 cap);
// The reason for geometry past StreamLimits::kMaxCoordinate.
QString farGeometryText();
// Names what a limit counts, in the interface's language; asked only when
// the write is refused.
using LimitName = QString (*)();
// A count (qint32) of at most `cap`; otherwise refused, naming `what`.
bool writeCount(QDataStream& s, qint64 count, qint64 cap, LimitName what);
// A QString in Qt's form of at most `maxChars`; otherwise refused.
bool writeString(QDataStream& s, const QString& str, qint64 maxChars, LimitName what);
// True when the geometry passes plausibleGeometry; otherwise the write is refused.
template <typename T>
bool writableGeometry(QDataStream& s, const T& value, double limit = StreamLimits::kMaxCoordinate);

// --- Geometry of records -----------------------------------------------------------

// Every coordinate, length or term finite and within `limit` of 0. A path
// counts all its elements, a rectangle its corner and its size.
bool plausibleGeometry(double v, double limit = StreamLimits::kMaxCoordinate);
bool plausibleGeometry(const QPointF& p, double limit = StreamLimits::kMaxCoordinate);
bool plausibleGeometry(const QRectF& r, double limit = StreamLimits::kMaxCoordinate);
bool plausibleGeometry(const QPainterPath& path, double limit = StreamLimits::kMaxCoordinate);
bool plausibleGeometry(const QTransform& t, double limit = StreamLimits::kMaxCoordinate);
template <typename Points>
bool plausiblePoints(const Points& points, double limit = StreamLimits::kMaxCoordinate) {
  for (const QPointF& p : points)
    if (!plausibleGeometry(p, limit)) return false;
  return true;
}

// Tests make the records a reader must survive: while one lives on this
// thread, far geometry is written as given.
class ForgeFarGeometry {
 public:
  ForgeFarGeometry() { ++depth(); }
  ~ForgeFarGeometry() { --depth(); }
  ForgeFarGeometry(const ForgeFarGeometry&) = delete;
  ForgeFarGeometry& operator=(const ForgeFarGeometry&) = delete;
  static bool on() { return depth() > 0; }

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
};

template <typename T>
bool writableGeometry(QDataStream& s, const T& value, double limit) {
  bool plausible;
  if constexpr (std::is_same<T, QList<QPointF>>::value || std::is_same<T, QVector<QPointF>>::value)
    plausible = plausiblePoints(value, limit);
  else
    plausible = plausibleGeometry(value, limit);
  if (plausible || ForgeFarGeometry::on()) return true;
  refuseWrite(s, farGeometryText());
  return false;
}

// For a field of a record read whole: geometry far outside any page is a
// bad value like any other. It flags the record damaged (markDamaged) and
// becomes `harmless`, so nothing converts it before the record is dropped.
// False when no RecordScope takes it (the stream is then corrupt).
template <typename T>
bool holdGeometry(QDataStream& s, T& value, const T& harmless = T(), double limit = StreamLimits::kMaxCoordinate) {
  bool plausible;
  if constexpr (std::is_same<T, QList<QPointF>>::value || std::is_same<T, QVector<QPointF>>::value)
    plausible = plausiblePoints(value, limit);
  else
    plausible = plausibleGeometry(value, limit);
  if (plausible) return true;
  value = harmless;
  return markDamaged(s);
}

// --- Fixed-size fields --------------------------------------------------------

// Integers, bool, double: Qt's fixed-size forms, checked.
template <typename T>
bool readValue(QDataStream& s, T& v) {
  static_assert(std::is_arithmetic<T>::value, "fixed-size scalars only");
  if (!ok(s)) return false;
  T tmp{};
  s >> tmp;
  if (!ok(s)) return false;
  v = tmp;
  return true;
}
// A double that must be finite (factors, angles).
bool readFinite(QDataStream& s, double& v);
// Geometry: a coordinate or length, and the forms made of them, finite and
// within StreamLimits::kMaxCoordinate (plausibleGeometry). Beyond it is a bad
// value, as NaN is.
bool readCoordinate(QDataStream& s, double& v);
bool readPoint(QDataStream& s, QPointF& p);
bool readSize(QDataStream& s, QSizeF& size);
bool readRect(QDataStream& s, QRectF& r);
// Integer forms: QPoint (x, y), QSize (w, h), QRect (left, top, right, bottom), all qint32.
bool readIntPoint(QDataStream& s, QPoint& p);
bool readIntSize(QDataStream& s, QSize& size);
bool readIntRect(QDataStream& s, QRect& r);
bool readColor(QDataStream& s, QColor& c);      // spec checked
// Transforms: every term is geometry as above.
bool readTransform(QDataStream& s, QTransform& t);  // Qt's QTransform form (9 doubles)
// The affine form of Qt's QMatrix (6 doubles: m11 m12 m21 m22 dx dy).
bool readMatrix(QDataStream& s, QTransform& t);
void writeMatrix(QDataStream& s, const QTransform& t);
// QFont in Qt's form; family bounded, sizes sane.
bool readFont(QDataStream& s, QFont& f);
// The one rule of a font's size, for the reader and the writer: a point and
// a pixel size each unset (-1) or above 0 and at most kMaxFontSize.
inline bool fontSizeWithinLimits(const QFont& f) {
  const double pt = f.pointSizeF();
  const int px = f.pixelSize();
  return (pt == -1.0 || (pt > 0 && pt <= StreamLimits::kMaxFontSize)) &&
         (px == -1 || (px > 0 && px <= StreamLimits::kMaxFontSize));
}
// Same as Qt's operator<<; a font readFont would refuse or drop is refused.
void writeFont(QDataStream& s, const QFont& f);

// --- Variable-size fields -------------------------------------------------------

// QString in Qt's form (quint32 byte count, 0xFFFFFFFF for null, UTF-16).
bool readString(QDataStream& s, QString& str, qint64 maxChars = StreamLimits::kMaxStringChars);
// QByteArray in Qt's form (quint32 count, 0xFFFFFFFF for null).
bool readBytes(QDataStream& s, QByteArray& bytes, qint64 maxBytes = StreamLimits::kMaxByteArray);

// Our own counts (qint32): not negative, at most `cap`, and `count * minItemBytes`
// must fit in what remains.
bool readCount(QDataStream& s, int& count, qint64 cap = StreamLimits::kMaxCount,
               qint64 minItemBytes = 1);

// QPainterPath in Qt's form: count, elements (type 0-3, x, y), current
// subpath start, fill rule. A curve element must be followed by its two data
// elements, the first element must be a move, the subpath start must name a
// move, coordinates finite, the fill rule 0 or 1.
bool readPath(QDataStream& s, QPainterPath& path, qint64 maxElements = StreamLimits::kMaxPathElements);
void writePath(QDataStream& s, const QPainterPath& path);  // same as Qt's operator<<
// As readPath, checked the same way; a well-formed path in the board's own
// stream form, within plausibleGeometry, is not built but kept in `record`
// (the bytes writePath writes for it; `path` is then empty). Otherwise `record` is empty and `path` holds
// what readPath reads.
bool readPathOrRecord(QDataStream& s, QPainterPath& path, QByteArray* record,
                      qint64 maxElements = StreamLimits::kMaxPathElements);
// The path a record holds; whether a stream takes a record as it is.
QPainterPath pathFromRecord(const QByteArray& record);
bool pathRecordFits(const QDataStream& s);
// Same as Qt's operator<< (a list and a vector of points are written alike).
void writePoints(QDataStream& s, const QList<QPointF>& points);
void writePoints(QDataStream& s, const QVector<QPointF>& points);
// The same path (same elements, subpath start and fill rule: writePath gives
// the same bytes) in storage of its own exact size, as a path read from a
// file has. A path built element by element (a stroker's outline) holds up
// to twice its elements' size, and kept for every stroke that adds up.
QPainterPath compactPath(const QPainterPath& path);

// Point lists in Qt's container form (quint32 count, then points).
bool readPoints(QDataStream& s, QVector<QPointF>& points, qint64 maxPoints = StreamLimits::kMaxPoints);
bool readPoints(QDataStream& s, QList<QPointF>& points, qint64 maxPoints = StreamLimits::kMaxPoints);
bool readPolygon(QDataStream& s, QPolygonF& polygon, qint64 maxPoints = StreamLimits::kMaxPoints);

// A Qt container form (quint32 count, then items) of any item type with a
// bounded item reader. `minItemBytes` is the smallest encoded item.
template <typename Container, typename ReadOne>
bool readList(QDataStream& s, Container& out, qint64 cap, qint64 minItemBytes, ReadOne readOne) {
  if (!ok(s)) return false;
  quint32 n = 0;
  s >> n;
  if (!ok(s)) return false;
  if (qint64(n) > cap || !fitsRemaining(s, qint64(n) * minItemBytes)) {
    markCorrupt(s);
    return false;
  }
  Container tmp;
  // With the size unknown (a sequential device) grow as items arrive.
  tmp.reserve(int(bytesRemaining(s) < 0 ? qMin<quint32>(n, 1024) : n));
  for (quint32 i = 0; i < n; ++i) {
    typename Container::value_type v{};
    if (!readOne(s, v) || !ok(s)) {
      if (ok(s)) markCorrupt(s);
      return false;
    }
    tmp.append(std::move(v));
  }
  out = std::move(tmp);
  return true;
}

// A QStringList in Qt's form, each string bounded.
bool readStrings(QDataStream& s, QStringList& list, qint64 maxCount = StreamLimits::kMaxCount);

// A Qt container of fixed-size scalars (QList<qint32>, QVector<double>, ...).
template <typename Container>
bool readValues(QDataStream& s, Container& out, qint64 cap = StreamLimits::kMaxCount) {
  using T = typename Container::value_type;
  return readList(s, out, cap, qint64(sizeof(T) == 1 ? 1 : sizeof(T)), [](QDataStream& st, T& v) {
    if constexpr (std::is_floating_point<T>::value) {
      double d = 0;
      if (!readValue(st, d)) return false;
      if (!std::isfinite(d)) {
        if (!markDamaged(st)) return false;
        d = 0;
      }
      v = T(d);
      return true;
    } else {
      return readValue(st, v);
    }
  });
}

// The one rule of a picture a board stream holds, for the reader and every
// writer alike: a PNG of at most kMaxPngBytes whose size passes
// pictureWithinLimits. A picture a person picks is judged by it at the
// choice, so that nothing written is refused at reading.
inline bool pictureWithinLimits(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width <= StreamLimits::kMaxImageSide && height <= StreamLimits::kMaxImageSide &&
         width * height <= StreamLimits::kMaxImagePixels;
}
inline bool pictureWithinLimits(const QSize& size) { return pictureWithinLimits(size.width(), size.height()); }
inline bool pngWithinLimits(qint64 bytes) { return bytes > 0 && bytes <= StreamLimits::kMaxPngBytes; }

// Pictures: Qt's QImage/QPixmap form (qint32 0 for a null picture, else 1 and
// a PNG). Only PNG is accepted; its chunks are read with bounds and the
// declared size is checked before anything is decoded. Inside a record, a
// picture over the caps or that does not decode is walked to its end and
// flags the record damaged.
bool readImage(QDataStream& s, QImage& image);
// Same, for a picture that can be made again (a cache): one whose header
// declares a side over `bound` (a valid size) or a size over the caps is
// passed over to its end without decoding, and one that does not decode is
// dropped, leaving `image` null and the stream Ok, record not damaged;
// `passedOver` (when given) tells those cases apart from a null picture.
bool readImage(QDataStream& s, QImage& image, const QSize& bound, bool* passedOver = nullptr);
// The same walk for a cache kept undecoded: `png` gets the picture's PNG
// bytes (empty for a null picture or one passed over). Only its chunks and
// declared size are checked; decodePng() tells whether it decodes.
bool readPng(QDataStream& s, QByteArray& png, const QSize& bound, bool* passedOver = nullptr);
// Decodes a PNG within the picture caps; null when it does not decode.
QImage decodePng(const QByteArray& png);
bool readPixmap(QDataStream& s, QPixmap& pixmap);
void writeImage(QDataStream& s, const QImage& image);   // same bytes as Qt's operator<<
void writePixmap(QDataStream& s, const QPixmap& pixmap);

// --- Reader with operators ---------------------------------------------------------

// Wraps a stream so a record reads as `r >> a >> b >> c;` with every field
// bounded; after the first failure the remaining fields are left as they were.
class BoardReader {
 public:
  explicit BoardReader(QDataStream& s) : s_(s) {}
  QDataStream& stream() { return s_; }
  bool ok() const { return ::ok(s_); }
  void fail() { markCorrupt(s_); }

  BoardReader& operator>>(bool& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(qint8& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(quint8& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(qint16& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(quint16& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(qint32& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(quint32& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(qint64& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(quint64& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(double& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(float& v) { readValue(s_, v); return *this; }
  BoardReader& operator>>(QPointF& v) { readPoint(s_, v); return *this; }
  BoardReader& operator>>(QSizeF& v) { readSize(s_, v); return *this; }
  BoardReader& operator>>(QRectF& v) { readRect(s_, v); return *this; }
  BoardReader& operator>>(QPoint& v) { readIntPoint(s_, v); return *this; }
  BoardReader& operator>>(QSize& v) { readIntSize(s_, v); return *this; }
  BoardReader& operator>>(QRect& v) { readIntRect(s_, v); return *this; }
  BoardReader& operator>>(QStringList& v) { readStrings(s_, v); return *this; }
  BoardReader& operator>>(QColor& v) { readColor(s_, v); return *this; }
  BoardReader& operator>>(QTransform& v) { readTransform(s_, v); return *this; }
  BoardReader& operator>>(QFont& v) { readFont(s_, v); return *this; }
  BoardReader& operator>>(QString& v) { readString(s_, v); return *this; }
  BoardReader& operator>>(QByteArray& v) { readBytes(s_, v); return *this; }
  BoardReader& operator>>(QPainterPath& v) { readPath(s_, v); return *this; }
  BoardReader& operator>>(QVector<QPointF>& v) { readPoints(s_, v); return *this; }
  BoardReader& operator>>(QList<QPointF>& v) { readPoints(s_, v); return *this; }
  BoardReader& operator>>(QPolygonF& v) { readPolygon(s_, v); return *this; }
  BoardReader& operator>>(QImage& v) { readImage(s_, v); return *this; }
  BoardReader& operator>>(QPixmap& v) { readPixmap(s_, v); return *this; }

 private:
  QDataStream& s_;
};

// --- Embedded files ---------------------------------------------------------------

// The caller's private temporary root: <system temp>/zev-<uid>, mode 0700,
// owned by this user, not a link. Created on first use; empty when it cannot
// be made safe (then nothing is restored).
QString privateTempRoot();
// Makes `path` a private folder (created 0700 if missing, not its parents;
// must be a real folder owned by this user, a trailing "/" does not lead
// through a link; group/other access is taken away). False if unsafe.
bool ensurePrivateFolder(const QString& path);
// A name that may stand as a single file name in a folder.
bool isSafeEmbeddedName(const QString& name);

// The process-wide record of files that may be embedded in what this
// process writes (save, clipboard, classroom send): files the user chose on
// this machine (marked by whoever takes the choice: link settings, drop,
// insert, media set-up) and files restored from a stream. A path that only
// arrived in a stream (a file link, a replayed link step) keeps its text but
// is never embedded, so a received document naming "/etc/passwd" cannot
// carry that file out. Paths are compared cleaned and absolute. Thread-safe.
void allowEmbedding(const QString& path);
bool mayEmbed(const QString& path);
// Drops the mark (the restored file was removed).
void forgetEmbedding(const QString& path);

// What became of embedded files while one lives on this thread: each file a
// read could not restore, and each file a write had to leave out, by its
// name, with the reason (the system's where it gave one). A document read or
// save opens one and tells the person once; scopes nest, the innermost takes
// the note. Per thread, so nested record streams are covered too.
struct EmbeddedFileNote {
  QString name;
  QString reason;
};
class EmbeddedFileNotes {
 public:
  EmbeddedFileNotes();
  ~EmbeddedFileNotes();
  EmbeddedFileNotes(const EmbeddedFileNotes&) = delete;
  EmbeddedFileNotes& operator=(const EmbeddedFileNotes&) = delete;
  const QList<EmbeddedFileNote>& restoreFailures() const { return restoreFailures_; }
  const QList<EmbeddedFileNote>& leftOut() const { return leftOut_; }
  // One line per note: "name: reason".
  static QString lines(const QList<EmbeddedFileNote>& notes);

 private:
  friend void noteRestoreFailure(const QString& name, const QString& reason);
  friend void noteLeftOut(const QString& name, const QString& reason);
  EmbeddedFileNotes* outer_;
  QList<EmbeddedFileNote> restoreFailures_;
  QList<EmbeddedFileNote> leftOut_;
};
void noteRestoreFailure(const QString& name, const QString& reason);
void noteLeftOut(const QString& name, const QString& reason);
// What an open, a paste or a received item says of files it could not restore.
QString unrestoredFilesText(const QList<EmbeddedFileNote>& unrestored);

// Writes the file as its base name (QString) and content (QByteArray form),
// streamed in chunks. When the file cannot be read, is larger than readers
// accept or is not marked by allowEmbedding, an empty name and no bytes are
// written, so the record stays readable. Returns whether the file went in.
bool writeEmbeddedFile(QDataStream& s, const QString& path);
// Writes a bool (the file could be read and may be embedded) and, when true,
// the embedded file. Where the file is gone but its bytes are still held
// (see readEmbeddedFile), those go in under its name. A file that may be
// embedded and went in neither way is noted as left out (noteLeftOut).
// Use this for "flag, then file" records so the flag always matches.
bool writeEmbeddedFileWithFlag(QDataStream& s, const QString& path);

// Reads the name and bytes (always both, so the stream stays in step) and
// restores the file into a fresh folder made inside `privateRoot` (which must
// be private; see ensurePrivateFolder), created exclusively, never through a
// link, and marks it for embedding. `restoredPath` gets the new file's path.
//
// Where its bytes stay readable (a record read from a file: that file's
// place, through a handle kept open while the path is marked, checked
// unchanged before use; a record read from memory whose restore failed: a
// copy, within a bound on all such copies) they are held for the path, so
// a later write embeds them even when the restored file is gone or was never
// made. A restore that fails with its bytes held still gives a path (one
// that names no file, in a folder "unrestored-*"), so the object keeps its
// file for the next save; one without cleared the path. Every failure is
// noted (noteRestoreFailure) with the reason. Returns false only when the
// stream failed; the stream is then corrupt or past its end.
bool readEmbeddedFile(QDataStream& s, const QString& privateRoot, QString& restoredPath);
// Same, into privateTempRoot().
bool readEmbeddedFile(QDataStream& s, QString& restoredPath);
// Whether a write of `path` has a file to embed or a loss to note: it may
// be embedded, or a restore gave it.
bool keepsEmbeddedFile(const QString& path);
// Whether bytes are held for `path` (a restore above) and still readable.
bool embeddedBytesHeld(const QString& path);
// Tests: the bound on bytes held in memory, and what is held now.
void setHeldMemoryBoundForTesting(qint64 bytes);
qint64 heldMemoryBytes();
