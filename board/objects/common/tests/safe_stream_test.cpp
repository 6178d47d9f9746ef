/*
 * Tests the board stream kit. BoardDataStream fixes the format, and the kit's readers (readPath,
 * readPoints, readImage, readEmbeddedFile and others) must read back exactly what Qt's own
 * operators write, while its writers must produce Qt's bytes. A read that meets bad or oversized
 * input returns false at once and marks the stream. Inside a RecordScope, a fault in a whole field
 * is instead flagged on the record, and the stream stays in step for the next field. Many cases
 * run twice: over a byte array, and over SequentialBuffer, which hides its size the way a socket
 * does. The embedded-file tests restore bytes under a QTemporaryDir and check folder rights, link
 * handling and the notes gathered by EmbeddedFileNotes.
 */
#include "board/objects/common/safe_stream.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>
#include <gtest/gtest.h>

#include "testing/support/small_fs.h"

#include <cmath>
#include <cstring>
#include <functional>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes as Qt's own operators write them on a board stream.
template <typename F>
QByteArray boardBytes(F write) {
  QByteArray bytes;
  // Each helper byte string gets the board layout checked by the first test: version Qt_5_3,
  // big-endian, double precision.
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  write(out);
  return bytes;
}

// Big-endian 32-bit value, the layout board streams use for counts and lengths; for example, 2
// gives 00 00 00 02.
QByteArray be32(quint32 v) {
  QByteArray b(4, '\0');
  b[0] = char(v >> 24);
  b[1] = char(v >> 16);
  b[2] = char(v >> 8);
  b[3] = char(v);
  return b;
}

// Bytes behind a device that, like a socket, does not know its size.
class SequentialBuffer : public QIODevice {
 public:
  explicit SequentialBuffer(const QByteArray& bytes) : data_(bytes) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  // Adds QIODevice's own buffered bytes to what is left in data_, so the count stays right after
  // QIODevice has read ahead.
  qint64 bytesAvailable() const override { return data_.size() - at_ + QIODevice::bytesAvailable(); }

 protected:
  // Copies no more than what is left; at the end it returns 0, which QIODevice takes as no more
  // data.
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = qMin<qint64>(max, data_.size() - at_);
    memcpy(out, data_.constData() + at_, size_t(n));
    at_ += n;
    return n;
  }
  // The device is read-only, so every write fails with -1.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 at_ = 0;
};

// A 7 x 5 picture that is transparent apart from a 3 x 2 block of alpha 180, so both alpha and
// colour must survive a round trip.
QImage sampleImage() {
  QImage img(7, 5, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.fillRect(1, 1, 3, 2, QColor(10, 200, 30, 180));
  p.end();
  return img;
}

TEST(SafeStreamSetup, BoardStreamsUseFixedVersionOrderAndPrecision) {
  QByteArray bytes;
  BoardDataStream out(&bytes, QIODevice::WriteOnly);
  // Qt_5_3 pins the wire format of Qt's operators, so bytes written now read the same under a
  // newer Qt.
  EXPECT_EQ(out.version(), int(QDataStream::Qt_5_3));
  EXPECT_EQ(out.byteOrder(), QDataStream::BigEndian);
  EXPECT_EQ(out.floatingPointPrecision(), QDataStream::DoublePrecision);
  out << 1.5 << qint32(2);
  EXPECT_EQ(bytes.size(), 12);  // double as 8 bytes, big-endian int last
  EXPECT_EQ(bytes.right(4), be32(2));
}

// Every form written by Qt's own operators reads back through the kit.
TEST(SafeStreamRoundTrip, QtFormsReadBackUnchanged) {
  QPainterPath path;
  path.moveTo(1, 2);
  path.lineTo(3, 4);
  path.cubicTo(5, 6, 7, 8, 9, 10);
  path.addRect(QRectF(20, 20, 0, 0));  // zero size: repeated points Qt keeps
  path.addEllipse(QRectF(0, 0, 30, 10));
  path.setFillRule(Qt::WindingFill);
  const QVector<QPointF> vec{{1, 2}, {3.25, -4}, {1e9, 0}};
  const QList<QPointF> list{{0, 0}, {5, 5}};
  const QPolygonF poly(vec);
  QFont font(QStringLiteral("DejaVu Sans"), 13);
  font.setBold(true);
  // An invalid QColor is written too, so the invalid state, and not only colour values, must
  // round-trip.
  const QColor colors[] = {QColor(1, 2, 3, 4), QColor::fromHsv(100, 50, 25), QColor()};
  const QTransform tf(1, 2, 3, 4, 5, 6);
  const QImage img = sampleImage();

  QByteArray bytes = boardBytes([&](QDataStream& out) {
    out << path << vec << list << poly << font;
    for (const QColor& c : colors) out << c;
    // The transform goes out twice, once through writeMatrix and once through Qt's QTransform
    // operator, and both copies must read back equal to tf.
    writeMatrix(out, tf);
    out << QTransform(tf) << QRectF(1, 2, 3, 4) << QPointF(7, 8) << QSizeF(9, 10);
    // Null and empty strings have different encodings in Qt's format, and the reads must keep them
    // apart; the third string is non-Latin text.
    out << QString() << QString(QLatin1String("")) << QStringLiteral("Zeichnung 简体中文 ✓");
    out << QByteArray() << QByteArray("abc", 3) << img << QImage() << QPixmap::fromImage(img);
    out << qint32(-5) << true << 2.5;
  });

  BoardDataStream in(bytes);
  // BoardReader chains reads, stops at the first failure and reports through ok() whether every
  // read succeeded.
  BoardReader r(in);
  QPainterPath path2;
  QVector<QPointF> vec2;
  QList<QPointF> list2;
  QPolygonF poly2;
  QFont font2;
  QColor c0, c1, c2;
  QTransform m2, t2;
  QRectF rect;
  QPointF point;
  QSizeF size;
  QString sNull, sEmpty, sText;
  QByteArray bNull, bAbc;
  // nullImg starts as a real image, so the check below proves that reading a null picture clears
  // the target instead of leaving the old one.
  QImage img2, nullImg(3, 3, QImage::Format_RGB32);
  QPixmap pix;
  qint32 i = 0;
  bool b = false;
  double d = 0;
  r >> path2 >> vec2 >> list2 >> poly2 >> font2 >> c0 >> c1 >> c2;
  readMatrix(in, m2);
  r >> t2 >> rect >> point >> size >> sNull >> sEmpty >> sText >> bNull >> bAbc >> img2 >> nullImg >> pix >> i >> b >> d;
  ASSERT_TRUE(r.ok());
  // atEnd proves that each reader took exactly its own bytes, with nothing left over.
  EXPECT_TRUE(in.atEnd());

  EXPECT_EQ(path2.elementCount(), path.elementCount());
  EXPECT_TRUE(path2 == path);
  EXPECT_EQ(path2.fillRule(), Qt::WindingFill);
  EXPECT_EQ(vec2, vec);
  EXPECT_EQ(list2, list);
  EXPECT_EQ(poly2, poly);
  EXPECT_EQ(font2, font);
  EXPECT_EQ(c0, colors[0]);
  EXPECT_EQ(c1, colors[1]);
  EXPECT_FALSE(c2.isValid());
  EXPECT_EQ(m2, tf);
  EXPECT_EQ(t2, tf);
  EXPECT_EQ(rect, QRectF(1, 2, 3, 4));
  EXPECT_EQ(point, QPointF(7, 8));
  EXPECT_EQ(size, QSizeF(9, 10));
  EXPECT_TRUE(sNull.isNull());
  EXPECT_TRUE(sEmpty.isEmpty() && !sEmpty.isNull());
  EXPECT_EQ(sText, QStringLiteral("Zeichnung 简体中文 ✓"));
  EXPECT_TRUE(bNull.isNull());
  EXPECT_EQ(bAbc, QByteArray("abc"));
  // Compared after conversion, since the decoded picture may come back in another pixel format.
  EXPECT_EQ(img2.convertToFormat(QImage::Format_ARGB32), img);
  EXPECT_TRUE(nullImg.isNull());
  EXPECT_EQ(pix.size(), img.size());
  EXPECT_EQ(i, -5);
  EXPECT_TRUE(b);
  EXPECT_EQ(d, 2.5);
}

// What the kit writes, Qt's own operators read: the formats stay Qt's.
TEST(SafeStreamRoundTrip, KitWritesQtForms) {
  QPainterPath path;
  path.moveTo(0, 0);
  path.quadTo(10, 10, 20, 0);
  const QTransform tf = QTransform().rotate(30).translate(4, 5);
  const QImage img = sampleImage();
  QByteArray bytes = boardBytes([&](QDataStream& out) {
    writePath(out, path);
    writeMatrix(out, tf);
    writeImage(out, img);
    writeImage(out, QImage());
    writePixmap(out, QPixmap::fromImage(img));
  });
  BoardDataStream in(bytes);
  QPainterPath p2;
  QMatrix m2;
  // i3 starts as a real image, so the null check proves that writeImage(QImage()) reads back as
  // null.
  QImage i2, i3(2, 2, QImage::Format_RGB32);
  QPixmap pix;
  in >> p2 >> m2 >> i2 >> i3 >> pix;
  ASSERT_EQ(in.status(), QDataStream::Ok);
  EXPECT_TRUE(in.atEnd());
  EXPECT_TRUE(p2 == path);
  EXPECT_TRUE(qFuzzyCompare(QTransform(m2), tf));
  EXPECT_EQ(i2.convertToFormat(QImage::Format_ARGB32), img);
  EXPECT_TRUE(i3.isNull());
  EXPECT_EQ(pix.size(), img.size());
}

TEST(SafeStreamRoundTrip, IntegerFormsAndLists) {
  // A null string sits in the list, so the read must keep null apart from empty inside a list as
  // well.
  const QStringList names{QStringLiteral("a"), QString(), QStringLiteral("\u8bfe\u4ef6")};
  const QList<qint32> times{1, -2, 300000};
  const QVector<double> widths{0.5, 2, 1e6};
  QByteArray bytes = boardBytes([&](QDataStream& out) {
    out << QPoint(-3, 4) << QSize(640, 480) << QRect(1, 2, 30, 40) << names << times << widths;
  });
  BoardDataStream in(bytes);
  BoardReader r(in);
  QPoint p;
  QSize size;
  QRect rect;
  QStringList names2;
  r >> p >> size >> rect >> names2;
  QList<qint32> times2;
  QVector<double> widths2;
  // readValues reads a counted list of one value type, and the same call serves QList<qint32> and
  // QVector<double>.
  ASSERT_TRUE(readValues(in, times2));
  ASSERT_TRUE(readValues(in, widths2));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(p, QPoint(-3, 4));
  EXPECT_EQ(size, QSize(640, 480));
  EXPECT_EQ(rect, QRect(1, 2, 30, 40));
  EXPECT_EQ(names2, names);
  EXPECT_TRUE(names2[1].isNull());
  EXPECT_EQ(times2, times);
  EXPECT_EQ(widths2, widths);
}

TEST(SafeStreamRoundTrip, SequentialDeviceReadsInChunks) {
  // Over 3 MiB of bytes, plus 1.5 million UTF-16 units (about 3 MB), so each read over the
  // sequential device has to gather its data across many device reads.
  const QByteArray big(3 * 1024 * 1024 + 5, 'q');
  const QString text(1500000, QChar(0x4e2d));
  const QByteArray bytes = boardBytes([&](QDataStream& out) { out << big << text << sampleImage(); });
  SequentialBuffer device(bytes);
  BoardDataStream in(&device);
  // A sequential device has no known size, so bytesRemaining is negative, and readers cannot
  // measure a claimed length against the data ahead.
  EXPECT_LT(bytesRemaining(in), 0);
  QByteArray big2;
  QString text2;
  QImage img;
  ASSERT_TRUE(readBytes(in, big2));
  ASSERT_TRUE(readString(in, text2));
  ASSERT_TRUE(readImage(in, img));
  EXPECT_EQ(big2, big);
  EXPECT_EQ(text2, text);
  EXPECT_EQ(img.size(), QSize(7, 5));
}

TEST(SafeStreamReader, StopsAtFirstFailureAndLeavesLaterFieldsAlone) {
  QByteArray bytes = boardBytes([](QDataStream& out) { out << qint32(7); });
  BoardDataStream in(bytes);
  BoardReader r(in);
  qint32 a = 0, b = 99;
  QString s = QStringLiteral("keep");
  // Only 4 bytes are there: a reads 7, b's read fails, and s is never tried, so both keep their
  // starting values.
  r >> a >> b >> s;
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 99);
  EXPECT_EQ(s, QStringLiteral("keep"));
}

