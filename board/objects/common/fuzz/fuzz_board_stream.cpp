// Feeds arbitrary bytes to every bounded reader of the board's stream kit:
// the first byte of each step picks the reader, so records mix freely.
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/safe_stream.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* gRoot = nullptr;

void readOne(QDataStream& s, quint8 which) {
  switch (which % 22) {
    case 0: { QPainterPath v; readPath(s, v); break; }
    case 1: { QVector<QPointF> v; readPoints(s, v); break; }
    case 2: { QList<QPointF> v; readPoints(s, v); break; }
    case 3: { QPolygonF v; readPolygon(s, v); break; }
    case 4: { QString v; readString(s, v); break; }
    case 5: { QByteArray v; readBytes(s, v); break; }
    case 6: { QImage v; readImage(s, v); break; }
    case 7: { QColor v; readColor(s, v); break; }
    case 8: { QFont v; readFont(s, v); break; }
    case 9: { QTransform v; readTransform(s, v); break; }
    case 10: { QTransform v; readMatrix(s, v); break; }
    case 11: { QRectF v; readRect(s, v); break; }
    case 12: { QPointF v; readPoint(s, v); break; }
    case 13: { int v; readCount(s, v); break; }
    case 14: { QStringList v; readStrings(s, v); break; }
    case 15: { QList<qint32> v; readValues(s, v); break; }
    case 16: { QVector<double> v; readValues(s, v); break; }
    case 17: { QRect v; readIntRect(s, v); break; }
    case 18: { QSizeF v; readSize(s, v); break; }
    case 19: { qint64 v; readValue(s, v); break; }
    case 20: { QPoint v; readIntPoint(s, v); break; }
    case 21: {
      QString restored;
      readEmbeddedFile(s, gRoot->path(), restored);
      if (!restored.isEmpty()) removePath(QFileInfo(QFileInfo(restored).path()));
      break;
    }
  }
}

}  // namespace

// No application object: every reader here works without one (pictures are
// read as QImage), and the platform plugin's own leaks stay out of the report.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRoot = new QTemporaryDir;
  std::atexit([] { delete gRoot; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
  BoardDataStream s(bytes);
  quint8 which = data[0];
  // The high bit reads the step inside a record, where bad values only flag it.
  for (int step = 0; step < 32 && s.status() == QDataStream::Ok && !s.atEnd(); ++step) {
    if (which & 0x80) {
      RecordScope record(s);
      readOne(s, which);
    } else {
      readOne(s, which);
    }
    which = quint8(which * 7 + 3);
  }
  return 0;
}