TEST(SafeStreamReader, OwnCountsAreBoundedByCapAndRemainingBytes) {
  // readCount(in, n, cap, itemBytes) accepts only 0 <= count <= cap with count * itemBytes within
  // the bytes that remain. For example, "fits" needs 3 * 4 = 12 bytes and has 12, while "more than
  // remains" needs 4 * 4 = 16 but has 12. "huge" is within its cap but would need 0x7FFFFFFF bytes
  // against 8.
  struct Case {
    const char* name;
    qint32 count;
    qint64 cap;
    qint64 itemBytes;
    int trailing;
    bool good;
  } cases[] = {
      {"fits", 3, 10, 4, 12, true},
      {"zero", 0, 10, 4, 0, true},
      {"negative", -1, 10, 4, 100, false},
      {"over cap", 11, 10, 1, 100, false},
      {"more than remains", 4, 10, 4, 12, false},
      {"huge", 0x7FFFFFFF, 0x7FFFFFFF, 1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = be32(quint32(c.count)) + QByteArray(c.trailing, 'x');
    BoardDataStream in(bytes);
    int n = -7;
    EXPECT_EQ(readCount(in, n, c.cap, c.itemBytes), c.good);
    if (c.good) {
      EXPECT_EQ(n, c.count);
    } else {
      // On refusal, n keeps its -7 and the stream is set to ReadCorruptData.
      EXPECT_EQ(n, -7);
      EXPECT_EQ(in.status(), QDataStream::ReadCorruptData);
    }
  }
}

// A path element as Qt writes it (type, x, y).
QByteArray element(qint32 type, double x, double y) {
  // One path element as Qt writes it: a 4-byte type and two 8-byte doubles, 20 bytes in all.
  return boardBytes([&](QDataStream& out) { out << type << x << y; });
}

// A QPainterPath in Qt's layout: the count, the elements, then the subpath start index and the
// fill rule. The count defaults to the real number of elements, or can be set to claim another.
QByteArray pathBytes(const QList<QByteArray>& elements, qint32 cStart, qint32 fill, qint32 count = -1) {
  QByteArray b = be32(quint32(count < 0 ? elements.size() : count));
  for (const QByteArray& e : elements) b += e;
  return b + be32(quint32(cStart)) + be32(quint32(fill));
}

QByteArray pngHeader(quint32 w, quint32 h) {
  // Signature and an IHDR chunk claiming w x h, then a bare IDAT of 0 bytes
  // (the decoder must never get that far).
  QByteArray b("\x89PNG\r\n\x1a\n", 8);
  // Depth 8 and colour type 6 (RGBA) fill the 13-byte IHDR, and its CRC field is written as 0.
  b += be32(13) + QByteArray("IHDR") + be32(w) + be32(h) + QByteArray("\x08\x06\x00\x00\x00", 5) + be32(0);
  b += be32(0) + QByteArray("IEND") + be32(0);
  return b;
}

// Hostile inputs: each read must end at once with the stream marked failed,
// without allocating what the input claims.
TEST(SafeStreamHostile, EveryReaderFailsFastAndMarksTheStream) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QByteArray move = element(0, 0, 0), line = element(1, 5, 5), curve = element(2, 1, 1),
                   data = element(3, 2, 2);
  using Reader = std::function<bool(QDataStream&)>;
  // Each Reader wraps one kit reader around a throwaway target, so every case can be driven the
  // same way.
  const Reader path = [](QDataStream& s) { QPainterPath p; return readPath(s, p); };
  const Reader vec = [](QDataStream& s) { QVector<QPointF> v; return readPoints(s, v); };
  const Reader list = [](QDataStream& s) { QList<QPointF> v; return readPoints(s, v); };
  const Reader poly = [](QDataStream& s) { QPolygonF v; return readPolygon(s, v); };
  const Reader str = [](QDataStream& s) { QString v; return readString(s, v); };
  const Reader bytes = [](QDataStream& s) { QByteArray v; return readBytes(s, v); };
  const Reader image = [](QDataStream& s) { QImage v; return readImage(s, v); };
  const Reader color = [](QDataStream& s) { QColor v; return readColor(s, v); };
  const Reader font = [](QDataStream& s) { QFont v; return readFont(s, v); };
  const Reader rect = [](QDataStream& s) { QRectF v; return readRect(s, v); };
  const Reader matrix = [](QDataStream& s) { QTransform v; return readMatrix(s, v); };
  const Reader strings = [](QDataStream& s) { QStringList v; return readStrings(s, v); };
  const Reader ints = [](QDataStream& s) { QList<qint32> v; return readValues(s, v); };
  const Reader doubles = [](QDataStream& s) { QVector<double> v; return readValues(s, v); };

  // Built first at point size 4096 to check that it is accepted, then patched in place to 1e12.
  QByteArray bigFont = boardBytes([](QDataStream& out) {
    QFont f(QStringLiteral("Sans"));
    f.setPointSizeF(4096);
    out << f;
  });
  {
    BoardDataStream in(bigFont);  // the largest accepted size still reads
    ASSERT_TRUE(font(in));
  }
  // Point size sits right after the family name (4 + 2*4 bytes): make it huge.
  {
    QByteArray huge = boardBytes([](QDataStream& out) { out << 1e12; });
    // Replacing exactly 8 bytes keeps every later field of the font at its offset.
    bigFont.replace(12, 8, huge);
  }
  // A family-name length of about 2 GiB with only 64 bytes behind it.
  QByteArray fontLongFamily = be32(0x7FFFFFFE) + QByteArray(64, 'a');
  QByteArray pngTruncated = boardBytes([](QDataStream& out) { out << sampleImage(); });
  // A real picture field with its last 20 bytes cut, so it ends inside the PNG.
  pngTruncated.chop(20);
  // The picture marker 1 is followed by bytes that open a JPEG, not the PNG signature.
  QByteArray jpeg = be32(1) + QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(64, '\0');
  // A valid 10 x 10 header followed by an IDAT chunk that claims 0x7FFFFFF0 bytes with only 16
  // behind it.
  QByteArray hugeChunk = be32(1) + QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + QByteArray("IHDR") + be32(10) +
                         be32(10) + QByteArray("\x08\x06\x00\x00\x00", 5) + be32(0) + be32(0x7FFFFFF0) +
                         QByteArray("IDAT") + QByteArray(16, 'x');

  // Each case pairs bytes with the reader that must refuse them. The path cases rest on these
  // rules: a path starts with a MoveTo (type 0), a CurveTo (type 2) needs two CurveToData (type 3)
  // right after it, type 4 is unknown, the fill rule is 0 or 1, and the subpath start must index a
  // MoveTo. A string's length counts UTF-16 bytes, so 3 is odd and refused.
  struct Case {
    const char* name;
    QByteArray bytes;
    Reader read;
  } cases[] = {
      {"path count 0x7fffffff", be32(0x7FFFFFFF) + move, path},
      {"path count negative", be32(0x80000000) + be32(0) + be32(0), path},
      {"path count beyond data", pathBytes({move, line}, 0, 0, 3), path},
      {"path element type 4", pathBytes({move, element(4, 1, 1)}, 0, 0), path},
      {"path starts with line", pathBytes({line, line}, 0, 0), path},
      {"path curve missing data", pathBytes({move, curve, data}, 0, 0), path},
      {"path stray curve data", pathBytes({move, line, data}, 0, 0), path},
      {"path fill rule 2", pathBytes({move, line}, 0, 2), path},
      {"path subpath start out of range", pathBytes({move, line}, 5, 0), path},
      {"path subpath start on a line", pathBytes({move, line}, 1, 0), path},
      {"path NaN coordinate", pathBytes({move, element(1, nan, 0)}, 0, 0), path},
      {"path truncated", pathBytes({move, line}, 0, 0).left(30), path},
      {"vector count 0xfffffff0", be32(0xFFFFFFF0) + QByteArray(32, '\0'), vec},
      {"list count 0x10000000", be32(0x10000000) + QByteArray(32, '\0'), list},
      {"polygon truncated point", be32(2) + QByteArray(24, '\0'), poly},
      {"string length 0xfffffffe", be32(0xFFFFFFFE) + QByteArray(10, 'a'), str},
      {"string odd length", be32(3) + QByteArray(3, 'a'), str},
      {"byte array beyond data", be32(1000) + QByteArray(10, 'a'), bytes},
      {"byte array truncated header", QByteArray(2, '\0'), bytes},
      {"png 100000 x 100000", be32(1) + pngHeader(100000, 100000), image},
      {"png 20000 x 20000 (too many pixels)", be32(1) + pngHeader(20000, 20000), image},
      {"png zero width", be32(1) + pngHeader(0, 10), image},
      {"png chunk length 0x7ffffff0", hugeChunk, image},
      {"png truncated", pngTruncated, image},
      {"not a png", jpeg, image},
      {"picture marker 2", be32(2), image},
      {"colour spec 9", QByteArray("\x09", 1) + QByteArray(10, '\0'), color},
      {"colour truncated", QByteArray(5, '\0'), color},
      {"font family 2 GiB", fontLongFamily, font},
      {"font point size 1e12", bigFont, font},
      {"string list count 0x7fffffff", be32(0x7FFFFFFF) + QByteArray(40, '\0'), strings},
      {"string list with an oversized string", be32(1) + be32(0x7FFFFFF0) + QByteArray(8, 'a'), strings},
      {"int list count beyond data", be32(3) + be32(1) + be32(2), ints},
      {"double list with NaN", be32(1) + boardBytes([&](QDataStream& o) { o << nan; }), doubles},
      {"rect NaN", boardBytes([&](QDataStream& o) { o << QRectF(0, 0, nan, 1); }), rect},
      {"rect 1.16e71 wide", boardBytes([&](QDataStream& o) { o << QRectF(0, 0, 1.16e71, 1); }), rect},
      {"matrix scaling by 1e30",
       boardBytes([](QDataStream& o) { o << 1e30 << 0.0 << 0.0 << 1.0 << 0.0 << 0.0; }), matrix},
      {"matrix infinite",
       boardBytes([](QDataStream& o) { o << 1.0 << 0.0 << 0.0 << std::numeric_limits<double>::infinity() << 0.0 << 0.0; }),
       matrix},
  };
  // Each case first runs over a byte array whose size is known, then over SequentialBuffer, where
  // bytesRemaining is negative, and both runs must fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      BoardDataStream in(c.bytes);
      EXPECT_FALSE(c.read(in));
      EXPECT_NE(in.status(), QDataStream::Ok);
    }
    // The same over a device that cannot tell how much is left (a socket).
    SequentialBuffer device(c.bytes);
    BoardDataStream in(&device);
    EXPECT_FALSE(c.read(in)) << "sequential";
    EXPECT_NE(in.status(), QDataStream::Ok) << "sequential";
  }
}

TEST(SafeStreamRecords, ABadValueInAWholeFieldOnlyDamagesTheRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Reader = std::function<bool(QDataStream&)>;
  struct Case {
    const char* name;
    QByteArray field;
    Reader read;
  };
  QByteArray badColor = boardBytes([](QDataStream& o) { o << QColor(Qt::red); });
  // 42 is not a colour spec that QColor's format uses.
  badColor[0] = char(42);
  QByteArray bigPicture = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); });
  const int ihdr = bigPicture.indexOf("IHDR");
  ASSERT_GT(ihdr, 0);
  // Four bytes past the IHDR type is the width, which is raised to 40000; the picture is then over
  // the caps while all its bytes stay whole.
  bigPicture.replace(ihdr + 4, 4, be32(40000));
  QByteArray badPicture = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); });
  // Six past the IDAT type skips the 4 type bytes and the 2-byte zlib header, so the flip lands on
  // compressed data.
  const int idat = badPicture.indexOf("IDAT") + 6;
  badPicture[idat] = char(badPicture.at(idat) ^ 0x55);  // the data no longer inflates
  const QList<Case> cases = {
      {"NaN rect", boardBytes([&](QDataStream& o) { o << QRectF(0, 0, nan, 1); }),
       [](QDataStream& s) { QRectF v; return readRect(s, v); }},
      {"infinite matrix", boardBytes([](QDataStream& o) { o << 1.0 << 0.0 << 0.0 << HUGE_VAL << 0.0 << 0.0; }),
       [](QDataStream& s) { QTransform v; return readMatrix(s, v); }},
      {"rect far outside any page", boardBytes([](QDataStream& o) { o << QRectF(-2e7, 0, 10, 10); }),
       [](QDataStream& s) { QRectF v; return readRect(s, v); }},
      {"point far outside any page", boardBytes([](QDataStream& o) { o << QPointF(0, 1e300); }),
       [](QDataStream& s) { QPointF v; return readPoint(s, v); }},
      {"unknown colour spec", badColor, [](QDataStream& s) { QColor v; return readColor(s, v); }},
      {"NaN in a point list", be32(2) + boardBytes([&](QDataStream& o) { o << 1.0 << nan << 2.0 << 3.0; }),
       [](QDataStream& s) { QVector<QPointF> v; return readPoints(s, v); }},
      {"NaN in a path", pathBytes({element(0, 0, 0), element(1, nan, 1)}, 0, 0),
       [](QDataStream& s) { QPainterPath v; return readPath(s, v); }},
      {"path element out of order", pathBytes({element(0, 0, 0), element(3, 1, 1)}, 0, 0),
       [](QDataStream& s) { QPainterPath v; return readPath(s, v); }},
      {"picture over the caps", bigPicture, [](QDataStream& s) { QImage v; return readImage(s, v); }},
      {"picture that does not decode", badPicture, [](QDataStream& s) { QImage v; return readImage(s, v); }},
      {"NaN in a double list", be32(1) + boardBytes([&](QDataStream& o) { o << nan; }),
       [](QDataStream& s) { QVector<double> v; return readValues(s, v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0x5eed after the field shows where the next read starts.
    const QByteArray bytes = c.field + be32(0x5eed);
    {
      // Alone, the bad value marks the stream.
      BoardDataStream in(bytes);
      EXPECT_FALSE(c.read(in));
      EXPECT_EQ(in.status(), QDataStream::ReadCorruptData);
    }
    // Inside a record the field is read to its end and only the record is flagged.
    BoardDataStream in(bytes);
    // With a RecordScope on the stream, a fault in a whole field only flags the record: the read
    // returns true, and the stream stays usable.
    RecordScope record(in);
    EXPECT_TRUE(c.read(in));
    EXPECT_TRUE(record.damaged());
    quint32 next = 0;
    in >> next;
    // Reading the marker proves the bad field was consumed to its end.
    EXPECT_EQ(next, 0x5eedu);
    EXPECT_TRUE(ok(in));
  }
  // Nested scopes: the innermost on the stream takes the damage; drops count outward.
  BoardDataStream in(boardBytes([&](QDataStream& o) { o << nan; }));
  // DropCounter counts noteDropped calls, and an outer counter still sees drops noted while an
  // inner one exists.
  DropCounter outerCount(in);
  RecordScope outer(in);
  {
    DropCounter innerCount(in);
    RecordScope inner(in);
    double v = 1;
    EXPECT_TRUE(readFinite(in, v));
    EXPECT_TRUE(inner.damaged());
    noteDropped(in);
    EXPECT_EQ(innerCount.count(), 1);
  }
  // The damage went to the innermost scope only.
  EXPECT_FALSE(outer.damaged());
  EXPECT_EQ(outerCount.count(), 1);
}

TEST(SafeStreamRoundTrip, PathAndPointWritersGiveQtsBytes) {
  QPainterPath lone;
  lone.moveTo(3, 4);
  QPainterPath rects;
  rects.addRect(0, 0, 10, 10);
  // A second rectangle far from the first, so the path spans a wide range of coordinates.
  rects.addRect(-100000, -100000, 1, 1);
  rects.setFillRule(Qt::WindingFill);
  QPainterPath line(QPointF(1, 2));
  for (int i = 0; i < 50; ++i) line.lineTo(i * 1.5, std::sin(i) * 20);
  QPainterPathStroker stroker;
  stroker.setWidth(33);
  const QPainterPath stroke = stroker.createStroke(line);
  QPainterPath joined = rects;
  joined.addPath(stroke);
  // connectPath joins with a line instead of a move, and the closeSubpath then lineTo in closed
  // adds a line after a closed subpath: both are element sequences the writers must copy.
  joined.connectPath(line);
  QPainterPath closed = line;
  closed.closeSubpath();
  closed.lineTo(7, 7);
  // A subtraction gives a path built by Qt's own clipping code.
  const QPainterPath cut = rects.subtracted(QPainterPath(QPointF(2, 2)) + stroke);
  for (const QPainterPath& path : {QPainterPath(), lone, rects, line, stroke, joined, closed, cut}) {
    SCOPED_TRACE(path.elementCount());
    const QByteArray qt = boardBytes([&](QDataStream& o) { o << path; });
    EXPECT_EQ(boardBytes([&](QDataStream& o) { writePath(o, path); }), qt);
    // The compact copy is the same path: same bytes, same inside.
    const QPainterPath compact = compactPath(path);
    EXPECT_EQ(boardBytes([&](QDataStream& o) { o << compact; }), qt);
    // Probe points inside and outside the shapes; compactPath must not change which side of the
    // path any of them falls on.
    for (QPointF probe : {QPointF(5, 5), QPointF(20, 10), QPointF(40, -3), QPointF(60, 0)})
      EXPECT_EQ(compact.contains(probe), path.contains(probe));
  }
  // An empty list, one point, and a long polygon from the wavy line; the writers for QList and
  // QVector must both give Qt's bytes.
  for (const QList<QPointF>& points : {QList<QPointF>(), QList<QPointF>{{1.5, -2}}, line.toFillPolygon().toList()}) {
    const QByteArray qt = boardBytes([&](QDataStream& o) { o << points; });
    EXPECT_EQ(boardBytes([&](QDataStream& o) { writePoints(o, points); }), qt);
    EXPECT_EQ(boardBytes([&](QDataStream& o) { writePoints(o, points.toVector()); }), qt);
  }
}

TEST(SafeStreamReader, AFixedSizeScopeTakesTheFilesSizeOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("data");
  auto append = [&](int n) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(QByteArray(n, 'x')) == n;
  };
  // The file starts at 16 bytes.
  ASSERT_TRUE(append(16));
  QFile file(path), other(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  BoardDataStream in(&file), in2(&other);
  {
    // While the scope lives, the file's size is taken once, so bytes appended later are not
    // counted.
    const FixedSizeScope fixed(in);
    EXPECT_EQ(bytesRemaining(in), 16);
    ASSERT_TRUE(append(8));
    // Still 16, although the file now holds 24 bytes.
    EXPECT_EQ(bytesRemaining(in), 16);
    qint32 v = 0;
    in >> v;
    // A 4-byte read brings it to 12.
    EXPECT_EQ(bytesRemaining(in), 12);
    // Only the stream the scope names.
    EXPECT_EQ(bytesRemaining(in2), 24);
  }
  // After the scope the size is taken afresh: 24 - 4 = 20.
  EXPECT_EQ(bytesRemaining(in), 20);
}

TEST(SafeStreamRecords, AKeptPngHoldsThePicturesBytes) {
  const QByteArray picture = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); });
  const QSize size = sampleImage().size();
  // When fits is false, the bound is one pixel narrower than the picture, so the PNG is passed
  // over, reported through passed, and the next field still reads.
  for (bool fits : {true, false}) {
    BoardDataStream in(picture + be32(0x5eed));
    QByteArray png;
    // passed starts opposite to the expected value, so the call must set it.
    bool passed = !fits;
    EXPECT_TRUE(readPng(in, png, fits ? size : size - QSize(1, 0), &passed));
    EXPECT_EQ(passed, !fits);
    // The PNG follows the marker, to its IEND.
    EXPECT_EQ(png, fits ? picture.mid(4) : QByteArray());
    if (fits) EXPECT_EQ(decodePng(png).convertToFormat(QImage::Format_ARGB32), sampleImage());
    quint32 next = 0;
    in >> next;
    EXPECT_EQ(next, 0x5eedu);
  }
  // A whole chunk walk over bad pixel data keeps the bytes; decoding tells.
  QByteArray broken = picture.mid(4);
  // Corrupts compressed data inside IDAT: readPng would keep such bytes, and only decodePng shows
  // the fault by returning a null image.
  broken[broken.indexOf("IDAT") + 6] = char(0xff);
  EXPECT_TRUE(decodePng(broken).isNull());
}

TEST(SafeStreamRecords, APictureOverItsBoundIsPassedOverWhole) {
  const QByteArray bytes = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); }) + be32(0x5eed);
  const QSize size = sampleImage().size();
  for (bool fits : {true, false}) {
    BoardDataStream in(bytes);
    QImage image;
    bool passed = !fits;
    // Same bound rule as readPng: a picture over the bound yields a null image and sets passed,
    // yet the whole picture is consumed.
    EXPECT_TRUE(readImage(in, image, fits ? size : size - QSize(1, 0), &passed));
    EXPECT_EQ(passed, !fits);
    EXPECT_EQ(image.isNull(), !fits);
    quint32 next = 0;
    in >> next;
    EXPECT_EQ(next, 0x5eedu);
  }
}

// A picture that can be made again is refused without harm whatever is wrong
// with it: over the caps (even within its bound) or not decoding.
TEST(SafeStreamRecords, ARemakeablePictureRefusedForAnyReasonLeavesTheRecordWhole) {
  QByteArray overCaps = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); });
  const int ihdr = overCaps.indexOf("IHDR");
  ASSERT_GT(ihdr, 0);
  // 8200 x 8200 is over the caps, though it is well inside the roomy bound of 50000 x 50000.
  overCaps.replace(ihdr + 4, 8, be32(8200) + be32(8200));
  QByteArray wideSide = overCaps;
  // 40000 x 1 has one side too wide even though the pixel count is small.
  wideSide.replace(ihdr + 4, 8, be32(40000) + be32(1));
  QByteArray broken = boardBytes([](QDataStream& o) { writeImage(o, sampleImage()); });
  const int idat = broken.indexOf("IDAT") + 6;
  broken[idat] = char(broken.at(idat) ^ 0x55);
  const QSize roomy(50000, 50000);
  for (const QByteArray& picture : {overCaps, wideSide, broken}) {
    for (bool png : {false, true}) {
      if (png && picture == broken) continue;  // a kept PNG is not decoded on reading
      BoardDataStream in(picture + be32(0x5eed));
      RecordScope record(in);
      bool passed = false;
      if (png) {
        QByteArray bytes;
        EXPECT_TRUE(readPng(in, bytes, roomy, &passed));
        EXPECT_TRUE(bytes.isEmpty());
      } else {
        QImage image;
        EXPECT_TRUE(readImage(in, image, roomy, &passed));
        EXPECT_TRUE(image.isNull());
      }
      // Every refusal here sets passed and leaves the record undamaged, and the marker after it
      // still reads.
      EXPECT_TRUE(passed);
      EXPECT_FALSE(record.damaged());
      quint32 next = 0;
      in >> next;
      EXPECT_EQ(next, 0x5eedu);
    }
  }
}

TEST(SafeStreamHostile, PngPositionEndsAtIend) {
  // The picture carries no length: the next field must start right after IEND.
  QByteArray bytes = boardBytes([](QDataStream& out) { out << sampleImage() << qint32(4242); });
  BoardDataStream in(bytes);
  QImage img;
  qint32 next = 0;
  ASSERT_TRUE(readImage(in, img));
  // Reading 4242 proves that readImage stopped right after IEND.
  ASSERT_TRUE(readValue(in, next));
  EXPECT_EQ(next, 4242);
}

// --- Paths and point lists read as one block ------------------------------------------

struct PathElement {
  // One element as raw values, so the tests can build element sequences that Qt's writer would
  // never produce.
  qint32 type;
  double x, y;
};

struct StreamSetup {
  const char* name;
  QDataStream::ByteOrder order;
  QDataStream::FloatingPointPrecision precision;
};

// The little-endian setup checks that path reading follows the stream's byte order instead of
// assuming the board's.
const StreamSetup kSetups[] = {
    {"board", QDataStream::BigEndian, QDataStream::DoublePrecision},
    {"little-endian", QDataStream::LittleEndian, QDataStream::DoublePrecision},
};

void applySetup(QDataStream& s, const StreamSetup& setup) {
  // setupBoardStream runs first, then the order and precision are overridden.
  setupBoardStream(s);
  s.setByteOrder(setup.order);
  s.setFloatingPointPrecision(setup.precision);
}

// Writes the path fields by hand with the given setup, so odd sequences and subpath starts can be
// tried.
QByteArray rawPath(const StreamSetup& setup, const QVector<PathElement>& elements, qint32 cStart, qint32 fill) {
  QByteArray b;
  QDataStream out(&b, QIODevice::WriteOnly);
  applySetup(out, setup);
  out << qint32(elements.size());
  for (const PathElement& e : elements) out << e.type << e.x << e.y;
  out << cStart << fill;
  return b;
}

// Bit-exact: -0.0 must not come back as 0.0, nor 1 + 1e-14 as 1.
bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// The kit builds paths itself; whatever it builds must be what Qt's own
// reader builds from the same bytes, element for element and byte for byte
// when written again (the subpath start included).
TEST(SafeStreamPaths, ReadsWhatQtsOwnReaderReads) {
  // 1 + 1e-14 is a different double from 1, so nearly equal points must be kept exactly as given.
  const double tiny = 1 + 1e-14;
  const QVector<PathElement> plain{{0, 1, 2}, {1, 3, 4}, {2, 5, 6}, {3, 7, 8}, {3, 9, 10}, {1, -1, 0.5}};
  // The cases cover repeated moves, a trailing move, points equal or nearly equal to the last,
  // negative zero, and coordinates large enough for Qt to drop the path. The kit must build
  // exactly what Qt's reader builds in each of them.
  struct Case {
    const char* name;
    QVector<PathElement> elements;
    qint32 cStart;
    qint32 fill;
  } cases[] = {
      {"plain", plain, 0, 1},
      {"single move", {{0, 5, 6}}, 0, 0},
      {"move after move", {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}}, 1, 0},
      {"trailing move", {{0, 0, 0}, {1, 4, 0}, {0, 9, 9}}, 2, 1},
      {"subpath start on an earlier move", {{0, 0, 0}, {1, 1, 0}, {0, 5, 5}, {1, 6, 5}}, 0, 0},
      {"line onto the same point", {{0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 2, 2}}, 0, 0},
      {"line onto a nearly equal point", {{0, 1, 1}, {1, 1, tiny}, {1, tiny, tiny}}, 0, 0},
      {"line onto negative zero", {{0, 0, 0}, {1, -0.0, 0}, {1, 0, -0.0}}, 0, 0},
      {"curve onto one point", {{0, 3, 3}, {2, 3, 3}, {3, 3, 3}, {3, 3, 3}, {1, 4, 4}}, 0, 1},
      {"curve onto a nearly equal point", {{0, 3, 3}, {2, 3, tiny * 3}, {3, 3, 3}, {3, 3, 3}}, 0, 0},
      {"closed triangle", {{0, 0, 0}, {1, 10, 0}, {1, 5, 8}, {1, 0, 0}}, 0, 0},
      {"coordinate 1e120", {{0, 0, 0}, {1, 1e120, -1e120}}, 0, 0},
      {"coordinate 1e130 (Qt empties the path)", {{0, 0, 0}, {1, 1e130, 0}}, 0, 1},
  };
  // And paths as Qt's functions make them: zero-size rectangles repeat their
  // points, a stroke outline is mostly curves.
  QPainterPath made;
  made.addRect(QRectF(20, 20, 0, 0));
  made.addEllipse(QRectF(0, 0, 30, 10));
  QPainterPath line(QPointF(0, 0));
  line.lineTo(100, 30);
  line.lineTo(100, 30.5);
  QPainterPathStroker stroker;
  stroker.setWidth(12);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  const QPainterPath qtPaths[] = {made, stroker.createStroke(line)};

  for (const StreamSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    QList<QPair<QString, QByteArray>> inputs;
    for (const Case& c : cases) inputs.append({QString::fromLatin1(c.name), rawPath(setup, c.elements, c.cStart, c.fill)});
    for (const QPainterPath& p : qtPaths) {
      QByteArray b;
      QDataStream out(&b, QIODevice::WriteOnly);
      applySetup(out, setup);
      out << p;
      inputs.append({QStringLiteral("made by Qt"), b});
    }
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.first.toStdString());
      QDataStream qtIn(input.second);
      applySetup(qtIn, setup);
      QPainterPath expected;
      // Qt's own reader gives the expected path from the same bytes.
      qtIn >> expected;
      ASSERT_EQ(qtIn.status(), QDataStream::Ok);

      QDataStream in(input.second);
      applySetup(in, setup);
      QPainterPath got;
      // The kit reads the same bytes, and atEnd checks that it took exactly as many.
      ASSERT_TRUE(readPath(in, got));
      EXPECT_TRUE(in.atEnd());
      ASSERT_EQ(got.elementCount(), expected.elementCount());
      for (int i = 0; i < got.elementCount(); ++i) {
        const QPainterPath::Element a = got.elementAt(i), b = expected.elementAt(i);
        EXPECT_EQ(a.type, b.type) << i;
        EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y)) << i << ": " << a.x << "," << a.y;
      }
      EXPECT_EQ(got.fillRule(), expected.fillRule());
      auto written = [&](const QPainterPath& p) {
        QByteArray b;
        QDataStream out(&b, QIODevice::WriteOnly);
        applySetup(out, setup);
        writePath(out, p);
        return b;
      };
      // Writing both paths back also compares the subpath start, which the element checks cannot
      // see.
      EXPECT_EQ(written(got), written(expected));
      // Later edits go on from the same subpath.
      QPainterPath gotClosed = got, expectedClosed = expected;
      // closeSubpath draws back to the stored subpath start, so a wrong start would change the
      // closing line.
      gotClosed.closeSubpath();
      expectedClosed.closeSubpath();
      EXPECT_EQ(written(gotClosed), written(expectedClosed));
    }
  }
}

// Over a socket the block arrives cut short: a bad field before the cut still
// marks the stream corrupt, a cut before any bad field leaves ReadPastEnd, as
// reading field by field would.
TEST(SafeStreamPaths, CutShortBlocksKeepTheFieldByFieldOutcome) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const QByteArray move = element(0, 0, 0), line = element(1, 5, 5);
  auto point = [](double x, double y) { return boardBytes([&](QDataStream& o) { o << x << y; }); };
  auto pathOf = [](const QList<QByteArray>& parts, int count) {
    QByteArray b = be32(quint32(count));
    for (const QByteArray& p : parts) b += p;
    return b;
  };
  auto pointsOf = [](const QList<QByteArray>& parts, int count) {
    QByteArray b = be32(quint32(count));
    for (const QByteArray& p : parts) b += p;
    return b;
  };
  const QByteArray nanX = element(1, nan, 0), nanY = element(1, 0, nan);
  // Each point is 16 bytes and each path element 20, so a cut 12 bytes into an element ends right
  // after x. If that x is NaN the fault is already known and the outcome is ReadCorruptData, but
  // if x is finite the outcome is ReadPastEnd. A line cut to 19 bytes ends before the bad type 7
  // is reached, so it also ends past the end.
  struct Case {
    const char* name;
    QByteArray bytes;
    bool path;
    QDataStream::Status status;
  } cases[] = {
      {"path type 7 then cut", pathOf({move, element(7, 1, 1), line}, 6), true, QDataStream::ReadCorruptData},
      {"path NaN y then cut", pathOf({move, nanY}, 6), true, QDataStream::ReadCorruptData},
      {"path cut after a NaN x", pathOf({move, nanX.left(12)}, 3), true, QDataStream::ReadCorruptData},
      {"path cut after a finite x", pathOf({move, line.left(12)}, 3), true, QDataStream::ReadPastEnd},
      {"path cut in a type", pathOf({move, line.left(2)}, 3), true, QDataStream::ReadPastEnd},
      {"path cut before a bad type", pathOf({move, line.left(19), element(7, 1, 1)}, 3), true,
       QDataStream::ReadPastEnd},
      {"path cut in the fill rule", pathOf({move, line, be32(0), be32(0).left(2)}, 2), true,
       QDataStream::ReadPastEnd},
      {"points NaN then cut", pointsOf({point(1, 2), point(nan, 0)}, 9), false, QDataStream::ReadCorruptData},
      {"points cut after a NaN x", pointsOf({point(1, 2), point(nan, 0).left(8)}, 3), false,
       QDataStream::ReadCorruptData},
      {"points cut after a finite x", pointsOf({point(1, 2), point(3, 0).left(8)}, 3), false,
       QDataStream::ReadPastEnd},
      {"points cut between points", pointsOf({point(1, 2)}, 3), false, QDataStream::ReadPastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialBuffer device(c.bytes);
    BoardDataStream in(&device);
    // The targets start non-empty, so the test can check that a failed read leaves them as they
    // were.
    QPainterPath path = QPainterPath(QPointF(1, 1));
    QVector<QPointF> points{{4, 4}};
    EXPECT_FALSE(c.path ? readPath(in, path) : readPoints(in, points));
    EXPECT_EQ(in.status(), c.status);
    EXPECT_EQ(path.elementCount(), 1);  // what was there stays
    EXPECT_EQ(points.size(), 1);
  }
}

TEST(SafeStreamPaths, LongPathsAndListsOverASocketReadInChunks) {
  QPainterPath path(QPointF(0, 0));
  QVector<QPointF> vec;
  QList<QPointF> list;
  // 119,999 lines and points, enough that a read over the socket-like device must come in many
  // chunks.
  for (int i = 1; i < 120000; ++i) {
    path.lineTo(i, i % 7);
    vec << QPointF(i, -i);
    if (i % 3 == 0) list << QPointF(0.5 * i, i);
  }
  const QByteArray bytes = boardBytes([&](QDataStream& out) { out << path << vec << list << qint32(9); });
  SequentialBuffer device(bytes);
  BoardDataStream in(&device);
  QPainterPath path2;
  QVector<QPointF> vec2;
  QList<QPointF> list2;
  qint32 tail = 0;
  ASSERT_TRUE(readPath(in, path2));
  ASSERT_TRUE(readPoints(in, vec2));
  ASSERT_TRUE(readPoints(in, list2));
  ASSERT_TRUE(readValue(in, tail));
  EXPECT_EQ(tail, 9);
  EXPECT_TRUE(path2 == path);
  EXPECT_EQ(vec2, vec);
  EXPECT_EQ(list2, list);
}

// --- Embedded files ---------------------------------------------------------------

QByteArray embedded(const QString& name, const QByteArray& content) {
  // Name, content, then 77, so tests can check that the stream is in step after the file.
  return boardBytes([&](QDataStream& out) { out << name << content << qint32(77); });
}

class EmbeddedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.isValid());
    // root_ does not exist yet, so the functions under test must create it.
    root_ = base_.path() + QStringLiteral("/private");
    outside_ = base_.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside_));
  }
  // Everything under `dir`, recursively, links not followed.
  QStringList filesUnder(const QString& dir) {
    QStringList all;
    QDir d(dir);
    // Hidden and System make dot files and dangling links count too.
    for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
      all << fi.filePath();
      // Links are listed but not entered, so the walk stays inside dir.
      if (fi.isDir() && !fi.isSymLink()) all << filesUnder(fi.filePath());
    }
    return all;
  }
  QTemporaryDir base_;
  QString root_, outside_;
};

TEST_F(EmbeddedFileTest, RestoresIntoAFreshPrivateFolderEachTime) {
  QString a, b;
  {
    const QByteArray bytes = embedded(QStringLiteral("clip.mp4"), "first");
    BoardDataStream in(bytes);
    ASSERT_TRUE(readEmbeddedFile(in, root_, a));
  }
  {
    const QByteArray bytes = embedded(QStringLiteral("clip.mp4"), "second");
    BoardDataStream in(bytes);
    ASSERT_TRUE(readEmbeddedFile(in, root_, b));
  }
  EXPECT_NE(a, b);  // the same name no longer overwrites the earlier file
  EXPECT_TRUE(a.startsWith(root_ + QLatin1Char('/')));
  EXPECT_TRUE(a.endsWith(QStringLiteral("/clip.mp4")));
  QFile fa(a), fb(b);
  ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
  EXPECT_EQ(fa.readAll(), QByteArray("first"));
  EXPECT_EQ(fb.readAll(), QByteArray("second"));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(root_).constData(), &st), 0);
  // The root is 0700, and the folder that holds each restored file gives no rights to group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(a).path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(EmbeddedFileTest, HostileNamesWriteNothingAndKeepTheStreamInStep) {
  // The names include paths, dot names, null and empty, a backslash, a NUL and 300 characters.
  // Each must restore nothing, yet the content must be read so that 77 follows.
  const QString names[] = {QStringLiteral("../x"), QStringLiteral("/etc/x"), QStringLiteral("a/b"),
                           QStringLiteral(".."),   QStringLiteral("."),      QString(),
                           QStringLiteral(""),     QStringLiteral("a\\b"),   QStringLiteral("n") + QChar(0) + "ul",
                           QString(300, QLatin1Char('n'))};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray bytes = embedded(name, "payload");
    BoardDataStream in(bytes);
    // Starts as stale, so the call must clear it.
    QString restored = QStringLiteral("stale");
    EXPECT_TRUE(readEmbeddedFile(in, root_, restored));
    EXPECT_TRUE(restored.isEmpty());
    qint32 next = 0;
    ASSERT_TRUE(readValue(in, next));
    EXPECT_EQ(next, 77);
  }
  EXPECT_TRUE(filesUnder(root_).isEmpty());
  EXPECT_TRUE(filesUnder(outside_).isEmpty());
  EXPECT_FALSE(QFile::exists(base_.path() + QStringLiteral("/x")));
}

TEST_F(EmbeddedFileTest, PlantedLinksAreNeverFollowed) {
  // A link where the private root should be: refused, nothing restored.
  ASSERT_TRUE(QFile::link(outside_, root_));
  // Named with a trailing "/", a link resolves to its target: still refused.
  EXPECT_FALSE(ensurePrivateFolder(root_ + QStringLiteral("/")));
  // Doubled slashes resolve the same way and must be refused too.
  EXPECT_FALSE(ensurePrivateFolder(root_ + QStringLiteral("//")));
  {
    const QByteArray bytes = embedded(QStringLiteral("x"), "payload");
    BoardDataStream in(bytes);
    QString restored;
    EXPECT_TRUE(readEmbeddedFile(in, root_, restored));
    // Nothing restored: the name kept names no file and is never read from
    // the disk, whatever is planted there later.
    EXPECT_FALSE(QFileInfo::exists(restored));
    // The kept name is not allowed for a later embed, and it is then forgotten.
    EXPECT_FALSE(mayEmbed(restored));
    forgetEmbedding(restored);
  }
  EXPECT_TRUE(filesUnder(outside_).isEmpty());
  // Removing the link deletes the link itself, not outside_.
  ASSERT_TRUE(QFile::remove(root_));

  // A real root with a planted link under the name being restored.
  ASSERT_TRUE(ensurePrivateFolder(root_));
  const QString victim = outside_ + QStringLiteral("/victim");
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("original");
  }
  // A link named x inside the real root, pointing at a file outside it.
  ASSERT_TRUE(QFile::link(victim, root_ + QStringLiteral("/x")));
  const QByteArray bytes = embedded(QStringLiteral("x"), "payload");
  BoardDataStream in(bytes);
  QString restored;
  ASSERT_TRUE(readEmbeddedFile(in, root_, restored));
  EXPECT_FALSE(restored.isEmpty());
  // The restored file gets a path other than the planted link's.
  EXPECT_NE(restored, root_ + QStringLiteral("/x"));
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  // The file the link points at keeps its bytes.
  EXPECT_EQ(v.readAll(), QByteArray("original"));
}

TEST_F(EmbeddedFileTest, RootOpenToOthersIsMadePrivate) {
  ASSERT_TRUE(QDir().mkpath(root_));
  // 0777 makes ensurePrivateFolder tighten an existing folder instead of only creating a new one.
  ASSERT_EQ(::chmod(QFile::encodeName(root_).constData(), 0777), 0);
  ASSERT_TRUE(ensurePrivateFolder(root_));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(root_).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(EmbeddedFileTest, TruncatedContentLeavesNoFileBehind) {
  QByteArray bytes = embedded(QStringLiteral("clip.mp4"), QByteArray(3000, 'z'));
  // Cutting 1000 bytes removes the trailing 77 and 996 bytes of content, so the content length
  // claims more than is there.
  bytes.chop(1000);
  BoardDataStream in(bytes);
  QString restored;
  EXPECT_FALSE(readEmbeddedFile(in, root_, restored));
  EXPECT_NE(in.status(), QDataStream::Ok);
  EXPECT_TRUE(restored.isEmpty());
  EXPECT_TRUE(filesUnder(root_).isEmpty());
}

TEST_F(EmbeddedFileTest, WriteThenReadCarriesNameAndBytes) {
  const QString source = outside_ + QStringLiteral("/Lesson photo.png");
  QByteArray content(3 * 1024 * 1024 + 17, '\0');
  // char(i * 31) gives varied bytes, so any misplaced chunk would show.
  for (int i = 0; i < content.size(); ++i) content[i] = char(i * 31);
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // The source is marked as allowed for embedding before the write.
  allowEmbedding(source);
  QByteArray bytes = boardBytes([&](QDataStream& out) {
    // With a flag, a readable file writes true plus a name and bytes, and a missing one writes
    // false and nothing more; without a flag, the missing file still writes an empty name and no
    // bytes.
    EXPECT_TRUE(writeEmbeddedFileWithFlag(out, source));
    EXPECT_FALSE(writeEmbeddedFileWithFlag(out, outside_ + QStringLiteral("/missing.png")));
    EXPECT_FALSE(writeEmbeddedFile(out, outside_ + QStringLiteral("/missing.png")));
    out << qint32(5);
  });
  // Qt's own readers see a string and a byte array.
  {
    // Qt's operators read the flagged form as a bool, a string and a byte array.
    BoardDataStream in(bytes);
    bool flag = false;
    QString name;
    QByteArray data;
    in >> flag >> name >> data;
    EXPECT_TRUE(flag);
    EXPECT_EQ(name, QStringLiteral("Lesson photo.png"));
    EXPECT_EQ(data, content);
  }
  BoardDataStream in(bytes);
  bool flag = false;
  QString restored;
  ASSERT_TRUE(readValue(in, flag) && flag);
  ASSERT_TRUE(readEmbeddedFile(in, root_, restored));
  QFile r(restored);
  ASSERT_TRUE(r.open(QIODevice::ReadOnly));
  EXPECT_EQ(r.readAll(), content);
  EXPECT_EQ(QFileInfo(restored).fileName(), QStringLiteral("Lesson photo.png"));
  ASSERT_TRUE(readValue(in, flag));
  EXPECT_FALSE(flag);  // missing file: flag false, nothing follows
  // An unreadable file written without a flag leaves an empty name and no bytes.
  ASSERT_TRUE(readEmbeddedFile(in, root_, restored));
  EXPECT_TRUE(restored.isEmpty());
  qint32 tail = 0;
  ASSERT_TRUE(readValue(in, tail));
  EXPECT_EQ(tail, 5);
}

// A record holding `content` as "clip.mp4", flag first, as media objects write it.
QByteArray mediaRecord(const QString& folder, const QByteArray& content) {
  // Writes the clip into folder, frames it with 41 before and 77 after, and returns the bytes.
  const QString source = folder + QStringLiteral("/clip.mp4");
  QFile f(source);
  if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return QByteArray();
  f.close();
  allowEmbedding(source);
  const QByteArray bytes = boardBytes([&](QDataStream& out) {
    out << qint32(41);
    writeEmbeddedFileWithFlag(out, source);
    out << qint32(77);
  });
  // Forgotten after the write, so the permission for the source does not reach later steps.
  forgetEmbedding(source);
  return bytes;
}

// The file `path` embeds when written again, as a reader restores it into a
// folder with room; empty when it went in without a file.
QByteArray writtenAgain(const QString& path, const QString& roomy, QList<EmbeddedFileNote>* leftOut) {
  // EmbeddedFileNotes gathers notes while it lives; leftOut receives the files that the write left
  // out.
  const EmbeddedFileNotes notes;
  const QByteArray bytes = boardBytes([&](QDataStream& out) { writeEmbeddedFileWithFlag(out, path); });
  if (leftOut) *leftOut = notes.leftOut();
  BoardDataStream in(bytes);
  bool flag = false;
  QString restored;
  // Anything short of a restored file yields empty content.
  if (!readValue(in, flag) || !flag || !readEmbeddedFile(in, roomy, restored) || restored.isEmpty())
    return QByteArray();
  QFile f(restored);
  const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  forgetEmbedding(restored);
  return content;
}

// A lesson read where its files cannot be restored (a full temporary
// folder) says which and why, keeps the stream in step, and the next write
// embeds the very bytes the lesson held: from the lesson's file, or from
// memory for a record read from memory within the bound. Past the bound
// the bytes are kept nowhere and the write says it leaves the file out.
TEST_F(EmbeddedFileTest, AFileThatCannotBeRestoredIsSaidAndItsBytesGoIntoTheNextWrite) {
  // A 256 KiB SmallFs is made, given a private folder and then filled, so restoring the 300 KiB
  // clip fails with ENOSPC.
  testsupport::SmallFs fs(256 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString full = QString::fromStdString(fs.path()) + QStringLiteral("/private");
  ASSERT_TRUE(ensurePrivateFolder(full));
  ASSERT_TRUE(fs.fill()) << fs.error();
  QByteArray content(300 * 1024, '\0');
  for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
  const QByteArray record = mediaRecord(outside_, content);
  ASSERT_FALSE(record.isEmpty());
  const QString lesson = base_.path() + QStringLiteral("/lesson.lmz");
  {
    QFile f(lesson);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(record) == record.size());
  }
  // The source is removed, so the next write can only get the bytes from the lesson or from
  // memory.
  ASSERT_TRUE(QFile::remove(outside_ + QStringLiteral("/clip.mp4")));

  struct Case {
    const char* name;
    bool fromFile;
    qint64 memoryBound;
    bool kept;
  } cases[] = {
      {"read from the lesson's file", true, 0, true},
      {"read from memory", false, 1024 * 1024, true},
      {"read from memory past the bound", false, 100 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setHeldMemoryBoundForTesting(c.memoryBound);
    QFile file(lesson);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<BoardDataStream> in =
        c.fromFile ? std::make_unique<BoardDataStream>(&file) : std::make_unique<BoardDataStream>(record);
    QString restored;
    QList<EmbeddedFileNote> failures;
    {
      const EmbeddedFileNotes notes;
      qint32 head = 0, tail = 0;
      bool flag = false;
      ASSERT_TRUE(readValue(*in, head) && readValue(*in, flag) && flag);
      ASSERT_TRUE(readEmbeddedFile(*in, full, restored));
      ASSERT_TRUE(readValue(*in, tail));
      EXPECT_EQ(tail, 77);
      failures = notes.restoreFailures();
    }
    file.close();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].name, QStringLiteral("clip.mp4"));
    // The reason is the system's text for ENOSPC.
    EXPECT_EQ(failures[0].reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_FALSE(QFileInfo::exists(restored));
    // The returned path keeps the clip's name, though no file exists there.
    EXPECT_EQ(QFileInfo(restored).fileName(), QStringLiteral("clip.mp4"));

    QList<EmbeddedFileNote> leftOut;
    const QByteArray again = writtenAgain(restored, root_, &leftOut);
    if (c.kept) {
      EXPECT_EQ(again, content);
      EXPECT_TRUE(leftOut.isEmpty());
    } else {
      EXPECT_TRUE(again.isEmpty());
      ASSERT_EQ(leftOut.size(), 1);
      EXPECT_EQ(leftOut[0].name, QStringLiteral("clip.mp4"));
    }
    forgetEmbedding(restored);
    // Forgetting the path releases every held byte.
    EXPECT_EQ(heldMemoryBytes(), 0);
  }
  // Puts the bound back at 256 MiB for the tests that follow.
  setHeldMemoryBoundForTesting(256 * 1024 * 1024);
}

// Bytes restored from a lesson's file stay where the lesson holds them: a
// restored file removed (a cleaner of temporary files) is embedded again from
// the lesson, even once the lesson's name was replaced by a newer file; a
// lesson changed in place holds them no more, and the write says so. A
// chosen file that is gone (a pulled stick) is said with the system's reason.
TEST_F(EmbeddedFileTest, AFileGoneBeforeTheWriteIsTakenFromTheLessonOrSaid) {
  const QByteArray content(70 * 1024, 'v');
  const QByteArray record = mediaRecord(outside_, content);
  const QString lesson = base_.path() + QStringLiteral("/lesson.lmz");
  const auto writeLesson = [&](const QByteArray& bytes) {
    QFile f(lesson);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  const auto restore = [&] {
    QFile file(lesson);
    BoardDataStream in(&file);
    QString restored;
    qint32 head = 0;
    bool flag = false;
    if (!file.open(QIODevice::ReadOnly) || !readValue(in, head) || !readValue(in, flag) ||
        !readEmbeddedFile(in, root_, restored))
      return QString();
    return restored;
  };
  ASSERT_TRUE(writeLesson(record));

  // Removed, then the lesson's name taken by another file, as a save does.
  QString restored = restore();
  ASSERT_TRUE(QFile::remove(restored));
  const QString newer = base_.path() + QStringLiteral("/newer");
  ASSERT_TRUE(QFile::copy(lesson, newer));
  // rename puts a new file under the lesson's name, as a save does; the bytes are still expected
  // from the lesson that was read.
  ASSERT_EQ(::rename(QFile::encodeName(newer).constData(), QFile::encodeName(lesson).constData()), 0);
  QList<EmbeddedFileNote> leftOut;
  EXPECT_EQ(writtenAgain(restored, root_, &leftOut), content);
  EXPECT_TRUE(leftOut.isEmpty());
  forgetEmbedding(restored);

  // Removed, and the lesson written over in place.
  restored = restore();
  ASSERT_TRUE(QFile::remove(restored));
  QByteArray changed = record;
  // 100 bytes from the end falls inside the clip's content, before the trailing 77.
  changed[changed.size() - 100] = 'w';
  {
    QFile f(lesson);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(0) && f.write(changed) == changed.size());
  }
  EXPECT_TRUE(writtenAgain(restored, root_, &leftOut).isEmpty());
  ASSERT_EQ(leftOut.size(), 1);
  EXPECT_EQ(leftOut[0].name, QStringLiteral("clip.mp4"));
  forgetEmbedding(restored);

  // A chosen file gone before the write.
  const QString chosen = outside_ + QStringLiteral("/from the stick.mp4");
  {
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
  }
  allowEmbedding(chosen);
  // Removed after being allowed, so the write must report ENOENT with the system's text.
  ASSERT_TRUE(QFile::remove(chosen));
  EXPECT_TRUE(writtenAgain(chosen, root_, &leftOut).isEmpty());
  ASSERT_EQ(leftOut.size(), 1);
  EXPECT_EQ(leftOut[0].name, QStringLiteral("from the stick.mp4"));
  EXPECT_EQ(leftOut[0].reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
  forgetEmbedding(chosen);
}

TEST(SafeStreamNames, OnlyPlainBaseNamesAreSafe) {
  EXPECT_TRUE(isSafeEmbeddedName(QStringLiteral("clip.mp4")));
  // A name that only starts with dots is still a plain base name; a path with backslashes is
  // refused.
  EXPECT_TRUE(isSafeEmbeddedName(QStringLiteral("..hidden")));
  EXPECT_TRUE(isSafeEmbeddedName(QStringLiteral("课件.pptx")));
  EXPECT_FALSE(isSafeEmbeddedName(QStringLiteral("C:\\media\\clip.mp4")));
}

}  // namespace
